// The real program on VZ.EXE inside images that only QEMU's block layer opens:
// qcow2, VDI, VMDK, dynamic VHD, VHDX and an overlay, each made by qemu-img from one
// raw disk and judged against what the same change does to that raw disk. Then what
// must never happen through qemu-nbd: a write past another program's lock, a file
// or a host that the image names opened, a qemu-nbd left running.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../disk_image/image_tools.h"
#include "command_run.h"
#include "container_tools.h"
#include "pty_session.h"
#include "target_dir.h"
#include "target_generator/target_generator.h"

namespace zaruz::e2e {
namespace {

using zaruz::testing::at;
using zaruz::testing::make_partitioned_disk;
using zaruz::testing::output_of;
using zaruz::testing::read_bytes;
using zaruz::testing::run;
using zaruz::testing::TargetDir;
using namespace zaruz::testing::partitioned_disk;

const std::string MENU_ROW_7 = "(a) - Report hard disk drive letters  :  DRIVE1 -      DRIVE2 -";
const std::string QEMU_SYSTEM = "/usr/bin/qemu-system-x86_64";
// A hang in front of a FIFO or a socket fails the run instead of the whole program.
const std::vector<std::string> TIME_LIMIT = {"/usr/bin/timeout", "-k", "2", "20"};
const std::vector<std::string> WITHOUT_QEMU = {"/usr/bin/env", "PATH=/nonexistent"};

// An image made by qemu-img in a folder of its own, from ../raw.img.
struct Container {
  const char* name;
  std::string file;    // what zaruz is given
  const char* driver;  // qemu-img's name for its format
  std::string make;    // run in its folder
  bool has_check;      // qemu-img check knows the format
  std::string words;   // how messages call it
  std::string base;    // a raw base that must stay as it was; empty for none
};

const std::vector<Container> CONTAINERS = {
    {"qcow2", "dos.qcow2", "qcow2", "qemu-img convert -f raw -O qcow2 ../raw.img dos.qcow2", true, "a qcow2 image", ""},
    {"VDI", "dos.vdi", "vdi", "qemu-img convert -f raw -O vdi ../raw.img dos.vdi", true, "a VDI image", ""},
    {"sparse VMDK", "dos.vmdk", "vmdk", "qemu-img convert -f raw -O vmdk ../raw.img dos.vmdk", true, "a VMDK image",
     ""},
    {"flat VMDK", "dos.vmdk", "vmdk", "qemu-img convert -f raw -O vmdk -o subformat=monolithicFlat ../raw.img dos.vmdk",
     true, "a VMDK image", ""},
    {"dynamic VHD", "dos.vhd", "vpc", "qemu-img convert -f raw -O vpc -o subformat=dynamic ../raw.img dos.vhd", false,
     "a dynamic VHD image", ""},
    {"VHDX", "dos.vhdx", "vhdx", "qemu-img convert -f raw -O vhdx ../raw.img dos.vhdx", true, "a VHDX image", ""},
    {"qcow2 overlay on a raw base", "top.qcow2", "qcow2",
     "cp ../raw.img base.img && qemu-img create -f qcow2 -b base.img -F raw top.qcow2", true, "a qcow2 image",
     "base.img"},
};

// The shell words that make `top` over a chain of `levels` backing files below it,
// the lowest a copy of the raw disk: level0.img, level1.qcow2, ... top.
std::string chain_command(int levels, const std::string& top) {
  std::string command = "cp ../raw.img level0.img";
  std::string below = "level0.img";
  std::string format = "raw";
  for (int level = 1; level <= levels; ++level) {
    const std::string name = level == levels ? top : "level" + std::to_string(level) + ".qcow2";
    command += " && qemu-img create -f qcow2 -u -b " + below + " -F " + format + " " + name + " 80M";
    below = name;
    format = "qcow2";
  }
  return command;
}

// qemu-img times its LUKS key setting, and on a busy machine that timing fails now
// and then ("Unable to get accurate CPU usage"); another try makes the image.
std::string luks_retried(const std::string& command) {
  return "for try in 1 2 3 4 5 6 7 8 9 10; do " + command + " && break; done";
}

// A descriptor whose one extent is `extent`, as qemu-img writes one for a flat disk.
std::string vmdk_descriptor(const std::string& extent) {
  return "# Disk DescriptorFile\n"
         "version=1\n"
         "CID=521e54ed\n"
         "parentCID=ffffffff\n"
         "createType=\"monolithicFlat\"\n"
         "\n"
         "# Extent description\n"
         "RW 163840 FLAT \"" +
         extent +
         "\" 0\n"
         "\n"
         "# The Disk Data Base\n"
         "#DDB\n"
         "\n"
         "ddb.virtualHWVersion = \"4\"\n"
         "ddb.geometry.cylinders = \"162\"\n"
         "ddb.geometry.heads = \"16\"\n"
         "ddb.geometry.sectors = \"63\"\n"
         "ddb.adapterType = \"ide\"\n";
}

::testing::AssertionResult holds(const std::string& text, const std::string& part) {
  if (text.find(part) != std::string::npos) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "[" << part << "] is not in: " << text;
}

// Another program that has dos.qcow2 in its folder open for writing.
struct Holder {
  const char* name;
  std::vector<std::string> words;
  const char* package;  // Debian's, that has the program
};

const std::vector<Holder> HOLDERS = {
    {"a machine",
     {QEMU_SYSTEM, "-S", "-display", "none", "-nodefaults", "-drive", "file=dos.qcow2,format=qcow2,if=ide"},
     "qemu-system-x86"},
    {"qemu-nbd", {"/usr/bin/qemu-nbd", "-f", "qcow2", "--socket=", "dos.qcow2"}, "qemu-utils"},
};

SpawnOptions menu_in(const std::filesystem::path& directory, const std::string& image) {
  SpawnOptions options;
  options.directory = directory;
  options.arguments = {image};
  return options;
}

// The raw disk, and what --show and --set novice-menu=no make of it, made once.
class ContainerImages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<TargetDir>();
    dir_->write("vz.exe", fixture::make_target(fixture::DEMO_TARGET_SIZE, fixture::DEMO_SIGNATURE_AT));
    make_partitioned_disk("raw.img");
    run("mmd -i " + at("raw.img", P1) + " ::VZ");
    run("mcopy -i " + at("raw.img", P1) + " vz.exe ::VZ/VZ.EXE");
    const CommandResult show = run_zaruz({"--show", "raw.img"}, path());
    ASSERT_EQ(show.status, 0) << show.err;
    raw_show_ = show.out;
    run("cp raw.img expected.img");
    const CommandResult set = run_zaruz({"--set", "novice-menu=no", "expected.img"}, path());
    ASSERT_EQ(set.status, 0) << set.err;
    expected_show_ = run_zaruz({"--show", "expected.img"}, path()).out;
    ASSERT_NE(expected_show_, raw_show_);
  }
  static void TearDownTestSuite() { dir_.reset(); }

  static const std::filesystem::path& path() { return dir_->path(); }

  // A new folder `name` for one case, with `make` run in it.
  static std::filesystem::path folder_with(const std::string& name, const std::string& make) {
    const std::filesystem::path folder = path() / name;
    std::filesystem::create_directories(folder);
    if (!make.empty()) run("cd '" + folder.string() + "' && (" + make + ")");
    return folder;
  }

  // Runs `check` in a new folder for each holder, with a qcow2 dos.qcow2 that the
  // holder holds; `check` gets the holder's process. The image must stay as it was.
  static void with_each_holder(const std::string& name,
                               const std::function<void(const std::filesystem::path&, pid_t)>& check) {
    for (std::size_t i = 0; i < HOLDERS.size(); ++i) {
      const Holder& h = HOLDERS[i];
      SCOPED_TRACE(h.name);
      if (!std::filesystem::exists(h.words[0])) {
        ADD_FAILURE() << h.words[0] << " is missing: install the Debian package " << h.package;
        continue;
      }
      const std::filesystem::path folder = folder_with(name + std::to_string(i), CONTAINERS[0].make);
      // qemu-nbd takes only an absolute socket path.
      std::vector<std::string> words = h.words;
      for (std::string& word : words) {
        if (word == "--socket=") word += (folder / "held.socket").string();
      }
      BackgroundProcess holder(words, folder, folder / "holder.log");
      const ::testing::AssertionResult locked = wait_until_locked(folder / "dos.qcow2", holder);
      if (!locked) {
        ADD_FAILURE() << locked.message();
        continue;
      }
      const std::string before = digest_of(folder / "dos.qcow2");
      check(folder, holder.pid());
      EXPECT_TRUE(holder.running()) << "the holder ended meanwhile: " << holder.said();
      EXPECT_EQ(digest_of(folder / "dos.qcow2"), before) << "written after all";
    }
  }

  static std::unique_ptr<TargetDir> dir_;
  static std::string raw_show_;
  static std::string expected_show_;
};

std::unique_ptr<TargetDir> ContainerImages::dir_;
std::string ContainerImages::raw_show_;
std::string ContainerImages::expected_show_;

// zaruz runs one folder up from the image, so a relative backing file is found
// next to the image that names it, not in the current directory.
TEST_F(ContainerImages, EachContainerShowsWhatItsRawDiskShows) {
  for (std::size_t i = 0; i < CONTAINERS.size(); ++i) {
    const Container& c = CONTAINERS[i];
    SCOPED_TRACE(c.name);
    const std::string folder = "show" + std::to_string(i);
    folder_with(folder, c.make);
    const std::string image = folder + "/" + c.file;
    const std::string before = digest_of(path() / image);
    for (const std::string& argument : {image, image + "::C:\\VZ\\VZ.EXE"}) {
      const CommandResult show = run_zaruz({"--show", argument}, path());
      EXPECT_EQ(show.status, 0) << argument;
      EXPECT_EQ(show.err, "") << argument;
      EXPECT_EQ(show.out, raw_show_) << argument;
    }
    EXPECT_EQ(digest_of(path() / image), before) << "--show wrote";
    EXPECT_TRUE(nothing_left(path() / folder));
  }
}

TEST_F(ContainerImages, ASetGivesEachContainerTheDiskThatItGivesTheRawDisk) {
  for (std::size_t i = 0; i < CONTAINERS.size(); ++i) {
    const Container& c = CONTAINERS[i];
    SCOPED_TRACE(c.name);
    const std::string folder = "set" + std::to_string(i);
    folder_with(folder, c.make);
    const std::string image = folder + "/" + c.file;
    const CommandResult set = run_zaruz({"--set", "novice-menu=no", image}, path());
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(set.err, "");
    EXPECT_TRUE(nothing_left(path() / folder));
    EXPECT_EQ(run_zaruz({"--show", image}, path()).out, expected_show_);

    if (c.has_check) run(std::string("qemu-img check -f ") + c.driver + " " + image);
    const std::string back = folder + "/back.img";
    run(std::string("qemu-img convert -f ") + c.driver + " -O raw " + image + " " + back);
    EXPECT_TRUE(same_disk(path() / "expected.img", path() / back));
    run("mdir -i " + at(back, P1) + " ::VZ/VZ.EXE");
    run("dd if=" + back + " of=" + folder + "/c.img bs=512 skip=" + std::to_string(P1) +
        " count=" + std::to_string(P1_SECTORS));
    run("fsck.fat -n " + folder + "/c.img");
    if (!c.base.empty()) run("cmp raw.img " + folder + "/" + c.base);
  }
}

TEST_F(ContainerImages, TheMenuSavesAChangeIntoAQcow2Image) {
  const std::filesystem::path folder = folder_with("menu", CONTAINERS[0].make);
  run("cp vz.exe plain.exe");
  ASSERT_EQ(run_zaruz({"--set", "archive=on", "plain.exe"}, path()).status, 0);
  PtySession zaruz(menu_in(folder, "dos.qcow2"));
  ASSERT_TRUE(zaruz.wait_for_text(7, MENU_ROW_7) && zaruz.wait_quiet());
  std::vector<pid_t> served;
  for (const pid_t pid : running_zaruz()) {
    const auto below = qemu_nbd_below(pid);
    served.insert(served.end(), below.begin(), below.end());
  }
  EXPECT_FALSE(served.empty()) << "no qemu-nbd below zaruz while the menu shows";
  zaruz.send("c");
  zaruz.send("b");
  ASSERT_TRUE(zaruz.wait_for_text(9, ":  ON"));
  zaruz.send(keys::ENTER);
  EXPECT_EQ(zaruz.wait_exit().code, 0);
  EXPECT_EQ(zaruz.error_output(), "");
  EXPECT_TRUE(nothing_left(folder, served));
  run("qemu-img check -f qcow2 menu/dos.qcow2");
  run("qemu-img convert -f qcow2 -O raw menu/dos.qcow2 menu/back.img");
  EXPECT_EQ(output_of("mcopy -i " + at("menu/back.img", P1) + " ::VZ/VZ.EXE -"),
            read_bytes((path() / "plain.exe").string(), 0, std::filesystem::file_size(path() / "plain.exe")));
}

// qemu-nbd's socket closes with zaruz however it ends, and qemu-nbd with it.
TEST_F(ContainerImages, LeavingTheMenuLeavesNoQemuNbd) {
  struct Case {
    const char* name;
    bool kill;
  };
  for (const Case& c : {Case{"ESC", false}, Case{"SIGKILL", true}}) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path folder = folder_with(std::string("leave-") + c.name, CONTAINERS[0].make);
    const std::string before = digest_of(folder / "dos.qcow2");
    PtySession zaruz(menu_in(folder, "dos.qcow2"));
    ASSERT_TRUE(zaruz.wait_for_text(7, MENU_ROW_7) && zaruz.wait_quiet());
    const std::vector<pid_t> runs = running_zaruz();
    ASSERT_EQ(runs.size(), 1U);
    const std::vector<pid_t> served = qemu_nbd_below(runs[0]);
    EXPECT_FALSE(served.empty()) << "no qemu-nbd below zaruz while the menu shows";
    if (c.kill) {
      zaruz.send_signal(SIGKILL);
      EXPECT_EQ(zaruz.wait_exit().signal, SIGKILL);
    } else {
      zaruz.send(keys::ESC);
      EXPECT_EQ(zaruz.wait_exit().code, 0);
    }
    EXPECT_TRUE(nothing_left(folder, served));
    EXPECT_EQ(digest_of(folder / "dos.qcow2"), before);
  }
}

// QEMU's own lock tells zaruz that another program has the image open for writing,
// as it does for a raw image; reading shares the image, as QEMU lets it.
TEST_F(ContainerImages, AQcow2ImageThatAnotherProgramHoldsIsRefused) {
  with_each_holder("refused", [](const std::filesystem::path& folder, pid_t holder) {
    for (const std::string& argument : {std::string("dos.qcow2"), std::string("dos.qcow2::C:\\VZ\\VZ.EXE")}) {
      const CommandResult set = run_zaruz({"--set", "time=off", argument}, folder);
      EXPECT_EQ(set.status, 2) << argument;
      EXPECT_EQ(set.err, "zaruz: dos.qcow2: in use by another program\n") << argument;
      EXPECT_TRUE(nothing_left(folder, {}, {holder})) << argument;
      PtySession zaruz(menu_in(folder, argument));
      EXPECT_EQ(zaruz.wait_exit().code, 2) << argument;
      EXPECT_EQ(zaruz.output(), "VZ.EXE is in use by another program.\r\n") << argument;
      EXPECT_TRUE(nothing_left(folder, {}, {holder})) << argument;
    }
  });
}

TEST_F(ContainerImages, AQcow2ImageThatAnotherProgramHoldsIsStillShown) {
  with_each_holder("shown", [](const std::filesystem::path& folder, pid_t holder) {
    const CommandResult show = run_zaruz({"--show", "dos.qcow2"}, folder);
    EXPECT_EQ(show.status, 0) << show.err;
    EXPECT_EQ(show.out, raw_show_);
    EXPECT_TRUE(nothing_left(folder, {}, {holder}));
  });
}

// Each file that an image names is looked at before qemu-nbd starts, down the whole
// chain; none is opened, no host is asked, and nothing is written.
TEST_F(ContainerImages, AnImageThatNamesWhatIsNoLocalFileIsRefusedNamingIt) {
  ConnectionCounter listener;
  const std::string nbd = "nbd://127.0.0.1:" + std::to_string(listener.port()) + "/x";
  const std::string json = R"(json:{"file.driver":"file","file.filename":"/etc/hostname"})";
  const std::string secret = "--object secret,id=s,data=x ";
  struct Hostile {
    const char* name = "";
    std::string make{};        // run in its folder
    std::string descriptor{};  // written as the image first; empty for none
    std::string image = "x.qcow2";
    std::string quoted{};  // the name that the message quotes; empty for none
    std::string words{};   // the message holds them
    std::string role{};    // and these, of what names it
    std::string exact{};   // the whole message, where it is fixed; empty otherwise
  };
  const std::string qcow2_over = "qemu-img create -f qcow2 -u -F raw x.qcow2 80M -b ";
  const std::vector<Hostile> cases = {
      {.name = "an NBD server as backing file",
       .make = qcow2_over + nbd,
       .quoted = nbd,
       .words = "is not a local file",
       .role = "backing file",
       .exact = "zaruz: x.qcow2: its backing file '" + nbd + "' is not a local file\n"},
      {.name = "an NBD server two levels down",
       .make = "qemu-img create -f qcow2 -u -b " + nbd +
               " -F raw mid.qcow2 80M && qemu-img create -f qcow2 -u -b mid.qcow2 -F qcow2 x.qcow2 80M",
       .quoted = nbd,
       .words = "is not a local file",
       .role = "backing file"},
      {.name = "a JSON backing file",
       .make = qcow2_over + "'" + json + "'",
       .quoted = json,
       .words = "is not a local file",
       .role = "backing file",
       .exact = "zaruz: x.qcow2: its backing file '" + json + "' is not a local file\n"},
      {.name = "/dev/zero as backing file",
       .make = qcow2_over + "/dev/zero",
       .quoted = "/dev/zero",
       .words = "is not a regular file",
       .role = "backing file"},
      {.name = "a FIFO as backing file",
       .make = "mkfifo pipe.img && " + qcow2_over + "pipe.img",
       .quoted = "pipe.img",
       .words = "is not a regular file",
       .role = "backing file"},
      // The 17th backing file below the top.
      {.name = "a chain of 17 levels",
       .make = chain_command(17, "x.qcow2"),
       .quoted = "level0.img",
       .words = "deeper than 16"},
      {.name = "a VMDK extent on /dev/zero",
       .descriptor = vmdk_descriptor("/dev/zero"),
       .image = "x.vmdk",
       .quoted = "/dev/zero",
       .words = "is not a regular file",
       .role = "extent"},
      {.name = "a VMDK extent on an NBD server",
       .descriptor = vmdk_descriptor(nbd),
       .image = "x.vmdk",
       .quoted = nbd,
       .words = "is not a local file",
       .role = "extent"},
      // qemu-img would wait in front of a FIFO, so it makes a regular file that a FIFO replaces.
      {.name = "a FIFO as external data file",
       .make = "qemu-img create -f qcow2 -o data_file=data.raw,data_file_raw=on x.qcow2 80M && rm data.raw && "
               "mkfifo data.raw",
       .quoted = "data.raw",
       .words = "is not a regular file",
       .role = "data file"},
      {.name = "a missing backing file", .make = qcow2_over + "missing.img", .words = "missing.img"},
      {.name = "an encrypted qcow2",
       .make = luks_retried("qemu-img create -f qcow2 " + secret +
                            "-o encrypt.format=luks,encrypt.key-secret=s,encrypt.iter-time=10 x.qcow2 80M"),
       .words = "encrypted"},
      {.name = "a LUKS image",
       .make = luks_retried("qemu-img create -f luks " + secret + "-o key-secret=s,iter-time=10 x.luks 80M"),
       .image = "x.luks",
       .words = "encrypted"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Hostile& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::filesystem::path folder = folder_with("hostile" + std::to_string(i), "");
    if (!c.descriptor.empty()) std::ofstream(folder / c.image) << c.descriptor;
    if (!c.make.empty()) run("cd '" + folder.string() + "' && (" + c.make + ")");
    const std::string before = digest_of(folder / c.image);
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--set", "novice-menu=no", c.image}, std::vector<std::string>{"--show", c.image}}) {
      SCOPED_TRACE(arguments[0]);
      const CommandResult result = run_zaruz(arguments, folder, "", TIME_LIMIT);
      EXPECT_EQ(result.status, 2);
      EXPECT_EQ(result.out, "");
      const std::string& err = result.err;
      EXPECT_TRUE(err.starts_with("zaruz: " + c.image + ": ")) << err;
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
      EXPECT_TRUE(err.ends_with("\n")) << err;
      if (!c.quoted.empty()) {
        EXPECT_TRUE(holds(err, "'" + c.quoted + "'"));
      }
      EXPECT_TRUE(holds(err, c.words));
      EXPECT_TRUE(holds(err, c.role));
      if (!c.exact.empty()) {
        EXPECT_EQ(err, c.exact);
      }
      EXPECT_TRUE(nothing_left(folder));
    }
    PtySession zaruz(menu_in(folder, c.image));
    EXPECT_EQ(zaruz.wait_exit().code, 2);
    EXPECT_TRUE(nothing_left(folder));
    EXPECT_EQ(digest_of(folder / c.image), before) << "written after all";
  }
  EXPECT_EQ(listener.connections(), 0) << "an NBD server that an image names was asked";
}

// A qcow2 marked corrupt is one that QEMU itself refuses to write: its words are
// passed on, and its qemu-nbd does not stay.
TEST_F(ContainerImages, AnImageThatQemuNbdRefusesIsRefusedInItsWords) {
  const std::filesystem::path folder =
      folder_with("corrupt", CONTAINERS[0].make +
                                 " && mv dos.qcow2 x.qcow2 && (printf '\\002' | dd of=x.qcow2 bs=1 "
                                 "seek=79 conv=notrunc)");
  run("qemu-img info corrupt/x.qcow2 | grep -q 'corrupt: true'");
  const std::string before = digest_of(folder / "x.qcow2");
  const CommandResult set = run_zaruz({"--set", "novice-menu=no", "x.qcow2"}, folder, "", TIME_LIMIT);
  EXPECT_EQ(set.status, 2);
  EXPECT_TRUE(set.err.starts_with("zaruz: x.qcow2: qemu-nbd could not open it: ")) << set.err;
  EXPECT_TRUE(holds(set.err, "corrupt"));
  EXPECT_EQ(std::count(set.err.begin(), set.err.end(), '\n'), 1) << set.err;
  EXPECT_TRUE(nothing_left(folder));
  EXPECT_EQ(digest_of(folder / "x.qcow2"), before) << "written after all";
}

// Sixteen levels below the top is as deep as a chain goes, and a change goes into
// the top alone.
TEST_F(ContainerImages, AChainOfSixteenLevelsOpensAndTakesAChangeInItsTop) {
  const std::filesystem::path folder = folder_with("deep", chain_command(16, "x.qcow2"));
  std::vector<std::string> below;
  for (int level = 0; level < 16; ++level) {
    const std::string name = level == 0 ? "level0.img" : "level" + std::to_string(level) + ".qcow2";
    below.push_back(digest_of(folder / name));
  }
  const CommandResult show = run_zaruz({"--show", "x.qcow2"}, folder, "", TIME_LIMIT);
  EXPECT_EQ(show.status, 0) << show.err;
  EXPECT_EQ(show.out, raw_show_);
  const CommandResult set = run_zaruz({"--set", "novice-menu=no", "x.qcow2"}, folder, "", TIME_LIMIT);
  EXPECT_EQ(set.status, 0) << set.err;
  EXPECT_TRUE(nothing_left(folder));
  for (int level = 0; level < 16; ++level) {
    const std::string name = level == 0 ? "level0.img" : "level" + std::to_string(level) + ".qcow2";
    EXPECT_EQ(digest_of(folder / name), below[static_cast<std::size_t>(level)]) << name << " was written";
  }
  run("qemu-img convert -f qcow2 -O raw deep/x.qcow2 deep/back.img");
  EXPECT_TRUE(same_disk(path() / "expected.img", folder / "back.img"));
}

TEST_F(ContainerImages, WithoutQemuNbdAContainerIsRefusedNamingThePackage) {
  for (std::size_t i = 0; i < CONTAINERS.size(); ++i) {
    const Container& c = CONTAINERS[i];
    SCOPED_TRACE(c.name);
    const std::filesystem::path folder = folder_with("noqemu" + std::to_string(i), c.make);
    const std::string before = digest_of(folder / c.file);
    const std::string expected =
        "zaruz: " + c.file + ": " + c.words + "; opening it needs qemu-nbd (Debian package qemu-utils)\n";
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--set", "novice-menu=no", c.file}, std::vector<std::string>{"--show", c.file}}) {
      const CommandResult result = run_zaruz(arguments, folder, "", WITHOUT_QEMU);
      EXPECT_EQ(result.status, 2) << arguments[0];
      EXPECT_EQ(result.err, expected) << arguments[0];
      EXPECT_EQ(result.out, "") << arguments[0];
    }
    EXPECT_EQ(digest_of(folder / c.file), before) << "written after all";
  }
}

// The images that zaruz opens itself need no QEMU at all.
TEST_F(ContainerImages, ARawDiskAndAFixedVhdNeedNoQemu) {
  const std::filesystem::path folder = folder_with(
      "direct", "cp ../raw.img dos.img && qemu-img convert -f raw -O vpc -o subformat=fixed dos.img dos.vhd");
  for (const std::string image : {"dos.img", "dos.vhd"}) {
    SCOPED_TRACE(image);
    const CommandResult show = run_zaruz({"--show", image}, folder, "", WITHOUT_QEMU);
    EXPECT_EQ(show.status, 0) << show.err;
    EXPECT_EQ(show.out, raw_show_);
    const CommandResult set = run_zaruz({"--set", "novice-menu=no", image}, folder, "", WITHOUT_QEMU);
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(run_zaruz({"--show", image}, folder).out, expected_show_);
  }
  EXPECT_TRUE(same_disk(path() / "expected.img", folder / "dos.img"));
}

// Without write permission bits a container is read-only as a plain file is, even
// for root, whom QEMU would let write.
TEST_F(ContainerImages, AContainerWithoutWritePermissionIsReadOnlyAsAPlainFile) {
  run("cp raw.img ro.img && chmod 0444 ro.img");
  const CommandResult plain = run_zaruz({"--set", "novice-menu=no", "ro.img"}, path());
  EXPECT_EQ(plain.status, 2);
  EXPECT_EQ(plain.err, "zaruz: ro.img: marked read-only\n");
  for (std::size_t i = 0; i < CONTAINERS.size(); ++i) {
    const Container& c = CONTAINERS[i];
    SCOPED_TRACE(c.name);
    const std::filesystem::path folder = folder_with("ro" + std::to_string(i), c.make);
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.path().filename() != c.base) ::chmod(entry.path().c_str(), 0444);
    }
    const std::string before = digest_of(folder / c.file);
    const CommandResult set = run_zaruz({"--set", "novice-menu=no", c.file}, folder);
    EXPECT_EQ(set.status, 2);
    EXPECT_EQ(set.err, "zaruz: " + c.file + ": marked read-only\n");
    const CommandResult show = run_zaruz({"--show", c.file}, folder);
    EXPECT_EQ(show.status, 0) << show.err;
    EXPECT_EQ(show.out, raw_show_);
    EXPECT_TRUE(nothing_left(folder));
    EXPECT_EQ(digest_of(folder / c.file), before) << "written after all";
  }
}

// QEMU never writes a base, so a read-only one under an overlay makes no read-only
// image.
TEST_F(ContainerImages, AReadOnlyBaseUnderAnOverlayTakesAChangeInTheOverlay) {
  const Container& overlay = CONTAINERS.back();
  ASSERT_EQ(overlay.base, "base.img");
  const std::filesystem::path folder = folder_with("robase", overlay.make + " && chmod 0444 base.img");
  const CommandResult set = run_zaruz({"--set", "novice-menu=no", overlay.file}, folder);
  EXPECT_EQ(set.status, 0) << set.err;
  EXPECT_EQ(set.err, "");
  EXPECT_TRUE(nothing_left(folder));
  run("cmp raw.img robase/base.img");
  run("qemu-img convert -f qcow2 -O raw robase/" + overlay.file + " robase/back.img");
  EXPECT_TRUE(same_disk(path() / "expected.img", folder / "back.img"));
}

}  // namespace
}  // namespace zaruz::e2e

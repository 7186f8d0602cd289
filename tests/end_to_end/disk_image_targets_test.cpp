// The real program on VZ.EXE inside disk images that mkfs.fat, sfdisk and mtools
// make: the forms of PATH and what each gives, saves checked with the same tools,
// the lock of a running machine monitor, and a save from the menu.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../disk_image/image_tools.h"
#include "command_run.h"
#include "pty_session.h"
#include "target_dir.h"
#include "target_generator/target_generator.h"

namespace zaruz::e2e {
namespace {

using zaruz::testing::at;
using zaruz::testing::FileSource;
using zaruz::testing::make_floppy_with_vz;
using zaruz::testing::make_fragmented_volume;
using zaruz::testing::output_of;
using zaruz::testing::run;
using zaruz::testing::TargetDir;

using zaruz::testing::make_partitioned_disk;
using zaruz::testing::tool_ranges;
using namespace zaruz::testing::partitioned_disk;

// As DOS showed it: its first 80 columns fill a row, and "ZARUZ.EXE" begins the
// second; on the terminal the row's trailing blanks are dropped.
const std::string TARGET_NOT_OPENED =
    "Can't find VZ.EXE file.  Please make sure that the files VZ.EXE and\r\n"
    "ZARUZ.EXE are both on the CURRENT directory, as described in the User's Manual.";

std::vector<std::uint8_t> demo() { return fixture::make_target(fixture::DEMO_TARGET_SIZE, fixture::DEMO_SIGNATURE_AT); }

// Gives the bytes of a file, or nothing when it is missing or cannot be opened. A comparison of
// before and after therefore also holds for a name such as missing.img, where both reads are
// empty. The error_code overload keeps file_size from throwing in that case.
std::vector<std::uint8_t> file_bytes(const std::filesystem::path& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (error) return {};
  std::vector<std::uint8_t> bytes(size);
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return {};
  // Cut to the count that fread returns, so that a short read does not leave zeros at the end that
  // the file never held.
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
  std::fclose(file);
  return bytes;
}

// Made once: the images, each from the generator's files and the real tools.
class DiskImageTargets : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, and the tests share what it makes. A test that
  // saves into an image or has it held by another program therefore works on a copy: saved.img,
  // menu.img or held.img. The order of the steps matters, because later images are copied from
  // earlier ones in the state they have at that point.
  static void SetUpTestSuite() {
    dir_ = std::make_unique<TargetDir>();
    dir_->write("vz.exe", demo());
    // The block crosses the boundary of the second and third cluster of 512 bytes.
    dir_->write("split.exe", fixture::make_target(6000, 1000));
    dir_->write("readme.txt", fixture::make_target_without_marker(700));

    make_floppy_with_vz("floppy.img", "vz.exe");
    // A floppy with a readable FAT volume and a file, but without the program, for the case where
    // the search of a whole image finds nothing.
    run("mkfs.fat -C none.img 1440");
    run("mcopy -i none.img readme.txt ::README.TXT");

    make_partitioned_disk("disk.img");
    run("mmd -i " + at("disk.img", P1) + " ::VZ ::DOS");
    run("mcopy -i " + at("disk.img", P1) + " vz.exe ::VZ/VZ.EXE");
    run("mcopy -i " + at("disk.img", P1) + " readme.txt ::DOS/README.TXT");
    // Copied after the program went into \VZ of disk.img, so the file added to \OLD below is the
    // second one. A bare "two.img" is then ambiguous and has to be refused with both paths.
    run("cp disk.img two.img");
    run("mmd -i " + at("two.img", P5) + " ::OLD");
    run("mcopy -i " + at("two.img", P5) + " vz.exe ::OLD/vz.exe");
    run("cp disk.img fat32.img");
    // The folder \VZ stays behind on this drive without its file. C:\VZ\VZ.EXE thus fails at the
    // last name of the path, while the one copy left is the one the cases expect at F:.
    run("mdel -i " + at("fat32.img", P1) + " ::VZ/VZ.EXE");
    run("mmd -i " + at("fat32.img", P3) + " ::VZ");
    run("mcopy -i " + at("fat32.img", P3) + " vz.exe ::VZ/VZ.EXE");

    // The marker of split.exe starts at 1000 and takes 12 bytes, so the options block starts at
    // 1012, 12 bytes before the cluster boundary at 1024. The save test expects this image to hold
    // the block in two separate ranges.
    make_fragmented_volume("fragmented.img", "split.exe");

    // Long names, and files that only drives above the lowest have.
    run("cp disk.img spread.img");
    run("mmd -i " + at("spread.img", P5) + " '::Program Files' '::Program Files/Tarvelin VZ'");
    run("mcopy -i " + at("spread.img", P5) + " vz.exe '::Program Files/Tarvelin VZ/VZ.EXE'");
    // The same file goes onto two drives, neither of them C:. With two candidates, the refusal of
    // spread.img::GAMES\README.TXT names no other place, unlike the cases where one other drive
    // has the path.
    for (const std::uint64_t drive : {P6, P3}) {
      run("mmd -i " + at("spread.img", drive) + " ::GAMES");
      run("mcopy -i " + at("spread.img", drive) + " readme.txt ::GAMES/README.TXT");
    }

    // A valid partition table whose one entry has the Linux type 83, so the refusal must come from
    // the kind of partition and not from a damaged table.
    run("truncate -s 8M linux.img && printf 'label: dos\\nstart=2048, type=83\\n' | sfdisk -q linux.img");
    run("truncate -s 8M gpt.img && printf 'label: gpt\\nstart=2048, type=L\\n' | sfdisk -q gpt.img");
    // Byte 13 of a FAT boot sector is the number of sectors per cluster, which must be a power of
    // two; 3 is impossible. conv=notrunc keeps dd from cutting the image off after that byte.
    run("cp floppy.img cluster3.img && printf '\\003' | dd of=cluster3.img bs=1 seek=13 conv=notrunc");
    // Each format is converted from the same floppy, so the options read through it must equal
    // those of the plain vz.exe.
    for (const char* format : {"qcow2", "vdi", "vmdk", "vpc"}) {
      run(std::string("qemu-img convert -f raw -O ") + format + " floppy.img dos." + format);
    }
    // A qcow2 image under a plain .img name: it opens only if the format is told by content and
    // not by the extension.
    run("cp dos.qcow2 qcow.img");
    // Names that a shell would split or end a quote at.
    run("cp two.img \"it's.img\"");
    run("cp dos.qcow2 'my dos.qcow2'");
  }

  // The folder object is static, so it is released here, at the end of the suite, and not left to
  // the destruction of statics when the process ends.
  static void TearDownTestSuite() { dir_.reset(); }

  static const std::filesystem::path& path() { return dir_->path(); }

  static std::unique_ptr<TargetDir> dir_;
};

std::unique_ptr<TargetDir> DiskImageTargets::dir_;

TEST_F(DiskImageTargets, EachFormOfPathGetsItsFileOrItsCause) {
  struct Case {
    std::string argument;
    int status;
    std::string err;  // after "zaruz: "
  };
  // The suggested argument stands in single quotes, because a shell would otherwise take the
  // backslashes of the DOS path away.
  const std::string two_found =
      "two.img holds more than one VZ.EXE: C:\\VZ\\VZ.EXE, D:\\OLD\\VZ.EXE; name one, as in "
      "'two.img::C:\\VZ\\VZ.EXE'";
  // Drive letters, names and both kinds of slash are accepted in either case and mixture. Without
  // a letter the path is looked up on the lowest drive alone: two.img::old\vz.exe fails although
  // D: has the file, and the message merely points there. For it's.img the suggestion must survive
  // a shell, so the quote in the name closes the quoted text, follows as \' and opens it again.
  const std::vector<Case> cases = {
      {"floppy.img", 0, ""},
      {"disk.img", 0, ""},
      {"fat32.img", 0, ""},
      {"fragmented.img", 0, ""},
      {"two.img::C:\\VZ\\VZ.EXE", 0, ""},
      {"two.img::d:/old/VZ.EXE", 0, ""},
      {"two.img::/vz\\vz.exe", 0, ""},
      {"two.img::\\VZ\\VZ.EXE", 0, ""},
      {"floppy.img::A:\\VZ\\VZ.EXE", 0, ""},
      {"none.img", 2, "none.img: no VZ.EXE in this disk image"},
      {"two.img", 2, two_found},
      {"it's.img", 2,
       "it's.img holds more than one VZ.EXE: C:\\VZ\\VZ.EXE, D:\\OLD\\VZ.EXE; name one, as in "
       "'it'\\''s.img::C:\\VZ\\VZ.EXE'"},
      {"two.img::Q:\\VZ\\VZ.EXE", 2,
       "two.img::Q:\\VZ\\VZ.EXE: no such drive in the image (the image has C:, D:, E:, F:)"},
      {"floppy.img::C:\\VZ\\VZ.EXE", 2, "floppy.img::C:\\VZ\\VZ.EXE: no such drive in the image (the image has A:)"},
      {"two.img::C:\\VZ", 2, "two.img::C:\\VZ: a folder, not a file"},
      {"two.img::C:\\VZ\\NONE.EXE", 2, "two.img::C:\\VZ\\NONE.EXE: no such file in the image"},
      {"two.img::C:\\DOS\\README.TXT\\VZ.EXE", 2,
       "two.img::C:\\DOS\\README.TXT\\VZ.EXE: no such file in the image (a folder of the path is a file)"},
      {"two.img::C:\\LONGFOLDER\\VZ.EXE", 2, "two.img::C:\\LONGFOLDER\\VZ.EXE: no such file in the image"},
      {"two.img::C:\\VZ\\V?.EXE", 2,
       "two.img::C:\\VZ\\V?.EXE: not a DOS path (a name of the path holds a character DOS does not allow)"},
      // Without a drive letter, the one other drive that has the path is named.
      {"two.img::old\\vz.exe", 2, "two.img::old\\vz.exe: no such file in the image; VZ.EXE is at D:\\OLD\\VZ.EXE"},
      {"fat32.img::VZ\\VZ.EXE", 2, "fat32.img::VZ\\VZ.EXE: no such file in the image; VZ.EXE is at F:\\VZ\\VZ.EXE"},
      {"fat32.img::C:\\VZ\\VZ.EXE", 2, "fat32.img::C:\\VZ\\VZ.EXE: no such file in the image"},
      {"spread.img::GAMES\\README.TXT", 2, "spread.img::GAMES\\README.TXT: no such file in the image"},
      // Long names, in any case; the image's short names in what is told.
      {"spread.img::D:\\Program Files\\Tarvelin VZ\\VZ.EXE", 0, ""},
      {"spread.img::d:/PROGRAM FILES/tarvelin vz/vz.exe", 0, ""},
      {"spread.img::D:\\PROGRA~1\\Tarvelin VZ\\VZ.EXE", 0, ""},
      {"spread.img::Program Files\\Tarvelin VZ\\VZ.EXE", 2,
       "spread.img::Program Files\\Tarvelin VZ\\VZ.EXE: no such file in the image; VZ.EXE is at "
       "D:\\PROGRA~1\\TARVEL~1\\VZ.EXE"},
      {"spread.img::E:\\Program Files\\Tarvelin VZ\\VZ.EXE", 2,
       "spread.img::E:\\Program Files\\Tarvelin VZ\\VZ.EXE: no such file in the image"},
      {"vz.exe::C:\\VZ.EXE", 2, "vz.exe: not a disk image"},
      {"missing.img::C:\\VZ.EXE", 2, "missing.img: No such file or directory"},
      // Formats that only QEMU reads, served by qemu-nbd, told by their content.
      {"dos.qcow2", 0, ""},
      {"qcow.img", 0, ""},
      {"my dos.qcow2", 0, ""},
      {"dos.vdi", 0, ""},
      {"dos.vmdk", 0, ""},
      {"dos.vpc", 0, ""},
      {"gpt.img", 2, "gpt.img: a GPT disk"},
      {"linux.img", 2, "linux.img: no FAT drive, only Linux"},
      {"cluster3.img", 2, "cluster3.img: a FAT boot sector with impossible fields on drive A: (sectors per cluster)"},
  };
  for (const Case& c : cases) {
    for (const char* mode : {"--show", "--set"}) {
      std::vector<std::string> arguments = {mode};
      // The generated targets are expected to have the time switched on already, so this setting
      // asks for no change; the byte comparison below relies on that.
      if (std::string(mode) == "--set") arguments.emplace_back("time=on");
      arguments.push_back(c.argument);
      // Without "::" find gives npos and substr returns the whole argument; with it the image's
      // name is left, so two.img::C:\VZ reads two.img.
      const auto before = file_bytes(path() / c.argument.substr(0, c.argument.find("::")));
      const CommandResult result = run_zaruz(arguments, path());
      EXPECT_EQ(result.status, c.status) << mode << " " << c.argument;
      EXPECT_EQ(result.err, c.err.empty() ? "" : "zaruz: " + c.err + "\n") << mode << " " << c.argument;
      if (c.status == 0 && std::string(mode) == "--show") {
        const std::string plain = c.argument.starts_with("fragmented") ? "split.exe" : "vz.exe";
        // The expected text comes from the program itself on the plain file, so this checks that
        // the image makes no difference and not how the options are worded.
        EXPECT_EQ(result.out, run_zaruz({"--show", plain}, path()).out) << c.argument;
      }
      // Nothing changed, so nothing is written, not even on success.
      EXPECT_EQ(file_bytes(path() / c.argument.substr(0, c.argument.find("::"))), before) << mode << " " << c.argument;
    }
  }
}

// The menu says it cannot open the target, as for a plain file that is not there.
TEST_F(DiskImageTargets, TheMenuRefusesAnImageWithTheOpenFailureMessage) {
  for (const std::string image : {"none.img", "two.img", "linux.img"}) {
    SpawnOptions options;
    options.directory = path();
    options.arguments = {image};
    PtySession zaruz(options);
    EXPECT_EQ(zaruz.wait_exit().code, 2) << image;
    // The whole output of the terminal is compared, so the message must be all there is and no
    // menu may have been drawn before it.
    EXPECT_EQ(zaruz.output(), TARGET_NOT_OPENED + "\r\n") << image;
  }
}

// The ranges of \VZ\VZ.EXE's record in the image, as mtools reads the file and
// tells its clusters.
std::vector<ImageRange> record_ranges(const std::string& image, std::uint64_t drive_sector) {
  const std::vector<std::uint8_t> file = output_of("mcopy -i " + at(image, drive_sector) + " ::VZ/VZ.EXE -");
  const std::string_view marker(fixture::MARKER, fixture::MARKER_SIZE);
  // The marker must be in the file: if it were not found, search would give the end, and the
  // offset computed from it would lie past the file's last byte.
  const auto found = std::search(file.begin(), file.end(), marker.begin(), marker.end());
  // An offset within the file, not the image. For split.exe it is 1000 + 12 = 1012; tool_ranges
  // turns it into places in the image, more than one when the record's clusters are not adjacent.
  const auto record = static_cast<std::uint64_t>(found - file.begin()) + fixture::MARKER_SIZE;
  return tool_ranges(image, drive_sector, "VZ/VZ.EXE", record, fixture::BLOCK_SIZE);
}

struct SavedImage {
  std::string image;
  std::uint64_t drive_sector;   // for mtools and fsck.fat
  std::uint64_t drive_sectors;  // 0: the whole image
  std::string plain;            // the file copied in
  std::size_t ranges;           // of the record
};

TEST_F(DiskImageTargets, ASaveChangesTheRecordBytesAndNothingElseAndTheToolsAgree) {
  // Sorting and time lie at 0x14 and 0x2D of the block, beyond the 12 bytes that precede the
  // cluster boundary in split.exe. The color is the setting that has to reach the first of the two
  // ranges there.
  const std::string changes = "color-upper=yellow/blue\ntime=off\nsort=size-largest-first\n";
  // Drive lengths are in sectors of 512 bytes, as dd counts them below: 32768 sectors are 16 MiB
  // and 81920 are 40 MiB.
  const std::vector<SavedImage> cases = {
      {"floppy.img", 0, 0, "vz.exe", 1},
      {"disk.img", P1, 32768, "vz.exe", 1},
      {"fat32.img", P3, 81920, "vz.exe", 1},
      {"fragmented.img", 0, 0, "split.exe", 2},
  };
  for (const SavedImage& c : cases) {
    SCOPED_TRACE(c.image);
    run("cp " + c.image + " saved.img && cp " + c.plain + " plain.exe");
    const auto ranges = record_ranges("saved.img", c.drive_sector);
    // Guards the test itself: if the fragmented image came out in one piece, the save across two
    // ranges would go untested without any failure.
    ASSERT_EQ(ranges.size(), c.ranges);
    const auto before = file_bytes(path() / "saved.img");

    // The same settings go into a plain copy first, which then serves as the reference for what
    // mcopy takes out of the image.
    const CommandResult plain = run_zaruz({"--set-from", "-", "plain.exe"}, path(), changes);
    ASSERT_EQ(plain.status, 0) << plain.err;
    const CommandResult saved = run_zaruz({"--set-from", "-", "saved.img"}, path(), changes);
    EXPECT_EQ(saved.status, 0) << saved.err;
    EXPECT_EQ(saved.err, "");

    const std::string drive = at("saved.img", c.drive_sector);
    EXPECT_EQ(output_of("mcopy -i " + drive + " ::VZ/VZ.EXE -"), file_bytes(path() / "plain.exe"));
    if (c.drive_sectors == 0) {
      run("fsck.fat -n saved.img");
    } else {
      // fsck.fat expects the file system at the start of its file, so a partition is first cut out
      // into a file of its own. With -n it only checks and repairs nothing.
      run("dd if=saved.img of=drive.img bs=512 skip=" + std::to_string(c.drive_sector) +
          " count=" + std::to_string(c.drive_sectors));
      run("fsck.fat -n drive.img");
    }
    const auto after = file_bytes(path() / "saved.img");
    ASSERT_EQ(after.size(), before.size());
    std::size_t changed_ranges = 0;
    // Starts as the image after the save and gets the old bytes back within the record's ranges.
    // Any difference from the old image that is left must then lie outside the record.
    auto outside = after;
    for (const ImageRange& range : ranges) {
      const auto from = static_cast<std::ptrdiff_t>(range.offset);
      const auto to = from + range.length;
      // Counts the ranges that differ, so a save that reached just one half of a split record is
      // noticed even though nothing outside was touched.
      changed_ranges += std::equal(after.begin() + from, after.begin() + to, before.begin() + from) ? 0U : 1U;
      std::copy(before.begin() + from, before.begin() + to, outside.begin() + from);
    }
    EXPECT_EQ(changed_ranges, c.ranges) << "each range of the record takes part of the change";
    EXPECT_TRUE(outside == before) << "bytes changed outside the record";
  }
}

TEST_F(DiskImageTargets, TheMenuSavesAChangeIntoThePartitionedImage) {
  run("cp disk.img menu.img && cp vz.exe plain.exe");
  // The command line makes the reference here, so the last comparison also shows that the menu and
  // --set store the same bytes for this option.
  ASSERT_EQ(run_zaruz({"--set", "archive=on", "plain.exe"}, path()).status, 0);
  SpawnOptions options;
  options.directory = path();
  options.arguments = {"menu.img"};
  PtySession zaruz(options);
  // The row alone does not show that drawing is over; waiting for quiet as well keeps the keys
  // from arriving in the middle of it.
  ASSERT_TRUE(zaruz.wait_for_text(7, "(a) - Report hard disk drive letters") && zaruz.wait_quiet());
  zaruz.send("c");
  zaruz.send("b");
  ASSERT_TRUE(zaruz.wait_for_text(9, ":  ON"));
  zaruz.send(keys::ENTER);
  EXPECT_EQ(zaruz.wait_exit().code, 0);
  EXPECT_EQ(zaruz.error_output(), "");
  EXPECT_EQ(output_of("mcopy -i " + at("menu.img", P1) + " ::VZ/VZ.EXE -"), file_bytes(path() / "plain.exe"));
}

// qemu-nbd serves the image over a socket and holds its open-file-description locks,
// as a running machine monitor holds its disk's.
TEST_F(DiskImageTargets, AnImageThatAMachineMonitorHoldsIsRefused) {
  if (!std::filesystem::exists("/usr/bin/qemu-nbd")) GTEST_SKIP() << "qemu-nbd is not installed (Debian qemu-utils)";
  run("cp disk.img held.img");
  const auto before = file_bytes(path() / "held.img");
  // With --fork it returns once the image is open and locked.
  const std::string here = path().string() + "/";
  run("qemu-nbd --fork --persistent --pid-file=" + here + "nbd.pid -f raw --socket=" + here + "nbd.socket " + here +
      "held.img");
  // With a path inside the image the refusal still names the image alone, since the lock concerns
  // the whole file and is met before any folder is looked at.
  for (const std::string& argument : {std::string("held.img"), std::string("held.img::C:\\VZ\\VZ.EXE")}) {
    const CommandResult set = run_zaruz({"--set", "time=off", argument}, path());
    EXPECT_EQ(set.status, 2) << argument;
    EXPECT_EQ(set.err, "zaruz: held.img: in use by another program\n") << argument;
    SpawnOptions options;
    options.directory = path();
    options.arguments = {argument};
    PtySession zaruz(options);
    EXPECT_EQ(zaruz.wait_exit().code, 2) << argument;
    EXPECT_EQ(zaruz.output(), "VZ.EXE is in use by another program.\r\n") << argument;
  }
  std::ifstream pid_in(path() / "nbd.pid");
  pid_t pid = 0;
  // The number must have been read before the signal goes out: kill with 0 would reach the whole
  // process group of the tests.
  ASSERT_TRUE(pid_in >> pid);
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  EXPECT_EQ(file_bytes(path() / "held.img"), before);
}

}  // namespace
}  // namespace zaruz::e2e

// The real program on block devices: loop devices over disk images that mkfs.fat,
// sfdisk and mtools make, a whole disk and one partition's own device, held by
// another program, write-protected, and opened by a user without permission. Needs root, as losetup
// does; without a loop device every test fails and says why.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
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
using zaruz::testing::make_partitioned_disk;
using zaruz::testing::output_of;
using zaruz::testing::read_bytes;
using zaruz::testing::run;
using zaruz::testing::TargetDir;
using zaruz::testing::tool_ranges;
using namespace zaruz::testing::partitioned_disk;

// Runs the program on block devices whose backing files the tests can read directly, so its output
// and writes are checked against the bytes behind the device. The suite fills one folder once with
// disk.img and vz.exe, and the tests that attach a device first copy disk.img to backing.img, so
// one test's save never reaches the next. LoopDevice and ExclusiveHolder give up what they hold in
// their destructors. Scripted runs go through run_zaruz and the menu through PtySession. This
// prefix drops to an unprivileged user and also clears the groups, so membership in the disk group
// cannot let it in.
const std::vector<std::string> AS_NOBODY = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                            "--"};
// Given on standard input to "--set-from -", to the device and to an ordinary file alike, so the
// two results can be compared byte for byte.
const std::string CHANGES = "color-upper=yellow/blue\ntime=off\nsort=size-largest-first\n";

// A loop device over a file, detached however the test ends.
class LoopDevice {
 public:
  // `options` go to losetup before the file, as "-o 1048576 --sizelimit 16777216".
  explicit LoopDevice(const std::filesystem::path& file, const std::string& options = "") {
    // The options stay unquoted so that the shell splits them into words, while the file is quoted
    // as one. Standard error joins the pipe because losetup's complaint becomes the failure text.
    const std::string command = "losetup -f --show " + options + " '" + file.string() + "' 2>&1";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
      failure_ = std::strerror(errno);
      return;
    }
    char buffer[512];
    std::string said;
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) said += buffer;
    const int status = ::pclose(pipe);
    while (!said.empty() && said.back() == '\n') said.pop_back();
    // Both tests are needed: since standard error shares the pipe, a zero status alone does not
    // prove that the text is a device name.
    if (status == 0 && said.starts_with("/dev/")) {
      path_ = said;
    } else {
      failure_ = command + ": " + said;
    }
  }
  // A copy would detach the same device a second time.
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;
  ~LoopDevice() {
    if (!path_.empty()) run("losetup -d " + path_);
  }

  [[nodiscard]] const std::string& path() const { return path_; }

  // Returned as a result because a constructor cannot use ASSERT_TRUE; each test asserts it before
  // using path().
  [[nodiscard]] ::testing::AssertionResult attached() const {
    if (!path_.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no loop device for the test (losetup needs root and /dev/loop-control): "
                                         << failure_;
  }

 private:
  // Empty means that nothing was attached, which attached() and the destructor both rely on.
  std::string path_;
  std::string failure_;
};

// Another program's exclusive claim on a device, as a mount's.
class ExclusiveHolder {
 public:
  // On Linux, O_EXCL without O_CREAT claims a block device exclusively, and the open fails when
  // another holder has it. O_CLOEXEC keeps programs started by the test from inheriting the
  // descriptor and so prolonging the claim past release().
  explicit ExclusiveHolder(const std::string& device) : fd_(::open(device.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC)) {}
  ExclusiveHolder(const ExclusiveHolder&) = delete;
  ExclusiveHolder& operator=(const ExclusiveHolder&) = delete;
  ~ExclusiveHolder() { release(); }
  // Setting fd_ to -1 makes a second call harmless, as when the destructor follows an explicit
  // release; otherwise it could close a number that has since been reused.
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  [[nodiscard]] bool holds() const { return fd_ >= 0; }

 private:
  int fd_;
};

// The length comes from file_size, which suits regular files such as the images and not a device
// node.
std::vector<std::uint8_t> whole_file(const std::filesystem::path& path) {
  return read_bytes(path.string(), 0, static_cast<std::size_t>(std::filesystem::file_size(path)));
}

class BlockDevices : public ::testing::Test {
 protected:
  // Runs once for the suite. The folder VZ has to exist in the partition before mcopy can put the
  // target into it. Tests must leave disk.img and vz.exe unchanged, since later ones copy them.
  static void SetUpTestSuite() {
    dir_ = std::make_unique<TargetDir>();
    dir_->write("vz.exe", fixture::make_target(fixture::DEMO_TARGET_SIZE, fixture::DEMO_SIGNATURE_AT));
    make_partitioned_disk("disk.img");
    run("mmd -i " + at("disk.img", P1) + " ::VZ");
    run("mcopy -i " + at("disk.img", P1) + " vz.exe ::VZ/VZ.EXE");
  }
  static void TearDownTestSuite() { dir_.reset(); }
  static const std::filesystem::path& path() { return dir_->path(); }

  static std::unique_ptr<TargetDir> dir_;
};

std::unique_ptr<TargetDir> BlockDevices::dir_;

// What a save on the device writes into the file behind it is byte for byte what the
// same save writes into a copy of the image file, and lies inside the record.
TEST_F(BlockDevices, AWholeDiskReadsAsItsImageAndASaveWritesOnlyTheRecord) {
  run("cp disk.img backing.img && cp disk.img file.img");
  LoopDevice disk(path() / "backing.img");
  ASSERT_TRUE(disk.attached());
  // The bare device makes the program find VZ.EXE by itself; the second form names it by its DOS
  // path after "::".
  for (const std::string& argument : {disk.path(), disk.path() + "::C:\\VZ\\VZ.EXE"}) {
    const CommandResult shown = run_zaruz({"--show", argument}, path());
    EXPECT_EQ(shown.status, 0) << argument;
    EXPECT_EQ(shown.err, "") << argument;
    EXPECT_EQ(shown.out, DEMO_SETTINGS) << argument;
  }

  const std::vector<std::uint8_t> before = whole_file(path() / "backing.img");
  const CommandResult saved = run_zaruz({"--set-from", "-", disk.path()}, path(), CHANGES);
  EXPECT_EQ(saved.status, 0);
  EXPECT_EQ(saved.err, "");
  ASSERT_EQ(run_zaruz({"--set-from", "-", "file.img"}, path(), CHANGES).status, 0);
  const std::vector<std::uint8_t> after = whole_file(path() / "backing.img");
  ASSERT_EQ(after.size(), before.size());
  EXPECT_TRUE(after == whole_file(path() / "file.img")) << "the device's save differs from the image file's";

  // Where the record lies is worked out with mtools rather than with the program under test:
  // VZ.EXE is copied out of the untouched disk.img, the offset just behind its marker is found,
  // and tool_ranges turns that file offset into a place in the image.
  const std::vector<ImageRange> record = [] {
    const std::vector<std::uint8_t> file = output_of("mcopy -i " + at("disk.img", P1) + " ::VZ/VZ.EXE -");
    const std::string_view marker(fixture::MARKER, fixture::MARKER_SIZE);
    const auto found = std::search(file.begin(), file.end(), marker.begin(), marker.end());
    const auto offset = static_cast<std::uint64_t>(found - file.begin()) + fixture::MARKER_SIZE;
    return tool_ranges("disk.img", P1, "VZ/VZ.EXE", offset, fixture::BLOCK_SIZE);
  }();
  // A single range means the record is not split on the disk, so the loop below can test against
  // record[0] alone.
  ASSERT_EQ(record.size(), 1U);
  std::size_t changed = 0;
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i] == after[i]) continue;
    ++changed;
    EXPECT_TRUE(i >= record[0].offset && i < record[0].offset + record[0].length) << "byte " << i << " changed";
  }
  // Without this, a save that wrote nothing would pass the loop above.
  EXPECT_GT(changed, 0U);
  EXPECT_EQ(run_zaruz({"--show", disk.path()}, path()).out, run_zaruz({"--show", "file.img"}, path()).out);
}

TEST_F(BlockDevices, APartitionsOwnDeviceReadsAsAFatVolume) {
  run("cp disk.img backing.img && cp vz.exe plain.exe");
  // losetup takes bytes where the constants count sectors of 512 bytes: a start at sector 2048,
  // for example, becomes offset 1048576. The device then begins with the FAT volume itself, with
  // no partition table before it.
  LoopDevice drive(path() / "backing.img",
                   "-o " + std::to_string(P1 * 512) + " --sizelimit " + std::to_string(P1_SECTORS * 512));
  ASSERT_TRUE(drive.attached());
  EXPECT_EQ(run_zaruz({"--show", drive.path()}, path()).out, DEMO_SETTINGS);
  EXPECT_EQ(run_zaruz({"--show", drive.path() + "::A:\\VZ\\VZ.EXE"}, path()).out, DEMO_SETTINGS);
  // A bare volume offers only A:, so a C: path is refused, and the message names the drive there
  // is.
  const CommandResult no_disk = run_zaruz({"--show", drive.path() + "::C:\\VZ\\VZ.EXE"}, path());
  EXPECT_EQ(no_disk.status, 2);
  EXPECT_EQ(no_disk.err,
            "zaruz: " + drive.path() + "::C:\\VZ\\VZ.EXE: no such drive in the image (the image has A:)\n");

  // plain.exe gets the same settings as an ordinary file and then serves as the expected content
  // of VZ.EXE in the partition.
  ASSERT_EQ(run_zaruz({"--set-from", "-", "plain.exe"}, path(), CHANGES).status, 0);
  const CommandResult saved = run_zaruz({"--set-from", "-", drive.path()}, path(), CHANGES);
  EXPECT_EQ(saved.status, 0);
  EXPECT_EQ(saved.err, "");
  EXPECT_EQ(output_of("mcopy -i " + at("backing.img", P1) + " ::VZ/VZ.EXE -"), whole_file(path() / "plain.exe"));
}

// The claim is another program's open with O_EXCL, as a mount's; looking needs none.
TEST_F(BlockDevices, ADeviceThatAnotherProgramHoldsIsRefusedForSavingAndStillShown) {
  run("cp disk.img backing.img");
  LoopDevice disk(path() / "backing.img");
  ASSERT_TRUE(disk.attached());
  ExclusiveHolder holder(disk.path());
  ASSERT_TRUE(holder.holds()) << std::strerror(errno);
  const std::vector<std::uint8_t> before = whole_file(path() / "backing.img");
  // The cause names the device alone, so one text fits both forms of the argument.
  const std::string cause =
      "zaruz: " + disk.path() + ": in use by another program (mounted, or held by another program)\n";
  for (const std::string& argument : {disk.path(), disk.path() + "::C:\\VZ\\VZ.EXE"}) {
    const CommandResult set = run_zaruz({"--set", "time=off", argument}, path());
    EXPECT_EQ(set.status, 2) << argument;
    EXPECT_EQ(set.err, cause) << argument;

    SpawnOptions options;
    options.directory = path();
    options.arguments = {argument};
    // The menu reports twice: a short sentence on the terminal and the full cause on standard
    // error.
    PtySession menu(options);
    EXPECT_EQ(menu.wait_exit().code, 2) << argument;
    EXPECT_EQ(menu.output(), "VZ.EXE is in use by another program.\r\n") << argument;
    EXPECT_EQ(menu.error_output(), cause) << argument;

    const CommandResult shown = run_zaruz({"--show", argument}, path());
    EXPECT_EQ(shown.status, 0) << argument;
    EXPECT_EQ(shown.out, DEMO_SETTINGS) << argument;
  }
  EXPECT_TRUE(whole_file(path() / "backing.img") == before);

  // The same command now succeeds, which shows that the claim alone stood in its way.
  holder.release();
  const CommandResult set = run_zaruz({"--set", "time=off", disk.path()}, path());
  EXPECT_EQ(set.status, 0) << set.err;
}

TEST_F(BlockDevices, AUserWithoutPermissionIsToldWhatADiskNeeds) {
  run("cp disk.img backing.img");
  LoopDevice disk(path() / "backing.img");
  ASSERT_TRUE(disk.attached());
  const std::string cause = "zaruz: " + disk.path() + ": Permission denied (a disk needs root or the disk group)\n";
  // Unlike a held device, one without permission cannot even be shown, so both commands expect the
  // same cause.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--show", disk.path()}, std::vector<std::string>{"--set", "time=off", disk.path()}}) {
    const CommandResult result = run_zaruz(arguments, path(), "", AS_NOBODY);
    EXPECT_EQ(result.status, 2) << arguments[0];
    EXPECT_EQ(result.err, cause) << arguments[0];
  }
  SpawnOptions options;
  options.directory = path();
  options.arguments = {disk.path()};
  options.wrapper = AS_NOBODY;
  PtySession menu(options);
  EXPECT_EQ(menu.wait_exit().code, 2);
  // On the terminal the menu gives its general message about missing files; the real reason stands
  // only on standard error.
  EXPECT_EQ(menu.output(),
            "Can't find VZ.EXE file.  Please make sure that the files VZ.EXE and\r\n"
            "ZARUZ.EXE are both on the CURRENT directory, as described in the User's Manual.\r\n");
  EXPECT_EQ(menu.error_output(), cause);
}

TEST_F(BlockDevices, AWriteProtectedDeviceIsRefusedForSavingAndStillShown) {
  run("cp disk.img backing.img");
  // With -r the kernel refuses writes to the device although backing.img itself stays writable.
  LoopDevice disk(path() / "backing.img", "-r");
  ASSERT_TRUE(disk.attached());
  const CommandResult set = run_zaruz({"--set", "time=off", disk.path()}, path());
  EXPECT_EQ(set.status, 2);
  EXPECT_EQ(set.err, "zaruz: " + disk.path() + ": write-protected (the card's lock switch, or blockdev --setrw)\n");
  const CommandResult shown = run_zaruz({"--show", disk.path()}, path());
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(shown.out, DEMO_SETTINGS);
}

TEST_F(BlockDevices, ACharacterDeviceStaysRefused) {
  // Neither device needs losetup or a disk image. Accepting block devices must not open the way
  // for character devices, so the general refusal still applies here.
  for (const std::string device : {"/dev/null", "/dev/zero"}) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--show", device}, std::vector<std::string>{"--set", "time=off", device}}) {
      const CommandResult result = run_zaruz(arguments, path());
      EXPECT_EQ(result.status, 2) << arguments[0] << " " << device;
      EXPECT_EQ(result.err, "zaruz: " + device + ": not a regular file\n") << arguments[0] << " " << device;
    }
  }
}

}  // namespace
}  // namespace zaruz::e2e

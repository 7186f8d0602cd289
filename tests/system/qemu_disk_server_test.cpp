/*
 * Checks how a chain of disk images becomes a qemu-nbd option string, and how QemuDiskServer runs
 * that program and gives access to the raw disk through a channel. The options test compares the
 * text alone, while the server tests start real processes, most of them on images they make first.
 * Each server test also checks that no child process is left, so a serve that fails must clean up
 * by itself, and one that succeeds needs a stop. Chains and servers are static and keep their
 * state between uses.
 */
#include "system/qemu_disk_server.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "image_tools.h"
#include "system/image_options.h"
#include "target_dir.h"

namespace zaruz {
namespace {

using testing::run;
using testing::TargetDir;

// The other fields stay as ChainLevel sets them up, so a test that wants a data file or extents
// fills those in afterwards.
ChainLevel level(ContainerFormat format, std::string_view path) {
  ChainLevel made;
  made.format = format;
  made.path.set(path, {});
  return made;
}

// A chain of the one image `path`; static, as a chain is too large for the stack.
const ImageChain& one_image(ContainerFormat format, std::string_view path) {
  // All callers share this one chain: a new call changes what an earlier reference shows, so a
  // test must be done with one image before it asks for the next.
  static ImageChain chain;
  chain.count = 1;
  chain.levels[0] = level(format, path);
  return chain;
}

std::string options_of(const ImageChain& chain, Access access, FileIo io = FileIo::threads) {
  static ImageOptions options;
  EXPECT_TRUE(write_image_options(chain, access, io, options));
  // length() counts one character more than the text that is compared, so the last one is left
  // off.
  return {options.view().data(), options.length() - 1};
}

// A comma separates options, so one inside a file name is doubled: top,1.qcow2 becomes
// top,,1.qcow2. Each step down the chain puts one more "backing." before its options, and a level
// without a container format gets the raw driver.
TEST(ImageOptions, PinEveryLevelsDriverAndTheFileDriverForEveryFileItOpens) {
  static ImageChain chain;
  chain.count = 3;
  chain.levels[0] = level(ContainerFormat::qcow2, "top,1.qcow2");
  chain.levels[0].has_data_file = true;
  chain.levels[0].data_file.set("data.raw", {});
  chain.levels[1] = level(ContainerFormat::vmdk, "/images/mid.vmdk");
  // Two extents give the entries 0 and 1, which name a driver but no file.
  chain.levels[1].extents = 2;
  chain.levels[2] = level(ContainerFormat::none, "base.img");
  EXPECT_EQ(
      options_of(chain, Access::read_write),
      "driver=qcow2,file.driver=file,file.filename=top,,1.qcow2,data-file.driver=file,data-file.filename=data.raw,"
      "backing.driver=vmdk,backing.file.driver=file,backing.file.filename=/images/mid.vmdk,"
      "backing.extents.0.driver=file,backing.extents.1.driver=file,"
      "backing.backing.driver=raw,backing.backing.file.driver=file,backing.backing.file.filename=base.img");
  // The levels below still hold their data. Only the count ends the chain, so no backing option
  // may appear.
  chain.count = 1;
  // The name of the data file stays set, which shows that the flag alone decides whether it is
  // written.
  chain.levels[0].has_data_file = false;
  EXPECT_EQ(options_of(chain, Access::read_only),
            "read-only=on,force-share=on,driver=qcow2,file.driver=file,file.filename=top,,1.qcow2");
  chain.levels[0].has_data_file = true;
  EXPECT_EQ(options_of(chain, Access::read_write, FileIo::io_uring),
            "driver=qcow2,file.driver=file,file.aio=io_uring,file.filename=top,,1.qcow2,"
            "data-file.driver=file,data-file.aio=io_uring,data-file.filename=data.raw");
}

// i * 7 alone would repeat every 256 bytes, and a read from the wrong sector would go unnoticed.
// The second term shifts each 512-byte sector by one: byte 0 is 0, and byte 512 is 3585, which is
// 1 after the cast.
std::vector<std::uint8_t> pattern(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 512);
  return bytes;
}

// waitpid fails with ECHILD only when the process has no children at all. A child still running
// gives 0 and an ended one that nobody waited for gives its process number, and both count as left
// over.
bool no_child_left() { return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD; }

// Served in each format, the disk reads as the raw bytes it was made of at any
// offset, and takes a write that fills no block whole.
TEST(QemuDiskServer, ServesEachFormatByteForByteAndWritesPartsOfBlocks) {
  const struct {
    ContainerFormat format;
    const char* tool_format;
  } formats[] = {{ContainerFormat::none, "raw"},
                 {ContainerFormat::qcow2, "qcow2"},
                 {ContainerFormat::vhdx, "vhdx"},
                 {ContainerFormat::vdi, "vdi"}};
  constexpr std::size_t SIZE = 1 << 20;
  const TargetDir dir;
  std::vector<std::uint8_t> expected = pattern(SIZE);
  // Each round converts its image from this file, so it must hold the expected bytes again
  // whenever a round begins.
  dir.write("disk.raw", expected);
  for (const auto& f : formats) {
    SCOPED_TRACE(f.tool_format);
    const std::string image = std::string("disk.") + f.tool_format;
    if (f.format != ContainerFormat::none)
      run(std::string("qemu-img convert -f raw -O ") + f.tool_format + " disk.raw " + image);
    const ImageChain& chain = one_image(f.format, image);
    // The same object serves all four formats in turn, so serve has to work again after stop.
    static QemuDiskServer server;
    ASSERT_EQ(server.serve(chain, Access::read_write).status, ServeStatus::served) << server.message();
    TargetChannel& disk = server.channel();
    std::uint64_t length = 0;
    ASSERT_EQ(disk.data_length(length), 0);
    EXPECT_EQ(length, SIZE);
    // The ranges cover a single byte, a sector border at 512, a long read that starts and ends off
    // any sector border, and the last bytes of the disk.
    for (const auto& [offset, count] :
         {std::pair<std::size_t, std::size_t>{0, 1}, {511, 2}, {1000, 70000}, {SIZE - 3, 3}}) {
      std::vector<std::uint8_t> got(count);
      ASSERT_EQ(disk.pread(got.data(), count, offset), static_cast<ssize_t>(count)) << offset;
      EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin() + static_cast<std::ptrdiff_t>(offset))) << offset;
    }
    // Reads asked for ahead serve what they fetched, and a write in between wins.
    for (const std::size_t ahead : {4096U, 9000U, 40000U}) disk.will_read(ahead, 4096);
    std::vector<std::uint8_t> got(100);
    // 9050 lies within the 4096 bytes asked for ahead at 9000, but not at their start.
    ASSERT_EQ(disk.pread(got.data(), got.size(), 9050), 100);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin() + 9050));
    const std::vector<std::uint8_t> record = {1, 2, 3, 4, 5, 6, 7};
    // This falls into the range asked for ahead at 40000, so bytes fetched before the write are
    // out of date and must not be returned.
    ASSERT_EQ(disk.pwrite(record.data(), record.size(), 40002), 7);
    ASSERT_EQ(disk.pread(got.data(), 7, 40002), 7);
    EXPECT_TRUE(std::equal(record.begin(), record.end(), got.begin()));
    // Puts the original bytes back, so that the record at 1021 is the only change left in the
    // final comparison.
    ASSERT_EQ(disk.pwrite(expected.data() + 40002, 7, 40002), 7);
    // Seven bytes from 1021 cross the sector border at 1024 and fill neither sector.
    ASSERT_EQ(disk.pwrite(record.data(), record.size(), 1021), 7);
    EXPECT_EQ(disk.flush(), 0);
    // The server has to let go of the image before qemu-img opens it below.
    server.stop();
    EXPECT_TRUE(no_child_left());
    std::vector<std::uint8_t> changed = expected;
    std::copy(record.begin(), record.end(), changed.begin() + 1021);
    if (f.format != ContainerFormat::none) run("qemu-img convert -O raw " + image + " back.raw");
    EXPECT_EQ(dir.read(f.format == ContainerFormat::none ? "disk.raw" : "back.raw"), changed);
    // The raw image is the source file itself, so the record is undone for the formats that
    // follow.
    if (f.format == ContainerFormat::none) dir.write("disk.raw", expected);
  }
}

// Only a second writer is turned away. A read-only server gets in because its options carry
// force-share=on, and the object that was just refused must be able to serve again.
TEST(QemuDiskServer, AnImageThatAnotherServerHoldsIsInUseExceptForALook) {
  const TargetDir dir;
  run("qemu-img create -q -f qcow2 held.qcow2 1M");
  const ImageChain& chain = one_image(ContainerFormat::qcow2, "held.qcow2");
  static QemuDiskServer holder;
  static QemuDiskServer second;
  ASSERT_EQ(holder.serve(chain, Access::read_write).status, ServeStatus::served);
  EXPECT_EQ(second.serve(chain, Access::read_write).status, ServeStatus::in_use) << second.message();
  EXPECT_EQ(second.serve(chain, Access::read_only).status, ServeStatus::served) << second.message();
  second.stop();
  holder.stop();
  EXPECT_TRUE(no_child_left());
}

// What qemu-nbd says comes without its name and without the options zaruz made.
TEST(QemuDiskServer, AFailureGivesTheFirstLineOfWhatTheServerSaid) {
  const TargetDir dir;
  // The file is all zeros and has no qcow2 header, yet the chain calls it qcow2, so the program
  // refuses it.
  run("truncate -s 1M plain.raw");
  const ImageChain& chain = one_image(ContainerFormat::qcow2, "plain.raw");
  static QemuDiskServer server;
  EXPECT_EQ(server.serve(chain, Access::read_only).status, ServeStatus::failed);
  EXPECT_EQ(server.message(), "Image is not in qcow2 format");
  // No stop was called, so the failed serve must have waited for its child itself.
  EXPECT_TRUE(no_child_left());
}

// A qemu-nbd that cannot use io_uring serves with its thread pool.
TEST(QemuDiskServer, AServerWithoutIoUringServesAllTheSame) {
  const TargetDir dir;
  run("qemu-img create -q -f qcow2 dos.qcow2 1M && mkdir bin");
  run("printf '#!/bin/sh\\necho \"$*\" >> \"$0.calls\"\\ncase \"$*\" in *io_uring*) echo \"qemu-nbd: aio=io_uring: not "
      "supported\" >&2; exit 1;; "
      "esac\\nexec /usr/bin/qemu-nbd \"$@\"\\n' > bin/qemu-nbd && chmod +x bin/qemu-nbd");
  // Copied into a string, because setenv may make the pointer from getenv invalid.
  const std::string saved = std::getenv("PATH") == nullptr ? "" : std::getenv("PATH");
  ::setenv("PATH", (dir.path() / "bin").c_str(), 1);
  const ImageChain& chain = one_image(ContainerFormat::qcow2, "dos.qcow2");
  static QemuDiskServer server;
  // EXPECT rather than ASSERT, so that a failure still reaches the line that restores PATH for the
  // other tests.
  EXPECT_EQ(server.serve(chain, Access::read_write).status, ServeStatus::served) << server.message();
  server.stop();
  ::setenv("PATH", saved.c_str(), 1);
  const std::vector<std::uint8_t> calls = dir.read("bin/qemu-nbd.calls");
  // Drops the final newline, so that the search below finds the one before the last call. With a
  // single call rfind gives npos, and npos + 1 is 0, the start of the text.
  const std::string last(std::string(calls.begin(), calls.end()).substr(0, calls.size() - 1));
  EXPECT_EQ(last.substr(last.rfind('\n') + 1).find("io_uring"), std::string::npos) << last;
  EXPECT_TRUE(no_child_left());
}

TEST(QemuDiskServer, WithoutTheProgramOnPathNothingStarts) {
  const TargetDir dir;
  const std::string saved = std::getenv("PATH") == nullptr ? "" : std::getenv("PATH");
  const ImageChain& chain = one_image(ContainerFormat::qcow2, "any.qcow2");
  static QemuDiskServer server;
  // None of these entries leads to the program, and an empty PATH counts the same. The image does
  // not exist either, so the status must be missing and not a failure to open it.
  for (const char* path : {"/nonexistent", "", "relative/bin:.", "/usr/sbin/:/sbin"}) {
    ::setenv("PATH", path, 1);
    EXPECT_EQ(server.serve(chain, Access::read_only).status, ServeStatus::missing) << path;
  }
  ::setenv("PATH", saved.c_str(), 1);
  EXPECT_TRUE(no_child_left());
}

}  // namespace
}  // namespace zaruz

// An image in a container format reaches the disk server only as a chain of checked
// files with their formats, and the served disk is then read and saved as a raw
// image is. The server here is a fake over memory; qemu-nbd's own tests are the
// disk server's.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "../disk_image/image_tools.h"
#include "options_store/options_store.h"
#include "system/posix_file_api.h"
#include "target_dir.h"
#include "target_generator/target_generator.h"

namespace zaruz {
namespace {

using testing::run;
using testing::TargetDir;

// Reads and writes work on a vector as on a file of fixed size. A read that starts at or past the
// end gives 0 and one that crosses it gives the bytes up to it, but a write never makes the vector
// grow, so it must lie within bytes that are already there.
class MemoryChannel final : public TargetChannel {
 public:
  std::vector<std::uint8_t> bytes;
  int flushes = 0;
  ssize_t pread(void* buffer, std::size_t count, std::uint64_t offset) override {
    // Returning here also keeps the subtraction in the next statement from wrapping below zero.
    if (offset >= bytes.size()) return 0;
    count = std::min<std::size_t>(count, bytes.size() - offset);
    std::memcpy(buffer, bytes.data() + offset, count);
    return static_cast<ssize_t>(count);
  }
  ssize_t pwrite(const void* buffer, std::size_t count, std::uint64_t offset) override {
    std::memcpy(bytes.data() + offset, buffer, count);
    return static_cast<ssize_t>(count);
  }
  int flush() override {
    ++flushes;
    return 0;
  }
  int data_length(std::uint64_t& length) override {
    length = bytes.size();
    return 0;
  }
};

// One level as serve() was given it, copied into strings of its own so that a test can compare it
// after the call. An empty data_file means that the level had none.
struct ServedLevel {
  ContainerFormat format;
  std::string path;
  std::string data_file;
  std::size_t extents;
  bool operator==(const ServedLevel&) const = default;
};

// GoogleTest finds this by its name and argument type, and a failed comparison of chains then
// prints readable levels rather than raw bytes.
void PrintTo(const ServedLevel& level, std::ostream* out) {
  *out << "{" << container_format_name(level.format) << ", " << level.path << ", data " << level.data_file << ", "
       << level.extents << " extents}";
}

// Gives back the answer that the test has set and records what it was asked. The disk it offers
// has no tie to the files in the chain: a test fills disk.bytes itself.
class FakeDiskServer final : public DiskServer {
 public:
  ServeStatus answer = ServeStatus::served;
  std::string said;
  MemoryChannel disk;
  std::vector<ServedLevel> chain;
  int serves = 0;
  bool running = false;

  ServeResult serve(const ImageChain& given, Access /*access*/) override {
    ++serves;
    // The chain shows the latest call alone, while serves goes on counting until a test resets it.
    chain.clear();
    for (std::size_t i = 0; i < given.count; ++i) {
      const ChainLevel& level = given.levels[i];
      chain.push_back({level.format, std::string(level.path.view()),
                       level.has_data_file ? std::string(level.data_file.view()) : "", level.extents});
    }
    // A refused serve leaves running false, so a test can tell that nothing was left behind by a
    // load that failed.
    running = answer == ServeStatus::served;
    // An error number goes with failed alone; missing and in_use carry 0.
    return {answer, answer == ServeStatus::failed ? EIO : 0};
  }
  TargetChannel& channel() override { return disk; }
  [[nodiscard]] std::string_view message() const override { return said; }
  void stop() override { running = false; }
};

class ContainerChain : public ::testing::Test {
 protected:
  // The floppy with VZ.EXE goes into the fake's memory. The qcow2 files that the tests make can
  // therefore stay empty: their headers lead the store to the server, and what it reads after that
  // comes from raw.img.
  void SetUp() override {
    dir.write("vz.exe", fixture::make_target(fixture::DEMO_TARGET_SIZE, fixture::DEMO_SIGNATURE_AT));
    testing::make_floppy_with_vz("raw.img", "vz.exe");
    server.disk.bytes = dir.read("raw.img");
  }
  LoadResult load(const char* path, Access access = Access::read_write) { return store.load_target(path, access); }

  // The store is made from files and server, so it stands last: members are built in this order
  // and destroyed in reverse, and the store is gone before the two it works with.
  TargetDir dir;
  PosixFileApi files;
  FakeDiskServer server;
  OptionsStore store{files, server};
};

// A qcow2 header whose backing format extension QEMU would not know, as an image
// that names no backing format has none.
void drop_backing_format(const std::string& image) {
  // Both patterns are four bytes long and only the extension's type is replaced. Its length and
  // data stay, no offset in the header moves, and a reader can step over the extension as one it
  // does not know.
  run("python3 -c \"import sys; p=sys.argv[1]; b=bytearray(open(p,'rb').read()); i=b.find(bytes.fromhex('e2792aca'));"
      " b[i:i+4]=bytes.fromhex('0badf00d'); open(p,'wb').write(b)\" " +
      image);
}

// Each backing name is joined to the folder of the image that names it and is not shortened:
// img/mid.qcow2 names ../base/base.img, so the server is given img/../base/base.img.
TEST_F(ContainerChain, TheServerGetsEveryFileOfTheChainAsResolvedFromItsParentWithItsFormat) {
  run("mkdir -p base img && cp raw.img base/base.img");
  // qemu-img, too, takes a backing name from the new image's folder and not from the current one,
  // which is why the name begins with "../" although base lies right here.
  run("qemu-img create -q -f qcow2 -b ../base/base.img -F raw img/mid.qcow2");
  run("qemu-img create -q -f qcow2 -b mid.qcow2 -F qcow2 img/top.qcow2");
  run("qemu-img create -q -f qcow2 -b top.qcow2 -F qcow2 img/probed.qcow2");
  drop_backing_format("img/probed.qcow2");
  // Run inside img, so that data.raw is made beside the image that names it.
  run("cd img && qemu-img create -q -f qcow2 -o data_file=data.raw,data_file_raw=on with-data.qcow2 1M");
  const struct {
    const char* image;
    std::vector<ServedLevel> chain;
  } cases[] = {
      {"img/top.qcow2",
       {{ContainerFormat::qcow2, "img/top.qcow2", "", 0},
        {ContainerFormat::qcow2, "img/mid.qcow2", "", 0},
        {ContainerFormat::none, "img/../base/base.img", "", 0}}},
      // Told by its content when its parent does not say.
      {"img/probed.qcow2",
       {{ContainerFormat::qcow2, "img/probed.qcow2", "", 0},
        {ContainerFormat::qcow2, "img/top.qcow2", "", 0},
        {ContainerFormat::qcow2, "img/mid.qcow2", "", 0},
        {ContainerFormat::none, "img/../base/base.img", "", 0}}},
      {"img/with-data.qcow2", {{ContainerFormat::qcow2, "img/with-data.qcow2", "img/data.raw", 0}}},
  };
  for (const auto& c : cases) {
    // All cases share the fixture's server, so the count starts again for each.
    server.serves = 0;
    EXPECT_TRUE(load(c.image).loaded()) << c.image;
    EXPECT_EQ(server.serves, 1) << c.image;
    EXPECT_EQ(server.chain, c.chain) << c.image;
    store.close_target();
    // Closing the target must also stop the server, or it would outlive the store's use of the
    // disk.
    EXPECT_FALSE(server.running) << c.image;
  }
}

// After one changed field, the served disk must differ in a single byte. The save also flushes
// once and stops the server by itself, as nothing here calls close_target().
TEST_F(ContainerChain, AServedDiskIsReadAndSavedAsARawImageIs) {
  run("qemu-img create -q -f qcow2 dos.qcow2 1M");
  ASSERT_TRUE(load("dos.qcow2").loaded());
  // The path shown is the image's own, then "::", then the DOS path inside it.
  EXPECT_EQ(store.target_path(), "dos.qcow2::A:\\VZ\\VZ.EXE");
  ASSERT_TRUE(store.find_options_block());
  // A copy, since the save writes into the same vector.
  const std::vector<std::uint8_t> before = server.disk.bytes;
  store.options_block().store(TIME_DISPLAY, TIME_HIDDEN);
  EXPECT_TRUE(store.save_target().saved());
  EXPECT_EQ(server.disk.flushes, 1);
  EXPECT_FALSE(server.running);
  std::size_t differing = 0;
  for (std::size_t i = 0; i < before.size(); ++i) differing += before[i] != server.disk.bytes[i] ? 1U : 0U;
  EXPECT_EQ(differing, 1U);
}

// Each refusal of the server has a load status of its own, and the container's format can still be
// asked for after the load has failed.
TEST_F(ContainerChain, WhatTheServerAnswersIsTheLoadsStatus) {
  run("qemu-img create -q -f qcow2 dos.qcow2 1M");
  const struct {
    ServeStatus answer;
    LoadStatus status;
  } cases[] = {{ServeStatus::missing, LoadStatus::server_missing},
               {ServeStatus::in_use, LoadStatus::in_use},
               {ServeStatus::failed, LoadStatus::server_failed}};
  // The store is not closed between the cases, so each load also shows that the refused one before
  // it does not stand in the way.
  for (const auto& c : cases) {
    server.answer = c.answer;
    EXPECT_EQ(load("dos.qcow2").status, c.status);
    EXPECT_EQ(store.container_format(), ContainerFormat::qcow2);
    EXPECT_FALSE(server.running);
  }
}

// Refused before anything is served: the server is never asked.
TEST_F(ContainerChain, AChainWithAFileThatIsNotLocalAndRegularIsNeverServed) {
  // With -u, qemu-img writes the backing name without opening it, so it can name a FIFO, a network
  // address or a file that is not there. It cannot take the size from such a file, hence the 1M.
  run("mkfifo fifo && qemu-img create -q -f qcow2 -u -b fifo -F raw fifo.qcow2 1M");
  run("qemu-img create -q -f qcow2 -u -b nbd://127.0.0.1:1/x -F raw nbd.qcow2 1M");
  run("qemu-img create -q -f qcow2 -u -b gone.img -F raw gone.qcow2 1M");
  const struct {
    const char* image;
    ChainFault fault;
    const char* name;
  } cases[] = {{"fifo.qcow2", ChainFault::not_regular, "fifo"},
               {"nbd.qcow2", ChainFault::not_local, "nbd://127.0.0.1:1/x"},
               {"gone.qcow2", ChainFault::not_opened, "gone.img"}};
  for (const auto& c : cases) {
    // A load that only looks is refused just as one meant for saving is.
    for (const Access access : {Access::read_write, Access::read_only}) {
      EXPECT_EQ(load(c.image, access).status, LoadStatus::chain_refused) << c.image;
      const ChainRefusal* refusal = store.chain_refusal();
      // Stops the test here, because the lines below read through the pointer.
      ASSERT_NE(refusal, nullptr) << c.image;
      EXPECT_EQ(refusal->fault, c.fault) << c.image;
      EXPECT_EQ(refusal->name.view(), c.name) << c.image;
    }
  }
  // Counted after all six loads, three images with two kinds of access.
  EXPECT_EQ(server.serves, 0);
}

}  // namespace
}  // namespace zaruz

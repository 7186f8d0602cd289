#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "faulty_file_api.h"
#include "options_store/options_store.h"
#include "target_dir.h"
#include "target_generator/target_generator.h"

namespace zaruz {
namespace {

using testing::fail_with;
using testing::FaultyFileApi;
using testing::TargetDir;

constexpr std::size_t MARKER_AT = 100;
constexpr std::size_t SORT_METHOD_AT = MARKER_AT + 12 + SORT_METHOD.offset;

// A store that has loaded a generated target and changed one field in memory.
struct ChangedTarget {
  ChangedTarget() : original(fixture::make_target(4000, MARKER_AT)), store(files) {
    dir.write("vz.exe", original);
    EXPECT_EQ(store.load_target().status, LoadStatus::loaded);
    EXPECT_TRUE(store.find_options_block());
    store.options_block().store(SORT_METHOD, 3);
  }
  [[nodiscard]] std::vector<std::uint8_t> changed() const {
    auto bytes = original;
    bytes[SORT_METHOD_AT] = 3;
    return bytes;
  }

  TargetDir dir;
  std::vector<std::uint8_t> original;
  FaultyFileApi files;
  OptionsStore store;
};

struct SaveCase {
  const char* name;
  void (*inject)(FaultyFileApi& files);
  SaveStage stage;
  int error;
  RestoreStatus restore;
  bool file_changed;
};

TEST(SaveTarget, EachFailingCallIsReportedAndTheFileKeepsOrRegainsItsBytes) {
  const std::vector<SaveCase> cases = {
      {"no fault", [](FaultyFileApi&) {}, SaveStage::none, 0, RestoreStatus::not_needed, true},
      {"write fails with EIO", [](FaultyFileApi& f) { f.on_pwrite = [](int, const void*, std::size_t, off_t) { return fail_with(EIO); }; },
       SaveStage::write, EIO, RestoreStatus::not_needed, false},
      {"write fails with ENOSPC", [](FaultyFileApi& f) { f.on_pwrite = [](int, const void*, std::size_t, off_t) { return fail_with(ENOSPC); }; },
       SaveStage::write, ENOSPC, RestoreStatus::not_needed, false},
      {"short writes are finished",
       [](FaultyFileApi& f) {
         f.on_pwrite = [&f](int fd, const void* b, std::size_t n, off_t o) { return f.real.pwrite(fd, b, std::min<std::size_t>(n, 100), o); };
       },
       SaveStage::none, 0, RestoreStatus::not_needed, true},
      {"interrupted writes are retried",
       [](FaultyFileApi& f) {
         f.on_pwrite = [&f, interrupted = false](int fd, const void* b, std::size_t n, off_t o) mutable {
           interrupted = !interrupted;
           return interrupted ? fail_with(EINTR) : f.real.pwrite(fd, b, n, o);
         };
       },
       SaveStage::none, 0, RestoreStatus::not_needed, true},
      {"write fails after part of the window, then the old bytes go back",
       [](FaultyFileApi& f) {
         f.on_pwrite = [&f, calls = 0](int fd, const void* b, std::size_t n, off_t o) mutable {
           ++calls;
           if (calls == 1) return f.real.pwrite(fd, b, std::min<std::size_t>(n, 200), o);
           if (calls == 2) return fail_with(EIO);
           return f.real.pwrite(fd, b, n, o);
         };
       },
       SaveStage::write, EIO, RestoreStatus::restored, false},
      {"fsync fails, the old bytes go back",
       [](FaultyFileApi& f) {
         f.on_fsync = [&f, calls = 0](int fd) mutable { return ++calls == 1 ? static_cast<int>(fail_with(EIO)) : f.real.fsync(fd); };
       },
       SaveStage::flush, EIO, RestoreStatus::restored, false},
      {"fsync keeps failing, nothing claims the old bytes are back",
       [](FaultyFileApi& f) { f.on_fsync = [](int) { return static_cast<int>(fail_with(EIO)); }; },
       SaveStage::flush, EIO, RestoreStatus::not_restored, false},
      {"close fails",
       [](FaultyFileApi& f) {
         f.on_close = [&f](int fd) {
           f.real.close(fd);
           return static_cast<int>(fail_with(EIO));
         };
       },
       SaveStage::close, EIO, RestoreStatus::not_needed, true},
  };
  for (const SaveCase& c : cases) {
    ChangedTarget target;
    c.inject(target.files);
    const SaveResult result = target.store.save_target();
    EXPECT_EQ(result.stage, c.stage) << c.name;
    EXPECT_EQ(result.error, c.error) << c.name;
    EXPECT_EQ(result.restore, c.restore) << c.name;
    target.files.on_close = nullptr;
    target.store.close_target();
    EXPECT_EQ(target.dir.read("vz.exe"), c.file_changed ? target.changed() : target.original) << c.name;
  }
}

TEST(SaveTarget, WritesNothingWhenAnotherProgramChangedTheFile) {
  struct Case {
    const char* name;
    void (*change)();
  };
  const std::vector<Case> cases = {
      {"bytes rewritten in place", [] {
         FILE* file = std::fopen("vz.exe", "r+b");
         std::fseek(file, 5, SEEK_SET);
         std::fputc('!', file);
         std::fclose(file);
       }},
      {"file grown", [] {
         FILE* file = std::fopen("vz.exe", "ab");
         std::fputc('!', file);
         std::fclose(file);
       }},
      {"file replaced by rename", [] {
         ASSERT_TRUE(fixture::write_file("replacement", fixture::make_target(4000, MARKER_AT)));
         ASSERT_EQ(std::rename("replacement", "vz.exe"), 0);
       }},
      {"file removed", [] { ASSERT_EQ(::unlink("vz.exe"), 0); }},
  };
  for (const Case& c : cases) {
    ChangedTarget target;
    c.change();
    const auto before = target.dir.read("vz.exe");
    const SaveResult result = target.store.save_target();
    EXPECT_EQ(result.stage, SaveStage::check) << c.name;
    EXPECT_EQ(result.restore, RestoreStatus::not_needed) << c.name;
    target.store.close_target();
    EXPECT_EQ(target.dir.read("vz.exe"), before) << c.name;
  }
}

TEST(LoadTarget, RefusesDevicesAndSocketsAndFollowsALinkToARegularFile) {
  TargetDir dir;
  PosixFileApi files;
  for (const char* device : {"/dev/zero", "/dev/full", "/dev/null"}) {
    ASSERT_EQ(::symlink(device, "vz.exe"), 0);
    OptionsStore store(files);
    EXPECT_EQ(store.load_target().status, LoadStatus::not_opened) << device;
    ::unlink("vz.exe");
  }

  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, "vz.exe");
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  {
    OptionsStore store(files);
    EXPECT_EQ(store.load_target().status, LoadStatus::not_opened) << "socket";
  }
  ::close(sock);
  ::unlink("vz.exe");

  const auto real = fixture::make_target(3000, 40);
  dir.write("real.exe", real);
  ASSERT_EQ(::symlink("real.exe", "vz.exe"), 0);
  OptionsStore store(files);
  ASSERT_EQ(store.load_target().status, LoadStatus::loaded);
  ASSERT_TRUE(store.find_options_block());
  store.options_block().store(SORT_METHOD, 1);
  EXPECT_TRUE(store.save_target().saved());
  struct stat link {};
  ASSERT_EQ(::lstat("vz.exe", &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  auto expected = real;
  expected[40 + 12 + SORT_METHOD.offset] = 1;
  EXPECT_EQ(dir.read("real.exe"), expected);
}

TEST(LoadTarget, ReadsOnlyTheWindowOfAHugeSparseFile) {
  TargetDir dir;
  dir.write("vz.exe", fixture::make_target(3000, 40));
  ASSERT_EQ(::truncate("vz.exe", off_t{4} << 30), 0);
  FaultyFileApi files;
  std::size_t asked = 0;
  files.on_pread = [&](int fd, void* buffer, std::size_t count, off_t offset) {
    asked += count;
    return files.real.pread(fd, buffer, count, offset);
  };
  OptionsStore store(files);
  ASSERT_EQ(store.load_target().status, LoadStatus::loaded);
  EXPECT_TRUE(store.find_options_block());
  EXPECT_EQ(asked, WINDOW_SIZE);
}

TEST(LoadTarget, AFailedOpenIsNotOpened) {
  TargetDir dir;
  dir.write("vz.exe", fixture::make_target(3000, 40));
  FaultyFileApi files;
  files.on_open = [](const char*, int) { return static_cast<int>(fail_with(EACCES)); };
  OptionsStore store(files);
  const LoadResult result = store.load_target();
  EXPECT_EQ(result.status, LoadStatus::not_opened);
  EXPECT_EQ(result.error, EACCES);
}

}  // namespace
}  // namespace zaruz

/*
 * Saves and loads a generated "vz.exe" through OptionsStore while hooks in FaultyFileApi make file
 * calls fail, fall short or let another program act in the middle of them. A table of save cases
 * pairs each fault with the step reached, verdict, errors, restore status and bytes left in the
 * file. Its hooks go in after the load, so their call counters start with the save. The helpers
 * use names relative to the working directory, which must therefore be the one TargetDir writes
 * to. Later tests cover saves with nothing to write, changes between load and save, and loads that
 * are refused or fail.
 */
#include <fcntl.h>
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
// The field's offset counts from 12 bytes past the start of the marker, so in the file it lies at
// 112 + offset.
constexpr std::size_t SORT_METHOD_AT = MARKER_AT + 12 + SORT_METHOD.offset;

// A store that has loaded a generated target and changed one field in memory.
struct ChangedTarget {
  ChangedTarget() : original(fixture::make_target(4000, MARKER_AT)), store(files) {
    dir.write("vz.exe", original);
    // EXPECT, because gtest's ASSERT macros return from the function and cannot be used in a
    // constructor. A failed load is reported, but the test goes on.
    EXPECT_EQ(store.load_target().status, LoadStatus::loaded);
    EXPECT_TRUE(store.find_options_block());
    // Touches only memory; the file keeps its bytes until save_target. The value must differ from
    // the generated one, or the save would have nothing to write and the write and fsync hooks
    // would not be reached.
    store.options_block().store(SORT_METHOD, 3);
  }
  [[nodiscard]] std::vector<std::uint8_t> changed() const {
    auto bytes = original;
    bytes[SORT_METHOD_AT] = 3;
    return bytes;
  }

  // The order of these members matters: the directory must exist before the constructor body
  // writes into it, and files must outlive the store that calls through it. Destruction runs in
  // reverse, so the directory goes last.
  TargetDir dir;
  std::vector<std::uint8_t> original;
  FaultyFileApi files;
  OptionsStore store;
};

// What "vz.exe" holds after the save.
enum class Holds {
  original,                      // the bytes as read
  changed,                       // the bytes as read with the one field changed
  changed_and_theirs,            // that, and another program's byte outside the block
  replacement,                   // another program's file that took the name
  nothing,                       // no file has the name
  cut_short,                     // another program cut the file to 1000 bytes
  changed_and_their_block_byte,  // the changed bytes, with another program's byte in the block
  changed_and_theirs_grown,      // the changed bytes, and another program's byte after them
  emptied,                       // another program emptied the file
  original_and_grown,            // the bytes as read, and another program's byte after them
};

// Byte 5 lies well before the marker at 100, so a save that writes only the block leaves it alone.
constexpr std::size_t THEIR_BYTE_AT = 5;
constexpr std::uint8_t THEIR_BYTE = '!';

// Differs from the target in length (3000 against 4000) and marker position, so it cannot be
// mistaken for the original or the changed bytes. It is also called to build the expected bytes,
// so make_target must give the same result each time.
std::vector<std::uint8_t> replacement_bytes() { return fixture::make_target(3000, 200); }

// Another program's doings, from inside a file call of ours.
void put_their_byte() {
  // Opened without O_TRUNC and written with pwrite, so the file keeps its identity and length and
  // one byte differs.
  const int fd = ::open("vz.exe", O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, &THEIR_BYTE, 1, THEIR_BYTE_AT), 1);
  ::close(fd);
}
// The name now leads to another file, while a descriptor opened earlier still refers to the old
// one.
void replace_by_rename() {
  ASSERT_TRUE(fixture::write_file("replacement", replacement_bytes()));
  ASSERT_EQ(std::rename("replacement", "vz.exe"), 0);
}
void remove_file() { ASSERT_EQ(::unlink("vz.exe"), 0); }
void cut_short() { ASSERT_EQ(::truncate("vz.exe", 1000), 0); }
// Byte 144 of the file: 100 + 12 + 32. It must lie among the bytes compared after fsync, as the
// case that uses it expects overwritten and not saved.
constexpr std::size_t THEIR_BLOCK_BYTE_AT = MARKER_AT + 12 + 0x20;
void write_into_block() {
  const int fd = ::open("vz.exe", O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, &THEIR_BYTE, 1, THEIR_BLOCK_BYTE_AT), 1);
  ::close(fd);
}
void empty_file() { ASSERT_EQ(::truncate("vz.exe", 0), 0); }
void grow_file() {
  FILE* file = std::fopen("vz.exe", "ab");
  std::fputc(THEIR_BYTE, file);
  std::fclose(file);
}

// Lets another program act after the check has read the file, right before the
// look at its length that comes just before the write.
void before_the_last_look(FaultyFileApi& f, void (*act)()) {
  // The first fstat of the save belongs to the check and passes through; the second is the look at
  // the length. The action runs before the real call, so that look already sees the new length.
  // Another fstat added to the save ahead of it would shift this count.
  f.on_fstat = [&f, act, calls = 0](int fd, struct stat* status) mutable {
    if (++calls == 2) act();
    return f.real.fstat(fd, status);
  };
}

// An fsync that succeeds, then lets another program act.
void after_first_fsync(FaultyFileApi& f, void (*act)()) {
  // The real fsync comes first, so the action hits a file that already holds the new bytes. The
  // counter keeps a later fsync from running the action again.
  f.on_fsync = [&f, act, calls = 0](int fd) mutable {
    const int result = f.real.fsync(fd);
    if (++calls == 1) act();
    return result;
  };
}

// Gives the int that the open, stat, fstat, fsync and close hooks return, so both arms of a
// conditional such as the one in the fsync case have one type. The pread and pwrite hooks use
// fail_with directly.
int failing(int error) { return static_cast<int>(fail_with(error)); }

struct Outcome {
  SaveStep reached;
  SaveVerdict verdict;
};
constexpr Outcome SAVED{SaveStep::verify, SaveVerdict::saved};
constexpr Outcome CHANGED_BEFORE{SaveStep::check, SaveVerdict::changed};
constexpr Outcome CHECK_FAILED{SaveStep::check, SaveVerdict::failed};
constexpr Outcome WRITE_FAILED{SaveStep::write, SaveVerdict::failed};
constexpr Outcome FLUSH_FAILED{SaveStep::flush, SaveVerdict::failed};
// These three verdicts are reached only after the write and the fsync have succeeded. The table
// expects no restore with them, since the file now holds another program's work.
constexpr Outcome REPLACED{SaveStep::verify, SaveVerdict::replaced};
constexpr Outcome RESIZED{SaveStep::verify, SaveVerdict::resized};
constexpr Outcome OVERWRITTEN{SaveStep::verify, SaveVerdict::overwritten};
constexpr Outcome VERIFY_FAILED{SaveStep::verify, SaveVerdict::failed};

struct SaveCase {
  const char* name;
  // A plain function pointer, so the outer lambdas in the table cannot capture. Counters live in
  // the inner lambdas instead, which are made anew each time inject is called.
  void (*inject)(FaultyFileApi& files);
  Outcome outcome;
  int error;
  RestoreStatus restore;
  Holds holds;
  // Kept last with a default, so only the case where close fails has to name it.
  int close_error = 0;
};

TEST(SaveTarget, EachFaultIsReportedAndTheFileHoldsWhatTheReportSays) {
  const std::vector<SaveCase> cases = {
      {"no fault", [](FaultyFileApi&) {}, SAVED, 0, RestoreStatus::not_needed, Holds::changed},
      {"write fails with EIO",
       [](FaultyFileApi& f) { f.on_pwrite = [](int, const void*, std::size_t, off_t) { return fail_with(EIO); }; },
       WRITE_FAILED, EIO, RestoreStatus::not_needed, Holds::original},
      {"write fails with ENOSPC",
       [](FaultyFileApi& f) { f.on_pwrite = [](int, const void*, std::size_t, off_t) { return fail_with(ENOSPC); }; },
       WRITE_FAILED, ENOSPC, RestoreStatus::not_needed, Holds::original},
      {"short writes are finished",
       [](FaultyFileApi& f) {
         // Takes at most 7 bytes a call, so the save must go on from where the last write ended:
         // 30 bytes would need calls of 7, 7, 7, 7 and 2.
         f.on_pwrite = [&f](int fd, const void* b, std::size_t n, off_t o) {
           return f.real.pwrite(fd, b, std::min<std::size_t>(n, 7), o);
         };
       },
       SAVED, 0, RestoreStatus::not_needed, Holds::changed},
      {"interrupted writes are retried",
       [](FaultyFileApi& f) {
         // The flag flips before it is tested, so calls 1, 3, 5 and so on fail with EINTR and the
         // retry after each one goes through.
         f.on_pwrite = [&f, interrupted = false](int fd, const void* b, std::size_t n, off_t o) mutable {
           interrupted = !interrupted;
           return interrupted ? fail_with(EINTR) : f.real.pwrite(fd, b, n, o);
         };
       },
       SAVED, 0, RestoreStatus::not_needed, Holds::changed},
      {"write fails after part of the block, then the old bytes go back",
       [](FaultyFileApi& f) {
         // Call 1 writes at most 30 bytes, call 2 fails on the remainder, and the calls from 3 on
         // put the old bytes back. The block must be longer than 30 bytes for call 2 to be part of
         // the first write. The reported error stays the EIO that stopped the save.
         f.on_pwrite = [&f, calls = 0](int fd, const void* b, std::size_t n, off_t o) mutable {
           ++calls;
           if (calls == 1) return f.real.pwrite(fd, b, std::min<std::size_t>(n, 30), o);
           if (calls == 2) return fail_with(EIO);
           return f.real.pwrite(fd, b, n, o);
         };
       },
       WRITE_FAILED, EIO, RestoreStatus::restored, Holds::original},
      {"fsync fails, the old bytes go back",
       [](FaultyFileApi& f) {
         // Only the first fsync fails; the one that follows the old bytes succeeds, which is what
         // allows restored. In the next case that one fails too, so the old bytes can be read back
         // but the result must say not_restored.
         f.on_fsync = [&f, calls = 0](int fd) mutable { return ++calls == 1 ? failing(EIO) : f.real.fsync(fd); };
       },
       FLUSH_FAILED, EIO, RestoreStatus::restored, Holds::original},
      {"fsync keeps failing, nothing claims the old bytes are back",
       [](FaultyFileApi& f) { f.on_fsync = [](int) { return failing(EIO); }; }, FLUSH_FAILED, EIO,
       RestoreStatus::not_restored, Holds::original},
      {"another program changes a byte outside the block before the write; it survives",
       [](FaultyFileApi& f) {
         // Acts after the check has passed. The save neither overwrites this byte nor takes it for
         // a conflict afterwards, so the verdict is still saved.
         f.on_pwrite = [&f, calls = 0](int fd, const void* b, std::size_t n, off_t o) mutable {
           if (++calls == 1) put_their_byte();
           return f.real.pwrite(fd, b, n, o);
         };
       },
       SAVED, 0, RestoreStatus::not_needed, Holds::changed_and_theirs},
      {"replaced by rename while fsync ran", [](FaultyFileApi& f) { after_first_fsync(f, replace_by_rename); },
       REPLACED, 0, RestoreStatus::not_needed, Holds::replacement},
      {"unlinked while fsync ran", [](FaultyFileApi& f) { after_first_fsync(f, remove_file); }, REPLACED, 0,
       RestoreStatus::not_needed, Holds::nothing},
      {"cut short while fsync ran", [](FaultyFileApi& f) { after_first_fsync(f, cut_short); }, RESIZED, 0,
       RestoreStatus::not_needed, Holds::cut_short},
      {"grown while fsync ran", [](FaultyFileApi& f) { after_first_fsync(f, grow_file); }, RESIZED, 0,
       RestoreStatus::not_needed, Holds::changed_and_theirs_grown},
      {"written into the block while fsync ran", [](FaultyFileApi& f) { after_first_fsync(f, write_into_block); },
       OVERWRITTEN, 0, RestoreStatus::not_needed, Holds::changed_and_their_block_byte},
      {"emptied right before the write, nothing is written",
       [](FaultyFileApi& f) { before_the_last_look(f, empty_file); }, CHANGED_BEFORE, 0, RestoreStatus::not_needed,
       Holds::emptied},
      {"grown right before the write, nothing is written", [](FaultyFileApi& f) { before_the_last_look(f, grow_file); },
       CHANGED_BEFORE, 0, RestoreStatus::not_needed, Holds::original_and_grown},
      {"the check's stat fails before the write",
       [](FaultyFileApi& f) { f.on_stat = [](const char*, struct stat*) { return failing(EACCES); }; }, CHECK_FAILED,
       EACCES, RestoreStatus::not_needed, Holds::original},
      {"the check's fstat fails before the write",
       [](FaultyFileApi& f) { f.on_fstat = [](int, struct stat*) { return failing(EIO); }; }, CHECK_FAILED, EIO,
       RestoreStatus::not_needed, Holds::original},
      {"the check's read fails before the write",
       [](FaultyFileApi& f) { f.on_pread = [](int, void*, std::size_t, off_t) { return fail_with(EIO); }; },
       CHECK_FAILED, EIO, RestoreStatus::not_needed, Holds::original},
      {"the check after fsync cannot stat, the old bytes go back",
       [](FaultyFileApi& f) {
         // The first stat is the check before the write, the second the one after fsync. When the
         // latter fails, the save cannot confirm what the name leads to, so it puts the old bytes
         // back.
         f.on_stat = [&f, calls = 0](const char* path, struct stat* status) mutable {
           return ++calls == 2 ? failing(ELOOP) : f.real.stat(path, status);
         };
       },
       VERIFY_FAILED, ELOOP, RestoreStatus::restored, Holds::original},
      {"close fails after fsync: saved all the same",
       [](FaultyFileApi& f) {
         // Closes the descriptor for real before reporting failure, so none leaks. The bytes are
         // already synced, so the EIO goes to close_error while error stays 0.
         f.on_close = [&f](int fd) {
           f.real.close(fd);
           return failing(EIO);
         };
       },
       SAVED, 0, RestoreStatus::not_needed, Holds::changed, EIO},
  };
  for (const SaveCase& c : cases) {
    // A new target for each case, so no hook, counter or file content carries over. The load in
    // its constructor runs before inject and is not disturbed.
    ChangedTarget target;
    c.inject(target.files);
    const SaveResult result = target.store.save_target();
    EXPECT_EQ(result.reached, c.outcome.reached) << c.name;
    EXPECT_EQ(result.verdict, c.outcome.verdict) << c.name;
    EXPECT_EQ(result.error, c.error) << c.name;
    EXPECT_EQ(result.restore, c.restore) << c.name;
    EXPECT_EQ(result.close_error, c.close_error) << c.name;
    // Without the hook, close_target uses the real close whatever the case injected.
    target.files.on_close = nullptr;
    target.store.close_target();
    std::vector<std::uint8_t> expected;
    switch (c.holds) {
      case Holds::original:
        expected = target.original;
        break;
      case Holds::changed:
        expected = target.changed();
        break;
      case Holds::changed_and_theirs:
        expected = target.changed();
        expected[THEIR_BYTE_AT] = THEIR_BYTE;
        break;
      case Holds::replacement:
        expected = replacement_bytes();
        break;
      // Expected stays empty, which relies on dir.read giving no bytes for a missing file.
      case Holds::nothing:
        break;
      case Holds::cut_short:
        // The cut came after fsync, so the remainder is the first 1000 of the changed bytes, not
        // of the original ones.
        expected = target.changed();
        expected.resize(1000);
        break;
      case Holds::changed_and_their_block_byte:
        expected = target.changed();
        expected[THEIR_BLOCK_BYTE_AT] = THEIR_BYTE;
        break;
      case Holds::emptied:
        break;
      case Holds::original_and_grown:
        // Here the file grew before the write, so the save left the original bytes alone; in the
        // case below it grew after fsync, behind the changed ones.
        expected = target.original;
        expected.push_back(THEIR_BYTE);
        break;
      case Holds::changed_and_theirs_grown:
        expected = target.changed();
        expected.push_back(THEIR_BYTE);
        break;
    }
    EXPECT_EQ(target.dir.read("vz.exe"), expected) << c.name;
  }
}

TEST(SaveTarget, NothingChangedWritesNothing) {
  for (const bool stored_again : {false, true}) {
    TargetDir dir;
    const auto original = fixture::make_target(4000, MARKER_AT);
    dir.write("vz.exe", original);
    FaultyFileApi files;
    int writes = 0;
    int syncs = 0;
    files.on_pwrite = [&](int fd, const void* b, std::size_t n, off_t o) {
      ++writes;
      return files.real.pwrite(fd, b, n, o);
    };
    files.on_fsync = [&](int fd) {
      ++syncs;
      return files.real.fsync(fd);
    };
    OptionsStore store(files);
    ASSERT_EQ(store.load_target().status, LoadStatus::loaded);
    ASSERT_TRUE(store.find_options_block());
    OptionsBlock block = store.options_block();
    // Storing the value already there must not count as a change: changed() has to go by the
    // bytes, not by whether store was called.
    if (stored_again) block.store(SORT_METHOD, block.load(SORT_METHOD));
    EXPECT_FALSE(store.changed());
    // A save with nothing to write still counts as saved.
    EXPECT_TRUE(store.save_target().saved());
    store.close_target();
    EXPECT_EQ(writes, 0) << "stored again: " << stored_again;
    EXPECT_EQ(syncs, 0) << "stored again: " << stored_again;
  }
}

TEST(SaveTarget, WritesNothingWhenAnotherProgramChangedTheFile) {
  struct Case {
    const char* name;
    void (*change)();
  };
  const std::vector<Case> cases = {
      {"bytes rewritten in place",
       [] {
         // Changes a byte outside the block and keeps the length. Found by the check, that is
         // enough to refuse the save, unlike the same change made after the check.
         FILE* file = std::fopen("vz.exe", "r+b");
         std::fseek(file, 5, SEEK_SET);
         std::fputc('!', file);
         std::fclose(file);
       }},
      {"file grown",
       [] {
         FILE* file = std::fopen("vz.exe", "ab");
         std::fputc('!', file);
         std::fclose(file);
       }},
      {"file replaced by rename",
       [] {
         // The same bytes and length as the original, so the refusal cannot come from comparing
         // contents.
         ASSERT_TRUE(fixture::write_file("replacement", fixture::make_target(4000, MARKER_AT)));
         ASSERT_EQ(std::rename("replacement", "vz.exe"), 0);
       }},
      {"file removed", [] { ASSERT_EQ(::unlink("vz.exe"), 0); }},
  };
  for (const Case& c : cases) {
    ChangedTarget target;
    c.change();
    // Read after the other program's change, so the comparison below shows that the save neither
    // altered its work nor brought a removed file back.
    const auto before = target.dir.read("vz.exe");
    const SaveResult result = target.store.save_target();
    EXPECT_EQ(result.reached, SaveStep::check) << c.name;
    EXPECT_EQ(result.verdict, SaveVerdict::changed) << c.name;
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
    EXPECT_EQ(store.load_target().status, LoadStatus::not_regular) << device;
    ::unlink("vz.exe");
  }

  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, "vz.exe");
  // Binding creates a socket file under the name, and closing the socket does not remove it, hence
  // the unlink below. On Linux, opening such a file fails with ENXIO, yet the load must still
  // report not_regular.
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  {
    OptionsStore store(files);
    EXPECT_EQ(store.load_target().status, LoadStatus::not_regular) << "socket";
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
  // lstat looks at the link itself. Writing in place keeps it a link, whereas renaming a new file
  // over the name would have replaced it.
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
  // Extends the file to 4 GiB with a hole instead of data. The off_t operand matters, since 4 <<
  // 30 overflows a 32-bit int.
  ASSERT_EQ(::truncate("vz.exe", off_t{4} << 30), 0);
  FaultyFileApi files;
  std::size_t asked = 0;
  files.on_pread = [&](int fd, void* buffer, std::size_t count, off_t offset) {
    // Adds up the bytes asked for, not those returned. The total is compared after
    // find_options_block, so the search too must make do with the window already read.
    asked += count;
    return files.real.pread(fd, buffer, count, offset);
  };
  OptionsStore store(files);
  ASSERT_EQ(store.load_target().status, LoadStatus::loaded);
  EXPECT_TRUE(store.find_options_block());
  EXPECT_EQ(asked, WINDOW_SIZE);
}

TEST(LoadTarget, AFailedReadIsAFailedOpen) {
  TargetDir dir;
  dir.write("vz.exe", fixture::make_target(3000, 40));
  FaultyFileApi files;
  // Installed before the load, so its own read fails. The open has succeeded by then, but the
  // status is still not_opened, with the read's errno in error.
  files.on_pread = [](int, void*, std::size_t, off_t) { return fail_with(EIO); };
  OptionsStore store(files);
  const LoadResult result = store.load_target();
  EXPECT_EQ(result.status, LoadStatus::not_opened);
  EXPECT_EQ(result.error, EIO);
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

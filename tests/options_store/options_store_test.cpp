/*
 * Checks the store on plain files, from finding the target to saving it. A load chooses a path,
 * opens and locks the file and fills a window from its start; the search then looks for the marker
 * in that window, and the options block follows right behind it. Fields are changed in the window,
 * and a save brings them to the file. The tests make real files in a fresh current folder and,
 * where the system would have to misbehave, put hooks into the calls the store makes. A load for
 * read_write takes locks and one for read_only takes none, which several tests depend on.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "faulty_file_api.h"
#include "options_store/options_store.h"
#include "target_dir.h"
#include "target_generator/target_generator.h"

namespace zaruz {
namespace {

using fixture::make_target;
using fixture::make_target_without_marker;
using fixture::put_marker;
using testing::FaultyFileApi;
using testing::TargetDir;

// The offset means something only when found is true.
struct Loaded {
  LoadStatus status;
  bool found;
  std::uint16_t block_offset;
};

// Searches only after a load that succeeded; otherwise found is false without a search.
Loaded load_and_search(OptionsStore& store) {
  const LoadResult load = store.load_target();
  const bool found = load.status == LoadStatus::loaded && store.find_options_block();
  return {load.status, found, store.window().block_offset};
}

// The marker takes 12 bytes, the block 48 and the window 2500. A marker at 2440 puts the block at
// 2452 to 2499, which just fits; one at 2441 would need byte 2500. For a shorter file its own end
// is the limit: in 100 bytes, a marker at 60 puts the block at 72 to 119, too far.
TEST(FindOptionsBlock, TakesTheLowestWholeMarkerWhoseBlockFitsTheBytesRead) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool found;
    std::uint16_t block_offset;
  };
  // Markers are written in the order given, and a later one may cover part of an earlier one: with
  // 200 and 206, the second overwrites the last six bytes of the first. The search must get past
  // that torn start and find the block at 206 + 12 = 218.
  auto with_markers = [](std::size_t size, std::initializer_list<std::size_t> at) {
    auto bytes = make_target_without_marker(size);
    for (const std::size_t p : at) put_marker(bytes, p);
    return bytes;
  };
  // Takes the bytes by value and hands back the changed copy. The marker put at 40 covers bytes 40
  // to 51, so a change at 45 spoils one letter of it, and the marker no longer matches.
  auto with_byte = [](std::vector<std::uint8_t> bytes, std::size_t at, std::uint8_t value) {
    bytes[at] = value;
    return bytes;
  };
  const std::vector<Case> cases = {
      {"marker at 0", make_target(3000, 0), true, 12},
      {"marker at 2440, block ends at the last byte of the window", make_target(2500, 2440), true, 2452},
      {"marker at 2441, block would pass the window", make_target(5000, 2441), false, 0},
      {"marker at 2487", with_markers(5000, {2487}), false, 0},
      {"marker at 2488 is never tried", with_markers(5000, {2488}), false, 0},
      {"two markers, the lower wins", with_markers(4000, {900, 300}), true, 312},
      {"a lone O before the marker does not hide it", with_byte(make_target(3000, 101), 100, 'O'), true, 113},
      {"a partial marker before a whole one", with_markers(3000, {200, 206}), true, 218},
      {"one letter in another case", with_byte(make_target(3000, 40), 45, 'a'), false, 0},
      {"no marker", make_target_without_marker(3000), false, 0},
      {"empty file", {}, false, 0},
      {"11 bytes", make_target(11, 0), false, 0},
      {"12 bytes, only the marker", make_target(12, 0), false, 0},
      {"short file holding marker and block", make_target(100, 20), true, 32},
      {"short file, block cut by its end", make_target(100, 60), false, 0},
  };
  for (const Case& c : cases) {
    TargetDir dir;
    dir.write("vz.exe", c.bytes);
    PosixFileApi files;
    OptionsStore store(files);
    const Loaded loaded = load_and_search(store);
    // A file without a marker, even an empty one, still loads; only the search fails.
    EXPECT_EQ(loaded.status, LoadStatus::loaded) << c.name;
    EXPECT_EQ(loaded.found, c.found) << c.name;
    if (c.found) {
      EXPECT_EQ(loaded.block_offset, c.block_offset) << c.name;
    }
    // A file of 5000 bytes fills the window with 2500, and one of 100 leaves it at 100, which is
    // then the bound for the search.
    EXPECT_EQ(store.window().bytes_read, std::min<std::size_t>(c.bytes.size(), WINDOW_SIZE)) << c.name;
    store.close_target();
    // Loading, searching and closing must leave the file as it was.
    EXPECT_EQ(dir.read("vz.exe"), c.bytes) << c.name;
  }
}

// Each store goes through the block into the caller's array, which is then compared whole, so a
// field that wrote one byte too many would show up as well. The offsets are those of the record in
// the target file, and moving one would make a save change the wrong option.
TEST(OptionsBlock, FieldsSitAtTheirOffsetsLowByteFirst) {
  std::array<std::uint8_t, OPTIONS_BLOCK_SIZE> bytes{};
  OptionsBlock block(bytes);
  block.store(ARCHIVE_MARK, '+');
  block.store(FIRST_HARD_DRIVE, 3);
  block.store(SECOND_HARD_DRIVE, 6);
  block.store(SORT_METHOD, 5);
  block.store(SORT_DESCENDING, 1);
  block.store(NOVICE_MENU, 0xFFFF);
  block.store(MONO_TOP_ATTRIBUTE, 0x70);
  block.store(TIME_DISPLAY, 0xFF);
  block.store(TIME_LENGTH, 0x0508);
  // Area colors take one byte each from 0x0A on, so area 6 is at 0x0A + 6 = 0x10, right before the
  // archive mark.
  block.store_area_color(0, 0x11);
  block.store_area_color(6, 0x77);
  std::array<std::uint8_t, OPTIONS_BLOCK_SIZE> expected{};
  expected[0x0A] = 0x11;
  expected[0x10] = 0x77;
  expected[0x11] = '+';
  expected[0x12] = 3;
  expected[0x13] = 6;
  expected[0x14] = 5;
  expected[0x15] = 1;
  // This field is two bytes wide and fills 0x16 and 0x17.
  expected[0x16] = 0xFF;
  expected[0x17] = 0xFF;
  expected[0x18] = 0x70;
  expected[0x2D] = 0xFF;
  // 0x0508 is stored low byte first: 08 at 0x2E, then 05 at 0x2F, the last byte of the block.
  expected[0x2E] = 0x08;
  expected[0x2F] = 0x05;
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(block.load(TIME_LENGTH), 0x0508);
  EXPECT_EQ(block.area_color(6), 0x77);
}

// The three sizes are a file shorter than the window, one that fills it exactly and one that goes
// on behind it. In all of them one byte changes, and the length stays, so a save neither pads a
// short file nor cuts a long one.
TEST(SaveTarget, WritesOnlyTheChangedBlockAndKeepsTheRestAndTheLength) {
  for (const std::size_t size : {std::size_t{300}, std::size_t{2500}, std::size_t{9000}}) {
    TargetDir dir;
    const auto original = make_target(size, 64);
    dir.write("vz.exe", original);
    PosixFileApi files;
    OptionsStore store(files);
    ASSERT_TRUE(load_and_search(store).found);
    store.options_block().store(SORT_METHOD, 4);
    EXPECT_TRUE(store.save_target().saved()) << size;
    store.close_target();

    auto expected = original;
    // The marker at 64 puts the block at 76, and the sort method is 0x14 bytes into it, so byte 96
    // is the one that may differ.
    expected[64 + 12 + SORT_METHOD.offset] = 4;
    EXPECT_EQ(dir.read("vz.exe"), expected) << "size " << size;
  }
}

// The lower-case name wins even when another spelling stands beside it. Names that merely contain
// vz.exe, with something before or after, do not count. The spellings can lie side by side only on
// a file system that tells case apart.
TEST(LoadTarget, MatchesTheNameIgnoringCaseButPrefersTheExactName) {
  struct Case {
    std::vector<std::string> names;
    std::string chosen;
  };
  for (const Case& c : {Case{{"VZ.EXE"}, "VZ.EXE"}, Case{{"Vz.Exe", "VZ.EXE"}, "VZ.EXE"},
                        Case{{"VZ.EXE", "vz.exe"}, "vz.exe"}, Case{{"vz.exe.bak", "xvz.exe"}, ""}}) {
    TargetDir dir;
    // Each file has its marker at a place of its own, ten bytes further on for each name, so the
    // block's offset tells which file was really opened. For the second name that is 10 + 12 = 22.
    for (std::size_t i = 0; i < c.names.size(); ++i) dir.write(c.names[i], make_target(200, i * 10));
    PosixFileApi files;
    OptionsStore store(files);
    const Loaded loaded = load_and_search(store);
    if (c.chosen.empty()) {
      // Nothing was chosen, so there is no path or offset to compare.
      EXPECT_EQ(loaded.status, LoadStatus::no_file_in_folder);
      continue;
    }
    EXPECT_EQ(store.target_path(), c.chosen);
    ASSERT_TRUE(loaded.found) << c.chosen;
    const auto chosen_at =
        static_cast<std::size_t>(std::find(c.names.begin(), c.names.end(), c.chosen) - c.names.begin());
    EXPECT_EQ(loaded.block_offset, chosen_at * 10 + 12) << c.chosen;
  }
}

// Each case starts in a fresh current folder.
TEST(LoadTarget, FindsTheTargetByPathOrFolderAndRefusesWhatIsNotARegularFileWithoutBlocking) {
  // A null path stands for vz.exe in the current folder. The target path is filled in for refusals
  // too, as it names the file that a message has to speak of.
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas capture nothing and work on the current folder,
    // which the TargetDir has to provide first.
    void (*make)();
    const char* path;
    Access access;
    LoadStatus status;
    int error;
    std::string target_path;
  };
  // Two refusals share ENOENT but differ in status: a folder without the file gives
  // no_file_in_folder, a path that leads nowhere gives not_opened. A dangling link named vz.exe
  // belongs to the second kind, because the name is there and only its target is missing. The FIFO
  // cases have no writer, and a plain open for reading would wait for one, so a load that blocks
  // would hang the test.
  const std::vector<Case> cases = {
      {"a file of any name", [] { fixture::write_file("vz-copy.exe", make_target(3000, 10)); }, "vz-copy.exe",
       Access::read_write, LoadStatus::loaded, 0, "vz-copy.exe"},
      {"a file whose name begins with a dash", [] { fixture::write_file("-vz", make_target(3000, 10)); }, "-vz",
       Access::read_write, LoadStatus::loaded, 0, "-vz"},
      {"a folder, the name in another case",
       [] {
         ::mkdir("dos", 0700);
         fixture::write_file("dos/VZ.EXE", make_target(3000, 10));
       },
       "dos", Access::read_write, LoadStatus::loaded, 0, "dos/VZ.EXE"},
      {"a folder given with its slash",
       [] {
         ::mkdir("dos", 0700);
         fixture::write_file("dos/vz.exe", make_target(3000, 10));
       },
       "dos/", Access::read_write, LoadStatus::loaded, 0, "dos/vz.exe"},
      {"a folder, only looked at",
       [] {
         ::mkdir("dos", 0700);
         fixture::write_file("dos/vz.exe", make_target(3000, 10));
       },
       "dos", Access::read_only, LoadStatus::loaded, 0, "dos/vz.exe"},
      {"a folder without it", [] { ::mkdir("dos", 0700); }, "dos", Access::read_write, LoadStatus::no_file_in_folder,
       ENOENT, "dos/vz.exe"},
      {"no file in the current folder", [] {}, nullptr, Access::read_write, LoadStatus::no_file_in_folder, ENOENT,
       "vz.exe"},
      {"a missing path", [] {}, "gone.exe", Access::read_write, LoadStatus::not_opened, ENOENT, "gone.exe"},
      {"a path through a file", [] { fixture::write_file("plain", {}); }, "plain/vz.exe", Access::read_write,
       LoadStatus::not_opened, ENOTDIR, "plain/vz.exe"},
      {"a FIFO", [] { ::mkfifo("vz.exe", 0600); }, nullptr, Access::read_write, LoadStatus::not_regular, 0, "vz.exe"},
      {"a FIFO, only looked at", [] { ::mkfifo("pipe", 0600); }, "pipe", Access::read_only, LoadStatus::not_regular, 0,
       "pipe"},
      {"a folder named vz.exe", [] { ::mkdir("vz.exe", 0700); }, nullptr, Access::read_write, LoadStatus::not_regular,
       0, "vz.exe"},
      {"a dangling link", [] { ::symlink("nowhere", "vz.exe"); }, nullptr, Access::read_write, LoadStatus::not_opened,
       ENOENT, "vz.exe"},
      {"marked read-only",
       [] {
         fixture::write_file("vz.exe", make_target(3000, 10));
         ::chmod("vz.exe", 0444);
       },
       nullptr, Access::read_write, LoadStatus::read_only, 0, "vz.exe"},
      {"marked read-only, only looked at",
       [] {
         // The same file as in the case above loads here, so the mark keeps out only a load that
         // is meant to save.
         fixture::write_file("vz.exe", make_target(3000, 10));
         ::chmod("vz.exe", 0444);
       },
       nullptr, Access::read_only, LoadStatus::loaded, 0, "vz.exe"},
  };
  for (const Case& c : cases) {
    TargetDir dir;
    c.make();
    PosixFileApi files;
    OptionsStore store(files);
    const LoadResult result = store.load_target(c.path, c.access);
    EXPECT_EQ(result.status, c.status) << c.name;
    // The error is compared for refusals alone; not_regular and read_only come with 0, since no
    // system call failed.
    if (c.status != LoadStatus::loaded) {
      EXPECT_EQ(result.error, c.error) << c.name;
    }
    EXPECT_EQ(store.target_path(), c.target_path) << c.name;
    store.close_target();
  }
}

// A folder that may be entered but not listed: opening it to read fails with EACCES,
// and so does listing it; only the exact name can be opened inside it.
TEST(LoadTarget, AFolderThatCannotBeListedServesTheExactNameAndSaysWhyOtherwise) {
  // A name in another case can be found only by listing the folder, so these cases must fail,
  // while the exact name can be tried without a listing.
  struct Case {
    const char* name;
    const char* file;
    const char* path;
    Access access;
    LoadStatus status;
    std::string target_path;
  };
  const Case cases[] = {
      {"the exact name, only looked at", "dos/vz.exe", "dos", Access::read_only, LoadStatus::loaded, "dos/vz.exe"},
      {"the exact name, for a save", "dos/vz.exe", "dos", Access::read_write, LoadStatus::loaded, "dos/vz.exe"},
      {"another case, only looked at", "dos/VZ.EXE", "dos", Access::read_only, LoadStatus::folder_not_read,
       "dos/vz.exe"},
      {"another case, for a save", "dos/VZ.EXE", "dos/", Access::read_write, LoadStatus::folder_not_read, "dos/vz.exe"},
      {"another case, in the current folder", "VZ.EXE", nullptr, Access::read_write, LoadStatus::folder_not_read,
       "vz.exe"},
  };
  for (const Case& c : cases) {
    TargetDir dir;
    ::mkdir("dos", 0700);
    dir.write(c.file, make_target(3000, 10));
    FaultyFileApi files;
    files.on_open = [&files](const char* path, int flags) {
      const std::string_view name = path;
      // Catches an open for reading of the folder itself, with or without its slash. The mask is
      // needed because O_RDONLY is 0 and cannot be tested as a bit, and because other flags may be
      // set beside it. Opens of files inside the folder go to the real call.
      if ((name == "dos" || name == "dos/") && (flags & O_ACCMODE) == O_RDONLY) {
        return static_cast<int>(testing::fail_with(EACCES));
      }
      return files.real.open(path, flags);
    };
    // Fails for any folder, as the last case needs it for the current one.
    files.on_list_directory = [](const char*, FileApi::EntryVisitor, void*) {
      errno = EACCES;
      return false;
    };
    OptionsStore store(files);
    const LoadResult result = store.load_target(c.path, c.access);
    EXPECT_EQ(result.status, c.status) << c.name;
    // The refusal carries the EACCES of the listing and not the ENOENT of the exact name, which
    // would claim that no file is there when the folder simply could not be looked through.
    EXPECT_EQ(result.error, c.status == LoadStatus::loaded ? 0 : EACCES) << c.name;
    EXPECT_EQ(store.target_path(), c.target_path) << c.name;
    store.close_target();
  }
}

// Both stores are in one process, where ordinary POSIX record locks would not conflict. The
// store's locks belong to the open file, so the second open is refused while the first is still
// held.
TEST(LoadTarget, ASecondStoreOnALockedTargetIsRefusedAsInUse) {
  TargetDir dir;
  dir.write("vz.exe", make_target(3000, 10));
  PosixFileApi files;
  OptionsStore first(files);
  ASSERT_EQ(first.load_target().status, LoadStatus::loaded);
  OptionsStore second(files);
  EXPECT_EQ(second.load_target().status, LoadStatus::in_use);
}

// Another program's lock of either family, held on its own open of the file.
TEST(LoadTarget, ALockOfEitherFamilyHeldElsewhereIsInUseAndOnlyTheSaveLocks) {
  // Each function takes one kind of lock on the descriptor and tells whether it got it.
  struct Holder {
    const char* name;
    bool (*hold)(int fd);
  };
  const Holder holders[] = {
      {"flock", [](int fd) { return ::flock(fd, LOCK_EX) == 0; }},
      {"open-file-description write lock on one byte",
       [](int fd) {
         // The braces set all fields to zero, which matters for l_pid: an open-file-description
         // lock is refused as invalid unless it is 0.
         struct flock lock {};
         lock.l_type = F_WRLCK;
         lock.l_whence = SEEK_SET;
         // One byte is enough for a conflict, since the store asks for a write lock on the whole
         // file.
         lock.l_start = 100;
         lock.l_len = 1;
         return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
       }},
      {"open-file-description read lock",
       [](int fd) {
         struct flock lock {};
         // A read lock also stands in the way, because a write lock tolerates no other lock beside
         // it. With l_len left at 0 it reaches to the end of the file.
         lock.l_type = F_RDLCK;
         lock.l_whence = SEEK_SET;
         return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
       }},
      // A process's own record lock conflicts with an open file description's.
      {"POSIX record lock of this process",
       [](int fd) {
         struct flock lock {};
         lock.l_type = F_RDLCK;
         lock.l_whence = SEEK_SET;
         return ::fcntl(fd, F_SETLK, &lock) == 0;
       }},
  };
  for (const Holder& h : holders) {
    TargetDir dir;
    dir.write("vz.exe", make_target(3000, 10));
    // Opened for writing too, as a write lock through fcntl needs a descriptor that can write.
    const int holder = ::open("vz.exe", O_RDWR);
    ASSERT_TRUE(h.hold(holder)) << h.name;
    PosixFileApi files;
    OptionsStore locked(files);
    // This has to come first. When a process closes any descriptor of a file, it loses its own
    // POSIX record locks on it, so once the refused load has closed its handle, the last holder's
    // lock is gone.
    EXPECT_EQ(locked.load_target().status, LoadStatus::in_use) << h.name;
    // Looking takes no lock and therefore does not care who holds one.
    OptionsStore looking(files);
    EXPECT_EQ(looking.load_target(nullptr, Access::read_only).status, LoadStatus::loaded) << h.name;
    looking.close_target();
    ::close(holder);
    // Closing the holder's descriptor released its lock, so the refusal was due to the lock and
    // leaves no trace on the file.
    OptionsStore freed(files);
    EXPECT_EQ(freed.load_target().status, LoadStatus::loaded) << h.name;
  }
}

// An error that says locks are not available lets the load go on without one, while an error that
// says somebody holds a lock refuses it. For a record lock both EAGAIN and EACCES mean a conflict,
// as POSIX allows either.
TEST(LoadTarget, AFileSystemThatCannotLockStillLoadsAndAConflictRefuses) {
  struct Case {
    const char* name;
    int flock_error;  // 0: the real call
    int fcntl_error;
    LoadStatus status;
  };
  const Case cases[] = {
      {"flock not supported", ENOLCK, 0, LoadStatus::loaded},
      {"record locks not supported", 0, ENOLCK, LoadStatus::loaded},
      {"record locks refused as invalid", 0, EINVAL, LoadStatus::loaded},
      {"no locks at all", EOPNOTSUPP, EOPNOTSUPP, LoadStatus::loaded},
      {"a record lock conflicts (EAGAIN)", 0, EAGAIN, LoadStatus::in_use},
      {"a record lock conflicts (EACCES)", 0, EACCES, LoadStatus::in_use},
      {"flock conflicts", EWOULDBLOCK, 0, LoadStatus::in_use},
  };
  for (const Case& c : cases) {
    TargetDir dir;
    dir.write("vz.exe", make_target(3000, 10));
    FaultyFileApi files;
    int record_locks = 0;
    int closes = 0;
    if (c.flock_error != 0)
      files.on_flock = [&c](int, int) { return static_cast<int>(testing::fail_with(c.flock_error)); };
    // Every request is checked: a write lock owned by the open file, from byte 0 with length 0,
    // which means up to the end however far the file grows.
    files.on_fcntl_lock = [&](int fd, int command, struct flock* lock) {
      ++record_locks;
      EXPECT_EQ(command, F_OFD_SETLK) << c.name;
      EXPECT_EQ(lock->l_type, F_WRLCK) << c.name;
      EXPECT_EQ(lock->l_start, 0) << c.name;
      EXPECT_EQ(lock->l_len, 0) << c.name;
      return c.fcntl_error != 0 ? static_cast<int>(testing::fail_with(c.fcntl_error))
                                : files.real.fcntl_lock(fd, command, lock);
    };
    files.on_close = [&](int fd) {
      ++closes;
      return files.real.close(fd);
    };
    OptionsStore store(files);
    EXPECT_EQ(store.load_target().status, c.status) << c.name;
    // Must be asked before close_target(). A refused load has already closed its one handle, and a
    // successful one still holds it, as closing would give up the lock.
    EXPECT_EQ(closes, c.status == LoadStatus::in_use ? 1 : 0) << c.name;
    store.close_target();
    OptionsStore looking(files);
    // Set back to 0, so that the count below belongs to the load that only looks.
    record_locks = 0;
    EXPECT_EQ(looking.load_target(nullptr, Access::read_only).status, LoadStatus::loaded) << c.name;
    EXPECT_EQ(record_locks, 0) << c.name << ": looking takes a lock";
    looking.close_target();
  }
}

// One read may return less than was asked for, so the load has to go on until the window is full.
// A read that fails leaves the window empty, and the search then finds nothing.
TEST(LoadTarget, ReadsUntilTheWindowIsFullAndTreatsAFailedReadAsNothingRead) {
  TargetDir dir;
  dir.write("vz.exe", make_target(3000, 2000));
  FaultyFileApi files;
  files.on_pread = [&](int fd, void* buffer, std::size_t count, off_t offset) {
    // At most 7 bytes a call: 357 calls bring 2499 bytes, and one more brings the last. The marker
    // at 2000 is found only if the pieces were joined in their right places.
    return files.real.pread(fd, buffer, std::min<std::size_t>(count, 7), offset);
  };
  OptionsStore short_reads(files);
  EXPECT_TRUE(load_and_search(short_reads).found);
  EXPECT_EQ(short_reads.window().bytes_read, WINDOW_SIZE);
  short_reads.close_target();

  // Replaces the hook for the second store; the first has been closed by now.
  files.on_pread = [](int, void*, std::size_t, off_t) { return testing::fail_with(EIO); };
  OptionsStore failing(files);
  EXPECT_FALSE(load_and_search(failing).found);
  EXPECT_EQ(failing.window().bytes_read, 0);
}

}  // namespace
}  // namespace zaruz

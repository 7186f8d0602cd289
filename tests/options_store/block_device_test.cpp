// The store on a block device, faked over a file: every stat says S_IFBLK with a
// st_size of 0, as the kernel says of a disk, and the device's length comes from
// block_device_size alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "../disk_image/image_tools.h"
#include "faulty_file_api.h"
#include "options_store/options_store.h"
#include "target_dir.h"
#include "target_generator/target_generator.h"

namespace zaruz {
namespace {

using testing::fail_with;
using testing::FatBuilder;
using testing::FaultyFileApi;
using testing::TargetDir;

constexpr std::size_t VZ_SIZE = 1500;
// The options record begins 12 bytes behind the start of the marker, at 112 within VZ.EXE.
// RECORD_AT is the same place counted from the start of the device.
constexpr std::size_t MARKER_AT = 100;
// A:\VZ.EXE starts in cluster 3.
const std::size_t RECORD_AT = FatBuilder::cluster_offset(3) + MARKER_AT + 12;

std::vector<std::uint8_t> volume_with_vz() {
  FatBuilder fat;
  fat.entry(FatBuilder::ROOT, 0, "VZ      EXE", FatBuilder::FILE, 3, VZ_SIZE);
  fat.chain({3, 4, 5});
  const std::vector<std::uint8_t> vz = fixture::make_target(VZ_SIZE, MARKER_AT);
  // Copies the file in one piece, which is right only because its clusters 3, 4 and 5 lie next to
  // each other. A chain with gaps would need a copy for each cluster.
  std::copy(vz.begin(), vz.end(), fat.bytes.begin() + static_cast<std::ptrdiff_t>(FatBuilder::cluster_offset(3)));
  return fat.bytes;
}

// "sdb" in a fresh folder, which the file calls take for the device 8:16.
struct FakeDisk {
  // The hooks hold this and read the members when they are called, so a test can set an error or a
  // new length at any time after construction. For the same reason a FakeDisk must stay where it
  // was built; a copy's hooks would still use the first object.
  explicit FakeDisk(const std::vector<std::uint8_t>& bytes) : length(bytes.size()) {
    dir.write("sdb", bytes);
    files.on_open = [this](const char* path, int flags) {
      // Noted before the error is raised, so the flags are known for a failed open too.
      opened_flags = flags;
      if (open_error != 0) return static_cast<int>(fail_with(open_error));
      return files.real.open(path, flags);
    };
    // Asking by name answers with name_rdev, while asking by descriptor below stays at 8:16. That
    // lets a test move the name to another device while the opened one remains the same.
    files.on_stat = [this](const char* path, struct stat* status) {
      const int result = files.real.stat(path, status);
      if (result == 0) as_device(*status, name_rdev);
      return result;
    };
    files.on_fstat = [this](int fd, struct stat* status) {
      const int result = files.real.fstat(fd, status);
      if (result == 0) as_device(*status, makedev(8, 16));
      return result;
    };
    files.on_block_device_read_only = [this](int, int* read_only) {
      *read_only = write_protected ? 1 : 0;
      return 0;
    };
    files.on_block_device_size = [this](int, std::uint64_t* size) {
      if (size_error != 0) return static_cast<int>(fail_with(size_error));
      *size = length;
      return 0;
    };
  }

  // Replaces type, size and device number and leaves the other fields as the real file has them.
  // The size of 0 means that a store which trusted st_size would see an empty disk.
  void as_device(struct stat& status, dev_t rdev) const {
    status.st_mode = kind | 0660;
    status.st_size = 0;
    status.st_rdev = rdev;
  }

  TargetDir dir;
  FaultyFileApi files;
  mode_t kind = S_IFBLK;
  std::uint64_t length;
  dev_t name_rdev = makedev(8, 16);  // of the node that the name leads to
  int open_error = 0;
  int size_error = 0;
  bool write_protected = false;
  int opened_flags = 0;
};

TEST(BlockDevice, IsReadAsAnImageOfTheDevicesLengthAndClaimedOnlyForSaving) {
  const std::vector<std::uint8_t> volume = volume_with_vz();
  for (const Access access : {Access::read_write, Access::read_only}) {
    const bool writing = access == Access::read_write;
    SCOPED_TRACE(writing ? "read_write" : "read_only");
    FakeDisk disk(volume);
    OptionsStore store(disk.files);
    ASSERT_EQ(store.load_target("sdb", access).status, LoadStatus::loaded);
    EXPECT_EQ(store.target_path(), "sdb::A:\\VZ.EXE");
    // On Linux, O_EXCL without O_CREAT claims a block device and fails with EBUSY while it is
    // mounted or claimed elsewhere. Reading alone must not ask for that.
    EXPECT_EQ((disk.opened_flags & O_EXCL) != 0, writing);
    // O_RDONLY is 0 and has no bit to test, so the access mode is masked out and compared as a
    // whole.
    EXPECT_EQ(disk.opened_flags & O_ACCMODE, writing ? O_RDWR : O_RDONLY);
    ASSERT_TRUE(store.find_options_block());
    // The offset counts within VZ.EXE, 112 here, and not within the device, although the device is
    // what was opened.
    EXPECT_EQ(store.window().block_offset, MARKER_AT + 12);
    store.close_target();
  }
}

TEST(BlockDevice, ASaveWritesTheRecordWhereTheDeviceHoldsIt) {
  const std::vector<std::uint8_t> volume = volume_with_vz();
  FakeDisk disk(volume);
  OptionsStore store(disk.files);
  ASSERT_EQ(store.load_target("sdb").status, LoadStatus::loaded);
  ASSERT_TRUE(store.find_options_block());
  store.options_block().store(SORT_METHOD, 3);
  const SaveResult saved = store.save_target();
  EXPECT_TRUE(saved.saved()) << static_cast<int>(saved.verdict) << " " << saved.error;
  // The whole device is compared, not just the file: a record written at offset 112 of the disk,
  // or any touched directory or FAT byte, would show up here.
  std::vector<std::uint8_t> expected = volume;
  expected[RECORD_AT + SORT_METHOD.offset] = 3;
  EXPECT_EQ(disk.dir.read("sdb"), expected);
}

TEST(BlockDevice, AFailedOpenSaysWhetherTheDeviceIsHeldOrNeedsPermission) {
  // The same errno means different things by kind: EBUSY is in_use for a block device but
  // not_opened for a regular file, and EACCES divides in the same way. The open has failed, so
  // there is no descriptor to ask and the kind has to come from the name.
  struct Case {
    const char* name;
    mode_t kind;
    int open_error;
    LoadStatus status;
    int error;
  };
  const Case cases[] = {
      {"a mounted or claimed device", S_IFBLK, EBUSY, LoadStatus::in_use, EBUSY},
      {"a device without read or write permission", S_IFBLK, EACCES, LoadStatus::device_not_permitted, EACCES},
      {"a device that a security module keeps", S_IFBLK, EPERM, LoadStatus::device_not_permitted, EPERM},
      {"a write-protected device", S_IFBLK, EROFS, LoadStatus::not_opened, EROFS},
      {"a busy file is no held device", S_IFREG, EBUSY, LoadStatus::not_opened, EBUSY},
      {"a file with write bits that this user may not open", S_IFREG, EACCES, LoadStatus::not_opened, EACCES},
  };
  for (const Case& c : cases) {
    for (const Access access : {Access::read_write, Access::read_only}) {
      FakeDisk disk(volume_with_vz());
      disk.kind = c.kind;
      disk.open_error = c.open_error;
      OptionsStore store(disk.files);
      const LoadResult load = store.load_target("sdb", access);
      EXPECT_EQ(load.status, c.status) << c.name;
      EXPECT_EQ(load.error, c.error) << c.name;
    }
  }
}

// Both refusals happen after a successful open, which is why the close is counted: exactly one,
// with neither a leaked descriptor nor a second close. The character device is refused for its
// kind and reports error 0.
TEST(BlockDevice, WithoutItsLengthOrAsACharacterDeviceItIsRefusedAndClosed) {
  struct Case {
    const char* name;
    mode_t kind;
    int size_error;
    LoadStatus status;
  };
  const Case cases[] = {
      {"the length cannot be told", S_IFBLK, EIO, LoadStatus::not_opened},
      {"a character device", S_IFCHR, 0, LoadStatus::not_regular},
  };
  for (const Case& c : cases) {
    for (const Access access : {Access::read_write, Access::read_only}) {
      FakeDisk disk(volume_with_vz());
      disk.kind = c.kind;
      disk.size_error = c.size_error;
      int closes = 0;
      disk.files.on_close = [&](int fd) {
        ++closes;
        return disk.files.real.close(fd);
      };
      OptionsStore store(disk.files);
      const LoadResult load = store.load_target("sdb", access);
      EXPECT_EQ(load.status, c.status) << c.name;
      EXPECT_EQ(load.error, c.size_error) << c.name;
      EXPECT_EQ(closes, 1) << c.name;
    }
  }
}

// The kernel would refuse only the save's write: the menu must not be shown for it.
TEST(BlockDevice, AWriteProtectedDeviceIsRefusedForSavingAndReadForLooking) {
  FakeDisk disk(volume_with_vz());
  disk.write_protected = true;
  OptionsStore saving(disk.files);
  // Called without an access, load_target opens for saving, so the write protection counts here
  // and not in the read_only load below.
  const LoadResult refused = saving.load_target("sdb");
  EXPECT_EQ(refused.status, LoadStatus::read_only);
  EXPECT_EQ(refused.error, EROFS);
  OptionsStore looking(disk.files);
  EXPECT_EQ(looking.load_target("sdb", Access::read_only).status, LoadStatus::loaded);
  looking.close_target();

  // A file gives no such answer, and a device that gives none is not taken for one.
  disk.files.on_block_device_read_only = [](int, int*) { return static_cast<int>(fail_with(ENOTTY)); };
  // write_protected is still true, but the new hook no longer looks at it and only fails, so the
  // load goes through.
  OptionsStore untold(disk.files);
  EXPECT_EQ(untold.load_target("sdb").status, LoadStatus::loaded);
  untold.close_target();
}

// The device behind the name is what must stay: a node made anew for it is the same
// disk, a name that leads to another device or to a file is not, and a device that
// changed its length is no longer the disk read.
TEST(BlockDevice, TheSaveChecksTheDeviceBehindTheNameAndItsLength) {
  enum class Change { new_node, other_device, file_in_its_place, length_before, length_during };
  struct Case {
    const char* name;
    Change change;
    // Tells the moment of the failure: check comes before the write and leaves the device as it
    // was, verify comes after it. The length grows by 512 in both length cases, yet gives changed
    // in the first and resized in the second.
    SaveStep reached;
    SaveVerdict verdict;
    bool written;
  };
  const Case cases[] = {
      {"another node of the same device", Change::new_node, SaveStep::verify, SaveVerdict::saved, true},
      {"the name leads to another device", Change::other_device, SaveStep::check, SaveVerdict::changed, false},
      {"a file took the name", Change::file_in_its_place, SaveStep::check, SaveVerdict::changed, false},
      {"the device's length changed before the save", Change::length_before, SaveStep::check, SaveVerdict::changed,
       false},
      {"the device's length changed during the save", Change::length_during, SaveStep::verify, SaveVerdict::resized,
       true},
  };
  const std::vector<std::uint8_t> volume = volume_with_vz();
  std::vector<std::uint8_t> changed = volume;
  changed[RECORD_AT + SORT_METHOD.offset] = 3;
  for (const Case& c : cases) {
    FakeDisk disk(volume);
    OptionsStore store(disk.files);
    ASSERT_EQ(store.load_target("sdb").status, LoadStatus::loaded) << c.name;
    ASSERT_TRUE(store.find_options_block()) << c.name;
    store.options_block().store(SORT_METHOD, 3);
    // The target is loaded and the new option is set, but save_target has not run, so each change
    // falls between reading and saving. length_during only places a hook that acts later.
    switch (c.change) {
      case Change::new_node:
        disk.files.on_stat = [&disk](const char* path, struct stat* status) {
          const int result = disk.files.real.stat(path, status);
          disk.as_device(*status, makedev(8, 16));
          // Inode and file system of the node change while st_rdev stays 8:16. A save that
          // compared nodes like ordinary files would refuse the same disk.
          status->st_ino += 1000;
          status->st_dev += 1;
          return result;
        };
        break;
      case Change::other_device:
        // Only the answer by name changes; the open descriptor still reports 8:16, and the two no
        // longer agree.
        disk.name_rdev = makedev(8, 32);
        break;
      case Change::file_in_its_place:
        // Leaves out as_device, so the name now answers as the regular file it really is, with its
        // true size.
        disk.files.on_stat = [&disk](const char* path, struct stat* status) {
          return disk.files.real.stat(path, status);
        };
        break;
      case Change::length_before:
        disk.length += 512;
        break;
      case Change::length_during:
        disk.files.on_fsync = [&disk](int fd) {
          // The fsync follows the write, so the check before it saw the old length and only the
          // one after it can see the new.
          disk.length += 512;
          return disk.files.real.fsync(fd);
        };
        break;
    }
    const SaveResult saved = store.save_target();
    EXPECT_EQ(saved.reached, c.reached) << c.name;
    EXPECT_EQ(saved.verdict, c.verdict) << c.name;
    // In the resized case the new option stays on the device: the save is reported as failed, but
    // the old record is not put back.
    EXPECT_EQ(disk.dir.read("sdb"), c.written ? changed : volume) << c.name;
    store.close_target();
  }
}

}  // namespace
}  // namespace zaruz

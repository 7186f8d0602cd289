// Saves into a file inside a disk image, with faults injected through the file seam
// where the image differs from a plain file: a record in two clusters, a directory
// entry that must stay as read, and the image reader's own reads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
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
using testing::FaultyFileApi;
using testing::FileSource;
using testing::make_fragmented_volume;
using testing::read_bytes;
using testing::run;
using testing::TargetDir;
using testing::tool_ranges;

// Where the inner file's record lies, as the real tools tell it, and where the
// reader found its directory entry.
struct Places {
  // In the order of the file's bytes, one range for each unbroken run in the image.
  std::vector<ImageRange> record;
  // Counted in bytes from the start of the image.
  std::uint64_t entry = 0;
};

// The record's place comes from outside tools, so the reader under test does not vouch for itself.
// The marker of split.exe is at 1000, and the record begins right behind it, at 1000 +
// MARKER_SIZE.
Places places_of(const std::string& image) {
  FileSource source(image);
  DiskImage reader(source);
  EXPECT_TRUE(reader.open().ok());
  InnerFile file;
  EXPECT_TRUE(reader.resolve("VZ\\VZ.EXE", file).ok());
  return {tool_ranges(image, 0, "VZ/VZ.EXE", 1000 + fixture::MARKER_SIZE, fixture::BLOCK_SIZE), file.entry_offset};
}

// Plays the other program: it opens the image on its own and goes past the hooks of FaultyFileApi.
// The store's locks do not stop it, as they are advisory and bind only those who ask for them.
void write_byte(std::uint64_t offset, std::uint8_t byte) {
  const int fd = ::open("dos.img", O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, &byte, 1, static_cast<off_t>(offset)), 1);
  ::close(fd);
}

// A fragmented FAT12 floppy whose VZ.EXE has its record across two clusters, loaded
// by a store that then changed a field at each end of the record.
struct ChangedImage {
  // Checks with EXPECT throughout, because ASSERT returns from the function and cannot be used in
  // a constructor. The changes stay in the store's window; the image on disk is still the original
  // when this ends.
  ChangedImage() : store(files) {
    dir.write("split.exe", fixture::make_target(6000, 1000));
    make_fragmented_volume("dos.img", "split.exe");
    places = places_of("dos.img");
    original = dir.read("dos.img");
    // The faults below count on a second range: they use record[1] and the second write.
    EXPECT_EQ(places.record.size(), 2U);
    EXPECT_EQ(store.load_target("dos.img").status, LoadStatus::loaded);
    EXPECT_EQ(store.target_path(), "dos.img::A:\\VZ\\VZ.EXE");
    EXPECT_TRUE(store.find_options_block());
    OptionsBlock block = store.options_block();
    // Both stores pick a value other than the one loaded, so each field really changes whatever
    // the generator put there.
    block.store(ARCHIVE_MARK, block.load(ARCHIVE_MARK) == ARCHIVE_MARKED ? ARCHIVE_NOT_MARKED : ARCHIVE_MARKED);
    block.store(TIME_DISPLAY, block.load(TIME_DISPLAY) == 0 ? 1 : 0);
  }
  // The record's bytes in the image, both ranges in order.
  [[nodiscard]] std::vector<std::uint8_t> record() const {
    std::vector<std::uint8_t> bytes;
    for (const ImageRange& range : places.record) {
      const auto part = read_bytes("dos.img", range.offset, range.length);
      bytes.insert(bytes.end(), part.begin(), part.end());
    }
    return bytes;
  }

  // The folder comes first, as the files are made in it, and the store last, as it is built on
  // files.
  TargetDir dir;
  Places places;
  std::vector<std::uint8_t> original;
  FaultyFileApi files;
  OptionsStore store;
};

// What the image must hold after the save: the bytes it had at first, those bytes with the new
// record in place, or whatever the other program's write left, which the store must not undo.
enum class Holds { original, changed, theirs };

struct Case {
  const char* name;
  // Runs after the load and before the save, so call counts start with the save and the load never
  // meets the fault.
  std::function<void(ChangedImage&)> inject;
  SaveStep reached;
  SaveVerdict verdict;
  int error;
  RestoreStatus restore;
  Holds holds;
};

TEST(ImageSave, EachFaultIsReportedAndTheImageHoldsWhatTheReportSays) {
  const std::vector<Case> cases = {
      {"no fault", [](ChangedImage&) {}, SaveStep::verify, SaveVerdict::saved, 0, RestoreStatus::not_needed,
       Holds::changed},
      {"the second range's write fails, the first goes back",
       [](ChangedImage& c) {
         // The first range is already written when the second call fails. Calls from the third on
         // are real again, so putting the first range back can succeed. The counter lives in the
         // lambda, which is why it is mutable.
         c.files.on_pwrite = [&c, calls = 0](int fd, const void* b, std::size_t n, off_t o) mutable {
           return ++calls == 2 ? fail_with(EIO) : c.files.real.pwrite(fd, b, n, o);
         };
       },
       SaveStep::write, SaveVerdict::failed, EIO, RestoreStatus::restored, Holds::original},
      {"fsync fails, both ranges go back",
       [](ChangedImage& c) {
         // One failure only: an fsync that follows the restoring writes goes through.
         c.files.on_fsync = [&c, calls = 0](int fd) mutable {
           return ++calls == 1 ? static_cast<int>(fail_with(EIO)) : c.files.real.fsync(fd);
         };
       },
       SaveStep::flush, SaveVerdict::failed, EIO, RestoreStatus::restored, Holds::original},
      {"another program changes the directory entry before the save",
       [](ChangedImage& c) { write_byte(c.places.entry + 24, 0x21); }, SaveStep::check, SaveVerdict::changed, 0,
       RestoreStatus::not_needed, Holds::theirs},
      {"another program changes the head outside the record before the save",
       [](ChangedImage& c) { write_byte(c.places.record[1].offset + 100, 0x21); }, SaveStep::check,
       SaveVerdict::changed, 0, RestoreStatus::not_needed, Holds::theirs},
      {"reading the directory entry again fails",
       [](ChangedImage& c) {
         // Hits just the reads that begin at the directory entry. The save cannot tell whether the
         // entry changed, so it reports failed with the read's error, not changed, and writes
         // nothing.
         c.files.on_pread = [&c](int fd, void* b, std::size_t n, off_t o) {
           return static_cast<std::uint64_t>(o) == c.places.entry ? fail_with(EIO) : c.files.real.pread(fd, b, n, o);
         };
       },
       SaveStep::check, SaveVerdict::failed, EIO, RestoreStatus::not_needed, Holds::original},
      {"another program writes into the record's second range while fsync runs",
       [](ChangedImage& c) {
         c.files.on_fsync = [&c](int fd) {
           // The order matters: the foreign byte lands after the flush and before the record is
           // read back, so the verify step is the one to meet it. The store then leaves the image
           // alone, as old bytes put back would destroy the other program's write.
           const int result = c.files.real.fsync(fd);
           write_byte(c.places.record[1].offset + c.places.record[1].length - 1, 0x21);
           return result;
         };
       },
       SaveStep::verify, SaveVerdict::overwritten, 0, RestoreStatus::not_needed, Holds::theirs},
  };
  for (const Case& c : cases) {
    ChangedImage image;
    c.inject(image);
    // Taken after the injection, so it already contains a byte that another program wrote before
    // the save.
    const auto before_save = image.dir.read("dos.img");
    // A copy of the record as the window holds it now, made before the save so that nothing the
    // save or the close does to the window can alter what is expected.
    const auto changed_record = [&image] {
      const std::size_t block = image.store.window().block_offset;
      const auto& data = image.store.window().data;
      return std::vector<std::uint8_t>(data.begin() + static_cast<std::ptrdiff_t>(block),
                                       data.begin() + static_cast<std::ptrdiff_t>(block + OPTIONS_BLOCK_SIZE));
    }();
    const SaveResult result = image.store.save_target();
    EXPECT_EQ(result.reached, c.reached) << c.name;
    EXPECT_EQ(result.verdict, c.verdict) << c.name;
    EXPECT_EQ(result.error, c.error) << c.name;
    EXPECT_EQ(result.restore, c.restore) << c.name;
    image.store.close_target();
    // The hook may write into the image, which must stay still while it is compared.
    image.files.on_fsync = nullptr;
    switch (c.holds) {
      case Holds::original:
        // Compared inside EXPECT_TRUE so that a failure prints the case's name and not two whole
        // floppies.
        EXPECT_TRUE(image.dir.read("dos.img") == image.original) << c.name;
        break;
      case Holds::changed: {
        EXPECT_EQ(image.record(), changed_record) << c.name;
        auto rest = image.dir.read("dos.img");
        // Laying the original record over the saved image leaves only differences outside the
        // record, and there must be none.
        for (const ImageRange& range : image.places.record) {
          std::copy_n(image.original.begin() + static_cast<std::ptrdiff_t>(range.offset), range.length,
                      rest.begin() + static_cast<std::ptrdiff_t>(range.offset));
        }
        EXPECT_TRUE(rest == image.original) << c.name << ": bytes outside the record changed";
        break;
      }
      case Holds::theirs: {
        auto expected = before_save;
        // Here the save did write its record before the other program's byte landed, so the
        // expected image is the new record with that one byte on top. In the other cases the save
        // stopped at its check and the image is as it was just before.
        if (c.verdict == SaveVerdict::overwritten) {
          std::size_t at = 0;
          for (const ImageRange& range : image.places.record) {
            std::copy_n(changed_record.begin() + static_cast<std::ptrdiff_t>(at), range.length,
                        expected.begin() + static_cast<std::ptrdiff_t>(range.offset));
            // Moves on through the record, whose bytes are joined in the copy but lie apart in the
            // image.
            at += range.length;
          }
          const ImageRange& second = image.places.record[1];
          expected[second.offset + second.length - 1] = 0x21;
        }
        EXPECT_TRUE(image.dir.read("dos.img") == expected) << c.name;
        break;
      }
    }
  }
}

// Saving an unchanged target counts as saved although not one write is made. A load must also get
// by with a small part of the floppy, and a read that fails must come out as an image error that
// carries the system's error number.
TEST(ImageLoad, ReadsLittleWritesNothingAndReportsAFailingRead) {
  TargetDir dir;
  dir.write("vz.exe", fixture::make_target(fixture::DEMO_TARGET_SIZE, fixture::DEMO_SIGNATURE_AT));
  run("mkfs.fat -C dos.img 1440 && mmd -i dos.img ::VZ && mcopy -i dos.img vz.exe ::VZ/VZ.EXE");
  FaultyFileApi files;
  std::size_t asked = 0;
  int writes = 0;
  files.on_pread = [&](int fd, void* b, std::size_t n, off_t o) {
    // Adds up what was asked for, not what came back, so a large request counts in full.
    asked += n;
    return files.real.pread(fd, b, n, o);
  };
  files.on_pwrite = [&](int, const void*, std::size_t, off_t) {
    ++writes;
    return fail_with(EIO);
  };
  {
    OptionsStore store(files);
    ASSERT_EQ(store.load_target("dos.img").status, LoadStatus::loaded);
    EXPECT_TRUE(store.find_options_block());
    EXPECT_FALSE(store.changed());
    EXPECT_TRUE(store.save_target().saved());
    store.close_target();
  }
  EXPECT_LT(asked, std::size_t{32} * 1024);
  EXPECT_EQ(writes, 0);

  files.on_pread = [&](int fd, void* b, std::size_t n, off_t o) {
    // The start of the image stays readable, so it is still taken for a disk image, and the
    // failure comes while its structures are being read.
    return o >= 4096 ? fail_with(EIO) : files.real.pread(fd, b, n, o);
  };
  OptionsStore store(files);
  const LoadResult failed = store.load_target("dos.img");
  EXPECT_EQ(failed.status, LoadStatus::image_refused);
  EXPECT_EQ(failed.image.cause, ImageCause::read_failed);
  EXPECT_EQ(failed.error, EIO);
  // No handle is kept after a refused load.
  EXPECT_EQ(store.window().target_handle, -1);
}

}  // namespace
}  // namespace zaruz

// Images made by the real tools: mkfs.fat, sfdisk and mtools.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "disk_image/partition_types.h"
#include "image_tools.h"
#include "target_dir.h"
#include "target_generator/target_generator.h"

namespace zaruz {
namespace {

using testing::at;
using testing::expect_map_inside;
using testing::FileSource;
using testing::image_ranges;
using testing::make_floppy_with_vz;
using testing::make_fragmented_volume;
using testing::make_partitioned_disk;
using testing::output_of;
using testing::read_bytes;
using testing::run;
using testing::tool_ranges;
using namespace testing::partitioned_disk;

// The P constants count sectors while the reader's offsets are in bytes; this turns the one into
// the other.
constexpr std::uint64_t SECTOR = 512;

// Gives the size of `bytes` when there is no marker, so a caller that goes on from the result
// needs a file that has one.
std::size_t marker_at(const std::vector<std::uint8_t>& bytes) {
  const std::string_view marker(fixture::MARKER, fixture::MARKER_SIZE);
  const auto found = std::search(bytes.begin(), bytes.end(), marker.begin(), marker.end());
  return static_cast<std::size_t>(found - bytes.begin());
}

// The images are made once and shared by the tests, so a test that needs a changed image copies it
// under a new name first, as with floppy.vhd and badsum.img. Commands and FileSources name the
// files without a folder and count on the current folder being the one that dir_ writes to.
class RealImages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Has to come first: the files written through dir_ are the ones that the mcopy commands below
    // put into the images.
    dir_ = std::make_unique<testing::TargetDir>();
    dir_->write("vz.exe", fixture::make_target(fixture::DEMO_TARGET_SIZE, fixture::DEMO_SIGNATURE_AT));
    // A marker whose block crosses the boundary of the second and third cluster of
    // 512 bytes.
    dir_->write("split.exe", fixture::make_target(6000, 1000));
    // Has no marker and stands in for the files that are not the program.
    dir_->write("readme.txt", fixture::make_target_without_marker(700));

    make_floppy_with_vz("floppy.img", "vz.exe");
    // Has a VZ folder with a VZ.TXT in it, so a search that looked at the folder or the base name
    // alone would find something here.
    run("mkfs.fat -C empty.img 1440");
    run("mmd -i empty.img ::VZ");
    run("mcopy -i empty.img readme.txt ::VZ/VZ.TXT");

    make_partitioned_disk("disk.img");
    // C: gets a VZ folder that stays empty. A search has to go on to the later drives, and
    // "\VZ\VZ.EXE" without a letter is not found on C:, although D: has that file.
    run("mmd -i " + at("disk.img", P1) + " ::DOS ::VZ");
    run("mcopy -i " + at("disk.img", P1) + " readme.txt ::DOS/README.TXT");
    // A name of the full eight characters with no extension, for the path cases with a trailing
    // dot or one character too many.
    run("mcopy -i " + at("disk.img", P1) + " readme.txt ::DOS/EIGHTCHR");
    run("mmd -i " + at("disk.img", P5) + " ::VZ");
    run("mcopy -i " + at("disk.img", P5) + " vz.exe ::VZ/VZ.EXE");
    run("mmd -i " + at("disk.img", P3) + " ::OLD");
    // Copied under a lower-case name; the tests expect the path told as F:\OLD\VZ.EXE.
    run("mcopy -i " + at("disk.img", P3) + " vz.exe ::OLD/vz.exe");

    make_fragmented_volume("fragmented.img", "split.exe");

    // mtools gives every name that is no 8.3 one a long name, as Windows does.
    run("mkfs.fat -C long.img 1440");
    // The outer folder stands before the inner one, which needs it. The tests expect the short
    // names PROGRA~1 and TARVEL~1 for the two.
    run("mmd -i long.img '::Program Files' '::Program Files/Tarvelin VZ' ::Games");
    run("mcopy -i long.img vz.exe '::Program Files/Tarvelin VZ/VZ.EXE'");
    run("mcopy -i long.img readme.txt '::Games/Read me first.txt'");
  }

  // The suite's folder object goes away here, after the last test, and not at some point of the
  // program's static destruction.
  static void TearDownTestSuite() { dir_.reset(); }

  static std::unique_ptr<testing::TargetDir> dir_;
};

std::unique_ptr<testing::TargetDir> RealImages::dir_;

// The map of `file` gives exactly the bytes that mtools reads for `inner` on the
// drive at `drive_sector`, by the reader and straight from the image file, where
// mtools' own view of the drive puts them; so do the record's ranges.
void expect_mapped_like_mtools(DiskImage& image, const std::string& path, std::uint64_t drive_sector,
                               const InnerFile& file, const std::string& inner) {
  // Adds the image and the inner path to every failure below, those inside expect_map_inside
  // included, as one test calls this for several files.
  SCOPED_TRACE(path + " " + std::string(file.path()));
  FileMap map;
  ASSERT_TRUE(image.map_file(file, map).ok());
  expect_map_inside(image, file, map);
  // The "-" makes mcopy write the file to standard output. `inner` goes to the shell without
  // quotes, so it has to be a path without blanks, with short names where the long ones have some.
  const std::vector<std::uint8_t> whole = output_of("mcopy -i " + at(path, drive_sector) + " ::" + inner + " -");
  // Fatal, because the next line takes the first head_bytes of `whole`; a map covers at most the
  // file's size, so equal sizes keep that copy in range.
  ASSERT_EQ(whole.size(), file.size);
  const std::vector<std::uint8_t> head(whole.begin(), whole.begin() + map.head_bytes);

  std::vector<std::uint8_t> read(map.head_bytes);
  ASSERT_TRUE(image.read_head(map, read).ok());
  EXPECT_EQ(read, head);
  // Reads the extents past the reader, so a mistake that map_file and read_head share would still
  // show. Slots of the map from extent_count on are not looked at.
  std::vector<std::uint8_t> direct;
  for (std::size_t i = 0; i < map.extent_count; ++i) {
    const auto bytes = read_bytes(path, map.extents[i].offset, map.extents[i].length);
    direct.insert(direct.end(), bytes.begin(), bytes.end());
  }
  EXPECT_EQ(direct, head);
  const std::vector<ImageRange> extents(map.extents.begin(),
                                        map.extents.begin() + static_cast<std::ptrdiff_t>(map.extent_count));
  // The comparison covers the cuts as well as the bytes: tool_ranges joins clusters that touch, so
  // the reader must give one extent for such a run and not several.
  EXPECT_EQ(extents, tool_ranges(path, drive_sector, inner, 0, map.head_bytes));

  // The record is the block right behind the marker. The marker has to lie in the head, so this
  // function does not fit readme.txt.
  const std::size_t record = marker_at(head) + fixture::MARKER_SIZE;
  FileRanges ranges;
  const std::size_t count = file_ranges(map, record, fixture::BLOCK_SIZE, ranges);
  // The same range of the file is asked of the tools, for file_ranges to match. In split.exe the
  // record starts at 1000 + 12 = 1012 and is cut into two ranges; where its clusters touch, it is
  // one.
  const std::vector<ImageRange> expected = tool_ranges(path, drive_sector, inner, record, fixture::BLOCK_SIZE);
  EXPECT_EQ(image_ranges(ranges, count), expected);
  std::vector<std::uint8_t> record_bytes;
  for (const ImageRange& range : expected) {
    const auto bytes = read_bytes(path, range.offset, range.length);
    record_bytes.insert(record_bytes.end(), bytes.begin(), bytes.end());
  }
  const auto record_start = head.begin() + static_cast<std::ptrdiff_t>(record);
  EXPECT_EQ(record_bytes, std::vector<std::uint8_t>(record_start, record_start + fixture::BLOCK_SIZE));
}

TEST_F(RealImages, AFloppyIsDriveAAndItsFileMapsToTheBytesMtoolsReads) {
  // FileSource cannot be copied, so the image has to read through this very object. Declared
  // before the image, it is destroyed after it. The other tests keep the same order.
  FileSource source("floppy.img");
  DiskImage image(source);
  ASSERT_TRUE(image.open().ok());
  ASSERT_EQ(image.volumes().size(), 1U);
  EXPECT_EQ(image.volumes()[0].letter, 'A');
  EXPECT_EQ(image.volumes()[0].type, FatType::fat12);
  // A floppy has no partition table: its volume starts at sector 0, which is the drive sector
  // handed to the mtools functions below.
  EXPECT_TRUE(image.partitions().empty());
  EXPECT_FALSE(image.has_vhd_footer());

  InnerFiles found;
  ASSERT_TRUE(image.find_vz_exe(found).ok());
  ASSERT_EQ(found.total, 1U);
  const InnerFile& file = found.files[0];
  EXPECT_EQ(file.path(), "A:\\VZ\\VZ.EXE");
  EXPECT_EQ(file.size, fixture::DEMO_TARGET_SIZE);
  // Checks entry_offset against the raw 32-byte entry, where the name stands as 11 characters with
  // blanks and no dot.
  const auto entry = read_bytes("floppy.img", file.entry_offset, 32);
  EXPECT_EQ(std::string(entry.begin(), entry.begin() + 11), "VZ      EXE");
  // The start cluster is little-endian: the bytes 03 01 would be cluster 0x103, or 259.
  EXPECT_EQ(file.first_cluster, entry[26] | (entry[27] << 8));
  expect_mapped_like_mtools(image, "floppy.img", 0, file, "VZ/VZ.EXE");
  // The boot sector, the root folder and VZ's, a FAT sector and the head: never the
  // whole image.
  EXPECT_LT(image.bytes_read(), 8192U);
}

TEST_F(RealImages, AFixedVhdFooterIsReadPastAndBelongsToNoDrive) {
  run("cp floppy.img floppy.vhd");
  // Only the cookie and the disk type are filled in. The checksum stays zero and so does not
  // match, and the footer must be recognised all the same.
  std::vector<std::uint8_t> footer(512);
  const std::string cookie = "conectix";
  std::copy(cookie.begin(), cookie.end(), footer.begin());
  footer[63] = 2;  // a fixed disk, big-endian
  std::vector<std::uint8_t> image_bytes = dir_->read("floppy.vhd");
  image_bytes.insert(image_bytes.end(), footer.begin(), footer.end());
  dir_->write("floppy.vhd", image_bytes);

  FileSource source("floppy.vhd");
  DiskImage image(source);
  ASSERT_TRUE(image.open().ok());
  EXPECT_TRUE(image.has_vhd_footer());
  // The file has 1474560 + 512 = 1475072 bytes, and the footer's 512 do not count as data. A
  // data_size that took them in would let the volume or a map reach into the footer.
  EXPECT_EQ(image.data_size(), 1440U * 1024);
  EXPECT_LE(image.volumes()[0].end, image.data_size());
  InnerFiles found;
  ASSERT_TRUE(image.find_vz_exe(found).ok());
  ASSERT_EQ(found.total, 1U);
  expect_mapped_like_mtools(image, "floppy.vhd", 0, found.files[0], "VZ/VZ.EXE");
}

TEST_F(RealImages, APartitionedDiskLettersItsDrivesAsDosDoes) {
  FileSource source("disk.img");
  DiskImage image(source);
  ASSERT_TRUE(image.open().ok());
  struct Drive {
    char letter;
    std::uint8_t partition;
    FatType type;
    std::uint64_t start;
  };
  // In the order of the letters, which is not that of the partition numbers: the first primary
  // partition, then the logical ones, then the other primary one. So partition 3 comes last, as
  // F:, behind 5 and 6.
  const std::vector<Drive> expected = {{'C', 1, FatType::fat16, P1 * SECTOR},
                                       {'D', 5, FatType::fat16, P5 * SECTOR},
                                       {'E', 6, FatType::fat12, P6 * SECTOR},
                                       {'F', 3, FatType::fat32, P3 * SECTOR}};
  ASSERT_EQ(image.volumes().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const FatVolume& volume = image.volumes()[i];
    EXPECT_EQ(volume.letter, expected[i].letter);
    EXPECT_EQ(volume.partition_number, expected[i].partition) << volume.letter;
    EXPECT_EQ(volume.type, expected[i].type) << volume.letter;
    EXPECT_EQ(volume.start, expected[i].start) << volume.letter;
  }
  std::vector<std::pair<std::uint8_t, char>> partitions;
  for (const Partition& partition : image.partitions()) partitions.emplace_back(partition.number, partition.letter);
  // The partitions come in the order of their numbers, unlike the volumes. The extended and the
  // Linux one get no letter, which is told as 0.
  const std::vector<std::pair<std::uint8_t, char>> lettered = {{1, 'C'}, {2, 0}, {3, 'F'}, {4, 0}, {5, 'D'}, {6, 'E'}};
  EXPECT_EQ(partitions, lettered);
  EXPECT_EQ(image.partitions()[3].type, 0x83);
  const std::vector<std::uint64_t> tables(image.table_sectors().begin(), image.table_sectors().end());
  // Byte offsets of the MBR and of one table for each logical partition. The table of partition 5
  // is the extended partition's first sector, 34816, or byte 17825792; that of 6 lies 2048 sectors
  // before its volume.
  EXPECT_EQ(tables, (std::vector<std::uint64_t>{0, P2 * SECTOR, (P6 - 2048) * SECTOR}));
}

TEST_F(RealImages, TheSearchFindsEveryVzExeInLetterOrderAndReadsLittle) {
  struct Case {
    const char* image;
    std::vector<std::string> paths;
  };
  // disk.img has D: before F:, the order of the letters, although F: is the partition with the
  // lower number.
  const std::vector<Case> cases = {
      {"floppy.img", {"A:\\VZ\\VZ.EXE"}},
      {"empty.img", {}},
      {"disk.img", {"D:\\VZ\\VZ.EXE", "F:\\OLD\\VZ.EXE"}},
      {"long.img", {"A:\\PROGRA~1\\TARVEL~1\\VZ.EXE"}},
  };
  for (const Case& c : cases) {
    FileSource source(c.image);
    DiskImage image(source);
    ASSERT_TRUE(image.open().ok()) << c.image;
    InnerFiles found;
    ASSERT_TRUE(image.find_vz_exe(found).ok()) << c.image;
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < found.count; ++i) paths.emplace_back(found.files[i].path());
    EXPECT_EQ(paths, c.paths) << c.image;
    EXPECT_EQ(found.total, c.paths.size()) << c.image;
    // Covers open and search together. An 80 MiB disk with four drives stays under the same limit
    // as a floppy, so the search cannot go through whole FATs or data areas.
    EXPECT_LT(image.bytes_read(), 64U * 1024) << c.image;
  }

  FileSource source("disk.img");
  DiskImage image(source);
  ASSERT_TRUE(image.open().ok());
  InnerFiles found;
  ASSERT_TRUE(image.find_vz_exe(found).ok());
  // Fatal, because the two lines below use both slots.
  ASSERT_EQ(found.count, 2U);
  expect_mapped_like_mtools(image, "disk.img", P5, found.files[0], "VZ/VZ.EXE");
  expect_mapped_like_mtools(image, "disk.img", P3, found.files[1], "OLD/VZ.EXE");
}

TEST_F(RealImages, AFragmentedChainMapsItsHeadClusterByCluster) {
  FileSource source("fragmented.img");
  DiskImage image(source);
  ASSERT_TRUE(image.open().ok());
  InnerFiles found;
  ASSERT_TRUE(image.find_vz_exe(found).ok());
  ASSERT_EQ(found.total, 1U);
  FileMap map;
  ASSERT_TRUE(image.map_file(found.files[0], map).ok());
  // Five clusters of 512 bytes, no two of them adjacent.
  EXPECT_EQ(map.extent_count, 5U);
  expect_mapped_like_mtools(image, "fragmented.img", 0, found.files[0], "VZ/VZ.EXE");

  // The record starts 12 bytes before the end of the second cluster.
  const std::vector<ImageRange> record = tool_ranges("fragmented.img", 0, "VZ/VZ.EXE", 1000 + 12, 48);
  // The range 1012 to 1060 crosses byte 1024, where the third cluster begins: 1024 - 1012 = 12
  // bytes before it and 1060 - 1024 = 36 after it.
  ASSERT_EQ(record.size(), 2U);
  EXPECT_EQ(record[0].length, 12U);
  EXPECT_EQ(record[1].length, 36U);
  FileRanges ranges;
  // image_ranges takes `ranges` by reference, so the inner call has filled it by the time it is
  // read, in whichever order the arguments are evaluated.
  EXPECT_EQ(image_ranges(ranges, file_ranges(map, 1000 + 12, 48, ranges)), record);
}

TEST_F(RealImages, InnerPathsResolveOnTheirDriveOrTheLowest) {
  FileSource source("disk.img");
  DiskImage image(source);
  ASSERT_TRUE(image.open().ok());
  // `found` counts only where the cause is none; in the other rows it is empty and not compared.
  struct Case {
    const char* path;
    ImageCause cause;
    const char* found;
  };
  // The rows keep three failures apart. not_found is for a name that could exist but does not,
  // with characters such as + ; [ ] = and blanks, which long names allow, and for a path that goes
  // on behind a file. bad_path is for names that cannot exist, with * or : or a tab, and for "..".
  // is_folder is for a path that ends at a folder, and the empty path counts as the lowest drive's
  // root.
  const std::vector<Case> cases = {
      {"D:\\VZ\\VZ.EXE", ImageCause::none, "D:\\VZ\\VZ.EXE"},
      {"d:/vz/vz.exe", ImageCause::none, "D:\\VZ\\VZ.EXE"},
      {"F:\\old\\VZ.exe", ImageCause::none, "F:\\OLD\\VZ.EXE"},
      {"D:VZ\\\\VZ.EXE", ImageCause::none, "D:\\VZ\\VZ.EXE"},
      {"\\DOS\\README.TXT", ImageCause::none, "C:\\DOS\\README.TXT"},
      {"dos/readme.txt", ImageCause::none, "C:\\DOS\\README.TXT"},
      {"C:\\DOS\\EIGHTCHR", ImageCause::none, "C:\\DOS\\EIGHTCHR"},
      {"C:\\DOS.\\EIGHTCHR.", ImageCause::none, "C:\\DOS\\EIGHTCHR"},
      {"C:\\DOS\\EIGHTCHR.T", ImageCause::not_found, ""},
      {"C:\\DOS\\NINECHARS", ImageCause::not_found, ""},
      {"C:\\DOS\\.TXT", ImageCause::not_found, ""},
      {"C:\\DOS\\A.B.C", ImageCause::not_found, ""},
      {"\\VZ\\VZ.EXE", ImageCause::not_found, ""},
      {"G:\\VZ\\VZ.EXE", ImageCause::no_such_drive, ""},
      {"A:\\VZ\\VZ.EXE", ImageCause::no_such_drive, ""},
      {"D:\\VZ", ImageCause::is_folder, ""},
      {"D:\\VZ\\", ImageCause::is_folder, ""},
      {"D:\\", ImageCause::is_folder, ""},
      {"", ImageCause::is_folder, ""},
      {"D:\\VZ\\VZ.EXE\\MORE", ImageCause::not_found, ""},
      {"D:\\VZ\\NONE.EXE", ImageCause::not_found, ""},
      {"D:\\VZ\\LONGERNAME.EXE", ImageCause::not_found, ""},
      {"D:\\VZ\\VZ.EXEC", ImageCause::not_found, ""},
      {"D:\\VZ\\V*.EXE", ImageCause::bad_path, ""},
      {"D:\\VZ\\V:Z.EXE", ImageCause::bad_path, ""},
      {"D:\\VZ\\V\tZ.EXE", ImageCause::bad_path, ""},
      {"D:\\VZ\\V+Z;[1]=,.EXE", ImageCause::not_found, ""},
      {"D:\\VZ\\V Z.EXE", ImageCause::not_found, ""},
      {"D:\\VZ\\..\\VZ\\VZ.EXE", ImageCause::bad_path, ""},
  };
  for (const Case& c : cases) {
    InnerFile file;
    const ImageError result = image.resolve(c.path, file);
    EXPECT_EQ(result.cause, c.cause) << c.path << ": " << image_cause_text(result.cause);
    if (c.cause == ImageCause::none) {
      EXPECT_EQ(file.path(), c.found) << c.path;
    }
  }
  // A name may be as long as a long name can be, and no longer.
  InnerFile other;
  EXPECT_EQ(image.resolve("D:\\VZ\\" + std::string(255, 'n'), other).cause, ImageCause::not_found);
  EXPECT_EQ(image.resolve("D:\\VZ\\" + std::string(256, 'n'), other).cause, ImageCause::bad_path);
  // The limit holds for one name and not for the path: this one has 268 characters and is still
  // only not found.
  EXPECT_EQ(image.resolve("D:\\VZ\\" + std::string(255, 'n') + "\\VZ.EXE", other).cause, ImageCause::not_found);
  // A path that the lowest drive lacks, looked for on the others.
  const std::vector<std::pair<std::string, std::string>> elsewhere = {
      {"VZ\\VZ.EXE", "D:\\VZ\\VZ.EXE"},
      {"\\old\\vz.exe", "F:\\OLD\\VZ.EXE"},
      {"D:\\OLD\\VZ.EXE", ""},
      {"C:\\VZ\\VZ.EXE", ""},
      {"DOS\\NONE.TXT", ""},
  };
  // A path with a letter is not looked for elsewhere: D:\OLD\VZ.EXE fails although F: has that
  // file. `other` is used again for each row, so a failed search must also clear the path that an
  // earlier one left there.
  for (const auto& [path, found] : elsewhere) {
    EXPECT_EQ(image.find_on_other_drives(path, other), !found.empty()) << path;
    EXPECT_EQ(other.path(), found) << path;
  }
  // A letter that names no drive is told with those there are.
  EXPECT_EQ(image.resolve("G:\\VZ\\VZ.EXE", other).drives,
            drive_bit('C') | drive_bit('D') | drive_bit('E') | drive_bit('F'));

  InnerFiles found;
  ASSERT_TRUE(image.find_vz_exe(found).ok());
  // A path that the search tells must lead resolve back to the same entry, so a user can pass it
  // on as it was printed.
  for (std::size_t i = 0; i < found.count; ++i) {
    InnerFile file;
    ASSERT_TRUE(image.resolve(found.files[i].path(), file).ok());
    EXPECT_EQ(file.entry_offset, found.files[i].entry_offset);
    EXPECT_EQ(file.first_cluster, found.files[i].first_cluster);
    EXPECT_EQ(file.size, found.files[i].size);
  }
}

// A name of the path is a short name or a long one, in any case of its ASCII
// letters; the path found is told with the short names. A long name whose entry's
// checksum is not its short entry's is none.
TEST_F(RealImages, LongNamesLeadToTheirFilesAsTheirShortNamesDo) {
  run("cp long.img badsum.img");
  const std::vector<std::uint8_t> bytes = dir_->read("long.img");
  // The start of the folder's long-name entry, its letters as two bytes each. The entry's first
  // byte belongs to the pattern so that `piece` points at the start of the entry, from which
  // LDIR_CHKSUM counts.
  const std::vector<std::uint8_t> tarvelin = {0x41, 'T', 0, 'a', 0, 'r', 0, 'v', 0, 'e', 0};
  const auto piece = std::search(bytes.begin(), bytes.end(), tarvelin.begin(), tarvelin.end());
  ASSERT_NE(piece, bytes.end());
  const auto checksum_at = static_cast<std::size_t>(piece - bytes.begin()) + layout::LDIR_CHKSUM;
  // Flipping one bit is sure to give another checksum. The write goes to the copy, and the offset
  // found in long.img holds there because the two files are otherwise equal.
  testing::write_bytes("badsum.img", checksum_at, {static_cast<std::uint8_t>(bytes[checksum_at] ^ 0x01U)});

  struct Case {
    const char* image;
    const char* path;
    ImageCause cause;
    const char* found;
  };
  const char* const vz = "A:\\PROGRA~1\\TARVEL~1\\VZ.EXE";
  const char* const readme = "A:\\GAMES\\README~1.TXT";
  // Long and short names may be mixed within one path, but a long name must match as a whole:
  // "Tarvelin" and "Tarvelin VZ VZ" find nothing. In badsum.img one folder loses its long name and
  // nothing else: its short name still works, and so does the long name in Games.
  const std::vector<Case> cases = {
      {"long.img", "A:\\Program Files\\Tarvelin VZ\\VZ.EXE", ImageCause::none, vz},
      {"long.img", "program files/TARVELIN vz/vz.exe", ImageCause::none, vz},
      {"long.img", "\\PROGRA~1\\tarvel~1\\VZ.EXE", ImageCause::none, vz},
      {"long.img", "Program Files\\TARVEL~1\\VZ.EXE", ImageCause::none, vz},
      {"long.img", "GAMES\\read ME first.TXT", ImageCause::none, readme},
      {"long.img", "Games\\README~1.TXT", ImageCause::none, readme},
      {"long.img", "Program Files\\Tarvelin\\VZ.EXE", ImageCause::not_found, ""},
      {"long.img", "Program Files\\Tarvelin VZ VZ\\VZ.EXE", ImageCause::not_found, ""},
      {"long.img", "Program\\VZ.EXE", ImageCause::not_found, ""},
      {"long.img", "Games\\Read me first.txt\\VZ.EXE", ImageCause::not_found, ""},
      {"long.img", "Program Files\\Tarvelin VZ", ImageCause::is_folder, ""},
      {"badsum.img", "Program Files\\Tarvelin VZ\\VZ.EXE", ImageCause::not_found, ""},
      {"badsum.img", "Program Files\\TARVEL~1\\VZ.EXE", ImageCause::none, vz},
      {"badsum.img", "Games\\Read me first.txt", ImageCause::none, readme},
  };
  for (const Case& c : cases) {
    FileSource source(c.image);
    DiskImage image(source);
    ASSERT_TRUE(image.open().ok()) << c.image;
    InnerFile file;
    const ImageError result = image.resolve(c.path, file);
    EXPECT_EQ(result.cause, c.cause) << c.image << " " << c.path << ": " << image_cause_text(result.cause);
    // A failed path has no file to compare; whether it should have failed was checked above.
    if (!result.ok()) continue;
    EXPECT_EQ(file.path(), c.found) << c.image << " " << c.path;
    // mtools gets the short names whatever form the row used, since the long ones have blanks that
    // the shell would split at.
    if (file.path() == vz) expect_mapped_like_mtools(image, c.image, 0, file, "PROGRA~1/TARVEL~1/VZ.EXE");
  }
}

TEST_F(RealImages, DisksWithoutAFatDriveAreRefusedForWhatTheyHold) {
  // Made here and not in the suite's set-up, as no other test uses these two disks.
  run("truncate -s 8M linux.img");
  run("printf 'label: dos\\nstart=2048, type=83\\n' | sfdisk -q linux.img");
  run("truncate -s 8M gpt.img");
  run("printf 'label: gpt\\nstart=2048, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\\n' | sfdisk -q gpt.img");
  {
    FileSource source("linux.img");
    DiskImage image(source);
    EXPECT_EQ(image.open().cause, ImageCause::no_fat_drive);
    // The partitions must be there although open() failed, so that a message can name what the
    // disk holds.
    ASSERT_EQ(image.partitions().size(), 1U);
    EXPECT_EQ(image.partitions()[0].type, 0x83);
    EXPECT_EQ(partition_type_name(image.partitions()[0].type), "Linux");
  }
  {
    FileSource source("gpt.img");
    DiskImage image(source);
    // A GPT disk also carries a protective MBR, so the reader has to tell it from a DOS disk that
    // merely lacks a FAT partition.
    EXPECT_EQ(image.open().cause, ImageCause::gpt_disk);
  }
  {
    FileSource source("vz.exe");
    DiskImage image(source);
    EXPECT_EQ(image.open().cause, ImageCause::not_an_image);
    // A file that is no image must be refused on its first sector, before anything else is read.
    EXPECT_LE(image.bytes_read(), 512U);
  }
}

}  // namespace
}  // namespace zaruz

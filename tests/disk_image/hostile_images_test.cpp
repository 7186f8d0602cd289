// Images with faults made byte by byte: each is refused for its own cause, never
// read past, never looped in.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "image_tools.h"

namespace zaruz {
namespace {

using testing::expect_map_inside;
using testing::FatBuilder;
using testing::MemorySource;
using testing::partitioned;
using testing::PartitionPlan;
using testing::put_table_entry;

// The form a FAT folder entry holds: eight characters of name and three of extension, padded with
// blanks and without the dot.
constexpr const char* VZ_EXE = "VZ      EXE";

// A volume with A:\VZ\VZ.EXE of three clusters: the folder in cluster 2, the file in
// 3, 4 and 5.
FatBuilder volume_with_vz() {
  FatBuilder fat;
  fat.entry(FatBuilder::ROOT, 0, "VZ         ", FatBuilder::FOLDER, 2, 0);
  fat.chain({2});
  // 1500 bytes need three clusters of 512, and the last one is only partly used. The damaged
  // chains further down rely on this number.
  fat.entry(2, 0, VZ_EXE, FatBuilder::FILE, 3, 1500);
  fat.chain({3, 4, 5});
  return fat;
}

struct Outcome {
  ImageCause cause;
  // A view only, and open_image returns it after the image and its source are gone. It must
  // therefore point to text that outlives both.
  std::string_view detail;
};

Outcome open_image(std::vector<std::uint8_t> bytes) {
  MemorySource source(std::move(bytes));
  DiskImage image(source);
  const ImageError error = image.open();
  return {error.cause, error.detail};
}

// Pins the exact reads on a healthy volume, so that the refusals in the other tests can be put
// down to the damage and not to the builder.
TEST(HostileImages, TheBuilderMakesAVolumeTheReaderReadsOnlyWhereItsSearchAndMapLead) {
  FatBuilder fat = volume_with_vz();
  // Entries after the end marks, which the search must not read on to.
  fat.entry(FatBuilder::ROOT, 2, "LATE    EXE", FatBuilder::FILE, 0, 0);
  // Slot 1 of both folders stays zero, which is the end mark, so these entries lie behind it. If
  // the search read on, the total would not be 1.
  fat.entry(2, 2, "LATE    EXE", FatBuilder::FILE, 0, 0);
  MemorySource source(fat.bytes);
  DiskImage image(source);
  ASSERT_TRUE(image.open().ok());
  InnerFiles found;
  ASSERT_TRUE(image.find_vz_exe(found).ok());
  ASSERT_EQ(found.total, 1U);
  EXPECT_EQ(found.files[0].path(), "A:\\VZ\\VZ.EXE");
  FileMap map;
  ASSERT_TRUE(image.map_file(found.files[0], map).ok());
  // Clusters 3, 4 and 5 lie side by side and become one extent. Its length is the file's 1500
  // bytes, not the 1536 of its clusters.
  ASSERT_EQ(map.extent_count, 1U);
  EXPECT_EQ(map.extents[0].offset, FatBuilder::cluster_offset(3));
  EXPECT_EQ(map.extents[0].length, 1500U);
  expect_map_inside(image, found.files[0], map);
  std::vector<std::uint8_t> head(map.head_bytes);
  ASSERT_TRUE(image.read_head(map, head).ok());

  const std::uint64_t end = fat.bytes.size();
  // Offset and length of each read, in order. The layout behind the numbers is the boot sector at
  // 0, the two FATs at 512 and 1024, and the root folder at 1536.
  const std::vector<std::pair<std::uint64_t, std::size_t>> expected = {
      {0, 512},                                // the boot sector
      {end - 512, 512},                        // where a VHD footer would be
      {1536, 512},                             // the root folder, to its end mark
      {FatBuilder::cluster_offset(2), 512},    // VZ, to its end mark
      {512, 512},                              // the first FAT's sector, for the file's chain
      {FatBuilder::cluster_offset(3), 1500}};  // the head
  EXPECT_EQ(source.reads, expected);
  // Five single sectors and the head: 2560 + 1500 = 4060 bytes.
  EXPECT_EQ(image.bytes_read(), 5 * 512U + 1500);
}

// Each case changes a good volume in one respect and names the field that must be blamed. The
// checks come in some order inside open, so a change has to leave the other fields plausible or
// the wrong field is reported.
TEST(HostileImages, ImpossibleBootSectorFieldsRefuseTheImage) {
  struct Case {
    const char* name;
    std::function<void(FatBuilder&)> damage;
    std::string_view detail;
  };
  // The values sit on both sides of the rules: 513 is no power of two, 8192 is one but too large,
  // and 96 is a multiple of 32 yet no power of two.
  const std::vector<Case> cases = {
      {"bytes per sector 0", [](FatBuilder& f) { f.set16(0x0B, 0); }, "bytes per sector"},
      {"bytes per sector 513", [](FatBuilder& f) { f.set16(0x0B, 513); }, "bytes per sector"},
      {"bytes per sector 8192", [](FatBuilder& f) { f.set16(0x0B, 8192); }, "bytes per sector"},
      {"sectors per cluster 0", [](FatBuilder& f) { f.bytes[0x0D] = 0; }, "sectors per cluster"},
      {"sectors per cluster 3", [](FatBuilder& f) { f.bytes[0x0D] = 3; }, "sectors per cluster"},
      {"sectors per cluster 96", [](FatBuilder& f) { f.bytes[0x0D] = 96; }, "sectors per cluster"},
      {"no reserved sector", [](FatBuilder& f) { f.set16(0x0E, 0); }, "reserved sectors"},
      {"no FAT", [](FatBuilder& f) { f.bytes[0x10] = 0; }, "number of FATs"},
      {"200 FATs", [](FatBuilder& f) { f.bytes[0x10] = 200; }, "number of FATs"},
      {"no root entries", [](FatBuilder& f) { f.set16(0x11, 0); }, "root folder entries"},
      {"no total sectors", [](FatBuilder& f) { f.set16(0x13, 0); }, "total sectors"},
      {"more sectors than the image",
       [](FatBuilder& f) {
         // A zero in the 16-bit sector count sends the reader to the 32-bit count at 0x20. The two
         // halves written there make 0x00FFFFFF sectors, far more than the image has.
         f.set16(0x13, 0);
         f.set16(0x20, 0xFFFF);
         f.set16(0x22, 0x00FF);
       },
       "total sectors"},
      {"one sector more than the image", [](FatBuilder& f) { f.set16(0x13, FatBuilder::SECTORS + 1); },
       "total sectors"},
      {"a FAT too small for the clusters",
       [](FatBuilder& f) {
         // The image grows along with the count so that the total is believable. What is left
         // wrong is the FAT: its one sector holds at most 341 entries of 12 bits, for about 8000
         // clusters.
         f.bytes.resize(8192 * 512);
         f.set16(0x13, 8192);
       },
       "sectors per FAT"},
      {"a FAT32 form with no FAT size", [](FatBuilder& f) { f.set16(0x16, 0); }, "sectors per FAT"},
      {"system areas fill the drive", [](FatBuilder& f) { f.set16(0x0E, FatBuilder::SECTORS - 3); },
       "no room for a cluster"},
      {"no 55 AA at the end", [](FatBuilder& f) { f.bytes[511] = 0; }, ""},
  };
  for (const Case& c : cases) {
    FatBuilder fat = volume_with_vz();
    c.damage(fat);
    const Outcome outcome = open_image(fat.bytes);
    // A case without a detail is one where the sector is not taken for a boot sector at all. Its
    // cause differs, and there is no field to compare.
    if (c.detail.empty()) {
      EXPECT_EQ(outcome.cause, ImageCause::not_an_image) << c.name;
      continue;
    }
    EXPECT_EQ(outcome.cause, ImageCause::bad_boot_sector) << c.name << ": " << image_cause_text(outcome.cause);
    EXPECT_EQ(outcome.detail, c.detail) << c.name;
  }
}

// The damage is in the file's chain and not in the folders, so open and the search must still
// succeed, and only map_file may refuse.
TEST(HostileImages, FilesWhoseChainsAreDamagedAreRefusedWhenMapped) {
  struct Case {
    const char* name;
    std::function<void(FatBuilder&)> damage;
    ImageCause cause;
  };
  // The undamaged chain is 3, 4, 5 and its end, for a size that needs exactly three clusters. Each
  // case breaks one link, the first cluster or the size.
  const std::vector<Case> cases = {
      {"a chain that loops back to its start", [](FatBuilder& f) { f.set_fat(5, 3); }, ImageCause::chain_loop},
      {"a chain that loops on itself", [](FatBuilder& f) { f.set_fat(4, 4); }, ImageCause::chain_loop},
      {"a long loop",
       [](FatBuilder& f) {
         // A million bytes need 1954 clusters, more than the drive has. The chain runs from 3 to
         // 200 and then goes back to 150, so the loop must be found before the chain can satisfy
         // the size.
         f.entry(2, 0, VZ_EXE, FatBuilder::FILE, 3, 1000000);
         for (std::uint32_t c = 3; c < 200; ++c) f.set_fat(c, c + 1);
         f.set_fat(200, 150);
       },
       ImageCause::chain_loop},
      {"a chain that ends before the size", [](FatBuilder& f) { f.set_fat(4, FatBuilder::END); },
       ImageCause::chain_too_short},
      {"a chain that goes on past the size",
       [](FatBuilder& f) {
         // The size is used up after cluster 5, so the link to 6 is one too many. A link from 5
         // back to 4 at the same place is reported as a loop instead, because 4 is already part of
         // the chain.
         f.chain({3, 4, 5, 6});
       },
       ImageCause::chain_too_long},
      {"a chain through every cluster of the drive",
       [](FatBuilder& f) {
         // Cluster numbers start at 2, so CLUSTERS + 1 is the last one. The reader can stop at the
         // fourth cluster and does not need to follow the chain to its end.
         for (std::uint32_t c = 3; c < FatBuilder::CLUSTERS + 1; ++c) f.set_fat(c, c + 1);
       },
       ImageCause::chain_too_long},
      {"a chain that hops back to its second cluster right after its last", [](FatBuilder& f) { f.set_fat(5, 4); },
       ImageCause::chain_loop},
      {"a first cluster past the end", [](FatBuilder& f) { f.entry(2, 0, VZ_EXE, FatBuilder::FILE, 254, 1500); },
       ImageCause::bad_cluster},
      {"a first cluster of 1", [](FatBuilder& f) { f.entry(2, 0, VZ_EXE, FatBuilder::FILE, 1, 1500); },
       ImageCause::bad_cluster},
      {"a next cluster past the end", [](FatBuilder& f) { f.set_fat(4, 0xFF0); }, ImageCause::bad_cluster},
      {"a free cluster in the chain", [](FatBuilder& f) { f.set_fat(4, 0); }, ImageCause::bad_cluster},
      {"a cluster marked bad", [](FatBuilder& f) { f.set_fat(4, 0xFF7); }, ImageCause::bad_cluster},
      {"a size of 0 with no cluster", [](FatBuilder& f) { f.entry(2, 0, VZ_EXE, FatBuilder::FILE, 0, 0); },
       ImageCause::none},
  };
  for (const Case& c : cases) {
    FatBuilder fat = volume_with_vz();
    c.damage(fat);
    MemorySource source(fat.bytes);
    DiskImage image(source);
    ASSERT_TRUE(image.open().ok()) << c.name;
    InnerFiles found;
    ASSERT_TRUE(image.find_vz_exe(found).ok()) << c.name;
    ASSERT_EQ(found.count, 1U) << c.name;
    FileMap map;
    const ImageError mapped = image.map_file(found.files[0], map);
    EXPECT_EQ(mapped.cause, c.cause) << c.name << ": " << image_cause_text(mapped.cause);
    // A refused file must leave an empty map, so that no extent of a broken chain can be used by
    // mistake. The letter is A because the image is a bare volume without a partition table.
    if (c.cause != ImageCause::none) {
      EXPECT_EQ(mapped.drive, 'A') << c.name;
      EXPECT_EQ(map.extent_count, 0U) << c.name;
    }
  }
}

// Folders A to Z nested `depth` deep under the root, one cluster each from 2 on,
// with VZ.EXE in the deepest.
FatBuilder nested(std::uint32_t depth) {
  // Each folder is named D, and level n lies in cluster n + 1. With a depth of 3 the root leads to
  // clusters 2, 3 and 4, and the file's entry is in cluster 4.
  FatBuilder fat;
  fat.entry(FatBuilder::ROOT, 0, "D          ", FatBuilder::FOLDER, 2, 0);
  for (std::uint32_t level = 1; level <= depth; ++level) {
    const std::uint32_t cluster = 1 + level;
    fat.chain({cluster});
    if (level < depth) fat.entry(cluster, 0, "D          ", FatBuilder::FOLDER, cluster + 1, 0);
  }
  // The file has no size and no cluster, so its entry alone makes it a match and the FAT needs no
  // chain for it.
  fat.entry(1 + depth, 0, VZ_EXE, FatBuilder::FILE, 0, 0);
  return fat;
}

// Covers what could keep a search busy without end: folders that lead back to themselves, chains
// that do not end, great depth, and sheer numbers.
TEST(HostileImages, DamagedFoldersStopTheSearchWithACause) {
  struct Case {
    const char* name;
    std::function<FatBuilder()> make;
    ImageCause cause;
  };
  const std::vector<Case> cases = {
      {"a folder that holds its parent",
       [] {
         // VZ in cluster 2 holds SUB in cluster 6, whose entry BACK leads to cluster 2 again.
         FatBuilder f = volume_with_vz();
         f.entry(2, 1, "SUB        ", FatBuilder::FOLDER, 6, 0);
         f.chain({6});
         f.entry(6, 0, "BACK       ", FatBuilder::FOLDER, 2, 0);
         return f;
       },
       ImageCause::directory_cycle},
      {"a folder that holds itself",
       [] {
         FatBuilder f = volume_with_vz();
         f.entry(2, 1, "SELF       ", FatBuilder::FOLDER, 2, 0);
         return f;
       },
       ImageCause::directory_cycle},
      {"a folder past the end",
       [] {
         FatBuilder f = volume_with_vz();
         f.entry(2, 1, "FAR        ", FatBuilder::FOLDER, 9999, 0);
         return f;
       },
       ImageCause::bad_cluster},
      {"a folder whose chain loops",
       [] {
         FatBuilder f = volume_with_vz();
         // A cluster holds 16 entries. Filling slots 1 to 15 with deleted entries leaves no end
         // mark in it, so the search has to follow the folder's chain and meets the damaged link.
         // With one zero entry it would stop before.
         for (std::size_t slot = 1; slot < 16; ++slot) f.entry(2, slot, "\xE5OLD    TXT", FatBuilder::FILE, 0, 0);
         f.set_fat(2, 2);
         return f;
       },
       ImageCause::chain_loop},
      {"a folder whose chain reaches a free cluster",
       [] {
         FatBuilder f = volume_with_vz();
         for (std::size_t slot = 1; slot < 16; ++slot) f.entry(2, slot, "\xE5OLD    TXT", FatBuilder::FILE, 0, 0);
         f.set_fat(2, 0);
         return f;
       },
       ImageCause::bad_cluster},
      {"64 folders deep", [] { return nested(64); }, ImageCause::none},
      {"65 folders deep", [] { return nested(65); }, ImageCause::too_deep},
      {"16 folders in each of 6 levels, all the same below",
       [] {
         // No folder here holds itself and the depth is small, so neither of those limits applies.
         // But each of the 16 entries leads to the same next cluster, and the count multiplies at
         // each level: 16 to the 7th power is about 268 million entries. Only a limit on the
         // number of entries ends this.
         FatBuilder f;
         for (std::size_t slot = 0; slot < 16; ++slot) f.entry(FatBuilder::ROOT, slot, "D          ", 0x10, 2, 0);
         for (std::uint32_t cluster = 2; cluster < 8; ++cluster) {
           f.chain({cluster});
           for (std::size_t slot = 0; slot < 16; ++slot) f.entry(cluster, slot, "D          ", 0x10, cluster + 1, 0);
         }
         f.chain({8});
         return f;
       },
       ImageCause::too_many_entries},
  };
  for (const Case& c : cases) {
    MemorySource source(c.make().bytes);
    DiskImage image(source);
    ASSERT_TRUE(image.open().ok()) << c.name;
    InnerFiles found;
    const ImageError result = image.find_vz_exe(found);
    EXPECT_EQ(result.cause, c.cause) << c.name << ": " << image_cause_text(result.cause);
    if (c.cause == ImageCause::none) {
      EXPECT_EQ(found.total, 1U) << c.name;
    }
  }

  // Looking up a path has the same depth limit as the search: 65 folders are refused, 64 are
  // found.
  MemorySource deep(nested(65).bytes);
  DiskImage image(deep);
  ASSERT_TRUE(image.open().ok());
  std::string path;
  for (int level = 0; level < 65; ++level) path += "\\D";
  InnerFile file;
  EXPECT_EQ(image.resolve(path + "\\VZ.EXE", file).cause, ImageCause::too_deep);
  MemorySource shallower(nested(64).bytes);
  DiskImage image_64(shallower);
  ASSERT_TRUE(image_64.open().ok());
  // Takes off one "\D", which leaves the 64 levels that this image has.
  path.resize(path.size() - 2);
  EXPECT_TRUE(image_64.resolve(path + "\\VZ.EXE", file).ok());
}

// Entries that resemble VZ.EXE but are not live files must not match: a deleted one, one with the
// volume label attribute 0x08, a long-name piece with 0x0F, and a folder. Case and the read-only,
// hidden and system attributes make no difference.
TEST(HostileImages, OnlyLiveShortNamesOfFilesMatch) {
  FatBuilder fat;
  fat.entry(FatBuilder::ROOT, 0, "\xE5Z      EXE", FatBuilder::FILE, 0, 0);
  fat.entry(FatBuilder::ROOT, 1, "VZ      EXE", 0x08, 0, 0);
  fat.entry(FatBuilder::ROOT, 2, "VZ      EXE", 0x0F, 0, 0);
  fat.entry(FatBuilder::ROOT, 3, "VZ      EXE", FatBuilder::FOLDER, 2, 0);
  fat.chain({2});
  fat.entry(FatBuilder::ROOT, 4, "vz      exe", FatBuilder::FILE, 0, 0);
  fat.entry(FatBuilder::ROOT, 5, "VZ      EX ", FatBuilder::FILE, 0, 0);
  fat.entry(FatBuilder::ROOT, 6, "VZ       EXE", FatBuilder::FILE, 0, 0);
  fat.entry(2, 0, "Vz      ExE", 0x27, 0, 0);  // read-only, hidden, system
  // After the end mark nothing counts.
  fat.entry(FatBuilder::ROOT, 8, VZ_EXE, FatBuilder::FILE, 0, 0);
  // Slot 7 was never written, so it is the end mark in front of the entry at slot 8.
  MemorySource source(fat.bytes);
  DiskImage image(source);
  ASSERT_TRUE(image.open().ok());
  InnerFiles found;
  ASSERT_TRUE(image.find_vz_exe(found).ok());
  // A folder's files come where the folder's entry is.
  ASSERT_EQ(found.total, 2U);
  // The folder VZ.EXE is at slot 3 and the file vz.exe at slot 4. What is inside the folder is
  // therefore listed first, with the names in the case in which they are stored.
  EXPECT_EQ(found.files[0].path(), "A:\\VZ.EXE\\Vz.ExE");
  EXPECT_EQ(found.files[1].path(), "A:\\vz.exe");
  EXPECT_EQ(found.files[1].entry_offset, fat.entry_offset(FatBuilder::ROOT, 4));

  InnerFile file;
  // The folder and the file vz.exe both match this path. The folder's entry comes first and
  // decides the answer, so the result is is_folder and not the file.
  EXPECT_EQ(image.resolve("A:\\VZ.EXE", file).cause, ImageCause::is_folder);
  ASSERT_TRUE(image.resolve("a:\\vz.exe\\VZ.EXE", file).ok());
  EXPECT_EQ(file.entry_offset, fat.entry_offset(2, 0));
}

// A:\D, a folder of two clusters: 32 entries.
constexpr std::uint32_t LONG_FOLDER = 2;

// Two clusters are needed because the longest name here takes 20 pieces and a short entry, 21
// slots, while one cluster has 16.
FatBuilder volume_with_long_folder() {
  FatBuilder fat;
  fat.entry(FatBuilder::ROOT, 0, "D          ", FatBuilder::FOLDER, LONG_FOLDER, 0);
  fat.chain({LONG_FOLDER, LONG_FOLDER + 1});
  return fat;
}

// Rotates the sum right by one bit and adds the next character, for all 11 characters; a sum of
// 0x01 becomes 0x80 before the addition. The name must be given in the padded form without a dot,
// as the blanks count too.
std::uint8_t checksum_of(const char* short_name) {
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < 11; ++i) {
    sum = static_cast<std::uint8_t>(((sum & 1U) << 7U) + (sum >> 1U) + static_cast<std::uint8_t>(short_name[i]));
  }
  return sum;
}

// Piece `number` of `name`, as the entry at `slot` of A:\D: its 13 characters, the
// name's end as 0000 and then FFFF.
void put_piece(FatBuilder& fat, std::size_t slot, std::u16string_view name, std::size_t number, std::uint8_t ordinal,
               std::uint8_t checksum) {
  // Writes over whatever the slot held. `number` counts from 1 and selects the characters, while
  // `ordinal` is the byte stored in the entry; they are separate so that a test can store a piece
  // under a number that does not fit its text.
  std::uint8_t* entry = fat.bytes.data() + fat.entry_offset(LONG_FOLDER, slot);
  std::fill(entry, entry + 32, 0);
  entry[0] = ordinal;
  entry[11] = 0x0F;
  entry[13] = checksum;
  // The characters lie in three runs of 5, 6 and 2, with the attribute, checksum and cluster
  // fields between them.
  constexpr std::size_t CHARACTER_AT[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
  for (std::size_t i = 0; i < 13; ++i) {
    const std::size_t k = (number - 1) * 13 + i;
    // For the 22 characters of EDITOR, piece 2 covers the positions 13 to 25: nine characters,
    // 0000 at position 22, and FFFF in the last three. A name whose length is a multiple of 13
    // gets no 0000 at all.
    const std::uint16_t c = k < name.size() ? name[k] : k == name.size() ? 0 : 0xFFFF;
    entry[CHARACTER_AT[i]] = static_cast<std::uint8_t>(c & 0xFFU);
    entry[CHARACTER_AT[i] + 1] = static_cast<std::uint8_t>(c >> 8U);
  }
}

// The pieces of `name` from `slot` on, the last first, then the short entry of a
// file, as Windows writes them; the slot after them.
std::size_t put_named(FatBuilder& fat, std::size_t slot, std::u16string_view name, const char* short_name) {
  // Rounds up: 22 characters give 34 / 13 = 2 pieces, and 255 give 20.
  const std::size_t pieces = (name.size() + 12) / 13;
  for (std::size_t n = pieces; n >= 1; --n) {
    // The piece written first carries the highest number with the mark 0x40 added, so for two
    // pieces it is 0x42 and then 0x01. Each piece repeats the checksum of the short name it
    // belongs to.
    put_piece(fat, slot++, name, n, static_cast<std::uint8_t>(n == pieces ? n | 0x40U : n), checksum_of(short_name));
  }
  fat.entry(LONG_FOLDER, slot, short_name, FatBuilder::FILE, 0, 0);
  return slot + 1;
}

constexpr std::u16string_view EDITOR = u"Tarvelin VZ Editor.exe";  // two pieces
constexpr const char* EDITOR_SHORT = "TARVEL~1EXE";

// When the pieces are not a whole and matching sequence, the long name must not be found, but the
// file must stay reachable by its short name. Most cases look up both.
TEST(HostileImages, ALongNameCountsOnlyAsAWholeSequenceWithItsShortEntrysChecksum) {
  // As mtools wrote it for "Program Files".
  ASSERT_EQ(checksum_of("PROGRA~1   "), 0x20);
  struct Lookup {
    std::string path;  // in A:\D
    int slot;          // of the entry found; -1 for none
  };
  struct Case {
    const char* name;
    std::function<void(FatBuilder&)> make;
    std::vector<Lookup> lookups;
  };
  // Leaves piece 2 at slot 0, piece 1 at slot 1 and the short entry at slot 2, which the slot
  // numbers in the cases below refer to.
  const auto editor = [](FatBuilder& f) { put_named(f, 0, EDITOR, EDITOR_SHORT); };
  // Makes a case that writes the good sequence and then sets one byte, `at` within the entry at
  // `slot`. The inner function captures by value, because it runs after this one has returned.
  const auto damaged = [editor](std::size_t slot, std::size_t at, std::uint8_t value) {
    return [editor, slot, at, value](FatBuilder& f) {
      editor(f);
      f.bytes[f.entry_offset(LONG_FOLDER, slot) + at] = value;
    };
  };
  const std::uint8_t checksum = checksum_of(EDITOR_SHORT);
  const std::vector<Case> cases = {
      {"a whole sequence",
       editor,
       {{"Tarvelin VZ Editor.exe", 2}, {"TARVELIN vz editor.EXE", 2}, {"tarvel~1.exe", 2}, {"Tarvelin VZ", -1}}},
      {"the last piece's checksum is wrong",
       damaged(0, 13, checksum ^ 1U),
       {{"Tarvelin VZ Editor.exe", -1}, {"TARVEL~1.EXE", 2}}},
      {"piece 1's checksum is wrong",
       damaged(1, 13, checksum ^ 0x80U),
       {{"Tarvelin VZ Editor.exe", -1}, {"TARVEL~1.EXE", 2}}},
      {"the short name is not the one the pieces were made for",
       [editor](FatBuilder& f) {
         editor(f);
         // The pieces still hold the checksum of TARVEL~1, so they no longer belong to the entry
         // behind them.
         f.entry(LONG_FOLDER, 2, "TARVEL~2EXE", FatBuilder::FILE, 0, 0);
       },
       {{"Tarvelin VZ Editor.exe", -1}, {"TARVEL~2.EXE", 2}}},
      {"the last piece without its mark", damaged(0, 0, 0x02), {{"Tarvelin VZ Editor.exe", -1}}},
      {"a piece deleted", damaged(0, 0, 0xE5), {{"Tarvelin VZ Editor.exe", -1}, {"TARVEL~1.EXE", 2}}},
      {"the pieces in the wrong order",
       [](FatBuilder& f) {
         put_named(f, 0, EDITOR, EDITOR_SHORT);
         // Each piece is right in itself, but number 1 now stands before number 2, and the piece
         // with the mark has to come first.
         put_piece(f, 0, EDITOR, 1, 0x01, checksum_of(EDITOR_SHORT));
         put_piece(f, 1, EDITOR, 2, 0x42, checksum_of(EDITOR_SHORT));
       },
       {{"Tarvelin VZ Editor.exe", -1}}},
      {"a piece missing",
       [](FatBuilder& f) {
         put_named(f, 0, EDITOR, EDITOR_SHORT);
         f.entry(LONG_FOLDER, 1, "\xE5OLD    TXT", FatBuilder::FILE, 0, 0);
       },
       {{"Tarvelin VZ Editor.exe", -1}, {"TARVEL~1.EXE", 2}}},
      {"a piece more than the mark tells",
       [](FatBuilder& f) {
         // The mark announces two pieces and three follow, with number 2 present twice. The short
         // entry moves to slot 3.
         put_piece(f, 0, EDITOR, 2, 0x42, checksum_of(EDITOR_SHORT));
         put_piece(f, 1, EDITOR, 2, 0x02, checksum_of(EDITOR_SHORT));
         put_piece(f, 2, EDITOR, 1, 0x01, checksum_of(EDITOR_SHORT));
         f.entry(LONG_FOLDER, 3, EDITOR_SHORT, FatBuilder::FILE, 0, 0);
       },
       {{"Tarvelin VZ Editor.exe", -1}, {"TARVEL~1.EXE", 3}}},
      {"a mark of three pieces over two",
       [](FatBuilder& f) {
         // 0x43 announces three pieces, but the next one is number 1, so number 2 is missing.
         put_piece(f, 0, EDITOR, 2, 0x43, checksum_of(EDITOR_SHORT));
         put_piece(f, 1, EDITOR, 1, 0x01, checksum_of(EDITOR_SHORT));
         f.entry(LONG_FOLDER, 2, EDITOR_SHORT, FatBuilder::FILE, 0, 0);
       },
       {{"Tarvelin VZ Editor.exe", -1}}},
      {"a last piece that holds nothing of the name",
       [](FatBuilder& f) {
         // Piece 3 would begin at position 26, past the name's end at 22, and so holds nothing but
         // FFFF. Number, mark and checksum all fit, and the sequence must still be refused.
         put_piece(f, 0, EDITOR, 3, 0x43, checksum_of(EDITOR_SHORT));
         put_piece(f, 1, EDITOR, 2, 0x02, checksum_of(EDITOR_SHORT));
         put_piece(f, 2, EDITOR, 1, 0x01, checksum_of(EDITOR_SHORT));
         f.entry(LONG_FOLDER, 3, EDITOR_SHORT, FatBuilder::FILE, 0, 0);
       },
       {{"Tarvelin VZ Editor.exe", -1}, {"TARVEL~1.EXE", 3}}},
      {"a deleted entry between the pieces and the short entry",
       [](FatBuilder& f) {
         put_named(f, 0, EDITOR, EDITOR_SHORT);
         // Overwrites the short entry that put_named left at slot 2 and repeats it at slot 3. The
         // pieces count only for the entry directly behind them.
         f.entry(LONG_FOLDER, 2, "\xE5OLD    TXT", FatBuilder::FILE, 0, 0);
         f.entry(LONG_FOLDER, 3, EDITOR_SHORT, FatBuilder::FILE, 0, 0);
       },
       {{"Tarvelin VZ Editor.exe", -1}, {"TARVEL~1.EXE", 3}}},
      {"another file's entry between the pieces and the short entry",
       [](FatBuilder& f) {
         put_named(f, 0, EDITOR, EDITOR_SHORT);
         // The pieces now stand in front of OTHER.EXE, whose checksum is a different one, and must
         // not be carried over to the entry after it.
         f.entry(LONG_FOLDER, 2, "OTHER   EXE", FatBuilder::FILE, 0, 0);
         f.entry(LONG_FOLDER, 3, EDITOR_SHORT, FatBuilder::FILE, 0, 0);
       },
       {{"Tarvelin VZ Editor.exe", -1}, {"OTHER.EXE", 2}, {"TARVEL~1.EXE", 3}}},
      {"255 characters in 20 pieces",
       [](FatBuilder& f) { put_named(f, 0, std::u16string(255, u'n'), "NNNNNN~1   "); },
       {{std::string(255, 'N'), 20}}},
      {"ASCII letters alone fold",
       [](FatBuilder& f) { put_named(f, 0, u"\u00C4rger \u00E9t\u00E9.exe", "RGERT~1 EXE"); },
       {{"\xC3\x84RGER \xC3\xA9T\xC3\xA9.EXE", 1},
        {"\xC3\xA4rger \xC3\xA9t\xC3\xA9.exe", -1},
        {"\xC4rger \xE9t\xE9.exe", -1}}},
      {"a character beyond UCS-2",
       [](FatBuilder& f) { put_named(f, 0, u"\U0001F600.exe", "_~1     EXE"); },
       {{"\xF0\x9F\x98\x80.exe", 1}, {"\xF0\x9F\x98\x81.exe", -1}}},
      {"a short name wins over another entry's long name",
       [](FatBuilder& f) {
         // This takes slots 0 and 1, so the long name VZ.EXE comes earlier in the folder than the
         // short one at slot 2. The short name must win all the same, whatever the order.
         put_named(f, 0, u"VZ.EXE", "OTHER   EXE");
         f.entry(LONG_FOLDER, 2, VZ_EXE, FatBuilder::FILE, 0, 0);
       },
       {{"vz.exe", 2}, {"other.exe", 1}}},
      {"a long name that is another's short name, alone",
       [](FatBuilder& f) { put_named(f, 0, u"VZ.EXE", "OTHER   EXE"); },
       {{"vz.exe", 1}}},
  };
  for (const Case& c : cases) {
    FatBuilder fat = volume_with_long_folder();
    c.make(fat);
    MemorySource source(fat.bytes);
    DiskImage image(source);
    ASSERT_TRUE(image.open().ok()) << c.name;
    for (const Lookup& lookup : c.lookups) {
      InnerFile file;
      const ImageError result = image.resolve("A:\\D\\" + lookup.path, file);
      // A name that must not match has to end in not_found. Any other cause would mean that the
      // damaged pieces made the folder unreadable.
      if (lookup.slot < 0) {
        EXPECT_EQ(result.cause, ImageCause::not_found) << c.name << ": " << lookup.path;
        continue;
      }
      ASSERT_TRUE(result.ok()) << c.name << ": " << lookup.path << ": " << image_cause_text(result.cause);
      EXPECT_EQ(file.entry_offset, fat.entry_offset(LONG_FOLDER, static_cast<std::size_t>(lookup.slot)))
          << c.name << ": " << lookup.path;
    }
  }
}

// The list has a fixed size, while `total` goes on counting, so a caller can tell that there were
// more matches than it was given.
TEST(HostileImages, MoreMatchesThanTheListHoldsAreCounted) {
  FatBuilder fat;
  for (std::uint32_t folder = 0; folder < 12; ++folder) {
    char name[12] = "F          ";
    // Makes the names FA to FL, one folder for each cluster from 2 to 13.
    name[1] = static_cast<char>('A' + folder);
    fat.entry(FatBuilder::ROOT, folder, name, FatBuilder::FOLDER, 2 + folder, 0);
    fat.chain({2 + folder});
    fat.entry(2 + folder, 0, VZ_EXE, FatBuilder::FILE, 0, 0);
  }
  MemorySource source(fat.bytes);
  DiskImage image(source);
  ASSERT_TRUE(image.open().ok());
  InnerFiles found;
  ASSERT_TRUE(image.find_vz_exe(found).ok());
  EXPECT_EQ(found.count, MAX_MATCHES);
  EXPECT_EQ(found.total, 12U);
  // H is the eighth letter, so index 7 shows that the list keeps the first matches in the order of
  // the folders and is not overwritten by later ones.
  EXPECT_EQ(found.files[7].path(), "A:\\FH\\VZ.EXE");
}

constexpr std::uint32_t VOLUME_SECTORS = FatBuilder::SECTORS;

TEST(HostileImages, DamagedPartitionTablesRefuseTheImage) {
  const std::vector<std::uint8_t> good = volume_with_vz().bytes;
  FatBuilder broken = volume_with_vz();
  // Three sectors per cluster are not allowed, so this volume is refused once its boot sector is
  // read.
  broken.bytes[0x0D] = 3;
  struct Case {
    const char* name;
    std::function<std::vector<std::uint8_t>()> make;
    ImageCause cause;
    // The letter of the drive whose boot sector is at fault, or 0 when the fault lies in the table
    // and no single drive is to blame.
    char drive;
  };
  const std::vector<Case> cases = {
      {"two good drives",
       [&] {
         return partitioned({{0x06, 1, VOLUME_SECTORS, good}, {0x01, 300, 256, good}});
       },
       ImageCause::none, 0},
      {"an entry that ends at the file's last sector",
       [&] {
         return partitioned({{0x06, 1, VOLUME_SECTORS, good}, {0x83, 300, 10, {}}});
       },
       ImageCause::none, 0},
      {"an entry that ends one sector past the file",
       [&] {
         auto disk = partitioned({{0x06, 1, VOLUME_SECTORS, good}, {0x83, 300, 10, {}}});
         // The last entry ends exactly at the file's end, as the case above shows to be allowed.
         // Taking one sector away puts that entry one sector past it.
         disk.resize(disk.size() - 512);
         return disk;
       },
       ImageCause::bad_partition_table, 0},
      {"an entry far past the file",
       [&] {
         auto disk = partitioned({{0x06, 1, VOLUME_SECTORS, good}});
         // The start and the length add up to 0xFFFFFFFF sectors, the largest value that 32 bits
         // hold.
         put_table_entry(disk, 0, 1, 0x83, 0xFFFFFF00U, 0xFFU);
         return disk;
       },
       ImageCause::bad_partition_table, 0},
      {"an entry that starts in the table's own sector",
       [&] {
         // A partition from sector 0 would contain the table that describes it.
         return partitioned({{0x06, 0, VOLUME_SECTORS, {}}});
       },
       ImageCause::bad_partition_table, 0},
      {"two entries that overlap",
       [&] {
         // Both volumes are good in themselves, but the first still covers sector 200, where the
         // second begins.
         return partitioned({{0x06, 1, VOLUME_SECTORS, good}, {0x06, 200, VOLUME_SECTORS, good}});
       },
       ImageCause::bad_partition_table, 0},
      {"a damaged second drive",
       [&] {
         // The first drive is C and sound, and the image is refused nevertheless. The error names
         // D, so the user learns which drive is damaged.
         return partitioned({{0x06, 1, VOLUME_SECTORS, good}, {0x06, 300, VOLUME_SECTORS, broken.bytes}});
       },
       ImageCause::bad_boot_sector, 'D'},
      {"a drive larger than its partition",
       [&] {
         // The table gives the partition one sector less than the volume's boot sector claims. The
         // volume has to fit its partition, not just the file.
         return partitioned({{0x06, 1, VOLUME_SECTORS - 1, good}}, 600);
       },
       ImageCause::bad_boot_sector, 'C'},
      {"a FAT type over a Linux file system",
       [&] {
         return partitioned({{0x0B, 1, VOLUME_SECTORS, {}}});
       },
       ImageCause::bad_boot_sector, 'C'},
      {"only a Linux partition",
       [&] {
         return partitioned({{0x83, 1, VOLUME_SECTORS, {}}});
       },
       ImageCause::no_fat_drive, 0},
      {"a protective GPT entry",
       [&] {
         return partitioned({{0xEE, 1, VOLUME_SECTORS, {}}});
       },
       ImageCause::gpt_disk, 0},
      {"logical drives whose chain loops",
       [&] {
         // The starts of links count from the beginning of the extended partition at 300. Table
         // 300 leads to 300 + 100 = 400, 400 leads to 500, and 500 leads back to 400.
         auto disk = partitioned({{0x06, 1, VOLUME_SECTORS, good}, {0x05, 300, 1000, {}}});
         put_table_entry(disk, 300, 1, 0x05, 100, 1);
         put_table_entry(disk, 400, 1, 0x05, 200, 1);
         put_table_entry(disk, 500, 1, 0x05, 100, 1);
         return disk;
       },
       ImageCause::bad_partition_table, 0},
      {"a logical drive outside its extended partition",
       [&] {
         auto disk = partitioned({{0x06, 1, VOLUME_SECTORS, good}, {0x05, 300, 100, {}}}, 1000);
         // The extended partition covers the sectors 300 to 399, while the drive starts at 301 and
         // is longer than what is left.
         put_table_entry(disk, 300, 0, 0x06, 1, VOLUME_SECTORS);
         return disk;
       },
       ImageCause::bad_partition_table, 0},
      {"a link to a sector past the extended partition",
       [&] {
         auto disk = partitioned({{0x06, 1, VOLUME_SECTORS, good}, {0x05, 300, 100, {}}}, 1000);
         // 300 + 100 is sector 400, the first one behind the extended partition.
         put_table_entry(disk, 300, 1, 0x05, 100, 1);
         return disk;
       },
       ImageCause::bad_partition_table, 0},
      {"a logical drive's table without its signature",
       [&] {
         auto disk = partitioned({{0x06, 1, VOLUME_SECTORS, good}, {0x05, 300, 100, {}}});
         put_table_entry(disk, 300, 1, 0x05, 50, 1);
         // Clears the last byte of the linked table at 300 + 50 = 350, where the AA of its
         // signature belongs.
         disk[350 * 512 + 511] = 0;
         return disk;
       },
       ImageCause::bad_partition_table, 0},
      {"two extended partitions",
       [&] {
         // Each of the two holds a valid entry, so it is their number alone that gets the image
         // refused.
         auto disk = partitioned({{0x05, 1, 10, {}}, {0x0F, 20, 10, {}}});
         put_table_entry(disk, 1, 0, 0x06, 1, 5);
         put_table_entry(disk, 20, 0, 0x06, 1, 5);
         return disk;
       },
       ImageCause::bad_partition_table, 0},
      {"a status byte that is neither 00 nor 80",
       [&] {
         auto disk = partitioned({{0x06, 1, VOLUME_SECTORS, good}});
         // The table starts at byte 446 and its entries have 16 bytes, so this is the status byte
         // of the second entry. A bad status makes the sector no partition table at all, and the
         // cause is therefore unknown_layout.
         disk[446 + 16] = 0x12;
         return disk;
       },
       ImageCause::unknown_layout, 0},
      {"55 AA and nothing else", [&] { return partitioned({}, 10); }, ImageCause::unknown_layout, 0},
  };
  for (const Case& c : cases) {
    MemorySource source(c.make());
    DiskImage image(source);
    const ImageError result = image.open();
    EXPECT_EQ(result.cause, c.cause) << c.name << ": " << image_cause_text(result.cause) << " " << result.detail;
    EXPECT_EQ(result.drive, c.drive) << c.name;
  }
}

// Letters are given to the first FAT primary, then to the logical drives, then to the remaining
// primaries. Partitions that are not FAT take no letter.
TEST(HostileImages, LogicalDrivesTakeTheirLettersBetweenThePrimaries) {
  const std::vector<std::uint8_t> good = volume_with_vz().bytes;
  // Primary 1 Linux, 2 FAT, 3 extended with two logical drives and a Linux one, 4 FAT.
  auto disk = partitioned(
      {{0x83, 1, 10, {}}, {0x0E, 20, VOLUME_SECTORS, good}, {0x0F, 300, 1000, {}}, {0x0C, 1400, VOLUME_SECTORS, good}});
  // Writes one link of the chain: a table at sector `table`, its drive one sector behind it, and
  // the link to the next table, which counts from the extended partition's start at 300. A `next`
  // of 0 ends the chain.
  const auto logical = [&](std::uint32_t table, std::uint8_t type, std::uint32_t next) {
    put_table_entry(disk, table, 0, type, 1, VOLUME_SECTORS);
    if (type != 0x83) std::copy(good.begin(), good.end(), disk.begin() + (table + 1) * 512);
    if (next != 0) put_table_entry(disk, table, 1, 0x05, next - 300, 1);
  };
  logical(300, 0x06, 600);
  logical(600, 0x83, 900);
  logical(900, 0x01, 0);
  MemorySource source(disk);
  DiskImage image(source);
  ASSERT_TRUE(image.open().ok());
  std::string letters;
  for (const FatVolume& volume : image.volumes()) {
    letters += volume.letter;
    letters += std::to_string(volume.partition_number);
  }
  // Letter and partition number of each drive. Logical drives count from 5, and the Linux one at
  // sector 600 uses up number 6 without getting a letter. Primary 4 comes last, as F.
  EXPECT_EQ(letters, "C2D5E7F4");
  InnerFiles found;
  ASSERT_TRUE(image.find_vz_exe(found).ok());
  ASSERT_EQ(found.total, 4U);
  EXPECT_EQ(found.files[1].path(), "D:\\VZ\\VZ.EXE");
  for (std::size_t i = 0; i < found.count; ++i) {
    FileMap map;
    ASSERT_TRUE(image.map_file(found.files[i], map).ok());
    expect_map_inside(image, found.files[i], map);
  }
  InnerFile file;
  // A path without a letter is looked up on the first drive, C, which starts at sector 20; the
  // offset expected below is counted from the start of the image.
  ASSERT_TRUE(image.resolve("VZ\\VZ.EXE", file).ok());
  EXPECT_EQ(file.path(), "C:\\VZ\\VZ.EXE");
  EXPECT_EQ(file.entry_offset, 20 * 512 + FatBuilder::cluster_offset(2));
  // Three other drives have the path: none of them is the one.
  EXPECT_FALSE(image.find_on_other_drives("VZ\\VZ.EXE", file));
  EXPECT_EQ(file.path(), "");
}

// Each case makes the source fail at another place, and whichever step meets the failure must pass
// on its errno unchanged.
TEST(HostileImages, ReadFailuresAreCausesWithTheirErrno) {
  struct Case {
    const char* name;
    std::uint64_t fail_from;
    int fail_errno;
  };
  const std::vector<Case> cases = {
      {"the first sector", 0, EIO},
      {"the root folder", 1536, EIO},
      {"the folder VZ", FatBuilder::cluster_offset(2), ENXIO},
      {"the file", FatBuilder::cluster_offset(3), EIO},
  };
  for (const Case& c : cases) {
    MemorySource source(volume_with_vz().bytes);
    source.fail_from = c.fail_from;
    source.fail_errno = c.fail_errno;
    DiskImage image(source);
    ImageError result = image.open();
    InnerFiles found;
    FileMap map;
    std::vector<std::uint8_t> head(INNER_HEAD_SIZE);
    // Each step runs only while the earlier ones succeeded, so `result` ends up as the first
    // error, and files[0] is not used after a failed search.
    if (result.ok()) result = image.find_vz_exe(found);
    if (result.ok()) result = image.map_file(found.files[0], map);
    if (result.ok()) result = image.read_head(map, head);
    EXPECT_EQ(result.cause, ImageCause::read_failed) << c.name;
    EXPECT_EQ(result.error, c.fail_errno) << c.name;
  }
}

// A FAT32 drive of `clusters` clusters of 512 bytes, made as it is read: the root
// folder in cluster 2 holds VZ.EXE at cluster 3, and each cluster's FAT entry comes
// from `next`, so that an image of gigabytes costs no memory.
class Fat32Drive final : public ByteSource {
 public:
  using Next = std::function<std::uint32_t(std::uint32_t)>;
  // Fills in only the fields a reader needs. Cluster numbers start at 2, so the FAT has clusters +
  // 2 entries, 128 to a sector and rounded up: 1048577 clusters give 8193 sectors.
  Fat32Drive(std::uint32_t clusters, std::uint32_t vz_size, Next next)
      : clusters_(clusters), fat_sectors_((clusters + 2 + 127) / 128), next_(std::move(next)), boot_(512) {
    // Stores a number of `width` bytes with the lowest byte first, as FAT fields are laid out.
    const auto put = [this](std::size_t at, std::uint64_t value, std::size_t width) {
      for (std::size_t i = 0; i < width; ++i) boot_[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    boot_[0] = 0xEB;
    put(0x0B, 512, 2);
    boot_[0x0D] = 1;
    put(0x0E, RESERVED, 2);
    boot_[0x10] = 2;
    // The 16-bit total and the 16-bit FAT size stay 0, which makes this the FAT32 form, with its
    // sizes in the 32-bit fields here and at 0x24.
    put(0x20, RESERVED + 2 * fat_sectors_ + clusters_, 4);
    put(0x24, fat_sectors_, 4);
    put(0x2C, 2, 4);
    boot_[510] = 0x55;
    boot_[511] = 0xAA;
    root_entry_ = {'V', 'Z', ' ', ' ', ' ', ' ', ' ', ' ', 'E', 'X', 'E', 0x20};
    // Eleven characters of name and the attribute are 12 bytes. Growing the entry to 32 has to
    // come before the writes at 26 and 28, and it sets the fields between to zero.
    root_entry_.resize(32);
    root_entry_[26] = 3;
    for (std::size_t i = 0; i < 4; ++i) root_entry_[28 + i] = static_cast<std::uint8_t>(vz_size >> (8 * i));
  }
  // Reads like a file: short at the end and 0 behind it. The bytes are computed one by one, so the
  // time a test takes grows with the number of bytes that are read.
  long read(std::uint64_t offset, std::uint8_t* buffer, std::size_t count) override {
    if (offset >= size()) return 0;
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, size() - offset));
    for (std::size_t i = 0; i < count; ++i) buffer[i] = byte_at(offset + i);
    return static_cast<long>(count);
  }
  [[nodiscard]] std::uint64_t size() const override {
    // Widened to 64 bits before the multiplications, since the sizes in bytes can pass 4 GiB.
    return (RESERVED + 2 * std::uint64_t{fat_sectors_} + clusters_) * 512;
  }
  [[nodiscard]] std::uint64_t fat_bytes() const { return std::uint64_t{fat_sectors_} * 512; }

 private:
  static constexpr std::uint32_t RESERVED = 32;

  [[nodiscard]] std::uint8_t byte_at(std::uint64_t at) const {
    const std::uint64_t fats = RESERVED * 512;
    const std::uint64_t data = fats + 2 * fat_bytes();
    if (at < 512) return boot_[at];
    if (at < fats) return 0;
    if (at < data) {
      // The remainder folds the second FAT onto the first, so both copies are the same without
      // being stored.
      const std::uint64_t in_fat = (at - fats) % fat_bytes();
      return static_cast<std::uint8_t>(entry(static_cast<std::uint32_t>(in_fat / 4)) >> (8 * (in_fat % 4)));
    }
    // The data area starts with cluster 2, the root folder. Behind its single entry all is zero,
    // which serves as the folder's end mark and as the contents of VZ.EXE.
    return at - data < 32 ? root_entry_[at - data] : 0;
  }
  [[nodiscard]] std::uint32_t entry(std::uint32_t cluster) const {
    // The entries 0 and 1 belong to no cluster, and 2 ends the root folder's chain after one
    // cluster. `next_` is therefore asked only about clusters from 3 to the last.
    if (cluster < 3) return 0x0FFFFFFF;
    return cluster <= clusters_ + 1 ? next_(cluster) : 0;
  }

  std::uint32_t clusters_;
  std::uint32_t fat_sectors_;
  Next next_;
  std::vector<std::uint8_t> boot_;
  std::vector<std::uint8_t> root_entry_;
};

constexpr std::uint32_t END_OF_CHAIN = 0x0FFFFFFF;

// VZ.EXE of 6000 bytes, in clusters 3 to 14.
std::uint32_t twelve_clusters(std::uint32_t cluster) {
  // 6000 bytes need 12 clusters of 512. Each links to its neighbor, and all others are free.
  if (cluster >= 3 && cluster < 14) return cluster + 1;
  return cluster == 14 ? END_OF_CHAIN : 0;
}

struct Checked {
  ImageError mapped;
  // Keeps its initial value when the mapping failed, so look at `mapped` first.
  ImageError owned;
  InnerFile sharer;
  std::uint64_t bytes_read = 0;
};

// Goes through the steps that come before a save: open, search, map and ownership check. It uses
// EXPECT and not ASSERT because googletest allows ASSERT only in functions that return nothing.
Checked map_and_check(ByteSource& source) {
  DiskImage image(source);
  Checked checked;
  EXPECT_TRUE(image.open().ok());
  InnerFiles found;
  EXPECT_TRUE(image.find_vz_exe(found).ok());
  EXPECT_EQ(found.total, 1U);
  FileMap map;
  checked.mapped = image.map_file(found.files[0], map);
  if (checked.mapped.ok()) checked.owned = image.check_sole_owner(found.files[0], checked.sharer);
  checked.bytes_read = image.bytes_read();
  return checked;
}

// A reader that followed the chain to its end before comparing it with the size would need
// millions of reads here. The limit on bytes_read is the real check, as it does not depend on the
// machine's speed.
TEST(HostileImages, AChainThroughEveryClusterOfAHugeDriveIsRefusedAfterWhatTheSizeNeeds) {
  // 4 M clusters, a 2 GiB drive; each link hops 129 entries, to another FAT sector,
  // and the chain runs through every cluster and back.
  constexpr std::uint32_t CLUSTERS = 4194305;
  // Steps through the clusters 3 to CLUSTERS + 1 as a ring of 4194304. The step 129 is odd and the
  // ring is a power of two, so each cluster is met once before the chain returns to 3. A FAT
  // sector has 128 entries, so each step lands in another sector.
  const auto hop = [](std::uint32_t cluster) { return 3 + (cluster - 3 + 129) % (CLUSTERS - 1); };
  Fat32Drive drive(CLUSTERS, 6000, hop);
  const auto start = std::chrono::steady_clock::now();
  const Checked checked = map_and_check(drive);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(checked.mapped.cause, ImageCause::chain_too_long) << image_cause_text(checked.mapped.cause);
  // Twelve links, read twice, and the thirteenth: each a sector of the FAT.
  EXPECT_LT(checked.bytes_read, 40U * 512);
  // Only a guard against a hang; the benchmark prints the time.
  EXPECT_LT(took, std::chrono::seconds(20));
}

// Writing into a cluster that also belongs to something else would change that too, so the check
// must find a second owner wherever it enters the chain: at its first, middle or last cluster,
// directly or by a link.
TEST(HostileImages, ASaveIsRefusedWhereVzExesClustersAreAnotherFilesToo) {
  struct Case {
    const char* name;
    std::function<void(FatBuilder&)> damage;
    ImageCause cause;
    // The path of the other owner. It is empty when nothing is shared, and also when a chain leads
    // in but no folder entry starts that chain.
    std::string sharer;
  };
  const std::vector<Case> cases = {
      {"nothing shared", [](FatBuilder&) {}, ImageCause::none, ""},
      {"another file starts in VZ.EXE's first cluster",
       [](FatBuilder& f) { f.entry(FatBuilder::ROOT, 1, "README  TXT", FatBuilder::FILE, 3, 100); },
       ImageCause::cross_linked, "A:\\README.TXT"},
      {"another file starts in the cluster of the record",
       [](FatBuilder& f) { f.entry(2, 1, "OTHER   EXE", FatBuilder::FILE, 4, 600); }, ImageCause::cross_linked,
       "A:\\VZ\\OTHER.EXE"},
      {"a folder starts in VZ.EXE's last cluster",
       [](FatBuilder& f) { f.entry(FatBuilder::ROOT, 1, "DOS        ", FatBuilder::FOLDER, 5, 0); },
       ImageCause::cross_linked, "A:\\DOS"},
      {"another file's chain leads into the record's cluster",
       [](FatBuilder& f) {
         f.entry(FatBuilder::ROOT, 1, "README  TXT", FatBuilder::FILE, 10, 1500);
         f.chain({10, 11});
         // README.TXT runs through 10 and 11 into 4. Its first cluster is its own, so comparing
         // the first clusters of files would not find this.
         f.set_fat(11, 4);
       },
       ImageCause::cross_linked, "A:\\README.TXT"},
      {"a chain that no entry starts leads into VZ.EXE's first cluster", [](FatBuilder& f) { f.set_fat(20, 3); },
       ImageCause::cross_linked, ""},
      {"a deleted entry that started there",
       [](FatBuilder& f) {
         // The name is split in two because a hex escape takes in all hex digits that follow: in
         // one literal, the E, A and D after \xE5 would become part of the number.
         f.entry(FatBuilder::ROOT, 1,
                 "\xE5"
                 "EADME  TXT",
                 FatBuilder::FILE, 3, 100);
       },
       ImageCause::none, ""},
      {"a file of no size", [](FatBuilder& f) { f.entry(FatBuilder::ROOT, 1, "EMPTY   TXT", FatBuilder::FILE, 0, 0); },
       ImageCause::none, ""},
  };
  for (const Case& c : cases) {
    FatBuilder fat = volume_with_vz();
    c.damage(fat);
    MemorySource source(fat.bytes);
    const Checked checked = map_and_check(source);
    // Shared clusters do not stop the mapping; the file's own chain is in order, and only the
    // check for a single owner refuses it.
    ASSERT_TRUE(checked.mapped.ok()) << c.name;
    EXPECT_EQ(checked.owned.cause, c.cause) << c.name << ": " << image_cause_text(checked.owned.cause);
    EXPECT_EQ(checked.sharer.path(), c.sharer) << c.name;
  }

  // The same on FAT32, where the whole FAT is read in pieces: a link from the far
  // end of a 4 MiB FAT.
  constexpr std::uint32_t CLUSTERS = 1048577;
  // The same drive without the stray link, to show that the link alone causes the refusal below.
  Fat32Drive clean(CLUSTERS, 6000, twelve_clusters);
  EXPECT_TRUE(map_and_check(clean).owned.ok());
  // The entry of this cluster is at byte 4194308 of the FAT, just past 4 MiB, and leads to 4, the
  // second cluster of VZ.EXE. A check that left out the last piece of the FAT would miss it.
  Fat32Drive linked(CLUSTERS, 6000,
                    [](std::uint32_t cluster) { return cluster == CLUSTERS ? 4 : twelve_clusters(cluster); });
  EXPECT_EQ(map_and_check(linked).owned.cause, ImageCause::cross_linked);
}

// The file can still be mapped and read; only the ownership check, which would need the whole FAT,
// refuses. It reports the size of one FAT, here about 68 MiB.
TEST(HostileImages, AFatTooLargeToCheckIsRefusedForSavingWithItsSize) {
  constexpr std::uint32_t CLUSTERS = 17 * 1024 * 1024;
  Fat32Drive drive(CLUSTERS, 6000, twelve_clusters);
  const Checked checked = map_and_check(drive);
  ASSERT_TRUE(checked.mapped.ok());
  EXPECT_EQ(checked.owned.cause, ImageCause::fat_too_large);
  EXPECT_EQ(checked.owned.size, drive.fat_bytes());
  EXPECT_EQ(checked.owned.drive, 'A');
  // Nothing of the FAT was read for it.
  EXPECT_LT(checked.bytes_read, 64U * 1024);
}

// Checks which bytes of the FATs are reported for a chain: the entries of its clusters, in the
// first copy and then at the same places in the second.
TEST(HostileImages, TheGuardsOfASaveAreTheChainsEntriesInEveryFatKeptInStep) {
  struct Case {
    const char* name;
    std::function<void(FatBuilder&)> make;
    std::vector<ImageRange> ranges;
  };
  // FAT12 entries: cluster 3 at bytes 4 and 5, 4 at 6 and 7, 5 at 7 and 8 of each FAT,
  // and the FATs at 512 and 1024.
  const std::vector<Case> cases = {
      {"three clusters in a row", [](FatBuilder&) {}, {{516, 5}, {1028, 5}}},
      {"clusters apart",
       [](FatBuilder& f) {
         // Clears the old links first; otherwise cluster 5 would keep its end mark although
         // nothing leads to it. The new chain goes from 9 back to 4, and the ranges come in the
         // order of the chain, not sorted by offset.
         f.set_fat(3, 0);
         f.set_fat(4, 0);
         f.set_fat(5, 0);
         f.chain({3, 9, 4});
       },
       {{516, 2}, {525, 2}, {518, 2}, {1028, 2}, {1037, 2}, {1030, 2}}},
  };
  for (const Case& c : cases) {
    FatBuilder fat = volume_with_vz();
    c.make(fat);
    MemorySource source(fat.bytes);
    DiskImage image(source);
    ASSERT_TRUE(image.open().ok());
    InnerFiles found;
    ASSERT_TRUE(image.find_vz_exe(found).ok());
    DiskImage::ChainEntries chain;
    ASSERT_TRUE(image.chain_entries(found.files[0], chain).ok()) << c.name;
    // Only the first `count` elements of the array are filled, so the comparison stops there.
    EXPECT_EQ(
        std::vector<ImageRange>(chain.ranges.begin(), chain.ranges.begin() + static_cast<std::ptrdiff_t>(chain.count)),
        c.ranges)
        << c.name;
  }
}

// Tests the arithmetic on a map made by hand, without an image. The extents are out of order on
// purpose, so that offsets in the head and offsets in the image cannot be mixed up unnoticed.
TEST(FileRanges, ARangeOfTheHeadMapsToEachExtentItCrosses) {
  FileMap map;
  map.extents[0] = {10000, 1024};
  map.extents[1] = {50000, 512};
  map.extents[2] = {20000, 964};
  map.extent_count = 3;
  // The sum of the three extents, 1024 + 512 + 964. They cover the head's bytes 0 to 1023, 1024 to
  // 1535, and 1536 to 2499.
  map.head_bytes = 2500;
  struct Case {
    std::size_t offset;
    std::size_t length;
    std::vector<ImageRange> ranges;
  };
  // At 1000 only 24 bytes are left in the first extent, so a range of 48 splits into 24 and 24. At
  // 2452 the place in the third extent is 2452 - 1536 = 916, which gives 20916, and the range ends
  // exactly with the head. A length of 0 gives no range.
  const std::vector<Case> cases = {
      {0, 48, {{10000, 48}}},
      {976, 48, {{10976, 48}}},
      {1000, 48, {{11000, 24}, {50000, 24}}},
      {1024, 48, {{50000, 48}}},
      {1535, 2, {{50511, 1}, {20000, 1}}},
      {2452, 48, {{20916, 48}}},
      {1000, 600, {{11000, 24}, {50000, 512}, {20000, 64}}},
      {0, 0, {}},
  };
  for (const Case& c : cases) {
    FileRanges out;
    const std::size_t count = file_ranges(map, c.offset, c.length, out);
    std::vector<ImageRange> ranges;
    for (std::size_t i = 0; i < count; ++i) {
      // Each piece must begin in the head where the one before it ended, so that the pieces cover
      // the range without gap or overlap.
      EXPECT_EQ(out[i].head_offset, i == 0 ? c.offset : out[i - 1].head_offset + out[i - 1].length);
      ranges.push_back({out[i].offset, static_cast<std::uint32_t>(out[i].length)});
    }
    EXPECT_EQ(ranges, c.ranges) << c.offset << "+" << c.length;
  }
}

}  // namespace
}  // namespace zaruz

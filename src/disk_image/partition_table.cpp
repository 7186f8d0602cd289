/*
 * Reads the partitions of an MBR disk, checks that they fit together and gives the FAT ones their
 * drive letters. `PartitionTable::read` runs the steps in a fixed order: the primary entries, the
 * chain of logical drives inside the extended one, the overlap check over both, then the letters.
 * The steps share the partition list, in which primaries come before logical drives, and the list
 * of table sectors, which serves both to detect loops and to keep partitions off the tables. Two
 * separate helpers judge whether a sector resembles a partition table and whether the image ends
 * in the footer of a fixed VHD.
 */
#include "disk_image/partition_table.h"

#include <string_view>

#include "disk_image/little_endian.h"
#include "disk_image/partition_types.h"

namespace zaruz {
namespace {

using disk::load32;
using disk::load32_big_endian;
using layout::SECTOR_SIZE;

constexpr std::uint8_t GPT_PROTECTIVE = 0xEE;

struct TableEntry {
  std::uint8_t status;
  std::uint8_t type;
  std::uint32_t first_sector;
  std::uint32_t sectors;
};

// Serves the MBR and the logical drives' tables alike, as both keep their entries at the same
// place in the sector.
TableEntry table_entry(const std::uint8_t* sector, std::size_t index) {
  const std::uint8_t* at = sector + layout::MBR_TABLE + index * layout::PTE_SIZE;
  return {at[layout::PTE_STATUS], at[layout::PTE_TYPE], load32(at + layout::PTE_FIRST_SECTOR),
          load32(at + layout::PTE_SECTORS)};
}

// The ranges exclude their ends, so neighbours may touch: 100 long from 0 and 50 long from 100 do
// not overlap, since 100 < 100 is false.
bool overlap(std::uint64_t a, std::uint64_t a_length, std::uint64_t b, std::uint64_t b_length) {
  return a < b + b_length && b < a + a_length;
}

// Primary partitions are numbered 1 to 4 by their slot and logical drives from 5 on, so the number
// alone tells them apart.
bool is_primary(const Partition& partition) { return partition.number <= layout::MBR_ENTRY_COUNT; }

bool is_primary_fat(const Partition& partition) { return is_primary(partition) && is_fat_type(partition.type); }

ImageError check_primary_entry(const TableEntry& entry, std::uint64_t sectors_in_image) {
  // Tested before the size, so that a protective entry claiming more sectors than the image has is
  // still reported as a GPT disk.
  if (entry.type == GPT_PROTECTIVE) return damage(ImageCause::gpt_disk);
  if (entry.first_sector == 0 || entry.sectors == 0)
    return damage(ImageCause::bad_partition_table, "a partition starts in the partition table or is empty");
  // Widened to 64 bits first, since the sum of two 32-bit sector numbers could wrap and seem to
  // fit.
  if (std::uint64_t{entry.first_sector} + entry.sectors > sectors_in_image)
    return damage(ImageCause::bad_partition_table, "a partition lies past the end of the image");
  return {};
}

// The first entry of a logical drive's table, at `table`, as a partition.
ImageError logical_drive(const Partition& extended, std::uint64_t table, const TableEntry& drive, std::uint8_t number,
                         Partition& out) {
  // A logical drive's start counts from its own table, not from the extended partition: with the
  // table at sector 2048 and first_sector 63, the drive starts at sector 2111.
  const std::uint64_t offset = table + std::uint64_t{drive.first_sector} * SECTOR_SIZE;
  const std::uint64_t length = std::uint64_t{drive.sectors} * SECTOR_SIZE;
  if (drive.first_sector == 0 || drive.sectors == 0 || is_extended_type(drive.type))
    return damage(ImageCause::bad_partition_table, "a logical drive's entry is empty or extended");
  // Checking the end is enough: the table lies at or after the extended partition's start, and the
  // drive begins behind its table.
  if (offset + length > extended.offset + extended.length)
    return damage(ImageCause::bad_partition_table, "a logical drive lies outside its extended partition");
  out = {number, drive.type, 0, offset, length};
  return {};
}

// The second entry of a logical drive's table, which links to the next one.
ImageError check_link(const TableEntry& next, std::uint64_t extended_length) {
  if (!is_extended_type(next.type))
    return damage(ImageCause::bad_partition_table, "a link between logical drives is not of an extended type");
  // A link of 0 would lead back to the first table. The added SECTOR_SIZE makes room for the whole
  // table sector that the link points to.
  if (next.first_sector == 0 || std::uint64_t{next.first_sector} * SECTOR_SIZE + SECTOR_SIZE > extended_length)
    return damage(ImageCause::bad_partition_table, "a link between logical drives leaves the extended partition");
  return {};
}

}  // namespace

// Looks only at the status and type bytes of the four entries. One odd status byte rules the
// sector out, and so does a table whose entries are all empty; starts and sizes are left to
// `read`.
bool looks_like_partition_table(const std::uint8_t* sector) {
  bool any = false;
  for (std::size_t i = 0; i < layout::MBR_ENTRY_COUNT; ++i) {
    const TableEntry entry = table_entry(sector, i);
    if (entry.status != layout::PTE_INACTIVE && entry.status != layout::PTE_BOOTABLE) return false;
    any = any || entry.type != 0;
  }
  return any;
}

// A missing footer is no error: the call succeeds with `fixed` false, as it does for a VHD of
// another disk type. The reader's data size stays as it was, footer included.
ImageError read_vhd_footer(ImageReader& reader, bool& fixed) {
  fixed = false;
  constexpr std::size_t FOOTER_SIZE = layout::VHD_FOOTER_SIZE;
  // An image that small could not hold a sector besides the footer.
  if (reader.data_size() < 2 * FOOTER_SIZE) return {};
  std::array<std::uint8_t, FOOTER_SIZE> footer{};
  if (const ImageError read = reader.read_exact(reader.data_size() - FOOTER_SIZE, footer.data(), FOOTER_SIZE);
      !read.ok())
    return read;
  constexpr std::string_view COOKIE = "conectix";
  const std::string_view cookie(reinterpret_cast<const char*>(footer.data() + layout::VHD_COOKIE), COOKIE.size());
  // The footer's numbers are big-endian, unlike those of the partition table.
  fixed = cookie == COOKIE && load32_big_endian(footer.data() + layout::VHD_DISK_TYPE) == layout::VHD_FIXED_DISK;
  return {};
}

ImageError PartitionTable::read(ImageReader& reader, const std::uint8_t* mbr) {
  // Clearing the counts is what empties the lists, so one object can read several images in turn.
  partition_count_ = 0;
  table_count_ = 0;
  lettered_count_ = 0;
  if (const ImageError primary = read_primary(mbr, reader.data_size()); !primary.ok()) return primary;
  if (const ImageError extended = read_extended(reader); !extended.ok()) return extended;
  if (const ImageError overlaps = check_overlaps(); !overlaps.ok()) return overlaps;
  give_letters();
  if (lettered_count_ == 0) return damage(ImageCause::no_fat_drive);
  // Letters are given before this test, so on failure the first 24 drives already have theirs.
  if (lettered_count_ > MAX_DRIVES) return damage(ImageCause::too_many_drives);
  return {};
}

ImageError PartitionTable::add(const Partition& partition) {
  if (partition_count_ == partitions_.size())
    return damage(ImageCause::bad_partition_table, "more partitions than a DOS disk can hold");
  partitions_[partition_count_++] = partition;
  return {};
}

ImageError PartitionTable::read_primary(const std::uint8_t* mbr, std::uint64_t data_size) {
  // The MBR's own sector counts as a table, so check_overlaps also guards sector 0.
  table_sectors_[table_count_++] = 0;
  const std::uint64_t sectors_in_image = data_size / SECTOR_SIZE;
  for (std::size_t i = 0; i < layout::MBR_ENTRY_COUNT; ++i) {
    const TableEntry entry = table_entry(mbr, i);
    // An empty slot is skipped but still uses up its number: the third entry is partition 3 even
    // if the second is empty.
    if (entry.type == 0) continue;
    if (const ImageError checked = check_primary_entry(entry, sectors_in_image); !checked.ok()) return checked;
    const Partition partition{static_cast<std::uint8_t>(i + 1), entry.type, 0, entry.first_sector * SECTOR_SIZE,
                              entry.sectors * SECTOR_SIZE};
    if (const ImageError added = add(partition); !added.ok()) return added;
  }
  return {};
}

ImageError PartitionTable::read_extended(ImageReader& reader) {
  auto logical_number = static_cast<std::uint8_t>(layout::MBR_ENTRY_COUNT + 1);
  bool extended_seen = false;
  // The logical drives are appended behind the primary entries, which end the walk.
  for (std::size_t i = 0; i < partition_count_ && is_primary(partitions_[i]); ++i) {
    if (!is_extended_type(partitions_[i].type)) continue;
    if (extended_seen) return damage(ImageCause::bad_partition_table, "more than one extended partition");
    extended_seen = true;
    const Partition extended = partitions_[i];
    if (const ImageError logical = read_logical_drives(reader, extended, logical_number); !logical.ok()) return logical;
  }
  return {};
}

// Leaves the sector in logical_table_, which the next call overwrites, so the caller has to decode
// what it needs before following the link.
ImageError PartitionTable::read_logical_table(ImageReader& reader, std::uint64_t table) {
  for (std::size_t i = 0; i < table_count_; ++i) {
    if (table_sectors_[i] == table) return damage(ImageCause::bad_partition_table, "the chain of logical drives loops");
  }
  if (table_count_ == table_sectors_.size())
    return damage(ImageCause::bad_partition_table, "more logical drives than a DOS disk can hold");
  // Noted before the next link is followed, so a link back to this table, even from itself, is
  // found by the search above.
  table_sectors_[table_count_++] = table;
  if (const ImageError read = reader.read_exact(table, logical_table_.data(), SECTOR_SIZE); !read.ok()) return read;
  if (!layout::has_boot_signature(logical_table_.data()))
    return damage(ImageCause::bad_partition_table, "a logical drive's table has no 55 AA signature");
  return {};
}

// Walks the links from one logical drive's table to the next. The walk ends: every
// table sector is kept and a second visit is a loop, and there is room for only so
// many.
ImageError PartitionTable::read_logical_drives(ImageReader& reader, const Partition& extended, std::uint8_t& number) {
  std::uint64_t link = 0;  // from the start of the extended partition
  while (true) {
    // The first table lies right at the start of the extended partition, where `link` is 0.
    const std::uint64_t table = extended.offset + link;
    if (const ImageError read = read_logical_table(reader, table); !read.ok()) return read;
    const TableEntry drive = table_entry(logical_table_.data(), 0);
    const TableEntry next = table_entry(logical_table_.data(), 1);
    // An empty first entry is allowed: it uses up no number, and the walk goes on to the next
    // table.
    if (drive.type != 0) {
      Partition partition;
      if (const ImageError made = logical_drive(extended, table, drive, number, partition); !made.ok()) return made;
      if (const ImageError added = add(partition); !added.ok()) return added;
      ++number;
    }
    if (next.type == 0) return {};
    if (const ImageError checked = check_link(next, extended.length); !checked.ok()) return checked;
    // Links count from the start of the extended partition, not from the current table: with the
    // partition at sector 2048, a link of 1000 leads to sector 3048, whichever table holds it.
    link = std::uint64_t{next.first_sector} * SECTOR_SIZE;
  }
}

// Compares each pair once. As primaries come first in the list, a logical drive is not met as `a`
// with the extended partition as `b`, so one exemption is enough.
ImageError PartitionTable::check_overlaps() const {
  for (std::size_t i = 0; i < partition_count_; ++i) {
    const Partition& a = partitions_[i];
    const bool a_extended = is_primary(a) && is_extended_type(a.type);
    for (std::size_t j = i + 1; j < partition_count_; ++j) {
      const Partition& b = partitions_[j];
      // Logical drives lie inside their extended partition by design.
      if (a_extended && !is_primary(b)) continue;
      if (overlap(a.offset, a.length, b.offset, b.length))
        return damage(ImageCause::bad_partition_table, "two partitions overlap");
    }
    // The extended partition contains the logical drives' tables, so it is exempt from the test
    // below.
    if (a_extended) continue;
    for (std::size_t t = 0; t < table_count_; ++t) {
      if (overlap(a.offset, a.length, table_sectors_[t], SECTOR_SIZE))
        return damage(ImageCause::bad_partition_table, "a partition covers a partition table");
    }
  }
  return {};
}

// The letters DOS gives on one disk: C: to the first primary FAT partition, then
// the logical drives in order, then the other primary FAT partitions. Past Z:
// nothing gets a letter, and the count tells that there were too many.
void PartitionTable::give_letters() {
  // MAX_PARTITIONS stands for "none found", and the loop stops as soon as it is replaced.
  std::size_t first_primary = MAX_PARTITIONS;
  for (std::size_t i = 0; i < partition_count_ && first_primary == MAX_PARTITIONS; ++i) {
    if (is_primary_fat(partitions_[i])) first_primary = i;
  }
  const auto letter = [this](std::size_t i) {
    // The letter follows from the count before it rises: 0 gives C and 23 gives Z.
    if (lettered_count_ < MAX_DRIVES) partitions_[i].letter = static_cast<char>('C' + lettered_count_);
    lettered_[lettered_count_++] = i;
  };
  if (first_primary != MAX_PARTITIONS) letter(first_primary);
  for (std::size_t i = 0; i < partition_count_; ++i) {
    if (!is_primary(partitions_[i]) && is_fat_type(partitions_[i].type)) letter(i);
  }
  // With FAT partitions 1 and 2 and a logical drive 5, partition 1 gets C, drive 5 gets D and
  // partition 2, reached only here, gets E.
  for (std::size_t i = 0; i < partition_count_; ++i) {
    if (is_primary_fat(partitions_[i]) && i != first_primary) letter(i);
  }
}

}  // namespace zaruz

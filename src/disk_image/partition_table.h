#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "disk_image/fat_layout.h"
#include "disk_image/image_limits.h"
#include "disk_image/image_reader.h"

namespace zaruz {

// An entry of the partition table or of the chain of logical drives that is in use.
struct Partition {
  std::uint8_t number = 0;  // as Linux counts them: 1 to 4 primary, 5 on logical
  std::uint8_t type = 0;
  char letter = 0;  // 0 for an extended partition and for one DOS does not read
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// Whether a first sector's table could be an MBR's: each entry inactive or
// bootable, and one in use.
bool looks_like_partition_table(const std::uint8_t* sector);

// Whether the image ends in the footer of a fixed VHD, which then is no part of the
// disk. Reads the last sector.
ImageError read_vhd_footer(ImageReader& reader, bool& fixed);

// The partitions of an MBR disk: the four primary entries, the chain of logical
// drives in the one extended partition, and the letters DOS gives the FAT drives.
class PartitionTable {
 public:
  // Reads and checks the table of `mbr`, the disk's first sector, and every logical
  // drive's table; a single fault refuses the disk. Fails with no_fat_drive when
  // no partition is a FAT drive, and partitions() then says what the disk holds.
  ImageError read(ImageReader& reader, const std::uint8_t* mbr);

  [[nodiscard]] std::span<const Partition> partitions() const { return {partitions_.data(), partition_count_}; }
  // The MBR and the sector of each logical drive's table.
  [[nodiscard]] std::span<const std::uint64_t> table_sectors() const { return {table_sectors_.data(), table_count_}; }
  // The FAT drives in the order of their letters, from C: on.
  [[nodiscard]] std::size_t fat_drive_count() const { return lettered_count_; }
  [[nodiscard]] const Partition& fat_drive(std::size_t k) const { return partitions_[lettered_[k]]; }

 private:
  ImageError read_primary(const std::uint8_t* mbr, std::uint64_t data_size);
  ImageError read_extended(ImageReader& reader);
  ImageError read_logical_table(ImageReader& reader, std::uint64_t table);
  ImageError read_logical_drives(ImageReader& reader, const Partition& extended, std::uint8_t& number);
  ImageError add(const Partition& partition);
  [[nodiscard]] ImageError check_overlaps() const;
  void give_letters();

  std::array<Partition, MAX_PARTITIONS> partitions_{};
  std::size_t partition_count_ = 0;
  std::array<std::uint64_t, MAX_PARTITIONS> table_sectors_{};
  std::size_t table_count_ = 0;
  std::array<std::size_t, MAX_PARTITIONS> lettered_{};
  std::size_t lettered_count_ = 0;
  std::array<std::uint8_t, layout::SECTOR_SIZE> logical_table_{};
};

}  // namespace zaruz

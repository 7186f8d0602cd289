#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "disk_image/file_map.h"
#include "disk_image/image_limits.h"
#include "disk_image/image_reader.h"

namespace zaruz {

enum class FatType : std::uint8_t { fat12, fat16, fat32 };

// Whether a first sector looks like a FAT boot sector: a jump over the BPB and
// either a sector size that a BPB could hold or a file system label.
bool looks_like_boot_sector(const std::uint8_t* sector);

// The FAT sector read last, shared by the volumes of an image: a walk follows one
// chain at a time, and its next entry is most often in the same sector.
class FatSectorCache {
 public:
  explicit FatSectorCache(ImageReader& reader) : reader_(reader) {}
  void forget() { offset_ = UINT64_MAX; }
  // The `size` bytes of the sector at `offset`, valid until the next call.
  ImageError sector(std::uint64_t offset, std::uint32_t size, const std::uint8_t*& bytes);

 private:
  ImageReader& reader_;
  std::array<std::uint8_t, MAX_SECTOR_SIZE> bytes_{};
  std::uint64_t offset_ = UINT64_MAX;
};

// A FAT drive of the image, with every field of its boot sector checked. Offsets are
// bytes from the start of the image: the boot sector, reserved sectors, FATs and
// (FAT12 and FAT16) the root folder lie in [start, data_offset); clusters in
// [data_offset, end).
class FatVolume {
 public:
  // The volume that the boot sector `boot` describes, at `start` in a partition of
  // `length` bytes; bad_boot_sector names the first field that is impossible.
  static ImageError from_boot_sector(const std::uint8_t* boot, std::uint64_t start, std::uint64_t length,
                                     std::uint8_t partition_number, char letter, FatVolume& out);

  [[nodiscard]] std::uint32_t cluster_bytes() const { return bytes_per_sector * sectors_per_cluster; }
  // Clusters 2 to cluster_count + 1 exist.
  [[nodiscard]] bool valid_cluster(std::uint32_t cluster) const { return cluster >= 2 && cluster - 2 < cluster_count; }
  [[nodiscard]] std::uint64_t cluster_offset(std::uint32_t cluster) const {
    return data_offset + std::uint64_t{cluster - 2} * cluster_bytes();
  }

  // The FAT's entry for `cluster`, as stored.
  ImageError fat_entry(FatSectorCache& fat, std::uint32_t cluster, std::uint32_t& next) const;
  // The cluster after `cluster` in its chain, or `ended` at the chain's end mark; a
  // free, bad or missing cluster is damage.
  ImageError next_cluster(FatSectorCache& fat, std::uint32_t cluster, std::uint32_t& next, bool& ended) const;
  // Follows the whole cluster chain of a file of `size` bytes from `first_cluster`
  // and maps its head. A chain that loops, leaves the volume, or does not end
  // exactly at the file's size is damage.
  ImageError map_file(FatSectorCache& fat, std::uint32_t first_cluster, std::uint32_t size, FileMap& out) const;

  char letter = 0;
  FatType type = FatType::fat12;
  std::uint8_t partition_number = 0;  // 1 to 4 primary, 5 on logical, 0 without a table
  std::uint32_t bytes_per_sector = 0;
  std::uint32_t sectors_per_cluster = 0;
  std::uint32_t cluster_count = 0;
  std::uint32_t root_cluster = 0;  // FAT32 only
  std::uint32_t root_sectors = 0;  // FAT12 and FAT16 only
  std::uint64_t start = 0;
  std::uint64_t fat_offset = 0;  // the FAT that is read
  std::uint64_t fat_bytes = 0;
  std::uint64_t root_offset = 0;  // FAT12 and FAT16 only
  std::uint64_t data_offset = 0;
  std::uint64_t end = 0;
};

}  // namespace zaruz

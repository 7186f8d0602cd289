#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "disk_image/file_map.h"
#include "disk_image/image_limits.h"
#include "disk_image/image_reader.h"
#include "disk_image/little_endian.h"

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

// The clusters of a file's chain that hold its head, in chain order.
struct HeadClusters {
  std::array<std::uint32_t, MAX_HEAD_EXTENTS> clusters{};
  std::size_t count = 0;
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
  // Follows the cluster chain of a file of `size` bytes from `first_cluster` and maps
  // its head. The walk goes as far as the size implies and one entry more, to see the
  // chain end there: a chain that loops within that, leaves the volume, or does not
  // end exactly at the file's size is damage.
  ImageError map_file(FatSectorCache& fat, std::uint32_t first_cluster, std::uint32_t size, FileMap& out) const;
  // The clusters that hold the head of a file that map_file mapped.
  ImageError head_clusters(FatSectorCache& fat, std::uint32_t first_cluster, std::uint32_t size,
                           HeadClusters& out) const;

  // Where `cluster`'s entry lies in the FAT at `table`: its first byte and how many
  // bytes hold it. Inline, as the pass over a whole FAT asks for every entry.
  [[nodiscard]] ImageRange fat_entry_bytes(std::uint64_t table, std::uint32_t cluster) const {
    switch (type) {
      case FatType::fat12:
        return {table + std::uint64_t{cluster} * 3 / 2, 2};
      case FatType::fat16:
        return {table + std::uint64_t{cluster} * 2, 2};
      case FatType::fat32:
        break;
    }
    return {table + std::uint64_t{cluster} * 4, 4};
  }
  // The FATs that are kept in step with the one read: all of them, or only the
  // active one when a FAT32 drive does not mirror.
  [[nodiscard]] std::uint32_t fats_in_step() const { return mirrored ? fat_count : 1; }
  [[nodiscard]] std::uint64_t fat_in_step(std::uint32_t i) const {
    return mirrored ? first_fat_offset + std::uint64_t{i} * fat_bytes : fat_offset;
  }
  // The FAT's entry for a cluster, from the entry's bytes at `bytes` (two or four).
  [[nodiscard]] std::uint32_t decode_entry(std::uint32_t cluster, const std::uint8_t* bytes) const {
    switch (type) {
      case FatType::fat12: {
        const std::uint32_t value = disk::load16(bytes);
        return (cluster & 1U) != 0 ? value >> 4U : value & 0x0FFFU;
      }
      case FatType::fat16:
        return disk::load16(bytes);
      case FatType::fat32:
        break;
    }
    return disk::load32(bytes) & 0x0FFFFFFFU;
  }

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
  std::uint64_t first_fat_offset = 0;
  std::uint64_t fat_bytes = 0;
  std::uint32_t fat_count = 0;
  bool mirrored = true;           // every FAT is kept as a copy of the active one
  std::uint64_t root_offset = 0;  // FAT12 and FAT16 only
  std::uint64_t data_offset = 0;
  std::uint64_t end = 0;

 private:
  ImageError past_the_size(FatSectorCache& fat, std::uint32_t first_cluster, std::uint64_t clusters,
                           std::uint32_t next) const;
};

}  // namespace zaruz

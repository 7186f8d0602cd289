#pragma once

// Disk images for the reader's tests: sources over memory and files, the real tools
// run in a shell, and a builder of small FAT12 volumes with faults that the real
// tools never make.

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "disk_image/disk_image.h"

namespace zaruz {

inline void PrintTo(const ImageRange& range, std::ostream* out) {
  *out << "{" << range.offset << ", " << range.length << "}";
}

}  // namespace zaruz

namespace zaruz::testing {

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  long read(std::uint64_t offset, std::uint8_t* buffer, std::size_t count) override;
  [[nodiscard]] std::uint64_t size() const override { return bytes_.size(); }

  // Every read asked for, as offset and count.
  std::vector<std::pair<std::uint64_t, std::size_t>> reads;

  // A read that takes in the byte at `fail_from` fails with this errno.
  int fail_errno = 0;
  std::uint64_t fail_from = UINT64_MAX;

 private:
  std::vector<std::uint8_t> bytes_;
};

class FileSource final : public ByteSource {
 public:
  explicit FileSource(const std::string& path);
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  ~FileSource();
  long read(std::uint64_t offset, std::uint8_t* buffer, std::size_t count) override;
  [[nodiscard]] std::uint64_t size() const override { return size_; }

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// Runs a shell command with mtools' geometry check off; fails the test on a non-zero
// status unless `may_fail`.
void run(const std::string& command, bool may_fail = false);
// A command's standard output.
std::vector<std::uint8_t> output_of(const std::string& command);

std::vector<std::uint8_t> read_bytes(const std::string& path, std::uint64_t offset, std::size_t count);

// mtools' name for the drive of `image` that starts at `sector` (of 512 bytes).
std::string at(const std::string& image, std::uint64_t sector);

// The partitioned disk of 80 MiB, formatted and empty: 1 FAT16 (C:), 2 extended
// with 5 FAT16 (D:) and 6 FAT12 (E:), 3 FAT32 (F:) and 4 Linux. The P constants
// are the partitions' first sectors.
namespace partitioned_disk {
inline constexpr std::uint64_t P1 = 2048, P2 = 34816, P3 = 75776, P4 = 157696, P5 = 36864, P6 = 55296;
// The first partition's length in sectors (its row in make_partitioned_disk's table).
inline constexpr std::uint64_t P1_SECTORS = 32768;
}  // namespace partitioned_disk
void make_partitioned_disk(const std::string& image);

// A drive of an image as minfo tells it, in bytes from the start of the image.
struct ToolLayout {
  std::uint64_t fat_offset = 0;  // of the first FAT
  std::uint64_t fat_bytes = 0;
  std::uint32_t fat_count = 0;
  std::uint64_t cluster_bytes = 0;
  std::uint64_t data_offset = 0;  // of cluster 2
  int fat_bits = 0;               // 12, 16 or 32
};
ToolLayout tool_layout(const std::string& image, std::uint64_t sector);
// The clusters of the file `inner` in chain order, as mshowfat tells them.
std::vector<std::uint64_t> tool_clusters(const std::string& image, std::uint64_t sector, const std::string& inner);
// A cluster's entry in FAT copy `copy`, read or written in the image file.
std::uint32_t fat_entry_of(const std::string& image, const ToolLayout& layout, std::uint32_t copy,
                           std::uint64_t cluster);
void set_fat_entry(const std::string& image, const ToolLayout& layout, std::uint32_t copy, std::uint64_t cluster,
                   std::uint32_t value);
// Writes `bytes` into the image file at `offset`.
void write_bytes(const std::string& path, std::uint64_t offset, const std::vector<std::uint8_t>& bytes);

// Where the bytes [from, from + length) of the file `inner` lie in `image`, on its
// drive that starts at `sector`, as the real tools tell it: the clusters from
// mshowfat and the drive's layout from minfo. Clusters that follow each other on
// the disk make one range.
std::vector<ImageRange> tool_ranges(const std::string& image, std::uint64_t sector, const std::string& inner,
                                    std::uint64_t from, std::uint64_t length);

// The ranges that `count` file ranges name, as image ranges.
std::vector<ImageRange> image_ranges(const FileRanges& ranges, std::size_t count);

// A 1.44 MB floppy `image` with `file` copied in as \VZ\VZ.EXE.
void make_floppy_with_vz(const std::string& image, const std::string& file);

// A floppy-sized volume `image` filled with files of one cluster, every other one
// deleted, and then `file` copied in as \VZ\VZ.EXE: its chain can only take the holes.
void make_fragmented_volume(const std::string& image, const std::string& file);

// Checks what the reader promises of a map: the head's extents lie in the clusters
// of the file's drive, inside the image, in no partition table sector; the entry
// lies inside the image, after the drive's FATs.
void expect_map_inside(const DiskImage& image, const InnerFile& file, const FileMap& map);

// A FAT12 volume: 512-byte sectors, one sector per cluster, one reserved sector, two
// FATs of one sector, a root folder of 16 entries and clusters 2 to 253.
class FatBuilder {
 public:
  static constexpr std::uint32_t SECTORS = 256;
  static constexpr std::uint32_t CLUSTERS = 252;
  static constexpr std::uint32_t END = 0xFFF;
  static constexpr std::uint32_t ROOT = 0;
  static constexpr std::uint8_t FILE = 0x20;
  static constexpr std::uint8_t FOLDER = 0x10;

  FatBuilder();

  // Both FATs.
  void set_fat(std::uint32_t cluster, std::uint32_t value);
  // Links the clusters in order and ends the chain at the last.
  void chain(std::initializer_list<std::uint32_t> clusters);
  // Entry `slot` of the folder that starts at `folder` (ROOT for the root folder);
  // `name` is the 11 bytes of an 8.3 name.
  void entry(std::uint32_t folder, std::size_t slot, const char* name, std::uint8_t attributes, std::uint32_t cluster,
             std::uint32_t size);
  [[nodiscard]] std::size_t entry_offset(std::uint32_t folder, std::size_t slot) const;
  [[nodiscard]] static std::size_t cluster_offset(std::uint32_t cluster) { return 2048 + (cluster - 2) * 512U; }
  void set16(std::size_t at, std::uint16_t value);

  std::vector<std::uint8_t> bytes;
};

struct PartitionPlan {
  std::uint8_t type;
  std::uint32_t first_sector;
  std::uint32_t sectors;
  std::vector<std::uint8_t> content;  // written at the first sector
};

// A disk with an MBR that holds up to four primary entries; the image ends after
// the last sector that an entry or `at_least_sectors` names.
std::vector<std::uint8_t> partitioned(const std::vector<PartitionPlan>& primary, std::uint32_t at_least_sectors = 0);

// Writes a partition table entry at `sector`'s table slot `index`.
void put_table_entry(std::vector<std::uint8_t>& disk, std::uint64_t sector, std::size_t index, std::uint8_t type,
                     std::uint32_t first_sector, std::uint32_t sectors);

}  // namespace zaruz::testing

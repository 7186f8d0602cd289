#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "disk_image/byte_source.h"

namespace zaruz {

// How much of the inner file the program reads: the window of the options store.
inline constexpr std::size_t INNER_HEAD_SIZE = 2500;

inline constexpr std::size_t MAX_DRIVES = 24;  // C: to Z:
inline constexpr std::size_t MAX_PARTITIONS = 4 + MAX_DRIVES;
inline constexpr std::size_t MAX_DIRECTORY_DEPTH = 64;
inline constexpr std::uint32_t MAX_ENTRIES_PER_SEARCH = 1048576;
inline constexpr std::size_t MAX_MATCHES = 8;
inline constexpr std::size_t MAX_SECTOR_SIZE = 4096;
// A drive letter, a colon, 64 folders and a file, each "\" and up to 12 characters.
inline constexpr std::size_t DOS_PATH_CAPACITY = 2 + (MAX_DIRECTORY_DEPTH + 1) * 13 + 1;
// The head spans at most this many clusters of the smallest size, 512 bytes.
inline constexpr std::size_t MAX_HEAD_EXTENTS = (INNER_HEAD_SIZE + 511) / 512;

enum class ImageCause : std::uint8_t {
  none,
  not_an_image,         // begins with "MZ", or has no 55 AA at byte 510: a plain file
  read_failed,          // the byte source failed; `error` holds its errno
  short_image,          // the source ended inside what it had room for before
  unknown_layout,       // neither a FAT boot sector nor a partition table
  gpt_disk,             // a protective entry of type EE
  bad_partition_table,  // `detail` names the fault
  bad_boot_sector,      // `detail` names the field; `drive` the drive
  no_fat_drive,         // partitions() lists what the disk holds
  too_many_drives,
  bad_cluster,  // a cluster number outside the volume, or a free or bad cluster in a chain
  chain_loop,
  chain_too_short,  // the chain ends before the file's size
  chain_too_long,   // the chain goes on past the file's size
  directory_cycle,  // a folder holds one of the folders that lead to it
  too_deep,         // folders nested deeper than MAX_DIRECTORY_DEPTH
  too_many_entries,
  bad_path,       // `detail` says why
  no_such_drive,  // the path's drive letter names no FAT drive of the image
  not_found,
  is_folder,
  outside_head,  // a range of the inner file that its map does not hold
  // Images of other formats, told by their headers, which only a converter reads.
  qcow2_image,
  vdi_image,
  vmdk_image,
  dynamic_vhd_image,  // dynamic or differencing
};

// Whether `cause` names an image format that a converter turns into a raw image.
bool is_other_image_format(ImageCause cause);

// Whether `cause` is a fault of the inner path that was asked for (no such drive,
// file or name, or a folder) rather than of the image.
bool is_inner_path_fault(ImageCause cause);

// What the first bytes of a file make of it: none for a raw disk image (no "MZ" at
// the start and 55 AA at byte 510), one of the other formats by its header, and
// not_an_image for anything else, a plain file. `first` holds the file's first
// bytes, up to 512 of them; fewer when the file is shorter.
ImageCause first_sector_kind(std::span<const std::uint8_t> first);

// What happened, as a value. `detail` is a fixed text (empty when the cause says
// all); `drive` is the letter of the drive concerned, or 0.
struct ImageError {
  ImageCause cause = ImageCause::none;
  int error = 0;
  char drive = 0;
  std::string_view detail;
  [[nodiscard]] bool ok() const { return cause == ImageCause::none; }
};

// A short English text for each cause, such as "the cluster chain loops".
std::string_view image_cause_text(ImageCause cause);

// What a partition type holds, in a few words ("Linux", "NTFS or exFAT"), for the
// refusal of a disk without a FAT drive.
std::string_view partition_type_name(std::uint8_t type);

// A span of bytes of the image.
struct ImageRange {
  std::uint64_t offset = 0;
  std::uint32_t length = 0;
};

enum class FatType : std::uint8_t { fat12, fat16, fat32 };

// A FAT drive of the image, with every field checked. Offsets are bytes from the
// start of the image: the boot sector, reserved sectors, FATs and (FAT12 and FAT16)
// the root folder lie in [start, data_offset); clusters in [data_offset, end).
struct FatVolume {
  char letter = 0;
  FatType type = FatType::fat12;
  std::uint8_t partition_number = 0;  // 1 to 4 primary, 5 on logical, 0 without a table
  std::uint32_t bytes_per_sector = 0;
  std::uint32_t sectors_per_cluster = 0;
  std::uint32_t cluster_count = 0;  // clusters 2 to cluster_count + 1 exist
  std::uint32_t root_cluster = 0;   // FAT32 only
  std::uint32_t root_sectors = 0;   // FAT12 and FAT16 only
  std::uint64_t start = 0;
  std::uint64_t fat_offset = 0;  // the FAT that is read
  std::uint64_t fat_bytes = 0;
  std::uint64_t root_offset = 0;  // FAT12 and FAT16 only
  std::uint64_t data_offset = 0;
  std::uint64_t end = 0;
  [[nodiscard]] std::uint32_t cluster_bytes() const { return bytes_per_sector * sectors_per_cluster; }
};

// An entry of the partition table or of the chain of logical drives that is in use.
struct Partition {
  std::uint8_t number = 0;  // as Linux counts them: 1 to 4 primary, 5 on logical
  std::uint8_t type = 0;
  char letter = 0;  // 0 for an extended partition and for one DOS does not read
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// A file found in the image, as its directory entry was read.
struct InnerFile {
  std::array<char, DOS_PATH_CAPACITY> path_text{};
  std::size_t path_length = 0;
  std::uint8_t volume = 0;         // index into volumes()
  std::uint64_t entry_offset = 0;  // of the 32-byte directory entry
  std::uint32_t first_cluster = 0;
  std::uint32_t size = 0;
  // Such as "C:\VZ\VZ.EXE", with the names as stored.
  [[nodiscard]] std::string_view path() const { return {path_text.data(), path_length}; }
};

struct InnerFiles {
  std::array<InnerFile, MAX_MATCHES> files{};
  std::size_t count = 0;  // held in `files`
  std::size_t total = 0;  // found, which may be more than MAX_MATCHES
};

// Where the first min(size, INNER_HEAD_SIZE) bytes of an inner file lie in the
// image, in file order; contiguous clusters make one extent.
struct FileMap {
  std::array<ImageRange, MAX_HEAD_EXTENTS> extents{};
  std::size_t extent_count = 0;
  std::uint32_t head_bytes = 0;
};

// A range of the inner file in the image: one range, or two when a cluster boundary
// falls inside it.
struct MappedRange {
  std::array<ImageRange, 2> ranges{};
  std::size_t count = 0;
};

// Maps `length` bytes at `offset` of the inner file's head to the image; fails with
// outside_head when they pass the head, and when they span more than two extents.
ImageError map_range(const FileMap& map, std::uint32_t offset, std::uint32_t length, MappedRange& out);

// Reads a PC disk image through a byte source: a FAT volume without a partition
// table (drive A:), or a disk with an MBR partition table, with or without a fixed
// VHD footer. Calls come in this order: open once, then any number of searches,
// maps and reads. Nothing is ever written. Every result lies inside the image, and
// every range of a file lies in the clusters of its drive, never in its boot sector,
// reserved sectors, FATs or fixed root folder. The source must outlive the reader,
// which holds about 22 KiB of sector buffers.
class DiskImage {
 public:
  explicit DiskImage(ByteSource& source) : source_(source) {}

  // Reads the partition tables and every FAT drive's boot sector, and checks them
  // all; a single fault refuses the image. Fails with not_an_image for a file that
  // is no disk image, so that the caller can treat it as a plain file.
  ImageError open();

  // Valid after open succeeded; volumes in the order of their letters. partitions()
  // is also filled when open fails with no_fat_drive.
  [[nodiscard]] std::span<const FatVolume> volumes() const { return {volumes_.data(), volume_count_}; }
  [[nodiscard]] std::span<const Partition> partitions() const { return {partitions_.data(), partition_count_}; }
  // The image's bytes without a VHD footer.
  [[nodiscard]] std::uint64_t data_size() const { return data_size_; }
  [[nodiscard]] bool has_vhd_footer() const { return has_vhd_footer_; }
  // The partition table sectors (the MBR and the sector of each logical drive), so
  // that a check can keep off them.
  [[nodiscard]] std::span<const std::uint64_t> table_sectors() const { return {table_sectors_.data(), table_count_}; }

  // Every file of every drive whose 8.3 name is VZ.EXE in any case, drive by drive,
  // each folder in the order of its entries.
  ImageError find_vz_exe(InnerFiles& out);

  // The file that `path` names: "C:\VZ\VZ.EXE", "vz/vz.exe", or any case of either;
  // without a drive letter the lowest drive. A folder fails with is_folder.
  ImageError resolve(std::string_view path, InnerFile& out);

  // Follows the whole cluster chain of `file` and maps its head. A chain that loops,
  // leaves the volume, or does not end exactly at the file's size is damage.
  ImageError map_file(const InnerFile& file, FileMap& out);

  // Reads the head that `map` describes into `out`, which must hold head_bytes.
  ImageError read_head(const FileMap& map, std::span<std::uint8_t> out);

  // Reads exactly `count` bytes at `offset`, counted in bytes_read; an image that
  // ends before them is short_image.
  ImageError read_exact(std::uint64_t offset, std::uint8_t* buffer, std::size_t count);

  // All the bytes read from the source so far.
  [[nodiscard]] std::uint64_t bytes_read() const { return bytes_read_; }

 private:
  struct DirectoryCursor;
  struct FoundEntry;

  ImageError read_partition_tables();
  ImageError read_primary_partitions();
  ImageError read_extended_partitions();
  std::size_t letter_order(std::array<std::size_t, MAX_PARTITIONS>& order) const;
  ImageError read_logical_table(std::uint64_t table);
  ImageError read_logical_drives(const Partition& extended, std::uint8_t& number);
  ImageError add_partition(const Partition& partition);
  ImageError check_partition_overlaps() const;
  ImageError read_volume(std::uint64_t start, std::uint64_t length, std::uint8_t partition_number, char letter);
  ImageError fat_entry(const FatVolume& volume, std::uint32_t cluster, std::uint32_t& next);
  ImageError next_cluster(const FatVolume& volume, std::uint32_t cluster, std::uint32_t& next, bool& ended);
  ImageError read_directory_sector(const FatVolume& volume, std::uint64_t offset, const std::uint8_t*& bytes);
  ImageError next_entry(const FatVolume& volume, DirectoryCursor& cursor, const std::uint8_t*& entry,
                        std::uint64_t& entry_offset);
  ImageError search_volume(std::size_t v, InnerFiles& out);
  ImageError pick_drive(std::string_view& path, std::size_t& v) const;
  ImageError find_entry(const FatVolume& volume, DirectoryCursor& cursor, const std::array<std::uint8_t, 11>& name,
                        FoundEntry& found);

  ByteSource& source_;
  std::uint64_t data_size_ = 0;
  bool has_vhd_footer_ = false;
  std::array<FatVolume, MAX_DRIVES> volumes_{};
  std::size_t volume_count_ = 0;
  std::array<Partition, MAX_PARTITIONS> partitions_{};
  std::size_t partition_count_ = 0;
  std::array<std::uint64_t, MAX_PARTITIONS> table_sectors_{};
  std::size_t table_count_ = 0;
  std::uint64_t bytes_read_ = 0;
  std::uint32_t entries_seen_ = 0;

  std::array<std::uint8_t, 512> first_sector_{};
  std::array<std::uint8_t, 512> table_{};  // a logical drive's table or a boot sector
  // The folder sectors read last, so that the search's return to a parent folder
  // finds its sector still held.
  struct CachedSector {
    std::array<std::uint8_t, MAX_SECTOR_SIZE> bytes{};
    std::uint64_t offset = UINT64_MAX;
    std::uint64_t used = 0;
  };
  std::array<CachedSector, 4> directory_cache_{};
  std::uint64_t cache_clock_ = 0;
  std::array<std::uint8_t, MAX_SECTOR_SIZE> fat_sector_{};
  std::uint64_t fat_sector_offset_ = UINT64_MAX;
};

}  // namespace zaruz

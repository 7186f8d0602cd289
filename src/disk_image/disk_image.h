#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "disk_image/byte_source.h"
#include "disk_image/cross_links.h"
#include "disk_image/fat_layout.h"
#include "disk_image/fat_volume.h"
#include "disk_image/file_map.h"
#include "disk_image/folder_walk.h"
#include "disk_image/found_files.h"
#include "disk_image/image_error.h"
#include "disk_image/image_limits.h"
#include "disk_image/image_reader.h"
#include "disk_image/partition_table.h"

namespace zaruz {

// What the first bytes of a file make of it: none for a raw disk image (no "MZ" at
// the start and 55 AA at byte 510), one of the other formats by its header, and
// not_an_image for anything else, a plain file. `first` holds the file's first
// bytes, up to 512 of them; fewer when the file is shorter.
ImageCause first_sector_kind(std::span<const std::uint8_t> first);

// Reads a PC disk image through a byte source: a FAT volume without a partition
// table (drive A:), or a disk with an MBR partition table, with or without a fixed
// VHD footer. Calls come in this order: open once, then any number of searches,
// maps and reads. Nothing is ever written. Every result lies inside the image, and
// every range of a file lies in the clusters of its drive, never in its boot sector,
// reserved sectors, FATs or fixed root folder. The source must outlive the reader,
// which holds about 54 KiB of buffers.
class DiskImage {
 public:
  explicit DiskImage(ByteSource& source) : reader_(source), fat_(reader_), walk_(reader_, fat_) {}
  DiskImage(const DiskImage&) = delete;
  DiskImage& operator=(const DiskImage&) = delete;

  // Reads the partition tables and every FAT drive's boot sector, and checks them
  // all; a single fault refuses the image. Fails with not_an_image for a file that
  // is no disk image, so that the caller can treat it as a plain file.
  ImageError open();

  // Valid after open succeeded; volumes in the order of their letters. partitions()
  // is also filled when open fails with no_fat_drive.
  [[nodiscard]] std::span<const FatVolume> volumes() const { return {volumes_.data(), volume_count_}; }
  [[nodiscard]] std::span<const Partition> partitions() const { return table_.partitions(); }
  // The image's bytes without a VHD footer.
  [[nodiscard]] std::uint64_t data_size() const { return reader_.data_size(); }
  [[nodiscard]] bool has_vhd_footer() const { return has_vhd_footer_; }
  // The partition table sectors (the MBR and the sector of each logical drive), so
  // that a check can keep off them.
  [[nodiscard]] std::span<const std::uint64_t> table_sectors() const { return table_.table_sectors(); }

  // Every file of every drive whose 8.3 name is VZ.EXE in any case, drive by drive,
  // each folder in the order of its entries.
  ImageError find_vz_exe(InnerFiles& out) { return walk_.find_vz_exe(volumes(), out); }

  // The file that `path` names: "C:\VZ\VZ.EXE", "vz/vz.exe", or any case of either;
  // without a drive letter the lowest drive. Each name of the path is a short name
  // or the long name that Windows gave it ("C:\Program Files\VZ\VZ.EXE"); the file's
  // path is told with the short names. A folder fails with is_folder.
  ImageError resolve(std::string_view path, InnerFile& out) { return walk_.resolve(volumes(), path, out); }

  // For a `path` without a drive letter that names no file on the lowest drive: the
  // file that it names on another drive, when exactly one other drive has one.
  bool find_on_other_drives(std::string_view path, InnerFile& out) {
    return walk_.find_on_other_drives(volumes(), path, out);
  }

  // Follows the whole cluster chain of `file` and maps its head. A chain that loops,
  // leaves the volume, or does not end exactly at the file's size is damage.
  ImageError map_file(const InnerFile& file, FileMap& out);

  // For a save: whether the clusters that hold `file`'s head are its alone, as
  // find_sharer tells it. Call after map_file succeeded.
  ImageError check_sole_owner(const InnerFile& file, InnerFile& sharer);

  // Where the FAT entries of the clusters that hold `file`'s head lie, in every FAT
  // kept in step: what must stay as it is for the head to be that file's. Entries
  // of clusters that follow each other make one range. Call after map_file
  // succeeded.
  struct ChainEntries {
    std::array<ImageRange, MAX_HEAD_EXTENTS * MAX_FAT_COUNT> ranges{};
    std::size_t count = 0;
  };
  ImageError chain_entries(const InnerFile& file, ChainEntries& out);

  // Reads the head that `map` describes into `out`, which must hold head_bytes.
  ImageError read_head(const FileMap& map, std::span<std::uint8_t> out);

  // Reads exactly `count` bytes at `offset`, counted in bytes_read; an image that
  // ends before them is short_image.
  ImageError read_exact(std::uint64_t offset, std::uint8_t* buffer, std::size_t count) {
    return reader_.read_exact(offset, buffer, count);
  }

  // All the bytes read from the source so far.
  [[nodiscard]] std::uint64_t bytes_read() const { return reader_.bytes_read(); }

 private:
  ImageError read_partitions();
  // The clusters that hold `file`'s head, on its own drive.
  ImageError head_of(const InnerFile& file, HeadClusters& head);
  ImageError read_volume(std::uint64_t start, std::uint64_t length, std::uint8_t partition_number, char letter);

  ImageReader reader_;
  FatSectorCache fat_;
  FolderWalk walk_;
  PartitionTable table_;
  bool has_vhd_footer_ = false;
  std::array<FatVolume, MAX_DRIVES> volumes_{};
  std::size_t volume_count_ = 0;
  std::array<std::uint8_t, layout::SECTOR_SIZE> first_sector_{};
  std::array<std::uint8_t, layout::SECTOR_SIZE> boot_sector_{};  // of a partition
  std::array<std::uint8_t, 32760> fat_piece_{};                  // of the pass over a whole FAT
};

}  // namespace zaruz

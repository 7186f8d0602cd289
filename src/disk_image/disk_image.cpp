// The walk over a disk's partitions that makes its FAT volumes.
#include "disk_image/disk_image.h"

#include <algorithm>

namespace zaruz {
namespace {

using layout::SECTOR_SIZE;

// Bounds are checked before the compare, so input shorter than `at` plus the text gives false and
// is not read past its end.
bool starts_with(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view text) {
  return bytes.size() >= at + text.size() &&
         std::equal(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

}  // namespace

ImageCause first_sector_kind(std::span<const std::uint8_t> first) {
  // Comes before the signature test, because a program file may happen to hold 55 AA at byte 510.
  if (starts_with(first, 0, "MZ")) return ImageCause::not_an_image;
  // The size test must stand first: the signature lies in the last two bytes of a full sector.
  if (first.size() < SECTOR_SIZE || !layout::has_boot_signature(first.data())) return ImageCause::not_an_image;
  return ImageCause::none;
}

ImageError DiskImage::open() {
  // State of an earlier open goes first, so that a second call starts without old volumes or
  // cached folders and FAT sectors.
  reader_.reset();
  has_vhd_footer_ = false;
  volume_count_ = 0;
  walk_.forget();
  fat_.forget();
  // Tested ahead of the read, so that a tiny file is told as not_an_image, which a caller may
  // treat as a plain file, and not as a short image.
  if (reader_.data_size() < SECTOR_SIZE) return damage(ImageCause::not_an_image);
  if (const ImageError read = reader_.read_exact(0, first_sector_.data(), SECTOR_SIZE); !read.ok()) return read;
  if (const ImageCause kind = first_sector_kind(first_sector_); kind != ImageCause::none) return damage(kind);
  if (const ImageError footer = read_vhd_footer(reader_, has_vhd_footer_); !footer.ok()) return footer;
  // Must precede the volume reads: data_size() becomes the length of an unpartitioned drive, which
  // would otherwise take in the footer.
  if (has_vhd_footer_) reader_.drop_tail(layout::VHD_FOOTER_SIZE);

  const std::uint8_t* first = first_sector_.data();
  if (looks_like_boot_sector(first)) {
    const ImageError floppy = read_volume(0, reader_.data_size(), 0, 'A');
    // A boot loader in the first sector may keep a BPB-like jump; the table decides
    // then.
    if (floppy.ok() || !looks_like_partition_table(first)) return floppy;
    volume_count_ = 0;
  } else if (!looks_like_partition_table(first)) {
    return damage(ImageCause::unknown_layout);
  }
  return read_partitions();
}

// Stops at the first drive that fails. Drives read before it stay counted, which is why volumes()
// is valid only after open succeeded.
ImageError DiskImage::read_partitions() {
  if (const ImageError table = table_.read(reader_, first_sector_.data()); !table.ok()) return table;
  for (std::size_t k = 0; k < table_.fat_drive_count(); ++k) {
    const Partition& partition = table_.fat_drive(k);
    const ImageError volume = read_volume(partition.offset, partition.length, partition.number, partition.letter);
    if (!volume.ok()) return volume;
  }
  return {};
}

ImageError DiskImage::read_volume(std::uint64_t start, std::uint64_t length, std::uint8_t partition_number,
                                  char letter) {
  if (length < SECTOR_SIZE) return damage(ImageCause::bad_boot_sector, "the drive is smaller than one sector", letter);
  // The first sector is held from the start; a partition's is read here.
  const std::uint8_t* boot = first_sector_.data();
  if (start != 0) {
    if (const ImageError read = reader_.read_exact(start, boot_sector_.data(), SECTOR_SIZE); !read.ok())
      return on_drive(read, letter);
    boot = boot_sector_.data();
  }
  // Keeps the index below inside volumes_, which has MAX_DRIVES places.
  if (volume_count_ == volumes_.size()) return damage(ImageCause::too_many_drives);
  const ImageError made =
      FatVolume::from_boot_sector(boot, start, length, partition_number, letter, volumes_[volume_count_]);
  // Counted only on success, so whatever a failed call leaves in the slot stays outside volumes()
  // and the next call overwrites it.
  if (made.ok()) ++volume_count_;
  return made;
}

ImageError DiskImage::map_file(const InnerFile& file, FileMap& out) {
  out = {};
  if (file.volume >= volume_count_) return damage(ImageCause::not_found);
  return volumes_[file.volume].map_file(fat_, file.first_cluster, file.size, out);
}

// The check of the volume number here also covers check_sole_owner and chain_entries, which index
// by file.volume only after this call succeeded.
ImageError DiskImage::head_of(const InnerFile& file, HeadClusters& head) {
  if (file.volume >= volume_count_) return damage(ImageCause::not_found);
  return volumes_[file.volume].head_clusters(fat_, file.first_cluster, file.size, head);
}

ImageError DiskImage::check_sole_owner(const InnerFile& file, InnerFile& sharer) {
  sharer = {};
  HeadClusters head;
  if (const ImageError held = head_of(file, head); !held.ok()) return held;
  // The FAT pass uses whole multiples of 12 bytes, and fat_piece_ is 2730 times 12, so none of it
  // is left idle.
  return find_sharer(reader_, walk_, volumes(), file, head, fat_piece_, sharer);
}

// Goes through the head's clusters once for each FAT in step, adding at most one range per
// cluster, so `ranges` needs room for head.count times fats_in_step().
ImageError DiskImage::chain_entries(const InnerFile& file, ChainEntries& out) {
  out = {};
  HeadClusters head;
  if (const ImageError held = head_of(file, head); !held.ok()) return held;
  const FatVolume& volume = volumes_[file.volume];
  for (std::uint32_t copy = 0; copy < volume.fats_in_step(); ++copy) {
    // Marks where this copy's ranges begin, so that its first entry is never joined to the last
    // range of the copy before.
    const std::size_t first_of_copy = out.count;
    for (std::size_t i = 0; i < head.count; ++i) {
      const ImageRange entry = volume.fat_entry_bytes(volume.fat_in_step(copy), head.clusters[i]);
      ImageRange* last = out.count == first_of_copy ? nullptr : &out.ranges[out.count - 1];
      // Joins an entry that touches or overlaps the last range. With 2-byte entries, clusters 5, 6
      // and 7 lie at 10, 12 and 14 from the FAT's start and make one range of 6 bytes. A chain
      // that steps back to a lower cluster starts a new range.
      if (last != nullptr && entry.offset <= last->offset + last->length && entry.offset >= last->offset) {
        last->length = static_cast<std::uint32_t>(std::max(last->offset + last->length, entry.offset + entry.length) -
                                                  last->offset);
      } else {
        out.ranges[out.count++] = entry;
      }
    }
  }
  return {};
}

// Extents are laid end to end in map order: lengths of 4096 and 1024 land at 0 and 4096. Only
// head_bytes is checked against `out`, so the extents' lengths must not add up to more. After a
// failed read, `out` may be partly filled.
ImageError DiskImage::read_head(const FileMap& map, std::span<std::uint8_t> out) {
  if (out.size() < map.head_bytes) return damage(ImageCause::outside_head);
  std::size_t at = 0;
  for (std::size_t i = 0; i < map.extent_count; ++i) {
    const ImageRange& extent = map.extents[i];
    if (const ImageError read = reader_.read_exact(extent.offset, out.data() + at, extent.length); !read.ok())
      return read;
    at += extent.length;
  }
  return {};
}

}  // namespace zaruz

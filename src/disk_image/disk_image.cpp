#include "disk_image/disk_image.h"

#include <algorithm>
#include <cerrno>

#include "disk_image/little_endian.h"

namespace zaruz {
namespace {

using disk::load16;
using disk::load32;
using disk::load32_big_endian;

constexpr std::uint64_t TABLE_SECTOR = 512;
constexpr std::size_t TABLE_AT = 446;
constexpr std::size_t VHD_FOOTER_SIZE = 512;
constexpr std::uint32_t VHD_FIXED_DISK = 2;
constexpr std::uint8_t GPT_PROTECTIVE = 0xEE;
constexpr std::uint32_t FAT12_CLUSTER_LIMIT = 4085;
constexpr std::uint32_t FAT16_CLUSTER_LIMIT = 65525;
constexpr std::uint32_t FAT32_CLUSTER_LIMIT = 0x0FFFFFF5;

ImageError damage(ImageCause cause, std::string_view detail = {}, char drive = 0) { return {cause, 0, drive, detail}; }

bool has_boot_signature(const std::uint8_t* sector) { return sector[510] == 0x55 && sector[511] == 0xAA; }

bool is_fat_type(std::uint8_t type) {
  return type == 0x01 || type == 0x04 || type == 0x06 || type == 0x0B || type == 0x0C || type == 0x0E;
}

bool is_extended_type(std::uint8_t type) { return type == 0x05 || type == 0x0F; }

bool is_power_of_two(std::uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

bool valid_sector_size(std::uint32_t size) { return size == 512 || size == 1024 || size == 2048 || size == 4096; }

// A jump over the BPB and either a sector size that a BPB could hold or a file
// system label. A boot sector whose fields are then impossible is reported as one,
// rather than as a partition table that makes no sense.
bool looks_like_boot_sector(const std::uint8_t* sector) {
  const bool jump = sector[0] == 0xE9 || sector[0] == 0xEB;
  const bool label_16 = sector[0x36] == 'F' && sector[0x37] == 'A' && sector[0x38] == 'T';
  const bool label_32 = sector[0x52] == 'F' && sector[0x53] == 'A' && sector[0x54] == 'T';
  return jump && (valid_sector_size(load16(sector + 0x0B)) || label_16 || label_32);
}

struct TableEntry {
  std::uint8_t status;
  std::uint8_t type;
  std::uint32_t first_sector;
  std::uint32_t sectors;
};

TableEntry table_entry(const std::uint8_t* sector, std::size_t index) {
  const std::uint8_t* at = sector + TABLE_AT + index * 16;
  return {at[0], at[4], load32(at + 8), load32(at + 12)};
}

bool looks_like_partition_table(const std::uint8_t* sector) {
  bool any = false;
  for (std::size_t i = 0; i < 4; ++i) {
    const TableEntry entry = table_entry(sector, i);
    if (entry.status != 0x00 && entry.status != 0x80) return false;
    any = any || entry.type != 0;
  }
  return any;
}

bool overlap(std::uint64_t a, std::uint64_t a_length, std::uint64_t b, std::uint64_t b_length) {
  return a < b + b_length && b < a + a_length;
}

bool is_primary_fat(const Partition& partition) { return partition.number <= 4 && is_fat_type(partition.type); }

ImageError check_primary_entry(const TableEntry& entry, std::uint64_t sectors_in_image) {
  if (entry.type == GPT_PROTECTIVE) return damage(ImageCause::gpt_disk);
  if (entry.first_sector == 0 || entry.sectors == 0)
    return damage(ImageCause::bad_partition_table, "a partition starts in the partition table or is empty");
  if (std::uint64_t{entry.first_sector} + entry.sectors > sectors_in_image)
    return damage(ImageCause::bad_partition_table, "a partition lies past the end of the image");
  return {};
}

// The first entry of a logical drive's table, at `table`, as a partition.
ImageError logical_drive(const Partition& extended, std::uint64_t table, const TableEntry& drive, std::uint8_t number,
                         Partition& out) {
  const std::uint64_t offset = table + std::uint64_t{drive.first_sector} * TABLE_SECTOR;
  const std::uint64_t length = std::uint64_t{drive.sectors} * TABLE_SECTOR;
  if (drive.first_sector == 0 || drive.sectors == 0 || is_extended_type(drive.type))
    return damage(ImageCause::bad_partition_table, "a logical drive's entry is empty or extended");
  if (offset + length > extended.offset + extended.length)
    return damage(ImageCause::bad_partition_table, "a logical drive lies outside its extended partition");
  out = {number, drive.type, 0, offset, length};
  return {};
}

// The second entry of a logical drive's table, which links to the next one.
ImageError check_link(const TableEntry& next, std::uint64_t extended_length) {
  if (!is_extended_type(next.type))
    return damage(ImageCause::bad_partition_table, "a link between logical drives is not of an extended type");
  if (next.first_sector == 0 || std::uint64_t{next.first_sector} * TABLE_SECTOR + TABLE_SECTOR > extended_length)
    return damage(ImageCause::bad_partition_table, "a link between logical drives leaves the extended partition");
  return {};
}

// The BPB's fields as stored, before any is checked.
struct BootFields {
  std::uint32_t bytes_per_sector;
  std::uint32_t sectors_per_cluster;
  std::uint32_t reserved;
  std::uint32_t fat_count;
  std::uint32_t root_entries;
  std::uint32_t total_sectors;
  std::uint32_t sectors_per_fat;
  bool fat32;
  std::uint32_t fat32_flags;
  std::uint32_t fat32_version;
  std::uint32_t root_cluster;
};

BootFields boot_fields(const std::uint8_t* boot) {
  const std::uint32_t total_16 = load16(boot + 0x13);
  const std::uint32_t fat_size_16 = load16(boot + 0x16);
  const bool fat32 = fat_size_16 == 0;
  return {load16(boot + 0x0B),
          boot[0x0D],
          load16(boot + 0x0E),
          boot[0x10],
          load16(boot + 0x11),
          total_16 != 0 ? total_16 : load32(boot + 0x20),
          fat32 ? load32(boot + 0x24) : fat_size_16,
          fat32,
          load16(boot + 0x28),
          load16(boot + 0x2A),
          fat32 ? load32(boot + 0x2C) : 0};
}

// The name of the first field that is impossible on its own, or empty.
std::string_view field_fault(const BootFields& f, std::uint64_t length) {
  if (!valid_sector_size(f.bytes_per_sector)) return "bytes per sector";
  if (!is_power_of_two(f.sectors_per_cluster)) return "sectors per cluster";
  if (f.reserved == 0) return "reserved sectors";
  if (f.fat_count == 0 || f.fat_count > 4) return "number of FATs";
  if (f.sectors_per_fat == 0) return "sectors per FAT";
  if (f.fat32 ? f.root_entries != 0 : f.root_entries == 0) return "root folder entries";
  if (f.total_sectors == 0 || std::uint64_t{f.total_sectors} * f.bytes_per_sector > length) return "total sectors";
  return {};
}

// What the fields make of the drive, once each is possible on its own.
struct VolumeShape {
  FatType type = FatType::fat12;
  std::uint32_t active_fat = 0;
  std::uint32_t root_sectors = 0;
  std::uint64_t clusters = 0;
};

std::string_view active_fat_fault(const BootFields& f, std::uint32_t& active_fat) {
  active_fat = 0;
  if (!f.fat32) return {};
  if (f.fat32_version != 0) return "FAT32 version";
  if ((f.fat32_flags & 0x80U) != 0) active_fat = f.fat32_flags & 0x0FU;
  if (active_fat >= f.fat_count) return "active FAT";
  return {};
}

std::string_view shape_volume(const BootFields& f, VolumeShape& shape) {
  if (const std::string_view fault = active_fat_fault(f, shape.active_fat); !fault.empty()) return fault;
  shape.root_sectors = (f.root_entries * 32 + f.bytes_per_sector - 1) / f.bytes_per_sector;
  const std::uint64_t system_sectors =
      std::uint64_t{f.reserved} + std::uint64_t{f.fat_count} * f.sectors_per_fat + shape.root_sectors;
  if (system_sectors + f.sectors_per_cluster > f.total_sectors) return "no room for a cluster";
  shape.clusters = (f.total_sectors - system_sectors) / f.sectors_per_cluster;
  shape.type = FatType::fat32;
  if (!f.fat32) shape.type = shape.clusters < FAT12_CLUSTER_LIMIT ? FatType::fat12 : FatType::fat16;
  if (shape.type == FatType::fat16 && shape.clusters >= FAT16_CLUSTER_LIMIT) return "too many clusters for FAT16";
  if (shape.type == FatType::fat32 && shape.clusters >= FAT32_CLUSTER_LIMIT) return "too many clusters for FAT32";
  const std::uint64_t entries = shape.clusters + 2;
  const std::uint64_t needed =
      shape.type == FatType::fat12 ? (entries * 3 + 1) / 2 : entries * (shape.type == FatType::fat32 ? 4 : 2);
  if (needed > std::uint64_t{f.sectors_per_fat} * f.bytes_per_sector) return "sectors per FAT";
  if (f.fat32 && (f.root_cluster < 2 || f.root_cluster > shape.clusters + 1)) return "root folder cluster";
  return {};
}

FatVolume make_volume(const BootFields& f, const VolumeShape& shape, std::uint64_t start, std::uint8_t partition_number,
                      char letter) {
  FatVolume volume;
  volume.letter = letter;
  volume.type = shape.type;
  volume.partition_number = partition_number;
  volume.bytes_per_sector = f.bytes_per_sector;
  volume.sectors_per_cluster = f.sectors_per_cluster;
  volume.cluster_count = static_cast<std::uint32_t>(shape.clusters);
  volume.root_cluster = f.root_cluster;
  volume.root_sectors = shape.root_sectors;
  volume.start = start;
  volume.fat_offset =
      start + (std::uint64_t{f.reserved} + std::uint64_t{shape.active_fat} * f.sectors_per_fat) * f.bytes_per_sector;
  volume.fat_bytes = std::uint64_t{f.sectors_per_fat} * f.bytes_per_sector;
  volume.root_offset =
      start + (std::uint64_t{f.reserved} + std::uint64_t{f.fat_count} * f.sectors_per_fat) * f.bytes_per_sector;
  volume.data_offset = volume.root_offset + std::uint64_t{shape.root_sectors} * f.bytes_per_sector;
  volume.end = volume.data_offset + shape.clusters * volume.cluster_bytes();
  return volume;
}

}  // namespace

std::string_view image_cause_text(ImageCause cause) {
  switch (cause) {
    case ImageCause::none:
      return "no fault";
    case ImageCause::not_an_image:
      return "not a disk image";
    case ImageCause::read_failed:
      return "the image could not be read";
    case ImageCause::short_image:
      return "the image ended early";
    case ImageCause::unknown_layout:
      return "neither a FAT boot sector nor a partition table";
    case ImageCause::gpt_disk:
      return "a GPT disk";
    case ImageCause::bad_partition_table:
      return "a damaged partition table";
    case ImageCause::bad_boot_sector:
      return "a FAT boot sector with impossible fields";
    case ImageCause::no_fat_drive:
      return "no FAT drive";
    case ImageCause::too_many_drives:
      return "more FAT drives than the letters C: to Z:";
    case ImageCause::bad_cluster:
      return "a cluster number outside the drive";
    case ImageCause::chain_loop:
      return "a cluster chain loops";
    case ImageCause::chain_too_short:
      return "a cluster chain ends before its file does";
    case ImageCause::chain_too_long:
      return "a cluster chain goes on past its file's end";
    case ImageCause::directory_cycle:
      return "a folder holds a folder that leads to it";
    case ImageCause::too_deep:
      return "folders nested deeper than 64 levels";
    case ImageCause::too_many_entries:
      return "more than 1048576 folder entries";
    case ImageCause::bad_path:
      return "not a DOS path";
    case ImageCause::no_such_drive:
      return "no such drive in the image";
    case ImageCause::not_found:
      return "no such file in the image";
    case ImageCause::is_folder:
      return "a folder, not a file";
    case ImageCause::outside_head:
      return "outside the bytes mapped";
    case ImageCause::qcow2_image:
      return "a qcow2 image";
    case ImageCause::vdi_image:
      return "a VDI image";
    case ImageCause::vmdk_image:
      return "a VMDK image";
    case ImageCause::dynamic_vhd_image:
      return "a dynamic VHD image";
  }
  return "unknown fault";
}

bool is_other_image_format(ImageCause cause) {
  return cause == ImageCause::qcow2_image || cause == ImageCause::vdi_image || cause == ImageCause::vmdk_image ||
         cause == ImageCause::dynamic_vhd_image;
}

bool is_inner_path_fault(ImageCause cause) {
  return cause == ImageCause::bad_path || cause == ImageCause::no_such_drive || cause == ImageCause::not_found ||
         cause == ImageCause::is_folder;
}

ImageCause first_sector_kind(std::span<const std::uint8_t> first) {
  const auto starts_with = [first](std::size_t at, std::string_view text) {
    return first.size() >= at + text.size() &&
           std::equal(text.begin(), text.end(), first.begin() + static_cast<std::ptrdiff_t>(at),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
  };
  if (starts_with(0, "MZ")) return ImageCause::not_an_image;
  if (starts_with(0, "QFI\xFB")) return ImageCause::qcow2_image;
  if (starts_with(0, "<<< ") && starts_with(0x40, "\x7F\x10\xDA\xBE")) return ImageCause::vdi_image;
  if (starts_with(0, "KDMV") || starts_with(0, "# Disk DescriptorFile")) return ImageCause::vmdk_image;
  // A dynamic VHD starts with a copy of its footer; a fixed one has it only at the end.
  if (starts_with(0, "conectix")) return ImageCause::dynamic_vhd_image;
  if (first.size() < TABLE_SECTOR || !has_boot_signature(first.data())) return ImageCause::not_an_image;
  return ImageCause::none;
}

std::string_view partition_type_name(std::uint8_t type) {
  switch (type) {
    case 0x01:
    case 0x04:
    case 0x06:
    case 0x0B:
    case 0x0C:
    case 0x0E:
      return "FAT";
    case 0x05:
    case 0x0F:
      return "extended";
    case 0x07:
      return "NTFS or exFAT";
    case 0x11:
    case 0x14:
    case 0x16:
    case 0x1B:
    case 0x1C:
    case 0x1E:
      return "hidden FAT";
    case 0x82:
      return "Linux swap";
    case 0x83:
      return "Linux";
    case 0x85:
      return "Linux extended";
    case 0x8E:
      return "Linux LVM";
    case 0xA5:
    case 0xA6:
    case 0xA9:
      return "BSD";
    case 0xEE:
      return "GPT protective";
    case 0xEF:
      return "EFI system";
    case 0xFD:
      return "Linux RAID";
    default:
      return "unknown";
  }
}

ImageError DiskImage::read_exact(std::uint64_t offset, std::uint8_t* buffer, std::size_t count) {
  if (offset > data_size_ || count > data_size_ - offset) return damage(ImageCause::short_image);
  std::size_t done = 0;
  while (done < count) {
    const long got = source_.read(offset + done, buffer + done, count - done);
    if (got == -EINTR) continue;
    if (got < 0) return {ImageCause::read_failed, static_cast<int>(-got), 0, {}};
    if (got == 0) return damage(ImageCause::short_image);
    done += static_cast<std::size_t>(got);
    bytes_read_ += static_cast<std::uint64_t>(got);
  }
  return {};
}

ImageError DiskImage::open() {
  data_size_ = source_.size();
  has_vhd_footer_ = false;
  volume_count_ = 0;
  partition_count_ = 0;
  table_count_ = 0;
  for (CachedSector& cached : directory_cache_) cached.offset = UINT64_MAX;
  fat_sector_offset_ = UINT64_MAX;
  if (data_size_ < TABLE_SECTOR) return damage(ImageCause::not_an_image);
  const std::uint8_t* first = first_sector_.data();
  if (const ImageError read = read_exact(0, first_sector_.data(), TABLE_SECTOR); !read.ok()) return read;
  if (const ImageCause kind = first_sector_kind(first_sector_); kind != ImageCause::none) return damage(kind);

  if (data_size_ >= 2 * VHD_FOOTER_SIZE) {
    std::uint8_t* footer = fat_sector_.data();
    if (const ImageError read = read_exact(data_size_ - VHD_FOOTER_SIZE, footer, VHD_FOOTER_SIZE); !read.ok())
      return read;
    constexpr std::string_view COOKIE = "conectix";
    if (std::string_view(reinterpret_cast<const char*>(footer), COOKIE.size()) == COOKIE &&
        load32_big_endian(footer + 60) == VHD_FIXED_DISK) {
      data_size_ -= VHD_FOOTER_SIZE;
      has_vhd_footer_ = true;
    }
  }

  if (looks_like_boot_sector(first)) {
    const ImageError floppy = read_volume(0, data_size_, 0, 'A');
    // A boot loader in the first sector may keep a BPB-like jump; the table decides
    // then.
    if (floppy.ok() || !looks_like_partition_table(first)) return floppy;
    volume_count_ = 0;
  } else if (!looks_like_partition_table(first)) {
    return damage(ImageCause::unknown_layout);
  }
  return read_partition_tables();
}

ImageError DiskImage::add_partition(const Partition& partition) {
  if (partition_count_ == partitions_.size())
    return damage(ImageCause::bad_partition_table, "more partitions than a DOS disk can hold");
  partitions_[partition_count_++] = partition;
  return {};
}

ImageError DiskImage::read_primary_partitions() {
  table_sectors_[table_count_++] = 0;
  const std::uint64_t sectors_in_image = data_size_ / TABLE_SECTOR;
  for (std::size_t i = 0; i < 4; ++i) {
    const TableEntry entry = table_entry(first_sector_.data(), i);
    if (entry.type == 0) continue;
    if (const ImageError checked = check_primary_entry(entry, sectors_in_image); !checked.ok()) return checked;
    const Partition partition{static_cast<std::uint8_t>(i + 1), entry.type, 0, entry.first_sector * TABLE_SECTOR,
                              entry.sectors * TABLE_SECTOR};
    if (const ImageError added = add_partition(partition); !added.ok()) return added;
  }
  return {};
}

ImageError DiskImage::read_extended_partitions() {
  std::uint8_t logical_number = 5;
  bool extended_seen = false;
  // The logical drives are appended behind the primary entries, which end the walk.
  for (std::size_t i = 0; i < partition_count_ && partitions_[i].number <= 4; ++i) {
    if (!is_extended_type(partitions_[i].type)) continue;
    if (extended_seen) return damage(ImageCause::bad_partition_table, "more than one extended partition");
    extended_seen = true;
    const Partition extended = partitions_[i];
    if (const ImageError logical = read_logical_drives(extended, logical_number); !logical.ok()) return logical;
  }
  return {};
}

// The letters DOS gives on one disk: C: to the first primary FAT partition, then
// the logical drives in order, then the other primary FAT partitions.
std::size_t DiskImage::letter_order(std::array<std::size_t, MAX_PARTITIONS>& order) const {
  std::size_t count = 0;
  std::size_t first_primary = MAX_PARTITIONS;
  for (std::size_t i = 0; i < partition_count_ && first_primary == MAX_PARTITIONS; ++i) {
    if (is_primary_fat(partitions_[i])) first_primary = i;
  }
  if (first_primary != MAX_PARTITIONS) order[count++] = first_primary;
  for (std::size_t i = 0; i < partition_count_; ++i) {
    if (partitions_[i].number > 4 && is_fat_type(partitions_[i].type)) order[count++] = i;
  }
  for (std::size_t i = 0; i < partition_count_; ++i) {
    if (is_primary_fat(partitions_[i]) && i != first_primary) order[count++] = i;
  }
  return count;
}

ImageError DiskImage::read_partition_tables() {
  if (const ImageError primary = read_primary_partitions(); !primary.ok()) return primary;
  if (const ImageError extended = read_extended_partitions(); !extended.ok()) return extended;
  if (const ImageError overlaps = check_partition_overlaps(); !overlaps.ok()) return overlaps;
  std::array<std::size_t, MAX_PARTITIONS> order{};
  const std::size_t fat_count = letter_order(order);
  if (fat_count == 0) return damage(ImageCause::no_fat_drive);
  if (fat_count > MAX_DRIVES) return damage(ImageCause::too_many_drives);
  for (std::size_t k = 0; k < fat_count; ++k) {
    Partition& partition = partitions_[order[k]];
    partition.letter = static_cast<char>('C' + k);
    const ImageError volume = read_volume(partition.offset, partition.length, partition.number, partition.letter);
    if (!volume.ok()) return volume;
  }
  return {};
}

ImageError DiskImage::read_logical_table(std::uint64_t table) {
  for (std::size_t i = 0; i < table_count_; ++i) {
    if (table_sectors_[i] == table) return damage(ImageCause::bad_partition_table, "the chain of logical drives loops");
  }
  if (table_count_ == table_sectors_.size())
    return damage(ImageCause::bad_partition_table, "more logical drives than a DOS disk can hold");
  table_sectors_[table_count_++] = table;
  if (const ImageError read = read_exact(table, table_.data(), TABLE_SECTOR); !read.ok()) return read;
  if (!has_boot_signature(table_.data()))
    return damage(ImageCause::bad_partition_table, "a logical drive's table has no 55 AA signature");
  return {};
}

ImageError DiskImage::read_logical_drives(const Partition& extended, std::uint8_t& number) {
  std::uint64_t link = 0;  // from the start of the extended partition
  while (true) {
    const std::uint64_t table = extended.offset + link;
    if (const ImageError read = read_logical_table(table); !read.ok()) return read;
    const TableEntry drive = table_entry(table_.data(), 0);
    const TableEntry next = table_entry(table_.data(), 1);
    if (drive.type != 0) {
      Partition partition;
      if (const ImageError made = logical_drive(extended, table, drive, number, partition); !made.ok()) return made;
      if (const ImageError added = add_partition(partition); !added.ok()) return added;
      ++number;
    }
    if (next.type == 0) return {};
    if (const ImageError checked = check_link(next, extended.length); !checked.ok()) return checked;
    link = std::uint64_t{next.first_sector} * TABLE_SECTOR;
  }
}

ImageError DiskImage::check_partition_overlaps() const {
  for (std::size_t i = 0; i < partition_count_; ++i) {
    const Partition& a = partitions_[i];
    const bool a_extended = a.number <= 4 && is_extended_type(a.type);
    for (std::size_t j = i + 1; j < partition_count_; ++j) {
      const Partition& b = partitions_[j];
      // Logical drives lie inside their extended partition by design.
      if (a_extended && b.number > 4) continue;
      if (overlap(a.offset, a.length, b.offset, b.length))
        return damage(ImageCause::bad_partition_table, "two partitions overlap");
    }
    if (a_extended) continue;
    for (std::size_t t = 0; t < table_count_; ++t) {
      if (overlap(a.offset, a.length, table_sectors_[t], TABLE_SECTOR))
        return damage(ImageCause::bad_partition_table, "a partition covers a partition table");
    }
  }
  return {};
}

ImageError DiskImage::read_volume(std::uint64_t start, std::uint64_t length, std::uint8_t partition_number,
                                  char letter) {
  const auto bad = [letter](std::string_view field) { return damage(ImageCause::bad_boot_sector, field, letter); };
  if (length < TABLE_SECTOR) return bad("the drive is smaller than one sector");
  // The first sector is held from the start; a partition's is read here.
  const std::uint8_t* boot = start == 0 ? first_sector_.data() : table_.data();
  if (start != 0) {
    if (ImageError read = read_exact(start, table_.data(), TABLE_SECTOR); !read.ok()) {
      read.drive = letter;
      return read;
    }
  }
  if (!has_boot_signature(boot)) return bad("no 55 AA signature");
  const BootFields fields = boot_fields(boot);
  VolumeShape shape;
  std::string_view fault = field_fault(fields, length);
  if (fault.empty()) fault = shape_volume(fields, shape);
  if (!fault.empty()) return bad(fault);
  if (volume_count_ == volumes_.size()) return damage(ImageCause::too_many_drives);
  volumes_[volume_count_++] = make_volume(fields, shape, start, partition_number, letter);
  return {};
}

}  // namespace zaruz

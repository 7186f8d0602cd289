// The boot sector's fields and the FAT: what a drive's clusters are and how they chain.
#include "disk_image/fat_volume.h"

#include <algorithm>
#include <string_view>

#include "disk_image/fat_layout.h"
#include "disk_image/little_endian.h"
#include "disk_image/loop_check.h"

namespace zaruz {
namespace {

using disk::load16;
using disk::load32;

// A count below a limit keeps the highest cluster number, count + 1, under that type's bad mark:
// 4084 clusters end at 4085 (0xFF5), below FAT12's 0xFF7. The same margin holds for the other two
// limits.
constexpr std::uint32_t FAT12_CLUSTER_LIMIT = 4085;
constexpr std::uint32_t FAT16_CLUSTER_LIMIT = 65525;
constexpr std::uint32_t FAT32_CLUSTER_LIMIT = 0x0FFFFFF5;

// Clearing the lowest set bit leaves nothing: 8 & 7 is 0, but 6 & 5 is 4. Zero would pass that
// test, so it is ruled out first.
bool is_power_of_two(std::uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

bool valid_sector_size(std::uint32_t size) { return size == 512 || size == 1024 || size == 2048 || size == 4096; }

bool has_label(const std::uint8_t* sector, std::size_t at) {
  return sector[at] == 'F' && sector[at + 1] == 'A' && sector[at + 2] == 'T';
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

// A zero 16-bit FAT size is what marks FAT32; the file system label plays no part. The flags and
// version are loaded for every type, but mean something only when `fat32` is set, so readers must
// test that first.
BootFields boot_fields(const std::uint8_t* boot) {
  using namespace layout;
  const std::uint32_t total_16 = load16(boot + BPB_TOTAL_SECTORS_16);
  const std::uint32_t fat_size_16 = load16(boot + BPB_SECTORS_PER_FAT_16);
  const bool fat32 = fat_size_16 == 0;
  return {load16(boot + BPB_BYTES_PER_SECTOR),
          boot[BPB_SECTORS_PER_CLUSTER],
          load16(boot + BPB_RESERVED_SECTORS),
          boot[BPB_FAT_COUNT],
          load16(boot + BPB_ROOT_ENTRIES),
          total_16 != 0 ? total_16 : load32(boot + BPB_TOTAL_SECTORS_32),
          fat32 ? load32(boot + BPB_SECTORS_PER_FAT_32) : fat_size_16,
          fat32,
          load16(boot + BPB_EXTENDED_FLAGS),
          load16(boot + BPB_FILE_SYSTEM_VERSION),
          fat32 ? load32(boot + BPB_ROOT_CLUSTER) : 0};
}

// The name of the first field that is impossible on its own, or empty.
std::string_view field_fault(const BootFields& f, std::uint64_t length) {
  // The size and cluster checks also rule out zero, which shape_volume relies on when it divides
  // by both.
  if (!valid_sector_size(f.bytes_per_sector)) return "bytes per sector";
  if (!is_power_of_two(f.sectors_per_cluster)) return "sectors per cluster";
  if (f.reserved == 0) return "reserved sectors";
  if (f.fat_count == 0 || f.fat_count > MAX_FAT_COUNT) return "number of FATs";
  if (f.sectors_per_fat == 0) return "sectors per FAT";
  // FAT32 keeps its root folder in a cluster chain, so a fixed root area must be absent there and
  // present on FAT12 and FAT16.
  if (f.fat32 ? f.root_entries != 0 : f.root_entries == 0) return "root folder entries";
  // The product needs 64 bits: 0x00800000 sectors of 512 bytes are exactly 2^32 bytes, which would
  // wrap to 0 and pass.
  if (f.total_sectors == 0 || std::uint64_t{f.total_sectors} * f.bytes_per_sector > length) return "total sectors";
  return {};
}

// What the fields make of the drive, once each is possible on its own.
struct VolumeShape {
  FatType type = FatType::fat12;
  std::uint32_t active_fat = 0;
  bool mirrored = true;
  std::uint32_t root_sectors = 0;
  // Kept in 64 bits until shape_volume has held it against the type's limit.
  std::uint64_t clusters = 0;
};

// The flags name an active FAT only while mirroring is off; otherwise FAT 0 is read. Holding the
// number below the FAT count keeps the offset that fill_volume derives from it inside the FAT
// area.
std::string_view active_fat_fault(const BootFields& f, std::uint32_t& active_fat) {
  active_fat = 0;
  if (!f.fat32) return {};
  if (f.fat32_version != 0) return "FAT32 version";
  if ((f.fat32_flags & layout::FAT32_MIRRORING_OFF) != 0) active_fat = f.fat32_flags & layout::FAT32_ACTIVE_FAT;
  if (active_fat >= f.fat_count) return "active FAT";
  return {};
}

// Needs fields that field_fault has passed. The steps build on each other: the system area gives
// the cluster count, the count gives the type, and the type gives the FAT size needed.
std::string_view shape_volume(const BootFields& f, VolumeShape& shape) {
  if (const std::string_view fault = active_fat_fault(f, shape.active_fat); !fault.empty()) return fault;
  shape.mirrored = !f.fat32 || (f.fat32_flags & layout::FAT32_MIRRORING_OFF) == 0;
  // Rounds up to whole sectors: with 512-byte sectors, 512 entries of 32 bytes take 32 sectors and
  // 513 take 33. FAT32 has no such entries and gets 0.
  shape.root_sectors = (f.root_entries * static_cast<std::uint32_t>(layout::DIR_ENTRY_SIZE) + f.bytes_per_sector - 1) /
                       f.bytes_per_sector;
  const std::uint64_t system_sectors =
      std::uint64_t{f.reserved} + std::uint64_t{f.fat_count} * f.sectors_per_fat + shape.root_sectors;
  // Asking for room for one whole cluster also keeps the unsigned subtraction below from wrapping.
  if (system_sectors + f.sectors_per_cluster > f.total_sectors) return "no room for a cluster";
  // Sectors at the end that do not fill a cluster are dropped by the division.
  shape.clusters = (f.total_sectors - system_sectors) / f.sectors_per_cluster;
  shape.type = FatType::fat32;
  // Only the cluster count tells FAT12 from FAT16: 4084 clusters make FAT12, 4085 make FAT16.
  if (!f.fat32) shape.type = shape.clusters < FAT12_CLUSTER_LIMIT ? FatType::fat12 : FatType::fat16;
  if (shape.type == FatType::fat16 && shape.clusters >= FAT16_CLUSTER_LIMIT) return "too many clusters for FAT16";
  if (shape.type == FatType::fat32 && shape.clusters >= FAT32_CLUSTER_LIMIT) return "too many clusters for FAT32";
  // Entries 0 and 1 belong to no cluster, hence the 2 more. A FAT12 entry takes a byte and a half,
  // rounded up: 2847 clusters need (2849 * 3 + 1) / 2 = 4274 bytes, or 9 sectors of 512. With this
  // check, the entry of any valid cluster lies inside the FAT.
  const std::uint64_t entries = shape.clusters + 2;
  const std::uint64_t needed =
      shape.type == FatType::fat12 ? (entries * 3 + 1) / 2 : entries * (shape.type == FatType::fat32 ? 4 : 2);
  if (needed > std::uint64_t{f.sectors_per_fat} * f.bytes_per_sector) return "sectors per FAT";
  // This waits until the cluster count is known; the range is the one valid_cluster accepts.
  if (f.fat32 && (f.root_cluster < 2 || f.root_cluster > shape.clusters + 1)) return "root folder cluster";
  return {};
}

void fill_volume(const BootFields& f, const VolumeShape& shape, std::uint64_t start, FatVolume& volume) {
  volume.type = shape.type;
  volume.bytes_per_sector = f.bytes_per_sector;
  volume.sectors_per_cluster = f.sectors_per_cluster;
  // The limits in shape_volume keep the count below 2^28, so the cast loses nothing.
  volume.cluster_count = static_cast<std::uint32_t>(shape.clusters);
  volume.root_cluster = f.root_cluster;
  volume.root_sectors = shape.root_sectors;
  volume.start = start;
  // Differs from first_fat_offset only when a FAT32 drive has mirroring off and names a FAT other
  // than 0.
  volume.fat_offset =
      start + (std::uint64_t{f.reserved} + std::uint64_t{shape.active_fat} * f.sectors_per_fat) * f.bytes_per_sector;
  volume.first_fat_offset = start + std::uint64_t{f.reserved} * f.bytes_per_sector;
  volume.fat_bytes = std::uint64_t{f.sectors_per_fat} * f.bytes_per_sector;
  volume.fat_count = f.fat_count;
  volume.mirrored = shape.mirrored;
  volume.root_offset =
      start + (std::uint64_t{f.reserved} + std::uint64_t{f.fat_count} * f.sectors_per_fat) * f.bytes_per_sector;
  // On FAT32 root_sectors is 0, so the clusters start right after the last FAT.
  volume.data_offset = volume.root_offset + std::uint64_t{shape.root_sectors} * f.bytes_per_sector;
  // cluster_bytes() reads the sector and cluster sizes from `volume`, so they must be set before
  // this line.
  volume.end = volume.data_offset + shape.clusters * volume.cluster_bytes();
}

// Adds the head's part in `cluster` to the map's extents; returns its length.
std::uint32_t add_head_cluster(FileMap& out, const FatVolume& volume, std::uint32_t cluster, std::uint32_t head_left) {
  const std::uint64_t offset = volume.cluster_offset(cluster);
  const std::uint32_t length = std::min(volume.cluster_bytes(), head_left);
  ImageRange* last = out.extent_count == 0 ? nullptr : &out.extents[out.extent_count - 1];
  // A cluster that starts where the last extent stops extends it. With 2048-byte clusters, the
  // chain 5, 6, 9 gives one extent of 4096 bytes and one of 2048. Only the head's last piece may
  // be shorter than a cluster, and none follows it.
  if (last != nullptr && last->offset + last->length == offset) {
    last->length += length;
  } else {
    out.extents[out.extent_count++] = {offset, length};
  }
  return length;
}

}  // namespace

// A boot sector whose fields are impossible is then reported as one, rather than as
// a partition table that makes no sense.
bool looks_like_boot_sector(const std::uint8_t* sector) {
  const bool jump = sector[layout::BS_JMP_BOOT] == 0xE9 || sector[layout::BS_JMP_BOOT] == 0xEB;
  return jump &&
         (valid_sector_size(disk::load16(sector + layout::BPB_BYTES_PER_SECTOR)) ||
          has_label(sector, layout::BS_FILE_SYSTEM_TYPE_16) || has_label(sector, layout::BS_FILE_SYSTEM_TYPE_32));
}

ImageError FatSectorCache::sector(std::uint64_t offset, std::uint32_t size, const std::uint8_t*& bytes) {
  if (offset != offset_) {
    // Forgotten before the read, so that a failed read, which may have changed part of the buffer,
    // is not taken for the old sector later.
    offset_ = UINT64_MAX;
    if (const ImageError read = reader_.read_exact(offset, bytes_.data(), size); !read.ok()) return read;
    offset_ = offset;
  }
  bytes = bytes_.data();
  return {};
}

ImageError FatVolume::from_boot_sector(const std::uint8_t* boot, std::uint64_t start, std::uint64_t length,
                                       std::uint8_t partition_number, char letter, FatVolume& out) {
  const auto bad = [letter](std::string_view field) { return damage(ImageCause::bad_boot_sector, field, letter); };
  if (!layout::has_boot_signature(boot)) return bad("no 55 AA signature");
  const BootFields fields = boot_fields(boot);
  VolumeShape shape;
  // The order matters, as shape_volume divides by fields that field_fault has checked. `out` is
  // written only once both have passed.
  std::string_view fault = field_fault(fields, length);
  if (fault.empty()) fault = shape_volume(fields, shape);
  if (!fault.empty()) return bad(fault);
  out = {};
  out.letter = letter;
  out.partition_number = partition_number;
  fill_volume(fields, shape, start, out);
  return {};
}

ImageError FatVolume::fat_entry(FatSectorCache& fat, std::uint32_t cluster, std::uint32_t& next) const {
  const ImageRange at = fat_entry_bytes(fat_offset, cluster);
  std::array<std::uint8_t, 4> bytes{};
  // A FAT12 entry may straddle two sectors, so each byte finds its own.
  for (std::size_t i = 0; i < at.length; ++i) {
    const std::uint64_t byte = at.offset + i;
    const std::uint64_t in_fat = byte - fat_offset;
    const std::uint8_t* sector = nullptr;
    // Sector bounds are counted from the FAT's start. With 512-byte sectors, FAT12 cluster 341 has
    // its entry at bytes 511 and 512, so the second byte comes from the next sector. Its fetch
    // overwrites the cache's buffer, which is why each byte is copied out at once.
    if (const ImageError read = fat.sector(byte - in_fat % bytes_per_sector, bytes_per_sector, sector); !read.ok())
      return read;
    bytes[i] = sector[in_fat % bytes_per_sector];
  }
  next = decode_entry(cluster, bytes.data());
  return {};
}

ImageError FatVolume::next_cluster(FatSectorCache& fat, std::uint32_t cluster, std::uint32_t& next, bool& ended) const {
  if (const ImageError read = fat_entry(fat, cluster, next); !read.ok()) return read;
  std::uint32_t bad_mark = 0x0FFFFFF7;
  if (type == FatType::fat12) bad_mark = 0xFF7;
  if (type == FatType::fat16) bad_mark = 0xFFF7;
  // Every value above the bad mark ends the chain, on FAT12 0xFF8 to 0xFFF. `next` then holds the
  // mark, not a cluster.
  ended = next > bad_mark;
  if (ended) return {};
  if (next == 0) return damage(ImageCause::bad_cluster, "a chain reaches a free cluster", letter);
  if (next == bad_mark) return damage(ImageCause::bad_cluster, "a chain reaches a cluster marked bad", letter);
  // Catches 1 and the numbers past the last cluster that are below the bad mark.
  if (!valid_cluster(next)) return damage(ImageCause::bad_cluster, "a chain leaves the drive", letter);
  return {};
}

ImageError FatVolume::map_file(FatSectorCache& fat, std::uint32_t first_cluster, std::uint32_t size,
                               FileMap& out) const {
  out = {};
  // An empty file has an empty map, and its first cluster is not looked at.
  if (size == 0) return {};
  if (!valid_cluster(first_cluster))
    return damage(ImageCause::bad_cluster, "the file starts outside the drive", letter);
  // Rounds up in 64 bits, since a size near 4 GiB plus a cluster would wrap in 32. With 2048-byte
  // clusters, 4097 bytes take 3.
  const std::uint64_t clusters = (std::uint64_t{size} + cluster_bytes() - 1) / cluster_bytes();
  auto head_left = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, INNER_HEAD_SIZE));
  out.head_bytes = head_left;
  std::uint32_t cluster = first_cluster;
  LoopCheck loop(cluster);
  // `index` counts the clusters walked, `cluster` included. The walk goes on past the head, to
  // check the whole chain against the size.
  for (std::uint64_t index = 1;; ++index) {
    if (head_left > 0) head_left -= add_head_cluster(out, *this, cluster, head_left);
    std::uint32_t next = 0;
    bool ended = false;
    ImageError fault = next_cluster(fat, cluster, next, ended);
    if (fault.ok() && ended) {
      if (index == clusters) return {};
      fault = damage(ImageCause::chain_too_short, {}, letter);
    }
    // Here the chain goes on after its last expected cluster, so past_the_size always returns a
    // fault and the walk stops.
    if (fault.ok() && index == clusters) fault = past_the_size(fat, first_cluster, clusters, next);
    if (fault.ok() && !loop.step(next)) fault = damage(ImageCause::chain_loop, {}, letter);
    if (!fault.ok()) {
      // A caller never sees the extents of a chain that turned out damaged.
      out = {};
      return on_drive(fault, letter);
    }
    cluster = next;
  }
}

// The size says where the chain ends, yet it goes on to `next`: a loop when `next` is
// one of the `clusters` clusters walked, which one more walk over them tells, and
// otherwise a chain longer than the file. No entry past them is read.
ImageError FatVolume::past_the_size(FatSectorCache& fat, std::uint32_t first_cluster, std::uint64_t clusters,
                                    std::uint32_t next) const {
  std::uint32_t cluster = first_cluster;
  for (std::uint64_t index = 1; index <= clusters; ++index) {
    // Compared before the break below, so the last cluster counts too. For three clusters 5, 6, 7,
    // a `next` of 6 is a loop, while 8 means the chain is too long.
    if (cluster == next) return damage(ImageCause::chain_loop, {}, letter);
    if (index == clusters) break;
    bool ended = false;
    // `cluster` is both input and output here; this works because next_cluster takes its input by
    // value.
    if (const ImageError read = next_cluster(fat, cluster, cluster, ended); !read.ok()) return read;
    if (ended) break;
  }
  return damage(ImageCause::chain_too_long, {}, letter);
}

ImageError FatVolume::head_clusters(FatSectorCache& fat, std::uint32_t first_cluster, std::uint32_t size,
                                    HeadClusters& out) const {
  out = {};
  const std::uint64_t head = std::min<std::uint64_t>(size, INNER_HEAD_SIZE);
  std::uint32_t cluster = first_cluster;
  // Each pass accounts for one whole cluster, so a head of 5000 bytes in 2048-byte clusters takes
  // three, and an empty one takes none.
  for (std::uint64_t held = 0; held < head; held += cluster_bytes()) {
    // An entry is read only when another cluster is needed, so the one after the head's last
    // cluster is not. The first cluster is taken unchecked, on map_file's word.
    if (out.count > 0) {
      bool ended = false;
      if (const ImageError next = next_cluster(fat, out.clusters[out.count - 1], cluster, ended); !next.ok())
        return next;
      if (ended) return damage(ImageCause::chain_too_short, {}, letter);
    }
    if (out.count == out.clusters.size()) return damage(ImageCause::outside_head);
    out.clusters[out.count++] = cluster;
  }
  return {};
}

}  // namespace zaruz

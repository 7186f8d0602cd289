#include "disk_image/cross_links.h"

#include <algorithm>

namespace zaruz {
namespace {

// How far back from a cluster that leads into VZ.EXE the search for the file that
// owns it goes: each link back is a pass over the whole FAT, so a large FAT allows
// fewer of them.
constexpr std::size_t MAX_TRACE_STEPS = 64;
constexpr std::uint64_t MAX_TRACE_BYTES = std::uint64_t{256} * 1024 * 1024;

bool holds(const HeadClusters& head, std::uint32_t cluster) {
  return std::find(head.clusters.begin(), head.clusters.begin() + static_cast<std::ptrdiff_t>(head.count), cluster) !=
         head.clusters.begin() + static_cast<std::ptrdiff_t>(head.count);
}

// Whether `from` leading to `to` is a link of the head's own chain.
bool own_link(const HeadClusters& head, std::uint32_t from, std::uint32_t to) {
  for (std::size_t i = 0; i + 1 < head.count; ++i) {
    if (head.clusters[i] == from && head.clusters[i + 1] == to) return true;
  }
  return false;
}

// The pieces of a FAT pass asked for ahead of the one read.
constexpr std::uint64_t FAT_PIECES_AHEAD = 8;

// Calls `visit(cluster, entry)` for every cluster's FAT entry in order, reading the
// FAT in whole pieces of `chunk`, until it returns true; `cluster` is then the one
// it stopped at, 0 when it never did.
template <typename Visit>
ImageError scan_fat(ImageReader& reader, const FatVolume& volume, std::span<std::uint8_t> chunk, Visit visit,
                    std::uint32_t& cluster) {
  cluster = 0;
  const std::uint32_t last = volume.cluster_count + 1;
  const ImageRange last_entry = volume.fat_entry_bytes(0, last);
  const std::uint64_t used = last_entry.offset + last_entry.length;
  // Pieces of a multiple of 12 bytes start at an entry of every width: 1.5, 2 and 4.
  const std::size_t piece = chunk.size() / 12 * 12;
  std::uint32_t next = 2;
  const auto piece_at = [&](std::uint64_t start) {
    return static_cast<std::size_t>(std::min<std::uint64_t>(piece, used - start));
  };
  for (std::uint64_t ahead = 0; ahead < used && ahead < FAT_PIECES_AHEAD * piece; ahead += piece)
    reader.will_read(volume.fat_offset + ahead, piece_at(ahead));
  for (std::uint64_t start = 0; start < used && next <= last; start += piece) {
    const auto length = piece_at(start);
    if (const std::uint64_t ahead = start + FAT_PIECES_AHEAD * piece; ahead < used)
      reader.will_read(volume.fat_offset + ahead, piece_at(ahead));
    if (const ImageError read = reader.read_exact(volume.fat_offset + start, chunk.data(), length); !read.ok())
      return on_drive(read, volume.letter);
    for (; next <= last; ++next) {
      const ImageRange bytes = volume.fat_entry_bytes(0, next);
      if (bytes.offset + bytes.length > start + length) break;
      if (visit(next, volume.decode_entry(next, chunk.data() + (bytes.offset - start)))) {
        cluster = next;
        return {};
      }
    }
  }
  return {};
}

struct SharedStart {
  const HeadClusters* head;
  std::uint64_t own_entry;
};

bool starts_in_head(const void* context, const FatVolume& volume, const std::uint8_t* entry, std::uint64_t entry_offset,
                    bool /*is_folder*/) {
  const auto& shared = *static_cast<const SharedStart*>(context);
  return entry_offset != shared.own_entry && holds(*shared.head, entry_cluster(volume, entry));
}

bool starts_at(const void* context, const FatVolume& volume, const std::uint8_t* entry, std::uint64_t /*entry_offset*/,
               bool /*is_folder*/) {
  return entry_cluster(volume, entry) == *static_cast<const std::uint32_t*>(context);
}

// The first cluster of the chain that holds `cluster`, as far back as the trace
// goes; 0 past it.
ImageError chain_start(ImageReader& reader, const FatVolume& volume, std::span<std::uint8_t> chunk,
                       std::uint32_t cluster, std::uint32_t& start) {
  start = 0;
  const std::uint64_t steps =
      std::min<std::uint64_t>(MAX_TRACE_STEPS, MAX_TRACE_BYTES / std::max<std::uint64_t>(volume.fat_bytes, 1));
  for (std::uint64_t step = 0; step < steps; ++step) {
    std::uint32_t before = 0;
    const auto leads_here = [cluster](std::uint32_t /*from*/, std::uint32_t to) { return to == cluster; };
    if (const ImageError scanned = scan_fat(reader, volume, chunk, leads_here, before); !scanned.ok()) return scanned;
    if (before == 0) {
      start = cluster;
      return {};
    }
    cluster = before;
  }
  return {};
}

ImageError shared(const FatVolume& volume) { return damage(ImageCause::cross_linked, {}, volume.letter); }

}  // namespace

ImageError find_sharer(ImageReader& reader, FolderWalk& walk, std::span<const FatVolume> volumes, const InnerFile& file,
                       const HeadClusters& head, std::span<std::uint8_t> chunk, InnerFile& sharer) {
  sharer = {};
  const FatVolume& volume = volumes[file.volume];
  if (volume.fat_bytes > MAX_CHECKED_FAT_BYTES) {
    ImageError too_large = damage(ImageCause::fat_too_large, {}, volume.letter);
    too_large.size = volume.fat_bytes;
    return too_large;
  }
  InnerFiles found;
  const SharedStart own{&head, file.entry_offset};
  if (const ImageError searched = walk.find_entries(volumes, file.volume, {starts_in_head, &own}, found);
      !searched.ok())
    return searched;
  if (found.total > 0) {
    sharer = found.files[0];
    return shared(volume);
  }

  std::uint32_t intruder = 0;
  // No link of the chain's own leads to its first cluster, so any link there is another's.
  // Most entries lie outside the head's clusters' span, and are passed at once.
  const auto [lowest, highest] =
      std::minmax_element(head.clusters.begin(), head.clusters.begin() + static_cast<std::ptrdiff_t>(head.count));
  const std::uint32_t low = head.count == 0 ? 1 : *lowest;
  const std::uint32_t high = head.count == 0 ? 0 : *highest;
  const auto leads_in = [&head, low, high](std::uint32_t from, std::uint32_t to) {
    return to >= low && to <= high && holds(head, to) && !own_link(head, from, to);
  };
  if (const ImageError scanned = scan_fat(reader, volume, chunk, leads_in, intruder); !scanned.ok()) return scanned;
  if (intruder == 0) return {};
  std::uint32_t start = 0;
  if (const ImageError traced = chain_start(reader, volume, chunk, intruder, start); !traced.ok()) return traced;
  if (start != 0) {
    if (const ImageError searched = walk.find_entries(volumes, file.volume, {starts_at, &start}, found); !searched.ok())
      return searched;
    if (found.total > 0) sharer = found.files[0];
  }
  return shared(volume);
}

}  // namespace zaruz

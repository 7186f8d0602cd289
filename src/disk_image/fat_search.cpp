// Cluster chains, folders and the files in them.
#include <algorithm>

#include "disk_image/disk_image.h"
#include "disk_image/little_endian.h"

namespace zaruz {
namespace {

using disk::load16;
using disk::load32;

constexpr std::size_t ENTRY_SIZE = 32;
constexpr std::uint8_t DELETED = 0xE5;
constexpr std::uint8_t LONG_NAME = 0x0F;
constexpr std::uint8_t VOLUME_LABEL = 0x08;
constexpr std::uint8_t FOLDER = 0x10;
// "VZ" with six spaces of padding, then "EXE"; the dot is not stored.
constexpr std::array<std::uint8_t, 11> VZ_EXE = {'V', 'Z', ' ', ' ', ' ', ' ', ' ', ' ', 'E', 'X', 'E'};
constexpr std::array<std::uint8_t, 11> DOT = {'.', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
constexpr std::array<std::uint8_t, 11> DOT_DOT = {'.', '.', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

ImageError damage(ImageCause cause, std::string_view detail = {}, char drive = 0) { return {cause, 0, drive, detail}; }

// Fills in the letter where the error has none, so a letter set closer to the failure is kept.
ImageError on_drive(ImageError error, char drive) {
  if (error.drive == 0) error.drive = drive;
  return error;
}

constexpr std::uint8_t ascii_upper(std::uint8_t c) {
  return c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - ('a' - 'A')) : c;
}

// The 11 bytes of an 8.3 name as a directory entry holds them, in any case; 05 in the
// first byte stands for E5.
bool same_name(const std::uint8_t* entry, const std::array<std::uint8_t, 11>& name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    const std::uint8_t stored = i == 0 && entry[0] == 0x05 ? DELETED : entry[i];
    if (ascii_upper(stored) != ascii_upper(name[i])) return false;
  }
  return true;
}

enum class EntryKind { skipped, file, folder };

EntryKind entry_kind(const std::uint8_t* entry) {
  const std::uint8_t attributes = entry[11];
  // The raw first byte is tested here: E5 is a deleted entry, while 05 is a live name that
  // same_name reads as E5.
  if (entry[0] == DELETED || attributes == LONG_NAME || (attributes & VOLUME_LABEL) != 0) return EntryKind::skipped;
  if ((attributes & FOLDER) == 0) return EntryKind::file;
  // These entries point to the folder itself and to its parent. Entering them would end a search
  // with directory_cycle, or with bad_cluster where the parent is the root, which ".." records as
  // cluster 0.
  if (same_name(entry, DOT) || same_name(entry, DOT_DOT)) return EntryKind::skipped;
  return EntryKind::folder;
}

std::uint32_t entry_cluster(const FatVolume& volume, const std::uint8_t* entry) {
  const std::uint32_t low = load16(entry + 26);
  // FAT12 and FAT16 keep other data in the high half.
  return volume.type == FatType::fat32 ? low | (std::uint32_t{load16(entry + 20)} << 16U) : low;
}

bool valid_cluster(const FatVolume& volume, std::uint32_t cluster) {
  // Data clusters are numbered from 2, so a cluster_count of 100 makes 2 to 101 valid. The first
  // test keeps cluster - 2 from wrapping around.
  return cluster >= 2 && cluster - 2 < volume.cluster_count;
}

// Brent's cycle finding, so that a chain's loop is found in a bounded number of
// steps with nothing stored but one cluster.
class LoopCheck {
 public:
  LoopCheck() = default;
  explicit LoopCheck(std::uint32_t first) : saved_(first) {}
  // False when `next` closes a loop.
  bool step(std::uint32_t next) {
    // For the chain 5, 6, 7, 6 the saved cluster is 5, then 6; 7 passes and the second 6 is
    // caught.
    if (next == saved_) return false;
    // The saved cluster moves on after 1, 2, 4, 8 and so on steps. In the end it lies inside the
    // loop, with a stretch long enough to come round to it again.
    if (++length_ == power_) {
      saved_ = next;
      power_ *= 2;
      length_ = 0;
    }
    return true;
  }

 private:
  std::uint32_t saved_ = 0;
  std::uint64_t power_ = 1;
  std::uint64_t length_ = 0;
};

// The name of an entry as DOS shows it: "VZ.EXE", "README".
std::size_t display_name(const std::uint8_t* entry, char* out) {
  // `out` needs room for 12 characters: 8 of the base, the dot and 3 of the extension. No
  // terminator is written.
  std::size_t length = 0;
  // Spaces are cut from the end alone, so one inside a name stays.
  std::size_t base = 8;
  while (base > 0 && entry[base - 1] == ' ') --base;
  for (std::size_t i = 0; i < base; ++i) {
    out[length++] = static_cast<char>(i == 0 && entry[0] == 0x05 ? DELETED : entry[i]);
  }
  std::size_t extension = 3;
  while (extension > 0 && entry[8 + extension - 1] == ' ') --extension;
  if (extension > 0) out[length++] = '.';
  for (std::size_t i = 0; i < extension; ++i) out[length++] = static_cast<char>(entry[8 + i]);
  return length;
}

using ShortName = std::array<std::uint8_t, 11>;

// A path's component as an 8.3 name; the fault's text when it is none. As in DOS,
// "NAME." is NAME without an extension.
std::string_view to_short_name(std::string_view component, ShortName& name) {
  constexpr std::string_view FORBIDDEN = "\"*+,:;<=>?[]|";
  constexpr std::string_view NOT_8_3 = "a name of the path is not an 8.3 name";
  if (component == "." || component == "..") return "the path holds . or ..";
  name.fill(' ');
  std::size_t base = 0;
  std::size_t extension = 0;
  bool dot = false;
  for (const char c : component) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (c == '.') {
      // A second dot, or one with no base before it, cannot be 8.3.
      if (dot || base == 0) return NOT_8_3;
      dot = true;
      continue;
    }
    if (byte < 0x20 || FORBIDDEN.find(c) != std::string_view::npos)
      return "a name of the path holds a character DOS does not allow";
    if (dot ? extension == 3 : base == 8) return NOT_8_3;
    // "vz.exe" puts V and Z in bytes 0 and 1, then E, X and E in bytes 8 to 10; the bytes between
    // keep their spaces.
    name[dot ? 8 + extension++ : base++] = ascii_upper(byte);
  }
  if (base == 0) return NOT_8_3;
  return {};
}

// The DOS path of the entry being looked at. append does not check the capacity, which therefore
// has to hold 2 + 13 * (MAX_DIRECTORY_DEPTH + 1) characters: the drive, then a backslash and up to
// 12 characters for each nested folder and the file.
struct PathText {
  std::array<char, DOS_PATH_CAPACITY> text{};
  std::size_t length = 0;
  void start(char letter) {
    text[0] = letter;
    text[1] = ':';
    length = 2;
  }
  void append(const std::uint8_t* entry) {
    text[length++] = '\\';
    length += display_name(entry, text.data() + length);
  }
};

// Used by both the search and resolve, so a file gets the same record either way. The path is
// copied without a terminator; path_length tells where it ends.
void fill_inner_file(InnerFile& file, const PathText& path, std::size_t v, const FatVolume& volume,
                     const std::uint8_t* entry, std::uint64_t entry_offset) {
  std::copy_n(path.text.data(), path.length, file.path_text.data());
  file.path_length = path.length;
  file.volume = static_cast<std::uint8_t>(v);
  file.entry_offset = entry_offset;
  file.first_cluster = entry_cluster(volume, entry);
  file.size = load32(entry + 28);
}

// `path` ends with the folder that holds `entry`.
void add_match(InnerFiles& out, PathText& path, std::size_t v, const FatVolume& volume, const std::uint8_t* entry,
               std::uint64_t entry_offset) {
  // Once the list is full, matches are still counted in `total`, so a total above `count` tells
  // that some were left out.
  if (out.count < out.files.size()) {
    path.append(entry);
    fill_inner_file(out.files[out.count++], path, v, volume, entry, entry_offset);
  }
  ++out.total;
}

// Why the folder at `cluster` may not be entered below the folders `open`, which
// lead to it from the root; ok when it may.
ImageError subfolder_fault(const FatVolume& volume, std::uint32_t cluster, std::span<const std::uint32_t> open) {
  if (!valid_cluster(volume, cluster))
    return damage(ImageCause::bad_cluster, "a folder starts outside the drive", volume.letter);
  // Comparing with the open folders is enough to stop endless descent, since a cycle must come
  // back to one of them. With 0, 5 and 9 open, a folder at 5 is refused.
  for (const std::uint32_t folder : open) {
    if (folder == cluster) return damage(ImageCause::directory_cycle, {}, volume.letter);
  }
  // `open` includes the root, so MAX_DIRECTORY_DEPTH folders may be nested below it.
  if (open.size() == MAX_DIRECTORY_DEPTH + 1) return damage(ImageCause::too_deep, {}, volume.letter);
  return {};
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

void skip_separators(std::string_view& path) {
  while (!path.empty() && is_separator(path.front())) path.remove_prefix(1);
}

// Takes the next name off `path`; `last` tells whether it was the path's last.
ImageError next_component(std::string_view& path, ShortName& name, bool& last, char letter) {
  // Runs of separators count as one, and a path without a leading one is still taken from the
  // root, as the current folder is not known here.
  skip_separators(path);
  // Nothing is left to name, as with "C:\", so the path means the root folder.
  if (path.empty()) return damage(ImageCause::is_folder, {}, letter);
  std::size_t length = 0;
  while (length < path.size() && !is_separator(path[length])) ++length;
  if (const std::string_view fault = to_short_name({path.data(), length}, name); !fault.empty())
    return damage(ImageCause::bad_path, fault, letter);
  path.remove_prefix(length);
  // Trailing separators go before `last` is set, so the VZ in "C:\VZ\" counts as the last name.
  skip_separators(path);
  last = path.empty();
  return {};
}

// Adds the head's part in `cluster` to the map's extents; returns its length.
std::uint32_t add_head_cluster(FileMap& out, const FatVolume& volume, std::uint32_t cluster, std::uint32_t head_left) {
  // The caller passes a valid cluster and a head_left above 0. `out.extents` must have room for
  // one extent per cluster of the head, in case no two of them are adjacent.
  const std::uint32_t cluster_bytes = volume.cluster_bytes();
  // Computed in 64 bits, as the data of a volume can lie beyond 4 GB.
  const std::uint64_t offset = volume.data_offset + std::uint64_t{cluster - 2} * cluster_bytes;
  const std::uint32_t length = std::min(cluster_bytes, head_left);
  ImageRange* last = out.extent_count == 0 ? nullptr : &out.extents[out.extent_count - 1];
  // Clusters that follow each other in the image share an extent: with 4096-byte clusters, a
  // 6000-byte head in clusters 5 and 6 becomes one extent of 4096 + 1904 bytes.
  if (last != nullptr && last->offset + last->length == offset) {
    last->length += length;
  } else {
    out.extents[out.extent_count++] = {offset, length};
  }
  return length;
}

}  // namespace

// `entry` points into the directory cache and holds until its slot is reused by a later read;
// `offset` is the entry's place in the image and stays good.
struct DiskImage::FoundEntry {
  const std::uint8_t* entry = nullptr;
  std::uint64_t offset = 0;
  EntryKind kind = EntryKind::skipped;
};

// The place of the entry that next_entry will look at next. A folder with first_cluster 0 is read
// as a fixed run of sectors, and the others by following their cluster chain.
struct DiskImage::DirectoryCursor {
  DirectoryCursor() = default;
  // `first` is 0 for the root folder.
  DirectoryCursor(const FatVolume& volume, std::uint32_t first)
      : first_cluster(first == 0 && volume.type == FatType::fat32 ? volume.root_cluster : first),
        cluster(first_cluster),
        loop(first_cluster) {}
  std::uint32_t first_cluster = 0;  // 0 for the fixed root folder of FAT12 and FAT16
  std::uint32_t cluster = 0;
  std::uint32_t sector = 0;  // in the cluster, or in the fixed root folder
  std::uint32_t entry = 0;   // in the sector
  LoopCheck loop;
  // Once set, next_entry returns null without reading.
  bool ended = false;
};

ImageError DiskImage::fat_entry(const FatVolume& volume, std::uint32_t cluster, std::uint32_t& next) {
  const std::size_t width = volume.type == FatType::fat32 ? 4 : 2;
  // FAT12 packs two entries into three bytes: cluster 5 starts at byte 7, and cluster 341 at byte
  // 511, so with 512-byte sectors its second byte is in the next sector.
  const std::uint64_t at =
      volume.type == FatType::fat12 ? std::uint64_t{cluster} * 3 / 2 : std::uint64_t{cluster} * width;
  std::uint32_t value = 0;
  // A FAT12 entry may straddle two sectors, so each byte finds its own.
  for (std::size_t i = 0; i < width; ++i) {
    const std::uint64_t byte = at + i;
    const std::uint64_t sector = volume.fat_offset + byte / volume.bytes_per_sector * volume.bytes_per_sector;
    if (sector != fat_sector_offset_) {
      // Forgets the old sector before its buffer is overwritten, so that a failed read cannot
      // leave stale or partial bytes under a valid offset.
      fat_sector_offset_ = UINT64_MAX;
      if (const ImageError read = read_exact(sector, fat_sector_.data(), volume.bytes_per_sector); !read.ok())
        return read;
      fat_sector_offset_ = sector;
    }
    value |= std::uint32_t{fat_sector_[byte % volume.bytes_per_sector]} << (8U * i);
  }
  switch (volume.type) {
    case FatType::fat12:
      // The two bytes hold 16 bits, of which 12 belong to this entry. From 0x1234 an odd cluster
      // takes 0x123 and an even one 0x234.
      next = (cluster & 1U) != 0 ? value >> 4U : value & 0x0FFFU;
      break;
    case FatType::fat16:
      next = value;
      break;
    case FatType::fat32:
      // The top four bits of a FAT32 entry are reserved and not part of the cluster number.
      next = value & 0x0FFFFFFFU;
      break;
  }
  return {};
}

// When `ended` is set, `next` holds an end mark and must not be used as a cluster.
ImageError DiskImage::next_cluster(const FatVolume& volume, std::uint32_t cluster, std::uint32_t& next, bool& ended) {
  if (const ImageError read = fat_entry(volume, cluster, next); !read.ok()) return read;
  std::uint32_t bad_mark = 0x0FFFFFF7;
  if (volume.type == FatType::fat12) bad_mark = 0xFF7;
  if (volume.type == FatType::fat16) bad_mark = 0xFFF7;
  // The values above the bad mark are end marks: FF8 to FFF on FAT12. This has to come before the
  // range test, which would refuse them.
  ended = next > bad_mark;
  if (ended) return {};
  if (next == 0) return damage(ImageCause::bad_cluster, "a chain reaches a free cluster", volume.letter);
  if (next == bad_mark) return damage(ImageCause::bad_cluster, "a chain reaches a cluster marked bad", volume.letter);
  // Also catches the value 1, which is no data cluster.
  if (!valid_cluster(volume, next)) return damage(ImageCause::bad_cluster, "a chain leaves the drive", volume.letter);
  return {};
}

ImageError DiskImage::read_directory_sector(const FatVolume& volume, std::uint64_t offset, const std::uint8_t*& bytes) {
  // Replaces the least recently used sector on a miss. next_entry asks for its sector again at
  // each entry, and a search returns to parent folders after their subfolders, so most of these
  // reads would otherwise be repeated.
  CachedSector* oldest = &directory_cache_[0];
  for (CachedSector& cached : directory_cache_) {
    if (cached.offset == offset) {
      cached.used = ++cache_clock_;
      bytes = cached.bytes.data();
      return {};
    }
    if (cached.used < oldest->used) oldest = &cached;
  }
  // Cleared until the read succeeds, so a failed one leaves no slot that claims to hold this
  // sector.
  oldest->offset = UINT64_MAX;
  if (const ImageError read = read_exact(offset, oldest->bytes.data(), volume.bytes_per_sector); !read.ok())
    return read;
  oldest->offset = offset;
  oldest->used = ++cache_clock_;
  bytes = oldest->bytes.data();
  return {};
}

// Sets `entry` to the next entry of the folder, or to null at its end mark or last
// cluster. Every entry looked at counts towards the search's limit.
ImageError DiskImage::next_entry(const FatVolume& volume, DirectoryCursor& cursor, const std::uint8_t*& entry,
                                 std::uint64_t& entry_offset) {
  entry = nullptr;
  if (cursor.ended) return {};
  std::uint64_t sector = 0;
  if (cursor.first_cluster == 0) {
    // The fixed root folder has no chain; its length comes from the boot sector's entry count and
    // ends the walk if no end mark does.
    if (cursor.sector >= volume.root_sectors) {
      cursor.ended = true;
      return {};
    }
    sector = volume.root_offset + std::uint64_t{cursor.sector} * volume.bytes_per_sector;
  } else {
    sector = volume.data_offset + std::uint64_t{cursor.cluster - 2} * volume.cluster_bytes() +
             std::uint64_t{cursor.sector} * volume.bytes_per_sector;
  }
  // Counted before the read, and the end mark counts too. This bounds the work on an image whose
  // folders are huge or shared by many entries.
  if (++entries_seen_ > MAX_ENTRIES_PER_SEARCH) return damage(ImageCause::too_many_entries, {}, volume.letter);
  const std::uint8_t* bytes = nullptr;
  if (const ImageError read = read_directory_sector(volume, sector, bytes); !read.ok())
    return on_drive(read, volume.letter);
  const std::uint8_t* here = bytes + cursor.entry * ENTRY_SIZE;
  // A first byte of 0 means that neither this entry nor those after it are in use.
  if (here[0] == 0) {
    cursor.ended = true;
    return {};
  }
  entry = here;
  entry_offset = sector + cursor.entry * ENTRY_SIZE;
  // The cursor moves on before the entry is returned, so a caller may enter a subfolder and later
  // resume here. A 512-byte sector holds 16 entries.
  if (++cursor.entry < volume.bytes_per_sector / ENTRY_SIZE) return {};
  cursor.entry = 0;
  // In the fixed root folder the sector number just keeps growing, up to the test against
  // root_sectors.
  if (++cursor.sector < volume.sectors_per_cluster || cursor.first_cluster == 0) return {};
  cursor.sector = 0;
  std::uint32_t next = 0;
  bool last = false;
  // The FAT has a buffer of its own, so `entry` stays valid.
  if (const ImageError read = next_cluster(volume, cursor.cluster, next, last); !read.ok())
    return on_drive(read, volume.letter);
  // The entry found above is still returned by this call; the next call gives null. If following
  // the chain fails instead, the error comes back and callers drop the entry.
  if (last) {
    cursor.ended = true;
    return {};
  }
  if (!cursor.loop.step(next)) return damage(ImageCause::chain_loop, "in a folder", volume.letter);
  cursor.cluster = next;
  return {};
}

ImageError DiskImage::find_vz_exe(InnerFiles& out) {
  out.count = 0;
  out.total = 0;
  // Reset once here and not per volume, so the limit covers all drives together.
  entries_seen_ = 0;
  for (std::size_t v = 0; v < volume_count_; ++v) {
    // The first fault ends the whole search; `out` then keeps the matches found up to that point.
    if (const ImageError searched = search_volume(v, out); !searched.ok()) return searched;
  }
  return {};
}

ImageError DiskImage::search_volume(std::size_t v, InnerFiles& out) {
  const FatVolume& volume = volumes_[v];
  // One open folder of the depth-first walk. An array of these takes the place of recursion, so
  // the depth is bounded by its size.
  struct Level {
    DirectoryCursor cursor;
    std::size_t path_length;  // of the path up to and with this folder
  };
  PathText path;
  path.start(volume.letter);
  std::array<Level, MAX_DIRECTORY_DEPTH + 1> levels{};
  levels[0] = {DirectoryCursor(volume, 0), path.length};
  // The first cluster of each open folder, level by level.
  std::array<std::uint32_t, MAX_DIRECTORY_DEPTH + 1> open{levels[0].cursor.first_cluster};
  std::size_t open_levels = 1;
  while (open_levels > 0) {
    Level& level = levels[open_levels - 1];
    const std::uint8_t* entry = nullptr;
    std::uint64_t entry_offset = 0;
    if (const ImageError next = next_entry(volume, level.cursor, entry, entry_offset); !next.ok()) return next;
    // Cuts off what the previous round appended, be it a matching file or a subfolder that is now
    // finished.
    path.length = level.path_length;
    if (entry == nullptr) {
      // Back to the parent, whose cursor already stands behind this folder's entry.
      --open_levels;
      continue;
    }
    const EntryKind kind = entry_kind(entry);
    if (kind == EntryKind::file && same_name(entry, VZ_EXE)) add_match(out, path, v, volume, entry, entry_offset);
    if (kind != EntryKind::folder) continue;
    const std::uint32_t cluster = entry_cluster(volume, entry);
    // Has to pass before the arrays below are written: it refuses the level that would not fit in
    // them.
    if (const ImageError fault = subfolder_fault(volume, cluster, {open.data(), open_levels}); !fault.ok())
      return fault;
    path.append(entry);
    open[open_levels] = cluster;
    levels[open_levels++] = {DirectoryCursor(volume, cluster), path.length};
  }
  return {};
}

ImageError DiskImage::pick_drive(std::string_view& path, std::size_t& v) const {
  // A path without a drive is looked up on the first volume. resolve has made sure that there is
  // one.
  v = 0;
  if (path.size() >= 2 && path[1] == ':') {
    const char letter = static_cast<char>(ascii_upper(static_cast<std::uint8_t>(path[0])));
    while (v < volume_count_ && volumes_[v].letter != letter) ++v;
    if (v == volume_count_) return damage(ImageCause::no_such_drive, {}, letter);
    path.remove_prefix(2);
  }
  // Measured without the drive prefix.
  if (path.size() >= DOS_PATH_CAPACITY) return damage(ImageCause::bad_path, "the path is too long", volumes_[v].letter);
  return {};
}

// Searches from where the cursor stands, so it needs a fresh cursor to cover the whole folder.
// Skipped entries cannot match, which keeps a volume label or a deleted file from being taken for
// the name.
ImageError DiskImage::find_entry(const FatVolume& volume, DirectoryCursor& cursor, const ShortName& name,
                                 FoundEntry& found) {
  while (true) {
    if (const ImageError next = next_entry(volume, cursor, found.entry, found.offset); !next.ok()) return next;
    if (found.entry == nullptr) return damage(ImageCause::not_found, {}, volume.letter);
    found.kind = entry_kind(found.entry);
    if (found.kind != EntryKind::skipped && same_name(found.entry, name)) return {};
  }
}

// Walks down one folder per round. For "C:\VZ\VZ.EXE" the first round finds the folder VZ in the
// root and moves the cursor into it; the second finds the file and fills `out`.
ImageError DiskImage::resolve(std::string_view path, InnerFile& out) {
  if (volume_count_ == 0) return damage(ImageCause::no_such_drive);
  std::size_t v = 0;
  if (const ImageError picked = pick_drive(path, v); !picked.ok()) return picked;
  const FatVolume& volume = volumes_[v];
  entries_seen_ = 0;
  PathText text;
  text.start(volume.letter);
  DirectoryCursor cursor(volume, 0);
  std::array<std::uint32_t, MAX_DIRECTORY_DEPTH + 1> folders{cursor.first_cluster};
  std::size_t depth = 0;
  while (true) {
    ShortName name{};
    bool last = false;
    if (const ImageError parsed = next_component(path, name, last, volume.letter); !parsed.ok()) return parsed;
    FoundEntry found;
    if (const ImageError looked = find_entry(volume, cursor, name, found); !looked.ok()) return looked;
    // Takes the spelling from the entry, not from the caller, so "c:/vz/vz.exe" can come out as
    // "C:\VZ\VZ.EXE".
    text.append(found.entry);
    if (found.kind == EntryKind::file) {
      if (!last) return damage(ImageCause::not_found, "a folder of the path is a file", volume.letter);
      fill_inner_file(out, text, v, volume, found.entry, found.offset);
      return {};
    }
    if (last) return damage(ImageCause::is_folder, {}, volume.letter);
    const std::uint32_t cluster = entry_cluster(volume, found.entry);
    // depth + 1 counts the root too, and the check keeps the write to `folders` below within its
    // array.
    if (const ImageError fault = subfolder_fault(volume, cluster, {folders.data(), depth + 1}); !fault.ok())
      return fault;
    folders[++depth] = cluster;
    cursor = DirectoryCursor(volume, cluster);
  }
}

ImageError DiskImage::map_file(const InnerFile& file, FileMap& out) {
  out = {};
  if (file.volume >= volume_count_) return damage(ImageCause::not_found);
  const FatVolume& volume = volumes_[file.volume];
  // An empty file owns no clusters, so its first cluster is not looked at and the map stays empty.
  if (file.size == 0) return {};
  if (!valid_cluster(volume, file.first_cluster))
    return damage(ImageCause::bad_cluster, "the file starts outside the drive", volume.letter);
  const std::uint32_t cluster_bytes = volume.cluster_bytes();
  // Rounded up: 5000 bytes in 4096-byte clusters take 2.
  const std::uint64_t clusters = (std::uint64_t{file.size} + cluster_bytes - 1) / cluster_bytes;
  std::uint32_t head_left = static_cast<std::uint32_t>(std::min<std::uint64_t>(file.size, INNER_HEAD_SIZE));
  out.head_bytes = head_left;
  std::uint32_t cluster = file.first_cluster;
  LoopCheck loop(cluster);
  // Past the file's size the walk goes on until the chain ends or loops, so that a
  // loop is always told as one.
  for (std::uint64_t index = 1;; ++index) {
    // Extents are collected until the head is covered; after that the loop just checks the chain.
    if (head_left > 0) head_left -= add_head_cluster(out, volume, cluster, head_left);
    std::uint32_t next = 0;
    bool ended = false;
    ImageError fault = next_cluster(volume, cluster, next, ended);
    if (fault.ok() && ended) {
      if (index == clusters) return {};
      // `index` is the number of clusters walked so far. For a file of 2 clusters, an end at 1 is
      // too short and an end at 3 too long.
      fault = damage(index < clusters ? ImageCause::chain_too_short : ImageCause::chain_too_long, {}, volume.letter);
    }
    if (fault.ok() && !loop.step(next)) fault = damage(ImageCause::chain_loop, {}, volume.letter);
    if (!fault.ok()) {
      // Drops the extents gathered so far, so an error does not come with a partial map.
      out = {};
      return on_drive(fault, volume.letter);
    }
    cluster = next;
  }
}

// Extents lie in file order and add up to head_bytes, so reading them one after another rebuilds
// the start of the file in `out`.
ImageError DiskImage::read_head(const FileMap& map, std::span<std::uint8_t> out) {
  if (out.size() < map.head_bytes) return damage(ImageCause::outside_head);
  std::size_t at = 0;
  for (std::size_t i = 0; i < map.extent_count; ++i) {
    const ImageRange& extent = map.extents[i];
    if (const ImageError read = read_exact(extent.offset, out.data() + at, extent.length); !read.ok()) return read;
    at += extent.length;
  }
  return {};
}

ImageError map_range(const FileMap& map, std::uint32_t offset, std::uint32_t length, MappedRange& out) {
  out = {};
  // Written with a subtraction because offset + length could overflow 32 bits. Past this test the
  // sum is at most head_bytes.
  if (length == 0 || offset > map.head_bytes || length > map.head_bytes - offset)
    return damage(ImageCause::outside_head);
  std::uint32_t extent_start = 0;
  for (std::size_t i = 0; i < map.extent_count; ++i) {
    const ImageRange& extent = map.extents[i];
    const std::uint32_t extent_end = extent_start + extent.length;
    // Cuts the range to this extent, in offsets from the start of the file. With two extents of
    // 4096 bytes, offset 4000 and length 200 give 96 bytes at the end of the first and 104 at the
    // start of the second.
    const std::uint32_t from = std::max(offset, extent_start);
    const std::uint32_t to = std::min(offset + length, extent_end);
    if (from < to) {
      // Counts separate pieces: adjacent clusters were merged by add_head_cluster and take one
      // place.
      if (out.count == out.ranges.size()) {
        out = {};
        return damage(ImageCause::outside_head, "the range spans more than two clusters");
      }
      out.ranges[out.count++] = {extent.offset + (from - extent_start), to - from};
    }
    extent_start = extent_end;
  }
  return {};
}

}  // namespace zaruz

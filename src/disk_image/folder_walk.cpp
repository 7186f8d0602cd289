#include "disk_image/folder_walk.h"

#include <algorithm>

#include "disk_image/fat_layout.h"
#include "disk_image/little_endian.h"
#include "disk_image/long_names.h"
#include "disk_image/loop_check.h"
#include "texts/ascii.h"

namespace zaruz {
namespace {

using disk::load16;
using disk::load32;
using layout::DIR_ENTRY_SIZE;

constexpr ShortName VZ_EXE = {'V', 'Z', ' ', ' ', ' ', ' ', ' ', ' ', 'E', 'X', 'E'};
constexpr ShortName DOT = {'.', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
constexpr ShortName DOT_DOT = {'.', '.', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

enum class EntryKind { skipped, file, folder };

EntryKind entry_kind(const std::uint8_t* entry) {
  const std::uint8_t attributes = entry[layout::DIR_ATTRIBUTES];
  if (entry[layout::DIR_NAME] == layout::DIR_DELETED || attributes == layout::ATTR_LONG_NAME ||
      (attributes & layout::ATTR_VOLUME_LABEL) != 0)
    return EntryKind::skipped;
  if ((attributes & layout::ATTR_FOLDER) == 0) return EntryKind::file;
  if (same_name(entry, DOT) || same_name(entry, DOT_DOT)) return EntryKind::skipped;
  return EntryKind::folder;
}

}  // namespace

std::uint32_t entry_cluster(const FatVolume& volume, const std::uint8_t* entry) {
  const std::uint32_t low = load16(entry + layout::DIR_FIRST_CLUSTER_LOW);
  // FAT12 and FAT16 keep other data in the high half.
  if (volume.type != FatType::fat32) return low;
  return low | (std::uint32_t{load16(entry + layout::DIR_FIRST_CLUSTER_HIGH)} << 16U);
}

namespace {

bool is_vz_exe(const void* /*context*/, const FatVolume& /*volume*/, const std::uint8_t* entry,
               std::uint64_t /*entry_offset*/, bool is_folder) {
  return !is_folder && same_name(entry, VZ_EXE);
}

// `path` ends with the entry.
void fill_inner_file(InnerFile& file, const DosPath& path, std::uint8_t volume_index, const FatVolume& volume,
                     const std::uint8_t* entry, std::uint64_t entry_offset) {
  file.path_text = path;
  file.volume = volume_index;
  file.entry_offset = entry_offset;
  file.first_cluster = entry_cluster(volume, entry);
  file.size = load32(entry + layout::DIR_FILE_SIZE);
  file.attributes = entry[layout::DIR_ATTRIBUTES];
}

// The folders that lead from the root to the one walked, by their first clusters.
class OpenFolders {
 public:
  explicit OpenFolders(std::uint32_t root) { clusters_[0] = root; }
  [[nodiscard]] std::size_t depth() const { return count_ - 1; }
  // Why the folder at `cluster` may not be entered below the open ones; ok when it
  // may, and then it is open.
  ImageError enter(const FatVolume& volume, std::uint32_t cluster) {
    if (!volume.valid_cluster(cluster))
      return damage(ImageCause::bad_cluster, "a folder starts outside the drive", volume.letter);
    for (std::size_t i = 0; i < count_; ++i) {
      if (clusters_[i] == cluster) return damage(ImageCause::directory_cycle, {}, volume.letter);
    }
    if (count_ == clusters_.size()) return damage(ImageCause::too_deep, {}, volume.letter);
    clusters_[count_++] = cluster;
    return {};
  }
  void leave() { --count_; }
  [[nodiscard]] bool empty() const { return count_ == 0; }

 private:
  std::array<std::uint32_t, MAX_DIRECTORY_DEPTH + 1> clusters_{};
  std::size_t count_ = 1;
};

bool is_separator(char c) { return c == '\\' || c == '/'; }

void skip_separators(std::string_view& path) {
  while (!path.empty() && is_separator(path.front())) path.remove_prefix(1);
}

}  // namespace

// A name of a path, which matches an entry by its short name or its long name.
struct FolderWalk::PathName {
  std::string_view text;
  ShortName short_name{};
  bool is_short = false;  // `short_name` holds the text as an 8.3 name
};

namespace {

// Takes the next name off `path`; `last` tells whether it was the path's last.
ImageError next_component(std::string_view& path, FolderWalk::PathName& name, bool& last, char letter) {
  skip_separators(path);
  if (path.empty()) return damage(ImageCause::is_folder, {}, letter);
  std::size_t length = 0;
  while (length < path.size() && !is_separator(path[length])) ++length;
  name.text = {path.data(), length};
  if (const std::string_view fault = path_name_fault(name.text); !fault.empty())
    return damage(ImageCause::bad_path, fault, letter);
  name.is_short = to_short_name(name.text, name.short_name);
  path.remove_prefix(length);
  skip_separators(path);
  last = path.empty();
  return {};
}

bool names_drive(std::string_view path) { return path.size() >= 2 && path[1] == ':'; }

// The drive that `path` names by its letter, or the lowest one; the letter is taken
// off the path. A letter that names none is told with the letters there are.
ImageError pick_drive(std::span<const FatVolume> volumes, std::string_view& path, std::size_t& v) {
  v = 0;
  if (!names_drive(path)) return {};
  const char letter = ascii_upper(path[0]);
  while (v < volumes.size() && volumes[v].letter != letter) ++v;
  if (v == volumes.size()) {
    ImageError error = damage(ImageCause::no_such_drive, {}, letter);
    for (const FatVolume& volume : volumes) error.drives |= drive_bit(volume.letter);
    return error;
  }
  path.remove_prefix(2);
  return {};
}

}  // namespace

// The entry that a name was found at, copied, since the sector that held it may be
// read over while the rest of the folder is looked at.
struct FolderWalk::Found {
  std::array<std::uint8_t, DIR_ENTRY_SIZE> entry{};
  std::uint64_t offset = 0;
  EntryKind kind = EntryKind::skipped;
};

// Where the walk through one folder stands.
struct FolderWalk::Cursor {
  Cursor() = default;
  // `first` is 0 for the root folder.
  Cursor(const FatVolume& volume, std::uint32_t first)
      : first_cluster(first == 0 && volume.type == FatType::fat32 ? volume.root_cluster : first),
        cluster(first_cluster),
        loop(first_cluster) {}
  std::uint32_t first_cluster = 0;  // 0 for the fixed root folder of FAT12 and FAT16
  std::uint32_t cluster = 0;
  std::uint32_t sector = 0;  // in the cluster, or in the fixed root folder
  std::uint32_t entry = 0;   // in the sector
  LoopCheck loop;
  bool ended = false;
};

void FolderWalk::forget() {
  for (CachedBlock& cached : cache_) cached.offset = UINT64_MAX;
}

namespace {

// The block of folder bytes that holds the sector at `offset`: in the clusters, as
// much of the sector's cluster as a cache block holds, so that a folder costs a read
// per block rather than per sector; in a fixed root folder, the sector alone.
ImageRange folder_block(const FatVolume& volume, std::uint64_t offset) {
  if (offset < volume.data_offset) return {offset, volume.bytes_per_sector};
  const std::uint64_t cluster_start =
      volume.data_offset + (offset - volume.data_offset) / volume.cluster_bytes() * volume.cluster_bytes();
  const std::uint64_t block_start = cluster_start + (offset - cluster_start) / MAX_SECTOR_SIZE * MAX_SECTOR_SIZE;
  const std::uint64_t cluster_end = cluster_start + volume.cluster_bytes();
  return {block_start, static_cast<std::uint32_t>(std::min<std::uint64_t>(MAX_SECTOR_SIZE, cluster_end - block_start))};
}

// The first block of each folder that the entries of `block` name, which a search
// reads next: asked for together, they take one wait rather than one each.
void hint_subfolders(ImageReader& reader, const FatVolume& volume, const std::uint8_t* block, std::size_t length) {
  for (std::size_t at = 0; at + DIR_ENTRY_SIZE <= length; at += DIR_ENTRY_SIZE) {
    const std::uint8_t* entry = block + at;
    if (entry[layout::DIR_NAME] == layout::DIR_END) return;
    if (entry_kind(entry) != EntryKind::folder) continue;
    const std::uint32_t cluster = entry_cluster(volume, entry);
    if (!volume.valid_cluster(cluster)) continue;
    const ImageRange first = folder_block(volume, volume.cluster_offset(cluster));
    reader.will_read(first.offset, first.length);
  }
}

}  // namespace

ImageError FolderWalk::read_sector(const FatVolume& volume, std::uint64_t offset, const std::uint8_t*& bytes) {
  const ImageRange block = folder_block(volume, offset);
  CachedBlock* oldest = &cache_[0];
  for (CachedBlock& cached : cache_) {
    if (cached.offset == block.offset) {
      cached.used = ++cache_clock_;
      bytes = cached.bytes.data() + (offset - block.offset);
      return {};
    }
    if (cached.used < oldest->used) oldest = &cached;
  }
  oldest->offset = UINT64_MAX;
  if (const ImageError read = reader_.read_exact(block.offset, oldest->bytes.data(), block.length); !read.ok())
    return read;
  oldest->offset = block.offset;
  oldest->used = ++cache_clock_;
  hint_subfolders(reader_, volume, oldest->bytes.data(), block.length);
  bytes = oldest->bytes.data() + (offset - block.offset);
  return {};
}

// Sets `entry` to the next entry of the folder, or to null at its end mark or last
// cluster. Every entry looked at counts towards the search's limit.
ImageError FolderWalk::next_entry(const FatVolume& volume, Cursor& cursor, const std::uint8_t*& entry,
                                  std::uint64_t& entry_offset) {
  entry = nullptr;
  if (cursor.ended) return {};
  std::uint64_t sector = 0;
  if (cursor.first_cluster == 0) {
    if (cursor.sector >= volume.root_sectors) {
      cursor.ended = true;
      return {};
    }
    sector = volume.root_offset + std::uint64_t{cursor.sector} * volume.bytes_per_sector;
  } else {
    sector = volume.cluster_offset(cursor.cluster) + std::uint64_t{cursor.sector} * volume.bytes_per_sector;
  }
  if (++entries_seen_ > MAX_ENTRIES_PER_SEARCH) return damage(ImageCause::too_many_entries, {}, volume.letter);
  const std::uint8_t* bytes = nullptr;
  if (const ImageError read = read_sector(volume, sector, bytes); !read.ok()) return on_drive(read, volume.letter);
  const std::uint8_t* here = bytes + cursor.entry * DIR_ENTRY_SIZE;
  if (here[layout::DIR_NAME] == layout::DIR_END) {
    cursor.ended = true;
    return {};
  }
  entry = here;
  entry_offset = sector + cursor.entry * DIR_ENTRY_SIZE;
  // The FAT has a buffer of its own, so `entry` stays valid.
  return step_cursor(volume, cursor);
}

// Moves the cursor past the entry it stood on, to the next sector or cluster.
ImageError FolderWalk::step_cursor(const FatVolume& volume, Cursor& cursor) {
  if (++cursor.entry < volume.bytes_per_sector / DIR_ENTRY_SIZE) return {};
  cursor.entry = 0;
  if (++cursor.sector < volume.sectors_per_cluster || cursor.first_cluster == 0) return {};
  cursor.sector = 0;
  std::uint32_t next = 0;
  bool last = false;
  if (const ImageError read = volume.next_cluster(fat_, cursor.cluster, next, last); !read.ok())
    return on_drive(read, volume.letter);
  if (last) {
    cursor.ended = true;
    return {};
  }
  if (!cursor.loop.step(next)) return damage(ImageCause::chain_loop, "in a folder", volume.letter);
  cursor.cluster = next;
  return {};
}

ImageError FolderWalk::find_vz_exe(std::span<const FatVolume> volumes, InnerFiles& out) {
  out.count = 0;
  out.total = 0;
  entries_seen_ = 0;
  const EntryMatch vz_exe{is_vz_exe, nullptr};
  for (std::size_t v = 0; v < volumes.size(); ++v) {
    if (const ImageError searched = search_volume(volumes[v], static_cast<std::uint8_t>(v), vz_exe, out);
        !searched.ok())
      return searched;
  }
  return {};
}

ImageError FolderWalk::find_entries(std::span<const FatVolume> volumes, std::size_t v, const EntryMatch& match,
                                    InnerFiles& out) {
  out.count = 0;
  out.total = 0;
  entries_seen_ = 0;
  return search_volume(volumes[v], static_cast<std::uint8_t>(v), match, out);
}

ImageError FolderWalk::search_volume(const FatVolume& volume, std::uint8_t index, const EntryMatch& match,
                                     InnerFiles& out) {
  struct Level {
    Cursor cursor;
    std::size_t path_length;  // of the path up to and with this folder
  };
  DosPath path;
  path.append(volume.letter);
  path.append(':');
  std::array<Level, MAX_DIRECTORY_DEPTH + 1> levels{};
  levels[0] = {Cursor(volume, 0), path.length()};
  OpenFolders open(levels[0].cursor.first_cluster);
  while (!open.empty()) {
    Level& level = levels[open.depth()];
    const std::uint8_t* entry = nullptr;
    std::uint64_t entry_offset = 0;
    if (const ImageError next = next_entry(volume, level.cursor, entry, entry_offset); !next.ok()) return next;
    path.keep(level.path_length);
    if (entry == nullptr) {
      open.leave();
      continue;
    }
    const EntryKind kind = entry_kind(entry);
    if (kind != EntryKind::skipped &&
        match.matches(match.context, volume, entry, entry_offset, kind == EntryKind::folder)) {
      if (out.count < out.files.size()) {
        append_entry_name(path, entry);
        fill_inner_file(out.files[out.count++], path, index, volume, entry, entry_offset);
      }
      ++out.total;
    }
    if (kind != EntryKind::folder) continue;
    const std::uint32_t cluster = entry_cluster(volume, entry);
    if (const ImageError fault = open.enter(volume, cluster); !fault.ok()) return fault;
    append_entry_name(path, entry);
    levels[open.depth()] = {Cursor(volume, cluster), path.length()};
  }
  return {};
}

// The folder's first entry whose short name is `name`, or else its first whose long
// name is: a short name wins over another entry's long name, as DOS itself sees only
// short names, so that a path spelled with short names always leads where the
// search that found it went.
ImageError FolderWalk::find_entry(const FatVolume& volume, Cursor& cursor, const PathName& name, Found& found) {
  LongNameAssembler long_name;
  bool by_long_name = false;
  while (true) {
    const std::uint8_t* entry = nullptr;
    std::uint64_t offset = 0;
    if (const ImageError next = next_entry(volume, cursor, entry, offset); !next.ok()) return next;
    if (entry == nullptr) break;
    long_name.take(entry);
    const EntryKind kind = entry_kind(entry);
    if (kind == EntryKind::skipped) continue;
    const bool short_match = name.is_short && same_name(entry, name.short_name);
    if (short_match || (!by_long_name && long_name.is_named(name.text))) {
      std::copy(entry, entry + DIR_ENTRY_SIZE, found.entry.begin());
      found.offset = offset;
      found.kind = kind;
      by_long_name = !short_match;
      // Only a name that can be a short one has one still to look for.
      if (short_match || !name.is_short) return {};
    }
  }
  if (!by_long_name) return damage(ImageCause::not_found, {}, volume.letter);
  return {};
}

ImageError FolderWalk::resolve(std::span<const FatVolume> volumes, std::string_view path, InnerFile& out) {
  if (volumes.empty()) return damage(ImageCause::no_such_drive);
  std::size_t v = 0;
  if (const ImageError picked = pick_drive(volumes, path, v); !picked.ok()) return picked;
  return resolve_on(volumes, v, path, out);
}

bool FolderWalk::find_on_other_drives(std::span<const FatVolume> volumes, std::string_view path, InnerFile& out) {
  out = {};
  if (names_drive(path)) return false;
  std::size_t found = 0;
  for (std::size_t v = 1; v < volumes.size(); ++v) {
    InnerFile file;
    if (!resolve_on(volumes, v, path, file).ok()) continue;
    if (++found == 1) out = file;
  }
  if (found != 1) out = {};
  return found == 1;
}

ImageError FolderWalk::resolve_on(std::span<const FatVolume> volumes, std::size_t v, std::string_view path,
                                  InnerFile& out) {
  const FatVolume& volume = volumes[v];
  if (path.size() >= DOS_PATH_CAPACITY) return damage(ImageCause::bad_path, "the path is too long", volume.letter);
  entries_seen_ = 0;
  DosPath text;
  text.append(volume.letter);
  text.append(':');
  Cursor cursor(volume, 0);
  OpenFolders open(cursor.first_cluster);
  while (true) {
    PathName name;
    bool last = false;
    if (const ImageError parsed = next_component(path, name, last, volume.letter); !parsed.ok()) return parsed;
    Found found;
    if (const ImageError looked = find_entry(volume, cursor, name, found); !looked.ok()) return looked;
    append_entry_name(text, found.entry.data());
    if (found.kind == EntryKind::file) {
      if (!last) return damage(ImageCause::not_found, "a folder of the path is a file", volume.letter);
      fill_inner_file(out, text, static_cast<std::uint8_t>(v), volume, found.entry.data(), found.offset);
      return {};
    }
    if (last) return damage(ImageCause::is_folder, {}, volume.letter);
    const std::uint32_t cluster = entry_cluster(volume, found.entry.data());
    if (const ImageError fault = open.enter(volume, cluster); !fault.ok()) return fault;
    cursor = Cursor(volume, cluster);
  }
}

}  // namespace zaruz

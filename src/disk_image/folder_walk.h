#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "disk_image/fat_volume.h"
#include "disk_image/found_files.h"
#include "disk_image/image_limits.h"
#include "disk_image/image_reader.h"

namespace zaruz {

// The first cluster that a directory entry names.
std::uint32_t entry_cluster(const FatVolume& volume, const std::uint8_t* entry);

// The folders of a drive: the search for VZ.EXE over all of them and the walk down
// one path. Every entry looked at counts towards MAX_ENTRIES_PER_SEARCH, folders
// nest at most MAX_DIRECTORY_DEPTH deep, and a folder that holds one that leads to
// it is damage, so no image makes a walk go on for ever. The reader and the FAT
// cache must outlive the walk.
class FolderWalk {
 public:
  FolderWalk(ImageReader& reader, FatSectorCache& fat) : reader_(reader), fat_(fat) {}

  // Drops the folder sectors held, for an image read anew.
  void forget();

  // Every file of every drive whose 8.3 name is VZ.EXE in any case.
  ImageError find_vz_exe(std::span<const FatVolume> volumes, InnerFiles& out);

  // Whether the directory entry at `entry_offset`, of a file or a folder, is one
  // that a search wants.
  struct EntryMatch {
    bool (*matches)(const void* context, const FatVolume& volume, const std::uint8_t* entry, std::uint64_t entry_offset,
                    bool is_folder);
    const void* context;
  };
  // The files and folders of drive `v` that `match` wants, with the same limits.
  ImageError find_entries(std::span<const FatVolume> volumes, std::size_t v, const EntryMatch& match, InnerFiles& out);

  // The file that `path` names: "C:\VZ\VZ.EXE", "vz/vz.exe", or any case of either;
  // without a drive letter the lowest drive. Each name of the path is a short name or
  // a long one. A folder fails with is_folder.
  ImageError resolve(std::span<const FatVolume> volumes, std::string_view path, InnerFile& out);

  // For a `path` without a drive letter that names no file on the lowest drive: the
  // file that it names on another drive, when exactly one other drive has one.
  bool find_on_other_drives(std::span<const FatVolume> volumes, std::string_view path, InnerFile& out);

  struct PathName;

 private:
  struct Cursor;
  struct Found;

  ImageError read_sector(const FatVolume& volume, std::uint64_t offset, const std::uint8_t*& bytes);
  ImageError next_entry(const FatVolume& volume, Cursor& cursor, const std::uint8_t*& entry,
                        std::uint64_t& entry_offset);
  ImageError step_cursor(const FatVolume& volume, Cursor& cursor);
  ImageError search_volume(const FatVolume& volume, std::uint8_t index, const EntryMatch& match, InnerFiles& out);
  ImageError find_entry(const FatVolume& volume, Cursor& cursor, const PathName& name, Found& found);
  // `path` without its drive letter, on drive `v`.
  ImageError resolve_on(std::span<const FatVolume> volumes, std::size_t v, std::string_view path, InnerFile& out);

  ImageReader& reader_;
  FatSectorCache& fat_;
  std::uint32_t entries_seen_ = 0;
  // The folder blocks read last, so that the search's return to a parent folder
  // finds its sector still held.
  struct CachedBlock {
    std::array<std::uint8_t, MAX_SECTOR_SIZE> bytes{};
    std::uint64_t offset = UINT64_MAX;
    std::uint64_t used = 0;
  };
  std::array<CachedBlock, 4> cache_{};
  std::uint64_t cache_clock_ = 0;
};

}  // namespace zaruz

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "disk_image/image_limits.h"
#include "options_store/file_api.h"
#include "options_store/target_path.h"

namespace zaruz {

// How far below a folder that holds no "vz.exe" the search goes, as in an emulator's
// drive folder: the folder given is level 0, and a file in a level-4 folder is the
// deepest found.
inline constexpr std::size_t FOLDER_SEARCH_DEPTH = 4;
// The entries looked at, in all those folders together, before the search gives up.
inline constexpr std::uint32_t FOLDER_SEARCH_ENTRIES = 100000;

// What a search found: the first MAX_MATCHES paths in byte order, so that neither the
// choice nor the list depends on the order in which folders list their entries, and
// how many there were in all.
struct FolderFindings {
  std::array<TargetPath, MAX_MATCHES> paths{};
  std::size_t count = 0;
  std::size_t total = 0;
};

// Finds the regular files named "vz.exe" in any case in `folder` (null for the
// current one, whose paths then start below it) and in the folders below it. No link
// is taken or followed, and a folder that cannot be read, or whose path would not fit
// in a TargetPath, is passed over. False when it stopped after FOLDER_SEARCH_ENTRIES
// entries; `found` then holds what it found until there.
bool search_below(FileApi& files, const char* folder, FolderFindings& found);

}  // namespace zaruz

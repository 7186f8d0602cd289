#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "disk_image/disk_image.h"

namespace zaruz {

// Where the window's bytes lie in the file that was opened, which every read, check,
// write and read-back of a save goes through. A plain file holds them at the same
// offsets: one extent at 0. A file inside a disk image holds them in its clusters,
// in as many extents as its chain takes, and its directory entry is a guard: bytes
// of the opened file outside the window that must stay as they were read for the
// window to still be that file's.
struct TargetLayout {
  FileMap map;
  struct Guard {
    std::uint64_t offset = 0;
    std::array<std::uint8_t, 32> bytes{};
  };
  std::array<Guard, 1> guards{};
  std::size_t guard_count = 0;
};

// The layout of a plain file of which `bytes_read` bytes were read from offset 0.
inline TargetLayout plain_layout(std::uint32_t bytes_read) {
  TargetLayout layout;
  layout.map.head_bytes = bytes_read;
  if (bytes_read > 0) layout.map.extents[layout.map.extent_count++] = {0, bytes_read};
  return layout;
}

// A run of window bytes and where it lies in the opened file.
struct FileRange {
  std::uint64_t offset = 0;  // in the opened file
  std::size_t window_offset = 0;
  std::size_t length = 0;
};
using FileRanges = std::array<FileRange, MAX_HEAD_EXTENTS>;

// Fills `out` with the ranges of the opened file that hold the window's bytes
// [from, from + length), in window order, and returns how many; the caller keeps
// the span inside map.head_bytes.
inline std::size_t file_ranges(const FileMap& map, std::size_t from, std::size_t length, FileRanges& out) {
  std::size_t count = 0;
  std::size_t extent_start = 0;
  for (std::size_t i = 0; i < map.extent_count && count < out.size(); ++i) {
    const ImageRange& extent = map.extents[i];
    const std::size_t extent_end = extent_start + extent.length;
    const std::size_t begin = from > extent_start ? from : extent_start;
    const std::size_t end = from + length < extent_end ? from + length : extent_end;
    if (begin < end) out[count++] = {extent.offset + (begin - extent_start), begin, end - begin};
    extent_start = extent_end;
  }
  return count;
}

}  // namespace zaruz

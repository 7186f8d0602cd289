#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "disk_image/image_limits.h"

namespace zaruz {

// A span of bytes of the image.
struct ImageRange {
  std::uint64_t offset = 0;
  std::uint32_t length = 0;
  friend bool operator==(const ImageRange&, const ImageRange&) = default;
};

// Where the first min(size, INNER_HEAD_SIZE) bytes of a file lie in the file that
// holds them, in file order; contiguous clusters make one extent. A plain file is
// one extent at 0.
struct FileMap {
  std::array<ImageRange, MAX_HEAD_EXTENTS> extents{};
  std::size_t extent_count = 0;
  std::uint32_t head_bytes = 0;
};

// A run of head bytes and where it lies in the file that holds them.
struct FileRange {
  std::uint64_t offset = 0;  // in the file that holds the head
  std::size_t head_offset = 0;
  std::size_t length = 0;
};
using FileRanges = std::array<FileRange, MAX_HEAD_EXTENTS>;

// Fills `out` with the ranges that hold the head's bytes [from, from + length), in
// head order, and returns how many; the caller keeps the span inside
// map.head_bytes.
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

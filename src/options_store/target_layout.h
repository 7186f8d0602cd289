#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "disk_image/file_map.h"
#include "disk_image/image_limits.h"
#include "options_store/options_block.h"

namespace zaruz {

// A disk image's inner file gives the window from its head.
static_assert(INNER_HEAD_SIZE == WINDOW_SIZE, "an inner file's head is the window");

// Where the window's bytes lie in the file that was opened, which every read, check,
// write and read-back of a save goes through. A plain file holds them at the same
// offsets: one extent at 0. A file inside a disk image holds them in its clusters,
// in as many extents as its chain takes, and its directory entry is a guard: bytes
// of the opened file outside the window that must stay as they were read for the
// window to still be that file's: its directory entry, and the FAT entries of the
// clusters that hold the window in every FAT kept in step.
struct TargetLayout {
  FileMap map;
  enum class GuardKind : std::uint8_t { directory_entry, cluster_chain };
  struct Guard {
    GuardKind kind = GuardKind::directory_entry;
    std::uint64_t offset = 0;
    std::size_t length = 0;
    std::array<std::uint8_t, 32> bytes{};
    [[nodiscard]] std::span<const std::uint8_t> expected() const { return std::span(bytes).first(length); }
  };
  std::array<Guard, 1 + MAX_HEAD_EXTENTS * MAX_FAT_COUNT> guards{};
  std::size_t guard_count = 0;
};

// The layout of a plain file of which `bytes_read` bytes were read from offset 0.
inline TargetLayout plain_layout(std::uint32_t bytes_read) {
  TargetLayout layout;
  layout.map.head_bytes = bytes_read;
  if (bytes_read > 0) layout.map.extents[layout.map.extent_count++] = {0, bytes_read};
  return layout;
}

}  // namespace zaruz

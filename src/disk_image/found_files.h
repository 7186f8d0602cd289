#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "disk_image/dos_names.h"
#include "disk_image/image_limits.h"

namespace zaruz {

// A file found in the image, as its directory entry was read.
struct InnerFile {
  DosPath path_text;               // such as "C:\VZ\VZ.EXE", with the names as stored
  std::uint8_t volume = 0;         // index into volumes()
  std::uint64_t entry_offset = 0;  // of the 32-byte directory entry
  std::uint32_t first_cluster = 0;
  std::uint32_t size = 0;
  std::uint8_t attributes = 0;  // as the entry holds them
  [[nodiscard]] bool read_only() const { return (attributes & layout::ATTR_READ_ONLY) != 0; }
  [[nodiscard]] std::string_view path() const { return path_text.view(); }
};

// The files a search found, drive by drive, each folder in the order of its entries.
struct InnerFiles {
  std::array<InnerFile, MAX_MATCHES> files{};
  std::size_t count = 0;  // held in `files`
  std::size_t total = 0;  // found, which may be more than MAX_MATCHES
};

}  // namespace zaruz

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "disk_image/disk_image.h"
#include "options_store/file_api.h"
#include "options_store/target_layout.h"

namespace zaruz {

// The VZ.EXE files that the search of a disk image found when it found more than
// one, as the image spells their paths; `total` may exceed what `paths` holds.
struct ImageFindings {
  struct Path {
    std::array<char, DOS_PATH_CAPACITY> text{};
    std::size_t length = 0;
    [[nodiscard]] std::string_view view() const { return {text.data(), length}; }
  };
  std::array<Path, MAX_MATCHES> paths{};
  std::size_t count = 0;
  std::size_t total = 0;
};

// A file inside a disk image as the store keeps it: where its head lies, and its
// path as the image spells it.
struct InnerTarget {
  TargetLayout layout;
  InnerFile file;
  ImageFindings findings;
};

enum class InnerStatus {
  loaded,
  refused,     // `error` says why: a damaged image, a path that names no file
  none_found,  // no VZ.EXE on any drive
  several_found,
};
struct InnerLoad {
  InnerStatus status = InnerStatus::loaded;
  ImageError error;
};

// Reads the raw disk image open at `fd`, of `size` bytes: finds its one VZ.EXE, or
// with `inner` not null the file that path names, reads that file's first bytes
// into `head` and fills `out`. Only pread is called on `fd`; nothing is written.
// On failure `head` may hold part of what was read.
InnerLoad load_inner_file(FileApi& files, int fd, std::uint64_t size, const char* inner, std::span<std::uint8_t> head,
                          InnerTarget& out);

}  // namespace zaruz

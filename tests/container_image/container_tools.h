#pragma once

// Container images for the reader's tests: writers of header fields for images built
// in memory, and what an image names, for comparisons. The sources and the shell are
// the disk image tests'.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../disk_image/image_tools.h"
#include "container_image/container_image.h"

namespace zaruz::testing {

// Writers of fields into `bytes`, which grow to hold them.
void put_be(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t value, std::size_t width);
void put_le(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t value, std::size_t width);
void put_text(std::vector<std::uint8_t>& bytes, std::size_t at, std::string_view text);
std::vector<std::uint8_t> bytes_of(std::string_view text);

inline constexpr NamedFileRole BACKING = NamedFileRole::backing;
inline constexpr NamedFileRole DATA_FILE = NamedFileRole::data_file;
inline constexpr NamedFileRole EXTENT = NamedFileRole::extent;

// The files an image names, as role, name and format, for comparisons.
struct Named {
  NamedFileRole role;
  std::string name;
  std::string format;
  ExtentKind extent = ExtentKind::none;
  bool operator==(const Named&) const = default;
};
std::vector<Named> named_of(const ContainerFacts& facts);
void PrintTo(const Named& named, std::ostream* out);

}  // namespace zaruz::testing

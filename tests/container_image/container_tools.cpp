/*
 * Builds binary images field by field in a byte vector, and turns the names a read yields into
 * values that tests can compare and print. The writers first stretch the vector with zeros up to
 * the field's end, so fields may be written in any order and gaps read as zero.
 */
#include "container_tools.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ostream>

namespace zaruz::testing {

namespace {

void grow(std::vector<std::uint8_t>& bytes, std::size_t end) {
  if (bytes.size() < end) bytes.resize(end);
}

}  // namespace

void put_be(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t value, std::size_t width) {
  grow(bytes, at + width);
  // The highest byte goes first: value 3 in width 4 is shifted by 24, 16, 8 and 0, which gives 00
  // 00 00 03.
  for (std::size_t i = 0; i < width; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)));
}

void put_le(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t value, std::size_t width) {
  grow(bytes, at + width);
  for (std::size_t i = 0; i < width; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void put_text(std::vector<std::uint8_t>& bytes, std::size_t at, std::string_view text) {
  grow(bytes, at + text.size());
  std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

std::vector<Named> named_of(const ContainerFacts& facts) {
  std::vector<Named> named;
  for (std::size_t i = 0; i < facts.named_count; ++i) {
    const NamedFile& file = facts.named[i];
    named.push_back({file.role, std::string(file.name.view()), std::string(file.format.view()), file.extent});
  }
  return named;
}

void PrintTo(const Named& named, std::ostream* out) {
  // Indexed by the role's numeric value, so the order here has to follow NamedFileRole's
  // enumerators.
  constexpr const char* ROLES[] = {"backing", "data_file", "extent"};
  *out << "{" << ROLES[static_cast<int>(named.role)] << ", \"" << named.name << "\", \"" << named.format << "\", "
       << static_cast<int>(named.extent) << "}";
}

}  // namespace zaruz::testing

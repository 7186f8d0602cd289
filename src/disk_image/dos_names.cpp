/*
 * Translates between 8.3 names as directory entries store them and the spelling DOS uses in paths.
 * A path component goes through path_name_fault first, then to_short_name packs it into 11 padded
 * bytes that same_name can compare with an entry. append_entry_name goes the other way and adds an
 * entry's name to a path. Nothing is kept between calls.
 */
#include "disk_image/dos_names.h"

#include "texts/ascii.h"

namespace zaruz {
namespace {

using layout::DIR_BASE_SIZE;
using layout::DIR_EXTENSION;
using layout::DIR_EXTENSION_SIZE;

// E5 in the first byte marks a deleted entry, so a live name that begins with E5 is stored with 05
// there.
char stored_char(const std::uint8_t* entry, std::size_t i) {
  return static_cast<char>(i == 0 && entry[0] == layout::DIR_KANJI_E5 ? layout::DIR_DELETED : entry[i]);
}

std::size_t trimmed(const std::uint8_t* field, std::size_t size) {
  while (size > 0 && field[size - 1] == ' ') --size;
  return size;
}

}  // namespace

bool same_name(const std::uint8_t* entry, const ShortName& name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (ascii_upper(stored_char(entry, i)) != ascii_upper(static_cast<char>(name[i]))) return false;
  }
  return true;
}

void append_entry_name(DosPath& path, const std::uint8_t* entry) {
  path.append('\\');
  const std::size_t base = trimmed(entry, DIR_BASE_SIZE);
  for (std::size_t i = 0; i < base; ++i) path.append(stored_char(entry, i));
  const std::size_t extension = trimmed(entry + DIR_EXTENSION, DIR_EXTENSION_SIZE);
  if (extension > 0) path.append('.');
  for (std::size_t i = 0; i < extension; ++i) path.append(static_cast<char>(entry[DIR_EXTENSION + i]));
}

std::string_view path_name_fault(std::string_view component) {
  if (component == "." || component == "..") return "the path holds . or ..";
  constexpr std::string_view FORBIDDEN = "\"*:<>?|";
  std::size_t characters = 0;
  for (const char c : component) {
    if (static_cast<std::uint8_t>(c) < 0x20 || FORBIDDEN.find(c) != std::string_view::npos)
      return "a name of the path holds a character DOS does not allow";
    // The bytes that follow the first of a UTF-8 sequence add no character.
    if ((static_cast<std::uint8_t>(c) & 0xC0U) != 0x80) ++characters;
  }
  static_assert(layout::LONG_NAME_MAX_CHARS == 255, "the text below names the limit");
  if (characters > layout::LONG_NAME_MAX_CHARS) return "a name of the path is longer than 255 characters";
  return {};
}

bool to_short_name(std::string_view component, ShortName& name) {
  // Allowed in long names, never in short ones.
  constexpr std::string_view LONG_ONLY = "+,;=[]";
  name.fill(' ');
  std::size_t base = 0;
  std::size_t extension = 0;
  bool dot = false;
  for (const char c : component) {
    if (c == '.') {
      // Refuses a second dot and a leading one, as in "A.B.C" or ".TXT".
      if (dot || base == 0) return false;
      dot = true;
      continue;
    }
    // Characters such as * and ? are not tested here, so path_name_fault has to run first.
    if (LONG_ONLY.find(c) != std::string_view::npos) return false;
    // The field is already full: "ABCDEFGHI" fails at its ninth character.
    if (dot ? extension == DIR_EXTENSION_SIZE : base == DIR_BASE_SIZE) return false;
    name[dot ? DIR_EXTENSION + extension++ : base++] = static_cast<std::uint8_t>(ascii_upper(c));
  }
  return base > 0;
}

}  // namespace zaruz

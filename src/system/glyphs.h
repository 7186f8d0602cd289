#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace zaruz {

// What the terminal is sent for one code page 437 byte: its glyph as UTF-8, or an
// ASCII stand-in where the locale is not UTF-8. Never a control character.
struct Glyph {
  std::array<char, 3> bytes{};
  std::uint8_t length = 0;
  [[nodiscard]] std::string_view text() const { return {bytes.data(), length}; }
};

using GlyphTable = std::array<Glyph, 256>;

// The table for all 256 bytes. Without UTF-8, box lines fall back to "-", "=" and
// "|", their corners and joints to "+", blanks to " ", and every other glyph
// outside ASCII to "?".
GlyphTable make_glyph_table(bool utf8);

// Whether the user's locale (LC_ALL, LC_CTYPE, LANG) encodes characters as UTF-8.
// Leaves the program's own locale alone.
bool locale_is_utf8();

}  // namespace zaruz

/*
 * Builds the table that turns each code page 437 byte into what the terminal is sent, either as
 * UTF-8 or as one ASCII character. The locale check supplies the answer that make_glyph_table
 * takes as its flag.
 */
#include "system/glyphs.h"

#include <langinfo.h>
#include <locale.h>

#include <string_view>

#include "texts/cp437.h"

namespace zaruz {
namespace {

// Three bytes reach up to U+FFFF, which bounds what the table may hold: U+00E9 becomes C3 A9, and
// U+2500 becomes E2 94 80.
Glyph utf8_glyph(char32_t point) {
  Glyph glyph;
  if (point < 0x80) {
    glyph.bytes[0] = static_cast<char>(point);
    glyph.length = 1;
  } else if (point < 0x800) {
    glyph.bytes[0] = static_cast<char>(0xC0U | (point >> 6));
    glyph.bytes[1] = static_cast<char>(0x80U | (point & 0x3FU));
    glyph.length = 2;
  } else {
    glyph.bytes[0] = static_cast<char>(0xE0U | (point >> 12));
    glyph.bytes[1] = static_cast<char>(0x80U | ((point >> 6) & 0x3FU));
    glyph.bytes[2] = static_cast<char>(0x80U | (point & 0x3FU));
    glyph.length = 3;
  }
  return glyph;
}

char ascii_stand_in(char32_t point) {
  if (point >= 0x20 && point < 0x7F) return static_cast<char>(point);
  switch (point) {
    case U'\u2500':
      return '-';
    case U'\u2550':
      return '=';
    case U'\u2502':
    case U'\u2551':
      return '|';
    case U'\u00A0':
      return ' ';
    default:
      break;
  }
  // Has to follow the switch, whose straight lines lie in this same range.
  if (point >= U'\u2500' && point <= U'\u257F') return '+';
  return '?';
}

}  // namespace

GlyphTable make_glyph_table(bool utf8) {
  GlyphTable table{};
  for (std::size_t code = 0; code < table.size(); ++code) {
    const char32_t point = CP437_GLYPHS[code];
    if (utf8) {
      table[code] = utf8_glyph(point);
    } else {
      table[code].bytes[0] = ascii_stand_in(point);
      table[code].length = 1;
    }
  }
  return table;
}

bool locale_is_utf8() {
  const locale_t user = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  // A locale that cannot be loaded counts as not UTF-8.
  if (user == static_cast<locale_t>(nullptr)) return false;
  const std::string_view codeset = ::nl_langinfo_l(CODESET, user);
  // Compared before the locale is freed, as the name may live in its storage.
  const bool utf8 = codeset == "UTF-8" || codeset == "utf8";
  ::freelocale(user);
  return utf8;
}

}  // namespace zaruz

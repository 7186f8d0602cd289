/*
 * Compares two cells by what they show: character, background and reverse first, then just those
 * pen attributes that the character makes visible.
 */
#include "system/cell_look.h"

namespace zaruz {
namespace {

std::uint8_t sent_as(std::uint8_t character) { return character == 0x00 ? std::uint8_t{' '} : character; }

}  // namespace

bool looks_the_same(const DrawnCell& a, const DrawnCell& b) {
  if (sent_as(a.character) != sent_as(b.character)) return false;
  if (a.pen.background != b.pen.background || a.pen.reverse != b.pen.reverse) return false;
  if (!is_blank(a.character)) {
    return a.pen.foreground == b.pen.foreground && a.pen.bold == b.pen.bold && a.pen.blink == b.pen.blink;
  }
  // Equal characters passed above, so both cells are blank here.
  return !a.pen.reverse || (a.pen.foreground == b.pen.foreground && a.pen.bold == b.pen.bold);
}

}  // namespace zaruz

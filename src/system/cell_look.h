#pragma once

#include <cstdint>

#include "system/palette.h"

namespace zaruz {

// A cell as the terminal is asked to show it: a code page 437 byte in a pen.
struct DrawnCell {
  std::uint8_t character = ' ';
  Pen pen{};
};

// Space, 0x00 and 0xFF: they show no foreground.
constexpr bool is_blank(std::uint8_t character) { return character == ' ' || character == 0x00 || character == 0xFF; }

// Whether a user can tell the two cells apart. A blank shows only its background,
// unless reverse video paints it in the foreground, bold included; blink shows on
// no blank. 0x00 goes out as a space, so the two are one character.
bool looks_the_same(const DrawnCell& a, const DrawnCell& b);

}  // namespace zaruz

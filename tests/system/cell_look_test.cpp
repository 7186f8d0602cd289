#include "system/cell_look.h"

#include "console/text_screen.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace zaruz {
namespace {

std::string hex(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

TEST(LooksTheSame, ABlankShowsItsBackgroundAndOnlyReverseVideoShowsItsForeground) {
  struct Case {
    ColorMode mode;
    Cell a;
    Cell b;
    bool same;
  };
  // clang-format off
  const Case cases[] = {
      // A blank in another foreground, bright or not, blinking or not.
      {ColorMode::xterm_256,  {' ', 0x17}, {' ', 0x1E}, true},
      {ColorMode::xterm_256,  {' ', 0x17}, {' ', 0x97}, true},
      {ColorMode::ansi_8,     {' ', 0x17}, {' ', 0x1F}, true},
      {ColorMode::true_color, {0x00, 0x17}, {' ', 0x1C}, true},
      {ColorMode::true_color, {0xFF, 0x17}, {0xFF, 0x1C}, true},
      {ColorMode::monochrome, {' ', 0x07}, {' ', 0x8F}, true},
      // Not in another background, and 0xFF is a character of its own.
      {ColorMode::xterm_256,  {' ', 0x17}, {' ', 0x27}, false},
      {ColorMode::xterm_256,  {0xFF, 0x17}, {' ', 0x17}, false},
      {ColorMode::monochrome, {' ', 0x07}, {' ', 0x70}, false},
      // Reverse video paints a blank in its foreground, bold included; not blink.
      {ColorMode::monochrome, {' ', 0x70}, {' ', 0x10}, true},
      {ColorMode::monochrome, {' ', 0x70}, {' ', 0x78}, false},
      {ColorMode::monochrome, {' ', 0x70}, {' ', 0xF0}, true},
      {ColorMode::monochrome, {0x00, 0x70}, {' ', 0x70}, true},
      // Any other character shows all of its pen.
      {ColorMode::xterm_256,  {'A', 0x17}, {'A', 0x17}, true},
      {ColorMode::xterm_256,  {'A', 0x17}, {'A', 0x1E}, false},
      {ColorMode::xterm_256,  {'A', 0x17}, {'A', 0x97}, false},
      {ColorMode::xterm_256,  {0xCD, 0x17}, {0xC4, 0x17}, false},
      {ColorMode::monochrome, {'A', 0x07}, {'A', 0x01}, true},
      {ColorMode::monochrome, {'A', 0x07}, {'A', 0x0F}, false},
      {ColorMode::xterm_256,  {'A', 0x17}, {' ', 0x17}, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    const DrawnCell a{c.a.character, pen_for(c.a.attribute, c.mode)};
    const DrawnCell b{c.b.character, pen_for(c.b.attribute, c.mode)};
    const std::string input = hex(c.a.character) + " in " + hex(c.a.attribute) + " and " + hex(c.b.character) + " in " +
                              hex(c.b.attribute) + ", mode " + std::to_string(static_cast<int>(c.mode));
    EXPECT_EQ(looks_the_same(a, b), c.same) << input;
    EXPECT_EQ(looks_the_same(b, a), c.same) << input << ", the other way round";
  }
}

}  // namespace
}  // namespace zaruz

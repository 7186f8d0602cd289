/*
 * Checks the way from a PC text attribute to the escape sequence that shows it on a terminal.
 * choose_color_mode picks a mode from the color count and COLORTERM, pen_for turns an attribute
 * into a Pen for that mode, and append_sgr writes the step from one pen to the next. The SGR test
 * makes its pens with pen_for, so a fault in the mapping shows up there too.
 */
#include "system/palette.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace zaruz {
namespace {

// There is no default label, so a compiler can warn when a new mode has no name here.
const char* mode_name(ColorMode mode) {
  switch (mode) {
    case ColorMode::true_color:
      return "true color";
    case ColorMode::xterm_256:
      return "256 colors";
    case ColorMode::ansi_16:
      return "16 colors";
    case ColorMode::ansi_8:
      return "8 colors";
    case ColorMode::monochrome:
      return "monochrome";
  }
  // Only a value outside the listed modes gets here. Without this return the function would run
  // off its end, which is undefined.
  return "?";
}

// Pads to two digits, so that 7 reads 0x07. The callers pass one byte at most, which needs five of
// the eight characters.
std::string hex(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

// COLORTERM counts only as "truecolor" or "24bit": "yes" changes nothing. It overrides a low count
// such as 8, but not -1, which stays monochrome. Otherwise the count is rounded down to the next
// mode, so 88 gives 16 colors and 2 gives monochrome.
TEST(Palette, TheColorModeFollowsColortermAndTheTerminfoColorCount) {
  struct Case {
    int colors;
    const char* colorterm;
    ColorMode mode;
  };
  const std::vector<Case> cases = {
      {256, "truecolor", ColorMode::true_color},
      {8, "24bit", ColorMode::true_color},
      {256, "", ColorMode::xterm_256},
      {256, "yes", ColorMode::xterm_256},
      {88, "", ColorMode::ansi_16},
      {16, "", ColorMode::ansi_16},
      {8, "", ColorMode::ansi_8},
      {-1, "truecolor", ColorMode::monochrome},
      {-1, "", ColorMode::monochrome},
      {2, "", ColorMode::monochrome},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(choose_color_mode(c.colors, c.colorterm), c.mode)
        << "colors " << c.colors << ", COLORTERM \"" << c.colorterm << "\"";
  }
}

// What the pen's colors mean depends on the mode: 24-bit RGB in true color, a palette index in the
// indexed modes, and DEFAULT_COLOR in monochrome.
struct PenCase {
  ColorMode mode;
  std::uint8_t attribute;
  Pen pen;
};

// The low four bits are the foreground, the next three the background, and the top bit is blink.
// 0x9F is thus white on blue, blinking, and not on a bright blue. With 8 colors a bright
// foreground becomes its dark partner in bold: 0x1E gives 3 with bold on 4. Monochrome shows any
// background but black as reverse, so 0x17 is reversed and 0x87 only blinks.
TEST(Palette, EachAttributeShowsAsThePcShowsIt) {
  constexpr std::int32_t D = DEFAULT_COLOR;
  const std::vector<PenCase> cases = {
      {ColorMode::true_color, 0x17, {0xAAAAAA, 0x0000AA, false, false, false}},
      {ColorMode::true_color, 0x4E, {0xFFFF55, 0xAA0000, false, false, false}},
      {ColorMode::true_color, 0x06, {0xAA5500, 0x000000, false, false, false}},
      {ColorMode::true_color, 0x9F, {0xFFFFFF, 0x0000AA, false, true, false}},
      {ColorMode::true_color, 0x70, {0x000000, 0xAAAAAA, false, false, false}},
      {ColorMode::xterm_256, 0x17, {248, 19, false, false, false}},
      {ColorMode::xterm_256, 0x3E, {227, 37, false, false, false}},
      {ColorMode::xterm_256, 0xF0, {16, 248, false, true, false}},
      // The PC numbers blue as 1 and red as 4, ANSI the other way round.
      {ColorMode::ansi_16, 0x01, {4, 0, false, false, false}},
      {ColorMode::ansi_16, 0x04, {1, 0, false, false, false}},
      {ColorMode::ansi_16, 0x06, {3, 0, false, false, false}},
      {ColorMode::ansi_16, 0x03, {6, 0, false, false, false}},
      {ColorMode::ansi_16, 0x05, {5, 0, false, false, false}},
      {ColorMode::ansi_16, 0x02, {2, 0, false, false, false}},
      {ColorMode::ansi_16, 0x09, {12, 0, false, false, false}},
      {ColorMode::ansi_16, 0x0C, {9, 0, false, false, false}},
      {ColorMode::ansi_16, 0x1E, {11, 4, false, false, false}},
      {ColorMode::ansi_16, 0x4F, {15, 1, false, false, false}},
      {ColorMode::ansi_16, 0x60, {0, 3, false, false, false}},
      {ColorMode::ansi_8, 0x1E, {3, 4, true, false, false}},
      {ColorMode::ansi_8, 0x17, {7, 4, false, false, false}},
      {ColorMode::ansi_8, 0x89, {4, 0, true, true, false}},
      {ColorMode::monochrome, 0x07, {D, D, false, false, false}},
      {ColorMode::monochrome, 0x70, {D, D, false, false, true}},
      {ColorMode::monochrome, 0x0F, {D, D, true, false, false}},
      {ColorMode::monochrome, 0x87, {D, D, false, true, false}},
      {ColorMode::monochrome, 0x78, {D, D, true, false, true}},
      {ColorMode::monochrome, 0x17, {D, D, false, false, true}},
  };
  for (const PenCase& c : cases) {
    const Pen pen = pen_for(c.attribute, c.mode);
    // Many rows look alike, so the message names both the mode and the attribute.
    const std::string input = std::string(mode_name(c.mode)) + ", attribute " + hex(c.attribute);
    EXPECT_EQ(pen.foreground, c.pen.foreground) << input;
    EXPECT_EQ(pen.background, c.pen.background) << input;
    EXPECT_EQ(pen.bold, c.pen.bold) << input;
    EXPECT_EQ(pen.blink, c.pen.blink) << input;
    EXPECT_EQ(pen.reverse, c.pen.reverse) << input;
  }
}

TEST(Palette, EveryPcColorHasItsPaletteValueAndXtermIndex) {
  // Each color bit adds 0xAA to its channel and the bright bit adds 0x55 to all three. Color 6 is
  // the exception: it is brown, 0xAA5500, with its green halved.
  const std::uint32_t rgb[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
                                 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
  // These are the nearest entries of xterm's color cube, 16 + 36r + 6g + b. Brown takes the steps
  // 3, 1, 0, which gives 16 + 108 + 6 = 130. The two grays, 248 and 240, come from the gray ramp
  // instead.
  const int index[16] = {16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231};
  // ANSI swaps the red and blue bits: 1 becomes 4, 3 becomes 6, while 2 and 5 stay. Bright colors
  // keep their added 8.
  const int ansi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  // A number below 16 is also a whole attribute, with a black background and no blink, so the
  // color can be passed as it is.
  for (std::uint8_t color = 0; color < 16; ++color) {
    EXPECT_EQ(pen_for(color, ColorMode::true_color).foreground, static_cast<std::int32_t>(rgb[color])) << hex(color);
    EXPECT_EQ(pen_for(color, ColorMode::xterm_256).foreground, index[color]) << hex(color);
    EXPECT_EQ(pen_for(color, ColorMode::ansi_16).foreground, ansi[color]) << hex(color);
    // Only eight colors exist here, so the bright bit moves into bold: color 12 is ANSI 9, shown
    // as 1 in bold.
    EXPECT_EQ(pen_for(color, ColorMode::ansi_8).foreground, ansi[color] & 7) << hex(color);
    EXPECT_EQ(pen_for(color, ColorMode::ansi_8).bold, color >= 8) << hex(color);
  }
}

// An empty `from` means that the terminal's present state is not known.
struct SgrCase {
  ColorMode mode;
  std::optional<std::uint8_t> from;
  std::uint8_t to;
  const char* sgr;
};

// From an unknown state the sequence starts with a reset, 0, then come the attributes, the
// foreground and the background. Between known pens only the differences go out: with 8 colors
// 0x1E to 0x17 sends 22 to end bold and 37 for the foreground, and leaves the blue background out.
// Equal pens send nothing, even for different attributes, as in monochrome from 0x07 to 0x01.
TEST(Palette, SgrSendsOnlyWhatChanges) {
  const std::vector<SgrCase> cases = {
      {ColorMode::true_color, std::nullopt, 0x17, "\x1B[0;38;2;170;170;170;48;2;0;0;170m"},
      {ColorMode::true_color, std::nullopt, 0x9F, "\x1B[0;5;38;2;255;255;255;48;2;0;0;170m"},
      {ColorMode::true_color, 0x17, 0x1E, "\x1B[38;2;255;255;85m"},
      {ColorMode::true_color, 0x9F, 0x1F, "\x1B[25m"},
      {ColorMode::xterm_256, std::nullopt, 0x17, "\x1B[0;38;5;248;48;5;19m"},
      {ColorMode::xterm_256, 0x17, 0x47, "\x1B[48;5;124m"},
      {ColorMode::ansi_16, std::nullopt, 0x1E, "\x1B[0;93;44m"},
      {ColorMode::ansi_16, 0x17, 0x1E, "\x1B[93m"},
      {ColorMode::ansi_16, 0x17, 0x61, "\x1B[34;43m"},
      {ColorMode::ansi_8, std::nullopt, 0x1E, "\x1B[0;1;33;44m"},
      {ColorMode::ansi_8, 0x1E, 0x17, "\x1B[22;37m"},
      {ColorMode::monochrome, std::nullopt, 0x07, "\x1B[0m"},
      {ColorMode::monochrome, std::nullopt, 0x70, "\x1B[0;7m"},
      {ColorMode::monochrome, 0x70, 0x07, "\x1B[27m"},
      {ColorMode::monochrome, 0x07, 0x0F, "\x1B[1m"},
      {ColorMode::monochrome, 0x07, 0x01, ""},
      {ColorMode::ansi_16, 0x17, 0x17, ""},
  };
  for (const SgrCase& c : cases) {
    // append_sgr adds to what is there, so each row needs a buffer of its own.
    OutputBuffer out;
    const Pen to = pen_for(c.to, c.mode);
    if (c.from) {
      const Pen from = pen_for(*c.from, c.mode);
      append_sgr(out, &from, to, c.mode);
    } else {
      // Null asks for the full form with the reset, as there is no pen to compare with.
      append_sgr(out, nullptr, to, c.mode);
    }
    const std::string input =
        std::string(mode_name(c.mode)) + ", from " + (c.from ? hex(*c.from) : "unknown") + " to " + hex(c.to);
    EXPECT_EQ(out.text(), c.sgr) << input;
  }
}

}  // namespace
}  // namespace zaruz

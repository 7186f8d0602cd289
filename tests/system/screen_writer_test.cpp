#include "system/screen_writer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "texts/cp437.h"
#include "vterm_display.h"

namespace zaruz {
namespace {

using testing::indexed_color;
using testing::rgb_color;
using testing::ShownCell;
using testing::ShownColor;
using testing::VtermDisplay;

ShownColor expected_color(std::int32_t color, ColorMode mode) {
  if (color == DEFAULT_COLOR) return {};
  if (mode == ColorMode::true_color) return rgb_color(static_cast<std::uint32_t>(color));
  return indexed_color(static_cast<std::uint8_t>(color));
}

// A writer and the terminal it writes to, with every update fed to that terminal.
struct WriterOnDisplay {
  WriterOnDisplay(ColorMode color_mode, TerminalSize size, bool bce, bool utf8 = true)
      : mode(color_mode),
        glyphs(make_glyph_table(utf8)),
        writer(color_mode, glyphs, bce),
        display(size.rows, size.columns),
        out(std::make_unique<OutputBuffer>()) {
    writer.forget_screen(size);
  }

  std::string update(const TextScreen& screen, std::uint8_t cursor_row) {
    out->clear();
    writer.update(screen, cursor_row, *out);
    EXPECT_FALSE(out->overflowed());
    const std::string bytes(out->text());
    display.feed(bytes);
    return bytes;
  }

  // Every cell that fits shows the screen's character and the attribute's pen.
  void expect_display_shows(const TextScreen& screen, const std::string& when) {
    const int rows = std::min(display.rows(), static_cast<int>(SCREEN_ROWS));
    const int columns = std::min(display.columns(), static_cast<int>(SCREEN_COLUMNS));
    for (int row = 0; row < rows; ++row) {
      for (int column = 0; column < columns; ++column) {
        const Cell cell = screen[cell_index(static_cast<std::size_t>(row), static_cast<std::size_t>(column))];
        const ShownCell shown = display.cell(row, column);
        const Pen pen = pen_for(cell.attribute, mode);
        const std::string where = when + ", row " + std::to_string(row) + " column " + std::to_string(column);
        ASSERT_EQ(shown.character, CP437_GLYPHS[cell.character]) << where;
        ASSERT_EQ(shown.background, expected_color(pen.background, mode)) << where;
        ASSERT_EQ(shown.reverse, pen.reverse) << where;
        if (cell.character != ' ') {
          ASSERT_EQ(shown.foreground, expected_color(pen.foreground, mode)) << where;
          ASSERT_EQ(shown.bold, pen.bold) << where;
          ASSERT_EQ(shown.blink, pen.blink) << where;
        }
      }
    }
  }

  ColorMode mode;
  GlyphTable glyphs;
  ScreenWriter writer;
  VtermDisplay display;
  std::unique_ptr<OutputBuffer> out;
};

TextScreen menu_like_screen(std::uint8_t attribute) {
  TextScreen screen;
  for (Cell& cell : screen) cell = {' ', attribute};
  const std::string rows[] = {"This is the options program.", "", "", "", "", "", ""};
  for (std::size_t column = 0; column < rows[0].size(); ++column) {
    screen[column].character = static_cast<std::uint8_t>(rows[0][column]);
  }
  for (std::size_t column = 0; column < SCREEN_COLUMNS; ++column) {
    screen[cell_index(6, column)].character = 0xCD;
    screen[cell_index(13, column)].character = 0xCD;
  }
  const std::string banner = "ENTER: save and leave     ESC: leave without saving";
  for (std::size_t column = 0; column < banner.size(); ++column) {
    screen[cell_index(24, column)].character = static_cast<std::uint8_t>(banner[column]);
  }
  return screen;
}

TEST(ScreenWriter, AnUpdateThatChangesNothingSendsNothing) {
  for (const bool bce : {false, true}) {
    WriterOnDisplay terminal(ColorMode::true_color, {25, 80}, bce);
    const TextScreen screen = menu_like_screen(0x17);
    EXPECT_GT(terminal.update(screen, HIDDEN_CURSOR_ROW).size(), 0U);
    EXPECT_EQ(terminal.update(screen, HIDDEN_CURSOR_ROW), "") << "bce " << bce;
    EXPECT_GT(terminal.update(screen, 24).size(), 0U);
    EXPECT_EQ(terminal.update(screen, 24), "") << "bce " << bce;
  }
}

TEST(ScreenWriter, OneChangedCellSendsOneShortSequence) {
  WriterOnDisplay terminal(ColorMode::true_color, {25, 80}, true);
  TextScreen screen = menu_like_screen(0x17);
  terminal.update(screen, HIDDEN_CURSOR_ROW);

  screen[cell_index(10, 41)].character = 'Y';
  EXPECT_EQ(terminal.update(screen, HIDDEN_CURSOR_ROW), "\x1B[11;42HY");

  screen[cell_index(10, 42)].character = 'E';
  EXPECT_EQ(terminal.update(screen, HIDDEN_CURSOR_ROW), "E");

  screen[cell_index(10, 45)].character = 'S';
  EXPECT_EQ(terminal.update(screen, HIDDEN_CURSOR_ROW), "  S") << "two blanks are cheaper than a move";

  screen[cell_index(11, 45)].attribute = 0x1E;
  EXPECT_EQ(terminal.update(screen, HIDDEN_CURSOR_ROW), "") << "a blank shows no foreground";

  screen[cell_index(11, 45)].character = 'N';
  EXPECT_EQ(terminal.update(screen, HIDDEN_CURSOR_ROW), "\n\b\x1B[38;2;255;255;85mN");
  terminal.expect_display_shows(screen, "after the last change");
}

TEST(ScreenWriter, TheCursorShowsAtColumnZeroOfItsRowOrHides) {
  WriterOnDisplay terminal(ColorMode::xterm_256, {25, 80}, false);
  const TextScreen screen = menu_like_screen(0x07);
  terminal.update(screen, 7);
  EXPECT_EQ(terminal.display.cursor().row, 7);
  EXPECT_EQ(terminal.display.cursor().column, 0);
  EXPECT_TRUE(terminal.display.cursor().visible);
  terminal.update(screen, HIDDEN_CURSOR_ROW);
  EXPECT_FALSE(terminal.display.cursor().visible);
  terminal.update(screen, 24);
  EXPECT_EQ(terminal.display.cursor().row, 24);
  EXPECT_TRUE(terminal.display.cursor().visible);

  OutputBuffer& out = *terminal.out;
  out.clear();
  terminal.writer.leave(24, out);
  terminal.display.feed(out.text());
  EXPECT_EQ(terminal.display.cursor().row, 24);
  EXPECT_EQ(terminal.display.cursor().column, 0);
  EXPECT_TRUE(terminal.display.cursor().visible);
}

// A small deterministic generator, so a failure can be replayed.
class Steps {
 public:
  std::uint32_t next(std::uint32_t below) {
    state_ = state_ * 1664525U + 1013904223U;
    return (state_ >> 8) % below;
  }

 private:
  std::uint32_t state_ = 12345;
};

// Random runs of changes, as dialogs and the color editor make them; after each the
// terminal must show exactly the screen, whatever moves and SGRs the writer chose.
TEST(ScreenWriter, TheTerminalAlwaysShowsTheLatestScreen) {
  struct Setup {
    ColorMode mode;
    TerminalSize size;
    bool bce;
    bool utf8;
  };
  const Setup setups[] = {
      {ColorMode::true_color, {25, 80}, true, true}, {ColorMode::xterm_256, {25, 80}, false, true},
      {ColorMode::ansi_16, {30, 100}, true, true},   {ColorMode::ansi_8, {25, 80}, true, true},
      {ColorMode::monochrome, {25, 80}, true, true}, {ColorMode::ansi_16, {20, 60}, true, true},
      {ColorMode::xterm_256, {25, 80}, true, false},
  };
  for (const Setup& setup : setups) {
    WriterOnDisplay terminal(setup.mode, setup.size, setup.bce, setup.utf8);
    Steps steps;
    TextScreen screen = menu_like_screen(0x17);
    for (int round = 0; round < 60; ++round) {
      switch (steps.next(4)) {
        case 0:
          for (std::uint32_t n = steps.next(30); n > 0; --n) {
            screen[steps.next(SCREEN_CELLS)].character = static_cast<std::uint8_t>(steps.next(256));
          }
          break;
        case 1:
          for (std::uint32_t n = steps.next(30); n > 0; --n) {
            screen[steps.next(SCREEN_CELLS)].attribute = static_cast<std::uint8_t>(steps.next(256));
          }
          break;
        case 2: {
          const std::size_t row = steps.next(SCREEN_ROWS);
          const auto attribute = static_cast<std::uint8_t>(steps.next(256));
          for (std::size_t column = steps.next(SCREEN_COLUMNS); column < SCREEN_COLUMNS; ++column) {
            screen[cell_index(row, column)] = {' ', attribute};
          }
          break;
        }
        default:
          screen = menu_like_screen(static_cast<std::uint8_t>(steps.next(128)));
          break;
      }
      const auto cursor_row = static_cast<std::uint8_t>(steps.next(2) == 0 ? HIDDEN_CURSOR_ROW : steps.next(25));
      terminal.update(screen, cursor_row);
      if (!setup.utf8) continue;  // the stand-ins are checked in the glyph tests
      std::string when = "round " + std::to_string(round) + " on " + std::to_string(setup.size.columns) + "x" +
                         std::to_string(setup.size.rows);
      terminal.expect_display_shows(screen, when);
      if (::testing::Test::HasFatalFailure()) return;
      const bool cursor_fits = cursor_row < std::min<int>(setup.size.rows, 25);
      EXPECT_EQ(terminal.display.cursor().visible, cursor_fits) << when;
      if (cursor_fits) {
        EXPECT_EQ(terminal.display.cursor().row, cursor_row) << when;
        EXPECT_EQ(terminal.display.cursor().column, 0) << when;
      }
      EXPECT_TRUE(terminal.display.scrollback().empty()) << when << ": the writer scrolled the terminal";
    }
  }
}

TEST(ScreenWriter, ASmallerTerminalGetsWhatFitsAndAForgottenOneGetsEverything) {
  WriterOnDisplay terminal(ColorMode::ansi_16, {20, 60}, true);
  const TextScreen screen = menu_like_screen(0x1F);
  terminal.update(screen, 24);
  terminal.expect_display_shows(screen, "on 60x20");
  EXPECT_FALSE(terminal.display.cursor().visible) << "row 24 is not on a 20-row terminal";

  terminal.display.resize(25, 80);
  terminal.writer.forget_screen({25, 80});
  terminal.update(screen, 24);
  terminal.expect_display_shows(screen, "back on 80x25");
  EXPECT_TRUE(terminal.display.cursor().visible);
}

TEST(ScreenWriter, WithoutUtf8BoxLinesBecomeAscii) {
  const GlyphTable ascii = make_glyph_table(false);
  const GlyphTable utf8 = make_glyph_table(true);
  struct Case {
    std::uint8_t code;
    const char* ascii;
    const char* utf8;
  };
  const Case cases[] = {
      {0xCD, "=", "\u2550"}, {0xC4, "-", "\u2500"}, {0xB3, "|", "\u2502"}, {0xBA, "|", "\u2551"}, {0xC9, "+", "\u2554"},
      {0xDA, "+", "\u250C"}, {0x01, "?", "\u263A"}, {0x0D, "?", "\u266A"}, {0x7F, "?", "\u2302"}, {0x00, " ", " "},
      {0xFF, " ", "\u00A0"}, {0x41, "A", "A"},      {0xB0, "?", "\u2591"}, {0x82, "?", "\u00E9"}, {0x1B, "?", "\u2190"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ascii[c.code].text(), c.ascii) << "code " << int{c.code};
    EXPECT_EQ(utf8[c.code].text(), c.utf8) << "code " << int{c.code};
  }
  for (std::size_t code = 0; code < 256; ++code) {
    for (const GlyphTable* table : {&ascii, &utf8}) {
      for (const char byte : (*table)[code].text()) {
        const auto value = static_cast<unsigned char>(byte);
        EXPECT_TRUE(value >= 0x20 && value != 0x7F) << "code " << code << " sends a control byte";
      }
    }
  }
}

}  // namespace
}  // namespace zaruz

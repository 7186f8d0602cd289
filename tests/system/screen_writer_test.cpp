/*
 * Drives a ScreenWriter against a terminal emulated by libvterm and checks both the bytes it sends
 * and what the terminal then shows. WriterOnDisplay ties the two together: each update fills a
 * cleared buffer, feeds it to the display and hands the bytes back, so a test can compare them
 * literally or compare cells. The writer sends differences from what it believes is on the screen,
 * so the order of updates within a test matters. Fixed cases pin down the exact sequences, while a
 * seeded random run compares screens and passes the same bytes through SequenceCheck, which
 * follows the pen from one update to the next.
 */
#include "system/screen_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "texts/cp437.h"
#include "vterm_display.h"

namespace zaruz {
namespace {

using testing::indexed_color;
using testing::rgb_color;
using testing::ShownCell;
using testing::ShownColor;
using testing::VtermDisplay;

// The default is tested first because it is a marker and no color: cast to an index or to RGB it
// would pass for an ordinary one. In true color the value is 0xRRGGBB, in the other modes a
// palette index that fits in a byte.
ShownColor expected_color(std::int32_t color, ColorMode mode) {
  if (color == DEFAULT_COLOR) return {};
  if (mode == ColorMode::true_color) return rgb_color(static_cast<std::uint32_t>(color));
  return indexed_color(static_cast<std::uint8_t>(color));
}

// The abilities of some terminals, as their terminfo entries list them.
constexpr MoveAbilities ADDRESSES{.moves_to_column = true, .moves_to_row = true};
// A member that is not named in these sets keeps its default, so each set spells out only what the
// terminal can do.
constexpr WriterAbilities BCE_ONLY{.erase_fills_background = true};
constexpr WriterAbilities XTERM{.erase_fills_background = true,
                                .repeats = true,
                                .erases_characters = true,
                                .erases_to_line_start = true,
                                .moves = ADDRESSES};
constexpr WriterAbilities KITTY{
    .repeats = true, .erases_characters = true, .erases_to_line_start = true, .moves = ADDRESSES};
constexpr WriterAbilities TMUX{.erases_to_line_start = true, .moves = ADDRESSES};
constexpr WriterAbilities VT100{.erases_to_line_start = true};
constexpr WriterAbilities LINUX{
    .erase_fills_background = true, .erases_characters = true, .erases_to_line_start = true, .moves = ADDRESSES};

// A writer and the terminal it writes to, with every update fed to that terminal.
struct WriterOnDisplay {
  // Shorthand for tests that care about the background of erases alone; the other abilities stay
  // at their defaults.
  WriterOnDisplay(ColorMode color_mode, TerminalSize size, bool bce, bool utf8 = true)
      : WriterOnDisplay(color_mode, size, WriterAbilities{.erase_fills_background = bce}, utf8) {}
  // The members are initialized in the order of their declaration, so glyphs has to stay declared
  // before writer, whose constructor receives it.
  WriterOnDisplay(ColorMode color_mode, TerminalSize size, const WriterAbilities& abilities, bool utf8 = true)
      : mode(color_mode),
        glyphs(make_glyph_table(utf8)),
        writer(color_mode, glyphs, abilities),
        display(size.rows, size.columns),
        out(std::make_unique<OutputBuffer>()) {
    // Gives the writer the terminal's size and leaves it with no known content, so that the first
    // update draws the screen in full.
    writer.forget_screen(size);
  }

  // Clearing first makes the returned bytes those of this update alone, and the copy keeps them
  // after the next clear. An overflow fails the test here, before a truncated stream could show up
  // as a puzzling cell mismatch.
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
    // A smaller terminal is compared only as far as it reaches, and on a larger one the cells
    // beyond the screen are left unchecked.
    const int rows = std::min(display.rows(), static_cast<int>(SCREEN_ROWS));
    const int columns = std::min(display.columns(), static_cast<int>(SCREEN_COLUMNS));
    for (int row = 0; row < rows; ++row) {
      for (int column = 0; column < columns; ++column) {
        const Cell cell = screen[cell_index(static_cast<std::size_t>(row), static_cast<std::size_t>(column))];
        const ShownCell shown = display.cell(row, column);
        const Pen pen = pen_for(cell.attribute, mode);
        const std::string where = when + ", row " + std::to_string(row) + " column " + std::to_string(column);
        // The display is compared with the Unicode glyph itself, so this helper suits only a
        // writer built with UTF-8 glyphs. A failed ASSERT returns from this helper but not from
        // its caller.
        ASSERT_EQ(shown.character, CP437_GLYPHS[cell.character]) << where;
        ASSERT_EQ(shown.background, expected_color(pen.background, mode)) << where;
        ASSERT_EQ(shown.reverse, pen.reverse) << where;
        // A space shows no foreground, bold or blink, so the writer may leave those stale, while
        // background and reverse remain visible and are checked above. Codes 0x00 and 0xFF look
        // blank too but are not ' ', so their full pen is compared.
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

// Builds a screen in a single attribute with text in row 0, full-width rules in rows 6 and 13 and
// a banner in row 24. The long runs of one character and the blank stretches give repeats and
// erases something to work on.
TextScreen menu_like_screen(std::uint8_t attribute) {
  TextScreen screen;
  for (Cell& cell : screen) cell = {' ', attribute};
  const std::string rows[] = {"This is the options program.", "", "", "", "", "", ""};
  // Row 0 starts at cell 0, so here the column serves directly as the cell index.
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

// Repeats an update with the cursor hidden and again with it at row 24. In between, the cells stay
// equal and only the cursor changes, which must still send something.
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

// Each step relies on where the previous one left the cursor and the pen, so the steps cannot be
// reordered or run alone.
TEST(ScreenWriter, OneChangedCellSendsOneShortSequence) {
  WriterOnDisplay terminal(ColorMode::true_color, {25, 80}, true);
  TextScreen screen = menu_like_screen(0x17);
  terminal.update(screen, HIDDEN_CURSOR_ROW);

  // Sequences count from 1, so row 10, column 41 is addressed as 11;42. No SGR is sent because the
  // pen already fits.
  screen[cell_index(10, 41)].character = 'Y';
  EXPECT_EQ(terminal.update(screen, HIDDEN_CURSOR_ROW), "\x1B[11;42HY");

  // Writing the Y left the cursor at column 42, so the E needs no move.
  screen[cell_index(10, 42)].character = 'E';
  EXPECT_EQ(terminal.update(screen, HIDDEN_CURSOR_ROW), "E");

  // The cursor stands at column 43; columns 43 and 44 already hold blanks in the same pen, so
  // writing them again changes nothing and takes the cursor to 45.
  screen[cell_index(10, 45)].character = 'S';
  EXPECT_EQ(terminal.update(screen, HIDDEN_CURSOR_ROW), "  S") << "two blanks are cheaper than a move";

  screen[cell_index(11, 45)].attribute = 0x1E;
  EXPECT_EQ(terminal.update(screen, HIDDEN_CURSOR_ROW), "") << "a blank shows no foreground";

  // The cursor is at row 10, column 46. The line feed keeps the column and goes to row 11, the
  // backspace steps back to 45. Only the foreground is sent, since 0x17 and 0x1E share their
  // background; it is the color change that was held back while the cell was blank.
  screen[cell_index(11, 45)].character = 'N';
  EXPECT_EQ(terminal.update(screen, HIDDEN_CURSOR_ROW), "\n\b\x1B[38;2;255;255;85mN");
  terminal.expect_display_shows(screen, "after the last change");
}

// One row changed on a terminal that shows a screen of one cell: what goes out.
TEST(ScreenWriter, ARowGoesOutInRunsAndErasesWhereTheTerminalHasThem) {
  struct Case {
    const char* what;
    ColorMode mode;
    WriterAbilities abilities;
    // Fills the whole screen before the change, so it decides both what must be overwritten and
    // which pen is already set.
    Cell before;
    std::string row;  // row 3: 80 characters, "." for the cell as before
    std::uint8_t attribute;
    // The exact bytes of the second update, so a change in how the writer weighs its choices shows
    // up here even when the picture stays right.
    std::string bytes;
  };
  // The glyph takes three bytes in UTF-8, so the rule costs 240 bytes when written out. With REP
  // it is one glyph and 79 repeats, 12 bytes with the move in front.
  const std::string rule(80, '\xCD');
  std::string drawn_rule;
  for (int i = 0; i < 80; ++i) drawn_rule += "\u2550";
  // One short of a row, so that "A" + blanks makes 80 characters; substr(1) leaves 78 to follow
  // "AB".
  const std::string blanks(79, ' ');
  // Every case begins with a move to row 3, sent as 4. Colored blanks are erased only with bce,
  // and reverse ones are written out, since an erase does not leave reversed cells. ECH does not
  // move the cursor: after A and 59 erased cells, CUF 59 goes from column 1 to 60 for the B. EL 1
  // includes the cursor's own cell: with 50 blanks before B, the writer goes to column 49 (sent as
  // 50), erases up to it, then writes a space to reach column 50.
  const Case cases[] = {
      {"a rule with REP", ColorMode::xterm_256, XTERM, {' ', 0x17}, rule, 0x17, "\x1B[4H\u2550\x1B[79b"},
      {"a rule without REP", ColorMode::xterm_256, TMUX, {' ', 0x17}, rule, 0x17, "\x1B[4H" + drawn_rule},
      {"a row's end with bce", ColorMode::xterm_256, XTERM, {'x', 0x17}, "A" + blanks, 0x17, "\x1B[4HA\x1B[K"},
      {"colored blanks without bce, with REP",
       ColorMode::xterm_256,
       KITTY,
       {'x', 0x17},
       "A" + blanks,
       0x17,
       "\x1B[4HA \x1B[78b"},
      {"colored blanks without bce or REP",
       ColorMode::xterm_256,
       TMUX,
       {'x', 0x17},
       "A" + blanks,
       0x17,
       "\x1B[4HA" + blanks},
      {"default blanks without bce",
       ColorMode::monochrome,
       VT100,
       {'x', 0x07},
       "AB" + blanks.substr(1),
       0x07,
       "\x1B[4HAB\x1B[K"},
      {"reverse blanks",
       ColorMode::monochrome,
       VT100,
       {'x', 0x07},
       "AB" + blanks.substr(1),
       0x70,
       "\x1B[4H\x1B[7mAB" + blanks.substr(1)},
      {"a REP up to the last column",
       ColorMode::xterm_256,
       XTERM,
       {' ', 0x17},
       std::string(79, 'y') + "z",
       0x17,
       "\x1B[4Hy\x1B[78b\x1B[4;80Hz"},
      {"ECH in a row",
       ColorMode::ansi_8,
       LINUX,
       {'x', 0x17},
       "A" + std::string(59, ' ') + "B" + std::string(19, '.'),
       0x17,
       "\x1B[4HA\x1B[59X\x1B[59CB"},
      {"EL 1 at a row's start",
       ColorMode::monochrome,
       VT100,
       {'x', 0x07},
       std::string(50, ' ') + "B" + std::string(29, '.'),
       0x07,
       "\x1B[4;50H\x1B[1K B"},
  };
  // Each case gets a fresh terminal. The first update only sets the scene and its bytes are
  // ignored; the second one, with row 3 changed, is compared.
  for (const Case& c : cases) {
    WriterOnDisplay terminal(c.mode, {25, 80}, c.abilities);
    TextScreen screen;
    screen.fill(c.before);
    terminal.update(screen, HIDDEN_CURSOR_ROW);
    for (std::size_t column = 0; column < SCREEN_COLUMNS; ++column) {
      // A '.' leaves the cell as it was, attribute included, so the writer should stop before that
      // part of the row.
      if (c.row[column] != '.') screen[cell_index(3, column)] = {static_cast<std::uint8_t>(c.row[column]), c.attribute};
    }
    EXPECT_EQ(terminal.update(screen, HIDDEN_CURSOR_ROW), c.bytes) << c.what;
    terminal.expect_display_shows(screen, c.what);
  }
}

// Goes from shown to hidden to shown again, so that both switches of visibility are exercised as
// well as the move between rows.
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
  // Leaving does not go through the helper's update, so the buffer is cleared and fed by hand;
  // otherwise the last update's bytes would be played twice.
  out.clear();
  terminal.writer.leave(24, out);
  terminal.display.feed(out.text());
  EXPECT_EQ(terminal.display.cursor().row, 24);
  EXPECT_EQ(terminal.display.cursor().column, 0);
  EXPECT_TRUE(terminal.display.cursor().visible);
}

// Leaving puts the cursor, visible, at column 0 of its row (a hidden one at the
// screen's last row that fits) in the default pen; for the prompt it erases that row.
TEST(ScreenWriter, LeavingShowsTheCursorAtItsRowInTheDefaultPen) {
  struct Case {
    const char* what;
    TerminalSize size;
    // Used twice: for the update that comes first, which decides whether the cursor is showing,
    // and for the leave call itself.
    std::uint8_t cursor_row;
    bool for_prompt;
    std::string bytes;
  };
  // Row 7 is sent as 8. A cursor that was hidden needs ?25h in addition, and so does row 22 on 20
  // rows, which ends at the terminal's last row. On 30 rows a hidden cursor goes to row 25, the
  // end of the screen and not of the terminal. The pen is reset before the prompt's row is erased,
  // so the row does not take on the screen's background.
  const Case cases[] = {
      {"a visible cursor", {25, 80}, 7, false, "\x1B[8H\x1B[0m"},
      {"a visible cursor, for the prompt", {25, 80}, 7, true, "\x1B[8H\x1B[0m\x1B[2K"},
      {"a hidden cursor", {25, 80}, HIDDEN_CURSOR_ROW, false, "\x1B[25H\x1B[0m\x1B[?25h"},
      {"a hidden cursor, for the prompt", {25, 80}, HIDDEN_CURSOR_ROW, true, "\x1B[25H\x1B[0m\x1B[?25h\x1B[2K"},
      {"a hidden cursor, larger", {30, 100}, HIDDEN_CURSOR_ROW, true, "\x1B[25H\x1B[0m\x1B[?25h\x1B[2K"},
      {"a row that does not fit", {20, 70}, 22, true, "\x1B[20H\x1B[0m\x1B[?25h\x1B[2K"},
  };
  for (const Case& c : cases) {
    WriterOnDisplay terminal(ColorMode::xterm_256, c.size, true);
    terminal.update(menu_like_screen(0x17), c.cursor_row);
    OutputBuffer& out = *terminal.out;
    out.clear();
    if (c.for_prompt) {
      terminal.writer.leave_for_prompt(c.cursor_row, out);
    } else {
      terminal.writer.leave(c.cursor_row, out);
    }
    EXPECT_EQ(out.text(), c.bytes) << c.what;
  }
}

// The notice stands at the top left in the terminal's own colors, each line cut at
// the right margin, and the screen behind it is forgotten.
TEST(ScreenWriter, TheTooSmallNoticeIsCutAtTheMarginsAndTheScreenIsDrawnAnewAfterIt) {
  struct Case {
    TerminalSize size;
    // The whole output of the notice, while first_row is what the terminal must then show at the
    // top, without trailing blanks.
    std::string bytes;
    std::string first_row;
  };
  // 54 characters, to which the size adds "70 x 20.", columns first although TerminalSize holds
  // rows first. The 62 characters fit in 70 columns; at 40 the line ends after "80 x 25".
  const std::string first = "zaruz needs a window of at least 80 x 25; this one is ";
  const std::string second = "Make the window larger, or press ESC to leave without saving.";
  const std::string start = "\x1B[0m\x1B[?25l\x1B[1H";
  // With one row there is no place for the second line, so neither it nor its move is sent.
  const Case cases[] = {
      {{20, 70}, start + first + "70 x 20.\x1B[2H" + second, first + "70 x 20."},
      {{24, 40}, start + first.substr(0, 40) + "\x1B[2H" + second.substr(0, 40), first.substr(0, 40)},
      {{1, 30}, start + first.substr(0, 30), first.substr(0, 30)},
  };
  for (const Case& c : cases) {
    const std::string where = std::to_string(c.size.columns) + "x" + std::to_string(c.size.rows);
    WriterOnDisplay terminal(ColorMode::xterm_256, c.size, true);
    const TextScreen screen = menu_like_screen(0x17);
    terminal.update(screen, 24);
    OutputBuffer& out = *terminal.out;
    out.clear();
    terminal.writer.draw_too_small_notice(too_small_notice(c.size), out);
    EXPECT_EQ(out.text(), c.bytes) << where;
    terminal.display.feed(out.text());
    // The menu had a colored background here, so a default one shows that the pen was reset before
    // the notice was written.
    EXPECT_EQ(terminal.display.cell(0, 0).background, ShownColor{}) << where;
    EXPECT_EQ(terminal.display.row_text(0), c.first_row) << where;
    EXPECT_FALSE(terminal.display.cursor().visible) << where;
    // Wipes the display behind the writer's back. If the writer still counted on cells from before
    // the notice, it would skip them and they would stay blank in the comparison below.
    terminal.display.feed("\x1B[2J");
    terminal.update(screen, 24);
    terminal.expect_display_shows(screen, where + ", after the notice");
  }
}

// Reads the writer's bytes as a terminal of `abilities` would, for what libvterm
// does not tell: it erases in the current background whatever terminfo says, and
// knows every sequence. Names the first sequence that such a terminal would not
// show as the writer meant.
class SequenceCheck {
 public:
  explicit SequenceCheck(const WriterAbilities& abilities) : abilities_(abilities) {}

  // Walks from one CSI sequence to the next and returns the first fault, or an empty string. The
  // pen is remembered between calls, so one checker has to see all of a terminal's updates, in
  // order.
  std::string fault_in(const std::string& bytes) {
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
      if (bytes[i] != '\x1B' || bytes[i + 1] != '[') continue;
      std::size_t end = i + 2;
      // A '?' ends the scan as if it were the final byte, so ?25h falls to the default case of
      // fault_of and its remainder is passed over as text. The cast is needed because isdigit is
      // undefined for negative values.
      while (end < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[end])) != 0 || bytes[end] == ';')) {
        ++end;
      }
      if (end == bytes.size()) return "a sequence cut off";
      const std::string parameters = bytes.substr(i + 2, end - i - 2);
      const std::string fault = fault_of(parameters, bytes[end]);
      if (!fault.empty()) return fault + " at byte " + std::to_string(i);
      // Resumes at the final byte, which the loop's own increment then steps over.
      i = end;
    }
    return "";
  }

 private:
  // Judges only sequences that depend on an ability or on the pen; plain cursor moves fall through
  // to the default. SGR is never a fault but has to be recorded for later erases.
  std::string fault_of(const std::string& parameters, char final) {
    switch (final) {
      case 'm':
        take_sgr(parameters);
        return "";
      case 'b':
        return abilities_.repeats ? "" : "REP without rep";
      case 'X':
        return abilities_.erases_characters ? erase_fault() : "ECH without ech";
      case 'K':
        // Only EL 1 needs an ability of its own. With it, EL 1 is still subject to the same pen
        // rules as the other erases.
        return parameters == "1" && !abilities_.erases_to_line_start ? "EL 1 without el1" : erase_fault();
      case 'G':
        return abilities_.moves.moves_to_column ? "" : "HPA without hpa";
      case 'd':
        return abilities_.moves.moves_to_row ? "" : "VPA without vpa";
      default:
        return "";
    }
  }

  // An erase must leave what written blanks would have shown. That fails in reverse video, and in
  // a colored background unless the terminal fills erased cells with it.
  [[nodiscard]] std::string erase_fault() const {
    if (reverse_) return "an erase in reverse video";
    if (!abilities_.erase_fills_background && !default_background_) return "an erase in a color without bce";
    return "";
  }

  // Keeps just the two facts that matter to an erase: whether the background is the default and
  // whether reverse is on.
  void take_sgr(const std::string& parameters) {
    std::vector<int> values;
    std::size_t start = 0;
    // The <= lets an empty parameter string give one value, 0, so that a bare ESC [ m counts as a
    // reset; an empty field between semicolons is 0 as well.
    while (start <= parameters.size()) {
      const std::size_t end = std::min(parameters.find(';', start), parameters.size());
      values.push_back(end > start ? std::stoi(parameters.substr(start, end - start)) : 0);
      start = end + 1;
    }
    for (std::size_t k = 0; k < values.size(); ++k) {
      const int value = values[k];
      if (value == 0) {
        default_background_ = true;
        reverse_ = false;
      }
      if (value == 7) reverse_ = true;
      if (value == 27) reverse_ = false;
      if (value == 49) default_background_ = true;
      if ((value >= 40 && value <= 47) || (value >= 100 && value <= 107)) default_background_ = false;
      if (value == 38 || value == 48) {
        if (value == 48) default_background_ = false;
        // Skips the arguments of an extended color, four for 2;r;g;b and two for 5;n. Otherwise
        // the 7 in 38;5;7 would be taken for reverse video.
        k += k + 1 < values.size() && values[k + 1] == 2 ? 4U : 2U;
      }
    }
  }

  WriterAbilities abilities_;
  // These start as the pen of a fresh terminal, so a checker belongs with a new display.
  bool default_background_ = true;
  bool reverse_ = false;
};

// A small deterministic generator, so a failure can be replayed.
class Steps {
 public:
  // Returns a value from 0 to below - 1; below must not be 0. The state wraps at 32 bits, and the
  // low 8 bits are dropped because they repeat quickly in a generator of this kind. From the seed
  // the state becomes 87628868, shifted 342300, so next(4) first gives 0.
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
    const char* name;
    ColorMode mode;
    TerminalSize size;
    WriterAbilities abilities;
    // Without UTF-8 only the sequences are checked, not the cells.
    bool utf8;
  };
  // The sizes cover an exact fit, a larger terminal, where a row's end is not the margin, and a
  // smaller one, where rows and columns are cut off.
  const Setup setups[] = {
      {"bce", ColorMode::true_color, {25, 80}, BCE_ONLY, true},
      {"nothing", ColorMode::xterm_256, {25, 80}, {}, true},
      {"bce, larger", ColorMode::ansi_16, {30, 100}, BCE_ONLY, true},
      {"bce", ColorMode::ansi_8, {25, 80}, BCE_ONLY, true},
      {"bce", ColorMode::monochrome, {25, 80}, BCE_ONLY, true},
      {"bce, smaller", ColorMode::ansi_16, {20, 60}, BCE_ONLY, true},
      {"bce, no UTF-8", ColorMode::xterm_256, {25, 80}, BCE_ONLY, false},
      {"xterm-256color", ColorMode::xterm_256, {25, 80}, XTERM, true},
      {"xterm-kitty", ColorMode::xterm_256, {25, 80}, KITTY, true},
      {"vt100", ColorMode::monochrome, {25, 80}, VT100, true},
      {"tmux-256color", ColorMode::xterm_256, {25, 80}, TMUX, true},
      {"linux", ColorMode::ansi_8, {25, 80}, LINUX, true},
      {"xterm, larger", ColorMode::true_color, {30, 100}, XTERM, true},
      {"xterm, smaller", ColorMode::ansi_16, {20, 60}, XTERM, true},
  };
  for (const Setup& setup : setups) {
    // Writer, checker and generator start anew for each setup, so the setup and the round number
    // in a failure message are enough to find the same step again.
    WriterOnDisplay terminal(setup.mode, setup.size, setup.abilities, setup.utf8);
    SequenceCheck check(setup.abilities);
    Steps steps;
    TextScreen screen = menu_like_screen(0x17);
    for (int round = 0; round < 60; ++round) {
      switch (steps.next(4)) {
        case 0:
          // Changes 0 to 29 cells, possibly the same one twice; 0 leaves the screen as it was. The
          // screen carries over between rounds, so changes pile up until a fresh menu replaces
          // them.
          for (std::uint32_t n = steps.next(30); n > 0; --n) {
            // The right side of an assignment is evaluated first, so the byte is drawn before the
            // cell. That order is fixed by the language and keeps the run the same on every
            // compiler.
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
          // Blanks a row from a random column to its end in one attribute, the shape for which the
          // writer can choose between an erase, a repeat and plain spaces.
          for (std::size_t column = steps.next(SCREEN_COLUMNS); column < SCREEN_COLUMNS; ++column) {
            screen[cell_index(row, column)] = {' ', attribute};
          }
          break;
        }
        default:
          screen = menu_like_screen(static_cast<std::uint8_t>(steps.next(128)));
          break;
      }
      // Hidden in about half the rounds, otherwise any row from 0 to 24, which on a 20-row
      // terminal includes rows that do not exist.
      const auto cursor_row = static_cast<std::uint8_t>(steps.next(2) == 0 ? HIDDEN_CURSOR_ROW : steps.next(25));
      const std::string bytes = terminal.update(screen, cursor_row);
      std::string when = std::string(setup.name) + ", round " + std::to_string(round) + " on " +
                         std::to_string(setup.size.columns) + "x" + std::to_string(setup.size.rows);
      // Runs before the UTF-8 test below, so that the sequences of that setup are checked too.
      ASSERT_EQ(check.fault_in(bytes), "") << when;
      if (!setup.utf8) continue;  // the stand-ins are checked in the glyph tests
      terminal.expect_display_shows(screen, when);
      // The assertions in the helper leave only the helper, so without this the remaining rounds
      // would go on after a mismatch.
      if (::testing::Test::HasFatalFailure()) return;
      // Also false for the hidden row, whose value lies outside the screen's 25 rows.
      const bool cursor_fits = cursor_row < std::min<int>(setup.size.rows, 25);
      EXPECT_EQ(terminal.display.cursor().visible, cursor_fits) << when;
      if (cursor_fits) {
        EXPECT_EQ(terminal.display.cursor().row, cursor_row) << when;
        EXPECT_EQ(terminal.display.cursor().column, 0) << when;
      }
      // A line feed in the last row, or a character written past the bottom right cell, would push
      // a line into the scrollback.
      EXPECT_TRUE(terminal.display.scrollback().empty()) << when << ": the writer scrolled the terminal";
    }
  }
}

// Draws the same screen twice, on 20x60 and after growing to 25x80, where the cells that did not
// fit before must appear.
TEST(ScreenWriter, ASmallerTerminalGetsWhatFitsAndAForgottenOneGetsEverything) {
  WriterOnDisplay terminal(ColorMode::ansi_16, {20, 60}, true);
  const TextScreen screen = menu_like_screen(0x1F);
  terminal.update(screen, 24);
  terminal.expect_display_shows(screen, "on 60x20");
  EXPECT_FALSE(terminal.display.cursor().visible) << "row 24 is not on a 20-row terminal";

  // The emulator and the writer are told of the new size separately. Forgetting is needed because
  // the screen passed in has not changed, so that a comparison with the earlier update would find
  // nothing to send.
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
  // Goes through all 256 codes, as a control byte inside a glyph would move the cursor or start a
  // sequence and put the writer's idea of the screen out of step.
  for (std::size_t code = 0; code < 256; ++code) {
    for (const GlyphTable* table : {&ascii, &utf8}) {
      for (const char byte : (*table)[code].text()) {
        // Where char is signed, a UTF-8 byte such as 0xE2 is negative and would fail the
        // comparison without this cast.
        const auto value = static_cast<unsigned char>(byte);
        EXPECT_TRUE(value >= 0x20 && value != 0x7F) << "code " << code << " sends a control byte";
      }
    }
  }
}

}  // namespace
}  // namespace zaruz

/*
 * Tests Console on its own against a scripted platform, which supplies keys and records what was
 * shown and what went to standard output. Most calls only change the screen held in memory, and
 * the tests read that back through screen(). Messages go to standard output without a frame, while
 * read_key first shows the screen and then waits.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "dry_keyboard.h"
#include "scripted_platform.h"

namespace zaruz {
namespace {

using testing::ScriptedPlatform;

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

TEST(DetectVideoMode, RefusesOnlyAnUnusableDisplayWithItsMessage) {
  for (const DisplayKind kind :
       {DisplayKind::monochrome, DisplayKind::black_and_white, DisplayKind::color, DisplayKind::unusable}) {
    ScriptedPlatform platform(testing::fail_the_test_when_dry, kind);
    Console console(platform);
    const bool usable = kind != DisplayKind::unusable;
    EXPECT_EQ(console.detect_video_mode(), usable) << testing::kind_name(kind);
    // Monochrome and black and white are usable without counting as color, so the two results must
    // not be merged into one.
    EXPECT_EQ(console.color_display(), kind == DisplayKind::color) << testing::kind_name(kind);
    EXPECT_EQ(platform.standard_output(),
              usable ? "" : "Incorrect video mode. Issue DOS command MODE MONO (mono) or MODE CO80 (color).")
        << testing::kind_name(kind);
    // The refusal is plain output; no screen may have been shown by then, on a usable display
    // either.
    EXPECT_TRUE(platform.frames().empty()) << testing::kind_name(kind);
  }
}

TEST(ClearScreen, FillsEveryCellWithBlankInTheScreenAttributeAndKeepsTheCursor) {
  ScriptedPlatform platform(testing::fail_the_test_when_dry);
  Console console(platform);
  console.set_cursor_row(7);
  console.set_screen_attribute(0x1E);
  console.clear_screen();
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  for (const Cell& cell : console.screen()) ASSERT_EQ(cell, (Cell{' ', 0x1E}));
  EXPECT_EQ(console.cursor_row(), 7);
}

TEST(PrintAtRow, WritesTheWholeTextUpToTheScreenLimit) {
  struct Case {
    const char* name;
    std::uint16_t row;
    std::string text;
    std::size_t first_cell;
    std::size_t cells_written;
  };
  const std::string full_screen(2000, 'x');
  // The first cell is the row times 80. The last case starts at cell 1920, so only 80 of its 100
  // characters fit and the other 20 are dropped instead of wrapping to the top.
  const std::vector<Case> cases = {
      {"empty text", 3, "", 240, 0},
      {"one row", 2, "hello", 160, 5},
      {"a dollar sign is a character like any other", 2, "US$ 5", 160, 5},
      {"wraps to the next row", 1, std::string(85, 'w'), 80, 85},
      {"640 characters at row 6 fill rows 6 to 13", 6, std::string(640, 'm'), 480, 640},
      {"2000 characters at row 0 fill the screen", 0, full_screen, 0, 2000},
      {"text running past the last cell stops there", 24, std::string(100, 'z'), 1920, 80},
  };
  for (const Case& c : cases) {
    ScriptedPlatform platform(testing::fail_the_test_when_dry);
    Console console(platform);
    console.set_screen_attribute(0x00);
    console.clear_screen();
    // Gives neighboring cells different attributes, the low byte of the cell number, so that a
    // print that sets or shifts attributes is noticed. Cell 1920, for example, gets 0x80. This has
    // to follow clear_screen, which overwrites every attribute.
    for (std::size_t cell = 0; cell < SCREEN_CELLS; ++cell)
      console.set_attribute(cell, static_cast<std::uint8_t>(cell));
    const auto text = bytes_of(c.text);
    console.print_at_row(c.row, text);
    for (std::size_t cell = 0; cell < SCREEN_CELLS; ++cell) {
      // For the empty text the range is empty, so the text is never indexed and every cell must
      // still be blank.
      const bool written = cell >= c.first_cell && cell < c.first_cell + c.cells_written;
      const std::uint8_t expected = written ? text[cell - c.first_cell] : std::uint8_t{' '};
      ASSERT_EQ(console.screen()[cell].character, expected) << c.name << ", cell " << cell;
      ASSERT_EQ(console.screen()[cell].attribute, static_cast<std::uint8_t>(cell)) << c.name << ", cell " << cell;
    }
  }
}

TEST(EchoChar, OverwritesTheCellUnderTheCursorAndKeepsItsAttribute) {
  ScriptedPlatform platform(testing::fail_the_test_when_dry);
  Console console(platform);
  console.clear_screen();
  // Set after clear_screen, which would replace it with the screen attribute.
  console.set_attribute(cell_index(7, 0), 0x4F);
  console.set_cursor_row(7);
  console.echo_char('h');
  // The second character lands on the first, because echoing does not move the cursor; the cell
  // beside it stays blank.
  console.echo_char('c');
  EXPECT_EQ(console.screen()[cell_index(7, 0)], (Cell{'c', 0x4F}));
  EXPECT_EQ(console.screen()[cell_index(7, 1)].character, ' ');
  EXPECT_EQ(console.cursor_row(), 7);
}

// DOS wrapped a message at every 80 columns, and its texts pad a row with blanks so
// that the next part begins a row: a terminal of any width gets those rows as lines.
TEST(WriteScreenMessage, ATerminalGetsTheRowsDosShowedAndAnythingElseTheBytes) {
  struct Case {
    const char* name;
    std::string text;
    std::string on_terminal;
  };
  // The visible text has 23 characters, so 57 blanks fill the row to exactly 80 and the next part
  // starts a new one.
  const std::string padded_row = "Can't find VZ.EXE file." + std::string(57, ' ');
  const std::vector<Case> cases = {
      {"one short row", "Cannot find options data.", "Cannot find options data.\n"},
      {"a row padded to 80, then the next", padded_row + "ZARUZ.EXE too.", "Can't find VZ.EXE file.\nZARUZ.EXE too.\n"},
      {"a full row without blanks", std::string(80, 'x') + "y", std::string(80, 'x') + "\ny\n"},
      {"blanks inside a row stay", "a  b   c", "a  b   c\n"},
      {"the last row's trailing blanks go too", "done.   ", "done.\n"},
      {"a blank row is an empty line", std::string(80, ' ') + "z", "\nz\n"},
      {"three rows", std::string(80, 'a') + std::string(80, 'b') + "c",
       std::string(80, 'a') + "\n" + std::string(80, 'b') + "\nc\n"},
  };
  for (const Case& c : cases) {
    // On a terminal the text is cut every 80 characters, each piece loses its trailing blanks and
    // gets a line feed. Elsewhere the bytes pass unchanged, without even a final line feed, so
    // redirected output keeps the padding.
    for (const bool terminal : {true, false}) {
      ScriptedPlatform platform(testing::fail_the_test_when_dry);
      platform.set_output_is_terminal(terminal);
      Console console(platform);
      console.write_screen_message(bytes_of(c.text));
      EXPECT_EQ(platform.standard_output(), terminal ? c.on_terminal : c.text)
          << c.name << (terminal ? ", on a terminal" : ", elsewhere");
      EXPECT_TRUE(platform.frames().empty()) << c.name;
    }
  }
}

TEST(ReadKey, ShowsTheScreenBeforeWaiting) {
  ScriptedPlatform platform(testing::fail_the_test_when_dry);
  // The key is queued before read_key asks for it, since the platform has no other source of keys.
  platform.type({testing::keys::A});
  Console console(platform);
  console.clear_screen();
  console.hide_cursor();
  EXPECT_EQ(console.read_key(), testing::keys::A);
  const std::optional<std::size_t> shown = platform.frame_at_key(0);
  // Stops the test before the empty optional would be dereferenced.
  ASSERT_TRUE(shown.has_value()) << "nothing was shown before the key was read";
  EXPECT_EQ(platform.frames()[*shown].screen, console.screen());
  // Rows run from 0 to 24, so a hidden cursor is parked in row 25, just below the screen.
  EXPECT_EQ(platform.frames()[*shown].cursor_row, 25);
}

}  // namespace
}  // namespace zaruz

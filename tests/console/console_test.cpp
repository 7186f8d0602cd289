#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "scripted_platform.h"
#include "texts/main_texts.h"

namespace zaruz {
namespace {

using testing::ScriptedPlatform;

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

TEST(DetectVideoMode, DecidesSegmentAndColorFromTheMode) {
  struct Case {
    int mode;
    bool supported;
    std::uint16_t segment;
    bool color;
  };
  for (const Case c : {Case{7, true, 0xB000, false}, Case{2, true, 0xB800, false}, Case{3, true, 0xB800, true},
                       Case{0, false, 0xB000, false}, Case{1, false, 0xB000, false}, Case{4, false, 0xB000, false},
                       Case{-1, false, 0xB000, false}, Case{19, false, 0xB000, false}}) {
    ScriptedPlatform platform(c.mode);
    Console console(platform);
    const bool supported = console.detect_video_mode() == VideoModeCheck::supported;
    EXPECT_EQ(supported, c.supported) << "mode " << c.mode;
    EXPECT_EQ(console.screen_segment(), c.segment) << "mode " << c.mode;
    EXPECT_EQ(console.color_display(), c.color) << "mode " << c.mode;
    EXPECT_EQ(platform.standard_output(), c.supported ? "" : std::string(BAD_VIDEO_MODE_TEXT.begin(), BAD_VIDEO_MODE_TEXT.end() - 1))
        << "mode " << c.mode;
    EXPECT_TRUE(platform.frames().empty()) << "mode " << c.mode;
  }
}

TEST(ClearScreen, FillsEveryCellWithBlankInTheScreenAttributeAndKeepsTheCursor) {
  ScriptedPlatform platform;
  Console console(platform);
  console.set_cursor_row(7);
  console.set_screen_attribute(0x1E);
  console.clear_screen();
  for (const Cell& cell : console.screen()) ASSERT_EQ(cell, (Cell{' ', 0x1E}));
  EXPECT_EQ(console.cursor_row(), 7);
}

TEST(PrintAtRow, FollowsTheEndMarkAndTheScreenLimit) {
  struct Case {
    const char* name;
    std::uint16_t row;
    std::string text;
    std::size_t first_cell;
    std::size_t cells_written;
  };
  const std::string full_screen(2000, 'x');
  const std::vector<Case> cases = {
      {"empty text", 3, "$", 240, 0},
      {"one row", 2, "hello$", 160, 5},
      {"wraps to the next row", 1, std::string(85, 'w') + "$", 80, 85},
      {"640 characters at row 6 fill rows 6 to 13", 6, std::string(640, 'm') + "$", 480, 640},
      {"2000 characters without end mark at row 0", 0, full_screen, 0, 2000},
      {"text running past the last cell stops there", 24, std::string(100, 'z') + "$", 1920, 80},
  };
  for (const Case& c : cases) {
    ScriptedPlatform platform;
    Console console(platform);
    console.set_screen_attribute(0x00);
    console.clear_screen();
    for (std::size_t cell = 0; cell < SCREEN_CELLS; ++cell) console.set_attribute(cell, static_cast<std::uint8_t>(cell));
    auto text = bytes_of(c.text);
    text.push_back('$');  // a guard: nothing past the limit may be read as text
    console.print_at_row(c.row, text.data());
    for (std::size_t cell = 0; cell < SCREEN_CELLS; ++cell) {
      const bool written = cell >= c.first_cell && cell < c.first_cell + c.cells_written;
      const std::uint8_t expected = written ? text[cell - c.first_cell] : std::uint8_t{' '};
      ASSERT_EQ(console.screen()[cell].character, expected) << c.name << ", cell " << cell;
      ASSERT_EQ(console.screen()[cell].attribute, static_cast<std::uint8_t>(cell)) << c.name << ", cell " << cell;
    }
  }
}

TEST(EchoChar, OverwritesTheCellUnderTheCursorAndKeepsItsAttribute) {
  ScriptedPlatform platform;
  Console console(platform);
  console.clear_screen();
  console.set_attribute(cell_index(7, 0), 0x4F);
  console.set_cursor_row(7);
  console.echo_char('h');
  console.echo_char('c');
  EXPECT_EQ(console.screen()[cell_index(7, 0)], (Cell{'c', 0x4F}));
  EXPECT_EQ(console.screen()[cell_index(7, 1)].character, ' ');
  EXPECT_EQ(console.cursor_row(), 7);
}

TEST(ReadKey, ShowsTheScreenBeforeWaiting) {
  ScriptedPlatform platform;
  platform.type({testing::keys::A});
  Console console(platform);
  console.clear_screen();
  console.hide_cursor();
  EXPECT_EQ(console.read_key(), testing::keys::A);
  ASSERT_EQ(platform.frames().size(), 1U);
  EXPECT_EQ(platform.frames()[0].cursor_row, 25);
}

}  // namespace
}  // namespace zaruz

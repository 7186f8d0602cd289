/*
 * Runs the options program on scripted keys and checks the screens it shows. parse_key_script
 * turns names into key strokes, take_shot runs the program with them and returns one screen with
 * the exit status, frame count and output, and render_svg draws a screen as a picture. The tests
 * follow that path, and the last one parses the picture back into cells to compare it with the
 * screen.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "screen_shots/screen_shots.h"
#include "screen_svg/screen_svg.h"
#include "scripted_platform.h"
#include "svg_picture.h"
#include "texts/main_texts.h"

namespace zaruz {
namespace {

using screen_shots::parse_key_script;
using screen_shots::ShotRequest;
using screen_shots::take_shot;
using testing::row_text;

// The high digit 1 is the blue background and the low digit 7 the light gray foreground, which the
// picture test meets again as #0000AA and #AAAAAA.
constexpr std::uint8_t DEMO_AREA2_COLOR = 0x17;
const std::string INTRO_FIRST_ROW = "This is the Tarvelin Roster options program.  You will find an explanation of";

TEST(ScreenShots, KeyNamesGiveTheKeysOfAUsKeyboard) {
  struct KeyCase {
    const char* name;
    KeyStroke key;
  };
  // Shift changes only the character: "a" and "A" share scan code 0x1E. With alt the character is
  // 0; letters keep their scan code, but digits get others, from 0x78 for alt+1 to 0x81 for alt+0.
  // Case is ignored in key and modifier names.
  const KeyCase cases[] = {
      {"a", {0x1E, 'a'}},    {"A", {0x1E, 'A'}},      {"b", {0x30, 'b'}},     {"e", {0x12, 'e'}},
      {"q", {0x10, 'q'}},    {"m", {0x32, 'm'}},      {"z", {0x2C, 'z'}},     {"1", {0x02, '1'}},
      {"7", {0x08, '7'}},    {"0", {0x0B, '0'}},      {"alt+1", {0x78, 0}},   {"ALT+7", {0x7E, 0}},
      {"alt+0", {0x81, 0}},  {"alt+e", {0x12, 0}},    {"Alt+E", {0x12, 0}},   {"ctrl+c", {0x2E, 0x03}},
      {"esc", {0x01, 0x1B}}, {"ENTER", {0x1C, 0x0D}}, {"space", {0x39, ' '}}, {"f1", {0x3B, 0}},
      {"f10", {0x44, 0}},    {"up", {0x48, 0}},       {"right", {0x4D, 0}},
  };
  for (const KeyCase& test : cases) {
    const screen_shots::KeyScript script = parse_key_script(test.name);
    EXPECT_EQ(script.bad_name, "") << test.name;
    // Stops the test before keys[0] is read from an empty list.
    ASSERT_EQ(script.keys.size(), 1U) << test.name;
    EXPECT_EQ(script.keys[0].scan_code, test.key.scan_code) << test.name;
    EXPECT_EQ(script.keys[0].char_code, test.key.char_code) << test.name;
  }
}

TEST(ScreenShots, AScriptIsNamesBetweenBlanksAndTheFirstBadNameIsReported) {
  const screen_shots::KeyScript script = parse_key_script("  e 1\talt+2\n enter ");
  EXPECT_EQ(script.bad_name, "");
  EXPECT_EQ(script.keys, (std::vector<KeyStroke>{{0x12, 'e'}, {0x02, '1'}, {0x79, 0}, {0x1C, 0x0D}}));
  EXPECT_TRUE(parse_key_script("").keys.empty());

  for (const char* bad : {"f11", "f0", "alt+", "ctrl+1", "alt+!", "shift+a", "ab", "+", "%"}) {
    // The bad name stands between two good ones, so the report must single it out from the script.
    EXPECT_EQ(parse_key_script(std::string("a ") + bad + " b").bad_name, bad) << bad;
  }
}

TEST(ScreenShots, NoKeysGiveTheMainMenuAsTheDemoTargetColorsIt) {
  // take_shot must leave the working directory as it found it.
  const std::filesystem::path before = std::filesystem::current_path();
  const screen_shots::ShotResult result = take_shot({});
  EXPECT_EQ(std::filesystem::current_path(), before);
  ASSERT_EQ(result.error, "");
  ASSERT_TRUE(result.shot.has_value());
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(row_text(result.shot->screen, 0), INTRO_FIRST_ROW);
  EXPECT_EQ(row_text(result.shot->screen, 7), "(a) - Report hard disk drive letters  :  DRIVE1 -      DRIVE2 -");
  EXPECT_EQ(result.shot->cursor_row, HIDDEN_CURSOR_ROW);
  // ASSERT stops at the first wrong cell instead of reporting each cell of the screen.
  for (const Cell& cell : result.shot->screen) ASSERT_EQ(cell.attribute, DEMO_AREA2_COLOR);
}

TEST(ScreenShots, TheFrameNumberPicksAnyScreenOfTheRun) {
  const std::string closing_row = "                       - CHOICE OF OPTIONS COMPLETED -";
  for (const char* keys : {"esc", "g space f1 esc"}) {
    const std::vector<KeyStroke> script = parse_key_script(keys).keys;
    // Without a frame number the shot is the last screen, here the closing text, since both
    // scripts end with esc.
    const screen_shots::ShotResult whole = take_shot({script, DisplayKind::color, std::nullopt});
    ASSERT_EQ(whole.error, "") << keys;
    ASSERT_TRUE(whole.shot.has_value()) << keys;
    EXPECT_EQ(row_text(whole.shot->screen, 11), closing_row) << keys << ", after the keys";
    // With two frames or more, the first and the last are different picks below.
    ASSERT_GE(whole.frames_shown, 2U) << keys;

    struct FramePick {
      std::size_t frame;
      std::size_t row;
      std::string text;  // empty: no such frame
    };
    // Frames count from 0, so the number frames_shown is one past the last: no shot comes back,
    // yet it is not an error.
    const FramePick picks[] = {
        {0, 0, INTRO_FIRST_ROW},
        {whole.frames_shown - 1, 11, closing_row},
        {whole.frames_shown, 0, ""},
    };
    for (const FramePick& pick : picks) {
      const std::string input = std::string("keys \"") + keys + "\", frame " + std::to_string(pick.frame);
      const screen_shots::ShotResult result = take_shot({script, DisplayKind::color, pick.frame});
      ASSERT_EQ(result.error, "") << input;
      if (pick.text.empty()) {
        EXPECT_FALSE(result.shot.has_value()) << input;
      } else {
        ASSERT_TRUE(result.shot.has_value()) << input;
        EXPECT_EQ(row_text(result.shot->screen, pick.row), pick.text) << input;
      }
    }
  }
}

TEST(ScreenShots, AnUnsupportedDisplayShowsNoFrameAndKeepsTheMessage) {
  ShotRequest request;
  request.display = DisplayKind::unusable;
  const screen_shots::ShotResult result = take_shot(request);
  EXPECT_FALSE(result.shot.has_value());
  EXPECT_EQ(result.frames_shown, 0U);
  EXPECT_EQ(result.exit_status, 1);
  // rfind from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(result.standard_output.rfind("Incorrect video mode.", 0), 0U) << result.standard_output;
}

TEST(ScreenShots, TheMainMenuPictureReadsBackAsTheScreen) {
  const screen_shots::ShotResult result = take_shot({});
  ASSERT_TRUE(result.shot.has_value());
  const testing::Picture picture = testing::parse_picture(screen_svg::render_svg(result.shot->screen));
  // The message is evaluated only when the check fails, so front() is not called on an empty list.
  ASSERT_TRUE(picture.problems.empty()) << picture.problems.front();
  std::u32string first_row;
  for (std::size_t column = 0; column < SCREEN_COLUMNS; ++column) first_row.push_back(picture.at(0, column).glyph);
  // The first row has 77 characters, and the picture gives all 80 columns, so three blanks are
  // added.
  const std::string padded = INTRO_FIRST_ROW + std::string(SCREEN_COLUMNS - INTRO_FIRST_ROW.size(), ' ');
  EXPECT_EQ(first_row, std::u32string(padded.begin(), padded.end()));
  // The menu's top border is byte 0xCD in the text, the double line of code page 437, and must be
  // drawn as its Unicode character.
  EXPECT_EQ(picture.at(6, 0).glyph, U'\u2550');
  for (const testing::PictureCell& cell : picture.cells) {
    ASSERT_EQ(cell.background, "#0000AA");
    // A cell may have no foreground; then only its background is compared.
    if (!cell.foreground.empty()) {
      ASSERT_EQ(cell.foreground, "#AAAAAA");
    }
  }
  // On a screen of one color the count equals the rows, so backgrounds are not drawn cell by cell.
  EXPECT_EQ(picture.rects, SCREEN_ROWS);
}

}  // namespace
}  // namespace zaruz

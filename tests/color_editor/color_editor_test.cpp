/*
 * Plays scripted keys through the whole program and checks the color editor by the screens it
 * shows and the bytes it leaves in the target. A run starts in the menu, E opens the editor, and
 * ESC or ENTER leads back to the menu, where a further ESC or ENTER ends the program.
 * frame_at_key(k) gives the screen on which key k was read, counted from 0, so the effect of a key
 * is seen in the frame of the key after it. Expected colors are computed from the area table by
 * innermost_colors, apart from the editor's own painting.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "area_cells.h"
#include "color_editor/color_areas.h"
#include "color_editor/color_editor.h"
#include "scripted_run.h"
#include "texts/sample_screen.h"

namespace zaruz {
namespace {

using testing::cells_of;
using testing::row_text;
using testing::ScriptedPlatform;
using testing::ScriptedRun;
namespace keys = testing::keys;

using Attributes = std::array<std::uint8_t, SCREEN_CELLS>;
using Colors = std::array<std::uint8_t, AREA_COUNT>;

// Index i holds the color of area i + 1, background in the high digit and foreground in the low
// one. The values must match the demo target, since a run that passes no target of its own is
// compared with them.
constexpr Colors DEMO_COLORS = {0x1F, 0x17, 0x30, 0x3E, 0x1E, 0x70, 0x4F};
constexpr std::uint8_t START_UP_ATTRIBUTE = 0x17;  // area 2 of the demo target

// The digit keys 1 to 7 of the top row and Alt with them, as the PC reports them.
constexpr KeyStroke digit(int n) { return {static_cast<std::uint8_t>(0x01 + n), static_cast<std::uint8_t>('0' + n)}; }
// Alt+1 is 0x78 and Alt+7 is 0x7E; with Alt the character code is 0, so the scan code alone tells
// these keys apart.
constexpr KeyStroke alt_digit(int n) { return {static_cast<std::uint8_t>(0x77 + n), 0x00}; }

// In a run that opens the editor with its first key, the key read on the editor's
// entry screen; each later key in the editor is read on what the one before it left.
constexpr std::size_t ENTRY_KEY = 1;

std::string hex(unsigned value) {
  std::array<char, 8> text{};
  std::snprintf(text.data(), text.size(), "0x%02X", value);
  return text.data();
}

std::string key_name(KeyStroke key) { return "key " + hex(key.scan_code) + "/" + hex(key.char_code); }

// Dropping the characters lets the colors of a whole screen be compared or counted in one step.
Attributes attributes_of(const TextScreen& screen) {
  Attributes attributes{};
  std::transform(screen.begin(), screen.end(), attributes.begin(), [](const Cell& cell) { return cell.attribute; });
  return attributes;
}

// Each cell in the color of the smallest area that holds it, whatever order the
// editor paints in.
Attributes innermost_colors(const Colors& colors) {
  Attributes attributes{};
  // One more than the whole screen, so that an area of any size beats an unowned cell.
  std::vector<std::size_t> owner_size(SCREEN_CELLS, SCREEN_CELLS + 1);
  for (std::size_t i = 0; i < AREA_COUNT; ++i) {
    const std::vector<std::size_t> cells = cells_of(COLOR_AREAS[i]);
    for (const std::size_t cell : cells) {
      // Strictly smaller, so of two areas of equal size the earlier one would keep the cell. Row
      // 21, column 0 first takes 0x30 from area 3 with its 320 cells, then 0x3E from area 4 with
      // 44.
      if (cells.size() < owner_size[cell]) {
        owner_size[cell] = cells.size();
        attributes[cell] = colors[i];
      }
    }
  }
  return attributes;
}

std::vector<std::uint8_t> target_with_colors(const Colors& colors) {
  std::vector<std::uint8_t> target = fixture::make_target(fixture::DEMO_TARGET_SIZE, fixture::DEMO_SIGNATURE_AT);
  // The color bytes are counted from the end of the signature marker, the same base from which
  // stored_colors reads them back.
  const std::size_t at = fixture::DEMO_SIGNATURE_AT + fixture::MARKER_SIZE + AREA_COLORS_OFFSET;
  std::copy(colors.begin(), colors.end(), target.begin() + static_cast<std::ptrdiff_t>(at));
  return target;
}

// Reads the target as written to disk; colors that were stepped but not stored do not appear here.
Colors stored_colors(const ScriptedRun& run) {
  Colors colors{};
  for (std::size_t i = 0; i < AREA_COUNT; ++i) colors[i] = run.block_byte_on_disk(AREA_COLORS_OFFSET + i);
  return colors;
}

// The text comes with its padding: "Changes made" is followed by three blanks to fill the 15
// characters of "No changes made".
std::string color_slot(const ScriptedRun& run) {
  const auto text = run.state->menu.text_in_slot(COLOR_CHANGE_SLOT);
  return {text.begin(), text.end()};
}

void expect_editor_screen(const ScriptedPlatform::Frame& frame, const Colors& colors, const std::string& context) {
  for (std::size_t cell = 0; cell < SCREEN_CELLS; ++cell) {
    // ASSERT_EQ leaves only this helper, not the calling test, and spares the log up to 2000
    // failures when the text is shifted.
    ASSERT_EQ(frame.screen[cell].character, SAMPLE_SCREEN[cell]) << context << ": cell " << cell;
  }
  EXPECT_EQ(attributes_of(frame.screen), innermost_colors(colors)) << context;
  EXPECT_EQ(frame.cursor_row, HIDDEN_CURSOR_ROW) << context;
}

TEST(ColorEditor, OnEntryEachCellShowsTheColorOfItsInnermostArea) {
  ScriptedRun run;
  // The first ESC leaves the editor, the second the menu.
  run.run({keys::E, keys::ESC, keys::ESC});
  const auto& entry = run.frame_at_key(ENTRY_KEY);
  expect_editor_screen(entry, DEMO_COLORS, "entry");
  struct Spot {
    std::size_t row;
    std::size_t column;
    std::uint8_t attribute;
    const char* what;
  };
  // These colors are written out by hand because innermost_colors reads COLOR_AREAS: an error in
  // the table could shift the computed expectation along with the screen. Several spots sit on an
  // edge, such as columns 12 and 13 of row 12, where the selector ends and area 2 resumes.
  for (const Spot spot : {Spot{7, 0, 0x1E, "front mark R"},
                          {10, 0, 0x1E, "front mark E"},
                          {15, 0, 0x1E, "front mark R"},
                          {21, 0, 0x3E, "command letter A"},
                          {24, 62, 0x3E, "the 0 of F10"},
                          {21, 1, 0x30, "t of Attr"},
                          {10, 1, 0x70, "marked entry"},
                          {12, 12, 0x4F, "selector"},
                          {12, 13, 0x17, "after selector"},
                          {0, 0, 0x1F, "header"},
                          {20, 79, 0x17, "lower rule"}}) {
    EXPECT_EQ(entry.screen[cell_index(spot.row, spot.column)].attribute, spot.attribute) << spot.what;
  }
}

TEST(ColorEditor, AStepRecolorsOnlyItsAreaWithoutTheAreasInsideIt) {
  struct StepCase {
    int area;
    std::size_t changed;
    std::size_t first_row;
    std::size_t last_row;
  };
  // Each case gives the area, the number of cells that change, and the first and last row they may
  // lie in. The counts leave out inner areas: area 2 spans 18 rows or 1440 cells, less 3 front
  // marks, 76 marked and 12 selector cells, which gives 1349.
  const std::vector<StepCase> cases = {{1, 240, 0, 2}, {2, 1349, 3, 20}, {3, 276, 21, 24}, {4, 44, 21, 24},
                                       {5, 3, 7, 15},  {6, 76, 10, 18},  {7, 12, 12, 12}};
  ScriptedRun run;
  run.platform.type({keys::E});
  std::vector<KeyStroke> steps;
  for (const StepCase& c : cases) {
    steps.push_back(digit(c.area));
    steps.push_back(alt_digit(c.area));
  }
  for (const KeyStroke key : steps) run.platform.type({key});
  run.run({keys::ESC, keys::ESC});
  // A key left over would mean that the run ended early and that the frame numbers below no longer
  // match the steps.
  ASSERT_EQ(run.platform.keys_left(), 0U);

  Colors colors = DEMO_COLORS;
  // Two steps belong to each case, the even one for the foreground. Step k is read on frame
  // ENTRY_KEY + k and its result stands in the next frame, so the last step is seen on the frame
  // that reads ESC.
  for (std::size_t k = 0; k < steps.size(); ++k) {
    const StepCase& c = cases[k / 2];
    const bool foreground = k % 2 == 0;
    const std::string context = "area " + std::to_string(c.area) + (foreground ? " foreground" : " background");
    const TextScreen& before = run.frame_at_key(ENTRY_KEY + k).screen;
    const TextScreen& after = run.frame_at_key(ENTRY_KEY + k + 1).screen;
    // A reference, so the steps add up: area 1 goes from 0x1F to 0x10 and then to 0x20.
    std::uint8_t& color = colors[static_cast<std::size_t>(c.area - 1)];
    // Copied before the step overwrites it; as an int it is also printed as a number instead of a
    // character.
    const int area_color = color;
    color = foreground ? step_foreground(color) : step_background(color);
    const int stepped = color;

    std::vector<std::size_t> changed;
    for (std::size_t cell = 0; cell < SCREEN_CELLS; ++cell) {
      ASSERT_EQ(after[cell].character, before[cell].character) << context << ": cell " << cell;
      // Either kind of step alters the attribute whatever its value, so an equal attribute means
      // that the cell was not recolored.
      if (after[cell].attribute == before[cell].attribute) continue;
      changed.push_back(cell);
      EXPECT_EQ(int{before[cell].attribute}, area_color) << context << ": cell " << cell;
      EXPECT_EQ(int{after[cell].attribute}, stepped) << context << ": cell " << cell;
    }
    EXPECT_EQ(changed.size(), c.changed) << context;
    ASSERT_FALSE(changed.empty()) << context;
    // Cells were collected in ascending order, so the first and last entries give the outermost
    // rows; the check for an empty list has to come before front() and back().
    EXPECT_GE(changed.front() / SCREEN_COLUMNS, c.first_row) << context;
    EXPECT_LE(changed.back() / SCREEN_COLUMNS, c.last_row) << context;
    // then_paints holds area numbers counted from 1, hence the subtraction before indexing. The
    // inner areas must not flash in the outer color.
    for (const std::uint8_t inner : COLOR_AREAS[static_cast<std::size_t>(c.area - 1)].then_paints) {
      for (const std::size_t cell : cells_of(COLOR_AREAS[inner - 1U])) {
        EXPECT_EQ(std::count(changed.begin(), changed.end(), cell), 0)
            << context << ": cell " << cell << " of area " << int{inner};
      }
    }
  }
}

TEST(ColorEditor, EnterRightAfterEntryStoresTheColorsUnchanged) {
  ScriptedRun run;
  // The first ENTER stores and returns to the menu, the second ends the program there.
  EXPECT_EQ(run.run({keys::E, keys::ENTER, keys::ENTER}), EXIT_DONE);
  EXPECT_EQ(stored_colors(run), DEMO_COLORS);
  // Compares the whole file, so a write outside the color bytes would show as well.
  EXPECT_EQ(run.target(), run.original);
  EXPECT_EQ(color_slot(run), "Changes made   ");
  EXPECT_EQ(row_text(run.frame_at_key(ENTRY_KEY + 1).screen, 11),
            "(e) - Change colors (shading for mono):  Changes made");
}

TEST(ColorEditor, EscLeavesTheBlockButTheStepsStayForTheNextVisit) {
  // Area 1 takes one foreground step, 0x1F to 0x10, and area 2 one background step, 0x17 to 0x27.
  const Colors stepped = {0x10, 0x27, 0x30, 0x3E, 0x1E, 0x70, 0x4F};
  ScriptedRun abandoned;
  EXPECT_EQ(abandoned.run({keys::E, digit(1), alt_digit(2), keys::ESC, keys::ENTER}), EXIT_DONE);
  EXPECT_EQ(abandoned.target(), abandoned.original);
  EXPECT_EQ(color_slot(abandoned), "No changes made");
  // Keys 0 to 3 are E, the two steps and ESC; the menu after the editor is therefore the frame of
  // key 4.
  EXPECT_EQ(row_text(abandoned.frame_at_key(ENTRY_KEY + 3).screen, 11),
            "(e) - Change colors (shading for mono):  No changes made");

  ScriptedRun revisited;
  EXPECT_EQ(revisited.run({keys::E, digit(1), alt_digit(2), keys::ESC, keys::E, keys::ENTER, keys::ENTER}), EXIT_DONE);
  // Key 4 is the second E, read in the menu, and key 5 the ENTER read on the reopened editor. The
  // steps must show there before anything has been stored.
  expect_editor_screen(revisited.frame_at_key(ENTRY_KEY + 4), stepped, "second visit");
  EXPECT_EQ(stored_colors(revisited), stepped);
  EXPECT_EQ(color_slot(revisited), "Changes made   ");
}

TEST(ColorEditor, EscOnASecondVisitKeepsWhatTheFirstStored) {
  ScriptedRun run;
  // The first visit stores 0x10 for area 1; the second steps it to 0x11 and drops out with ESC.
  EXPECT_EQ(run.run({keys::E, digit(1), keys::ENTER, keys::E, digit(1), keys::ESC, keys::ENTER}), EXIT_DONE);
  Colors first = DEMO_COLORS;
  first[0] = 0x10;
  EXPECT_EQ(stored_colors(run), first);
  EXPECT_EQ(color_slot(run), "No changes made");
  // The working color is ahead of the stored one: ESC does not roll it back.
  EXPECT_EQ(run.state->working_colors[0], 0x11);
}

TEST(ColorEditor, AnyAttributeIsShownAndStoredAsItIs) {
  // Equal foreground and background, blink bits, black on black; area 2 stays the
  // demo's so the menu looks the same.
  const Colors odd = {0x44, 0x17, 0x8E, 0xFF, 0x80, 0x00, 0x77};
  ScriptedRun run(DisplayKind::color, target_with_colors(odd));
  // The first visit stores the odd values untouched, the second steps two of them.
  EXPECT_EQ(run.run({keys::E, keys::ENTER, keys::E, alt_digit(3), digit(4), keys::ENTER, keys::ENTER}), EXIT_DONE);
  expect_editor_screen(run.frame_at_key(ENTRY_KEY), odd, "entry");
  Colors stepped = odd;
  // The background step takes 0x8E to 0x1E: the blink bit is dropped and background 0 becomes 1.
  // The foreground step takes 0xFF to 0xF0 and leaves the blink bit set.
  stepped[2] = 0x1E;
  stepped[3] = 0xF0;
  expect_editor_screen(run.frame_at_key(ENTRY_KEY + 4), stepped, "after the steps");
  EXPECT_EQ(stored_colors(run), stepped);
}

TEST(ColorEditor, EveryOtherScanCodeIsIgnored) {
  // The digit keys 8, 9, 0, minus and equals with their characters, then every scan
  // code that is not ESC, ENTER, 1 to 7 or Alt+1 to Alt+7: Alt+8 and up, the keypad,
  // the function and cursor keys, and 0 for a character typed on the keypad with Alt.
  std::vector<KeyStroke> ignored = {{0x09, '8'}, {0x0A, '9'}, {0x0B, '0'}, {0x0C, '-'}, {0x0D, '='}};
  for (unsigned scan = 0; scan < 0x100; ++scan) {
    // Sixteen scan codes act; the other 240 join the five keys above, whose scan codes thus come
    // up twice, with and without a character.
    const bool acts =
        scan == SCAN_ESC || scan == SCAN_ENTER || (scan >= 0x02 && scan <= 0x08) || (scan >= 0x78 && scan <= 0x7E);
    if (!acts) ignored.push_back({static_cast<std::uint8_t>(scan), 0x00});
  }
  ScriptedRun run;
  run.platform.type({keys::E});
  for (const KeyStroke key : ignored) run.platform.type({key});
  EXPECT_EQ(run.run({keys::ENTER, keys::ENTER}), EXIT_DONE);

  // Each ignored key is judged by the frame after it, characters and colors alike, against the
  // entry screen.
  for (std::size_t k = 0; k < ignored.size(); ++k) {
    EXPECT_EQ(run.frame_at_key(ENTRY_KEY + k + 1).screen, run.frame_at_key(ENTRY_KEY).screen) << key_name(ignored[k]);
  }
  EXPECT_EQ(run.target(), run.original);
}

TEST(ColorEditor, TheCharacterCodeIsNotLookedAt) {
  // Shift+1, then 1 as a keyboard without characters reports it, two Alt+1 with
  // odd characters, and an ENTER that carries a line feed.
  ScriptedRun run;
  EXPECT_EQ(run.run({keys::E, {0x02, '!'}, {0x02, 0x00}, {0x78, 0x00}, {0x78, '1'}, {0x1C, 0x0A}, keys::ENTER}),
            EXIT_DONE);
  Colors expected = DEMO_COLORS;
  // Two foreground steps lead from 0x1F over 0x10 to 0x11, two background steps over 0x21 to 0x31.
  // A key rejected for its character would leave a lower value.
  expected[0] = 0x31;
  EXPECT_EQ(stored_colors(run), expected);
}

TEST(ColorEditor, TheProgramsOwnScreensKeepTheStartUpAttribute) {
  ScriptedRun run;
  // Area 2 begins with the same color as the program's own screens, so it is the one to step here:
  // 0x17 becomes 0x18 and then 0x28.
  EXPECT_EQ(run.run({keys::E, digit(2), alt_digit(2), keys::ENTER, keys::C, keys::ESC, keys::E, keys::ESC, keys::ESC}),
            EXIT_DONE);
  // Keys read on: 0 the menu, 1-3 the editor, 4 the menu, 5 the archive dialog, 6 the
  // menu, 7 the editor, 8 the menu; then the closing screen.
  for (const std::size_t key : {0U, 4U, 5U, 6U, 8U}) {
    const Attributes attributes = attributes_of(run.frame_at_key(key).screen);
    EXPECT_EQ(std::count(attributes.begin(), attributes.end(), START_UP_ATTRIBUTE), SCREEN_CELLS) << "key " << key;
  }
  const Attributes closing = attributes_of(run.platform.frames().back().screen);
  EXPECT_EQ(std::count(closing.begin(), closing.end(), START_UP_ATTRIBUTE), SCREEN_CELLS) << "closing screen";
  // Shows that the new color did take effect in the editor, without which the counts above would
  // prove nothing.
  EXPECT_EQ(run.frame_at_key(7).screen[cell_index(3, 0)].attribute, 0x28);
  EXPECT_EQ(run.state->console.screen_attribute(), START_UP_ATTRIBUTE);
}

}  // namespace
}  // namespace zaruz

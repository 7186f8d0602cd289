/*
 * Plays key sequences from the main menu with run_dialogs and checks what the dialogs draw and
 * what they leave in the target file. The tests read the recorded run in two ways: frame_at_key(n)
 * gives the screen that was up when key n was read, and expect_stored compares the file on disk
 * after the run. One test pins the text, colors and cursor of the prompts, one shows that ESC as
 * the first answer has no effect, and one makes a choice in each dialog and leaves the menu by
 * both exits. Key 0 is always read at the main menu, so the effect of a key is first visible in
 * the frame of the key after it.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "dialog_run.h"

namespace zaruz {
namespace {

using testing::ByteAt;
using testing::expect_slots;
using testing::expect_stored;
using testing::padded;
using testing::row_text;
using testing::run_dialogs;
using testing::with_shift;
namespace keys = testing::keys;

struct PromptCase {
  const char* name;
  DisplayKind display;
  std::vector<KeyStroke> keys;                            // from the main menu to ESC at the main menu
  // An index into `keys`. A prompt opened by the letter at index 0 is up when key 1 is read; the
  // second drive question needs one answer more, so its case uses 2.
  std::size_t key;                                        // the first key read with the prompt up
  std::vector<std::pair<std::size_t, std::string>> rows;  // rows not listed are blank
  // 25 is the row the cursor has at the main menu, where it is hidden, so those prompts show no
  // cursor; the drive questions show it at 7 and 19.
  std::uint8_t cursor_row;
};

const std::string DRIVE_LINE_AB = "(a) - hard drive is the A drive    (b) - hard drive is the B drive";
const std::string DRIVE_LINE_CD = "(c) - hard drive is the C drive    (d) - hard drive is the D drive";
const std::string DRIVE_LINE_EF = "(e) - hard drive is the E drive    (f) - hard drive is the F drive";

// Each case compares the whole screen, so text left over from the menu fails as surely as a
// missing line.
TEST(Dialogs, EachPromptStandsAtItsRowsOnACleanScreen) {
  const std::vector<PromptCase> cases = {
      {"archive display (c)",
       DisplayKind::color,
       {keys::C, keys::ESC, keys::ESC},
       1,
       {{8, "Please give your choice for indicating the archive attribute of a file."},
        {10, "(a)  Nonarchive option: Do not indicate archive attribute"},
        {11, "(b)  Archive option: + means archive, - means not archive"}},
       25},
      {"novice menu (d)",
       DisplayKind::color,
       {keys::D, keys::ESC, keys::ESC},
       1,
       {{8, "Do you want to have the novice menu appear AUTOMATICALLY on the screen when you"},
        {9, "start Tarvelin Roster?  (It can always be called up with the F2 function key.)"},
        {11, "(a) - yes          (b) - no"}},
       25},
      {"mono shading (e)",
       DisplayKind::monochrome,
       {keys::E, keys::ESC, keys::ESC},
       1,
       {{10, "The first three lines of the Tarvelin Roster screen give information about the"},
        {11, "active directory.  Please choose how you wish this area to be displayed."},
        {13, "(a) - normal video     (b) - reverse video"}},
       25},
      {"time display (f)",
       DisplayKind::color,
       {keys::F, keys::ESC, keys::ESC},
       1,
       {{10, "Please choose an option for the display of the time and date."},
        {11, "(a) - do not display  (b) - display without seconds  (c) - display with seconds"}},
       25},
      {"first drive (a)",
       DisplayKind::color,
       {keys::A, keys::ESC, keys::ESC},
       1,
       {{0, "Please specify the letter that corresponds to your first hard drive."},
        {2, DRIVE_LINE_AB},
        {3, DRIVE_LINE_CD},
        {4, DRIVE_LINE_EF},
        {5, "(g) - none"}},
       7},
      {"second drive (a), below the first and its echo",
       DisplayKind::color,
       {keys::A, keys::C, keys::ESC, keys::ESC},
       2,
       {{0, "Please specify the letter that corresponds to your first hard drive."},
        {2, DRIVE_LINE_AB},
        {3, DRIVE_LINE_CD},
        {4, DRIVE_LINE_EF},
        {5, "(g) - none"},
        {7, "c"},
        {12, "Please specify the letter that corresponds to your second hard drive."},
        {14, DRIVE_LINE_AB},
        {15, DRIVE_LINE_CD},
        {16, DRIVE_LINE_EF},
        {17, "(g) - none"}},
       19},
      {"sort method (b)",
       DisplayKind::color,
       {keys::B, keys::ESC, keys::ESC},
       1,
       {{8, "Please specify how you would like Tarvelin Roster to INITIALLY sort your files."},
        {10, "(a) - by filename                         (b) - by filename (directories first)"},
        {11, "(c) - by extension                        (d) - by size (smallest first)"},
        {12, "(e) - by size (largest first)             (f) - by date"}},
       25},
  };
  for (const PromptCase& c : cases) {
    const auto run = run_dialogs(c.display, c.keys);
    const auto& shown = run->frame_at_key(c.key);
    for (std::size_t row = 0; row < SCREEN_ROWS; ++row) {
      std::string expected;
      // A row that no pair names keeps the empty string and so must be blank, which is how remains
      // of the menu are caught.
      for (const auto& [at, text] : c.rows) {
        if (at == row) expected = text;
      }
      EXPECT_EQ(row_text(shown.screen, row), expected) << c.name << ": row " << row;
    }
    // The menu's first cell serves as the reference color, so no attribute value is fixed here. A
    // prompt must fill the whole screen with that attribute, blank cells included; ASSERT ends the
    // test at the first cell that differs instead of reporting each one.
    const std::uint8_t menu_attribute = run->frame_at_key(0).screen[0].attribute;
    for (const Cell& cell : shown.screen) ASSERT_EQ(cell.attribute, menu_attribute) << c.name;
    EXPECT_EQ(shown.cursor_row, c.cursor_row) << c.name;
  }
}

// The ENTER after ESC saves from the menu. Without it, a byte that a dialog changed in memory
// would never reach the file and the check would pass for the wrong reason.
TEST(Dialogs, EscFirstChangesNothingAndReturnsToTheMenu) {
  const std::vector<std::pair<const char*, std::vector<KeyStroke>>> cases = {
      {"drive letters (a)", {keys::A, keys::ESC, keys::ENTER}},
      {"sort method (b)", {keys::B, keys::ESC, keys::ENTER}},
      {"archive display (c)", {keys::C, keys::ESC, keys::ENTER}},
      {"novice menu (d)", {keys::D, keys::ESC, keys::ENTER}},
      {"mono shading (e)", {keys::E, keys::ESC, keys::ENTER}},
      {"time display (f)", {keys::F, keys::ESC, keys::ENTER}},
  };
  for (const auto& [name, keys] : cases) {
    // On a monochrome display (e) asks for the shading; on a color display the same key leads to
    // the color choices, so this display is needed for the case to be what its name says.
    const auto run = run_dialogs(DisplayKind::monochrome, keys);
    expect_stored(*run, {}, name);
    expect_slots(*run, {}, name);
    const auto& menu = run->frame_at_key(0);
    const auto& back = run->frame_at_key(2);
    // Proves that the dialog did open. If the letter were ignored, the menu would stay up and the
    // checks after this one would hold without testing anything.
    EXPECT_NE(run->frame_at_key(1).screen, menu.screen) << name;
    EXPECT_EQ(back.screen, menu.screen) << name;
    EXPECT_EQ(back.cursor_row, HIDDEN_CURSOR_ROW) << name;
  }
}

// The same choices are made twice and only the last key differs: ENTER must write the stored
// bytes, ESC must leave the file as it was.
TEST(Dialogs, ASessionOfChoicesChangesOnlyTheStoredFields) {
  const std::vector<KeyStroke> choices = {
      keys::A, keys::C, with_shift(keys::D),  // drives C and D
      keys::B, keys::E,                       // by size, largest first
      keys::C, keys::B,                       // archive marked
      keys::D, keys::B,                       // no novice menu
      keys::E, keys::B,                       // reverse video
      keys::F, keys::B,                       // time without seconds
  };
  // Pairs of block offset and value. Drive C gives 3 at 0x12, drive D gives 4 at 0x13, and
  // "largest first" gives 5 at 0x14 with the descending byte 1 at 0x15. Any byte that changes
  // without being listed fails the check.
  const std::vector<ByteAt> stored = {{0x11, 0x2B}, {0x12, 3},    {0x13, 4},    {0x14, 5}, {0x15, 1}, {0x16, 0x00},
                                      {0x17, 0x00}, {0x18, 0x70}, {0x2D, 0xFF}, {0x2E, 5}, {0x2F, 0}};
  for (const KeyStroke leave : {keys::ENTER, keys::ESC}) {
    std::vector<KeyStroke> session = choices;
    session.push_back(leave);
    const auto run = run_dialogs(DisplayKind::monochrome, session);
    const bool saved = leave == keys::ENTER;
    // An empty list demands an unchanged file.
    expect_stored(*run, saved ? stored : std::vector<ByteAt>{}, saved ? "saved" : "quit");
    // The slots are the same for both exits, because a choice shows in the menu when it is made
    // and not when it is saved. The second drive shows as "D" since it was typed with Shift.
    // Reverse video has no entry here, and slots that are not listed must be blank.
    expect_slots(*run,
                 {{DRIVE1_SLOT, "c"},
                  {DRIVE2_SLOT, "D"},
                  {SORT_METHOD_SLOT, padded("BY SIZE (LARGEST FIRST)", 32)},
                  {ARCHIVE_DISPLAY_SLOT, "ON "},
                  {NOVICE_MENU_SLOT, "NO "},
                  {TIME_DISPLAY_SLOT, "ON (NO SEC)"}},
                 saved ? "saved" : "quit");
  }
}

}  // namespace
}  // namespace zaruz

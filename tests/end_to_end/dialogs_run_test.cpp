// Every dialog once, through the real program in a terminal, and the bytes that end
// up in the target.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pty_session.h"
#include "target_dir.h"
#include "target_generator/target_generator.h"

namespace zaruz::e2e {
namespace {

using testing::TargetDir;

// Drives the real program key by key in a terminal and then compares the whole target with a copy
// of the generated bytes in which the expected option bytes are set. A test writes the target
// first, starts a session in its folder, waits for the menu and lets press pair a key with the row
// that must answer it. Enter saves, and the file is read after wait_exit, once the program has
// ended. Since the comparison covers the entire file, a stray write fails as surely as a wrong
// option.
constexpr std::size_t BLOCK_AT = fixture::DEMO_SIGNATURE_AT + fixture::MARKER_SIZE;

struct Target {
  // The constructor's body runs after both members are initialised, so original is filled here
  // although it is declared last.
  Target() { dir.write("vz.exe", original); }
  TargetDir dir;
  std::vector<std::uint8_t> original = fixture::make_target(fixture::DEMO_TARGET_SIZE, fixture::DEMO_SIGNATURE_AT);
};

SpawnOptions spawn_in(const TargetDir& dir, const char* term) {
  SpawnOptions options;
  options.directory = dir.path();
  options.environment["TERM"] = term;
  return options;
}

// Sends one key and waits until `row` shows `text`.
void press(PtySession& zaruz, std::string_view key, int row, std::string_view text) {
  zaruz.send(key);
  // Waiting here keeps the next key from reaching a dialog that is not drawn yet. A fatal
  // assertion leaves just this helper and the test goes on, so the message names key and row.
  ASSERT_TRUE(zaruz.wait_for_text(row, text))
      << "after key '" << key << "', row " << row << ": " << zaruz.row_text(row);
}

TEST(DialogsInATerminal, EachDialogStoresItsChoiceShowsItAndEnterSavesIt) {
  Target target;
  PtySession zaruz(spawn_in(target.dir, "xterm-256color"));
  ASSERT_TRUE(zaruz.wait_for_text(7, "(a) - Report hard disk drive letters"));

  press(zaruz, "a", 0, "Please specify the letter that corresponds to your first hard drive.");
  EXPECT_EQ(zaruz.cursor().row, 7);
  EXPECT_TRUE(zaruz.cursor().visible);
  press(zaruz, "E", 12, "Please specify the letter that corresponds to your second hard drive.");
  EXPECT_EQ(zaruz.row_text(7), "E");
  EXPECT_EQ(zaruz.cursor().row, 19);
  press(zaruz, "g", 7, "DRIVE1 - E    DRIVE2 - g");
  EXPECT_FALSE(zaruz.cursor().visible);

  press(zaruz, "b", 8, "Please specify how you would like Tarvelin Roster to INITIALLY sort your files.");
  zaruz.send("f");  // listed, but not taken
  // If "f" had been taken, the dialog would be closed and this "e" would reach the menu instead of
  // choosing the fifth sorting method, stored as 5 below.
  press(zaruz, "e", 8, "(b) - Default sorting method          :  BY SIZE (LARGEST FIRST)");
  press(zaruz, "c", 8, "Please give your choice for indicating the archive attribute of a file.");
  press(zaruz, "B", 9, ":  ON");
  press(zaruz, "d", 8, "Do you want to have the novice menu appear AUTOMATICALLY");
  press(zaruz, "\x02", 10, ":  NO");  // Ctrl+B chooses (b) here: the key counts, not the character
  press(zaruz, "f", 10, "Please choose an option for the display of the time and date.");
  press(zaruz, "b", 12, ":  ON (NO SEC)");

  zaruz.send(keys::ENTER);
  EXPECT_EQ(zaruz.wait_exit().code, 0);

  auto expected = target.original;
  expected[BLOCK_AT + 0x12] = 5;  // first hard drive E
  expected[BLOCK_AT + 0x13] = 0;  // no second hard drive
  expected[BLOCK_AT + 0x14] = 5;  // by size, largest first
  expected[BLOCK_AT + 0x15] = 1;
  expected[BLOCK_AT + 0x11] = '+';   // archive marked
  expected[BLOCK_AT + 0x16] = 0x00;  // no novice menu
  expected[BLOCK_AT + 0x17] = 0x00;
  expected[BLOCK_AT + 0x2D] = 0xFF;  // time shown, without seconds
  expected[BLOCK_AT + 0x2E] = 5;
  expected[BLOCK_AT + 0x2F] = 0;
  EXPECT_EQ(target.dir.read("vz.exe"), expected);
}

TEST(DialogsInATerminal, OnATerminalWithoutColorsOptionEIsTheShading) {
  Target target;
  PtySession zaruz(spawn_in(target.dir, "vt100"));
  ASSERT_TRUE(zaruz.wait_for_text(7, "(a) - Report hard disk drive letters"));
  press(zaruz, "e", 10, "The first three lines of the Tarvelin Roster screen give information about the");
  press(zaruz, "b", 11, "(e) - Change colors (shading for mono):");
  // The wait above is content with a row that contains the text; equality also shows that nothing
  // follows the colon.
  EXPECT_EQ(zaruz.row_text(11), "(e) - Change colors (shading for mono):");
  zaruz.send(keys::ENTER);
  EXPECT_EQ(zaruz.wait_exit().code, 0);
  auto expected = target.original;
  expected[BLOCK_AT + 0x18] = 0x70;
  EXPECT_EQ(target.dir.read("vz.exe"), expected);
}

}  // namespace
}  // namespace zaruz::e2e

/*
 * Plays whole runs of the program against a target file and scripted keys, then compares exit
 * status, screens, standard output and the bytes on disk. ScriptedRun holds the program state, the
 * fake platform and the file calls; a test sets its hooks on run.files first, since the run takes
 * place inside run() or run_program(). The platform keeps the frames shown, so a test can look at
 * the first screen, the last one or the one a given key was typed at. The expected texts are those
 * of the demo target unless a test passes its own.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "scripted_run.h"

namespace zaruz {
namespace {

using testing::row_text;
using testing::ScriptedRun;
namespace keys = testing::keys;

// Has to agree with the area 2 color stored in the demo target, because a color display takes the
// attribute of both the menu and the closing screen from there.
constexpr std::uint8_t DEMO_AREA2_COLOR = 0x17;

// Rows other than 11 and 12 must be blank, so leftovers of the menu are found as well. The ASSERT
// in the cell loop stops at the first wrong cell and leaves only this helper; the calling test
// goes on.
void expect_closing_screen(const TextScreen& screen, std::uint8_t attribute) {
  EXPECT_EQ(row_text(screen, 11), "                       - CHOICE OF OPTIONS COMPLETED -");
  EXPECT_EQ(row_text(screen, 12), "                   THANK YOU FOR CHOOSING TARVELIN ROSTER!");
  for (std::size_t row = 0; row < SCREEN_ROWS; ++row) {
    if (row != 11 && row != 12) {
      EXPECT_EQ(row_text(screen, row), "") << "row " << row;
    }
  }
  for (const Cell& cell : screen) ASSERT_EQ(cell.attribute, attribute);
}

// Describes the menu with nothing filled in: row 7 ends at "DRIVE2 -" and row 11 at its colon, so
// a slot that already shows a choice fails here.
void expect_menu_screen(const TextScreen& screen) {
  EXPECT_EQ(row_text(screen, 0), "This is the Tarvelin Roster options program.  You will find an explanation of");
  EXPECT_EQ(row_text(screen, 3), "session without saving any changes, hit the ESC key.");
  EXPECT_EQ(row_text(screen, 6), std::string(80, '\xCD'));
  EXPECT_EQ(row_text(screen, 7), "(a) - Report hard disk drive letters  :  DRIVE1 -      DRIVE2 -");
  EXPECT_EQ(row_text(screen, 11), "(e) - Change colors (shading for mono):");
  EXPECT_EQ(row_text(screen, 13), std::string(80, '\xCD'));
  for (const std::size_t row : {4U, 5U, 14U, 15U, 20U, 23U}) EXPECT_EQ(row_text(screen, row), "") << "row " << row;
  EXPECT_EQ(row_text(screen, 24), "Letter: choose an option     ENTER: save and leave     ESC: leave without saving");
}

TEST(MainFlow, EscFirstWritesNothingAndShowsTheClosingScreen) {
  ScriptedRun run;
  EXPECT_EQ(run.run({keys::ESC}), EXIT_DONE);
  EXPECT_EQ(run.target(), run.original);
  expect_closing_screen(run.screen(), DEMO_AREA2_COLOR);
  EXPECT_EQ(run.state->console.cursor_row(), 24);
  EXPECT_EQ(run.platform.frames().back().cursor_row, 24);
  EXPECT_EQ(run.state->store.window().target_handle, -1);
}

TEST(MainFlow, EnterWritesTheBlockOnlyWhenItChanged) {
  // The keys come in pairs, an option letter and then a choice. C and A store the archive mark as
  // off, which it already is, so ENTER finds the block unchanged; D and B turn the novice menu
  // off, which is a change.
  struct Case {
    const char* name;
    std::vector<KeyStroke> keys;
    bool written;
  };
  // The demo target's archive mark is off and its novice menu on.
  const std::vector<Case> cases = {
      {"ENTER first", {keys::ENTER}, false},
      {"a choice that stores what the file holds", {keys::C, keys::A, keys::ENTER}, false},
      {"a change", {keys::D, keys::B, keys::ENTER}, true},
  };
  for (const Case& c : cases) {
    ScriptedRun run;
    std::vector<std::pair<off_t, std::size_t>> writes;
    int syncs = 0;
    // The hooks note each call and then pass it to the real one, so the file still changes as it
    // would without them and can be compared afterwards.
    run.files.on_pwrite = [&](int fd, const void* bytes, std::size_t count, off_t offset) {
      writes.emplace_back(offset, count);
      return run.files.real.pwrite(fd, bytes, count, offset);
    };
    run.files.on_fsync = [&](int fd) {
      ++syncs;
      return run.files.real.fsync(fd);
    };
    for (const KeyStroke key : c.keys) run.platform.type({key});
    EXPECT_EQ(run_program(*run.state, {}), EXIT_DONE) << c.name;
    // A change of one option still writes the whole block, in a single call that starts right
    // behind the marker. Nothing else in the file may be written, and one fsync must follow.
    const std::vector<std::pair<off_t, std::size_t>> block_write = {
        {static_cast<off_t>(fixture::DEMO_SIGNATURE_AT + fixture::MARKER_SIZE), OPTIONS_BLOCK_SIZE}};
    EXPECT_EQ(writes, c.written ? block_write : decltype(writes){}) << c.name;
    EXPECT_EQ(syncs, c.written ? 1 : 0) << c.name;
    expect_closing_screen(run.screen(), DEMO_AREA2_COLOR);
    EXPECT_EQ(run.platform.frames().back().cursor_row, 24) << c.name;
    if (!c.written) {
      EXPECT_EQ(run.target(), run.original) << c.name;
    }
  }
}

TEST(MainFlow, TheFirstScreenIsTheMenuWithBlankSlotsAndHiddenCursor) {
  ScriptedRun run;
  run.run({keys::ESC});
  const auto& first = run.platform.frames().front();
  expect_menu_screen(first.screen);
  // Rows count from 0 and the bottom one is 24, so a cursor in row 25 is off the screen and cannot
  // be seen.
  EXPECT_EQ(first.cursor_row, 25);
  for (std::size_t row = 7; row <= 12; ++row) {
    // row_text leaves out trailing blanks, so the size shows where the visible text ends. The
    // labels end with a colon in column 38, which gives 39; row 7 goes on to the dash after DRIVE2
    // in column 62, which gives 63. Text in a slot would make the row longer.
    EXPECT_EQ(row_text(first.screen, row).size(), row == 7 ? 63U : 39U) << "slot text in row " << row;
  }
}

TEST(MainFlow, TheMenuIsDrawnInTheArea2ColorOnColorAndInGreyOtherwise) {
  for (const auto& [kind, attribute] :
       {std::pair{DisplayKind::color, DEMO_AREA2_COLOR}, std::pair{DisplayKind::black_and_white, std::uint8_t{0x07}},
        std::pair{DisplayKind::monochrome, std::uint8_t{0x07}}}) {
    ScriptedRun run(kind);
    run.run({keys::ESC});
    for (const Cell& cell : run.platform.frames().front().screen) {
      ASSERT_EQ(cell.attribute, attribute) << testing::kind_name(kind);
    }
    expect_closing_screen(run.screen(), attribute);
  }
}

TEST(MainFlow, KeysOutsideTheMenuOnlyRedrawIt) {
  ScriptedRun run;
  // The last key before ESC has both codes zero; like the others it must neither end the run nor
  // open a choice.
  EXPECT_EQ(run.run({keys::G, keys::SPACE, keys::F1, keys::UP, {0x00, 0x00}, keys::ESC}), EXIT_DONE);
  const auto& frames = run.platform.frames();
  const TextScreen& menu = run.frame_at_key(0).screen;
  expect_menu_screen(menu);
  // Up to the screen that took ESC, nothing but the menu was shown.
  const std::size_t at_esc = run.platform.frame_at_key(run.platform.keys_read() - 1).value();
  // ESC is the last key read, so its index is keys_read() - 1. Frames after at_esc belong to the
  // closing screen and are left out of the comparison.
  for (std::size_t i = 0; i <= at_esc; ++i) EXPECT_EQ(frames[i].screen, menu) << "frame " << i;
  expect_closing_screen(frames.back().screen, DEMO_AREA2_COLOR);
  EXPECT_EQ(run.target(), run.original);
}

TEST(MainFlow, TheCharacterCodeOfAMenuKeyIsNotLookedAt) {
  // An ENTER scan code with any character saves; an ESC scan code with any character quits.
  ScriptedRun save;
  EXPECT_EQ(save.run({{0x1C, 0x0A}}), EXIT_DONE);
  // One key read means that this ENTER ended the run by itself and was not passed over while the
  // program waited for another.
  EXPECT_EQ(save.platform.keys_read(), 1U);
  expect_closing_screen(save.platform.frames().back().screen, DEMO_AREA2_COLOR);
  ScriptedRun quit;
  EXPECT_EQ(quit.run({{0x01, 0x00}}), EXIT_DONE);
  EXPECT_EQ(quit.target(), quit.original);
}

// A file still open when the message goes out could be the one a message reaches.
TEST(MainFlow, StartUpFailuresCloseTheTargetThenPrintTheirMessageAloneAndDrawNothing) {
  struct Case {
    const char* name;
    DisplayKind display;
    bool make_target;
    std::vector<std::uint8_t> target;
    int status;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"unusable display", DisplayKind::unusable, true, fixture::make_target(3000, 10), EXIT_BAD_DISPLAY,
       "Incorrect video mode. Issue DOS command MODE MONO (mono) or MODE CO80 (color)."},
      {"no target",
       DisplayKind::color,
       false,
       {},
       EXIT_TARGET_NOT_OPENED,
       "Can't find VZ.EXE file.  Please make sure that the files VZ.EXE and             ZARUZ.EXE are both on "
       "the CURRENT directory, as described in the User's Manual."},
      {"no marker", DisplayKind::color, true, fixture::make_target_without_marker(3000), EXIT_OPTIONS_NOT_FOUND,
       "Cannot find options data."},
  };
  for (const Case& c : cases) {
    ScriptedRun run(c.display, c.target);
    if (!c.make_target) ::unlink("vz.exe");
    // Holds the descriptors that are open at the moment: a successful open adds one, a close
    // removes it. Empty after the run means that what was opened has been closed, and the set
    // starts empty for the next case.
    std::set<int> open_files;
    bool closed_after_the_message = false;
    run.files.on_open = [&](const char* path, int flags) {
      const int fd = run.files.real.open(path, flags);
      if (fd >= 0) open_files.insert(fd);
      return fd;
    };
    run.files.on_close = [&](int fd) {
      // Output that is already there when a close arrives shows the wrong order, even though the
      // set would still end up empty.
      if (!run.platform.standard_output().empty()) closed_after_the_message = true;
      open_files.erase(fd);
      return run.files.real.close(fd);
    };
    EXPECT_EQ(run.run({}), c.status) << c.name;
    EXPECT_TRUE(open_files.empty()) << c.name;
    EXPECT_FALSE(closed_after_the_message) << c.name;
    EXPECT_EQ(run.platform.standard_output(), c.message) << c.name;
    EXPECT_TRUE(run.platform.frames().empty()) << c.name;
    // Where the file was unlinked there is nothing to read back.
    if (c.make_target) {
      EXPECT_EQ(run.target(), c.target) << c.name;
    }
  }
}

TEST(MainFlow, ABadDisplayIsFoundBeforeTheTargetIsOpened) {
  ScriptedRun run(DisplayKind::unusable);
  int opens = 0;
  run.files.on_open = [&](const char* path, int flags) {
    ++opens;
    return run.files.real.open(path, flags);
  };
  EXPECT_EQ(run.run({}), EXIT_BAD_DISPLAY);
  // The status alone would not show the order, since the target exists here and could have been
  // opened and closed before the display was looked at.
  EXPECT_EQ(opens, 0);
}

}  // namespace
}  // namespace zaruz

// The real program in a pseudo-terminal: what a user sees and what ends up in the
// target file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pty_session.h"
#include "target_dir.h"
#include "target_generator/target_generator.h"

namespace zaruz::e2e {
namespace {

using testing::indexed_color;
using testing::rgb_color;
using testing::TargetDir;

// Ends at its last visible character because row_text cuts trailing blanks. The tests take this
// row as the sign that the menu is up.
const std::string MENU_ROW_7 = "(a) - Report hard disk drive letters  :  DRIVE1 -      DRIVE2 -";
// The leading blanks count in a comparison: row_text cuts only the trailing ones.
const std::string CLOSING_ROW_11 = "                       - CHOICE OF OPTIONS COMPLETED -";
const std::string CLOSING_ROW_12 = "                   THANK YOU FOR CHOOSING TARVELIN ROSTER!";

std::string repeated(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// Carries no line end; the start-up test appends "\r\n" to each message itself.
const std::string BAD_VIDEO_MODE = "Incorrect video mode. Issue DOS command MODE MONO (mono) or MODE CO80 (color).";
// As DOS showed it: its first 80 columns fill a row, and "ZARUZ.EXE" begins the
// second; on the terminal the row's trailing blanks are dropped.
const std::string TARGET_NOT_OPENED =
    "Can't find VZ.EXE file.  Please make sure that the files VZ.EXE and\r\n"
    "ZARUZ.EXE are both on the CURRENT directory, as described in the User's Manual.";

// A demo target in a fresh directory, with what the file looked like before the run.
struct DemoTarget {
  // The body runs after both members are initialized, so `original` is filled when it is written.
  // Declare a DemoTarget before its PtySession: locals are destroyed in reverse order, so a
  // program still running is killed before its folder object goes.
  DemoTarget() { dir.write("vz.exe", original); }

  // Reads the file anew on each call, so a comparison with `original` shows what the run left on
  // disk.
  [[nodiscard]] std::vector<std::uint8_t> bytes() const { return dir.read("vz.exe"); }
  [[nodiscard]] struct stat status() const {
    // The word `struct` is needed: the function stat hides the type of the same name.
    struct stat status {};
    ::stat((dir.path() / "vz.exe").c_str(), &status);
    return status;
  }

  TargetDir dir;
  std::vector<std::uint8_t> original = fixture::make_target(fixture::DEMO_TARGET_SIZE, fixture::DEMO_SIGNATURE_AT);
};

SpawnOptions options_in(const TargetDir& dir) {
  SpawnOptions options;
  options.directory = dir.path();
  return options;
}

// Row 7 can arrive while the rows below it are still on their way, so the quiet wait follows. When
// the row never shows, && skips the second wait. Each of the two has its own time limit.
bool wait_for_menu(PtySession& zaruz) { return zaruz.wait_for_text(7, MENU_ROW_7) && zaruz.wait_quiet(); }

void expect_menu_text(const PtySession& zaruz) {
  EXPECT_EQ(zaruz.row_text(0), "This is the Tarvelin Roster options program.  You will find an explanation of");
  EXPECT_EQ(zaruz.row_text(3), "session without saving any changes, hit the ESC key.");
  EXPECT_EQ(zaruz.row_text(6), repeated("\u2550", 80));
  EXPECT_EQ(zaruz.row_text(7), MENU_ROW_7);
  EXPECT_EQ(zaruz.row_text(12), "(f) - Turn time display on/off        :");
  EXPECT_EQ(zaruz.row_text(13), repeated("\u2550", 80));
  EXPECT_EQ(zaruz.row_text(20), "");
  EXPECT_EQ(zaruz.row_text(24), "Letter: choose an option     ENTER: save and leave     ESC: leave without saving");
}

// The closing screen, a visible cursor below it, the modes as they were.
void expect_clean_end(const PtySession& zaruz) {
  // Valid only after wait_exit, which reads the output to its end, and only for a terminal of 25
  // rows, where row 24 is the last.
  EXPECT_EQ(zaruz.row_text(11), CLOSING_ROW_11);
  EXPECT_EQ(zaruz.row_text(12), CLOSING_ROW_12);
  // The menu's first option stood here, so an empty row shows that the menu was cleared and not
  // just written over.
  EXPECT_EQ(zaruz.row_text(7), "");
  EXPECT_EQ(zaruz.cursor().row, 24);
  EXPECT_EQ(zaruz.cursor().column, 0);
  EXPECT_TRUE(zaruz.cursor().visible);
  // The shell's prompt lands on row 24: in the terminal's own colors, like its own.
  for (int column = 0; column < 80; ++column) {
    EXPECT_EQ(zaruz.cell(24, column).background, ShownColor{}) << "row 24, column " << column;
  }
  // Compared with row 11 instead of a fixed color, so the check does not depend on how many colors
  // the terminal type has.
  EXPECT_EQ(zaruz.cell(23, 0).background, zaruz.cell(11, 0).background) << "rows 0 to 23 stay as they are";
  EXPECT_EQ(modes_difference(zaruz.modes_at_start(), zaruz.terminal_modes()), "");
  EXPECT_NE(zaruz.output().rfind("\x1B[<u"), std::string::npos) << "the kitty keyboard request was not taken back";
}

TEST(TerminalRun, TheMenuShowsItsCharactersAndColorsCellByCell) {
  // The same 0x17 looks different at each color depth. Its high digit 1 is DOS blue and its low
  // digit 7 is light grey. In the 256-color palette, index 19 is 16 + 3, the fourth step of pure
  // blue, and 248 is 232 + 16, a grey of level 8 + 16 * 10 = 168. With 8 or 16 colors blue becomes
  // 4, because ANSI counts it so where DOS counts 1. An empty `colorterm` leaves COLORTERM unset.
  struct Case {
    const char* what;
    const char* term;
    const char* colorterm;
    ShownColor foreground;
    ShownColor background;
  };
  // The demo target's area 2 color is 0x17: light grey on blue.
  const Case cases[] = {
      {"true color", "xterm-256color", "truecolor", rgb_color(0xAAAAAA), rgb_color(0x0000AA)},
      {"256 colors", "xterm-256color", "", indexed_color(248), indexed_color(19)},
      {"16 colors", "rxvt-unicode", "", indexed_color(7), indexed_color(4)},
      {"8 colors", "xterm", "", indexed_color(7), indexed_color(4)},
      {"monochrome", "vt100", "", ShownColor{}, ShownColor{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DemoTarget target;
    SpawnOptions options = options_in(target.dir);
    options.environment["TERM"] = c.term;
    if (*c.colorterm != '\0') options.environment["COLORTERM"] = c.colorterm;
    PtySession zaruz(options);
    ASSERT_TRUE(wait_for_menu(zaruz)) << zaruz.error_output();
    expect_menu_text(zaruz);
    // Takes in blank cells such as (20, 40) and the last column, because the background must be
    // painted where no text stands too. The first pair is spelt out to give the type for the
    // braces after it.
    for (const auto& [row, column] : {std::pair{0, 0}, {6, 79}, {7, 38}, {20, 40}, {24, 79}, {4, 0}}) {
      const ShownCell cell = zaruz.cell(row, column);
      EXPECT_EQ(cell.background, c.background)
          << "row " << row << " column " << column << ": " << testing::describe(cell.background);
      // In 0x17, binary 0001 0111, the blink bit (7) and the bright bit (3) are both clear.
      // Reverse would swap the two colors that the checks compare.
      EXPECT_FALSE(cell.reverse || cell.blink || cell.bold) << "row " << row << " column " << column;
    }
    // Only cells that hold a character: the first letter of the text, the end of the box line and
    // the colon at column 38 of row 7. A foreground cannot be seen on a blank.
    for (const auto& [row, column] : {std::pair{0, 0}, {6, 79}, {7, 38}}) {
      EXPECT_EQ(zaruz.cell(row, column).foreground, c.foreground)
          << "row " << row << " column " << column << ": " << testing::describe(zaruz.cell(row, column).foreground);
    }
    EXPECT_FALSE(zaruz.cursor().visible);
    zaruz.send(keys::ESC);
    EXPECT_EQ(zaruz.wait_exit().code, 0);
  }
}

TEST(TerminalRun, WithoutAUtf8LocaleTheBoxLinesAreAscii) {
  DemoTarget target;
  SpawnOptions options = options_in(target.dir);
  // Replaces the C.UTF-8 that SpawnOptions sets by default.
  options.environment["LANG"] = "C";
  PtySession zaruz(options);
  ASSERT_TRUE(wait_for_menu(zaruz));
  EXPECT_EQ(zaruz.row_text(6), std::string(80, '='));
  EXPECT_EQ(zaruz.row_text(13), std::string(80, '='));
  const std::string& output = zaruz.output();
  // Counts in the raw output, so a stray byte is found even if it never stayed on the screen. The
  // cast matters where char is signed: 0xE2 would be -30 there and would never reach 0x80.
  EXPECT_EQ(
      std::count_if(output.begin(), output.end(), [](char byte) { return static_cast<unsigned char>(byte) >= 0x80; }),
      0)
      << "bytes outside ASCII";
  zaruz.send(keys::ESC);
  EXPECT_EQ(zaruz.wait_exit().code, 0);
}

TEST(TerminalRun, StartUpScrollsTheUsersScreenAwayAndAsksForKittyKeys) {
  DemoTarget target;
  PtySession zaruz(options_in(target.dir));
  // Goes to the display only and is not added to output(), so the check of the first 35 bytes
  // below still sees the program's own bytes alone.
  zaruz.draw_on_display("user@host:~$ ls\r\nvz.exe\r\nuser@host:~$ zaruz\r\n");
  ASSERT_TRUE(wait_for_menu(zaruz));
  // 35 is 25 line feeds, 6 bytes of "\x1B[>29u" and 4 of "\x1B[?u". The line feeds are expected
  // bare: if the terminal still turned "\n" into "\r\n" at this point, carriage returns would
  // stand between them.
  EXPECT_EQ(zaruz.output().substr(0, 35), repeated("\n", 25) + "\x1B[>29u\x1B[?u");
  // The three shell lines leave the cursor on row 3. Of the 25 line feeds, 21 bring it down to row
  // 24 and the other 4 scroll, so the three lines and one blank row move into the scrollback.
  const std::vector<std::string> expected = {"user@host:~$ ls", "vz.exe", "user@host:~$ zaruz", ""};
  EXPECT_EQ(zaruz.display().scrollback(), expected);
  zaruz.send(keys::ESC);
  EXPECT_EQ(zaruz.wait_exit().code, 0);
}

TEST(TerminalRun, EscOrEnterAsTheFirstKeyEndsCleanlyAndLeavesTheBytes) {
  for (const std::string_view key : {keys::ESC, keys::ENTER}) {
    SCOPED_TRACE(key == keys::ESC ? "ESC" : "ENTER");
    DemoTarget target;
    PtySession zaruz(options_in(target.dir));
    ASSERT_TRUE(wait_for_menu(zaruz)) << zaruz.error_output();
    zaruz.send(key);
    const ExitStatus status = zaruz.wait_exit();
    EXPECT_TRUE(status.exited);
    EXPECT_EQ(status.code, 0) << zaruz.error_output();
    // ENTER saves, but no option was changed, so even then the bytes must equal the original.
    EXPECT_EQ(target.bytes(), target.original);
    expect_clean_end(zaruz);
  }
}

TEST(TerminalRun, ACursorKeyAndCtrlKeysAreKeysNotTheEnd) {
  DemoTarget target;
  PtySession zaruz(options_in(target.dir));
  ASSERT_TRUE(wait_for_menu(zaruz));
  for (const std::string_view key :
       {keys::UP, keys::F1, keys::CTRL_Z, keys::CTRL_BACKSLASH, std::string_view("\x13")}) {
    zaruz.send(key);
    ASSERT_TRUE(zaruz.wait_quiet());
    EXPECT_TRUE(zaruz.running());
    expect_menu_text(zaruz);
  }
  // Ctrl+C is the C key with Ctrl: option (c); so is the kitty protocol's Ctrl+C,
  // and its ESC needs no quiet time.
  for (const std::string_view ctrl_c : {keys::CTRL_C, std::string_view("\x1B[99;5u")}) {
    // In the kitty form, 99 is the code point of "c", and 5 is 1 plus 4, the value for Ctrl.
    zaruz.send(ctrl_c);
    ASSERT_TRUE(zaruz.wait_for_text(8, "Please give your choice for indicating the archive attribute"));
    // Each form of Ctrl+C is paired with the ESC of the same kind; 27 is the code point of ESC. It
    // closes only the dialog, so the menu must return before the next round.
    zaruz.send(ctrl_c == keys::CTRL_C ? keys::ESC : std::string_view("\x1B[27u"));
    ASSERT_TRUE(wait_for_menu(zaruz));
  }
  zaruz.send(keys::ESC);
  EXPECT_EQ(zaruz.wait_exit().code, 0);
  EXPECT_EQ(target.bytes(), target.original);
}

// The display is wiped before each resize, so only a redraw brings the menu back.
TEST(TerminalRun, AResizeRedrawsTheWholeScreenAndIsNoKeyAndTooSmallSaysSo) {
  DemoTarget target;
  PtySession zaruz(options_in(target.dir));
  ASSERT_TRUE(wait_for_menu(zaruz));
  // The color reset comes before the erase, because an erase can fill the cells with the
  // background in force at that moment.
  constexpr std::string_view WIPE = "\x1B[0m\x1B[2J";

  zaruz.draw_on_display(WIPE);
  zaruz.resize(30, 100);
  ASSERT_TRUE(wait_for_menu(zaruz));
  expect_menu_text(zaruz);
  // Row 27 exists only in the taller window. The menu keeps its 25 rows, and what lies below them
  // stays blank.
  EXPECT_EQ(zaruz.row_text(27), "");

  // Too small: only why, on a cleared screen in the terminal's own colors; keys
  // keep working blind, and the screen comes back as it is once there is room.
  zaruz.resize(20, 70);
  // resize takes rows first, while the notice names columns first: resize(20, 70) reads "70 x 20".
  ASSERT_TRUE(zaruz.wait_for_text(0, "zaruz needs a window of at least 80 x 25; this one is 70 x 20."));
  ASSERT_TRUE(zaruz.wait_quiet());
  EXPECT_TRUE(zaruz.running());
  EXPECT_EQ(zaruz.row_text(1), "Make the window larger, or press ESC to leave without saving.");
  for (int row = 2; row < 20; ++row) EXPECT_EQ(zaruz.row_text(row), "") << "row " << row;
  EXPECT_EQ(zaruz.cell(0, 0).background, ShownColor{});
  EXPECT_FALSE(zaruz.cursor().visible);
  // Opens the (d) dialog unseen. The notice must not change now; the proof that the key was taken
  // is the dialog's text on row 8 once the window has grown again.
  zaruz.send("d");
  ASSERT_TRUE(zaruz.wait_quiet());
  EXPECT_EQ(zaruz.row_text(0), "zaruz needs a window of at least 80 x 25; this one is 70 x 20.");

  zaruz.draw_on_display(WIPE);
  zaruz.resize(25, 80);
  ASSERT_TRUE(zaruz.wait_for_text(8, "Do you want to have the novice menu"));
  // The last column of the dialog's row must be painted too; the wipe had set it back to the
  // terminal's default color.
  EXPECT_EQ(zaruz.cell(8, 79).background, indexed_color(19));
  // Closes the dialog only. It takes the second ESC, sent from the menu, to end the program.
  zaruz.send(keys::ESC);
  ASSERT_TRUE(wait_for_menu(zaruz));
  expect_menu_text(zaruz);

  zaruz.send(keys::ESC);
  EXPECT_EQ(zaruz.wait_exit().code, 0);
  expect_clean_end(zaruz);
}

// The text of CLOSING_ROW_11 and CLOSING_ROW_12 as raw output bytes. Each line ends in "\r\n"
// because it is printed after the terminal is restored, when "\n" is expanded again.
constexpr std::string_view CLOSING_LINES =
    "                       - CHOICE OF OPTIONS COMPLETED -\r\n"
    "                   THANK YOU FOR CHOOSING TARVELIN ROSTER!\r\n";
constexpr std::string_view SMALL_NOTICE_END = "Make the window larger, or press ESC to leave without saving.";

// A window that opens smaller than the screen is a state, not a failure: the notice
// until it is large enough, then the menu.
TEST(TerminalRun, AWindowTooSmallAtStartShowsTheNoticeUntilItGrows) {
  DemoTarget target;
  SpawnOptions options = options_in(target.dir);
  // One row short while the width of 80 is enough, so too little height alone must bring up the
  // notice, and a single added row must be enough for the menu.
  options.rows = 24;
  PtySession zaruz(options);
  ASSERT_TRUE(zaruz.wait_for_text(0, "zaruz needs a window of at least 80 x 25; this one is 80 x 24."));
  EXPECT_EQ(zaruz.row_text(1), SMALL_NOTICE_END);
  EXPECT_EQ(zaruz.cell(0, 0).background, ShownColor{});
  EXPECT_TRUE(zaruz.running());

  zaruz.resize(25, 80);
  ASSERT_TRUE(wait_for_menu(zaruz));
  expect_menu_text(zaruz);
  zaruz.send(keys::ESC);
  EXPECT_EQ(zaruz.wait_exit().code, 0);
  EXPECT_EQ(target.bytes(), target.original);
}

// The keys keep their meaning while the window is small, and the closing lines
// that could not be shown are printed once the terminal is restored.
TEST(TerminalRun, KeysWorkInASmallWindowAndTheOutcomeIsPrinted) {
  // `keys` are sent one by one in order. `changed` tells whether the file must differ from the
  // original afterwards: "d", "b" and ENTER turn the novice menu off and save it, while ESC leaves
  // without saving.
  struct Case {
    const char* what;
    std::vector<std::string_view> keys;
    std::string_view closing;
    bool changed;
  };
  const std::vector<Case> cases = {
      {"ESC leaves", {keys::ESC}, CLOSING_LINES, false},
      {"a change saved with ENTER", {"d", "b", keys::ENTER}, CLOSING_LINES, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DemoTarget target;
    SpawnOptions options = options_in(target.dir);
    options.rows = 20;
    options.columns = 70;
    PtySession zaruz(options);
    ASSERT_TRUE(zaruz.wait_for_text(0, "zaruz needs a window of at least 80 x 25; this one is 70 x 20."));
    // No wait for text is possible between the keys, because the notice stays the same whatever
    // they do. The 60 ms that send() waits by default is all that separates them.
    for (const std::string_view key : c.keys) zaruz.send(key);
    const ExitStatus status = zaruz.wait_exit();
    EXPECT_EQ(status.code, 0);
    // Compares two truth values: the bytes must differ exactly when the case expects a saved
    // change.
    EXPECT_EQ(target.bytes() != target.original, c.changed);
    EXPECT_EQ(modes_difference(zaruz.modes_at_start(), zaruz.terminal_modes()), "");
    // Searches the raw output because a 70 x 20 terminal has no row 24 and cannot hold the closing
    // screen that expect_clean_end looks for.
    EXPECT_NE(zaruz.output().find(c.closing), std::string::npos) << zaruz.output();
  }
}

TEST(TerminalRun, AStopSignalRestoresTheTerminalAndWritesNothing) {
  const std::pair<int, std::string_view> signals[] = {
      {SIGTERM, "TERM"}, {SIGHUP, "HUP"}, {SIGINT, "INT"}, {SIGQUIT, "QUIT"}};
  for (const auto& [signal, name] : signals) {
    SCOPED_TRACE(::strsignal(signal));
    DemoTarget target;
    // Taken before the program starts, so that a write at any point of the run would show in the
    // times.
    const struct stat before = target.status();
    PtySession zaruz(options_in(target.dir));
    ASSERT_TRUE(wait_for_menu(zaruz));
    // A change in memory that ENTER would save.
    zaruz.send("d");
    // The answer goes out only once the dialog shows it, and the signal only once the menu shows
    // YES, so the unsaved change surely exists when the signal arrives.
    ASSERT_TRUE(zaruz.wait_for_text(11, "(a) - yes"));
    zaruz.send("a");
    ASSERT_TRUE(zaruz.wait_for_text(10, "YES"));

    zaruz.send_signal(signal);
    const ExitStatus status = zaruz.wait_exit();
    EXPECT_TRUE(status.exited) << "killed by signal " << status.signal;
    // The shell's convention, here as a normal exit and not as a death by the signal: SIGHUP (1)
    // gives 129, SIGINT (2) 130, SIGQUIT (3) 131 and SIGTERM (15) 143.
    EXPECT_EQ(status.code, 128 + signal);
    EXPECT_EQ(zaruz.error_output(), "zaruz: ended by signal " + std::string(name) + "; nothing was written\n");
    EXPECT_EQ(target.bytes(), target.original);
    const struct stat after = target.status();
    // The byte comparison cannot tell an untouched file from one rewritten with the same content,
    // but the times can. The change time counts most, since a program cannot set it back as it can
    // the modification time.
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
    EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
    EXPECT_EQ(modes_difference(zaruz.modes_at_start(), zaruz.terminal_modes()), "");
    EXPECT_TRUE(zaruz.cursor().visible);
    EXPECT_EQ(zaruz.cursor().row, 24);
  }
}

TEST(TerminalRun, ClosingTheTerminalEndsTheRunWithoutWriting) {
  DemoTarget target;
  PtySession zaruz(options_in(target.dir));
  ASSERT_TRUE(wait_for_menu(zaruz));
  zaruz.send("d");
  zaruz.send("a");
  zaruz.hang_up();
  const ExitStatus status = zaruz.wait_exit();
  EXPECT_TRUE(status.exited) << "killed by signal " << status.signal;
  // 128 + 1 = 129, the same status as for a SIGHUP sent directly. The screen and the modes are not
  // checked here, because the terminal is gone.
  EXPECT_EQ(status.code, 128 + SIGHUP);
  EXPECT_EQ(target.bytes(), target.original);
}

// Under nohup the hang-up is no signal: the end of input ends the run as ESC does.
TEST(TerminalRun, TheEndOfTheTerminalsInputEndsTheRunAsEscDoes) {
  DemoTarget target;
  SpawnOptions options = options_in(target.dir);
  // An ignored signal stays ignored across exec, so the program starts with SIGHUP already without
  // effect.
  options.ignored_signals = {SIGHUP};
  PtySession zaruz(options);
  ASSERT_TRUE(wait_for_menu(zaruz));
  zaruz.send("d");
  ASSERT_TRUE(zaruz.wait_for_text(11, "(a) - yes"));
  // Comes while the dialog is still open and unanswered, so the end of input has to lead out of
  // the dialog and the menu alike. The status is then 0, not the 129 of a hang-up signal.
  zaruz.hang_up();
  const ExitStatus status = zaruz.wait_exit();
  EXPECT_TRUE(status.exited) << "killed by signal " << status.signal;
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(target.bytes(), target.original);
}

TEST(TerminalRun, AfterAStopAndContinueTheScreenComesBackWhole) {
  for (const int stop : {SIGSTOP, SIGTSTP}) {
    SCOPED_TRACE(::strsignal(stop));
    DemoTarget target;
    PtySession zaruz(options_in(target.dir));
    ASSERT_TRUE(wait_for_menu(zaruz));
    zaruz.send_signal(stop);
    // SIGSTOP cannot be caught, so a stop is certain and can be waited for. SIGTSTP can be caught,
    // and the program may first send output of its own, so here the test waits until nothing more
    // comes.
    if (stop == SIGSTOP) {
      ASSERT_TRUE(zaruz.wait_stopped());
    } else {
      ASSERT_TRUE(zaruz.wait_quiet());
    }
    // Meanwhile the shell writes over the screen.
    zaruz.draw_on_display("\x1B[0m\x1B[2J\x1B[H[1]+  Stopped                 zaruz\r\n$ fg\r\n");
    zaruz.send_signal(SIGCONT);
    // The shell's text began by erasing the screen, row 7 included, so this wait can succeed only
    // on a menu drawn after SIGCONT.
    ASSERT_TRUE(wait_for_menu(zaruz));
    expect_menu_text(zaruz);
    // A color check besides the text: the erase left this cell in the default color, so index 19
    // shows that the background was painted again.
    EXPECT_EQ(zaruz.cell(2, 78).background, indexed_color(19));
    EXPECT_FALSE(zaruz.cursor().visible);
    zaruz.send(keys::ESC);
    EXPECT_EQ(zaruz.wait_exit().code, 0);
    expect_clean_end(zaruz);
  }
}

TEST(TerminalRun, StartUpFailuresPrintTheirMessageOnItsOwnLineAndTheirCauseAndTouchNothing) {
  // `message` goes to the terminal and `cause` to standard error. The status tells the kinds
  // apart: 1 for a display that cannot be used, 2 for a missing target, 3 for a target without the
  // marker. `adjust` is a plain function pointer, so its lambdas cannot capture anything.
  struct Case {
    const char* what;
    std::string message;
    std::string cause;
    int status;
    bool with_target;
    bool with_marker;
    void (*adjust)(SpawnOptions&);
  };
  const std::string bad_display = BAD_VIDEO_MODE;
  const Case cases[] = {
      {"no vz.exe", TARGET_NOT_OPENED, "no vz.exe in the current folder", 2, false, false, [](SpawnOptions&) {}},
      {"no options marker", "Cannot find options data.", "vz.exe: no options data in its first 2500 bytes", 3, true,
       false, [](SpawnOptions&) {}},
      {"TERM=dumb", bad_display, "TERM=dumb cannot place the cursor", 1, true, true,
       [](SpawnOptions& o) { o.environment["TERM"] = "dumb"; }},
      {"unknown TERM", bad_display, "TERM=no-such-term is not a terminal type that this system knows", 1, true, true,
       [](SpawnOptions& o) { o.environment["TERM"] = "no-such-term"; }},
      {"no TERM", bad_display, "TERM is not set, so the terminal cannot be driven", 1, true, true,
       [](SpawnOptions& o) { o.environment.erase("TERM"); }},
      // The target is checked before the size, so a missing file is told at once.
      {"no vz.exe in a small window", TARGET_NOT_OPENED, "no vz.exe in the current folder", 2, false, false,
       [](SpawnOptions& o) { o.rows = 24; }},
      {"input not a terminal", bad_display, "standard input is not a terminal", 1, true, true,
       [](SpawnOptions& o) { o.input_not_a_terminal = true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TargetDir dir;
    if (c.with_target) {
      dir.write("vz.exe", c.with_marker ? fixture::make_target(fixture::DEMO_TARGET_SIZE, fixture::DEMO_SIGNATURE_AT)
                                        : fixture::make_target_without_marker(fixture::DEMO_TARGET_SIZE));
    }
    const std::vector<std::uint8_t> before = dir.read("vz.exe");
    SpawnOptions options = options_in(dir);
    // Runs after the defaults are set, so a case can replace them or, as with "no TERM", take one
    // away.
    c.adjust(options);
    PtySession zaruz(options);
    const ExitStatus status = zaruz.wait_exit();
    EXPECT_TRUE(status.exited);
    EXPECT_EQ(status.code, c.status) << zaruz.error_output();
    // Compares the whole output, not a part of it: the run must fail before it sends the line
    // feeds and key requests of a normal start.
    EXPECT_EQ(zaruz.output(), c.message + "\r\n");
    EXPECT_EQ(zaruz.error_output(), "zaruz: " + c.cause + "\n");
    EXPECT_EQ(modes_difference(zaruz.modes_at_start(), zaruz.terminal_modes()), "");
    EXPECT_EQ(dir.read("vz.exe"), before);
  }
}

// The message's padding to DOS's 80 columns would show as a run of blanks in a
// wider window.
TEST(TerminalRun, ADosMessageInAWideWindowShowsTheLinesDosShowed) {
  // Left empty on purpose: the missing vz.exe is what brings up the two-line message.
  TargetDir dir;
  SpawnOptions options = options_in(dir);
  options.columns = 150;
  PtySession zaruz(options);
  EXPECT_EQ(zaruz.wait_exit().code, 2);
  EXPECT_EQ(zaruz.row_text(0), "Can't find VZ.EXE file.  Please make sure that the files VZ.EXE and");
  // With padding in place of a line break, this text would start at column 80 of row 0, as a
  // window of 150 columns has room for it there.
  EXPECT_EQ(zaruz.row_text(1), "ZARUZ.EXE are both on the CURRENT directory, as described in the User's Manual.");
  EXPECT_EQ(zaruz.row_text(2), "");
  // Both lines end with a line break, so the cursor rests at the start of the third row, where the
  // shell's prompt would follow.
  EXPECT_EQ(zaruz.cursor().row, 2);
  EXPECT_EQ(zaruz.cursor().column, 0);
  EXPECT_EQ(zaruz.error_output(), "zaruz: no vz.exe in the current folder\n");
}

}  // namespace
}  // namespace zaruz::e2e

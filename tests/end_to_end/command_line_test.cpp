// The real program as a script or a user at the shell runs it, with no terminal:
// the command line, the settings as text, and what each failure says.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include <fstream>

#include <string>
#include <vector>

#include "command_run.h"
#include "main_flow/command_line.h"
#include "target_dir.h"
#include "target_generator/target_generator.h"

namespace zaruz::e2e {
namespace {

using testing::TargetDir;

// Starts the program as a child process and compares its exit status, its two output streams and
// the bytes left in the target. The table-driven tests give each case its own folder, so no case
// sees what another saved. Expected files are built from demo() by changing single bytes at
// BLOCK_AT plus an offset; BLOCK_AT is the first byte after the marker in the demo target. Tests
// of locks, permissions and failing system calls bring in python3, qemu-nbd, setpriv and strace to
// create those conditions from outside.
constexpr std::size_t BLOCK_AT = fixture::DEMO_SIGNATURE_AT + fixture::MARKER_SIZE;
// Ends the messages about the shape of the command line. A bad setting name or value also gives
// status 64 but comes without this line.
const std::string TRY_HELP = "Try 'zaruz --help' for more information.\n";
const std::string SORT_VALUES =
    "(one of: filename, filename-dirs-first, extension, size-smallest-first, size-largest-first)";

// Builds a new copy on each call, so a test may alter the result to make its expected bytes.
std::vector<std::uint8_t> demo() { return fixture::make_target(fixture::DEMO_TARGET_SIZE, fixture::DEMO_SIGNATURE_AT); }

// Goes to standard output with no line end when the menu is asked for without a terminal; the
// reason itself goes to standard error.
const std::string BAD_VIDEO_MODE = "Incorrect video mode. Issue DOS command MODE MONO (mono) or MODE CO80 (color).";

// A folder with the demo "vz.exe", a copy under another name, a subfolder with its
// own in upper case, an empty folder, a target without options data, a file whose
// name begins with a dash, and one marked read-only.
struct Workspace {
  Workspace() {
    dir.write("vz.exe", demo());
    dir.write("vz-copy.exe", demo());
    dir.write("-vz.exe", demo());
    std::filesystem::create_directory(dir.path() / "dos");
    dir.write("dos/VZ.EXE", demo());
    std::filesystem::create_directory(dir.path() / "empty");
    // Its 3000 bytes are more than the 2500 that the program's message says it looks through.
    dir.write("nodata.exe", fixture::make_target_without_marker(3000));
    // Root can open a file of mode 0444 for writing, so under root the refusal has to come from
    // looking at the mode and not from a failed open.
    dir.write("ro.exe", demo());
    ::chmod((dir.path() / "ro.exe").c_str(), 0444);
  }
  TargetDir dir;
};

// One run of the program: its arguments and everything it must answer.
struct ArgvCase {
  std::vector<std::string> argv;
  int status;
  // The value "<usage>" is a placeholder: the help text is then checked only by its start and one
  // status line.
  std::string out;
  std::string err;
};

TEST(CommandLine, EachArgumentListGetsItsStatusAndItsOutputAndLeavesTheTargetsAlone) {
  const std::string usage_start = "Usage: zaruz [PATH]";
  // The rows cover status 0 for success, 1 for a menu without a terminal, 2 for a target that
  // cannot be used, 3 for one without options data and 64 for a wrong command line. "--help=me"
  // counts as unknown because --help takes no value, and "--" lets a file name begin with a dash.
  const std::vector<ArgvCase> cases = {
      {{"--help"}, 0, "<usage>", ""},
      {{"-h"}, 0, "<usage>", ""},
      {{"--version"}, 0, "zaruz " ZARUZ_VERSION "\n", ""},
      {{"-V"}, 0, "zaruz " ZARUZ_VERSION "\n", ""},
      {{"--frob"}, 64, "", "zaruz: unknown option '--frob'\n" + TRY_HELP},
      {{"-x"}, 64, "", "zaruz: unknown option '-x'\n" + TRY_HELP},
      {{"--help=me"}, 64, "", "zaruz: unknown option '--help=me'\n" + TRY_HELP},
      {{"a", "b"}, 64, "", "zaruz: more than one path: 'a' 'b'\n" + TRY_HELP},
      {{"--set"}, 64, "", "zaruz: option '--set' requires an argument\n" + TRY_HELP},
      {{"--set-from"}, 64, "", "zaruz: option '--set-from' requires an argument\n" + TRY_HELP},
      {{"--show", "--set", "time=on"}, 64, "", "zaruz: --show and --set cannot be used together\n" + TRY_HELP},
      {{}, 1, BAD_VIDEO_MODE, "zaruz: standard input is not a terminal\n"},
      {{"vz-copy.exe"}, 1, BAD_VIDEO_MODE, "zaruz: standard input is not a terminal\n"},
      {{"--show"}, 0, DEMO_SETTINGS, ""},
      {{"--show", "vz-copy.exe"}, 0, DEMO_SETTINGS, ""},
      {{"--show", "dos"}, 0, DEMO_SETTINGS, ""},
      {{"--show", "--", "-vz.exe"}, 0, DEMO_SETTINGS, ""},
      {{"--show", "ro.exe"}, 0, DEMO_SETTINGS, ""},
      {{"--show", "missing.exe"}, 2, "", "zaruz: missing.exe: No such file or directory\n"},
      {{"--show", "empty"}, 2, "", "zaruz: no vz.exe in empty\n"},
      {{"--show", "nodata.exe"}, 3, "", "zaruz: nodata.exe: no options data in its first 2500 bytes\n"},
      {{"--set", "time=off", "ro.exe"}, 2, "", "zaruz: ro.exe: marked read-only\n"},
      {{"--set", "time=off", "empty/"}, 2, "", "zaruz: no vz.exe in empty/\n"},
      {{"--set", "sort=date"}, 64, "", "zaruz: --set 'sort=date': bad value 'date' for sort " + SORT_VALUES + "\n"},
  };
  for (const ArgvCase& c : cases) {
    std::string shown;
    for (const std::string& word : c.argv) shown += " " + word;
    // Made anew for each case, so a wrong write in one case cannot disturb the next.
    Workspace space;
    const auto before = space.dir.read("vz.exe");
    const CommandResult result = run_zaruz(c.argv, space.dir.path());
    EXPECT_EQ(result.status, c.status) << "zaruz" << shown << "\n" << result.err;
    // The layout of the help has a test of its own, so this only tells it apart from other output.
    if (c.out == "<usage>") {
      EXPECT_EQ(result.out.rfind(usage_start, 0), 0U) << "zaruz" << shown;
      EXPECT_NE(result.out.find("  64 "), std::string::npos) << "zaruz" << shown;
    } else {
      EXPECT_EQ(result.out, c.out) << "zaruz" << shown;
    }
    EXPECT_EQ(result.err, c.err) << "zaruz" << shown;
    // The three targets started with equal bytes, so one copy taken before the run serves for all
    // of them.
    EXPECT_EQ(space.dir.read("vz.exe"), before) << "zaruz" << shown;
    EXPECT_EQ(space.dir.read("vz-copy.exe"), before) << "zaruz" << shown;
    EXPECT_EQ(space.dir.read("dos/VZ.EXE"), before) << "zaruz" << shown;
  }
}

// --help and --version stand alone: whatever else came with them would go undone.
TEST(CommandLine, HelpAndVersionWithAnythingElseAreUsageErrors) {
  // The message names the first help or version option from the left: "-h --help" blames -h and
  // "--version --help" blames --version. Even a lone "--" counts as another argument.
  const std::vector<ArgvCase> cases = {
      {{"--help", "vz-copy.exe"}, 64, "", "zaruz: --help cannot be used with other arguments\n" + TRY_HELP},
      {{"vz-copy.exe", "--help"}, 64, "", "zaruz: --help cannot be used with other arguments\n" + TRY_HELP},
      {{"--show", "--help"}, 64, "", "zaruz: --help cannot be used with other arguments\n" + TRY_HELP},
      {{"--set", "time=off", "-h"}, 64, "", "zaruz: -h cannot be used with other arguments\n" + TRY_HELP},
      {{"-h", "--help"}, 64, "", "zaruz: -h cannot be used with other arguments\n" + TRY_HELP},
      {{"--help", "--"}, 64, "", "zaruz: --help cannot be used with other arguments\n" + TRY_HELP},
      {{"--version", "vz-copy.exe"}, 64, "", "zaruz: --version cannot be used with other arguments\n" + TRY_HELP},
      {{"-V", "--show"}, 64, "", "zaruz: -V cannot be used with other arguments\n" + TRY_HELP},
      {{"--version", "--help"}, 64, "", "zaruz: --version cannot be used with other arguments\n" + TRY_HELP},
      {{"--set-from", "-", "--version"}, 64, "", "zaruz: --version cannot be used with other arguments\n" + TRY_HELP},
      // After "--" it is a PATH like any other.
      {{"--", "--help"}, 1, BAD_VIDEO_MODE, "zaruz: standard input is not a terminal\n"},
  };
  for (const ArgvCase& c : cases) {
    std::string shown;
    for (const std::string& word : c.argv) shown += " " + word;
    Workspace space;
    const auto before = space.dir.read("vz-copy.exe");
    // The settings on standard input give "--set-from -" something to store, so the unchanged
    // files below show that it was not carried out.
    const CommandResult result = run_zaruz(c.argv, space.dir.path(), "time=off\n");
    EXPECT_EQ(result.status, c.status) << "zaruz" << shown;
    EXPECT_EQ(result.out, c.out) << "zaruz" << shown;
    EXPECT_EQ(result.err, c.err) << "zaruz" << shown;
    EXPECT_EQ(space.dir.read("vz.exe"), before) << "zaruz" << shown;
    EXPECT_EQ(space.dir.read("vz-copy.exe"), before) << "zaruz" << shown;
  }
}

// An 80 x 24 window, the common default, shows the whole help without a wrapped
// line and without scrolling its first line away.
TEST(CommandLine, HelpFitsAnEightyByTwentyFourWindowAndListsEveryOptionAndStatus) {
  TargetDir dir;
  const CommandResult result = run_zaruz({"--help"}, dir.path());
  ASSERT_EQ(result.status, 0);
  // The loop below needs this: without a final line end, find would return npos, end + 1 would
  // wrap to 0, and the loop would start over without end.
  ASSERT_TRUE(result.out.ends_with("\n"));
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < result.out.size();) {
    const std::size_t end = result.out.find('\n', start);
    lines.push_back(result.out.substr(start, end - start));
    start = end + 1;
  }
  EXPECT_LE(lines.size(), 24U) << result.out;
  for (const std::string& line : lines) {
    std::size_t columns = 0;
    // Counts the bytes that do not continue a UTF-8 character, those not of the form 10xxxxxx, so
    // a two-byte letter such as C3 A9 adds one column.
    for (const char c : line) columns += (static_cast<unsigned char>(c) & 0xC0U) != 0x80U ? 1 : 0;
    EXPECT_LE(columns, 79U) << line;
    // A tab would be counted as one column but can take up to eight on the screen.
    EXPECT_EQ(line.find('\t'), std::string::npos) << line;
  }
  // Goes through the program's own option table, so an option added there without a line in the
  // help fails here.
  for (const Option& option : OPTIONS) {
    std::string shown = "--" + std::string(option.long_name);
    if (!option.value_name.empty()) shown += " " + std::string(option.value_name);
    // A short name of 0 means there is none. With 'h' and "help" the text looked for is "-h,
    // --help", set off by two spaces on each side.
    if (option.short_name != 0) shown = std::string{'-', option.short_name} + ", " + shown;
    EXPECT_NE(result.out.find("  " + shown + "  "), std::string::npos) << shown;
  }
  for (const std::string status : {"0", "1", "2", "3", "4", "64", "74", "128+N"}) {
    // The line start in front and the space behind keep status 4 from being found inside 64.
    EXPECT_NE(result.out.find("\n  " + status + " "), std::string::npos) << "status " << status;
  }
  EXPECT_NE(result.out.find("zaruz(1)"), std::string::npos);
}

// One setting as the user writes it, and the bytes it must leave in the options block.
struct SetCase {
  std::string setting;
  std::vector<std::pair<std::size_t, std::uint8_t>> stored;  // block offset, byte
};

TEST(SettingsAsText, EachSettingStoresItsBytesAndNothingElse) {
  // Names and values are accepted in any mix of case. A color byte holds the foreground in its low
  // four bits, the background in the next three and blink in the top bit: yellow/red/blink is 0x0E
  // + 0x40 + 0x80 = 0xCE. Some settings fill two bytes, as sort does at 0x14 and 0x15.
  const std::vector<SetCase> cases = {
      {"drive1=a", {{0x12, 1}}},
      {"DRIVE2=None", {{0x13, 0}}},
      {"sort=size-largest-first", {{0x14, 5}, {0x15, 1}}},
      {"sort=Extension", {{0x14, 3}, {0x15, 0}}},
      {"archive=on", {{0x11, '+'}}},
      {"novice-menu=no", {{0x16, 0x00}, {0x17, 0x00}}},
      {"color-upper=yellow/red/blink", {{0x0A, 0xCE}}},
      {"color-middle=0x1f", {{0x0B, 0x1F}}},
      {"color-lower=white/black", {{0x0C, 0x0F}}},
      {"color-lower-letters=Black/Light-Gray", {{0x0D, 0x70}}},
      {"color-front-mark=light-magenta/magenta", {{0x0E, 0x5D}}},
      {"color-marked=dark-gray/green", {{0x0F, 0x28}}},
      {"color-selector=light-cyan/brown", {{0x10, 0x6B}}},
      {"mono-shading=reverse", {{0x18, 0x70}}},
      {"time=off", {{0x2D, 0x00}}},
      {"time-seconds=no", {{0x2E, 5}, {0x2F, 0}}},
  };
  for (const SetCase& c : cases) {
    TargetDir dir;
    dir.write("vz.exe", demo());
    const CommandResult result = run_zaruz({"--set", c.setting}, dir.path());
    EXPECT_EQ(result.status, 0) << c.setting << ": " << result.err;
    // A successful --set says nothing on either stream.
    EXPECT_EQ(result.out + result.err, "") << c.setting;
    auto expected = demo();
    // Only the listed bytes differ from the demo, so comparing whole files also catches a stray
    // write anywhere else.
    for (const auto& [offset, byte] : c.stored) expected[BLOCK_AT + offset] = byte;
    EXPECT_EQ(dir.read("vz.exe"), expected) << c.setting;
  }
}

// The order matters to a script: status 64 tells it that its settings text is wrong, whatever
// state the target is in.
TEST(SettingsAsText, BadInputIsRefusedBeforeTheTargetIsOpened) {
  struct BadCase {
    std::vector<std::string> argv;
    std::string settings_file;  // written as "settings.txt" when not empty
    std::string err;
  };
  const std::vector<BadCase> cases = {
      {{"--set", "frob=1"},
       "",
       "zaruz: --set 'frob=1': unknown setting 'frob' (one of: drive1, drive2, sort, archive, novice-menu, "
       "color-upper, color-middle, color-lower, color-lower-letters, color-front-mark, color-marked, "
       "color-selector, mono-shading, time, time-seconds)\n"},
      {{"--set", "sort"}, "", "zaruz: --set 'sort': expected NAME=VALUE\n"},
      {{"--set= =on"}, "", "zaruz: --set ' =on': expected NAME=VALUE\n"},
      {{"--set", "time-seconds=unknown-0x000a"},
       "",
       "zaruz: --set 'time-seconds=unknown-0x000a': bad value 'unknown-0x000a' for time-seconds (one of: no, "
       "yes)\n"},
      {{"--set", "time=on", "--set", "drive1=g"},
       "",
       "zaruz: --set 'drive1=g': bad value 'g' for drive1 (one of: A, B, C, D, E, F, none)\n"},
      {{"--set-from", "settings.txt"},
       "# kept\ntime=on\n\nsort=date\n",
       "zaruz: line 4: bad value 'date' for sort " + SORT_VALUES + "\n"},
      {{"--set-from", "settings.txt"}, "time on\n", "zaruz: line 1: expected NAME=VALUE: 'time on'\n"},
      {{"--set-from", "missing.txt"}, "", "zaruz: missing.txt: No such file or directory\n"},
  };
  for (const BadCase& c : cases) {
    TargetDir dir;
    dir.write("vz.exe", demo());
    if (!c.settings_file.empty()) dir.write("settings.txt", {c.settings_file.begin(), c.settings_file.end()});
    // A target that cannot be opened shows whether it was tried.
    ::chmod((dir.path() / "vz.exe").c_str(), 0444);
    const CommandResult result = run_zaruz(c.argv, dir.path());
    // Trying the read-only target first would have ended with status 2 instead.
    EXPECT_EQ(result.status, 64) << c.argv.back();
    EXPECT_EQ(result.err, c.err) << c.argv.back();
    EXPECT_EQ(result.out, "") << c.argv.back();
    EXPECT_EQ(dir.read("vz.exe"), demo()) << c.argv.back();
  }
}

TEST(SettingsAsText, ShowThenSetFromCopiesTheSettingsToAnotherTarget) {
  TargetDir dir;
  std::filesystem::create_directory(dir.path() / "a");
  std::filesystem::create_directory(dir.path() / "b");
  dir.write("a/vz.exe", demo());
  // This target has another size and its marker at another place, so the copy can only succeed by
  // setting names and not by file offsets.
  const auto b_original = fixture::make_target(5000, 1000);
  dir.write("b/vz.exe", b_original);
  ASSERT_EQ(run_zaruz({"--set", "sort=extension", "--set", "color-upper=red/green/blink", "a"}, dir.path()).status, 0);

  const CommandResult shown = run_zaruz({"--show", "a/"}, dir.path());
  ASSERT_EQ(shown.status, 0) << shown.err;
  // The output of --show goes in unchanged as the input of --set-from, so the two must agree on
  // one text format.
  const CommandResult copied = run_zaruz({"--set-from", "-", "b/"}, dir.path(), shown.out);
  EXPECT_EQ(copied.status, 0) << copied.err;
  EXPECT_EQ(copied.out + copied.err, "");
  EXPECT_EQ(run_zaruz({"--show", "b"}, dir.path()).out, shown.out);

  // Only what the settings name changed in b: its other block bytes and the rest stay.
  const auto a = dir.read("a/vz.exe");
  auto b = dir.read("b/vz.exe");
  ASSERT_EQ(b.size(), b_original.size());
  constexpr std::size_t B_BLOCK = 1000 + fixture::MARKER_SIZE;
  for (std::size_t i = 0; i < b.size(); ++i) {
    // The settings own the block offsets 0x0A to 0x18 and 0x2D to 0x2F; the bytes between, 0x19 to
    // 0x2C, belong to no setting and must survive.
    const bool named = i >= B_BLOCK + 0x0A && i <= B_BLOCK + 0x2F && !(i >= B_BLOCK + 0x19 && i <= B_BLOCK + 0x2C);
    if (!named) {
      EXPECT_EQ(b[i], b_original[i]) << "offset " << i;
    }
  }
  // Sort order "extension" is stored as 3.
  EXPECT_EQ(b[B_BLOCK + 0x14], 3);
  EXPECT_EQ(b[B_BLOCK + 0x0A], a[BLOCK_AT + 0x0A]);

  // And the saved text restores them later.
  dir.write("saved.txt", {shown.out.begin(), shown.out.end()});
  // Moves the sort order away from the saved one first, so the equality at the end proves that the
  // text restored it.
  ASSERT_EQ(run_zaruz({"--set", "sort=filename", "a"}, dir.path()).status, 0);
  ASSERT_EQ(run_zaruz({"--set-from", "saved.txt", "a"}, dir.path()).status, 0);
  EXPECT_EQ(dir.read("a/vz.exe"), a);
}

TEST(SettingsAsText, SetLocksShowDoesNotAndNothingChangedWritesNothing) {
  TargetDir dir;
  dir.write("vz.exe", demo());
  const std::string path = (dir.path() / "vz.exe").string();
  // A read-only descriptor is enough for an exclusive flock. The lock belongs to this open of the
  // file, so it conflicts with the program's own open.
  const int holder = ::open(path.c_str(), O_RDONLY);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  const CommandResult locked = run_zaruz({"--set", "time=off"}, dir.path());
  EXPECT_EQ(locked.status, 2);
  EXPECT_EQ(locked.err, "zaruz: vz.exe: in use by another program\n");
  const CommandResult shown = run_zaruz({"--show"}, dir.path());
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(shown.out, DEMO_SETTINGS);
  ::close(holder);

  // What the file already holds, given again: no write, no new change time.
  struct stat before {};
  // File times advance in coarse steps, so the pause after this gives a write time to show as a
  // different stamp.
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  ::usleep(20'000);
  // Both values are what the demo target already holds.
  const CommandResult same = run_zaruz({"--set", "time=on", "--set", "drive1=c"}, dir.path());
  EXPECT_EQ(same.status, 0) << same.err;
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  // The change time is compared too, because it moves on any change to the file's data or
  // attributes and cannot be set back as the modification time can.
  EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
  EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
}

// Makes control bytes printable for failure messages, so that ESC appears as "<27>" and does not
// act on the terminal of whoever runs the tests.
std::string visible(const std::string& text) {
  std::string out;
  for (const char c : text) {
    // Where char is signed, a byte such as 0x9B would be negative and pass for a control byte
    // below 0x20; the cast prevents that.
    const auto byte = static_cast<unsigned char>(c);
    out += byte < 0x20 || byte == 0x7F ? "<" + std::to_string(byte) + ">" : std::string(1, c);
  }
  return out;
}

// The line end is the one control byte a message may hold.
void expect_no_control_bytes(const std::string& err, const std::string& shown) {
  for (const char c : err) {
    const auto byte = static_cast<unsigned char>(c);
    EXPECT_FALSE((byte < 0x20 && c != '\n') || byte == 0x7F) << shown << ": " << visible(err);
  }
}

TEST(HostileInput, WhatTheUserGaveIsEchoedQuotedWithItsControlBytesEscaped) {
  struct Case {
    std::vector<std::string> argv;
    std::string settings_file;  // written as "settings.txt" when not empty
    int status;
    std::string err;
  };
  // A harmless name is echoed plain, as the valid UTF-8 "café.exe" is. One with control bytes or
  // invalid UTF-8 is put in quotes with those bytes in octal, so ESC becomes \033 and 0x9B becomes
  // \233; an empty one is shown as ''. Some literals are split in two because a hex escape would
  // otherwise swallow the digits or letters that follow it.
  const std::vector<Case> cases = {
      {{"--set", "sort=\x1b[2J"},
       "",
       64,
       "zaruz: --set 'sort=\\033[2J': bad value '\\033[2J' for sort " + SORT_VALUES + "\n"},
      {{"--set",
        "\x9b"
        "31m=on"},
       "",
       64,
       "<unknown setting>"},
      {{"--\x1b[31mx"}, "", 64, "zaruz: unknown option '--\\033[31mx'\n" + TRY_HELP},
      {{"-\x07"}, "", 64, "zaruz: unknown option '-\\007'\n" + TRY_HELP},
      {{"--set-from=a\rb", "--set-from", "c"}, "", 64, "zaruz: more than one --set-from\n" + TRY_HELP},
      {{"a\x1b", "b"}, "", 64, "zaruz: more than one path: 'a\\033' 'b'\n" + TRY_HELP},
      {{"--show",
        "a\x1b]0;title\x07"
        "b"},
       "",
       2,
       "zaruz: 'a\\033]0;title\\007b': No such file or directory\n"},
      {{"--show", ""}, "", 2, "zaruz: '': No such file or directory\n"},
      {{"--show", "caf\xc3\xa9.exe"}, "", 2, "zaruz: caf\xc3\xa9.exe: No such file or directory\n"},
      {{"--show", "not\xff/"}, "", 2, "zaruz: 'not\\377/': No such file or directory\n"},
      {{"--set", "time=off", "dos\x1b[8m"}, "", 2, "zaruz: 'dos\\033[8m': No such file or directory\n"},
      {{"--set-from", "in\nput"}, "", 64, "zaruz: 'in\\012put': No such file or directory\n"},
      {{"--set-from", "settings.txt"},
       "time=on\nsort=\x1b[2J\x9b\n",
       64,
       "zaruz: line 2: bad value '\\033[2J\\233' for sort " + SORT_VALUES + "\n"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& word : c.argv) shown += " " + visible(word);
    TargetDir dir;
    dir.write("vz.exe", demo());
    if (!c.settings_file.empty()) dir.write("settings.txt", {c.settings_file.begin(), c.settings_file.end()});
    const CommandResult result = run_zaruz(c.argv, dir.path());
    EXPECT_EQ(result.status, c.status) << shown;
    // The full message goes on to list every setting, so only its beginning is compared.
    if (c.err == "<unknown setting>") {
      EXPECT_EQ(result.err.rfind("zaruz: --set '\\23331m=on': unknown setting '\\23331m' (one of: drive1,", 0), 0U)
          << shown << ": " << visible(result.err);
    } else {
      EXPECT_EQ(visible(result.err), visible(c.err)) << shown;
    }
    expect_no_control_bytes(result.err, shown);
    EXPECT_EQ(dir.read("vz.exe"), demo()) << shown;
  }
}

// A name longer than any line is shortened in the middle; one that fits is whole.
TEST(HostileInput, ALongNameNeverCutsTheCauseOrTheLineEnd) {
  // The two ends take 5 characters each, so a length of 5000 gives 4990 times 'm' between them.
  // Ends unlike the middle show that a shortened name keeps both.
  const auto long_name = [](std::size_t length) { return "head-" + std::string(length - 10, 'm') + "-tail"; };
  // Longer than a path may be on Linux, so the system itself refuses it, yet it still fits into a
  // message whole.
  const std::string name_5000 = long_name(5000);
  // Still below the 128 KiB that Linux allows for a single argument, so the program can be started
  // with it.
  const std::string name_100000 = long_name(100'000);
  struct Case {
    std::string shown;
    std::vector<std::string> argv;
    int status;
    std::string start;
    std::string end;
    // Whether the middle of the name must have been replaced by dots.
    bool shortened;
  };
  const std::vector<Case> cases = {
      {"--show, 5000", {"--show", name_5000}, 2, "zaruz: head-m", "m-tail: File name too long\n", false},
      {"--set, 5000", {"--set", "time=on", name_5000}, 2, "zaruz: head-m", "m-tail: File name too long\n", false},
      {"--show, 100000", {"--show", name_100000}, 2, "zaruz: head-m", "m-tail: File name too long\n", true},
      {"--set-from, 100000", {"--set-from", name_100000}, 64, "zaruz: head-m", "m-tail: File name too long\n", true},
      {"an option, 100000", {"--" + name_100000}, 64, "zaruz: unknown option '--head-m", "m-tail'\n" + TRY_HELP, true},
      {"two paths, 100000",
       {name_100000, name_100000},
       64,
       "zaruz: more than one path: 'head-m",
       "m-tail'\n" + TRY_HELP,
       true},
  };
  for (const Case& c : cases) {
    TargetDir dir;
    dir.write("vz.exe", demo());
    const CommandResult result = run_zaruz(c.argv, dir.path());
    EXPECT_EQ(result.status, c.status) << c.shown;
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    EXPECT_EQ(result.err.rfind(c.start, 0), 0U) << c.shown << ": " << result.err.substr(0, 80);
    EXPECT_TRUE(result.err.ends_with(c.end)) << c.shown << ": " << result.err.substr(result.err.size() - 80);
    EXPECT_EQ(result.err.find("m...m") != std::string::npos, c.shortened) << c.shown;
    // Bounds the first line at 16384 bytes. A message without a line end fails as well, since npos
    // is larger.
    EXPECT_LE(result.err.find('\n'), 4 * 4096U) << c.shown;
    if (!c.shortened) {
      EXPECT_EQ(result.err, "zaruz: " + name_5000 + ": File name too long\n") << c.shown;
    }
  }
}

// A folder "sub" that the user running zaruz may enter but not list: root's tests run
// zaruz as nobody, whom the folder's mode 0711 keeps out; anyone else's leave the
// owner no read permission.
struct UnlistedFolder {
  // The file is written before the modes are tightened. Its own mode 0666 and the outer folder's
  // 0755 let nobody reach and change it, so the missing right to list "sub" is the only obstacle.
  explicit UnlistedFolder(const std::string& name) {
    std::filesystem::create_directory(dir.path() / "sub");
    dir.write("sub/" + name, demo());
    ::chmod((dir.path() / "sub" / name).c_str(), 0666);
    ::chmod(dir.path().c_str(), 0755);
    ::chmod((dir.path() / "sub").c_str(), as_root ? 0711 : 0311);
  }
  // Members are destroyed after this body runs, so dir goes away with its folder readable again.
  ~UnlistedFolder() { ::chmod((dir.path() / "sub").c_str(), 0755); }
  [[nodiscard]] std::vector<std::string> wrapper() const {
    // An empty wrapper starts the program directly, as the present user.
    if (!as_root) return {};
    return {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
  }
  const bool as_root = ::geteuid() == 0;
  TargetDir dir;
};

TEST(Folders, AFolderThatCannotBeListedServesTheExactNameAndSaysSoOtherwise) {
  const std::string cannot_read = "zaruz: sub: the folder cannot be read: Permission denied\n";
  struct Case {
    std::string name;
    std::vector<std::string> argv;
    int status;
    std::string out;
    std::string err;
    bool changed;
  };
  // Opening a known name needs only the right to enter a folder, so "vz.exe" works. Finding
  // "VZ.EXE" takes a listing to learn its spelling, and the failure to list is then reported in
  // place of "no vz.exe".
  const std::vector<Case> cases = {
      {"VZ.EXE", {"--show", "sub"}, 2, "", cannot_read, false},
      {"VZ.EXE", {"--set", "time=off", "sub"}, 2, "", cannot_read, false},
      {"vz.exe", {"--show", "sub"}, 0, DEMO_SETTINGS, "", false},
      {"vz.exe", {"--set", "time=off", "sub/"}, 0, "", "", true},
  };
  for (const Case& c : cases) {
    UnlistedFolder folder(c.name);
    const CommandResult result = run_zaruz(c.argv, folder.dir.path(), "", folder.wrapper());
    const std::string shown = c.name + " " + c.argv[0];
    EXPECT_EQ(result.status, c.status) << shown;
    EXPECT_EQ(result.out, c.out) << shown;
    EXPECT_EQ(result.err, c.err) << shown;
    auto expected = demo();
    // Offset 0x2D holds the time setting, and 0 there means off.
    if (c.changed) expected[BLOCK_AT + 0x2D] = 0;
    ::chmod((folder.dir.path() / "sub").c_str(), 0755);
    EXPECT_EQ(folder.dir.read("sub/" + c.name), expected) << shown;
  }
}

// An emulator's drive folder "dosbox/c" with no vz.exe of its own: the files made
// below it (each the demo target), and each link as "name -> target".
struct DriveFolder {
  // Parent folders are made as the files need them. A relative link target counts from the link's
  // own folder, so "../../elsewhere" in dosbox/c leads to "elsewhere" at the top.
  DriveFolder(const std::vector<std::string>& files, const std::vector<std::pair<std::string, std::string>>& links) {
    std::filesystem::create_directories(dir.path() / "dosbox/c");
    for (const std::string& file : files) {
      std::filesystem::create_directories((dir.path() / file).parent_path());
      dir.write(file, demo());
    }
    for (const auto& [name, target] : links) std::filesystem::create_directory_symlink(target, dir.path() / name);
  }
  TargetDir dir;
};

TEST(Folders, ADriveFolderGivesTheOneVzExeBelowItOrListsThemOrSaysThereIsNone) {
  struct Case {
    std::string name;
    std::vector<std::string> files;
    std::vector<std::pair<std::string, std::string>> links;
    std::string err;  // after "zaruz: ", for both --show and --set
  };
  // The message names the first eight in order and counts the rest: 10 - 8 = 2 more.
  const std::string ten_found =
      "dosbox/c holds more than one VZ.EXE: dosbox/c/D0/VZ.EXE, dosbox/c/D1/VZ.EXE, dosbox/c/D2/VZ.EXE, "
      "dosbox/c/D3/VZ.EXE, dosbox/c/D4/VZ.EXE, dosbox/c/D5/VZ.EXE, dosbox/c/D6/VZ.EXE, dosbox/c/D7/VZ.EXE and 2 "
      "more; name one";
  std::vector<std::string> ten;
  // Made from D9 down to D0, so the ascending order in the message cannot come from the order of
  // creation.
  for (int i = 9; i >= 0; --i) ten.push_back("dosbox/c/D" + std::to_string(i) + "/VZ.EXE");
  // The search goes down at least two levels and stops before the fifth, and it does not follow
  // links to folders. With more than one match it picks none, so a save cannot land in the wrong
  // copy.
  const std::vector<Case> cases = {
      {"two levels down", {"dosbox/c/GAMES/VZ/VZ.EXE"}, {}, ""},
      {"two",
       {"dosbox/c/VZ/VZ.EXE", "dosbox/c/OLD/VZ.EXE"},
       {},
       "dosbox/c holds more than one VZ.EXE: dosbox/c/OLD/VZ.EXE, dosbox/c/VZ/VZ.EXE; name one"},
      {"ten", ten, {}, ten_found},
      {"five levels down", {"dosbox/c/1/2/3/4/5/VZ.EXE"}, {}, "no vz.exe in dosbox/c"},
      {"behind a linked folder",
       {"elsewhere/VZ/VZ.EXE"},
       {{"dosbox/c/LINK", "../../elsewhere"}},
       "no vz.exe in dosbox/c"},
  };
  for (const Case& c : cases) {
    // Reading and saving must settle on the same file, so both commands run on every layout.
    for (const char* mode : {"--show", "--set"}) {
      DriveFolder folder(c.files, c.links);
      std::vector<std::string> argv = {mode};
      if (std::string(mode) == "--set") argv.emplace_back("time=off");
      argv.emplace_back("dosbox/c");
      const CommandResult result = run_zaruz(argv, folder.dir.path());
      const std::string shown = c.name + " " + mode;
      EXPECT_EQ(result.status, c.err.empty() ? 0 : 2) << shown;
      EXPECT_EQ(result.err, c.err.empty() ? "" : "zaruz: " + c.err + "\n") << shown;
      EXPECT_EQ(result.out, c.err.empty() && std::string(mode) == "--show" ? DEMO_SETTINGS : "") << shown;
      for (const std::string& file : c.files) {
        auto expected = demo();
        // Only a single match may be changed by --set; in all other cases every file keeps the
        // demo's bytes.
        if (c.err.empty() && std::string(mode) == "--set") expected[BLOCK_AT + 0x2D] = 0;
        EXPECT_EQ(folder.dir.read(file), expected) << shown << " " << file;
      }
    }
  }
}

TEST(Folders, TheCurrentFolderIsSearchedAsAGivenOneIs) {
  // The two names differ in case, and both count as the target.
  DriveFolder folder({"dosbox/c/VZ/VZ.EXE", "dosbox/c/OLD/vz.exe"}, {});
  const std::filesystem::path c = folder.dir.path() / "dosbox/c";
  const CommandResult several = run_zaruz({"--show"}, c);
  EXPECT_EQ(several.status, 2);
  // The paths are given relative to the current folder, so either can be typed back as the
  // argument.
  EXPECT_EQ(several.err, "zaruz: the current folder holds more than one VZ.EXE: OLD/vz.exe, VZ/VZ.EXE; name one\n");
  std::filesystem::remove_all(c / "OLD");
  const CommandResult one = run_zaruz({"--show"}, c);
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.out, DEMO_SETTINGS);
}

// Runs `argv` (first word a full path) with pipes on its standard input and output,
// and waits for its first line; `line` is that line, empty when it ended first.
struct Helper {
  // If a pipe cannot be made, pid stays -1 and line stays empty, which the caller sees as a
  // missing first line.
  explicit Helper(std::vector<std::string> argv) {
    int in[2];
    int out[2];
    // The pipe ends close themselves when the child starts its program, while the copies made by
    // dup2 stay open. Without that flag the child would hold the writing end of its own input and
    // never see it end.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      ::dup2(in[0], STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      // execv wants writable strings and a null pointer at the end; argv was taken by value, so
      // its words can be handed over directly.
      std::vector<char*> words;
      for (std::string& word : argv) words.push_back(word.data());
      words.push_back(nullptr);
      ::execv(words[0], words.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    input = in[1];
    // Reads one byte at a time so that nothing after the first line is consumed. It also stops
    // when the child ends or closes its output without a line end.
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
  }
  // Closing its standard input lets it go.
  int finish() {
    ::close(input);
    // The raw wait status is returned: it is 0 only for a normal exit with code 0, and a program
    // that could not be started gives the code 127 inside it.
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
  }
  pid_t pid = -1;
  // The writing end of the child's input; the child is kept waiting for as long as it stays open.
  int input = -1;
  std::string line;
};

// Holds the file with Python's lock of the named kind until standard input ends.
const char* const PYTHON_HOLDER =
    "import fcntl, sys\n"
    "f = open(sys.argv[1], 'r+b')\n"
    "getattr(fcntl, sys.argv[2])(f, fcntl.LOCK_EX | fcntl.LOCK_NB)\n"
    "print('holding', flush=True)\n"
    "sys.stdin.read()\n";

// Expects the untouched demo target as "vz.exe" in the folder and a lock already in place. A save
// must be refused with the file unchanged, while showing the settings must still work.
void expect_refused_while_held(const TargetDir& dir, const std::string& holder) {
  const CommandResult set = run_zaruz({"--set", "time=off"}, dir.path());
  EXPECT_EQ(set.status, 2) << holder;
  EXPECT_EQ(set.err, "zaruz: vz.exe: in use by another program\n") << holder;
  const CommandResult shown = run_zaruz({"--show"}, dir.path());
  EXPECT_EQ(shown.status, 0) << holder << ": " << shown.err;
  EXPECT_EQ(shown.out, DEMO_SETTINGS) << holder;
  EXPECT_EQ(dir.read("vz.exe"), demo()) << holder;
}

TEST(Locks, AProgramHoldingEitherLockFamilyKeepsTheSaveOff) {
  // Python's lockf takes a POSIX record lock and flock a BSD one. On a local Linux file system the
  // two do not see each other, so a program that tried only one kind would miss half of these
  // holders.
  for (const std::string kind : {"lockf", "flock"}) {
    TargetDir dir;
    dir.write("vz.exe", demo());
    Helper python({"/usr/bin/python3", "-c", PYTHON_HOLDER, (dir.path() / "vz.exe").string(), kind});
    // Waiting for this word makes sure the lock is held before the program is started.
    ASSERT_EQ(python.line, "holding") << kind;
    expect_refused_while_held(dir, kind);
    // Python's exit drops the lock, and finish() waits for that exit, so the next save meets a
    // free file.
    EXPECT_EQ(python.finish(), 0) << kind;
    const CommandResult freed = run_zaruz({"--set", "time=off"}, dir.path());
    EXPECT_EQ(freed.status, 0) << kind << ": " << freed.err;
  }
}

// A virtual machine monitor's image locks: qemu-nbd serves the file over a socket
// (no device), holding its open-file-description locks until it ends.
TEST(Locks, AnImageInUseByAVirtualMachineMonitorKeepsTheSaveOff) {
  const std::filesystem::path qemu_nbd = "/usr/bin/qemu-nbd";
  // Skips rather than fails, since the tool is an optional package.
  if (!std::filesystem::exists(qemu_nbd)) GTEST_SKIP() << "qemu-nbd is not installed (Debian qemu-utils)";
  TargetDir dir;
  dir.write("vz.exe", demo());
  const std::string pid_file = (dir.path() / "qemu-nbd.pid").string();
  // The started process returns and leaves a server running in the background; --persistent keeps
  // that server up even when no client is connected.
  Helper server({qemu_nbd.string(), "--fork", "--persistent", "--pid-file=" + pid_file, "-f", "raw",
                 "--socket=" + (dir.path() / "nbd.socket").string(), (dir.path() / "vz.exe").string()});
  // With --fork it returns once the image is open and locked.
  ASSERT_EQ(server.finish(), 0);
  // The server is not a child of this test, so its process number has to come from the file it
  // wrote.
  std::ifstream pid_in(pid_file);
  pid_t pid = 0;
  ASSERT_TRUE(pid_in >> pid);
  expect_refused_while_held(dir, "qemu-nbd");
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  // Not our child: its end shows as its locks going away.
  const int fd = ::open((dir.path() / "vz.exe").c_str(), O_RDWR);
  bool freed = false;
  // Waits up to 500 times 10 ms, about five seconds, for the server to end.
  for (int i = 0; i < 500 && !freed; ++i) {
    // The braces zero the structure: F_OFD_GETLK requires l_pid to be 0, and a length of 0 reaches
    // to the end of the file.
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    // The query takes no lock; it sets l_type to F_UNLCK when a write lock on the whole file could
    // be placed.
    freed = ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type == F_UNLCK;
    if (!freed) ::usleep(10'000);
  }
  ::close(fd);
  ASSERT_TRUE(freed);
  const CommandResult after = run_zaruz({"--set", "time=off"}, dir.path());
  EXPECT_EQ(after.status, 0) << after.err;
}

TEST(SettingsAsText, AFailedSaveSaysWhyAndLeavesTheFile) {
  TargetDir dir;
  dir.write("vz.exe", demo());
  // strace makes every pwrite64 fail with EIO without carrying it out. Its own report goes to
  // /dev/null and -qq silences its remarks, so standard error holds only the program's message.
  const CommandResult result = run_zaruz({"--set", "time=off"}, dir.path(), "",
                                         {"/usr/bin/strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=pwrite64",
                                          "-e", "inject=pwrite64:error=EIO", "--"});
  EXPECT_EQ(result.status, 4);
  EXPECT_EQ(result.err, "zaruz: vz.exe: not saved: writing failed: Input/output error; nothing was written\n");
  EXPECT_EQ(dir.read("vz.exe"), demo());
}

// A result that cannot be written is a failure, not an empty success: a backup made
// with --show onto a full disk must not look like one.
TEST(CommandLine, AResultThatCannotBeWrittenFailsWithStatus74) {
  TargetDir dir;
  dir.write("vz.exe", demo());
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--show"}, {"--help"}, {"--version"}}) {
    // The shell receives the program as $0 and its arguments as $@. exec replaces the shell with
    // the program, so the status is the program's own. Every write to /dev/full fails for lack of
    // space.
    const CommandResult result =
        run_zaruz(arguments, dir.path(), "", {"/bin/sh", "-c", "exec \"$0\" \"$@\" >/dev/full"});
    EXPECT_EQ(result.status, 74) << arguments[0];
    EXPECT_EQ(result.err, "zaruz: writing to standard output failed: No space left on device\n") << arguments[0];
  }
  EXPECT_EQ(dir.read("vz.exe"), demo());
}

// A stop signal that comes while --set saves waits for the save, which stands; then
// the program says so and ends by that signal, as a calling script expects.
TEST(SettingsAsText, AStopSignalDuringTheSaveWaitsForItAndThenEndsTheRun) {
  TargetDir dir;
  dir.write("vz.exe", demo());
  // Sends SIGTERM when the program calls fsync, which puts the signal inside the save every time,
  // with no timing involved.
  const CommandResult result = run_zaruz({"--set", "time=off"}, dir.path(), "",
                                         {"/usr/bin/strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=fsync", "-e",
                                          "inject=fsync:signal=SIGTERM", "--"});
  // SIGTERM is 15, so the expected status is 143, the usual shell form for a run ended by a
  // signal.
  EXPECT_EQ(result.status, 128 + SIGTERM);
  EXPECT_EQ(result.err, "zaruz: signal TERM came during the save; the save was finished first\n");
  EXPECT_NE(run_zaruz({"--show"}, dir.path()).out.find("\ntime=off\n"), std::string::npos) << "the save stands";
}

}  // namespace
}  // namespace zaruz::e2e

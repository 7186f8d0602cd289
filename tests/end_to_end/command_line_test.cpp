// The real program as a script or a user at the shell runs it, with no terminal:
// the command line, the settings as text, and what each failure says.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "command_run.h"
#include "main_flow/command_line.h"
#include "target_dir.h"
#include "target_generator/target_generator.h"
#include "texts/main_texts.h"

namespace zaruz::e2e {
namespace {

using testing::TargetDir;

constexpr std::size_t BLOCK_AT = fixture::DEMO_SIGNATURE_AT + fixture::MARKER_SIZE;
const std::string TRY_HELP = "Try 'zaruz --help' for more information.\n";
const std::string SORT_VALUES =
    "(one of: filename, filename-dirs-first, extension, size-smallest-first, size-largest-first)";

std::vector<std::uint8_t> demo() { return fixture::make_target(fixture::DEMO_TARGET_SIZE, fixture::DEMO_SIGNATURE_AT); }

std::string text_of(ScreenText text) { return {text.begin(), text.end()}; }

const std::string DEMO_SETTINGS =
    "drive1=C\n"
    "drive2=D\n"
    "sort=filename-dirs-first\n"
    "archive=off\n"
    "novice-menu=yes\n"
    "color-upper=white/blue\n"
    "color-middle=light-gray/blue\n"
    "color-lower=black/cyan\n"
    "color-lower-letters=yellow/cyan\n"
    "color-front-mark=yellow/blue\n"
    "color-marked=black/light-gray\n"
    "color-selector=white/red\n"
    "mono-shading=normal\n"
    "time=on\n"
    "time-seconds=yes\n";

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
    dir.write("nodata.exe", fixture::make_target_without_marker(3000));
    dir.write("ro.exe", demo());
    ::chmod((dir.path() / "ro.exe").c_str(), 0444);
  }
  TargetDir dir;
};

struct ArgvCase {
  std::vector<std::string> argv;
  int status;
  std::string out;
  std::string err;
};

TEST(CommandLine, EachArgumentListGetsItsStatusAndItsOutputAndLeavesTheTargetsAlone) {
  const std::string usage_start = "Usage: zaruz [PATH]";
  const std::vector<ArgvCase> cases = {
      {{"--help"}, 0, "<usage>", ""},
      {{"-h"}, 0, "<usage>", ""},
      {{"--show", "--help"}, 0, "<usage>", ""},
      {{"--version"}, 0, "zaruz " ZARUZ_VERSION "\n", ""},
      {{"-V"}, 0, "zaruz " ZARUZ_VERSION "\n", ""},
      {{"--frob"}, 64, "", "zaruz: unknown option '--frob'\n" + TRY_HELP},
      {{"-x"}, 64, "", "zaruz: unknown option '-x'\n" + TRY_HELP},
      {{"--help=me"}, 64, "", "zaruz: unknown option '--help=me'\n" + TRY_HELP},
      {{"a", "b"}, 64, "", "zaruz: more than one path: 'a' 'b'\n" + TRY_HELP},
      {{"--set"}, 64, "", "zaruz: option '--set' requires an argument\n" + TRY_HELP},
      {{"--set-from"}, 64, "", "zaruz: option '--set-from' requires an argument\n" + TRY_HELP},
      {{"--show", "--set", "time=on"}, 64, "", "zaruz: --show and --set cannot be used together\n" + TRY_HELP},
      {{}, 1, text_of(BAD_VIDEO_MODE_TEXT), "zaruz: standard input is not a terminal\n"},
      {{"vz-copy.exe"}, 1, text_of(BAD_VIDEO_MODE_TEXT), "zaruz: standard input is not a terminal\n"},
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
    Workspace space;
    const auto before = space.dir.read("vz.exe");
    const CommandResult result = run_zaruz(c.argv, space.dir.path());
    EXPECT_EQ(result.status, c.status) << "zaruz" << shown << "\n" << result.err;
    if (c.out == "<usage>") {
      EXPECT_EQ(result.out.rfind(usage_start, 0), 0U) << "zaruz" << shown;
      EXPECT_NE(result.out.find("  64 "), std::string::npos) << "zaruz" << shown;
    } else {
      EXPECT_EQ(result.out, c.out) << "zaruz" << shown;
    }
    EXPECT_EQ(result.err, c.err) << "zaruz" << shown;
    EXPECT_EQ(space.dir.read("vz.exe"), before) << "zaruz" << shown;
    EXPECT_EQ(space.dir.read("vz-copy.exe"), before) << "zaruz" << shown;
    EXPECT_EQ(space.dir.read("dos/VZ.EXE"), before) << "zaruz" << shown;
  }
}

// An 80 x 24 window, the common default, shows the whole help without a wrapped
// line and without scrolling its first line away.
TEST(CommandLine, HelpFitsAnEightyByTwentyFourWindowAndListsEveryOptionAndStatus) {
  TargetDir dir;
  const CommandResult result = run_zaruz({"--help"}, dir.path());
  ASSERT_EQ(result.status, 0);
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
    for (const char c : line) columns += (static_cast<unsigned char>(c) & 0xC0U) != 0x80U ? 1 : 0;
    EXPECT_LE(columns, 79U) << line;
    EXPECT_EQ(line.find('\t'), std::string::npos) << line;
  }
  for (const Option& option : OPTIONS) {
    std::string shown = "--" + std::string(option.long_name);
    if (!option.value_name.empty()) shown += " " + std::string(option.value_name);
    if (option.short_name != 0) shown = std::string{'-', option.short_name} + ", " + shown;
    EXPECT_NE(result.out.find("  " + shown + "  "), std::string::npos) << shown;
  }
  for (const std::string status : {"0", "1", "2", "3", "4", "64", "128+N"}) {
    EXPECT_NE(result.out.find("\n  " + status + " "), std::string::npos) << "status " << status;
  }
  EXPECT_NE(result.out.find("zaruz(1)"), std::string::npos);
}

struct SetCase {
  std::string setting;
  std::vector<std::pair<std::size_t, std::uint8_t>> stored;  // block offset, byte
};

TEST(SettingsAsText, EachSettingStoresItsBytesAndNothingElse) {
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
    EXPECT_EQ(result.out + result.err, "") << c.setting;
    auto expected = demo();
    for (const auto& [offset, byte] : c.stored) expected[BLOCK_AT + offset] = byte;
    EXPECT_EQ(dir.read("vz.exe"), expected) << c.setting;
  }
}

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
      {{"--set", "sort"}, "", "zaruz: --set 'sort': expected NAME=VALUE: 'sort'\n"},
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
  const auto b_original = fixture::make_target(5000, 1000);
  dir.write("b/vz.exe", b_original);
  ASSERT_EQ(run_zaruz({"--set", "sort=extension", "--set", "color-upper=red/green/blink", "a"}, dir.path()).status, 0);

  const CommandResult shown = run_zaruz({"--show", "a/"}, dir.path());
  ASSERT_EQ(shown.status, 0) << shown.err;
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
    const bool named = i >= B_BLOCK + 0x0A && i <= B_BLOCK + 0x2F && !(i >= B_BLOCK + 0x19 && i <= B_BLOCK + 0x2C);
    if (!named) {
      EXPECT_EQ(b[i], b_original[i]) << "offset " << i;
    }
  }
  EXPECT_EQ(b[B_BLOCK + 0x14], 3);
  EXPECT_EQ(b[B_BLOCK + 0x0A], a[BLOCK_AT + 0x0A]);

  // And the saved text restores them later.
  dir.write("saved.txt", {shown.out.begin(), shown.out.end()});
  ASSERT_EQ(run_zaruz({"--set", "sort=filename", "a"}, dir.path()).status, 0);
  ASSERT_EQ(run_zaruz({"--set-from", "saved.txt", "a"}, dir.path()).status, 0);
  EXPECT_EQ(dir.read("a/vz.exe"), a);
}

TEST(SettingsAsText, SetLocksShowDoesNotAndNothingChangedWritesNothing) {
  TargetDir dir;
  dir.write("vz.exe", demo());
  const std::string path = (dir.path() / "vz.exe").string();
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
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  ::usleep(20'000);
  const CommandResult same = run_zaruz({"--set", "time=on", "--set", "drive1=c"}, dir.path());
  EXPECT_EQ(same.status, 0) << same.err;
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
  EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
}

TEST(SettingsAsText, AFailedSaveSaysWhyAndLeavesTheFile) {
  TargetDir dir;
  dir.write("vz.exe", demo());
  const CommandResult result = run_zaruz({"--set", "time=off"}, dir.path(), "",
                                         {"/usr/bin/strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=pwrite64",
                                          "-e", "inject=pwrite64:error=EIO", "--"});
  EXPECT_EQ(result.status, 4);
  EXPECT_EQ(result.err, "zaruz: vz.exe: not saved: writing failed: Input/output error; nothing was written\n");
  EXPECT_EQ(dir.read("vz.exe"), demo());
}

}  // namespace
}  // namespace zaruz::e2e

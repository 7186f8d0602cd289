// The real program started with standard input, output or error closed, as after
// "2>&-" in a shell. The target would be the first file opened on the free
// descriptor, so a message for the closed one would go into it; in a disk image,
// over its boot sector.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "../disk_image/image_tools.h"
#include "command_run.h"
#include "pty_session.h"
#include "target_dir.h"
#include "target_generator/target_generator.h"

namespace zaruz::e2e {
namespace {

using testing::FatBuilder;
using testing::TargetDir;

// "novice-menu=no" and (d) (b) in the menu both clear these two bytes of the demo block.
constexpr std::size_t NOVICE_MENU = 0x16;
constexpr std::size_t IMAGE_FILE_SIZE = 1500;

const std::string MENU_ROW_7 = "(a) - Report hard disk drive letters  :  DRIVE1 -      DRIVE2 -";

// A FAT12 volume whose one file is A:\VZ\VZ.EXE, in clusters 3 to 5.
std::vector<std::uint8_t> volume_holding(const std::vector<std::uint8_t>& file) {
  FatBuilder fat;
  fat.entry(FatBuilder::ROOT, 0, "VZ         ", FatBuilder::FOLDER, 2, 0);
  fat.chain({2});
  fat.entry(2, 0, "VZ      EXE", FatBuilder::FILE, 3, static_cast<std::uint32_t>(file.size()));
  fat.chain({3, 4, 5});
  std::copy(file.begin(), file.end(), fat.bytes.begin() + static_cast<std::ptrdiff_t>(FatBuilder::cluster_offset(3)));
  return fat.bytes;
}

struct Target {
  const char* name;
  std::string file;   // in the test's folder, and the path zaruz is given
  std::string shown;  // the target as the messages name it
  std::vector<std::uint8_t> bytes;
  std::optional<std::size_t> block_at;  // in `file`; none without a marker
};

std::vector<Target> targets() {
  constexpr std::size_t BLOCK_IN_FILE = fixture::DEMO_SIGNATURE_AT + fixture::MARKER_SIZE;
  const std::size_t in_volume = FatBuilder::cluster_offset(3);
  return {
      {"no marker", "vz.exe", "vz.exe", fixture::make_target_without_marker(3000), std::nullopt},
      {"good", "vz.exe", "vz.exe", fixture::make_target(fixture::DEMO_TARGET_SIZE, fixture::DEMO_SIGNATURE_AT),
       BLOCK_IN_FILE},
      {"image, no marker", "dos.img", "dos.img::A:\\VZ\\VZ.EXE",
       volume_holding(fixture::make_target_without_marker(IMAGE_FILE_SIZE)), std::nullopt},
      {"image, good", "dos.img", "dos.img::A:\\VZ\\VZ.EXE",
       volume_holding(fixture::make_target(IMAGE_FILE_SIZE, fixture::DEMO_SIGNATURE_AT)), in_volume + BLOCK_IN_FILE},
  };
}

enum class Mode { menu, show, set };

const char* mode_name(Mode mode) {
  switch (mode) {
    case Mode::menu:
      return "menu";
    case Mode::show:
      return "--show";
    case Mode::set:
      return "--set";
  }
  return "?";
}

struct Outcome {
  int status = -1;
  std::string out;  // the command modes' standard output
  std::string err;
};

// With every descriptor open the menu would run; the menu drives a change and saves
// whenever it shows.
Outcome run_menu(const TargetDir& dir, const Target& target, int closed) {
  SpawnOptions options;
  options.directory = dir.path();
  options.arguments = {target.file};
  options.closed_descriptors = {closed};
  PtySession zaruz(options);
  if (target.block_at && closed == 2) {
    EXPECT_TRUE(zaruz.wait_for_text(7, MENU_ROW_7) && zaruz.wait_quiet());
    zaruz.send("d");
    zaruz.send("b");
    EXPECT_TRUE(zaruz.wait_for_text(10, ":  NO"));
    zaruz.send(keys::ENTER);
  }
  const ExitStatus exit = zaruz.wait_exit();
  return {exit.exited ? exit.code : -1, "", zaruz.error_output()};
}

Outcome run_command(const TargetDir& dir, const Target& target, Mode mode, int closed) {
  const std::vector<std::string> arguments = mode == Mode::show
                                                 ? std::vector<std::string>{"--show", target.file}
                                                 : std::vector<std::string>{"--set", "novice-menu=no", target.file};
  const CommandResult result = run_zaruz(arguments, dir.path(), "", {}, closed);
  return {result.status, result.out, result.err};
}

// What the run must end with, and what the target must then hold: the same bytes, or
// the change saved in the block and nothing else changed.
struct Expected {
  Outcome outcome;
  std::vector<std::uint8_t> bytes;
};

Expected expected_of(const Target& target, Mode mode, int closed) {
  Expected expected{{}, target.bytes};
  const bool has_options = target.block_at.has_value();
  const std::string no_options = "zaruz: " + target.shown + ": no options data in its first 2500 bytes\n";
  if (mode == Mode::menu && closed != 2) {
    // /dev/null in place of the terminal: a display that cannot be used.
    expected.outcome.status = 1;
    expected.outcome.err =
        closed == 0 ? "zaruz: standard input is not a terminal\n" : "zaruz: standard output is not a terminal\n";
    return expected;
  }
  expected.outcome.status = has_options ? 0 : 3;
  if (!has_options) expected.outcome.err = no_options;
  if (mode == Mode::show && has_options) expected.outcome.out = DEMO_SETTINGS;
  if (has_options && mode != Mode::show) {
    expected.bytes[*target.block_at + NOVICE_MENU] = 0;
    expected.bytes[*target.block_at + NOVICE_MENU + 1] = 0;
  }
  // Nothing that went to the closed descriptor can be seen.
  if (closed == 1) expected.outcome.out.clear();
  if (closed == 2) expected.outcome.err.clear();
  return expected;
}

TEST(ClosedStandardDescriptors, NothingReachesTheTargetAndItIsSavedOnlyWhereTheRunSaves) {
  for (const Mode mode : {Mode::menu, Mode::show, Mode::set}) {
    for (const int closed : {0, 1, 2}) {
      for (const Target& target : targets()) {
        SCOPED_TRACE(std::string(mode_name(mode)) + " with descriptor " + std::to_string(closed) + " closed, " +
                     target.name);
        TargetDir dir;
        dir.write(target.file, target.bytes);
        const Outcome outcome =
            mode == Mode::menu ? run_menu(dir, target, closed) : run_command(dir, target, mode, closed);
        const Expected expected = expected_of(target, mode, closed);
        EXPECT_EQ(outcome.status, expected.outcome.status) << outcome.err;
        if (mode != Mode::menu) {
          EXPECT_EQ(outcome.out, expected.outcome.out);
        }
        EXPECT_EQ(outcome.err, expected.outcome.err);
        EXPECT_TRUE(dir.read(target.file) == expected.bytes) << "the target holds other bytes";
      }
    }
  }
}

}  // namespace
}  // namespace zaruz::e2e

#pragma once

#include <initializer_list>
#include <memory>
#include <vector>

#include "dry_keyboard.h"
#include "faulty_file_api.h"
#include "main_flow/main_flow.h"
#include "scripted_platform.h"
#include "target_dir.h"
#include "target_generator/target_generator.h"

namespace zaruz::testing {

// A whole run of the program on a generated "vz.exe" in a temporary directory, with
// scripted keys on a scripted display.
struct ScriptedRun {
  explicit ScriptedRun(DisplayKind kind = DisplayKind::color,
                       std::vector<std::uint8_t> target = fixture::make_target(fixture::DEMO_TARGET_SIZE,
                                                                               fixture::DEMO_SIGNATURE_AT))
      : original(std::move(target)),
        platform(fail_the_test_when_dry, kind),
        state(std::make_unique<RunState>(platform, files)) {
    dir.write("vz.exe", original);
  }

  int run(std::initializer_list<KeyStroke> keys) {
    platform.type(keys);
    return run_program(*state, {});
  }

  [[nodiscard]] std::vector<std::uint8_t> target() const { return dir.read("vz.exe"); }
  [[nodiscard]] const TextScreen& screen() const { return state->console.screen(); }
  // The screen that was up when key `key` (from 0) was read; throws when there was none.
  [[nodiscard]] const ScriptedPlatform::Frame& frame_at_key(std::size_t key) const {
    return platform.frames().at(platform.frame_at_key(key).value());
  }
  // The byte at `offset` from the first byte after the marker, in the file on disk.
  [[nodiscard]] std::uint8_t block_byte_on_disk(std::size_t offset) const {
    return target()[fixture::DEMO_SIGNATURE_AT + fixture::MARKER_SIZE + offset];
  }

  TargetDir dir;
  std::vector<std::uint8_t> original;
  ScriptedPlatform platform;
  FaultyFileApi files;
  std::unique_ptr<RunState> state;
};

}  // namespace zaruz::testing

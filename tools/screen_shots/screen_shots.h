#pragma once

// Takes pictures of the program's own screens: runs the real program logic on a
// generated demo "vz.exe" in a temporary directory, with scripted keys on an
// in-memory display, and keeps the screen of a chosen frame.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/platform.h"
#include "scripted_platform.h"

namespace zaruz::screen_shots {

struct KeyScript {
  std::vector<KeyStroke> keys;
  std::string bad_name;  // the first name that is no key; empty when all were
};

// Key names separated by blanks, as a US keyboard gives them: a letter (a capital
// is the shifted key), a digit of the top row, esc, enter, space, f1 to f10, up,
// down, left, right, alt+LETTER, alt+DIGIT, ctrl+LETTER. Case matters only for a
// lone letter.
KeyScript parse_key_script(std::string_view script);

struct ShotRequest {
  std::vector<KeyStroke> keys;
  DisplayKind display = DisplayKind::color;
  // The frame to keep, counted from 0 over every screen the run shows; without one,
  // the screen that waits for the first key after the script.
  std::optional<std::size_t> frame;
};

using Frame = testing::ScriptedPlatform::Frame;

struct ShotResult {
  std::optional<Frame> shot;  // none when the run never showed that frame
  std::size_t frames_shown = 0;
  int exit_status = 0;          // the run's, once the script ran out and ESC unwound it
  std::string standard_output;  // what the run wrote there
  std::string error;            // the temporary directory or the target could not be made
};

// Once the script runs out every key is ESC, so the run unwinds and ends by itself.
// Changes the current directory while it runs and puts it back.
ShotResult take_shot(const ShotRequest& request);

}  // namespace zaruz::screen_shots

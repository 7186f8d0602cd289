#pragma once

#include <cstdint>
#include <span>

#include "console/text_screen.h"

namespace zaruz {

// What a platform must supply to the console: the display kind, a way to show the
// screen and the cursor, the next key, and standard output. Calls come from one
// thread, in the order the console makes them.
class Platform {
 public:
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;

  // The display kind as the number of a PC video mode: 7 monochrome, 2 black and
  // white, 3 color; any other number is a display the program cannot use. Must not
  // change the display.
  virtual int current_video_mode() = 0;

  // Makes the display show `screen`, with the cursor at column 0 of `cursor_row`;
  // row 25 hides it. The first call is the first output that touches the display.
  virtual void show(const TextScreen& screen, std::uint8_t cursor_row) = 0;

  // Waits for the next key. Once input has ended for good (the display went away,
  // or a signal asked the program to stop) it returns ESC on every call, so that
  // every screen unwinds the way ESC leaves it.
  virtual KeyStroke next_key() = 0;

  virtual void write_standard_output(std::span<const std::uint8_t> bytes) = 0;

  // The signal that ended input, or 0.
  [[nodiscard]] virtual int stop_signal() const { return 0; }

 protected:
  // A platform is owned by value where it is made and never deleted through this
  // interface, which keeps the program free of the C++ runtime's deleting
  // destructors.
  Platform() = default;
  ~Platform() = default;
};

}  // namespace zaruz

#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "console/text_screen.h"
#include "console/us_keyboard.h"

namespace zaruz {

// What the display can show: nothing usable, one color (monochrome), shades of
// grey on a color adapter (black and white), or colors.
enum class DisplayKind { unusable, monochrome, black_and_white, color };

// What a platform must supply to the console: the display kind, a way to show the
// screen and the cursor, the next key, standard output, and a hold on the signals
// that would stop the program. Calls come from one thread, in the order the
// console makes them.
class Platform {
 public:
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;

  // Must not change the display.
  virtual DisplayKind display_kind() = 0;
  // Why the display is unusable, as a short phrase ("standard input is not a
  // terminal"); empty when it is usable. Valid after display_kind.
  [[nodiscard]] virtual std::string_view display_problem() const { return {}; }
  // Whether standard output is a terminal, where a message wants its own line end.
  [[nodiscard]] virtual bool standard_output_is_terminal() const { return false; }

  // Makes the display show `screen`, with the cursor at column 0 of `cursor_row`;
  // row 25 hides it. The first call is the first output that touches the display.
  virtual void show(const TextScreen& screen, std::uint8_t cursor_row) = 0;

  // Waits for the next key. Once input has ended for good (the display went away,
  // or a signal asked the program to stop) it returns ESC on every call, so that
  // every screen unwinds the way ESC leaves it.
  virtual KeyStroke next_key() = 0;

  // Writes all of `bytes` to standard output. A failure is kept for
  // finish_standard_output, so that a mode whose output is its result can tell.
  virtual void write_standard_output(std::span<const std::uint8_t> bytes) = 0;
  // Closes standard output once the last of a result is written; the errno of the
  // first write that failed or of the close, or 0.
  virtual int finish_standard_output() { return 0; }

  // The signal that ended input, or 0.
  [[nodiscard]] virtual int stop_signal() const { return 0; }

  // Between these two calls a signal that would stop the program waits, so that
  // what runs in between is never cut in half. Release returns the first stop
  // signal that came meanwhile, which is then taken and not delivered, or 0.
  virtual void hold_stop_signals() {}
  virtual int release_stop_signals() { return 0; }

 protected:
  // A platform is owned by value where it is made and never deleted through this
  // interface, which keeps the program free of the C++ runtime's deleting
  // destructors.
  Platform() = default;
  ~Platform() = default;
};

}  // namespace zaruz

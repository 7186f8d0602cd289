#pragma once

#include <termios.h>

#include <string_view>

namespace zaruz {

// The terminal's input modes and the keyboard reports the program asks for. `save`
// comes first; `enter_raw` and `put_back` only change anything once the modes were
// saved.
class TerminalModes {
 public:
  // Asks for the kitty keyboard protocol's disambiguated keys, so that ESC and Alt
  // combinations arrive unambiguous; a terminal that does not know it ignores it.
  static constexpr std::string_view KEY_REPORTS_ON = "\x1B[>1u";
  static constexpr std::string_view KEY_REPORTS_OFF = "\x1B[<u";

  // Keeps the modes of standard input as they are now.
  void save();
  // Raw input: bytes as typed, no echo, no signals from keys, no output processing.
  // `when` is TCSAFLUSH to drop what was typed before, or TCSADRAIN.
  void enter_raw(int when) const;
  // The modes as `save` found them.
  void put_back() const;

 private:
  termios saved_{};
  bool saved_ok_ = false;
};

}  // namespace zaruz

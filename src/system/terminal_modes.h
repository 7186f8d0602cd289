#pragma once

#include <termios.h>

#include <string_view>

namespace zaruz {

// The terminal's input modes and the keyboard reports the program asks for. `save`
// comes first; `enter_raw` and `put_back` only change anything once the modes were
// saved.
class TerminalModes {
 public:
  // Asks for the kitty keyboard protocol's keys told apart: disambiguated, with the
  // alternate keys, every key as an escape code (so that the keypad's digits are
  // told from the others) and the text it types (flags 1, 4, 8 and 16), press
  // events only; then asks which flags the terminal grants, whose answer the
  // decoder drops. A terminal that does not know the protocol ignores both; the
  // terminal's own flags come back with the pop.
  static constexpr std::string_view KEY_REPORTS_ON = "\x1B[>29u\x1B[?u";
  static constexpr std::string_view KEY_REPORTS_OFF = "\x1B[<u";
  // xterm's metaSendsEscape, saved, turned on, and restored as it was.
  static constexpr std::string_view META_SENDS_ESCAPE_ON = "\x1B[?1036s\x1B[?1036h";
  static constexpr std::string_view META_SENDS_ESCAPE_OFF = "\x1B[?1036r";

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

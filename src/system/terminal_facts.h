#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "console/platform.h"
#include "system/terminal_size.h"
#include "system/terminfo.h"
#include "system/writer_abilities.h"
#include "texts/bounded_text.h"

namespace zaruz {

// What the program learns about its terminal before it writes anything to it.
struct TerminalFacts {
  bool input_is_terminal = false;
  bool output_is_terminal = false;
  bool terminfo_found = false;
  // No cursor addressing, or TERM=dumb.
  bool dumb = false;
  TerminalSize size;
  // terminfo's "colors"; below 0 when it has none.
  int colors = -1;
  // The TERM variable; empty when unset.
  std::string_view term;
  // The keypad's application mode on and off; empty where terminfo has none.
  TerminfoString keypad_on;
  TerminfoString keypad_off;
  // What the screen writer may send to it, as its terminfo entry says.
  WriterAbilities abilities;
};

// A short line of text in a fixed buffer.
using FactText = BoundedText<160>;

// Color for a usable terminal with 8 colors or more, monochrome for one with fewer,
// and unusable when input or output is not a terminal, or its terminfo entry is
// unknown or dumb. A terminal smaller than 80 x 25 is usable: it shows the notice
// until it is large enough.
DisplayKind display_kind_for(const TerminalFacts& facts);

// Why display_kind_for finds the terminal unusable, naming the first check that
// fails; empty when it is usable.
FactText display_problem_for(const TerminalFacts& facts);

// What a terminal of `size` shows while it is too small for the screen: why, then
// what to do, on two lines.
struct TooSmallNotice {
  FactText first;
  FactText second;
};
TooSmallNotice too_small_notice(TerminalSize size);
[[nodiscard]] bool fits_the_screen(TerminalSize size);

// Reads the facts of standard input and output, TERM and its terminfo entry. Writes
// nothing to the terminal and changes none of its modes.
TerminalFacts read_terminal_facts();

// The terminal's size now, or `fallback` when it cannot be asked.
TerminalSize terminal_size(TerminalSize fallback);

}  // namespace zaruz

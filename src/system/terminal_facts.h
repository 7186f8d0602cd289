#pragma once

#include "console/platform.h"
#include "system/screen_writer.h"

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
  // terminfo's "bce": erasing fills with the current background color.
  bool erase_fills_background = false;
};

// Color for a usable terminal with 8 colors or more, monochrome for one with fewer,
// and unusable when input or output is not a terminal, its terminfo entry is unknown
// or dumb, or it is smaller than 80 x 25.
DisplayKind display_kind_for(const TerminalFacts& facts);

// Reads the facts of standard input and output, TERM and its terminfo entry. Writes
// nothing to the terminal and changes none of its modes.
TerminalFacts read_terminal_facts();

// The terminal's size now, or `fallback` when it cannot be asked.
TerminalSize terminal_size(TerminalSize fallback);

}  // namespace zaruz

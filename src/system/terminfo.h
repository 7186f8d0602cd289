#pragma once

#include "system/writer_abilities.h"
#include "texts/bounded_text.h"

namespace zaruz {

// A terminfo string capability, copied out of tinfo's memory; empty when the entry
// lacks it.
using TerminfoString = BoundedText<32>;

// The few capabilities of a terminfo entry that the program looks at. The sequences
// are ECMA-48's own; an entry whose string for one of them is another is taken as
// not having it.
struct TerminfoEntry {
  bool found = false;
  bool cursor_addressing = false;
  int colors = -1;
  WriterAbilities abilities;  // what the screen writer may send
  int default_rows = 0;
  int default_columns = 0;
  // The keypad's application mode on and off (smkx, rmkx).
  TerminfoString keypad_on;
  TerminfoString keypad_off;
};

// Loads the entry for `term` through tinfo, for the terminal on `fd`. Prints nothing.
TerminfoEntry read_terminfo(const char* term, int fd);

}  // namespace zaruz

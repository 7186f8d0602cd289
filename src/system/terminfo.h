#pragma once

namespace zaruz {

// The few capabilities of a terminfo entry that the program looks at.
struct TerminfoEntry {
  bool found = false;
  bool cursor_addressing = false;
  int colors = -1;
  bool erase_fills_background = false;
  int default_rows = 0;
  int default_columns = 0;
};

// Loads the entry for `term` through tinfo, for the terminal on `fd`. Prints nothing.
TerminfoEntry read_terminfo(const char* term, int fd);

}  // namespace zaruz

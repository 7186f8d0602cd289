// term.h defines a macro for every capability name ("lines", "columns"...), so it
// stays in this one file.
#include "system/terminfo.h"

#include <curses.h>
#include <term.h>

namespace zaruz {

TerminfoEntry read_terminfo(const char* term, int fd) {
  TerminfoEntry entry;
  int error = 0;
  // With an error pointer, setupterm reports a missing entry instead of printing.
  if (::setupterm(term, fd, &error) != OK || error != 1) return entry;
  const char* cup = ::tigetstr("cup");
  entry.found = true;
  entry.cursor_addressing = cup != nullptr && cup != reinterpret_cast<const char*>(-1);
  entry.colors = ::tigetnum("colors");
  entry.erase_fills_background = ::tigetflag("bce") > 0;
  entry.default_rows = ::tigetnum("lines");
  entry.default_columns = ::tigetnum("cols");
  return entry;
}

}  // namespace zaruz

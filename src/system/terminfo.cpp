// term.h defines a macro for every capability name ("lines", "columns"...), so it
// stays in this one file.
#include "system/terminfo.h"

#include <curses.h>
#include <term.h>

namespace zaruz {
namespace {

// A capability too long for the copy is left out rather than sent cut.
TerminfoString string_capability(const char* name) {
  TerminfoString copy;
  const char* value = ::tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return copy;
  copy.append(value);
  if (copy.cut()) copy.clear();
  return copy;
}

}  // namespace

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
  entry.keypad_on = string_capability("smkx");
  entry.keypad_off = string_capability("rmkx");
  return entry;
}

}  // namespace zaruz

// term.h defines a macro for every capability name ("lines", "columns"...), so it
// stays in this one file.
#include "system/terminfo.h"

#include <curses.h>
#include <term.h>

#include <string_view>

namespace zaruz {
namespace {

// The capability's string, empty when the entry lacks it.
std::string_view capability(const char* name) {
  const char* value = ::tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
  return value;
}

// The string without the padding ("$<5>") that tinfo leaves at its end.
std::string_view without_padding(std::string_view value) {
  const std::size_t padding = value.rfind("$<");
  if (padding != std::string_view::npos && value.ends_with('>')) value.remove_suffix(value.size() - padding);
  return value;
}

// A copy of the capability without its padding; one too long for the copy is left
// out rather than sent cut.
TerminfoString string_capability(const char* name) {
  TerminfoString copy;
  copy.append(without_padding(capability(name)));
  if (copy.cut()) copy.clear();
  return copy;
}

// A control sequence whose parameters come from the capability's own.
bool is_csi_ending_in(std::string_view value, char final) {
  value = without_padding(value);
  return value.starts_with("\x1B[") && value.ends_with(final);
}

// REP as terminfo writes it: the character, then CSI with the count of its repeats.
bool is_repeat(std::string_view value) {
  constexpr std::string_view CHARACTER = "%p1%c";
  if (!value.starts_with(CHARACTER)) return false;
  value.remove_prefix(CHARACTER.size());
  return is_csi_ending_in(value, 'b');
}

// The one place where the writer's abilities are read, a line for each.
WriterAbilities read_writer_abilities(std::string_view term) {
  WriterAbilities abilities;
  abilities.erase_fills_background = ::tigetflag("bce") > 0;
  abilities.repeats = is_repeat(capability("rep"));
  abilities.erases_characters = is_csi_ending_in(capability("ech"), 'X');
  abilities.erases_to_line_start = without_padding(capability("el1")) == "\x1B[1K";
  abilities.moves.moves_to_column = is_csi_ending_in(capability("hpa"), 'G');
  abilities.moves.moves_to_row = is_csi_ending_in(capability("vpa"), 'd');
  abilities.has_meta_sends_escape = term.starts_with("xterm");
  return abilities;
}

}  // namespace

TerminfoEntry read_terminfo(const char* term, int fd) {
  TerminfoEntry entry;
  int error = 0;
  // With an error pointer, setupterm reports a missing entry instead of printing.
  if (::setupterm(term, fd, &error) != OK || error != 1) return entry;
  entry.found = true;
  entry.cursor_addressing = !capability("cup").empty();
  entry.colors = ::tigetnum("colors");
  entry.abilities = read_writer_abilities(term == nullptr ? "" : term);
  entry.default_rows = ::tigetnum("lines");
  entry.default_columns = ::tigetnum("cols");
  entry.keypad_on = string_capability("smkx");
  entry.keypad_off = string_capability("rmkx");
  return entry;
}

}  // namespace zaruz

#include "system/terminal_facts.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "system/terminfo.h"

namespace zaruz {

DisplayKind display_kind_for(const TerminalFacts& facts) {
  if (!facts.input_is_terminal || !facts.output_is_terminal || !facts.terminfo_found || facts.dumb) {
    return DisplayKind::unusable;
  }
  if (facts.size.rows < static_cast<int>(SCREEN_ROWS) || facts.size.columns < static_cast<int>(SCREEN_COLUMNS)) {
    return DisplayKind::unusable;
  }
  return facts.colors >= 8 ? DisplayKind::color : DisplayKind::monochrome;
}

TerminalSize terminal_size(TerminalSize fallback) {
  winsize window{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &window) == 0 && window.ws_row > 0 && window.ws_col > 0) {
    return {window.ws_row, window.ws_col};
  }
  return fallback;
}

TerminalFacts read_terminal_facts() {
  TerminalFacts facts;
  facts.input_is_terminal = ::isatty(STDIN_FILENO) == 1;
  facts.output_is_terminal = ::isatty(STDOUT_FILENO) == 1;
  const char* term = std::getenv("TERM");
  if (!facts.input_is_terminal || !facts.output_is_terminal || term == nullptr || *term == '\0') return facts;

  const TerminfoEntry entry = read_terminfo(term, STDOUT_FILENO);
  if (!entry.found) return facts;
  facts.terminfo_found = true;
  facts.dumb = std::string_view(term) == "dumb" || !entry.cursor_addressing;
  facts.colors = entry.colors;
  facts.erase_fills_background = entry.erase_fills_background;
  facts.size = terminal_size({entry.default_rows, entry.default_columns});
  return facts;
}

}  // namespace zaruz

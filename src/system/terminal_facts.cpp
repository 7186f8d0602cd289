/*
 * Gathers what is known of the terminal into one record and judges from it whether and how the
 * screen can be shown. The reading stops at the first fact that rules the terminal out and leaves
 * the rest at their defaults, which the judging functions take as unusable. The size is asked for
 * separately, so it can be read again after a resize.
 */
#include "system/terminal_facts.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "system/terminfo.h"

namespace zaruz {

namespace {

// A negative count prints as 0; cast to std::size_t as it is, it would become a huge number.
void append_size(FactText& out, TerminalSize size) {
  out.append_number(static_cast<std::size_t>(std::max(size.columns, 0)));
  out.append(" x ");
  out.append_number(static_cast<std::size_t>(std::max(size.rows, 0)));
}

}  // namespace

bool fits_the_screen(TerminalSize size) {
  // Both must fit: 100 columns by 24 rows is too small.
  return size.rows >= static_cast<int>(SCREEN_ROWS) && size.columns >= static_cast<int>(SCREEN_COLUMNS);
}

DisplayKind display_kind_for(const TerminalFacts& facts) {
  if (!facts.input_is_terminal || !facts.output_is_terminal || !facts.terminfo_found || facts.dumb) {
    return DisplayKind::unusable;
  }
  // A terminal without a color count has -1 here and so counts as monochrome.
  return facts.colors >= 8 ? DisplayKind::color : DisplayKind::monochrome;
}

FactText display_problem_for(const TerminalFacts& facts) {
  FactText out;
  // These tests must cover the same cases as display_kind_for, or an unusable terminal would get
  // an empty reason. The empty TERM comes before the terminfo test because it leaves
  // terminfo_found false too.
  if (!facts.input_is_terminal) {
    out.append("standard input is not a terminal");
  } else if (!facts.output_is_terminal) {
    out.append("standard output is not a terminal");
  } else if (facts.term.empty()) {
    out.append("TERM is not set, so the terminal cannot be driven");
  } else if (!facts.terminfo_found) {
    out.append("TERM=");
    out.append(facts.term);
    out.append(" is not a terminal type that this system knows");
  } else if (facts.dumb) {
    out.append("TERM=");
    out.append(facts.term);
    out.append(" cannot place the cursor");
  }
  return out;
}

TooSmallNotice too_small_notice(TerminalSize size) {
  TooSmallNotice notice;
  notice.first.append("zaruz needs a window of at least 80 x 25; this one is ");
  append_size(notice.first, size);
  notice.first.append('.');
  notice.second.append("Make the window larger, or press ESC to leave without saving.");
  return notice;
}

TerminalSize terminal_size(TerminalSize fallback) {
  winsize window{};
  // The call can succeed and still report 0 rows or columns, which counts as not knowing.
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
  // Only a view of the environment's string, so TERM must not be changed while the facts are in
  // use.
  if (term != nullptr) facts.term = term;
  if (!facts.input_is_terminal || !facts.output_is_terminal || facts.term.empty()) return facts;

  const TerminfoEntry entry = read_terminfo(term, STDOUT_FILENO);
  if (!entry.found) return facts;
  facts.terminfo_found = true;
  facts.dumb = std::string_view(term) == "dumb" || !entry.cursor_addressing;
  facts.colors = entry.colors;
  facts.abilities = entry.abilities;
  facts.keypad_on = entry.keypad_on;
  facts.keypad_off = entry.keypad_off;
  facts.size = terminal_size({entry.default_rows, entry.default_columns});
  return facts;
}

}  // namespace zaruz

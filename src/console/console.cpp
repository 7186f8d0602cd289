/*
 * Keeps the screen as cells in memory and hands them to the platform on a flush. Clearing,
 * printing and echoing change screen_ alone; read_key flushes before it waits, so the user sees
 * the changes made up to then. Messages bypass the cells and go straight to standard output.
 */
#include "console/console.h"

#include <algorithm>
#include <cstddef>

#include "texts/main_texts.h"

namespace zaruz {

bool Console::detect_video_mode() {
  display_kind_ = platform_.display_kind();
  if (display_kind_ != DisplayKind::unusable) return true;
  write_screen_message(BAD_VIDEO_MODE_TEXT);
  return false;
}

void Console::clear_screen() {
  for (Cell& cell : screen_) cell = Cell{' ', screen_attribute_};
}

void Console::print_at_row(std::uint16_t row, ScreenText text) {
  std::size_t cell = SCREEN_COLUMNS * row;
  for (std::size_t i = 0; i < text.size() && cell < SCREEN_CELLS; ++i) screen_[cell++].character = text[i];
}

void Console::set_cursor_row(std::uint8_t row) { cursor_row_ = row; }

void Console::echo_char(std::uint8_t character) {
  // A hidden cursor's row lies past the last row, so the echo is dropped then.
  if (cursor_row_ < SCREEN_ROWS) screen_[cell_index(cursor_row_, 0)].character = character;
}

KeyStroke Console::read_key() {
  flush();
  return platform_.next_key();
}

void Console::write_message(ScreenText text) { platform_.write_standard_output(text); }

void Console::write_screen_message(ScreenText text) {
  if (!platform_.standard_output_is_terminal()) {
    platform_.write_standard_output(text);
    return;
  }
  constexpr std::uint8_t LINE_END[] = {'\n'};
  for (std::size_t start = 0; start < text.size(); start += SCREEN_COLUMNS) {
    // A text of 100 characters gives pieces of 80 and 20; a row of blanks shrinks to an empty
    // line.
    ScreenText row = text.subspan(start, std::min(SCREEN_COLUMNS, text.size() - start));
    while (!row.empty() && row.back() == ' ') row = row.first(row.size() - 1);
    platform_.write_standard_output(row);
    platform_.write_standard_output(LINE_END);
  }
}

}  // namespace zaruz

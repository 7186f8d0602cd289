#include "console/console.h"

#include <cstddef>
#include <span>

#include "texts/main_texts.h"

namespace zaruz {

VideoModeCheck Console::detect_video_mode() {
  switch (platform_.current_video_mode()) {
    case 7:
      return VideoModeCheck::supported;
    case 2:
      screen_segment_ = SEGMENT_COLOR;
      return VideoModeCheck::supported;
    case 3:
      screen_segment_ = SEGMENT_COLOR;
      color_display_ = true;
      return VideoModeCheck::supported;
    default:
      write_message(BAD_VIDEO_MODE_TEXT.data());
      return VideoModeCheck::unsupported;
  }
}

void Console::clear_screen() {
  for (Cell& cell : screen_) cell = Cell{' ', screen_attribute_};
}

void Console::print_at_row(std::uint16_t row, const std::uint8_t* text) {
  for (std::size_t cell = SCREEN_COLUMNS * row; cell < SCREEN_CELLS && *text != TEXT_END; ++cell) {
    screen_[cell].character = *text++;
  }
}

void Console::set_cursor_row(std::uint8_t row) { cursor_row_ = row; }

void Console::echo_char(std::uint8_t character) {
  if (cursor_row_ < SCREEN_ROWS) screen_[cell_index(cursor_row_, 0)].character = character;
}

KeyStroke Console::read_key() {
  flush();
  return platform_.next_key();
}

void Console::write_message(const std::uint8_t* text) {
  std::size_t length = 0;
  while (text[length] != TEXT_END) ++length;
  platform_.write_standard_output(std::span<const std::uint8_t>(text, length));
}

}  // namespace zaruz

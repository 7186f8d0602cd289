#pragma once

#include <cstdint>

#include "console/platform.h"
#include "console/text_screen.h"
#include "console/us_keyboard.h"

namespace zaruz {

inline constexpr std::uint8_t DEFAULT_SCREEN_ATTRIBUTE = 0x07;

// The text screen and keyboard layer. It owns the screen, the display kind, the
// attribute of the clear and the cursor row; the platform only shows them. The
// platform must outlive the console.
class Console {
 public:
  explicit Console(Platform& platform) : platform_(platform) {}

  // The first call of a run. On an unusable display it writes BAD_VIDEO_MODE_TEXT
  // as a screen message and returns false; the caller ends the run.
  bool detect_video_mode();

  void clear_screen();
  // Writes the characters of `text` from column 0 of `row` on, wrapping at column
  // 79, and stops at its end or after the screen's last cell. Attributes stay.
  void print_at_row(std::uint16_t row, ScreenText text);
  void set_cursor_row(std::uint8_t row);
  void hide_cursor() { set_cursor_row(HIDDEN_CURSOR_ROW); }
  void echo_char(std::uint8_t character);
  // Shows the screen as it stands, then waits for a key.
  KeyStroke read_key();
  // Writes `text` to standard output; only for output before the first screen is
  // drawn.
  void write_message(ScreenText text);
  // Writes one of the screens' own messages, laid out for the 80-column rows that
  // DOS wrapped it at, before the first screen is drawn. On a terminal it comes out
  // as the lines DOS showed: one per row, without the row's trailing blanks, each
  // ended, so the shell's prompt starts afresh. Elsewhere its bytes stay exactly as
  // they are.
  void write_screen_message(ScreenText text);
  [[nodiscard]] std::string_view display_problem() const { return platform_.display_problem(); }
  // Shows the screen as it stands; the run's last screen goes out this way.
  void flush() { platform_.show(screen_, cursor_row_); }

  void set_screen_attribute(std::uint8_t attribute) { screen_attribute_ = attribute; }
  // For the color editor, which paints attributes of single cells.
  void set_attribute(std::size_t cell, std::uint8_t attribute) { screen_[cell].attribute = attribute; }

  [[nodiscard]] const TextScreen& screen() const { return screen_; }
  [[nodiscard]] bool color_display() const { return display_kind_ == DisplayKind::color; }
  [[nodiscard]] std::uint8_t screen_attribute() const { return screen_attribute_; }
  [[nodiscard]] std::uint8_t cursor_row() const { return cursor_row_; }
  [[nodiscard]] int stop_signal() const { return platform_.stop_signal(); }
  // Between these two a stop signal waits; the save runs between them. Release
  // returns the stop signal that came meanwhile, or 0.
  void hold_stop_signals() { platform_.hold_stop_signals(); }
  int release_stop_signals() { return platform_.release_stop_signals(); }
  // For a mode whose output is its result: the errno of a failed write or close of
  // standard output, or 0.
  int finish_output() { return platform_.finish_standard_output(); }

 private:
  Platform& platform_;
  TextScreen screen_{};
  DisplayKind display_kind_ = DisplayKind::unusable;
  std::uint8_t screen_attribute_ = DEFAULT_SCREEN_ATTRIBUTE;
  std::uint8_t cursor_row_ = HIDDEN_CURSOR_ROW;
};

}  // namespace zaruz

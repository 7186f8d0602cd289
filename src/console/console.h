#pragma once

#include <cstdint>

#include "console/platform.h"
#include "console/text_screen.h"

namespace zaruz {

inline constexpr std::uint16_t SEGMENT_MONOCHROME = 0xB000;
inline constexpr std::uint16_t SEGMENT_COLOR = 0xB800;
inline constexpr std::uint8_t DEFAULT_SCREEN_ATTRIBUTE = 0x07;

enum class VideoModeCheck { supported, unsupported };

// The text screen and keyboard layer. It owns the screen, the display kind, the
// attribute of the clear and the cursor row; the platform only shows them. The
// platform must outlive the console.
class Console {
 public:
  explicit Console(Platform& platform) : platform_(platform) {}

  // The first call of a run. On an unsupported display it writes BAD_VIDEO_MODE_TEXT
  // to standard output and the caller ends the run.
  VideoModeCheck detect_video_mode();

  void clear_screen();
  // Writes the characters of a "$"-ended text from column 0 of `row` on, wrapping at
  // column 79, and stops at the "$" or after the screen's last cell. Attributes stay.
  void print_at_row(std::uint16_t row, const std::uint8_t* text);
  void set_cursor_row(std::uint8_t row);
  void hide_cursor() { set_cursor_row(HIDDEN_CURSOR_ROW); }
  void echo_char(std::uint8_t character);
  // Shows the screen as it stands, then waits for a key.
  KeyStroke read_key();
  // Writes a "$"-ended text to standard output; only for messages before the first
  // screen is drawn.
  void write_message(const std::uint8_t* text);
  // Shows the screen as it stands; the run's last screen goes out this way.
  void flush() { platform_.show(screen_, cursor_row_); }

  void set_screen_attribute(std::uint8_t attribute) { screen_attribute_ = attribute; }
  // For the color editor, which paints attributes of single cells.
  void set_attribute(std::size_t cell, std::uint8_t attribute) { screen_[cell].attribute = attribute; }

  [[nodiscard]] const TextScreen& screen() const { return screen_; }
  [[nodiscard]] bool color_display() const { return color_display_; }
  [[nodiscard]] std::uint16_t screen_segment() const { return screen_segment_; }
  [[nodiscard]] std::uint8_t screen_attribute() const { return screen_attribute_; }
  [[nodiscard]] std::uint8_t cursor_row() const { return cursor_row_; }
  [[nodiscard]] int stop_signal() const { return platform_.stop_signal(); }

 private:
  Platform& platform_;
  TextScreen screen_{};
  std::uint16_t screen_segment_ = SEGMENT_MONOCHROME;
  bool color_display_ = false;
  std::uint8_t screen_attribute_ = DEFAULT_SCREEN_ATTRIBUTE;
  std::uint8_t cursor_row_ = HIDDEN_CURSOR_ROW;
};

}  // namespace zaruz

#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "console/platform.h"

namespace zaruz::testing {

// A platform held in memory: a reported display kind, a queue of keys, the captured
// standard output, and every screen the console showed, with its cursor row. It
// needs no test framework, so that the picture tool drives it too.
class ScriptedPlatform final : public Platform {
 public:
  struct Frame {
    TextScreen screen;
    std::uint8_t cursor_row;
  };

  // Told once (unless null), when a key is asked for after the typed ones ran out,
  // with the number of keys read before. The keyboard answers ESC from then on, so
  // that a run ends by itself.
  using DryKeyboard = void (*)(std::size_t keys_read);

  explicit ScriptedPlatform(DryKeyboard when_dry, DisplayKind kind = DisplayKind::color)
      : when_dry_(when_dry), kind_(kind) {}

  void type(std::initializer_list<KeyStroke> keys) { keys_.insert(keys_.end(), keys); }
  // Standard output is no terminal unless this says so.
  void set_output_is_terminal(bool terminal) { output_is_terminal_ = terminal; }

  DisplayKind display_kind() override { return kind_; }
  [[nodiscard]] std::string_view display_problem() const override {
    return kind_ == DisplayKind::unusable ? "the scripted display is unusable" : "";
  }
  [[nodiscard]] bool standard_output_is_terminal() const override { return output_is_terminal_; }
  void show(const TextScreen& screen, std::uint8_t cursor_row) override { frames_.push_back({screen, cursor_row}); }
  KeyStroke next_key() override;
  void write_standard_output(std::span<const std::uint8_t> bytes) override {
    standard_output_.append(bytes.begin(), bytes.end());
  }

  [[nodiscard]] const std::string& standard_output() const { return standard_output_; }
  [[nodiscard]] const std::vector<Frame>& frames() const { return frames_; }
  [[nodiscard]] std::size_t keys_left() const { return keys_.size(); }
  // Every key asked for, the dry keyboard's ESC among them.
  [[nodiscard]] std::size_t keys_read() const { return frames_at_key_.size(); }
  // The index in frames() of the screen that was up when key `key` (from 0, as
  // keys_read() counts them) was asked for; none when that key was never asked for
  // or nothing had been shown before it. A redraw does not move it.
  [[nodiscard]] std::optional<std::size_t> frame_at_key(std::size_t key) const;

 private:
  DryKeyboard when_dry_;
  DisplayKind kind_;
  std::deque<KeyStroke> keys_;
  std::string standard_output_;
  std::vector<Frame> frames_;
  std::vector<std::size_t> frames_at_key_;  // frames shown when each key was asked for
  bool ran_dry_ = false;
  bool output_is_terminal_ = false;
};

// Keys as a US keyboard gives them.
namespace keys {
inline constexpr KeyStroke ESC = us_keyboard::named(us_keyboard::ESCAPE);
inline constexpr KeyStroke ENTER = us_keyboard::named(us_keyboard::ENTER);
inline constexpr KeyStroke SPACE = us_keyboard::typed(' ');
inline constexpr KeyStroke F1 = us_keyboard::named(us_keyboard::F1);
inline constexpr KeyStroke UP = us_keyboard::named(us_keyboard::UP);
inline constexpr KeyStroke A = us_keyboard::typed('a');
inline constexpr KeyStroke B = us_keyboard::typed('b');
inline constexpr KeyStroke C = us_keyboard::typed('c');
inline constexpr KeyStroke D = us_keyboard::typed('d');
inline constexpr KeyStroke E = us_keyboard::typed('e');
inline constexpr KeyStroke F = us_keyboard::typed('f');
inline constexpr KeyStroke G = us_keyboard::typed('g');
inline constexpr KeyStroke H = us_keyboard::typed('h');
}  // namespace keys

// The display kind's name, for failure messages.
const char* kind_name(DisplayKind kind);

// The characters of one screen row, without its trailing blanks.
std::string row_text(const TextScreen& screen, std::size_t row);

}  // namespace zaruz::testing

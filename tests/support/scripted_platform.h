#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

#include "console/platform.h"

namespace zaruz::testing {

// A platform held in memory: a reported video mode, a queue of keys, the captured
// standard output, and every screen the console showed, with its cursor row.
class ScriptedPlatform final : public Platform {
 public:
  struct Frame {
    TextScreen screen;
    std::uint8_t cursor_row;
  };

  explicit ScriptedPlatform(int video_mode = 3) : video_mode_(video_mode) {}

  void type(std::initializer_list<KeyStroke> keys) { keys_.insert(keys_.end(), keys); }

  int current_video_mode() override { return video_mode_; }
  void show(const TextScreen& screen, std::uint8_t cursor_row) override {
    frames_.push_back({screen, cursor_row});
  }
  // A keyboard that runs dry fails the test and ends the run the way ESC does.
  KeyStroke next_key() override {
    ++keys_read_;
    if (keys_.empty()) {
      if (!ran_dry_) ADD_FAILURE() << "the scripted keyboard ran dry after " << keys_read_ - 1 << " keys";
      ran_dry_ = true;
      return ESC_KEY;
    }
    const KeyStroke key = keys_.front();
    keys_.pop_front();
    return key;
  }
  void write_standard_output(std::span<const std::uint8_t> bytes) override {
    standard_output_.append(bytes.begin(), bytes.end());
  }

  [[nodiscard]] const std::string& standard_output() const { return standard_output_; }
  [[nodiscard]] const std::vector<Frame>& frames() const { return frames_; }
  [[nodiscard]] std::size_t keys_left() const { return keys_.size(); }

 private:
  int video_mode_;
  std::deque<KeyStroke> keys_;
  std::string standard_output_;
  std::vector<Frame> frames_;
  int keys_read_ = 0;
  bool ran_dry_ = false;
};

// Keys as a US keyboard gives them.
namespace keys {
inline constexpr KeyStroke ESC{0x01, 0x1B};
inline constexpr KeyStroke ENTER{0x1C, 0x0D};
inline constexpr KeyStroke SPACE{0x39, 0x20};
inline constexpr KeyStroke F1{0x3B, 0x00};
inline constexpr KeyStroke UP{0x48, 0x00};
// The letter key with this scan code, unshifted, shifted, with Ctrl, with Alt.
constexpr KeyStroke plain(std::uint8_t scan, char letter) { return {scan, static_cast<std::uint8_t>(letter)}; }
constexpr KeyStroke shifted(std::uint8_t scan, char letter) {
  return {scan, static_cast<std::uint8_t>(letter - 'a' + 'A')};
}
constexpr KeyStroke ctrl(std::uint8_t scan, char letter) { return {scan, static_cast<std::uint8_t>(letter - 'a' + 1)}; }
constexpr KeyStroke alt(std::uint8_t scan) { return {scan, 0}; }
inline constexpr KeyStroke A = plain(0x1E, 'a');
inline constexpr KeyStroke B = plain(0x30, 'b');
inline constexpr KeyStroke C = plain(0x2E, 'c');
inline constexpr KeyStroke D = plain(0x20, 'd');
inline constexpr KeyStroke E = plain(0x12, 'e');
inline constexpr KeyStroke F = plain(0x21, 'f');
inline constexpr KeyStroke G = plain(0x22, 'g');
inline constexpr KeyStroke H = plain(0x23, 'h');
}  // namespace keys

// The characters of one screen row, without its trailing blanks.
std::string row_text(const TextScreen& screen, std::size_t row);

}  // namespace zaruz::testing

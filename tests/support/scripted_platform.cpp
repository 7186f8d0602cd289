/*
 * Feeds queued keys to the program and notes how many frames had been shown at each request, so
 * that tests can find the screen a key answered.
 */
#include "scripted_platform.h"

namespace zaruz::testing {

KeyStroke ScriptedPlatform::next_key() {
  frames_at_key_.push_back(frames_.size());
  if (keys_.empty()) {
    // The current request is already counted, hence the - 1: after three typed keys the fourth
    // request reports 3.
    if (!ran_dry_ && when_dry_ != nullptr) when_dry_(frames_at_key_.size() - 1);
    ran_dry_ = true;
    return ESC_KEY;
  }
  const KeyStroke key = keys_.front();
  keys_.pop_front();
  return key;
}

std::optional<std::size_t> ScriptedPlatform::frame_at_key(std::size_t key) const {
  // A count of 0 means no frame yet; subtracting 1 would wrap around.
  if (key >= frames_at_key_.size() || frames_at_key_[key] == 0) return std::nullopt;
  return frames_at_key_[key] - 1;
}

std::string row_text(const TextScreen& screen, std::size_t row) {
  std::string text;
  for (std::size_t column = 0; column < SCREEN_COLUMNS; ++column) {
    text.push_back(static_cast<char>(screen[cell_index(row, column)].character));
  }
  // For an all-blank row find_last_not_of gives npos, and npos + 1 is 0, so everything is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

const char* kind_name(DisplayKind kind) {
  switch (kind) {
    case DisplayKind::unusable:
      return "unusable";
    case DisplayKind::monochrome:
      return "monochrome";
    case DisplayKind::black_and_white:
      return "black and white";
    case DisplayKind::color:
      return "color";
  }
  return "?";
}

}  // namespace zaruz::testing

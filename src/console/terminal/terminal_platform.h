#pragma once

#include "console/platform.h"

namespace zaruz {

// The console's platform on a Linux terminal: standard input and output.
class TerminalPlatform final : public Platform {
 public:
  TerminalPlatform();
  ~TerminalPlatform() override;

  int current_video_mode() override;
  void show(const TextScreen& screen, std::uint8_t cursor_row) override;
  KeyStroke next_key() override;
  void write_standard_output(std::span<const std::uint8_t> bytes) override;

  // Puts the terminal back as it was found; the last screen stays on it.
  void restore();
};

}  // namespace zaruz

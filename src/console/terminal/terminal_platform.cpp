/*
 * Gives the console a platform whose output is raw bytes sent to standard output. It reports no
 * video mode (-1), and answers each key request with ESC at once, without waiting.
 */
#include "console/terminal/terminal_platform.h"

#include <unistd.h>

namespace zaruz {

TerminalPlatform::TerminalPlatform() = default;
TerminalPlatform::~TerminalPlatform() = default;

int TerminalPlatform::current_video_mode() { return -1; }
void TerminalPlatform::show(const TextScreen& /*screen*/, std::uint8_t /*cursor_row*/) {}
KeyStroke TerminalPlatform::next_key() { return ESC_KEY; }

void TerminalPlatform::write_standard_output(std::span<const std::uint8_t> bytes) {
  std::size_t written = 0;
  // write may take fewer bytes than it was given, so each pass resumes after those already taken;
  // an error or a zero count ends the loop and leaves the rest unwritten, with no report to the
  // caller.
  while (written < bytes.size()) {
    const ssize_t count = ::write(STDOUT_FILENO, bytes.data() + written, bytes.size() - written);
    if (count <= 0) return;
    written += static_cast<std::size_t>(count);
  }
}

void TerminalPlatform::restore() {}

}  // namespace zaruz

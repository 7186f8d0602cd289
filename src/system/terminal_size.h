#pragma once

namespace zaruz {

// A terminal's size in character cells.
struct TerminalSize {
  int rows = 0;
  int columns = 0;
  friend bool operator==(const TerminalSize&, const TerminalSize&) = default;
};

}  // namespace zaruz

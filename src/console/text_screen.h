#pragma once

#include <array>
#include <cstdint>

#include "texts/screen_text.h"

namespace zaruz {

// One character cell of the PC text screen: a code page 437 byte and its attribute
// (bits 0-3 foreground, 4-6 background, 7 blink).
struct Cell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = 0x07;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// The 80 x 25 screen; row r begins at cell 80 * r.
using TextScreen = std::array<Cell, SCREEN_CELLS>;

constexpr std::size_t cell_index(std::size_t row, std::size_t column) { return row * SCREEN_COLUMNS + column; }

// The cursor row at which the cursor cannot be seen.
inline constexpr std::uint8_t HIDDEN_CURSOR_ROW = 25;

}  // namespace zaruz

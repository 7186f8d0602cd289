#pragma once

#include <cstddef>
#include <vector>

#include "color_editor/color_areas.h"
#include "console/text_screen.h"

namespace zaruz::testing {

// The screen cells of an area as the area table gives them, in the table's order.
inline std::vector<std::size_t> cells_of(const ColorArea& area) {
  std::vector<std::size_t> cells;
  if (area.hotkey_cells) {
    for (const std::uint16_t cell : HOTKEY_CELLS) cells.push_back(cell_index(HOTKEY_FIRST_ROW, 0) + cell);
  }
  for (const CellBlock& block : area.blocks) {
    for (std::size_t row = block.first_row; row <= block.last_row; ++row) {
      for (std::size_t column = block.first_column; column <= block.last_column; ++column) {
        cells.push_back(cell_index(row, column));
      }
    }
  }
  return cells;
}

}  // namespace zaruz::testing

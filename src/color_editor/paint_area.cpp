/*
 * Recolors one area's cells from its table entry, then calls itself for the areas within it.
 */
#include <cstddef>

#include "color_editor/color_areas.h"
#include "color_editor/color_editor.h"

namespace zaruz {

void paint_area(Console& console, const WorkingColors& colors, std::uint8_t area) {
  const std::size_t index = area - 1U;
  const ColorArea& painted = COLOR_AREAS[index];
  const std::uint8_t attribute = colors[index];
  if (painted.hotkey_cells) {
    const std::size_t first = cell_index(HOTKEY_FIRST_ROW, 0);
    for (const std::uint16_t cell : HOTKEY_CELLS) console.set_attribute(first + cell, attribute);
  }
  for (const CellBlock& block : painted.blocks) {
    for (std::size_t row = block.first_row; row <= block.last_row; ++row) {
      for (std::size_t column = block.first_column; column <= block.last_column; ++column) {
        console.set_attribute(cell_index(row, column), attribute);
      }
    }
  }
  // The loops above have just overwritten the inner areas' cells, so these go last. Area 2 brings
  // back 5, 6 and 7, whose own lists are empty, which ends the recursion.
  for (const std::uint8_t inner : painted.then_paints) paint_area(console, colors, inner);
}

}  // namespace zaruz

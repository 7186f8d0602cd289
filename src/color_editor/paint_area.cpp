#include <array>
#include <cstddef>

#include "color_editor/color_areas.h"
#include "color_editor/color_editor.h"

namespace zaruz {
namespace {

using Painter = void (*)(Console&, std::uint8_t attribute);

template <std::size_t Index>
void paint_blocks(Console& console, std::uint8_t attribute) {
  for (const CellBlock& block : COLOR_AREAS[Index].blocks) {
    for (std::size_t row = block.first_row; row <= block.last_row; ++row) {
      for (std::size_t column = block.first_column; column <= block.last_column; ++column) {
        console.set_attribute(cell_index(row, column), attribute);
      }
    }
  }
}

void paint_hotkey_cells(Console& console, std::uint8_t attribute) {
  const std::size_t first = cell_index(HOTKEY_FIRST_ROW, 0);
  for (std::size_t i = 0; i < HOTKEY_CELLS.count; ++i) console.set_attribute(first + HOTKEY_CELLS.indexes[i], attribute);
}

constexpr std::array<Painter, AREA_COUNT> PAINTERS = {
    paint_blocks<0>, paint_blocks<1>, paint_blocks<2>, paint_hotkey_cells,
    paint_blocks<4>, paint_blocks<5>, paint_blocks<6>,
};

constexpr bool painters_match_areas() {
  for (std::size_t i = 0; i < AREA_COUNT; ++i) {
    if ((PAINTERS[i] == paint_hotkey_cells) != COLOR_AREAS[i].hotkey_cells) return false;
  }
  return HOTKEY_CELLS.count == HOTKEY_CELLS.indexes.size();
}
static_assert(painters_match_areas());

}  // namespace

void paint_area(Console& console, const WorkingColors& colors, std::uint8_t area) {
  const std::size_t index = area - 1U;
  PAINTERS[index](console, colors[index]);
  for (const std::uint8_t inner : COLOR_AREAS[index].then_paints) paint_area(console, colors, inner);
}

}  // namespace zaruz

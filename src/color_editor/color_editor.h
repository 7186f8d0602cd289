#pragma once

#include <cstdint>

#include "color_editor/working_colors.h"
#include "console/console.h"
#include "options_store/options_block.h"
#include "texts/main_texts.h"

namespace zaruz {

// One visit of the color editor: shows the sample screen in the working colors and
// steps them by key until ENTER (the seven colors stored in the block's area_colors,
// "Changes made" for the (e) slot) or ESC (the block left alone, "No changes made").
// The working colors keep their steps either way. Returns with the screen still
// showing the editor; the screen attribute of the clear is never changed.
SlotWrites edit_colors(Console& console, OptionsBlock block, WorkingColors& colors);

// Writes working color area - 1 into the attribute of every cell of area 1 to 7,
// then paints the areas that lie inside it. Characters stay.
void paint_area(Console& console, const WorkingColors& colors, std::uint8_t area);

// The next foreground color, wrapping from 15 to 0; background and blink stay.
constexpr std::uint8_t step_foreground(std::uint8_t attribute) {
  return static_cast<std::uint8_t>((attribute & 0xF0U) | ((attribute + 1U) & 0x0FU));
}

// The next background color, wrapping from 7 to 0; the foreground stays and the
// blink bit is cleared.
constexpr std::uint8_t step_background(std::uint8_t attribute) {
  return static_cast<std::uint8_t>((attribute + 0x10U) & 0x7FU);
}

}  // namespace zaruz

/*
 * Runs one visit of the color editor as a key loop over the caller's working colors. A color key
 * is looked up in COLOR_AREAS, changes one entry of the array and has that area repainted; the
 * result shows at the next read_key, which flushes first. The options block is written on ENTER
 * alone.
 */
#include "color_editor/color_editor.h"

#include <cstddef>

#include "color_editor/color_areas.h"
#include "texts/sample_screen.h"

namespace zaruz {
namespace {

struct ColorStep {
  std::size_t index;  // AREA_COUNT when the key steps nothing
  std::uint8_t (*step)(std::uint8_t);
};

ColorStep step_for(std::uint8_t scan_code) {
  for (std::size_t i = 0; i < AREA_COUNT; ++i) {
    if (COLOR_AREAS[i].foreground_scan == scan_code) return {i, step_foreground};
    if (COLOR_AREAS[i].background_scan == scan_code) return {i, step_background};
  }
  return {AREA_COUNT, nullptr};
}

void draw_sample(Console& console, const WorkingColors& colors) {
  console.clear_screen();
  console.hide_cursor();
  console.print_at_row(SAMPLE_SCREEN_ROW, SAMPLE_SCREEN);
  for (const std::uint8_t area : ENTRY_PAINT_ORDER) paint_area(console, colors, area);
}

void store_colors(OptionsBlock block, const WorkingColors& colors) {
  for (std::size_t i = 0; i < AREA_COUNT; ++i) block.store_area_color(i, colors[i]);
}

}  // namespace

SlotWrites edit_colors(Console& console, OptionsBlock block, WorkingColors& colors) {
  draw_sample(console, colors);
  for (;;) {
    const KeyStroke key = console.read_key();
    SlotWrites writes;
    if (key.scan_code == SCAN_ESC) {
      writes.add(COLOR_CHANGE_SLOT, NO_CHANGES_TEXT);
      return writes;
    }
    if (key.scan_code == SCAN_ENTER) {
      store_colors(block, colors);
      writes.add(COLOR_CHANGE_SLOT, CHANGES_MADE_TEXT);
      return writes;
    }
    const ColorStep step = step_for(key.scan_code);
    // This test must come before the call below, since an unmatched key carries a null step.
    if (step.index == AREA_COUNT) continue;
    // Scan code 0x79 gives index 1: a color of 0x17 becomes 0x27, and area 2 is repainted.
    colors[step.index] = step.step(colors[step.index]);
    paint_area(console, colors, static_cast<std::uint8_t>(step.index + 1));
  }
}

}  // namespace zaruz

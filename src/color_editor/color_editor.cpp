#include "color_editor/color_editor.h"

#include <cstddef>

#include "color_editor/color_areas.h"
#include "texts/sample_screen.h"

namespace zaruz {
namespace {

constexpr int FIRST_FOREGROUND_SCAN = 0x02;
constexpr int LAST_DIGIT_ROW_SCAN = 0x0D;  // the equals key
constexpr int FIRST_BACKGROUND_SCAN = 0x78;

constexpr bool keys_follow_area_order() {
  for (std::size_t i = 0; i < AREA_COUNT; ++i) {
    const auto offset = static_cast<int>(i);
    if (COLOR_AREAS[i].foreground_scan != FIRST_FOREGROUND_SCAN + offset) return false;
    if (COLOR_AREAS[i].background_scan != FIRST_BACKGROUND_SCAN + offset) return false;
  }
  return true;
}
static_assert(keys_follow_area_order(), "the editor finds an area by its key's distance from the first key");

struct ColorStep {
  int index;
  std::uint8_t (*step)(std::uint8_t);
};

// Scan codes up to the digit row's end step a foreground, all others a background;
// a key whose index falls outside the seven areas steps nothing.
ColorStep step_for(std::uint8_t scan_code) {
  if (scan_code <= LAST_DIGIT_ROW_SCAN) return {scan_code - FIRST_FOREGROUND_SCAN, step_foreground};
  return {scan_code - FIRST_BACKGROUND_SCAN, step_background};
}

void draw_sample(Console& console, const WorkingColors& colors) {
  console.clear_screen();
  console.hide_cursor();
  console.print_at_row(SAMPLE_SCREEN_ROW, SAMPLE_SCREEN.data());
  for (const std::uint8_t area : ENTRY_PAINT_ORDER) paint_area(console, colors, area);
}

void store_colors(OptionsBlock block, const WorkingColors& colors) {
  for (std::size_t i = 0; i < AREA_COUNT; ++i) block.store_area_color(i, colors[i]);
}

}  // namespace

void edit_colors(Console& console, OptionsBlock block, MenuTemplate& menu, WorkingColors& colors) {
  draw_sample(console, colors);
  for (;;) {
    const KeyStroke key = console.read_key();
    if (key.scan_code == SCAN_ESC) {
      menu.write_slot(COLOR_CHANGE_SLOT, NO_CHANGES_TEXT);
      return;
    }
    if (key.scan_code == SCAN_ENTER) {
      store_colors(block, colors);
      menu.write_slot(COLOR_CHANGE_SLOT, CHANGES_MADE_TEXT);
      return;
    }
    const ColorStep step = step_for(key.scan_code);
    if (step.index < 0 || step.index >= static_cast<int>(AREA_COUNT)) continue;
    const auto index = static_cast<std::size_t>(step.index);
    colors[index] = step.step(colors[index]);
    paint_area(console, colors, static_cast<std::uint8_t>(index + 1));
  }
}

}  // namespace zaruz

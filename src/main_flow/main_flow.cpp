#include "main_flow/main_flow.h"

#include <array>
#include <cstring>

#include "color_editor/color_editor.h"
#include "dialogs/dialogs.h"
#include "texts/main_texts.h"

namespace zaruz {
namespace {

SlotWrites edit_colors_or_mono_shading(RunState& state) {
  if (state.console.color_display()) {
    return edit_colors(state.console, state.store.options_block(), state.working_colors);
  }
  return edit_mono_shading(state.console, state.store.options_block());
}

template <SlotWrites (*Dialog)(Console&, OptionsBlock)>
SlotWrites run_dialog(RunState& state) {
  return Dialog(state.console, state.store.options_block());
}

struct MenuKey {
  std::uint8_t scan_code;
  SlotWrites (*action)(RunState&);
};

// ESC and ENTER leave the loop; they are judged before this table.
constexpr std::array<MenuKey, 6> MENU_KEYS = {{
    {SCAN_A, run_dialog<edit_drive_letters>},
    {SCAN_B, run_dialog<edit_sort_method>},
    {SCAN_C, run_dialog<edit_archive_display>},
    {SCAN_D, run_dialog<edit_novice_menu>},
    {SCAN_E, edit_colors_or_mono_shading},
    {SCAN_F, run_dialog<edit_time_display>},
}};

// Three rows of the not-saved report, laid out for print_at_row.
class ReportText {
 public:
  void add_row(ScreenText first, ScreenText second = {}) {
    std::size_t column = 0;
    for (const ScreenText part : {first, second}) {
      for (std::size_t i = 0; i < part.size() && column < SCREEN_COLUMNS; ++i) {
        bytes_[length_ + column++] = printable(part[i]);
      }
    }
    while (column < SCREEN_COLUMNS) bytes_[length_ + column++] = ' ';
    length_ += SCREEN_COLUMNS;
  }
  [[nodiscard]] ScreenText text() const { return ScreenText(bytes_).first(length_); }

 private:
  static std::uint8_t printable(std::uint8_t byte) { return byte >= 0x20 && byte < 0x7F ? byte : std::uint8_t{'?'}; }

  std::array<std::uint8_t, 3 * SCREEN_COLUMNS> bytes_{};
  std::size_t length_ = 0;
};

ScreenText system_error_text(int error) {
  const char* text = std::strerror(error);
  return {reinterpret_cast<const std::uint8_t*>(text), std::strlen(text)};
}

ScreenText reason_for(SaveStage stage) {
  switch (stage) {
    case SaveStage::write:
      return WRITE_FAILED_REASON;
    case SaveStage::flush:
      return FLUSH_FAILED_REASON;
    case SaveStage::close:
      return CLOSE_FAILED_REASON;
    case SaveStage::check:
    case SaveStage::none:
      break;
  }
  return CHANGED_BY_ANOTHER_PROGRAM_REASON;
}

ScreenText note_for(const SaveResult& result) {
  if (result.stage == SaveStage::close) return CLOSE_FAILED_NOTE;
  switch (result.restore) {
    case RestoreStatus::restored:
      return RESTORED_NOTE;
    case RestoreStatus::not_restored:
      return NOT_RESTORED_NOTE;
    case RestoreStatus::not_needed:
      break;
  }
  return NOTHING_WRITTEN_NOTE;
}

void print_not_saved(Console& console, const SaveResult& result) {
  ReportText report;
  report.add_row(NOT_SAVED_TITLE);
  if (result.stage == SaveStage::check) {
    report.add_row(reason_for(result.stage));
  } else {
    report.add_row(reason_for(result.stage), system_error_text(result.error));
  }
  report.add_row(note_for(result));
  console.print_at_row(CLOSING_ROW, report.text());
}

}  // namespace

StartUp start_up(RunState& state) {
  Console& console = state.console;
  if (!console.detect_video_mode()) return StartUp::bad_display;

  const LoadResult load = state.store.load_target();
  if (load.status == LoadStatus::in_use) {
    console.write_message(TARGET_IN_USE_TEXT);
    return StartUp::target_in_use;
  }
  if (load.status != LoadStatus::loaded) {
    console.write_message(TARGET_NOT_OPENED_TEXT);
    return StartUp::target_not_opened;
  }
  if (!state.store.find_options_block()) {
    console.write_message(OPTIONS_NOT_FOUND_TEXT);
    return StartUp::options_not_found;
  }

  const OptionsBlock block = state.store.options_block();
  for (std::size_t area = 0; area < AREA_COUNT; ++area) state.working_colors[area] = block.area_color(area);
  if (console.color_display()) console.set_screen_attribute(state.working_colors[1]);
  console.hide_cursor();
  return StartUp::ready;
}

void draw_menu(RunState& state) {
  Console& console = state.console;
  console.clear_screen();
  console.print_at_row(INTRO_ROW, INTRO_TEXT);
  console.print_at_row(MENU_ROW, state.menu.text());
  console.print_at_row(BANNER_ROW, BANNER_TEXT);
}

MenuExit run_menu(RunState& state) {
  for (;;) {
    draw_menu(state);
    const KeyStroke key = state.console.read_key();
    if (key.scan_code == SCAN_ESC) return MenuExit::quit;
    if (key.scan_code == SCAN_ENTER) return MenuExit::save;
    for (const MenuKey& entry : MENU_KEYS) {
      if (entry.scan_code == key.scan_code) state.menu.write_slots(entry.action(state));
    }
  }
}

int finish_run(RunState& state, MenuExit exit) {
  Console& console = state.console;
  SaveResult saved{SaveStage::none, 0, RestoreStatus::not_needed};
  if (exit == MenuExit::save) {
    const StopSignalsHeld held = console.hold_stop_signals();
    saved = state.store.save_target();
  }

  console.clear_screen();
  if (saved.saved()) {
    console.print_at_row(CLOSING_ROW, CLOSING_TEXT);
  } else {
    print_not_saved(console, saved);
  }
  console.set_cursor_row(CLOSING_CURSOR_ROW);
  console.flush();
  state.store.close_target();

  if (!saved.saved()) return EXIT_NOT_SAVED;
  // A stop signal that came while the save ran waited for it; the save stands.
  if (exit == MenuExit::quit && console.stop_signal() != 0) return EXIT_SIGNAL_BASE + console.stop_signal();
  return EXIT_DONE;
}

int run_program(RunState& state) {
  switch (start_up(state)) {
    case StartUp::ready:
      break;
    case StartUp::bad_display:
      return EXIT_BAD_DISPLAY;
    case StartUp::target_not_opened:
    case StartUp::target_in_use:
      return EXIT_TARGET_NOT_OPENED;
    case StartUp::options_not_found:
      return EXIT_OPTIONS_NOT_FOUND;
  }
  return finish_run(state, run_menu(state));
}

}  // namespace zaruz

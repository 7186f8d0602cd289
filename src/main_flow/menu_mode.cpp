/*
 * Runs the full-screen menu from the start-up checks to the closing screen. start_up loads the
 * target and finds its options block; on failure the run ends there with the matching exit status.
 * Otherwise run_menu loops over draw, key and dialog, with the dialogs working on the options
 * block in state.store. Its result goes to finish_run, which saves if asked, closes the target and
 * picks the status.
 */
#include "main_flow/menu_mode.h"

#include <array>

#include "color_editor/color_editor.h"
#include "dialogs/dialogs.h"
#include "main_flow/reports.h"
#include "texts/main_texts.h"

namespace zaruz {
namespace {

SlotWrites edit_colors_or_mono_shading(RunState& state) {
  if (state.console.color_display()) {
    return edit_colors(state.console, state.store.options_block(), state.working_colors);
  }
  return edit_mono_shading(state.console, state.store.options_block());
}

// Gives a dialog the signature MENU_KEYS needs; the dialog is a template argument, so a plain
// function pointer is enough.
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

}  // namespace

StartUp start_up(RunState& state, const char* path) {
  Console& console = state.console;
  if (!console.detect_video_mode()) {
    state.diagnostic.line({console.display_problem()});
    return StartUp::bad_display;
  }

  const LoadResult load = state.store.load_target(path);
  if (load.status != LoadStatus::loaded) {
    const bool in_use = load.status == LoadStatus::in_use;
    console.write_screen_message(in_use ? ScreenText(TARGET_IN_USE_TEXT) : ScreenText(TARGET_NOT_OPENED_TEXT));
    describe_load_failure(state, load, path);
    return in_use ? StartUp::target_in_use : StartUp::target_not_opened;
  }
  if (!state.store.find_options_block()) {
    // Closed before a word is written, as on every other way out.
    state.store.close_target();
    console.write_screen_message(OPTIONS_NOT_FOUND_TEXT);
    describe_options_not_found(state);
    return StartUp::options_not_found;
  }

  const OptionsBlock block = state.store.options_block();
  // Must be filled before the screen attribute is set below, which comes from area 1.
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
    // A key that matches no entry just leads to a redraw. What a dialog returns goes into the menu
    // text, which the next draw_menu shows.
    for (const MenuKey& entry : MENU_KEYS) {
      if (entry.scan_code == key.scan_code) state.menu.write_slots(entry.action(state));
    }
  }
}

int finish_run(RunState& state, MenuExit exit) {
  Console& console = state.console;
  // Stands as it is after a quit, so it has to count as saved; otherwise leaving without saving
  // would end in EXIT_NOT_SAVED.
  SaveResult saved{SaveStep::not_started, SaveVerdict::saved, 0, RestoreStatus::not_needed};
  if (exit == MenuExit::save) saved = save_with_stop_signals_held(state);

  console.clear_screen();
  if (saved.saved()) {
    console.print_at_row(CLOSING_ROW, CLOSING_TEXT);
  } else {
    const NotSavedRows rows = not_saved_rows(saved);
    console.print_at_row(CLOSING_ROW, as_bytes(rows.view()));
  }
  console.set_cursor_row(CLOSING_CURSOR_ROW);
  console.flush();
  state.store.close_target();

  // Told whether or not the save worked. main then ends the program by this signal, so the status
  // returned below does not decide the exit.
  if (state.signal_during_save != 0) describe_signal_during_save(state, saved.saved());
  if (!saved.saved()) return EXIT_NOT_SAVED;
  warn_of_failed_close(state, saved);
  // Looked at only after a quit; a signal held during a save is told through signal_during_save
  // instead.
  if (exit == MenuExit::quit && console.stop_signal() != 0) {
    describe_ended_by_signal(state, console.stop_signal());
    return EXIT_SIGNAL_BASE + console.stop_signal();
  }
  return EXIT_DONE;
}

int run_menu_mode(RunState& state, const char* path) {
  switch (start_up(state, path)) {
    case StartUp::ready:
      break;
    case StartUp::bad_display:
      return EXIT_BAD_DISPLAY;
    // Both cases share one status; only the messages differ.
    case StartUp::target_not_opened:
    case StartUp::target_in_use:
      return EXIT_TARGET_NOT_OPENED;
    case StartUp::options_not_found:
      return EXIT_OPTIONS_NOT_FOUND;
  }
  return finish_run(state, run_menu(state));
}

}  // namespace zaruz

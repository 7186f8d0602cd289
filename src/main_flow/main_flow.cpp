#include "main_flow/main_flow.h"

#include <array>
#include <cerrno>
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

ScreenText system_error_text(int error) { return as_bytes(error_text(error)); }

ScreenText reason_for(SaveStage stage) {
  switch (stage) {
    case SaveStage::check_failed:
    case SaveStage::verify_failed:
      return CHECK_FAILED_REASON;
    case SaveStage::write:
      return WRITE_FAILED_REASON;
    case SaveStage::flush:
      return FLUSH_FAILED_REASON;
    case SaveStage::replaced:
      return CHANGED_WHILE_SAVING_REASON;
    case SaveStage::check:
    case SaveStage::none:
      break;
  }
  return CHANGED_BY_ANOTHER_PROGRAM_REASON;
}

bool reason_has_error_text(SaveStage stage) { return stage != SaveStage::check && stage != SaveStage::replaced; }

ScreenText note_for(const SaveResult& result) {
  if (result.stage == SaveStage::replaced) return WRITTEN_ELSEWHERE_NOTE;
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
  if (reason_has_error_text(result.stage)) {
    report.add_row(reason_for(result.stage), system_error_text(result.error));
  } else {
    report.add_row(reason_for(result.stage));
  }
  report.add_row(note_for(result));
  console.print_at_row(CLOSING_ROW, report.text());
}

// One of the screens' own messages, on a line of its own where that is seen.
void report_start_up_failure(RunState& state, ScreenText message) {
  state.console.write_message(message);
  state.console.end_message_line();
}

}  // namespace

void describe_options_not_found(RunState& state) {
  state.diagnostic.line({state.store.target_path(), ": no options data in its first 2500 bytes"});
}

SaveResult save_with_stop_signals_held(RunState& state) {
  const StopSignalsHeld held = state.console.hold_stop_signals();
  return state.store.save_target();
}

void warn_of_failed_close(RunState& state, const SaveResult& saved) {
  if (saved.close_error == 0) return;
  state.diagnostic.line({"closing ", state.store.target_path(), " failed: ", error_text(saved.close_error)});
}

void describe_load_failure(RunState& state, const LoadResult& load, const char* path) {
  const std::string_view target = state.store.target_path();
  Diagnostic& diagnostic = state.diagnostic;
  switch (load.status) {
    case LoadStatus::loaded:
      break;
    case LoadStatus::not_opened:
      diagnostic.line({target, ": ", error_text(load.error)});
      break;
    case LoadStatus::no_file_in_folder:
      diagnostic.line({"no vz.exe in ", path == nullptr ? "the current folder" : path});
      break;
    case LoadStatus::not_regular:
      diagnostic.line({target, ": not a regular file"});
      break;
    case LoadStatus::read_only:
      diagnostic.line({target, ": marked read-only"});
      break;
    case LoadStatus::in_use:
      diagnostic.line({target, ": in use by another program"});
      break;
    case LoadStatus::path_too_long:
      diagnostic.line({path == nullptr ? "" : path, ": ", error_text(ENAMETOOLONG)});
      break;
  }
}

StartUp start_up(RunState& state, const char* path) {
  Console& console = state.console;
  if (!console.detect_video_mode()) {
    console.end_message_line();
    state.diagnostic.line({console.display_problem()});
    return StartUp::bad_display;
  }

  const LoadResult load = state.store.load_target(path);
  if (load.status != LoadStatus::loaded) {
    const bool in_use = load.status == LoadStatus::in_use;
    report_start_up_failure(state, in_use ? ScreenText(TARGET_IN_USE_TEXT) : ScreenText(TARGET_NOT_OPENED_TEXT));
    describe_load_failure(state, load, path);
    return in_use ? StartUp::target_in_use : StartUp::target_not_opened;
  }
  if (!state.store.find_options_block()) {
    report_start_up_failure(state, OPTIONS_NOT_FOUND_TEXT);
    describe_options_not_found(state);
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
  if (exit == MenuExit::save) saved = save_with_stop_signals_held(state);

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
  warn_of_failed_close(state, saved);
  // A stop signal that came while the save ran waited for it; the save stands.
  if (exit == MenuExit::quit && console.stop_signal() != 0) return EXIT_SIGNAL_BASE + console.stop_signal();
  return EXIT_DONE;
}

namespace {

int run_menu_mode(RunState& state, const char* path) {
  switch (start_up(state, path)) {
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

}  // namespace

int run_program(RunState& state, std::span<char* const> arguments) {
  const CommandLine command = parse_command_line(arguments, state.diagnostic);
  switch (command.mode) {
    case Mode::usage_error:
      return EXIT_USAGE;
    case Mode::help:
      state.console.write_message(as_bytes(usage_text()));
      return EXIT_DONE;
    case Mode::version:
      state.console.write_message(as_bytes(version_text()));
      return EXIT_DONE;
    case Mode::show:
      return show_settings_mode(state, command);
    case Mode::set:
      return set_settings_mode(state, command);
    case Mode::menu:
      break;
  }
  return run_menu_mode(state, command.path);
}

}  // namespace zaruz

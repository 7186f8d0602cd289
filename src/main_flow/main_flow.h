#pragma once

#include <span>

#include "color_editor/working_colors.h"
#include "console/console.h"
#include "console/platform.h"
#include "main_flow/command_line.h"
#include "main_flow/diagnostic.h"
#include "main_flow/menu_template.h"
#include "options_store/file_api.h"
#include "options_store/options_store.h"

namespace zaruz {

inline constexpr int EXIT_DONE = 0;
inline constexpr int EXIT_BAD_DISPLAY = 1;
inline constexpr int EXIT_TARGET_NOT_OPENED = 2;
inline constexpr int EXIT_OPTIONS_NOT_FOUND = 3;
inline constexpr int EXIT_NOT_SAVED = 4;
inline constexpr int EXIT_USAGE = 64;
inline constexpr int EXIT_SIGNAL_BASE = 128;

// All the state of a run, made once at start and alive until the end; nothing is
// allocated after it. The platform and the file API must outlive it.
struct RunState {
  RunState(Platform& platform, FileApi& file_api) : console(platform), store(file_api), files(file_api) {}

  Console console;
  OptionsStore store;
  MenuTemplate menu;
  WorkingColors working_colors{};
  FileApi& files;
  // What the caller writes to standard error once the terminal is restored.
  Diagnostic diagnostic;
};

enum class StartUp { ready, bad_display, target_not_opened, target_in_use, options_not_found };

// The start-up checks in their order, then the working colors, the screen attribute
// and the hidden cursor. A failure has written its message and its cause; nothing
// is drawn.
StartUp start_up(RunState& state, const char* path);

enum class MenuExit { save, quit };

// The main menu loop, until ENTER or ESC.
MenuExit run_menu(RunState& state);
void draw_menu(RunState& state);

// The common end of both exits: saves on ENTER, shows the closing screen with the
// cursor at row 24, closes the target. Returns the exit status.
int finish_run(RunState& state, MenuExit exit);

// A whole run for the arguments after the program's name; returns the exit status.
// The caller restores the display afterwards, then writes state.diagnostic to
// standard error.
int run_program(RunState& state, std::span<char* const> arguments);

// The modes without a screen.
int show_settings_mode(RunState& state, const CommandLine& command);
int set_settings_mode(RunState& state, const CommandLine& command);

// The causes for standard error, with the path as the user gave it.
void describe_load_failure(RunState& state, const LoadResult& load, const char* path);
void describe_options_not_found(RunState& state);
// A close that failed after the options reached the disk: the save stands.
void warn_of_failed_close(RunState& state, const SaveResult& saved);

// save_target, with no stop signal able to cut it in half.
SaveResult save_with_stop_signals_held(RunState& state);

}  // namespace zaruz

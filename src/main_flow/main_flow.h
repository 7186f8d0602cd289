#pragma once

#include "color_editor/working_colors.h"
#include "console/console.h"
#include "console/platform.h"
#include "options_store/file_api.h"
#include "options_store/options_store.h"
#include "main_flow/menu_template.h"

namespace zaruz {

inline constexpr int EXIT_DONE = 0;
inline constexpr int EXIT_BAD_DISPLAY = 1;
inline constexpr int EXIT_TARGET_NOT_OPENED = 2;
inline constexpr int EXIT_OPTIONS_NOT_FOUND = 3;
inline constexpr int EXIT_NOT_SAVED = 4;
inline constexpr int EXIT_SIGNAL_BASE = 128;

// All the state of a run, made once at start and alive until the end; nothing is
// allocated after it. The platform and the file API must outlive it.
struct RunState {
  RunState(Platform& platform, FileApi& files) : console(platform), store(files) {}

  Console console;
  OptionsStore store;
  MenuTemplate menu;
  WorkingColors working_colors{};
};

enum class StartUp { ready, bad_display, target_not_opened, target_in_use, options_not_found };

// The start-up checks in their order, then the working colors, the screen attribute
// and the hidden cursor. A failure has written its message; nothing is drawn.
StartUp start_up(RunState& state);

enum class MenuExit { save, quit };

// The main menu loop, until ENTER or ESC.
MenuExit run_menu(RunState& state);
void draw_menu(RunState& state);

// The common end of both exits: saves on ENTER, shows the closing screen with the
// cursor at row 24, closes the target. Returns the exit status.
int finish_run(RunState& state, MenuExit exit);

// A whole run; returns the exit status. The caller restores the display afterwards.
int run_program(RunState& state);

}  // namespace zaruz

#pragma once

#include "main_flow/run_state.h"

namespace zaruz {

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

// The full-screen menu on `path` (null: the current folder), from start-up to the
// closing screen; returns the exit status.
int run_menu_mode(RunState& state, const char* path);

}  // namespace zaruz

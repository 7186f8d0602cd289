#pragma once

#include "color_editor/working_colors.h"
#include "console/console.h"
#include "console/platform.h"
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
inline constexpr int EXIT_OUTPUT_FAILED = 74;
inline constexpr int EXIT_SIGNAL_BASE = 128;

// All the state of a run, made once at start and alive until the end; nothing is
// allocated after it. The platform, the file API and the disk server must outlive it.
struct RunState {
  RunState(Platform& platform, FileApi& file_api, DiskServer& server = no_disk_server())
      : console(platform), store(file_api, server), files(file_api) {}

  Console console;
  OptionsStore store;
  MenuTemplate menu;
  WorkingColors working_colors{};
  FileApi& files;
  // What the caller writes to standard error once the terminal is restored.
  Diagnostic diagnostic;
  // A stop signal that came while the save ran, which waited for it: the caller ends
  // the program by it once the outcome is told.
  int signal_during_save = 0;
};

// save_target, with no stop signal able to cut it in half; one that comes meanwhile
// is told after the outcome, in the save's own words.
SaveResult save_with_stop_signals_held(RunState& state);

}  // namespace zaruz

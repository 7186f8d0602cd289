#pragma once

#include "main_flow/command_line.h"
#include "main_flow/run_state.h"

namespace zaruz {

// --set and --set-from: every setting checked before the target is opened, then
// applied and saved without any screen. Silent on success; returns the exit status.
int set_settings_mode(RunState& state, const CommandLine& command);

}  // namespace zaruz

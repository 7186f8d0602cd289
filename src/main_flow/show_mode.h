#pragma once

#include "main_flow/command_line.h"
#include "main_flow/run_state.h"

namespace zaruz {

// --show: the settings of the target as name=value lines on standard output, read
// without a lock and without any screen. Returns the exit status.
int show_settings_mode(RunState& state, const CommandLine& command);

}  // namespace zaruz

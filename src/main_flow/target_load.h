#pragma once

#include "main_flow/run_state.h"

namespace zaruz {

// Loads the target at `path` (null: the current folder) and finds its options block,
// for the modes without a screen. On failure the cause is in the diagnostic, the
// target is closed, and `status` holds the exit status.
bool load_options_block(RunState& state, const char* path, Access access, int& status);

}  // namespace zaruz

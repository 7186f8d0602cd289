#pragma once

#include <string_view>

#include "main_flow/run_state.h"

namespace zaruz {

// Writes `text`, the whole result of a mode, to standard output and closes it. A
// failed write or close is a failure of the mode: its cause goes to standard error
// and the status is EXIT_OUTPUT_FAILED; otherwise EXIT_DONE.
int write_result(RunState& state, std::string_view text);

}  // namespace zaruz

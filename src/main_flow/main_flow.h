#pragma once

#include <span>

#include "main_flow/run_state.h"

namespace zaruz {

// A whole run for the arguments after the program's name: the command line picks one
// mode, which runs to its end. Returns the exit status. The caller restores the
// display afterwards, then writes state.diagnostic to standard error.
int run_program(RunState& state, std::span<char* const> arguments);

}  // namespace zaruz

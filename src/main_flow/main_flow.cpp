/*
 * Parses the arguments once, hands the result to the one mode it selects, and passes that mode's
 * exit status straight back.
 */
#include "main_flow/main_flow.h"

#include "main_flow/command_line.h"
#include "main_flow/menu_mode.h"
#include "main_flow/result_output.h"
#include "main_flow/set_mode.h"
#include "main_flow/show_mode.h"

namespace zaruz {

int run_program(RunState& state, std::span<char* const> arguments) {
  const CommandLine command = parse_command_line(arguments, state.diagnostic);
  switch (command.mode) {
    // The parser has already put the error lines into state.diagnostic, so only the status is left
    // to give.
    case Mode::usage_error:
      return EXIT_USAGE;
    case Mode::help:
      return write_result(state, usage_text());
    case Mode::version:
      return write_result(state, version_text());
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

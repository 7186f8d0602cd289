/*
 * Writes a mode's result to the console, then lets finish_output's error alone decide the status
 * and the diagnostic.
 */
#include "main_flow/result_output.h"

namespace zaruz {

int write_result(RunState& state, std::string_view text) {
  state.console.write_message(as_bytes(text));
  const int error = state.console.finish_output();
  if (error == 0) return EXIT_DONE;
  state.diagnostic.line({"writing to standard output failed: ", error_text(error)});
  return EXIT_OUTPUT_FAILED;
}

}  // namespace zaruz

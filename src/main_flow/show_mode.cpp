#include "main_flow/show_mode.h"

#include "main_flow/result_output.h"
#include "main_flow/target_load.h"
#include "options_store/settings.h"

namespace zaruz {
namespace {

// The --show lines, gathered so that they go out in one write; fifteen lines of a
// few dozen bytes each.
using ShownSettings = BoundedText<2048>;

void gather(void* context, std::string_view text) { static_cast<ShownSettings*>(context)->append(text); }

}  // namespace

int show_settings_mode(RunState& state, const CommandLine& command) {
  int status = EXIT_DONE;
  if (!load_options_block(state, command.path, Access::read_only, status)) return status;
  ShownSettings shown;
  show_settings(state.store.options_block(), gather, &shown);
  state.store.close_target();
  return write_result(state, shown.view());
}

}  // namespace zaruz

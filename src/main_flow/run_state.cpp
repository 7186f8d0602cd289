/*
 * Holds stop signals back around the save and records the one that waited, if any.
 */
#include "main_flow/run_state.h"

namespace zaruz {

SaveResult save_with_stop_signals_held(RunState& state) {
  state.console.hold_stop_signals();
  const SaveResult saved = state.store.save_target();
  state.signal_during_save = state.console.release_stop_signals();
  return saved;
}

}  // namespace zaruz

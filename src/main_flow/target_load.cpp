/*
 * Chains the load and the search for the options block, each failure reported with its own exit
 * status; on success `status` is left as the caller set it.
 */
#include "main_flow/target_load.h"

#include "main_flow/reports.h"

namespace zaruz {

bool load_options_block(RunState& state, const char* path, Access access, int& status) {
  const LoadResult load = state.store.load_target(path, access);
  if (load.status != LoadStatus::loaded) {
    describe_load_failure(state, load, path);
    status = EXIT_TARGET_NOT_OPENED;
    return false;
  }
  if (!state.store.find_options_block()) {
    state.store.close_target();
    describe_options_not_found(state);
    status = EXIT_OPTIONS_NOT_FOUND;
    return false;
  }
  return true;
}

}  // namespace zaruz

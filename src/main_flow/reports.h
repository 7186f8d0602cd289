#pragma once

#include "main_flow/run_state.h"
#include "texts/bounded_text.h"
#include "texts/screen_text.h"

namespace zaruz {

// The causes for standard error, with the path as the user gave it.
void describe_load_failure(RunState& state, const LoadResult& load, const char* path);
void describe_options_not_found(RunState& state);
// A close that failed after the options reached the disk: the save stands.
void warn_of_failed_close(RunState& state, const SaveResult& saved);

// A failed save in the words of standard error, for the modes without a screen.
void describe_not_saved(RunState& state, const SaveResult& result);

// A failed save in the words of the closing screen: three rows of 80 characters,
// laid out for print_at_row.
using NotSavedRows = BoundedText<3 * SCREEN_COLUMNS>;
NotSavedRows not_saved_rows(const SaveResult& result);

// A stop signal that waited for the save, told after the save's own outcome.
void describe_signal_during_save(RunState& state, bool saved);
// A stop signal that ended the menu before anything was saved.
void describe_ended_by_signal(RunState& state, int signal);

}  // namespace zaruz

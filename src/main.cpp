/*
 * Takes the program from its standard descriptors to its exit status: sets up the terminal, file
 * and disk server objects that the run state is built on, runs the chosen mode, then writes out
 * the diagnostic.
 */
#include <unistd.h>

#include <cerrno>
#include <span>

#include "main_flow/main_flow.h"
#include "options_store/retry.h"
#include "system/posix_file_api.h"
#include "system/qemu_disk_server.h"
#include "system/signals.h"
#include "system/standard_descriptors.h"
#include "system/terminal_platform.h"

namespace {

void write_standard_error(std::string_view text) {
  while (!text.empty()) {
    const ssize_t count = zaruz::retry_on_eintr([&] { return ::write(STDERR_FILENO, text.data(), text.size()); });
    // A failed write ends the attempt, as there is nowhere left to report it; a short one goes
    // round again with the rest.
    if (count <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(count));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!zaruz::open_standard_descriptors()) return zaruz::EXIT_OUTPUT_FAILED;
  zaruz::TerminalPlatform terminal;
  zaruz::PosixFileApi files;
  zaruz::QemuDiskServer disk_server;
  zaruz::RunState state(terminal, files, disk_server);
  const int status = zaruz::run_program(state, std::span<char* const>(argv + 1, static_cast<std::size_t>(argc - 1)));
  terminal.restore();
  write_standard_error(state.diagnostic.text());
  // A stop signal that waited for the save ends the program now that all is told.
  if (state.signal_during_save != 0) {
    zaruz::Signals::end_by(state.signal_during_save);
    // Reached only when end_by comes back.
    return zaruz::EXIT_SIGNAL_BASE + state.signal_during_save;
  }
  return status;
}

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <span>

#include "main_flow/main_flow.h"
#include "options_store/retry.h"
#include "system/posix_file_api.h"
#include "system/terminal_platform.h"

namespace {

void write_standard_error(std::string_view text) {
  while (!text.empty()) {
    const ssize_t count = zaruz::retry_on_eintr([&] { return ::write(STDERR_FILENO, text.data(), text.size()); });
    if (count <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(count));
  }
}

// Ends the process by `signal` with its default action, as the caller's shell
// expects of a program that a signal stopped; returns only if that did not end it.
int end_by_signal(int signal) {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  ::sigaction(signal, &default_action, nullptr);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
  ::raise(signal);
  return zaruz::EXIT_SIGNAL_BASE + signal;
}

}  // namespace

int main(int argc, char** argv) {
  zaruz::TerminalPlatform terminal;
  zaruz::PosixFileApi files;
  zaruz::RunState state(terminal, files);
  const int status = zaruz::run_program(state, std::span<char* const>(argv + 1, static_cast<std::size_t>(argc - 1)));
  terminal.restore();
  write_standard_error(state.diagnostic.text());
  // A stop signal that waited for the save ends the program now that all is told.
  if (state.signal_during_save != 0) return end_by_signal(state.signal_during_save);
  return status;
}

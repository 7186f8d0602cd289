#pragma once

#include <csignal>

#include <array>

namespace zaruz {

// The program's signal handling: SIGTERM, SIGHUP, SIGINT and SIGQUIT ask it to stop,
// SIGWINCH tells of a resize, SIGTSTP asks it to suspend and SIGCONT that it runs
// again. The handlers only note what came and wake the main loop through a pipe; the
// loop acts on the notes. The handlers are global, so one instance at a time.
class Signals {
 public:
  Signals() = default;
  Signals(const Signals&) = delete;
  Signals& operator=(const Signals&) = delete;

  // Takes over the signals; a stop signal that the caller ignores (nohup, a
  // background job's SIGINT) stays ignored.
  void install();
  // Puts the old handlers back and closes the pipe. Safe without install.
  void put_back();

  // The first stop signal that came, or 0.
  [[nodiscard]] static int stop_signal();
  // Each returns whether its signal came since the last call, and forgets it.
  static bool take_resize();
  static bool take_suspend_request();
  static bool take_continued();

  // The end of the pipe that becomes readable when a signal came, or -1.
  [[nodiscard]] static int wake_fd();
  static void drain_wake_pipe();

  // Stops the process the way SIGTSTP's default action does, until SIGCONT.
  static void stop_process();
  // Ends the process by `signal` with its default action, as a calling shell expects
  // of a program that a signal stopped; returns only if that did not end it.
  static void end_by(int signal);

  // Between these two calls a stop signal waits. Release takes a stop signal that
  // came meanwhile, so that it is not delivered, and returns it (0: none came).
  void hold();
  int release();

 private:
  std::array<struct sigaction, 7> saved_actions_{};
  sigset_t mask_before_hold_{};
  bool installed_ = false;
};

}  // namespace zaruz

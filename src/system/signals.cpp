/*
 * Turns signals into notes that the main loop reads at its own pace. A handler sets a flag and
 * writes a byte to a non-blocking pipe, so that a poll on the read end wakes up and the flags can
 * then be taken. Flags and pipe belong to the whole process, the saved actions and mask to the
 * instance. Each hold needs its release, which restores the mask that hold kept.
 */
#include "system/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace zaruz {
namespace {

// What the signal handlers leave for the main loop, which is the only one to act on
// it. The pipe wakes the loop out of poll.
volatile std::sig_atomic_t stop_signal_number = 0;
volatile std::sig_atomic_t resized = 0;
volatile std::sig_atomic_t suspend_asked = 0;
volatile std::sig_atomic_t continued = 0;
int wake_pipe[2] = {-1, -1};

// The signals that ask the program to stop; the first entries of HANDLED_SIGNALS.
constexpr std::array<int, 4> STOP_SIGNALS = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
// The order also indexes saved_actions_, which must have as many entries as this array.
constexpr std::array<int, 7> HANDLED_SIGNALS = {STOP_SIGNALS[0], STOP_SIGNALS[1], STOP_SIGNALS[2], STOP_SIGNALS[3],
                                                SIGWINCH,        SIGTSTP,         SIGCONT};

constexpr bool is_stop_signal(int signal) {
  for (const int stop : STOP_SIGNALS) {
    if (stop == signal) return true;
  }
  return false;
}

void wake_main_loop() {
  if (wake_pipe[1] < 0) return;
  // The handler may interrupt code that is about to read errno, and write can change it.
  const int saved_errno = errno;
  const char byte = 1;
  // A full pipe makes this fail at once instead of blocking the handler; the bytes already in it
  // wake the loop just as well.
  [[maybe_unused]] const ssize_t ignored = ::write(wake_pipe[1], &byte, 1);
  errno = saved_errno;
}

void on_signal(int signal) {
  switch (signal) {
    case SIGWINCH:
      resized = 1;
      break;
    case SIGTSTP:
      suspend_asked = 1;
      break;
    case SIGCONT:
      continued = 1;
      break;
    default:
      // The first one stays: SIGINT followed by SIGTERM still reports SIGINT.
      if (stop_signal_number == 0) stop_signal_number = signal;
      break;
  }
  wake_main_loop();
}

// Gives `signal` its default action, keeping the one it had in `before` (may be null).
void take_default_action(int signal, struct sigaction* before) {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  ::sigaction(signal, &default_action, before);
}

bool take(volatile std::sig_atomic_t& flag) {
  if (flag == 0) return false;
  // Cleared before the caller acts, so a signal that comes during the work is noted for the next
  // call.
  flag = 0;
  return true;
}

}  // namespace

void Signals::install() {
  if (wake_pipe[0] < 0 && ::pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    wake_pipe[0] = wake_pipe[1] = -1;
  }
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a signal must end the wait in poll at once.
  action.sa_flags = 0;
  for (std::size_t i = 0; i < HANDLED_SIGNALS.size(); ++i) {
    ::sigaction(HANDLED_SIGNALS[i], &action, &saved_actions_[i]);
    if (saved_actions_[i].sa_handler == SIG_IGN && is_stop_signal(HANDLED_SIGNALS[i])) {
      ::sigaction(HANDLED_SIGNALS[i], &saved_actions_[i], nullptr);
    }
  }
  installed_ = true;
}

void Signals::put_back() {
  if (!installed_) return;
  installed_ = false;
  // The old handlers return before the pipe closes, so ours cannot write to a closed descriptor.
  for (std::size_t i = 0; i < HANDLED_SIGNALS.size(); ++i) ::sigaction(HANDLED_SIGNALS[i], &saved_actions_[i], nullptr);
  for (int& end : wake_pipe) {
    if (end >= 0) ::close(end);
    end = -1;
  }
}

int Signals::stop_signal() { return stop_signal_number; }
bool Signals::take_resize() { return take(resized); }
bool Signals::take_suspend_request() { return take(suspend_asked); }
bool Signals::take_continued() { return take(continued); }
int Signals::wake_fd() { return wake_pipe[0]; }

void Signals::drain_wake_pipe() {
  char bytes[64];
  // Ends when the empty pipe gives EAGAIN, or at once when there is no pipe.
  while (::read(wake_pipe[0], bytes, sizeof bytes) > 0) {
  }
}

void Signals::stop_process() {
  struct sigaction ours {};
  take_default_action(SIGTSTP, &ours);
  ::raise(SIGTSTP);
  ::sigaction(SIGTSTP, &ours, nullptr);
}

void Signals::end_by(int signal) {
  take_default_action(signal, nullptr);
  // While blocked, the raised signal would only stay pending, so it is unblocked first.
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
  ::raise(signal);
}

void Signals::hold() {
  sigset_t held;
  sigemptyset(&held);
  for (const int signal : STOP_SIGNALS) sigaddset(&held, signal);
  ::pthread_sigmask(SIG_BLOCK, &held, &mask_before_hold_);
}

int Signals::release() {
  sigset_t pending;
  sigemptyset(&pending);
  ::sigpending(&pending);
  int came = 0;
  for (const int signal : STOP_SIGNALS) {
    // Every pending stop signal is consumed, but the earliest in STOP_SIGNALS is returned: with
    // SIGINT and SIGTERM both pending, SIGTERM.
    if (sigismember(&pending, signal) != 1) continue;
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal);
    const timespec no_wait{};
    if (::sigtimedwait(&just_this, nullptr, &no_wait) == signal && came == 0) came = signal;
  }
  ::pthread_sigmask(SIG_SETMASK, &mask_before_hold_, nullptr);
  return came;
}

}  // namespace zaruz

/*
 * Runs a program on the slave side of a new pseudo-terminal and watches it from the master side.
 * All output passes through pump, which stamps its time, counts it, feeds it to the display and
 * writes the display's replies back. Output is read only while read_until_quiet or wait_exit
 * drives pump, so a caller has to keep calling them. A value of -1 in `master_` or `pid_` marks a
 * closed terminal or a reaped child, and later calls check for it.
 */
#include "pty_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace zaruz::bench {
namespace {

// Blocked and ignored signals would survive execve, so both are reset first. setsid must precede
// TIOCSCTTY, since only a session leader can take a controlling terminal. Failures end in _exit,
// which skips the parent's exit handlers and buffered output: 126 for the directory, 127 for
// execve.
[[noreturn]] void run_child(int slave, const RunOptions& options, char* const* argv, char* const* envp) {
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int number = 1; number < NSIG; ++number) ::signal(number, SIG_DFL);
  ::setsid();
  ::ioctl(slave, TIOCSCTTY, 0);
  ::dup2(slave, STDIN_FILENO);
  ::dup2(slave, STDOUT_FILENO);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ::dup2(null, STDERR_FILENO);
  if (::chdir(options.directory.c_str()) != 0) ::_exit(126);
  ::execve(argv[0], argv, envp);
  ::_exit(127);
}

// The pointers reach into `words`, which must outlive them unchanged; execve needs the closing
// null.
std::vector<char*> pointers_to(std::vector<std::string>& words) {
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

PtyRun::PtyRun(const RunOptions& options) : display_(options.rows, options.columns) {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) throw std::runtime_error("no pty");
  const int slave = ::open(::ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) throw std::runtime_error("no pty slave");
  // Set before the fork, so the program finds the right size at its first query.
  winsize size{};
  size.ws_row = static_cast<unsigned short>(options.rows);
  size.ws_col = static_cast<unsigned short>(options.columns);
  ::ioctl(master_, TIOCSWINSZ, &size);

  // The child only calls system functions: everything it needs is made here.
  std::vector<std::string> words = options.argv;
  std::vector<std::string> environment = options.environment;
  const std::vector<char*> argv = pointers_to(words);
  const std::vector<char*> envp = pointers_to(environment);

  started_ = Clock::now();
  last_byte_ = started_;
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) run_child(slave, options, argv.data(), envp.data());
  // Without the parent's copy of the slave, the master reports the end of the
  // program's output once the program is gone.
  ::close(slave);
}

PtyRun::~PtyRun() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) ::close(master_);
}

bool PtyRun::pump(milliseconds wait) {
  // The sleep keeps callers that loop on pump from spinning once the terminal is closed.
  if (master_ < 0) {
    std::this_thread::sleep_for(wait);
    return false;
  }
  pollfd fd{master_, POLLIN, 0};
  if (::poll(&fd, 1, static_cast<int>(wait.count())) <= 0) return false;
  char bytes[65536];
  const ssize_t count = ::read(master_, bytes, sizeof bytes);
  if (count <= 0) {
    if (count < 0 && errno == EINTR) return false;
    ::close(master_);
    master_ = -1;
    return false;
  }
  // Stamped before the display parses the bytes, so parsing time stays out of the figures.
  last_byte_ = Clock::now();
  output_size_ += static_cast<std::size_t>(count);
  display_.feed({bytes, static_cast<std::size_t>(count)});
  const std::string replies = display_.take_replies();
  if (!replies.empty()) {
    [[maybe_unused]] const ssize_t sent = ::write(master_, replies.data(), replies.size());
  }
  return true;
}

Clock::time_point PtyRun::send(std::string_view bytes) {
  const Clock::time_point now = Clock::now();
  if (master_ >= 0) {
    [[maybe_unused]] const ssize_t sent = ::write(master_, bytes.data(), bytes.size());
  }
  return now;
}

Burst PtyRun::read_until_quiet(Clock::time_point since, milliseconds quiet, milliseconds limit) {
  const std::size_t before = output_size_;
  const Clock::time_point end = Clock::now() + limit;
  std::optional<Clock::time_point> last;
  for (;;) {
    const Clock::time_point now = Clock::now();
    const Clock::time_point quiet_from = last ? std::max(*last, since) : since;
    if (now - quiet_from >= quiet || now >= end) break;
    // The cast drops fractions of a millisecond; the added one keeps the last fraction from
    // becoming a busy loop of zero waits. With `quiet` 100 and a byte 40 ms after `since`, the
    // burst ends at about 140 ms.
    const auto left = std::chrono::duration_cast<milliseconds>(quiet - (now - quiet_from)) + milliseconds{1};
    if (pump(left)) last = last_byte_;
  }
  return {output_size_ - before, last};
}

void PtyRun::send_signal(int signal) const {
  // The check matters: kill with -1 would signal every process it may reach.
  if (pid_ > 0) ::kill(pid_, signal);
}

Ending PtyRun::wait_exit(milliseconds limit) {
  const Clock::time_point end = Clock::now() + limit;
  // Polling alternates with pump because a program blocked on a full terminal buffer could not
  // exit unless its output were read. On a timeout `ending_` keeps its defaults.
  while (pid_ > 0) {
    int status = 0;
    rusage usage{};
    const pid_t done = ::wait4(pid_, &status, WNOHANG, &usage);
    if (done == pid_) {
      pid_ = -1;
      ending_.exited = WIFEXITED(status);
      ending_.code = ending_.exited ? WEXITSTATUS(status) : -1;
      ending_.peak_rss_kib = usage.ru_maxrss;
      break;
    }
    if (Clock::now() >= end) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
      break;
    }
    pump(milliseconds{5});
  }
  // Output can still be buffered after the exit; this drains it until 20 ms pass without any.
  while (pump(milliseconds{20})) {
  }
  return ending_;
}

}  // namespace zaruz::bench

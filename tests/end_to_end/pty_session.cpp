/*
 * Runs a program on a pseudo-terminal and plays the terminal for it, so that a test can type, read
 * the screen and look at the exit. The constructor sets up the terminal and an error pipe and
 * forks. After that, pump is where output is read: sending and waiting both go through it, which
 * keeps the child from blocking on a full terminal. A collected exit is stored and pid_ becomes
 * -1, which turns later signals and waits into no-ops. The parent keeps its own slave descriptor,
 * so the terminal outlives the child.
 */
#include "pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

namespace zaruz::e2e {
namespace {

// When the size really changes, the kernel sends SIGWINCH to the terminal's foreground process
// group, which is how a running child learns of resize.
void set_size(int fd, int rows, int columns) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  ::ioctl(fd, TIOCSWINSZ, &size);
}

[[noreturn]] void run_child(int slave, int error_write, const SpawnOptions& options, char* const* argv,
                            char* const* envp) {
  // Blocked and ignored signals survive execve. Both are reset, so the program does not inherit
  // what the test runner has set.
  sigset_t all;
  sigemptyset(&all);
  ::sigprocmask(SIG_SETMASK, &all, nullptr);
  for (int number = 1; number < NSIG; ++number) ::signal(number, SIG_DFL);
  // Must follow the reset above, which would undo it.
  for (const int ignored : options.ignored_signals) ::signal(ignored, SIG_IGN);
  ::setsid();
  ::ioctl(slave, TIOCSCTTY, 0);
  // Only the input is replaced; output still goes to the terminal. The descriptors made by dup2
  // stay open across execve, while the close-on-exec originals vanish.
  if (options.input_not_a_terminal) {
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, STDIN_FILENO);
  } else {
    ::dup2(slave, STDIN_FILENO);
  }
  ::dup2(slave, STDOUT_FILENO);
  ::dup2(error_write, STDERR_FILENO);
  // Closed after the dup2 calls, so that a test can also take away descriptors 0 to 2.
  for (const int fd : options.closed_descriptors) ::close(fd);
  // 126 and 127 reach the test as ordinary exit codes: no such directory to enter, or a program
  // that could not be executed.
  if (::chdir(options.directory.c_str()) != 0) ::_exit(126);
  ::execve(argv[0], argv, envp);
  ::_exit(127);
}

}  // namespace

PtySession::PtySession(const SpawnOptions& options) : display_(options.rows, options.columns) {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) throw std::runtime_error("no pty");
  // O_NOCTTY keeps the terminal from becoming the test runner's own; the child claims it after
  // setsid.
  slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0) throw std::runtime_error("no pty slave");
  // Set before the fork, so the program finds the right size at its first look.
  set_size(master_, options.rows, options.columns);
  ::tcgetattr(slave_, &modes_at_start_);

  int error_pipe[2];
  if (::pipe2(error_pipe, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
  error_pipe_ = error_pipe[0];
  ::fcntl(error_pipe_, F_SETFL, O_NONBLOCK);

  // Everything the child needs is made before fork: it only calls system functions.
  std::map<std::string, std::string> environment = options.environment;
  // The child gets only the environment from the options, not the runner's. PATH is filled in just
  // when the options leave it out.
  if (environment.count("PATH") == 0) environment["PATH"] = "/usr/bin:/bin";
  std::vector<std::string> entries;
  for (const auto& [name, value] : environment) entries.push_back(name + "=" + value);
  std::vector<char*> envp;
  // The pointers are taken only once entries is complete, as a growing vector would move its
  // strings and leave them dangling. The same holds for words and argv.
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> words = options.wrapper;
  words.push_back(options.program);
  words.insert(words.end(), options.arguments.begin(), options.arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  started_at_ = Clock::now();
  last_output_at_ = started_at_;
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) run_child(slave_, error_pipe[1], options, argv.data(), envp.data());
  ::close(error_pipe[1]);
}

PtySession::~PtySession() {
  // pid_ is positive only while the child has not been collected, so the signal cannot hit a
  // process that has since got the same number.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  for (const int fd : {master_, slave_, error_pipe_}) {
    if (fd >= 0) ::close(fd);
  }
}

// Makes at most one read from each source and returns true only for terminal output. Error output
// is stored but does not count, so it does not prolong wait_quiet.
bool PtySession::pump(milliseconds wait) {
  // After hang_up the master is -1, and poll skips negative descriptors.
  pollfd fds[2] = {{master_, POLLIN, 0}, {error_pipe_, POLLIN, 0}};
  const int ready = ::poll(fds, 2, static_cast<int>(wait.count()));
  if (ready <= 0) return false;
  bool got = false;
  char bytes[4096];
  if (master_ >= 0 && (fds[0].revents & POLLIN) != 0) {
    const ssize_t count = ::read(master_, bytes, sizeof bytes);
    if (count > 0) {
      const std::string_view chunk(bytes, static_cast<std::size_t>(count));
      last_output_at_ = Clock::now();
      output_.append(chunk);
      display_.feed(chunk);
      // The display's answers to what the program sent go back through the master, where the
      // program reads them like typed keys.
      const std::string replies = display_.take_replies();
      if (!replies.empty()) {
        [[maybe_unused]] const ssize_t sent = ::write(master_, replies.data(), replies.size());
      }
      got = true;
    }
  }
  if ((fds[1].revents & (POLLIN | POLLHUP)) != 0) {
    const ssize_t count = ::read(error_pipe_, bytes, sizeof bytes);
    if (count > 0) error_output_.append(bytes, static_cast<std::size_t>(count));
  }
  return got;
}

void PtySession::send(std::string_view bytes, milliseconds settle) {
  if (master_ >= 0) {
    [[maybe_unused]] const ssize_t sent = ::write(master_, bytes.data(), bytes.size());
  }
  // Keeps reading while it waits. The cast drops fractions, so with 0.4 ms left pump gets 0 and
  // polls without sleeping.
  const auto until = Clock::now() + settle;
  while (Clock::now() < until) pump(std::chrono::duration_cast<milliseconds>(until - Clock::now()));
}

bool PtySession::wait_quiet(milliseconds quiet, milliseconds limit) {
  const auto end = Clock::now() + limit;
  // Silence counts from the call itself, so a program that prints nothing at all is quiet too.
  auto last = Clock::now();
  while (Clock::now() < end) {
    if (pump(milliseconds{10})) {
      last = Clock::now();
    } else if (Clock::now() - last >= quiet) {
      return true;
    }
  }
  return false;
}

bool PtySession::wait_until(const std::function<bool(const PtySession&)>& condition, milliseconds limit) {
  const auto end = Clock::now() + limit;
  for (;;) {
    // Checked before the time, so the condition is tried at least once, even with a limit of zero,
    // and once more after the last pump.
    if (condition(*this)) return true;
    if (Clock::now() >= end) return false;
    pump(milliseconds{10});
  }
}

bool PtySession::wait_for_text(int row, std::string_view text, milliseconds limit) {
  return wait_until([&](const PtySession& session) { return session.row_text(row).find(text) != std::string::npos; },
                    limit);
}

void PtySession::resize(int rows, int columns) {
  // The display changes first, so that what the program redraws after the signal lands on a screen
  // of the new size.
  display_.resize(rows, columns);
  set_size(master_, rows, columns);
}

void PtySession::send_signal(int signal) {
  if (pid_ > 0) ::kill(pid_, signal);
}

void PtySession::hang_up() {
  // With the last master descriptor closed the kernel hangs up the terminal, and its session gets
  // SIGHUP. The -1 keeps send, pump and the destructor away from the closed numbers.
  for (int* fd : {&master_, &slave_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

// A normal exit keeps its code; death by a signal gives code -1 and the signal, for example 9 for
// SIGKILL.
void PtySession::reap(int status, const rusage& usage) {
  if (WIFEXITED(status)) {
    exit_ = {true, WEXITSTATUS(status), 0, usage.ru_maxrss};
  } else if (WIFSIGNALED(status)) {
    exit_ = {false, -1, WTERMSIG(status), usage.ru_maxrss};
  }
  pid_ = -1;
}

bool PtySession::wait_stopped(milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (pid_ > 0 && Clock::now() < end) {
    int status = 0;
    rusage usage{};
    const pid_t done = ::wait4(pid_, &status, WNOHANG | WUNTRACED, &usage);
    if (done == pid_) {
      if (WIFSTOPPED(status)) return true;
      // wait4 has already collected the child here, so its exit must be stored now; a later
      // wait_exit returns it.
      reap(status, usage);
      return false;
    }
    pump(milliseconds{10});
  }
  return false;
}

ExitStatus PtySession::wait_exit(milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (pid_ > 0 && Clock::now() < end) {
    int status = 0;
    rusage usage{};
    const pid_t done = ::wait4(pid_, &status, WNOHANG, &usage);
    if (done == pid_) {
      reap(status, usage);
      break;
    }
    pump(milliseconds{10});
  }
  // Output written just before the exit may still lie in the terminal. It is read until 50 ms
  // bring nothing more, so the screen is complete for the caller.
  if (pid_ < 0 && master_ >= 0) {
    while (pump(milliseconds{50})) {
    }
  }
  return exit_;
}

// Works after the child has ended as well, since the parent's slave descriptor is still open.
termios PtySession::terminal_modes() const {
  termios modes{};
  ::tcgetattr(slave_, &modes);
  return modes;
}

// Names the first difference found, or returns an empty string when all the compared fields agree.
std::string modes_difference(const termios& expected, const termios& actual) {
  if (expected.c_iflag != actual.c_iflag) return "c_iflag differs";
  if (expected.c_oflag != actual.c_oflag) return "c_oflag differs";
  if (expected.c_cflag != actual.c_cflag) return "c_cflag differs";
  if (expected.c_lflag != actual.c_lflag) return "c_lflag differs";
  for (std::size_t i = 0; i < NCCS; ++i) {
    if (expected.c_cc[i] != actual.c_cc[i]) return "c_cc[" + std::to_string(i) + "] differs";
  }
  if (::cfgetispeed(&expected) != ::cfgetispeed(&actual) || ::cfgetospeed(&expected) != ::cfgetospeed(&actual)) {
    return "speed differs";
  }
  return "";
}

}  // namespace zaruz::e2e

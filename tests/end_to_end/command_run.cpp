/*
 * Starts a program with pipes as its standard streams and collects its output and exit status. The
 * argument array is built before the fork; the child then only rewires descriptors and executes.
 * The parent serves all three pipes from one poll loop, so a child that fills one output is not
 * stuck while the other is being read. It reaps the child after that loop.
 */
#include "command_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace zaruz::e2e {
namespace {

[[noreturn]] void run_child(int in, int out, int err, int closed, const std::filesystem::path& directory,
                            std::vector<char*>& argv) {
  ::dup2(in, STDIN_FILENO);
  ::dup2(out, STDOUT_FILENO);
  ::dup2(err, STDERR_FILENO);
  // Must follow the dup2 calls, which would open the descriptor again.
  if (closed >= 0) ::close(closed);
  if (::chdir(directory.c_str()) != 0) ::_exit(126);
  static char path[] = "PATH=/usr/bin:/bin";
  static char asan[] = "ASAN_OPTIONS=detect_leaks=0";
  char* environment[] = {path, asan, nullptr};
  ::execve(argv[0], argv.data(), environment);
  ::_exit(127);
}

}  // namespace

CommandResult run_zaruz(const std::vector<std::string>& arguments, const std::filesystem::path& directory,
                        const std::string& input, const std::vector<std::string>& wrapper, int closed_descriptor) {
  std::vector<std::string> words = wrapper;
  words.emplace_back(ZARUZ_BINARY);
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // These pointers go into words, which must not grow or change from here on.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  int in[2];
  int out[2];
  int err[2];
  // Without O_CLOEXEC the program would inherit the write end of its own input and never see it
  // end.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) run_child(in[0], out[1], err[1], closed_descriptor, directory, argv);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);

  // A reader that stops early must not stop the test.
  ::signal(SIGPIPE, SIG_IGN);
  std::size_t sent = 0;
  if (input.empty()) ::close(in[1]);
  CommandResult result;
  // poll skips negative descriptors, so -1 marks a finished stream.
  pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {input.empty() ? -1 : in[1], POLLOUT, 0}};
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    if (::poll(fds, 3, 10'000) <= 0) break;
    for (int i = 0; i < 2; ++i) {
      // A bare POLLHUP must reach read too, since its 0 is what ends the stream.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t count = ::read(fds[i].fd, buffer, sizeof buffer);
      if (count > 0) {
        (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(count));
      } else if (count == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
      }
    }
    if (fds[2].fd >= 0 && fds[2].revents != 0) {
      const ssize_t count = ::write(fds[2].fd, input.data() + sent, input.size() - sent);
      if (count > 0) sent += static_cast<std::size_t>(count);
      if (count < 0 || sent == input.size()) {
        ::close(fds[2].fd);
        fds[2].fd = -1;
      }
    }
  }
  for (const pollfd& fd : fds) {
    if (fd.fd >= 0) ::close(fd.fd);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // SIGKILL, signal 9, gives 137, just as a plain exit with 137 would.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace zaruz::e2e

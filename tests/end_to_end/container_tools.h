#pragma once

// What the tests of images that qemu-nbd serves need besides the real program:
// another program that holds an image, the processes that a run may leave behind,
// a TCP port that counts who knocks, and disks compared as a guest sees them.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace zaruz::e2e {

// A program run in the background for as long as the object lives; SIGTERM ends it,
// SIGKILL when it has not ended within a few seconds.
class BackgroundProcess {
 public:
  // `words` begin with a full path; the program starts in `directory` with standard
  // input from /dev/null and its output in `log`.
  BackgroundProcess(const std::vector<std::string>& words, const std::filesystem::path& directory,
                    const std::filesystem::path& log);
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;
  ~BackgroundProcess();

  [[nodiscard]] pid_t pid() const { return pid_; }
  // False once it has ended; reaps it then.
  bool running();
  // What it has written so far.
  [[nodiscard]] std::string said() const;

 private:
  pid_t pid_ = -1;
  std::filesystem::path log_;
};

// Until `image` carries QEMU's locks, as once `holder` has it open; fails with what
// the holder said when it ends first, or when `limit` runs out.
::testing::AssertionResult wait_until_locked(const std::filesystem::path& image, BackgroundProcess& holder,
                                             std::chrono::milliseconds limit = std::chrono::milliseconds{15'000});

// The running children of this process that are the zaruz under test.
std::vector<pid_t> running_zaruz();
// The qemu-nbd processes among the descendants of `pid`.
std::vector<pid_t> qemu_nbd_below(pid_t pid);

// Succeeds once, within `limit`, no process but this one and `allowed` holds a
// file under `folder` open or works in it, no qemu-nbd is this process's child,
// and none of `watched` is still running; fails describing each that is left.
::testing::AssertionResult nothing_left(const std::filesystem::path& folder, const std::vector<pid_t>& watched = {},
                                        const std::vector<pid_t>& allowed = {},
                                        std::chrono::milliseconds limit = std::chrono::milliseconds{1'000});

// A TCP listener on 127.0.0.1 at a port the kernel picks. The kernel completes a
// connection before anyone accepts it, so every one that came is counted.
class ConnectionCounter {
 public:
  ConnectionCounter();
  ConnectionCounter(const ConnectionCounter&) = delete;
  ConnectionCounter& operator=(const ConnectionCounter&) = delete;
  ~ConnectionCounter();

  [[nodiscard]] int port() const { return port_; }
  // The connections made so far.
  int connections();

 private:
  int socket_ = -1;
  int port_ = 0;
  int accepted_ = 0;
};

// The same disk as a guest sees it: `converted` holds `expected`'s bytes and may go
// on past its end with zeros only, as an image format that rounds its size up
// gives back. Fails naming the first offset that differs.
::testing::AssertionResult same_disk(const std::filesystem::path& expected, const std::filesystem::path& converted);

// A digest of the file's bytes, to tell that a large file was not written; empty
// when it cannot be read.
std::string digest_of(const std::filesystem::path& file);

}  // namespace zaruz::e2e

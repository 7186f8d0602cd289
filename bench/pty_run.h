#pragma once

// One program in a pseudo-terminal, for measuring: when each piece of its output
// came, what libvterm shows of it, and its peak memory once it has ended. Unlike
// the end-to-end harness it waits for the program with wait4, so the figures are
// the program's own and no one else's.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vterm_display.h"

namespace zaruz::bench {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct RunOptions {
  std::vector<std::string> argv;  // argv[0] is a full path
  std::vector<std::string> environment;  // "NAME=value", the whole environment
  std::filesystem::path directory;
  int rows = 25;
  int columns = 80;
};

// What came between a point in time and the moment the program fell quiet.
struct Burst {
  std::size_t bytes = 0;
  std::optional<Clock::time_point> last_byte;  // none when nothing came
};

struct Ending {
  bool exited = false;  // false: killed by a signal, or the time limit ran out
  int code = -1;
  long peak_rss_kib = 0;  // ru_maxrss of the program itself
};

class PtyRun {
 public:
  // Starts the program at once; `started()` is the moment just before fork.
  explicit PtyRun(const RunOptions& options);
  // Kills the program if it is still running.
  ~PtyRun();
  PtyRun(const PtyRun&) = delete;
  PtyRun& operator=(const PtyRun&) = delete;

  [[nodiscard]] Clock::time_point started() const { return started_; }
  // Writes `bytes` as typed input; returns the moment just before the write.
  Clock::time_point send(std::string_view bytes);
  // Reads until nothing has come for `quiet` after both `since` and the last byte
  // read. The burst counts the bytes read in this call.
  Burst read_until_quiet(Clock::time_point since, milliseconds quiet, milliseconds limit = milliseconds{10'000});
  void send_signal(int signal) const;
  // Reads the rest of the output and reaps the program; kills it after `limit`.
  Ending wait_exit(milliseconds limit = milliseconds{10'000});

  [[nodiscard]] const testing::VtermDisplay& display() const { return display_; }
  [[nodiscard]] std::size_t output_size() const { return output_size_; }

 private:
  // Reads what comes within `wait`; false when nothing came.
  bool pump(milliseconds wait);

  testing::VtermDisplay display_;
  int master_ = -1;
  pid_t pid_ = -1;
  Clock::time_point started_;
  Clock::time_point last_byte_;
  std::size_t output_size_ = 0;
  Ending ending_;
};

}  // namespace zaruz::bench

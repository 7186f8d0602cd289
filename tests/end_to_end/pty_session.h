#pragma once

// End-to-end harness: the real `zaruz` binary in a pseudo-terminal, with libvterm as
// the terminal on the other side. It needs no terminal of its own, so it runs on CI.
//
// A test in a few lines:
//
//   TargetDir dir;                                   // tests/support: a temp folder
//   dir.write("vz.exe", fixture::make_target(...));  // our own generated target
//   PtySession zaruz({.directory = dir.path()});     // 80 x 25, xterm-256color, UTF-8
//   ASSERT_TRUE(zaruz.wait_for_text(7, "(a) - Report"));
//   zaruz.send("c");                                 // keys are the bytes a terminal sends
//   ASSERT_TRUE(zaruz.wait_for_text(8, "Please give your choice"));
//   EXPECT_EQ(zaruz.cell(8, 0).background, indexed_color(19));
//   zaruz.send(keys::ESC);
//   zaruz.send(keys::ESC);
//   EXPECT_EQ(zaruz.wait_exit().code, 0);
//
// Reading the screen: `row_text(row)` (UTF-8, trailing blanks cut), `cell(row,
// column)` (character as a code point, foreground and background as the terminal
// holds them: default, palette index or RGB; bold, blink, reverse), `cursor()`
// (position and visibility). Waiting: `wait_for_text` and `wait_until` poll the
// screen; `wait_quiet` waits until the program has sent nothing for a while (use it
// before asserting that something did NOT change). Every wait has a time limit and
// returns false when it runs out, so a broken program fails a test, never hangs it.
// The program's raw output bytes (`output()`), its standard error, the pty's modes
// (`terminal_modes()`, to compare with `modes_at_start()`), `resize`, `send_signal`,
// `hang_up`, `wait_stopped` and `wait_exit` cover the rest.
//
// For measuring (bench/): `started_at()` and `last_output_at()` time the output, and
// the exit status holds the program's peak resident memory, from wait4 on it alone.
//
// Keys: `keys::` below has the common ones as xterm sends them; a test may send any
// bytes. ESC alone is judged after the program's quiet time; the helpers' send()
// leaves enough time between keys.

#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "vterm_display.h"

namespace zaruz::e2e {

using std::chrono::milliseconds;
using testing::ShownCell;
using testing::ShownColor;
using testing::ShownCursor;
using Clock = std::chrono::steady_clock;

inline constexpr milliseconds DEFAULT_LIMIT{10'000};

struct SpawnOptions {
  std::filesystem::path directory;  // the program's current directory
  int rows = 25;
  int columns = 80;
  // The program's whole environment; PATH is added when missing.
  std::map<std::string, std::string> environment = {{"TERM", "xterm-256color"}, {"LANG", "C.UTF-8"}};
  // Standard input from /dev/null instead of the terminal.
  bool input_not_a_terminal = false;
  // Signals the program starts with ignored, as under nohup or in a background job.
  std::vector<int> ignored_signals;
  // Standard descriptors the program starts without, as after "2>&-" in a shell.
  std::vector<int> closed_descriptors;
  std::string program = ZARUZ_BINARY;
  // Words after the program's name.
  std::vector<std::string> arguments;
  // Words run before the program, such as a tracer or a change of user; the first
  // is a full path.
  std::vector<std::string> wrapper;
};

struct ExitStatus {
  bool exited = false;    // false: the time limit ran out, or the program was killed
  int code = -1;          // the exit status, when it exited
  int signal = 0;         // the signal that killed it, when it did not exit
  long peak_rss_kib = 0;  // its peak resident memory (ru_maxrss), once it has ended
};

class PtySession {
 public:
  explicit PtySession(const SpawnOptions& options);
  // Kills the program if it is still running.
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Sends bytes as typed keys, then waits `settle` so that the next key is not
  // taken as part of this one (a lone ESC needs the program's quiet time).
  void send(std::string_view bytes, milliseconds settle = milliseconds{60});

  // Reads and shows the program's output until it has been quiet for `quiet`. False
  // when `limit` ran out first.
  bool wait_quiet(milliseconds quiet = milliseconds{200}, milliseconds limit = DEFAULT_LIMIT);
  // Reads output until `condition` holds. False when `limit` ran out first.
  bool wait_until(const std::function<bool(const PtySession&)>& condition, milliseconds limit = DEFAULT_LIMIT);
  // Until row `row` shows `text` somewhere in it.
  bool wait_for_text(int row, std::string_view text, milliseconds limit = DEFAULT_LIMIT);

  [[nodiscard]] ShownCell cell(int row, int column) const { return display_.cell(row, column); }
  [[nodiscard]] std::string row_text(int row) const { return display_.row_text(row); }
  [[nodiscard]] ShownCursor cursor() const { return display_.cursor(); }
  [[nodiscard]] const testing::VtermDisplay& display() const { return display_; }
  // Writes bytes straight onto the terminal's display, as another program would.
  void draw_on_display(std::string_view bytes) { display_.feed(bytes); }

  // Every byte the program has written to the terminal so far.
  [[nodiscard]] const std::string& output() const { return output_; }
  [[nodiscard]] const std::string& error_output() const { return error_output_; }
  // The moment just before the program was started, and when its output last came
  // (the start, before any came).
  [[nodiscard]] Clock::time_point started_at() const { return started_at_; }
  [[nodiscard]] Clock::time_point last_output_at() const { return last_output_at_; }

  // Resizes the terminal; the program gets SIGWINCH from the kernel.
  void resize(int rows, int columns);
  void send_signal(int signal);
  // Closes the terminal, as when its window is closed.
  void hang_up();

  // Until the program is stopped (SIGSTOP, SIGTSTP). False when `limit` ran out.
  bool wait_stopped(milliseconds limit = DEFAULT_LIMIT);
  // Until the program ends; its output is read to the end.
  ExitStatus wait_exit(milliseconds limit = DEFAULT_LIMIT);
  [[nodiscard]] bool running() const { return pid_ > 0; }

  // The terminal's modes now, and as they were before the program started.
  [[nodiscard]] termios terminal_modes() const;
  [[nodiscard]] const termios& modes_at_start() const { return modes_at_start_; }

 private:
  // Reads what is there within `wait`; true when something came.
  bool pump(milliseconds wait);
  void reap(int status, const rusage& usage);

  testing::VtermDisplay display_;
  int master_ = -1;
  int slave_ = -1;
  int error_pipe_ = -1;
  pid_t pid_ = -1;
  ExitStatus exit_{};
  termios modes_at_start_{};
  Clock::time_point started_at_;
  Clock::time_point last_output_at_;
  std::string output_;
  std::string error_output_;
};

// The same modes, field by field; a description of the first difference otherwise.
std::string modes_difference(const termios& expected, const termios& actual);

// Keys as xterm sends them.
namespace keys {
inline constexpr std::string_view ESC = "\x1B";
inline constexpr std::string_view ENTER = "\r";
inline constexpr std::string_view UP = "\x1B[A";
inline constexpr std::string_view DOWN = "\x1B[B";
inline constexpr std::string_view F1 = "\x1BOP";
inline constexpr std::string_view CTRL_C = "\x03";
inline constexpr std::string_view CTRL_Z = "\x1A";
inline constexpr std::string_view CTRL_BACKSLASH = "\x1C";
}  // namespace keys

}  // namespace zaruz::e2e

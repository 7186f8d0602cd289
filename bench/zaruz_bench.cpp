// Measures the real zaruz in an 80 x 25 pseudo-terminal and prints one table: the
// first frame's time and bytes, the bytes and latency of single keys, the bytes of
// the first frame and a dialog on terminals of other color kinds, peak memory, heap
// allocations after the first frame, and the first frame of `dialog --msgbox` and
// `whiptail --msgbox` of the same size in the same run. Every byte count stands
// next to a greedy re-encoding of the same change of the screen (greedy_encoder.h).
// Figures only; the goals column says whether each figure meets its goal, the exit
// status does not.
//
//   zaruz_bench --demo DIR [--runs N] [--zaruz PATH] [--shim PATH] [--dialog PATH]
//               [--whiptail PATH]
//
// DIR holds a demo "vz.exe"; every run leaves it unchanged (ESC at the menu). When
// DIR also holds "floppy.img" and "fat32.img" (disk images with that VZ.EXE inside,
// which bench/run.sh makes), the table gets their first frames and the bytes read
// from each target beside the plain file's.

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "greedy_encoder.h"
#include "pty_session.h"
#include "system/terminal_modes.h"
#include "system/terminfo.h"

namespace zaruz::bench {
namespace {

using e2e::Clock;
using e2e::ExitStatus;
using e2e::PtySession;
using e2e::SpawnOptions;
using std::chrono::milliseconds;

constexpr int ROWS = 25;
constexpr int COLUMNS = 80;
constexpr std::string_view ESC = "\x1B";
constexpr std::string_view MENU_ROW_7 = "(a) - Report hard disk drive letters";
constexpr std::string_view MSGBOX_TEXT = "zaruz benchmark: one message box of 80 x 25";

// A first frame, a key's answer: done when the program has sent nothing for this
// long. Well above the program's own 30 ms wait for a lone ESC.
constexpr milliseconds QUIET{100};

// Start-up bytes any run must send before its first frame: a line feed per row,
// which scrolls what the terminal showed into its scrollback, the kitty keyboard
// request and query, the keypad's application mode where terminfo has it, and
// xterm's metaSendsEscape where it is an xterm.
constexpr std::size_t START_UP_BYTES = ROWS + zaruz::TerminalModes::KEY_REPORTS_ON.size();

std::size_t start_up_bytes(const std::string& term) {
  const int none = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const zaruz::TerminfoEntry entry = read_terminfo(term.c_str(), none);
  ::close(none);
  const std::size_t meta =
      entry.abilities.has_meta_sends_escape ? zaruz::TerminalModes::META_SENDS_ESCAPE_ON.size() : 0;
  return START_UP_BYTES + entry.keypad_on.length() + meta;
}

struct Settings {
  std::string zaruz = ZARUZ_BINARY;
  std::string shim = ALLOC_SHIM;
  std::string dialog = "/usr/bin/dialog";
  std::string whiptail = "/usr/bin/whiptail";
  std::filesystem::path demo;
  int runs = 10;
};

std::optional<Settings> parse_arguments(int argc, char** argv) {
  Settings settings;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view name = argv[i];
    const std::string value = argv[i + 1];
    if (name == "--demo") {
      settings.demo = value;
    } else if (name == "--runs") {
      settings.runs = std::max(1, std::atoi(value.c_str()));
    } else if (name == "--zaruz") {
      settings.zaruz = value;
    } else if (name == "--shim") {
      settings.shim = value;
    } else if (name == "--dialog") {
      settings.dialog = value;
    } else if (name == "--whiptail") {
      settings.whiptail = value;
    } else {
      return std::nullopt;
    }
  }
  if (settings.demo.empty() || argc % 2 == 0) return std::nullopt;
  // Every program runs in the demo folder.
  for (std::string* path : {&settings.zaruz, &settings.shim, &settings.dialog, &settings.whiptail}) {
    *path = std::filesystem::absolute(*path).string();
  }
  settings.demo = std::filesystem::absolute(settings.demo);
  return settings;
}

struct TerminalKind {
  std::string name;
  std::string term;
  std::string colorterm;        // empty: unset
  bool erase_fills_background;  // "bce" in its terminfo entry
  bool repeats;                 // "rep" in its terminfo entry
  // Goals of bytes for its first frame and its dialog, beside the greedy's.
  std::optional<double> first_frame_goal = std::nullopt;
  std::optional<double> dialog_goal = std::nullopt;
};

const TerminalKind MAIN_KIND = {"256 colors", "xterm-256color", "", true, true};
const std::vector<TerminalKind> OTHER_KINDS = {
    {"true color", "xterm-256color", "truecolor", true, true},
    {"16 colors", "rxvt-unicode", "", true, false},
    {"8 colors", "xterm", "", true, true},
    // The first frame's goal holds the kitty request too, which grew when it came to
    // ask for the keys told apart and to query what the terminal grants.
    {"monochrome", "vt100", "", false, false, static_cast<double>(1255 + TerminalModes::KEY_REPORTS_ON.size()), 250},
    {"kitty", "xterm-kitty", "", false, true, 1000},
    {"tmux", "tmux-256color", "", false, false},
    {"console", "linux", "", true, false},
};

SpawnOptions spawn_options(const Settings& settings, const std::string& program,
                           const std::vector<std::string>& arguments, const TerminalKind& kind) {
  SpawnOptions options;
  options.directory = settings.demo;
  options.program = program;
  options.arguments = arguments;
  options.environment = {{"TERM", kind.term}, {"LANG", "C.UTF-8"}};
  if (!kind.colorterm.empty()) options.environment["COLORTERM"] = kind.colorterm;
  return options;
}

double milliseconds_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

bool shows(const testing::VtermDisplay& display, std::string_view text) {
  for (int row = 0; row < display.rows(); ++row) {
    if (display.row_text(row).find(text) != std::string::npos) return true;
  }
  return false;
}

constexpr double NOTHING = std::numeric_limits<double>::quiet_NaN();

// The figures of one measurement over all runs.
class Samples {
 public:
  void add(double value) { values_.push_back(value); }
  [[nodiscard]] bool empty() const { return values_.empty(); }
  // NaN when nothing was measured; it prints as "-".
  [[nodiscard]] double median() const {
    if (values_.empty()) return NOTHING;
    std::vector<double> sorted = values_;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t middle = sorted.size() / 2;
    return sorted.size() % 2 == 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
  }
  [[nodiscard]] double min() const {
    return values_.empty() ? NOTHING : *std::min_element(values_.begin(), values_.end());
  }
  [[nodiscard]] double max() const {
    return values_.empty() ? NOTHING : *std::max_element(values_.begin(), values_.end());
  }

 private:
  std::vector<double> values_;
};

// Faults seen while measuring: a screen that did not show what a key should have
// brought, an exit status other than 0, a greedy re-encoding that did not show what
// the program showed. They make the figures suspect, so they are printed under the
// table.
std::vector<std::string> faults;

void note_fault(const std::string& what) {
  if (std::find(faults.begin(), faults.end(), what) == faults.end()) faults.push_back(what);
}

// The greedy re-encoding of one run's screens, one after another, played on a
// terminal of its own to check that it shows what the program's terminal shows.
class Yardstick {
 public:
  explicit Yardstick(const TerminalKind& kind)
      : encoder_(blank_picture(ROWS, COLUMNS), kind.erase_fills_background, kind.repeats), display_(ROWS, COLUMNS) {}

  // The greedy's bytes from the screen it showed last to the one `shown` shows now.
  std::size_t bytes_to(const testing::VtermDisplay& shown, const std::string& what) {
    const Picture wanted = picture_of(shown);
    const std::string bytes = encoder_.encode(wanted);
    display_.feed(bytes);
    if (!looks_same(picture_of(display_), wanted)) note_fault("the greedy re-encoding of " + what + " shows otherwise");
    return bytes.size();
  }

 private:
  GreedyEncoder encoder_;
  testing::VtermDisplay display_;
};

// A child's peak memory counts this process's resident pages at fork as well, so
// the heap's free pages are given back first.
SpawnOptions trimmed(SpawnOptions options) {
  ::malloc_trim(0);
  return options;
}

bool wait_for_text(PtySession& run, std::string_view text) {
  return run.wait_until([&](const PtySession& session) { return shows(session.display(), text); });
}

// ESC leaves every screen; at the menu it ends the program.
ExitStatus leave_with_esc(PtySession& run) {
  for (int tries = 0; tries < 4 && run.running(); ++tries) {
    run.send(ESC);
    run.wait_exit(milliseconds{300});
  }
  return run.wait_exit();
}

// ---- first frames -------------------------------------------------------------

struct FirstFrames {
  Samples time_ms;
  Samples bytes;
  Samples peak_rss_kib;
  std::size_t greedy = 0;  // of the last run; the same picture every run
};

struct Program {
  std::string name;
  std::string path;
  std::vector<std::string> arguments;
  std::string shown_text;  // what the first frame must show
  std::string_view leave_key;
  std::size_t start_up_bytes;
};

void measure_first_frame(const Program& program, const Settings& settings, FirstFrames& frames) {
  PtySession run(trimmed(spawn_options(settings, program.path, program.arguments, MAIN_KIND)));
  if (!wait_for_text(run, program.shown_text)) {
    note_fault(program.name + ": the first frame did not show \"" + program.shown_text + "\"");
  }
  run.wait_quiet(QUIET);
  if (!run.output().empty()) frames.time_ms.add(milliseconds_between(run.started_at(), run.last_output_at()));
  frames.bytes.add(static_cast<double>(run.output().size()));
  Yardstick yardstick(MAIN_KIND);
  frames.greedy = yardstick.bytes_to(run.display(), program.name + "'s first frame") + program.start_up_bytes;
  run.send(program.leave_key);
  const ExitStatus ending = run.wait_exit();
  if (!ending.exited || ending.code != 0) note_fault(program.name + ": did not exit with status 0");
  frames.peak_rss_kib.add(static_cast<double>(ending.peak_rss_kib));
}

// ---- targets inside disk images ----------------------------------------------

struct ImageTarget {
  std::string label;
  std::string argument;  // empty: the plain "vz.exe"
  FirstFrames frames;
  double bytes_read = NOTHING;
};

// What `zaruz --show TARGET` reads from its target, which is what the menu reads
// before its first frame: the sum of the pread calls on the target's descriptor,
// as strace sees them.
double target_bytes_read(const Settings& settings, const std::string& argument) {
  const std::string target = argument.empty() ? "vz.exe" : argument;
  const std::filesystem::path trace = settings.demo / "pread.trace";
  const std::string command = "cd '" + settings.demo.string() + "' && strace -qq -e trace=openat,pread64 -o '" +
                              trace.string() + "' '" + settings.zaruz + "' --show '" + target + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) {
    note_fault("zaruz --show " + target + " under strace failed");
    return NOTHING;
  }
  std::ifstream lines(trace);
  std::string descriptor;  // as strace prints it: "pread64(3,"
  double total = 0;
  for (std::string line; std::getline(lines, line);) {
    const std::size_t equals = line.rfind("= ");
    if (equals == std::string::npos) continue;
    if (line.starts_with("openat(") && line.find("\"" + target + "\"") != std::string::npos) {
      descriptor = "pread64(" + line.substr(equals + 2) + ",";
    } else if (!descriptor.empty() && line.starts_with(descriptor)) {
      total += std::max(0.0, std::atof(line.c_str() + equals + 2));
    }
  }
  std::filesystem::remove(trace);
  return total;
}

std::vector<ImageTarget> image_targets(const Settings& settings) {
  std::vector<ImageTarget> targets;
  if (!std::filesystem::exists(settings.demo / "floppy.img") || !std::filesystem::exists(settings.demo / "fat32.img"))
    return targets;
  targets.push_back({"zaruz on the plain vz.exe", "", {}});
  targets.push_back({"zaruz on a 1.44 MB floppy image", "floppy.img", {}});
  targets.push_back({"zaruz on a 2 GiB FAT32 image, 10000 files in 200 folders", "fat32.img", {}});
  return targets;
}

// ---- sessions of single keys --------------------------------------------------

struct KeyStep {
  std::string label;
  std::string_view key;
  std::string_view shown_after;
};

const std::vector<KeyStep> KEY_STEPS = {
    {"key changing nothing (g)", "g", MENU_ROW_7},
    {"open dialog (d)", "d", "Do you want to have the novice menu appear AUTOMATICALLY"},
    {"ESC back to the menu", ESC, MENU_ROW_7},
    {"open the color editor (e)", "e", "upper portion of screen"},
    {"area 5 foreground step (5)", "5", "upper portion of screen"},
    {"area 2 foreground step (2)", "2", "upper portion of screen"},
    {"area 1 foreground step (1)", "1", "upper portion of screen"},
};

// Keys that every kind of terminal answers with the same screens.
const std::vector<KeyStep> DIALOG_STEPS = {
    {"open dialog (d)", "d", "Do you want to have the novice menu appear AUTOMATICALLY"},
    {"answer (a), back to the menu", "a", MENU_ROW_7},
};

struct StepFigures {
  Samples bytes;
  Samples latency_ms;
  std::size_t greedy = 0;
};

struct Session {
  explicit Session(std::size_t steps) : keys(steps) {}
  StepFigures first_frame;
  std::vector<StepFigures> keys;
  Samples peak_rss_kib;
};

void measure_session(const Settings& settings, const TerminalKind& kind, const std::vector<KeyStep>& steps,
                     Session& session) {
  PtySession run(trimmed(spawn_options(settings, settings.zaruz, {}, kind)));
  if (!wait_for_text(run, MENU_ROW_7)) note_fault(kind.name + ": the first frame did not show the menu");
  run.wait_quiet(QUIET);
  Yardstick yardstick(kind);
  session.first_frame.bytes.add(static_cast<double>(run.output().size()));
  session.first_frame.greedy =
      yardstick.bytes_to(run.display(), kind.name + ": first frame") + start_up_bytes(kind.term);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const KeyStep& step = steps[i];
    const std::size_t before = run.output().size();
    const Clock::time_point sent = Clock::now();
    run.send(step.key, milliseconds{0});
    run.wait_quiet(QUIET);
    if (!shows(run.display(), step.shown_after)) {
      note_fault(kind.name + ": after " + step.label + " the screen did not show \"" + std::string(step.shown_after) +
                 "\"");
    }
    StepFigures& figures = session.keys[i];
    const std::size_t bytes = run.output().size() - before;
    figures.bytes.add(static_cast<double>(bytes));
    if (bytes > 0) figures.latency_ms.add(milliseconds_between(sent, run.last_output_at()));
    figures.greedy = yardstick.bytes_to(run.display(), kind.name + ": " + step.label);
  }
  const ExitStatus ending = leave_with_esc(run);
  if (!ending.exited || ending.code != 0) note_fault(kind.name + " key session: did not exit with status 0");
  session.peak_rss_kib.add(static_cast<double>(ending.peak_rss_kib));
}

// ---- heap allocations ---------------------------------------------------------

// Ten keys that go through two dialogs and the color editor and end at the menu:
// a key that changes nothing, the novice menu dialog and a choice, the sort dialog
// and a choice, the color editor with three foreground steps and a background step
// (Alt+1), and ESC out of it.
const std::vector<std::string_view> KEY_CYCLE = {"g",
                                                 "d",
                                                 "a",
                                                 "b",
                                                 "c",
                                                 "e",
                                                 "5",
                                                 "2",
                                                 "\x1B"
                                                 "1",
                                                 ESC};
constexpr int KEY_CYCLES = 20;

std::vector<unsigned long> read_counts(const std::filesystem::path& file) {
  std::vector<unsigned long> counts;
  std::ifstream in(file);
  unsigned long count = 0;
  while (in >> count) counts.push_back(count);
  return counts;
}

// Asks the shim for its count and waits until the line has been written.
std::optional<unsigned long> count_now(PtySession& run, const std::filesystem::path& file) {
  const std::size_t lines = read_counts(file).size();
  run.send_signal(SIGUSR1);
  for (int tries = 0; tries < 2000; ++tries) {
    const std::vector<unsigned long> counts = read_counts(file);
    if (counts.size() > lines) return counts.back();
    std::this_thread::sleep_for(milliseconds{1});
  }
  return std::nullopt;
}

struct Allocations {
  Samples at_start_up;
  Samples after_first_frame;
};

void measure_allocations(const Settings& settings, int run_number, Allocations& allocations) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("zaruz_bench_allocations_" + std::to_string(run_number));
  std::filesystem::remove(file);
  SpawnOptions options = spawn_options(settings, settings.zaruz, {}, MAIN_KIND);
  options.environment["LD_PRELOAD"] = settings.shim;
  options.environment["ZARUZ_ALLOC_COUNT_FILE"] = file.string();
  PtySession run(trimmed(options));
  wait_for_text(run, MENU_ROW_7);
  run.wait_quiet(QUIET);
  const std::optional<unsigned long> first = count_now(run, file);
  for (int cycle = 0; cycle < KEY_CYCLES; ++cycle) {
    for (const std::string_view key : KEY_CYCLE) {
      // After a lone ESC the next key must wait out the program's ESC time.
      run.send(key, key == ESC ? milliseconds{60} : milliseconds{3});
    }
  }
  run.wait_quiet(QUIET);
  if (!shows(run.display(), MENU_ROW_7)) note_fault("after 200 keys the screen did not show the main menu");
  const std::optional<unsigned long> last = count_now(run, file);
  run.send(ESC);
  const ExitStatus ending = run.wait_exit();
  if (!ending.exited || ending.code != 0) note_fault("zaruz with the allocation shim: did not exit with status 0");
  std::filesystem::remove(file);
  if (!first || !last) {
    note_fault("the allocation shim did not report its count");
    return;
  }
  allocations.at_start_up.add(static_cast<double>(*first));
  allocations.after_first_frame.add(static_cast<double>(*last - *first));
}

// A peak memory figure counts the child's copy of this process before exec as well;
// a program that does nothing shows how much that can be.
void measure_floor(const Settings& settings, Samples& peak_rss_kib) {
  PtySession run(trimmed(spawn_options(settings, "/bin/true", {}, MAIN_KIND)));
  peak_rss_kib.add(static_cast<double>(run.wait_exit().peak_rss_kib));
}

// ---- the table ----------------------------------------------------------------

std::string format(double value) {
  char text[32];
  if (std::isnan(value)) return "-";
  if (value == static_cast<double>(static_cast<long>(value))) {
    std::snprintf(text, sizeof text, "%ld", static_cast<long>(value));
  } else {
    std::snprintf(text, sizeof text, "%.2f", value);
  }
  return text;
}

std::string format_ratio(double value) {
  char text[32];
  if (std::isnan(value) || std::isinf(value)) return "-";
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

struct Row {
  std::string measurement;
  std::string unit;
  const Samples* samples = nullptr;  // none: `single` holds the one figure
  std::string single;
  std::string greedy;
  std::string ratio;
  std::string goal;
  std::string met;
};

void print_table(const std::vector<Row>& rows) {
  std::vector<std::vector<std::string>> lines = {
      {"measurement", "unit", "median", "min", "max", "greedy re-encoding", "ratio", "goal", "met"}};
  for (const Row& row : rows) {
    const bool measured = row.samples != nullptr && !row.samples->empty();
    const std::string median = measured ? format(row.samples->median()) : row.samples != nullptr ? "-" : row.single;
    lines.push_back({row.measurement, row.unit, median, measured ? format(row.samples->min()) : "",
                     measured ? format(row.samples->max()) : "", row.greedy, row.ratio, row.goal, row.met});
  }
  std::vector<std::size_t> widths(lines.front().size(), 0);
  for (const auto& line : lines) {
    for (std::size_t i = 0; i < line.size(); ++i) widths[i] = std::max(widths[i], line[i].size());
  }
  // Words to the left, figures to the right.
  const auto print_line = [&](const std::vector<std::string>& line) {
    for (std::size_t i = 0; i < line.size(); ++i) {
      const bool left = i <= 1 || i >= 7;
      std::printf("| %*s%s%*s ", left ? 0 : static_cast<int>(widths[i] - line[i].size()), "", line[i].c_str(),
                  left ? static_cast<int>(widths[i] - line[i].size()) : 0, "");
    }
    std::printf("|\n");
  };
  print_line(lines.front());
  for (const std::size_t width : widths) std::printf("|%s", std::string(width + 2, '-').c_str());
  std::printf("|\n");
  for (std::size_t i = 1; i < lines.size(); ++i) print_line(lines[i]);
}

// "-" when the figure was not measured.
std::string verdict(double figure, double limit) {
  if (std::isnan(figure)) return "-";
  return figure <= limit ? "yes" : "NO";
}

struct Results {
  std::vector<ImageTarget> images;
  Samples floor_rss_kib;
  FirstFrames zaruz;
  FirstFrames dialog;
  FirstFrames whiptail;
  Session keys{KEY_STEPS.size()};
  std::vector<Session> other_kinds = std::vector<Session>(OTHER_KINDS.size(), Session(DIALOG_STEPS.size()));
  Allocations allocations;
};

Row bytes_row(const std::string& label, const Samples& bytes, std::size_t greedy) {
  const auto yardstick = static_cast<double>(greedy);
  return {label, "B", &bytes, "", format(yardstick), yardstick > 0 ? format_ratio(bytes.median() / yardstick) : "-",
          "",    ""};
}

// At most the greedy's bytes, and at most `limit` bytes where there is one.
void set_bytes_goal(Row& row, const Samples& bytes, std::size_t greedy, std::optional<double> limit) {
  const double figure = bytes.max();
  row.goal = "<= 1.0 x greedy";
  std::string met = verdict(figure, static_cast<double>(greedy));
  if (limit) {
    row.goal += ", <= " + format(*limit);
    if (met == "yes") met = verdict(figure, *limit);
  }
  row.met = met;
}

void add_first_frame_rows(std::vector<Row>& rows, const std::string& name, const FirstFrames& frames, bool with_goals) {
  rows.push_back({name + ": first frame, time from start", "ms", &frames.time_ms, "", "", "",
                  with_goals ? "<= dialog's median" : "", ""});
  Row bytes = bytes_row(name + ": first frame, bytes", frames.bytes, frames.greedy);
  if (with_goals) set_bytes_goal(bytes, frames.bytes, frames.greedy, 820);
  rows.push_back(bytes);
  rows.push_back({name + ": peak resident memory (first frame, a key)", "KiB", &frames.peak_rss_kib, "", "", "",
                  with_goals ? "<= dialog's" : "", ""});
}

void add_key_rows(std::vector<Row>& rows, const Session& session) {
  for (std::size_t i = 0; i < KEY_STEPS.size(); ++i) {
    const StepFigures& figures = session.keys[i];
    const std::string& label = KEY_STEPS[i].label;
    Row row = bytes_row(label + ": bytes", figures.bytes, figures.greedy);
    if (i == 0) {
      row.goal = "0 bytes";
      row.met = verdict(figures.bytes.max(), 0);
    } else if (label.starts_with("open dialog")) {
      set_bytes_goal(row, figures.bytes, figures.greedy, std::nullopt);
    } else if (label.starts_with("open the color editor")) {
      row.goal = "<= 2550 bytes";
      row.met = verdict(figures.bytes.max(), 2550);
    } else if (label.starts_with("area 5")) {
      row.goal = "<= 35 bytes";
      row.met = verdict(figures.bytes.max(), 35);
    } else if (label.starts_with("area 2")) {
      row.goal = "<= 1200 bytes";
      row.met = verdict(figures.bytes.max(), 1200);
    }
    rows.push_back(row);
    rows.push_back({label + ": latency to the last byte", "ms", &figures.latency_ms, "", "", "", "", ""});
  }
}

void add_image_rows(std::vector<Row>& rows, const std::vector<ImageTarget>& targets) {
  if (targets.empty()) return;
  const double plain_time = targets.front().frames.time_ms.median();
  for (const ImageTarget& target : targets) {
    const bool image = !target.argument.empty();
    rows.push_back({target.label + ": first frame, time from start", "ms", &target.frames.time_ms, "", "", "",
                    image ? "<= 2 x the plain file's" : "",
                    image ? verdict(target.frames.time_ms.median(), 2 * plain_time) : ""});
    rows.push_back({target.label + ": bytes read from the target", "B", nullptr, format(target.bytes_read), "", "",
                    image ? "< 1 MiB" : "", image ? verdict(target.bytes_read, 1024.0 * 1024 - 1) : ""});
  }
}

void add_other_kind_rows(std::vector<Row>& rows, const Results& results) {
  for (std::size_t k = 0; k < OTHER_KINDS.size(); ++k) {
    const TerminalKind& kind = OTHER_KINDS[k];
    std::string name = kind.name + " (TERM=" + kind.term;
    if (!kind.colorterm.empty()) name += ", COLORTERM=" + kind.colorterm;
    name += ")";
    const Session& session = results.other_kinds[k];
    Row first = bytes_row(name + ": first frame, bytes", session.first_frame.bytes, session.first_frame.greedy);
    set_bytes_goal(first, session.first_frame.bytes, session.first_frame.greedy, kind.first_frame_goal);
    rows.push_back(first);
    for (std::size_t i = 0; i < DIALOG_STEPS.size(); ++i) {
      Row row =
          bytes_row(name + ": " + DIALOG_STEPS[i].label + ": bytes", session.keys[i].bytes, session.keys[i].greedy);
      if (i == 0) set_bytes_goal(row, session.keys[i].bytes, session.keys[i].greedy, kind.dialog_goal);
      rows.push_back(row);
    }
  }
}

void add_comparison_rows(std::vector<Row>& rows, const std::string& name, const Results& results,
                         const FirstFrames& theirs, bool with_goals) {
  const double time_ratio = results.zaruz.time_ms.median() / theirs.time_ms.median();
  const double memory_ratio = results.zaruz.peak_rss_kib.median() / theirs.peak_rss_kib.median();
  rows.push_back({"zaruz / " + name + ": first frame, time (medians)", "x", nullptr, format_ratio(time_ratio), "", "",
                  with_goals ? "<= 1" : "", with_goals ? verdict(time_ratio, 1) : ""});
  rows.push_back({"zaruz / " + name + ": first frame, bytes (medians)", "x", nullptr,
                  format_ratio(results.zaruz.bytes.median() / theirs.bytes.median()), "", "", "", ""});
  rows.push_back({"zaruz / " + name + ": peak resident memory (medians)", "x", nullptr, format_ratio(memory_ratio), "",
                  "", with_goals ? "<= 1" : "", with_goals ? verdict(memory_ratio, 1) : ""});
}

void print_results(const Results& results, const Settings& settings) {
  std::vector<Row> rows;
  add_first_frame_rows(rows, "zaruz", results.zaruz, true);
  add_key_rows(rows, results.keys);
  rows.push_back({"zaruz: peak resident memory (menu, dialog, color editor)", "KiB", &results.keys.peak_rss_kib, "", "",
                  "", "", ""});
  rows.push_back(
      {"zaruz: heap allocations up to the first frame", "", &results.allocations.at_start_up, "", "", "", "", ""});
  const Samples& after = results.allocations.after_first_frame;
  rows.push_back({"zaruz: heap allocations after the first frame, 200 keys", "", &after, "", "", "", "0",
                  verdict(after.max(), 0)});
  add_image_rows(rows, results.images);
  add_other_kind_rows(rows, results);
  add_first_frame_rows(rows, "dialog --msgbox", results.dialog, false);
  add_first_frame_rows(rows, "whiptail --msgbox", results.whiptail, false);
  rows.push_back({"/bin/true in the same pty: peak resident memory (the floor)", "KiB", &results.floor_rss_kib, "", "",
                  "", "", ""});
  add_comparison_rows(rows, "dialog", results, results.dialog, true);
  add_comparison_rows(rows, "whiptail", results, results.whiptail, false);

  std::printf(
      "zaruz, dialog --msgbox and whiptail --msgbox (a box of the whole screen) in a pty of %d x %d, "
      "TERM=xterm-256color (where no other is named), LANG=C.UTF-8; %d runs of each; median, min, max\n\n",
      COLUMNS, ROWS, settings.runs);
  print_table(rows);
  std::printf(
      "\ngreedy re-encoding: the bytes a plain greedy encoder (bench/greedy_encoder.h) sends for the same change of "
      "the screen as libvterm shows it: every cell that looks different in row order, EL where a row ends in more "
      "than three such blanks (without \"bce\" only blanks of the default background), REP for a run of cells that "
      "look alike where terminfo lists \"rep\", the cheapest single cursor move and SGR change each time. It is not "
      "a lower bound; a "
      "ratio below 1 beats it. Its bytes are played on a second libvterm terminal and must show the same screens. "
      "zaruz's first frames hold the same start-up bytes on both sides (%d line feeds that push the terminal's screen "
      "into its scrollback, the kitty keyboard request and query, terminfo's smkx where it has one, and xterm's "
      "metaSendsEscape where it is an xterm: %zu bytes or more); dialog's and whiptail's hold none.\n",
      ROWS, START_UP_BYTES);
  std::printf("Latencies of ESC include the program's 30 ms wait that tells a lone ESC from a sequence.\n");
  for (const std::string& fault : faults) std::printf("FAULT while measuring: %s\n", fault.c_str());
}

}  // namespace
}  // namespace zaruz::bench

int main(int argc, char** argv) {
  using namespace zaruz::bench;
  const std::optional<Settings> parsed = parse_arguments(argc, argv);
  if (!parsed) {
    std::fprintf(stderr,
                 "usage: zaruz_bench --demo DIR [--runs N] [--zaruz PATH] [--shim PATH] [--dialog PATH] "
                 "[--whiptail PATH]\n");
    return 2;
  }
  const Settings& settings = *parsed;
  const std::string message(MSGBOX_TEXT);
  const Program zaruz{"zaruz", settings.zaruz, {}, std::string(MENU_ROW_7), ESC, start_up_bytes("xterm-256color")};
  const Program dialog{"dialog", settings.dialog, {"--msgbox", message, "25", "80"}, message, "\r", 0};
  const Program whiptail{"whiptail", settings.whiptail, {"--msgbox", message, "25", "80"}, message, "\r", 0};

  Results results;
  results.images = image_targets(settings);
  for (ImageTarget& target : results.images) target.bytes_read = target_bytes_read(settings, target.argument);
  // Round by round, so that a change in the machine's load falls on all alike.
  std::fprintf(stderr, "measuring: %d rounds\n", settings.runs);
  for (int run = 0; run < settings.runs; ++run) {
    measure_first_frame(zaruz, settings, results.zaruz);
    for (ImageTarget& target : results.images) {
      Program on_target = zaruz;
      if (!target.argument.empty()) on_target.arguments = {target.argument};
      measure_first_frame(on_target, settings, target.frames);
    }
    measure_first_frame(dialog, settings, results.dialog);
    measure_first_frame(whiptail, settings, results.whiptail);
    measure_session(settings, MAIN_KIND, KEY_STEPS, results.keys);
    for (std::size_t k = 0; k < OTHER_KINDS.size(); ++k) {
      measure_session(settings, OTHER_KINDS[k], DIALOG_STEPS, results.other_kinds[k]);
    }
    measure_allocations(settings, run, results.allocations);
    measure_floor(settings, results.floor_rss_kib);
  }
  print_results(results, settings);
  return 0;
}

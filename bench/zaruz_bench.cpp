// Measures the real zaruz in an 80 x 25 pseudo-terminal (TERM=xterm-256color) and
// prints one table: the first frame's time and bytes against its lower bound, the
// bytes and latency of single keys, peak memory, heap allocations after the first
// frame, and the first frame of `dialog --msgbox` and `whiptail --msgbox` of the
// same size in the same run. Figures only; the goals column says whether each
// figure meets its goal, the exit status does not.
//
//   zaruz_bench --demo DIR [--runs N] [--zaruz PATH] [--shim PATH] [--dialog PATH]
//               [--whiptail PATH]
//
// DIR holds a demo "vz.exe"; every run leaves it unchanged (ESC at the menu).

#include <signal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lower_bound.h"
#include "pty_run.h"

namespace zaruz::bench {
namespace {

constexpr int ROWS = 25;
constexpr int COLUMNS = 80;
constexpr std::string_view ESC = "\x1B";
constexpr std::string_view MENU_ROW_7 = "(a) - Report hard disk drive letters";
constexpr std::string_view MSGBOX_TEXT = "zaruz benchmark: one message box of 80 x 25";

// A first frame, a key's answer: done when the program has sent nothing for this
// long. Well above the program's own 30 ms wait for a lone ESC.
constexpr milliseconds QUIET{100};

// Start-up bytes any run must send before its first frame: a line feed per row,
// which scrolls what the terminal showed into its scrollback, and the kitty
// keyboard request (CSI > 1 u).
constexpr std::size_t START_UP_BYTES = ROWS + 5;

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

std::vector<std::string> terminal_environment() {
  return {"TERM=xterm-256color", "LANG=C.UTF-8", "PATH=/usr/bin:/bin"};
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
// brought, an exit status other than 0. They make the figures suspect, so they are
// printed under the table.
std::vector<std::string> faults;

void note_fault(const std::string& what) {
  if (std::find(faults.begin(), faults.end(), what) == faults.end()) faults.push_back(what);
}

// ---- first frames -------------------------------------------------------------

struct FirstFrames {
  Samples time_ms;
  Samples bytes;
  Samples peak_rss_kib;
  LowerBound bound;  // of the last run; the same picture every run
  std::size_t start_up_bytes = 0;
};

struct Program {
  std::string name;
  std::vector<std::string> argv;
  std::string shown_text;  // what the first frame must show
  std::string_view leave_key;
  std::size_t start_up_bytes;
};

void measure_first_frame(const Program& program, const std::filesystem::path& directory, FirstFrames& frames) {
  PtyRun run({program.argv, terminal_environment(), directory, ROWS, COLUMNS});
  const Burst burst = run.read_until_quiet(run.started(), QUIET);
  if (!burst.last_byte || !shows(run.display(), program.shown_text)) {
    note_fault(program.name + ": the first frame did not show \"" + program.shown_text + "\"");
  }
  if (burst.last_byte) frames.time_ms.add(milliseconds_between(run.started(), *burst.last_byte));
  frames.bytes.add(static_cast<double>(burst.bytes));
  frames.bound = lower_bound(blank_picture(ROWS, COLUMNS), picture_of(run.display()), false);
  frames.start_up_bytes = program.start_up_bytes;
  run.send(program.leave_key);
  const Ending ending = run.wait_exit();
  if (!ending.exited || ending.code != 0) note_fault(program.name + ": did not exit with status 0");
  frames.peak_rss_kib.add(static_cast<double>(ending.peak_rss_kib));
}

// ---- single keys --------------------------------------------------------------

struct KeyStep {
  const char* label;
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

struct KeyFigures {
  Samples bytes;
  Samples latency_ms;
  LowerBound bound;
};

struct KeySessions {
  std::vector<KeyFigures> steps = std::vector<KeyFigures>(KEY_STEPS.size());
  Samples peak_rss_kib;
};

void measure_key_session(const Settings& settings, KeySessions& sessions) {
  PtyRun run({{settings.zaruz}, terminal_environment(), settings.demo, ROWS, COLUMNS});
  run.read_until_quiet(run.started(), QUIET);
  for (std::size_t i = 0; i < KEY_STEPS.size(); ++i) {
    const KeyStep& step = KEY_STEPS[i];
    const Picture before = picture_of(run.display());
    const Clock::time_point sent = run.send(step.key);
    const Burst burst = run.read_until_quiet(sent, QUIET);
    if (!shows(run.display(), step.shown_after)) {
      note_fault(std::string("after ") + step.label + ": the screen did not show \"" + std::string(step.shown_after) +
                 "\"");
    }
    KeyFigures& figures = sessions.steps[i];
    figures.bytes.add(static_cast<double>(burst.bytes));
    if (burst.last_byte) figures.latency_ms.add(milliseconds_between(sent, *burst.last_byte));
    figures.bound = lower_bound(before, picture_of(run.display()), true);
  }
  run.read_until_quiet(run.send(ESC), QUIET);  // out of the color editor
  run.send(ESC);
  const Ending ending = run.wait_exit();
  if (!ending.exited || ending.code != 0) note_fault("zaruz key session: did not exit with status 0");
  sessions.peak_rss_kib.add(static_cast<double>(ending.peak_rss_kib));
}

// ---- heap allocations ---------------------------------------------------------

// Ten keys that go through two dialogs and the color editor and end at the menu:
// a key that changes nothing, the novice menu dialog and a choice, the sort dialog
// and a choice, the color editor with three foreground steps and a background step
// (Alt+1), and ESC out of it.
const std::vector<std::string_view> KEY_CYCLE = {"g", "d", "a", "b", "c", "e", "5", "2", "\x1B" "1", ESC};
constexpr int KEY_CYCLES = 20;

std::vector<unsigned long> read_counts(const std::filesystem::path& file) {
  std::vector<unsigned long> counts;
  std::ifstream in(file);
  unsigned long count = 0;
  while (in >> count) counts.push_back(count);
  return counts;
}

// Asks the shim for its count and waits until the line has been written.
std::optional<unsigned long> count_now(PtyRun& run, const std::filesystem::path& file) {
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
  std::vector<std::string> environment = terminal_environment();
  environment.push_back("LD_PRELOAD=" + settings.shim);
  environment.push_back("ZARUZ_ALLOC_COUNT_FILE=" + file.string());
  PtyRun run({{settings.zaruz}, environment, settings.demo, ROWS, COLUMNS});
  run.read_until_quiet(run.started(), QUIET);
  const std::optional<unsigned long> first = count_now(run, file);
  for (int cycle = 0; cycle < KEY_CYCLES; ++cycle) {
    for (const std::string_view key : KEY_CYCLE) {
      // After a lone ESC the next key must wait out the program's ESC time.
      run.read_until_quiet(run.send(key), key == ESC ? milliseconds{60} : milliseconds{3});
    }
  }
  run.read_until_quiet(Clock::now(), QUIET);
  if (!shows(run.display(), MENU_ROW_7)) note_fault("after 200 keys the screen did not show the main menu");
  const std::optional<unsigned long> last = count_now(run, file);
  run.send(ESC);
  const Ending ending = run.wait_exit();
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
  PtyRun run({{"/bin/true"}, terminal_environment(), settings.demo, ROWS, COLUMNS});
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
  if (std::isnan(value)) return "-";
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

struct Row {
  std::string measurement;
  std::string unit;
  const Samples* samples = nullptr;  // none: `single` holds the one figure
  std::string single;
  std::string bound;
  std::string ratio;
  std::string goal;
  std::string met;
};

void print_table(const std::vector<Row>& rows) {
  std::printf("| %-62s | %-4s | %8s | %8s | %8s | %11s | %5s | %-20s | %-3s |\n", "measurement", "unit", "median", "min",
              "max", "lower bound", "ratio", "goal", "met");
  std::printf("|%s|%s|%s|%s|%s|%s|%s|%s|%s|\n", std::string(64, '-').c_str(), std::string(6, '-').c_str(),
              std::string(10, '-').c_str(), std::string(10, '-').c_str(), std::string(10, '-').c_str(),
              std::string(13, '-').c_str(), std::string(7, '-').c_str(), std::string(22, '-').c_str(),
              std::string(5, '-').c_str());
  for (const Row& row : rows) {
    const bool measured = row.samples != nullptr && !row.samples->empty();
    const std::string median = measured ? format(row.samples->median()) : row.samples != nullptr ? "-" : row.single;
    const std::string min = measured ? format(row.samples->min()) : "";
    const std::string max = measured ? format(row.samples->max()) : "";
    std::printf("| %-62s | %-4s | %8s | %8s | %8s | %11s | %5s | %-20s | %-3s |\n", row.measurement.c_str(),
                row.unit.c_str(), median.c_str(), min.c_str(), max.c_str(), row.bound.c_str(), row.ratio.c_str(),
                row.goal.c_str(), row.met.c_str());
  }
}

// "-" when the figure was not measured.
std::string verdict(double figure, double limit) {
  if (std::isnan(figure)) return "-";
  return figure <= limit ? "yes" : "NO";
}

struct Results {
  Samples floor_rss_kib;
  FirstFrames zaruz;
  FirstFrames dialog;
  FirstFrames whiptail;
  KeySessions keys;
  Allocations allocations;
};

void add_first_frame_rows(std::vector<Row>& rows, const std::string& name, const FirstFrames& frames,
                          bool with_goals) {
  const double bound = static_cast<double>(frames.bound.total() + frames.start_up_bytes);
  const double ratio = frames.bytes.median() / bound;
  rows.push_back({name + ": first frame, time from start", "ms", &frames.time_ms, "", "", "",
                  with_goals ? "<= dialog's median" : "", ""});
  rows.push_back({name + ": first frame, bytes", "B", &frames.bytes, "", format(bound), format_ratio(ratio),
                  with_goals ? "<= 1.2 x lower bound" : "", with_goals ? verdict(ratio, 1.2) : ""});
  rows.push_back({name + ": peak resident memory (first frame, a key)", "KiB", &frames.peak_rss_kib, "", "", "",
                  with_goals ? "<= dialog's" : "", ""});
}

void add_key_rows(std::vector<Row>& rows, const KeySessions& sessions) {
  for (std::size_t i = 0; i < KEY_STEPS.size(); ++i) {
    const KeyFigures& figures = sessions.steps[i];
    const std::string label = KEY_STEPS[i].label;
    const auto bound = static_cast<double>(figures.bound.total());
    const double bytes = figures.bytes.median();
    Row row{label + ": bytes", "B", &figures.bytes, "", format(bound), bound > 0 ? format_ratio(bytes / bound) : "-",
            "", ""};
    if (i == 0) {
      row.goal = "0 bytes";
      row.met = verdict(figures.bytes.max(), 0);
    } else if (label.starts_with("area 5")) {
      row.goal = "<= 40 bytes";
      row.met = verdict(figures.bytes.max(), 40);
    } else if (label.starts_with("area 2")) {
      row.goal = "<= 1.3 x lower bound";
      row.met = verdict(bytes / bound, 1.3);
    }
    rows.push_back(row);
    rows.push_back({label + ": latency to the last byte", "ms", &figures.latency_ms, "", "", "", "", ""});
  }
}

void add_comparison_rows(std::vector<Row>& rows, const std::string& name, const Results& results,
                         const FirstFrames& theirs, bool with_goals) {
  const double time_ratio = results.zaruz.time_ms.median() / theirs.time_ms.median();
  const double memory_ratio = results.zaruz.peak_rss_kib.median() / theirs.peak_rss_kib.median();
  rows.push_back({"zaruz / " + name + ": first frame, time (medians)", "x", nullptr, format_ratio(time_ratio), "",
                  "", with_goals ? "<= 1" : "", with_goals ? verdict(time_ratio, 1) : ""});
  rows.push_back({"zaruz / " + name + ": first frame, bytes (medians)", "x", nullptr,
                  format_ratio(results.zaruz.bytes.median() / theirs.bytes.median()), "", "", "", ""});
  rows.push_back({"zaruz / " + name + ": peak resident memory (medians)", "x", nullptr, format_ratio(memory_ratio), "",
                  "", with_goals ? "<= 1" : "", with_goals ? verdict(memory_ratio, 1) : ""});
}

void print_results(const Results& results, const Settings& settings) {
  std::vector<Row> rows;
  add_first_frame_rows(rows, "zaruz", results.zaruz, true);
  add_key_rows(rows, results.keys);
  rows.push_back({"zaruz: peak resident memory (menu, dialog, color editor)", "KiB", &results.keys.peak_rss_kib, "",
                  "", "", "", ""});
  rows.push_back({"zaruz: heap allocations up to the first frame", "", &results.allocations.at_start_up, "", "", "",
                  "", ""});
  const Samples& after = results.allocations.after_first_frame;
  rows.push_back({"zaruz: heap allocations after the first frame, 200 keys", "", &after, "", "", "", "0",
                  verdict(after.max(), 0)});
  add_first_frame_rows(rows, "dialog --msgbox", results.dialog, false);
  add_first_frame_rows(rows, "whiptail --msgbox", results.whiptail, false);
  rows.push_back({"/bin/true in the same pty: peak resident memory (the floor)", "KiB", &results.floor_rss_kib, "", "",
                  "", "", ""});
  add_comparison_rows(rows, "dialog", results, results.dialog, true);
  add_comparison_rows(rows, "whiptail", results, results.whiptail, false);

  std::printf("zaruz, dialog --msgbox and whiptail --msgbox (a box of the whole screen) in a pty of %d x %d, "
              "TERM=xterm-256color, LANG=C.UTF-8; %d runs of each; median, min, max\n\n",
              COLUMNS, ROWS, settings.runs);
  print_table(rows);
  const LowerBound& bound = results.zaruz.bound;
  std::printf(
      "\nzaruz's first-frame lower bound: %zu cells: %zu character bytes + %zu attribute-change bytes + %zu "
      "cursor-move bytes + %zu cursor-hide bytes + %zu start-up bytes (%d line feeds that push the terminal's "
      "screen into its scrollback, and the 5-byte kitty keyboard request); without the start-up bytes on both "
      "sides the ratio is %s. dialog's and whiptail's bounds hold no start-up bytes.\n",
      bound.changed_cells, bound.character_bytes, bound.attribute_bytes, bound.move_bytes, bound.cursor_bytes,
      results.zaruz.start_up_bytes, ROWS,
      format_ratio((results.zaruz.bytes.median() - static_cast<double>(results.zaruz.start_up_bytes)) /
                   static_cast<double>(bound.total()))
          .c_str());
  std::printf("Key lower bounds count the cells that changed as libvterm shows them; latencies of ESC include the "
              "program's 30 ms wait that tells a lone ESC from a sequence.\n");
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
  const Program zaruz{"zaruz", {settings.zaruz}, std::string(MENU_ROW_7), ESC, START_UP_BYTES};
  const Program dialog{"dialog", {settings.dialog, "--msgbox", message, "25", "80"}, message, "\r", 0};
  const Program whiptail{"whiptail", {settings.whiptail, "--msgbox", message, "25", "80"}, message, "\r", 0};

  Results results;
  // Round by round, so that a change in the machine's load falls on all alike.
  std::fprintf(stderr, "measuring: %d rounds\n", settings.runs);
  for (int run = 0; run < settings.runs; ++run) {
    measure_first_frame(zaruz, settings.demo, results.zaruz);
    measure_first_frame(dialog, settings.demo, results.dialog);
    measure_first_frame(whiptail, settings.demo, results.whiptail);
    measure_key_session(settings, results.keys);
    measure_allocations(settings, run, results.allocations);
    measure_floor(settings, results.floor_rss_kib);
  }
  print_results(results, settings);
  return 0;
}

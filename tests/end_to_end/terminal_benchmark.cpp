// Prints what the real program sends to an 80 x 25 terminal: the bytes of the first
// frame, of a key that changes nothing, of a dialog and back, and how long ESC takes
// to act. Figures only; nothing is asserted.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "pty_session.h"
#include "target_dir.h"
#include "target_generator/target_generator.h"

namespace {

using namespace zaruz;
using e2e::PtySession;
using std::chrono::milliseconds;

// Measures by the growth of output(), which holds all bytes received so far. The screen must be
// quiet before the call, or the tail of an earlier reply is counted too.
std::size_t bytes_for(PtySession& zaruz, std::string_view key) {
  const std::size_t before = zaruz.output().size();
  zaruz.send(key);
  zaruz.wait_quiet();
  return zaruz.output().size() - before;
}

// Opens (c) first, so that ESC closes a dialog and leaves the program running for the next round.
double esc_latency_ms(PtySession& zaruz) {
  zaruz.send("c");
  zaruz.wait_quiet();
  const std::size_t before = zaruz.output().size();
  const auto start = std::chrono::steady_clock::now();
  // No settling time: the default 60 ms would be spent inside the measured span.
  zaruz.send(e2e::keys::ESC, milliseconds{0});
  zaruz.wait_until([&](const PtySession& session) { return session.output().size() > before; });
  const auto took = std::chrono::steady_clock::now() - start;
  // The clock has stopped at the first new byte; the rest of the redraw is read here so that it
  // does not end the next round's wait early.
  zaruz.wait_quiet();
  return std::chrono::duration<double, std::milli>(took).count();
}

void run(const char* label, const char* term, const char* colorterm) {
  testing::TargetDir dir;
  dir.write("vz.exe", fixture::make_target(fixture::DEMO_TARGET_SIZE, fixture::DEMO_SIGNATURE_AT));
  e2e::SpawnOptions options;
  options.directory = dir.path();
  options.environment["TERM"] = term;
  if (*colorterm != '\0') options.environment["COLORTERM"] = colorterm;
  PtySession zaruz(options);
  zaruz.wait_for_text(7, "(a) - Report");
  zaruz.wait_quiet();
  const std::size_t first_frame = zaruz.output().size();
  // The order matters: "d" opens the dialog that "a" then answers, which leads back to the menu.
  const std::size_t nothing = bytes_for(zaruz, "g");
  const std::size_t dialog = bytes_for(zaruz, "d");
  const std::size_t back = bytes_for(zaruz, "a");
  std::vector<double> latencies;
  // After sorting ten values, index 10 / 2 = 5 is the sixth smallest, so the printed median is the
  // upper of the two middle ones.
  for (int i = 0; i < 10; ++i) latencies.push_back(esc_latency_ms(zaruz));
  std::sort(latencies.begin(), latencies.end());
  zaruz.send(e2e::keys::ESC);
  zaruz.wait_exit();
  std::printf("%-12s first frame %5zu bytes | key changing nothing %zu | open (d) %zu | answer and back %zu |"
              " ESC latency ms min %.1f median %.1f max %.1f\n",
              label, first_frame, nothing, dialog, back, latencies.front(), latencies[latencies.size() / 2],
              latencies.back());
}

}  // namespace

int main() {
  run("true color", "xterm-256color", "truecolor");
  run("256 colors", "xterm-256color", "");
  run("16 colors", "rxvt-unicode", "");
  run("8 colors", "xterm", "");
  run("monochrome", "vt100", "");
  return 0;
}

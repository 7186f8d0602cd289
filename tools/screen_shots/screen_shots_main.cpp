// screen_shots [--keys "KEYS"] [--frame N] [--display KIND] [--title TEXT] OUTPUT.svg
//
// Runs the program on a generated demo "vz.exe" in a temporary directory, types KEYS
// (names as parse_key_script takes them, e.g. "e 1 1 alt+2"), and writes the picture
// of frame N (every screen shown counts, from 0) or, by default, of the screen that
// waits for the key after KEYS. --display picks the display: color (default),
// black-and-white or monochrome.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "screen_shots/screen_shots.h"
#include "screen_svg/screen_svg.h"

namespace {

int usage() {
  std::fputs("usage: screen_shots [--keys \"KEYS\"] [--frame N] [--display KIND] [--title TEXT] OUTPUT.svg\n", stderr);
  return 2;
}

bool parse_number(const std::string& text, std::size_t& number) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 6) return false;
  number = std::strtoul(text.c_str(), nullptr, 10);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zaruz::screen_shots;
  ShotRequest request;
  std::string title;
  std::string output;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (!option.starts_with("--")) {
      if (!output.empty()) return usage();
      output = option;
      continue;
    }
    if (i + 1 == argc) return usage();
    const std::string value = argv[++i];
    std::size_t number = 0;
    if (option == "--keys") {
      KeyScript script = parse_key_script(value);
      if (!script.bad_name.empty()) {
        std::fprintf(stderr, "screen_shots: no such key: %s\n", script.bad_name.c_str());
        return 2;
      }
      request.keys = std::move(script.keys);
    } else if (option == "--frame" && parse_number(value, number)) {
      request.frame = number;
    } else if (option == "--display" && value == "color") {
      request.display = zaruz::DisplayKind::color;
    } else if (option == "--display" && value == "black-and-white") {
      request.display = zaruz::DisplayKind::black_and_white;
    } else if (option == "--display" && value == "monochrome") {
      request.display = zaruz::DisplayKind::monochrome;
    } else if (option == "--title") {
      title = value;
    } else {
      return usage();
    }
  }
  if (output.empty()) return usage();

  const ShotResult result = take_shot(request);
  if (!result.error.empty()) {
    std::fprintf(stderr, "screen_shots: %s\n", result.error.c_str());
    return 1;
  }
  if (!result.shot) {
    std::fprintf(stderr, "screen_shots: the run showed %zu frames and ended with status %d; no frame to keep\n",
                 result.frames_shown, result.exit_status);
    if (!result.standard_output.empty()) std::fprintf(stderr, "it wrote: %s\n", result.standard_output.c_str());
    return 1;
  }

  const std::string svg = zaruz::screen_svg::render_svg(result.shot->screen, {title, result.shot->cursor_row});
  std::ofstream out(output, std::ios::binary);
  out << svg;
  out.close();
  if (!out) {
    std::perror(output.c_str());
    return 1;
  }
  return 0;
}

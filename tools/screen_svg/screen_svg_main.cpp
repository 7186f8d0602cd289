// screen_svg [--title TEXT] [--cursor-row N] SCREEN [OUTPUT.svg]: turns a dump of the
// PC's text video buffer (4000 bytes: character, attribute, cell by cell) into an SVG
// picture, written to OUTPUT.svg or to standard output.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "screen_svg/screen_svg.h"

namespace {

// Status 2 marks a bad command line; failures to read or write return 1.
int usage() {
  std::fputs("usage: screen_svg [--title TEXT] [--cursor-row N] SCREEN [OUTPUT.svg]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string title;
  std::size_t cursor_row = zaruz::HIDDEN_CURSOR_ROW;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    // An option given as the last argument has no value, fails this test and ends in usage()
    // through the "--" branch.
    if ((argument == "--title" || argument == "--cursor-row") && i + 1 < argc) {
      const std::string value = argv[++i];
      if (argument == "--title") {
        title = value;
      } else {
        char* end = nullptr;
        cursor_row = std::strtoul(value.c_str(), &end, 10);
        // An empty value needs its own test, because `end` then points at the terminator just as
        // it does after a complete number.
        if (value.empty() || *end != '\0') return usage();
      }
    } else if (argument.starts_with("--")) {
      return usage();
    } else {
      paths.push_back(argument);
    }
  }
  if (paths.empty() || paths.size() > 2) return usage();

  std::ifstream in(paths[0], std::ios::binary);
  if (!in) {
    std::perror(paths[0].c_str());
    return 1;
  }
  // istreambuf_iterator reads raw bytes; a formatted read would skip those that look like white
  // space, such as 0x20, and shift the cells after them.
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  zaruz::TextScreen screen{};
  if (!zaruz::screen_svg::screen_from_video_buffer(bytes, screen)) {
    std::fprintf(stderr, "%s: a screen is 4000 bytes, this has %zu\n", paths[0].c_str(), bytes.size());
    return 1;
  }

  const std::string svg = zaruz::screen_svg::render_svg(screen, {title, cursor_row});
  if (paths.size() == 1) {
    std::cout << svg;
    // Flushing first lets a failed write show in the exit status.
    return std::cout.flush() ? 0 : 1;
  }
  std::ofstream out(paths[1], std::ios::binary);
  out << svg;
  out.close();
  // Tested after close(), since buffered output may fail only when it is written out there.
  if (!out) {
    std::perror(paths[1].c_str());
    return 1;
  }
  return 0;
}

#include "system/terminal_facts.h"

#include <gtest/gtest.h>

#include <vector>

namespace zaruz {
namespace {

TEST(TerminalFacts, OnlyAKnownTerminalOfAtLeast80By25IsAUsableDisplay) {
  struct Case {
    const char* what;
    TerminalFacts facts;
    int mode;
  };
  const TerminalFacts usable{true, true, true, false, {25, 80}, 256, true};
  const auto with = [&](auto change) {
    TerminalFacts facts = usable;
    change(facts);
    return facts;
  };
  const std::vector<Case> cases = {
      {"256 colors", usable, COLOR_VIDEO_MODE},
      {"8 colors", with([](TerminalFacts& f) { f.colors = 8; }), COLOR_VIDEO_MODE},
      {"no colors", with([](TerminalFacts& f) { f.colors = -1; }), MONOCHROME_VIDEO_MODE},
      {"2 colors", with([](TerminalFacts& f) { f.colors = 2; }), MONOCHROME_VIDEO_MODE},
      {"larger", with([](TerminalFacts& f) { f.size = {50, 200}; }), COLOR_VIDEO_MODE},
      {"79 columns", with([](TerminalFacts& f) { f.size = {25, 79}; }), UNUSABLE_VIDEO_MODE},
      {"24 rows", with([](TerminalFacts& f) { f.size = {24, 80}; }), UNUSABLE_VIDEO_MODE},
      {"size unknown", with([](TerminalFacts& f) { f.size = {0, 0}; }), UNUSABLE_VIDEO_MODE},
      {"input not a terminal", with([](TerminalFacts& f) { f.input_is_terminal = false; }), UNUSABLE_VIDEO_MODE},
      {"output not a terminal", with([](TerminalFacts& f) { f.output_is_terminal = false; }), UNUSABLE_VIDEO_MODE},
      {"no terminfo entry", with([](TerminalFacts& f) { f.terminfo_found = false; }), UNUSABLE_VIDEO_MODE},
      {"dumb", with([](TerminalFacts& f) { f.dumb = true; }), UNUSABLE_VIDEO_MODE},
  };
  for (const Case& c : cases) EXPECT_EQ(video_mode_for(c.facts), c.mode) << c.what;
}

}  // namespace
}  // namespace zaruz

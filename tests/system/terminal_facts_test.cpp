#include "system/terminal_facts.h"

#include <gtest/gtest.h>

#include <vector>

namespace zaruz {
namespace {

TEST(TerminalFacts, OnlyAKnownTerminalOfAtLeast80By25IsAUsableDisplay) {
  struct Case {
    const char* what;
    TerminalFacts facts;
    DisplayKind kind;
  };
  const TerminalFacts usable{true, true, true, false, {25, 80}, 256, true};
  const auto with = [&](auto change) {
    TerminalFacts facts = usable;
    change(facts);
    return facts;
  };
  const std::vector<Case> cases = {
      {"256 colors", usable, DisplayKind::color},
      {"8 colors", with([](TerminalFacts& f) { f.colors = 8; }), DisplayKind::color},
      {"no colors", with([](TerminalFacts& f) { f.colors = -1; }), DisplayKind::monochrome},
      {"2 colors", with([](TerminalFacts& f) { f.colors = 2; }), DisplayKind::monochrome},
      {"larger", with([](TerminalFacts& f) { f.size = {50, 200}; }), DisplayKind::color},
      {"79 columns", with([](TerminalFacts& f) { f.size = {25, 79}; }), DisplayKind::unusable},
      {"24 rows", with([](TerminalFacts& f) { f.size = {24, 80}; }), DisplayKind::unusable},
      {"size unknown", with([](TerminalFacts& f) { f.size = {0, 0}; }), DisplayKind::unusable},
      {"input not a terminal", with([](TerminalFacts& f) { f.input_is_terminal = false; }), DisplayKind::unusable},
      {"output not a terminal", with([](TerminalFacts& f) { f.output_is_terminal = false; }), DisplayKind::unusable},
      {"no terminfo entry", with([](TerminalFacts& f) { f.terminfo_found = false; }), DisplayKind::unusable},
      {"dumb", with([](TerminalFacts& f) { f.dumb = true; }), DisplayKind::unusable},
  };
  for (const Case& c : cases) EXPECT_EQ(display_kind_for(c.facts), c.kind) << c.what;
}

}  // namespace
}  // namespace zaruz

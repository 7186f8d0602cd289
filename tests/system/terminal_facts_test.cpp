/*
 * Checks how facts gathered about a terminal are turned into a kind of display and, when it is
 * unusable, into a message for the user. The facts are filled in by hand, so no real terminal is
 * needed. Each case starts from one usable terminal, changes what it is about and asks both
 * functions, whose answers have to agree.
 */
#include "system/terminal_facts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zaruz {
namespace {

TEST(TerminalFacts, OnlyAKnownTerminalThatPlacesTheCursorIsAUsableDisplayAndTheFirstFailingCheckIsNamed) {
  struct Case {
    const char* what;
    TerminalFacts facts;
    DisplayKind kind;
    // Empty unless a case sets it, so usable displays are also checked for giving no message.
    std::string problem = "";
  };
  TerminalFacts usable;
  usable.input_is_terminal = true;
  usable.output_is_terminal = true;
  usable.terminfo_found = true;
  usable.size = {25, 80};
  usable.colors = 256;
  usable.abilities.erase_fills_background = true;
  usable.term = "xterm-256color";
  // Works on a copy, so that no change leaks into the next case.
  const auto with = [&](auto change) {
    TerminalFacts facts = usable;
    change(facts);
    return facts;
  };
  // The color count separates color from monochrome: 8 is enough, 2 is not, and -1 is what
  // terminfo reports for a missing number. Size never makes a terminal unusable, not even 0 x 0.
  const std::vector<Case> cases = {
      {"256 colors", usable, DisplayKind::color},
      {"8 colors", with([](TerminalFacts& f) { f.colors = 8; }), DisplayKind::color},
      {"no colors", with([](TerminalFacts& f) { f.colors = -1; }), DisplayKind::monochrome},
      {"2 colors", with([](TerminalFacts& f) { f.colors = 2; }), DisplayKind::monochrome},
      {"larger", with([](TerminalFacts& f) {
         f.size = {50, 200};
       }),
       DisplayKind::color},
      // Too small is a state of a usable terminal, shown by the notice.
      {"79 columns", with([](TerminalFacts& f) {
         f.size = {25, 79};
       }),
       DisplayKind::color},
      {"24 rows", with([](TerminalFacts& f) {
         f.size = {24, 80};
       }),
       DisplayKind::color},
      {"size unknown", with([](TerminalFacts& f) {
         f.size = {0, 0};
       }),
       DisplayKind::color},
      {"input not a terminal", with([](TerminalFacts& f) { f.input_is_terminal = false; }), DisplayKind::unusable,
       "standard input is not a terminal"},
      {"output not a terminal", with([](TerminalFacts& f) { f.output_is_terminal = false; }), DisplayKind::unusable,
       "standard output is not a terminal"},
      {"no terminfo entry", with([](TerminalFacts& f) { f.terminfo_found = false; }), DisplayKind::unusable,
       "TERM=xterm-256color is not a terminal type that this system knows"},
      {"no TERM", with([](TerminalFacts& f) {
         // Both are changed together: with no name there is no entry either, and the empty name
         // selects a message of its own over the one that quotes TERM.
         f.terminfo_found = false;
         f.term = {};
       }),
       DisplayKind::unusable, "TERM is not set, so the terminal cannot be driven"},
      {"dumb", with([](TerminalFacts& f) { f.dumb = true; }), DisplayKind::unusable,
       "TERM=xterm-256color cannot place the cursor"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(display_kind_for(c.facts), c.kind) << c.what;
    EXPECT_EQ(display_problem_for(c.facts).view(), c.problem) << c.what;
  }
}

}  // namespace
}  // namespace zaruz

/*
 * Makes each dialog choice in a scripted run, applies the settings named for it to a copy of the
 * block the run started from, and demands the same bytes from both. every_choice builds the pairs,
 * and the single test feeds them through run_dialogs on one side and parse_setting with
 * apply_settings on the other. Neither side's byte values are written down here, so the test shows
 * that the two agree, not that a certain value is right.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "dialog_run.h"
#include "options_store/settings.h"

namespace zaruz {
namespace {

using testing::key_name;
using testing::run_dialogs;
namespace keys = testing::keys;

using Block = std::array<std::uint8_t, OPTIONS_BLOCK_SIZE>;
// The options block begins directly behind the marker in the demo target.
constexpr std::size_t BLOCK_AT = fixture::DEMO_SIGNATURE_AT + fixture::MARKER_SIZE;

// The target must reach at least to the end of the block; copy_n does not check it.
Block block_of(const std::vector<std::uint8_t>& target) {
  Block block{};
  std::copy_n(target.begin() + static_cast<std::ptrdiff_t>(BLOCK_AT), block.size(), block.begin());
  return block;
}

// Turns the block into text so that a failed comparison prints readable bytes. Each byte takes
// three characters and the terminating zero, which is what the four-character buffer holds.
std::string hex(const Block& block) {
  std::string text;
  for (const std::uint8_t byte : block) {
    std::array<char, 4> digits{};
    std::snprintf(digits.data(), digits.size(), "%02X ", static_cast<unsigned>(byte));
    text += digits.data();
  }
  return text;
}

// A dialog choice, made from the main menu and saved with ENTER, and the settings
// that stand for it.
struct Choice {
  std::string name;
  DisplayKind display;
  std::vector<KeyStroke> keys;
  // Applied in this order to one set of changes, so a choice made twice can be repeated here step
  // by step, as "time c, then a" does.
  std::vector<std::string> settings;
};

// A choice missing from this list is not compared at all, so a new dialog answer or setting needs
// a row here.
std::vector<Choice> every_choice() {
  std::vector<Choice> choices;
  const std::array<std::string, 7> drives = {"A", "B", "C", "D", "E", "F", "none"};
  for (std::size_t i = 0; i < drives.size(); ++i) {
    // Index and letter run together: 0 gives 'a' for drive A, and 6 gives 'g' for "none". The
    // order of the names must therefore follow the dialog's letters.
    const KeyStroke letter = us_keyboard::typed(static_cast<char>('a' + i));
    // ESC leaves the second question unanswered, so only drive1 is named. The second-drive case
    // has to answer the first question to get on, and so names both.
    choices.push_back({"first drive " + key_name(letter),
                       DisplayKind::color,
                       {keys::A, letter, keys::ESC, keys::ENTER},
                       {"drive1=" + drives[i]}});
    choices.push_back({"second drive " + key_name(letter),
                       DisplayKind::color,
                       {keys::A, keys::G, letter, keys::ENTER},
                       {"drive1=none", "drive2=" + drives[i]}});
  }
  const std::array<std::string, 5> sorts = {"filename", "filename-dirs-first", "extension", "size-smallest-first",
                                            "size-largest-first"};
  for (std::size_t i = 0; i < sorts.size(); ++i) {
    const KeyStroke letter = us_keyboard::typed(static_cast<char>('a' + i));
    choices.push_back(
        {"sort " + key_name(letter), DisplayKind::color, {keys::B, letter, keys::ENTER}, {"sort=" + sorts[i]}});
  }
  // The shading question belongs to the displays without color, where E leads to it; on a color
  // display E leads to the areas' colors used further down.
  for (const DisplayKind display : {DisplayKind::monochrome, DisplayKind::black_and_white}) {
    const std::string on = std::string(" on ") + testing::kind_name(display);
    choices.push_back({"mono shading a" + on, display, {keys::E, keys::A, keys::ENTER}, {"mono-shading=normal"}});
    choices.push_back({"mono shading b" + on, display, {keys::E, keys::B, keys::ENTER}, {"mono-shading=reverse"}});
  }
  const std::vector<Choice> others = {
      {"archive a", DisplayKind::color, {keys::C, keys::A, keys::ENTER}, {"archive=off"}},
      {"archive b", DisplayKind::color, {keys::C, keys::B, keys::ENTER}, {"archive=on"}},
      {"novice menu a", DisplayKind::color, {keys::D, keys::A, keys::ENTER}, {"novice-menu=yes"}},
      {"novice menu b", DisplayKind::color, {keys::D, keys::B, keys::ENTER}, {"novice-menu=no"}},
      {"time a", DisplayKind::color, {keys::F, keys::A, keys::ENTER}, {"time=off"}},
      {"time b", DisplayKind::color, {keys::F, keys::B, keys::ENTER}, {"time=on", "time-seconds=no"}},
      {"time c", DisplayKind::color, {keys::F, keys::C, keys::ENTER}, {"time=on", "time-seconds=yes"}},
      {"time c, then a",
       DisplayKind::color,
       {keys::F, keys::C, keys::F, keys::A, keys::ENTER},
       {"time=on", "time-seconds=yes", "time=off"}},
  };
  choices.insert(choices.end(), others.begin(), others.end());
  // One step of each area's foreground or background from the demo colors 1F 17 30
  // 3E 1E 70 4F, stored with ENTER.
  const std::array<std::string, AREA_COUNT> area_names = {"color-upper",         "color-middle",     "color-lower",
                                                          "color-lower-letters", "color-front-mark", "color-marked",
                                                          "color-selector"};
  // The low digit goes up by one and wraps after F: 1F (white on blue) becomes 10, black on blue,
  // and 17 becomes 18, dark gray on blue.
  const std::array<std::string, AREA_COUNT> next_foregrounds = {
      "black/blue", "dark-gray/blue", "blue/cyan", "white/cyan", "white/blue", "blue/light-gray", "black/red"};
  // The high digit goes up by one and wraps after 7: 1F becomes 2F, white on green, while 70
  // becomes 00, black on black.
  const std::array<std::string, AREA_COUNT> next_backgrounds = {
      "white/green", "light-gray/green", "black/red", "yellow/red", "yellow/green", "black/black", "white/magenta"};
  for (std::size_t i = 0; i < AREA_COUNT; ++i) {
    const char digit = static_cast<char>('1' + i);
    // Two ENTERs are needed: the first ends the color dialog, the second saves from the main menu.
    choices.push_back({std::string("color key ") + digit,
                       DisplayKind::color,
                       {keys::E, us_keyboard::typed(digit), keys::ENTER, keys::ENTER},
                       {area_names[i] + "=" + next_foregrounds[i]}});
    choices.push_back({std::string("color key Alt+") + digit,
                       DisplayKind::color,
                       {keys::E, us_keyboard::with_alt(digit), keys::ENTER, keys::ENTER},
                       {area_names[i] + "=" + next_backgrounds[i]}});
  }
  return choices;
}

TEST(SettingsMatchDialogs, EachDialogChoiceStoresTheBytesOfItsSettings) {
  for (const Choice& choice : every_choice()) {
    const auto run = run_dialogs(choice.display, choice.keys);
    // Starting from the run's own original keeps the bytes that neither side touches equal, so
    // only the effect of the choice is compared.
    Block expected = block_of(run->original);
    SettingChanges changes;
    for (const std::string& setting : choice.settings) {
      SettingError error;
      EXPECT_TRUE(parse_setting(setting, changes, error)) << choice.name << ": " << error.view();
    }
    // OptionsBlock works on `expected` itself, so the changes are in the array when it is
    // compared.
    apply_settings(OptionsBlock(expected), changes);
    EXPECT_EQ(hex(block_of(run->target())), hex(expected)) << choice.name;
  }
}

}  // namespace
}  // namespace zaruz

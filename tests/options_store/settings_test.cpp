/*
 * Checks that settings written as NAME=VALUE text and the bytes of an options block turn into each
 * other exactly. In one direction show_settings reads a block and hands out lines. In the other,
 * parse_setting or parse_settings_text collects text into a SettingChanges, and only
 * apply_settings writes it to a block, so a test has to apply the changes before it looks at
 * bytes. The tests of writing start from a block full of one filler byte and compare the whole
 * block, which catches a store at a wrong offset as well as a missing one.
 */
#include "options_store/settings.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "byte_at.h"
#include "target_generator/target_generator.h"

namespace zaruz {
namespace {

using Bytes = std::array<std::uint8_t, OPTIONS_BLOCK_SIZE>;

using testing::ByteAt;

// Bytes that no setting stores, so that every store shows.
constexpr std::uint8_t UNSET = 0xEE;

// Starting from zeros would hide a store of 0x00, such as the one drive1=none makes at 0x12.
Bytes unset_block() {
  Bytes bytes{};
  bytes.fill(UNSET);
  return bytes;
}

// Takes the block by value, so the caller's copy stays as it was. Offsets index the array
// unchecked and must be below OPTIONS_BLOCK_SIZE; if an offset is listed twice, the later value
// wins.
Bytes with(Bytes bytes, const std::vector<ByteAt>& changed) {
  for (const ByteAt& byte : changed) bytes[byte.offset] = byte.value;
  return bytes;
}

// Collects the lines through a callback that captures nothing: the vector travels as the context
// pointer, and each string_view is copied into a string of its own.
std::vector<std::string> shown_lines(Bytes bytes) {
  std::vector<std::string> lines;
  show_settings(
      OptionsBlock(bytes),
      [](void* context, std::string_view line) { static_cast<std::vector<std::string>*>(context)->emplace_back(line); },
      &lines);
  return lines;
}

// The line --show prints for `name`, without its "\n"; empty when there is none.
std::string shown_line(const Bytes& bytes, std::string_view name) {
  // The "=" belongs to the prefix so that color-lower does not match the line of
  // color-lower-letters.
  const std::string prefix = std::string(name) + "=";
  for (const std::string& line : shown_lines(bytes)) {
    if (line.starts_with(prefix)) return line.substr(0, line.size() - 1);
  }
  return "";
}

// The block after taking each argument in turn with parse_setting and applying
// them; a refused argument fails the test.
Bytes applied(const std::vector<std::string>& arguments, Bytes bytes = unset_block()) {
  // One SettingChanges serves all the arguments and is applied once at the end, so a later
  // argument can replace an earlier one before any byte is written.
  SettingChanges changes;
  for (const std::string& argument : arguments) {
    SettingError error;
    // EXPECT_TRUE does not stop the helper: after a refusal the remaining arguments are still
    // parsed and the block is still returned.
    EXPECT_TRUE(parse_setting(argument, changes, error)) << argument << ": " << error.view();
  }
  apply_settings(OptionsBlock(bytes), changes);
  return bytes;
}

// Tests compare blocks as this text, so that a failure prints readable bytes in order of offset.
std::string hex(const Bytes& bytes) {
  std::string text;
  for (const std::uint8_t byte : bytes) {
    // Two digits, a blank and the terminating NUL fill the four chars exactly.
    std::array<char, 4> digits{};
    std::snprintf(digits.data(), digits.size(), "%02X ", static_cast<unsigned>(byte));
    text += digits.data();
  }
  return text;
}

// Compares the full vector, so a missing, extra or reordered line fails, as does a line without
// its "\n".
TEST(ShowSettings, TheDemoBlockIsOneWholeLinePerSettingInMenuOrder) {
  const std::vector<std::string> expected = {
      "drive1=C\n",
      "drive2=D\n",
      "sort=filename-dirs-first\n",
      "archive=off\n",
      "novice-menu=yes\n",
      "color-upper=white/blue\n",
      "color-middle=light-gray/blue\n",
      "color-lower=black/cyan\n",
      "color-lower-letters=yellow/cyan\n",
      "color-front-mark=yellow/blue\n",
      "color-marked=black/light-gray\n",
      "color-selector=white/red\n",
      "mono-shading=normal\n",
      "time=on\n",
      "time-seconds=yes\n",
  };
  EXPECT_EQ(shown_lines(fixture::demo_block()), expected);
}

TEST(ShowSettings, BytesNoNameCoversShowInHexByTheFieldsWidth) {
  struct Case {
    // Bytes not listed keep their demo values, so a case for one half of a pair such as 0x14 and
    // 0x15 has to list both when both matter.
    std::vector<ByteAt> bytes;  // over the demo block
    std::string line;
  };
  // A 16-bit field prints as a number stored low byte first: 0xFF at 0x16 and 0x00 at 0x17 give
  // 0x00ff. The sort pair prints the method first instead: 6 at 0x14 and 1 at 0x15 give 0x0601. In
  // a color the low four bits are the foreground, the next three the background and the top bit
  // blink, so 0x8F is white/black/blink.
  const std::vector<Case> cases = {
      {{{0x12, 7}}, "drive1=unknown-0x07"},
      {{{0x13, 0xAB}}, "drive2=unknown-0xab"},
      {{{0x11, 'x'}}, "archive=unknown-0x78"},
      {{{0x16, 0xFF}, {0x17, 0x00}}, "novice-menu=unknown-0x00ff"},
      {{{0x16, 0x00}, {0x17, 0x01}}, "novice-menu=unknown-0x0100"},
      {{{0x18, 0x00}}, "mono-shading=unknown-0x00"},
      {{{0x2D, 0x01}}, "time=unknown-0x01"},
      {{{0x2E, 0x0A}, {0x2F, 0x00}}, "time-seconds=unknown-0x000a"},
      {{{0x2E, 0x08}, {0x2F, 0x01}}, "time-seconds=unknown-0x0108"},
      // The sort method's direction shows only when it is not the one the dialog
      // stores with that method.
      {{{0x14, 6}, {0x15, 0}}, "sort=unknown-0x06"},
      {{{0x14, 0}, {0x15, 0}}, "sort=unknown-0x00"},
      {{{0x14, 6}, {0x15, 1}}, "sort=unknown-0x0601"},
      {{{0x14, 5}, {0x15, 0}}, "sort=unknown-0x0500"},
      {{{0x14, 1}, {0x15, 1}}, "sort=unknown-0x0101"},
      {{{0x14, 4}, {0x15, 2}}, "sort=unknown-0x0402"},
      {{{0x14, 5}, {0x15, 1}}, "sort=size-largest-first"},
      // Every byte is a color.
      {{{0x0A, 0x00}}, "color-upper=black/black"},
      {{{0x0A, 0x8F}}, "color-upper=white/black/blink"},
      {{{0x10, 0xFF}}, "color-selector=white/light-gray/blink"},
  };
  for (const Case& c : cases) {
    // The setting to look up is taken from the expected line itself, up to its "=".
    const std::string name = c.line.substr(0, c.line.find('='));
    EXPECT_EQ(shown_line(with(fixture::demo_block(), c.bytes), name), c.line);
  }
}

TEST(ParseSetting, EachSettingStoresTheBytesOfItsDialogInAnyCaseAndBlanks) {
  struct Case {
    std::string argument;
    std::vector<ByteAt> stored;  // 16-bit fields as their two bytes, low byte first
  };
  // Color names combine into one byte: yellow is 0xE, red as background is 4 in the next three
  // bits and blink adds 0x80, which gives 0xCE. A hex value may have one digit, so 0xA stores
  // 0x0A, and its prefix may be 0x or 0X.
  const std::vector<Case> cases = {
      {"drive1=A", {{0x12, 1}}},
      {"drive1=none", {{0x12, 0}}},
      {" Drive1 = c ", {{0x12, 3}}},
      {"drive2=f", {{0x13, 6}}},
      {"drive2=NONE", {{0x13, 0}}},
      {"sort=filename", {{0x14, 1}, {0x15, 0}}},
      {"SORT=Filename-Dirs-First", {{0x14, 2}, {0x15, 0}}},
      {"sort=extension", {{0x14, 3}, {0x15, 0}}},
      {"sort=size-smallest-first", {{0x14, 4}, {0x15, 0}}},
      {"sort=size-largest-first", {{0x14, 5}, {0x15, 1}}},
      {"archive=off", {{0x11, '-'}}},
      {"archive=ON", {{0x11, '+'}}},
      {"novice-menu=yes", {{0x16, 0xFF}, {0x17, 0xFF}}},
      {"novice-menu=no", {{0x16, 0x00}, {0x17, 0x00}}},
      {"color-upper=white/blue", {{0x0A, 0x1F}}},
      {"color-middle=0X7f", {{0x0B, 0x7F}}},
      {"color-lower=black/black", {{0x0C, 0x00}}},
      {"color-lower-letters=0x3e", {{0x0D, 0x3E}}},
      {"\tcolor-front-mark=LIGHT-CYAN/Brown\t", {{0x0E, 0x6B}}},
      {"color-marked=0xA", {{0x0F, 0x0A}}},
      {"color-selector=yellow/red/BLINK", {{0x10, 0xCE}}},
      {"mono-shading=normal", {{0x18, 0x07}}},
      {"mono-shading=reverse", {{0x18, 0x70}}},
      {"time=off", {{0x2D, 0x00}}},
      {"time=on", {{0x2D, 0xFF}}},
      {"time-seconds=no", {{0x2E, 5}, {0x2F, 0}}},
      {"time-seconds=yes", {{0x2E, 8}, {0x2F, 0}}},
  };
  // Gathers the settings the cases reach, so that a setting added to SETTINGS without a case here
  // fails the check at the end.
  std::set<std::string> covered;
  for (const Case& c : cases) {
    // Whole blocks are compared: bytes outside c.stored must still hold the filler, so a setting
    // that also writes a neighbor's byte fails.
    EXPECT_EQ(hex(applied({c.argument})), hex(with(unset_block(), c.stored))) << c.argument;
    SettingChanges changes;
    SettingError error;
    // Parses again because applied() keeps its changes to itself; the flags in given share their
    // index with SETTINGS and tell which setting the argument named.
    if (parse_setting(c.argument, changes, error)) {
      for (std::size_t i = 0; i < SETTING_COUNT; ++i) {
        if (changes.given[i]) covered.insert(std::string(SETTINGS[i].name));
      }
    }
  }
  for (const Setting& setting : SETTINGS) EXPECT_TRUE(covered.contains(std::string(setting.name))) << setting.name;
}

TEST(ParseSetting, WhatShowPrintsSetsTheSameBytesBack) {
  // Goes through the values listed in the table of each setting: the name is parsed, stored and
  // shown, and must come back letter for letter. A value whose bytes were shown under another name
  // would fail here.
  for (const Setting& setting : SETTINGS) {
    for (const SettingValue& value : setting.values) {
      const std::string line = std::string(setting.name) + "=" + std::string(value.name);
      EXPECT_EQ(shown_line(applied({line}), setting.name), line);
    }
  }
  // The counter is wider than a byte on purpose: a std::uint8_t would wrap from 255 to 0 and never
  // reach 256.
  for (unsigned attribute = 0; attribute < 256; ++attribute) {
    std::array<char, 32> argument{};
    std::snprintf(argument.data(), argument.size(), "color-marked=0x%02x", attribute);
    const Bytes stored = applied({argument.data()});
    // Checks the byte itself first; the round trip below would also pass if 0x%02x were misread in
    // a way that showing and parsing then repeat.
    EXPECT_EQ(stored[0x0F], attribute) << argument.data();
    const std::string line = shown_line(stored, "color-marked");
    // Feeds the shown text back in: 0x1f is shown as white/blue, and that has to store 0x1F again.
    EXPECT_EQ(hex(applied({line})), hex(stored)) << line;
  }
}

TEST(ParseSetting, ASettingGivenTwiceKeepsTheLastValue) {
  // The first sort value would store 5 and 1, the second stores 3 and 0. Expecting 0 at 0x15
  // proves that the direction is replaced along with the method and not left over from the first
  // value.
  EXPECT_EQ(hex(applied({"sort=size-largest-first", "archive=on", "SORT=extension", "archive=off"})),
            hex(with(unset_block(), {{0x11, '-'}, {0x14, 3}, {0x15, 0}})));
}

// The tail shared by the color errors. Backgrounds end at light-gray, the eighth color, because
// the attribute byte has three bits for them and uses the top bit for blink; that is why
// white/yellow is refused while yellow/red is accepted.
const std::string COLOR_VALUES =
    "(FG/BG, FG/BG/blink or 0xNN; FG one of: black, blue, green, cyan, red, magenta, brown, light-gray, "
    "dark-gray, light-blue, light-green, light-cyan, light-red, light-magenta, yellow, white; "
    "BG one of: black, blue, green, cyan, red, magenta, brown, light-gray)";

TEST(ParseSetting, ABadArgumentChangesNothingAndSaysWhatIsAccepted) {
  struct Case {
    std::string argument;
    std::string error;
  };
  // Only the first "=" splits name from value, so novice-menu=yes=no complains about 'yes=no'. The
  // unknown-0x forms that show_settings prints are refused as input. A value of 62 characters is
  // quoted in full; one of 100 becomes its first 30, "..." and its last 29, which is 62 again.
  const std::vector<Case> cases = {
      {"sort=date",
       "bad value 'date' for sort (one of: filename, filename-dirs-first, extension, size-smallest-first, "
       "size-largest-first)"},
      {"drive1=G", "bad value 'G' for drive1 (one of: A, B, C, D, E, F, none)"},
      {"drive2=3", "bad value '3' for drive2 (one of: A, B, C, D, E, F, none)"},
      {"archive=", "bad value '' for archive (one of: off, on)"},
      {"archive=on off", "bad value 'on off' for archive (one of: off, on)"},
      {"novice-menu=yes=no", "bad value 'yes=no' for novice-menu (one of: yes, no)"},
      {"mono-shading=0x70", "bad value '0x70' for mono-shading (one of: normal, reverse)"},
      {"time=unknown-0x01", "bad value 'unknown-0x01' for time (one of: off, on)"},
      {"time-seconds=unknown-0x000a", "bad value 'unknown-0x000a' for time-seconds (one of: no, yes)"},
      {"sort=unknown-0x06",
       "bad value 'unknown-0x06' for sort (one of: filename, filename-dirs-first, extension, size-smallest-first, "
       "size-largest-first)"},
      {"color-upper=white/yellow", "bad value 'white/yellow' for color-upper " + COLOR_VALUES},
      {"color-upper=pink/blue", "bad value 'pink/blue' for color-upper " + COLOR_VALUES},
      {"color-upper=white", "bad value 'white' for color-upper " + COLOR_VALUES},
      {"color-upper=white/blue/", "bad value 'white/blue/' for color-upper " + COLOR_VALUES},
      {"color-upper=white/blue/bold", "bad value 'white/blue/bold' for color-upper " + COLOR_VALUES},
      {"color-upper=white/blue/blink/blink", "bad value 'white/blue/blink/blink' for color-upper " + COLOR_VALUES},
      {"color-upper=0x", "bad value '0x' for color-upper " + COLOR_VALUES},
      {"color-upper=0x100", "bad value '0x100' for color-upper " + COLOR_VALUES},
      {"color-upper=0xg1", "bad value '0xg1' for color-upper " + COLOR_VALUES},
      {"color-upper=31", "bad value '31' for color-upper " + COLOR_VALUES},
      {"frob=on",
       "unknown setting 'frob' (one of: drive1, drive2, sort, archive, novice-menu, color-upper, color-middle, "
       "color-lower, color-lower-letters, color-front-mark, color-marked, color-selector, mono-shading, time, "
       "time-seconds)"},
      {"drive=C",
       "unknown setting 'drive' (one of: drive1, drive2, sort, archive, novice-menu, color-upper, "
       "color-middle, color-lower, color-lower-letters, color-front-mark, color-marked, color-selector, "
       "mono-shading, time, time-seconds)"},
      // --set's own message quotes the argument already.
      {"frob", "expected NAME=VALUE"},
      {"", "expected NAME=VALUE"},
      {" =on", "expected NAME=VALUE"},
      // What the user typed goes to a terminal: control bytes escaped, and a long
      // value shortened in the middle.
      {"archive=\x1b[31m\x7f", "bad value '\\033[31m\\177' for archive (one of: off, on)"},
      {"archive=" + std::string(62, 'x'), "bad value '" + std::string(62, 'x') + "' for archive (one of: off, on)"},
      {"archive=" + std::string(50, 'a') + std::string(50, 'z'),
       "bad value '" + std::string(30, 'a') + "..." + std::string(29, 'z') + "' for archive (one of: off, on)"},
  };
  for (const Case& c : cases) {
    // Fresh for each case, so that flags or text from an earlier argument cannot affect the
    // result.
    SettingChanges changes;
    SettingError error;
    EXPECT_FALSE(parse_setting(c.argument, changes, error)) << c.argument;
    EXPECT_EQ(error.view(), c.error) << c.argument;
    // A single argument has no line number, so line stays 0; parse_settings_text reports lines
    // from 1.
    EXPECT_EQ(error.line, 0U) << c.argument;
    // A refused argument must not mark any setting as given, or a later apply_settings would write
    // it.
    EXPECT_EQ(changes.given, SettingChanges{}.given) << c.argument;
  }
}

TEST(ParseSettingsText, CommentsBlankLinesAndLineEndsAreSkippedAndABadLineIsNamedByNumber) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<ByteAt> stored;  // when taken
    std::size_t bad_line;        // 0: taken
    std::string error;
  };
  const std::vector<Case> cases = {
      {"comments, blanks, CRLF, no final line end",
       "# saved settings\r\n\r\n  \t\n   # indented comment\nsort = extension\r\n\tarchive=on \r\nsort=filename",
       {{0x11, '+'}, {0x14, 1}, {0x15, 0}},
       0,
       ""},
      {"empty text", "", {}, 0, ""},
      {"only line ends", "\n\r\n\n", {}, 0, ""},
      {"a bad value after a comment and a blank line",
       "archive=on\n# sort by date?\n\nsort=date\r\ntime=on\n",
       {},
       4,
       "bad value 'date' for sort (one of: filename, filename-dirs-first, extension, size-smallest-first, "
       "size-largest-first)"},
      {"a line without =", "time=on\r\nfrob\r\n", {}, 2, "expected NAME=VALUE: 'frob'"},
      {"a carriage return inside a line", "archive=o\rn\n", {}, 1, "bad value 'o\\015n' for archive (one of: off, on)"},
  };
  for (const Case& c : cases) {
    SettingChanges changes;
    SettingError error;
    const bool taken = parse_settings_text(c.text, changes, error);
    EXPECT_EQ(taken, c.bad_line == 0) << c.name;
    if (taken) {
      // With nothing stored, as for empty text, the block must come out as pure filler.
      Bytes bytes = unset_block();
      apply_settings(OptionsBlock(bytes), changes);
      EXPECT_EQ(hex(bytes), hex(with(unset_block(), c.stored))) << c.name;
    } else {
      // The message does not contain the line number; it is reported apart from the text, so both
      // are checked.
      EXPECT_EQ(error.line, c.bad_line) << c.name;
      EXPECT_EQ(error.view(), c.error) << c.name;
    }
  }
}

}  // namespace
}  // namespace zaruz

/*
 * Checks that the SETTINGS section of the man page and the settings table name the same things.
 * read_settings_section goes through the page line by line and gathers item tags and bold words,
 * using the small roff helpers above it. The test then compares items and their values in table
 * order, and the section's bold words with the table's names in both directions, so a name added
 * on one side alone fails. ZARUZ_MAN_PAGE must be defined as the page's path when this is
 * compiled.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "options_store/settings.h"

namespace zaruz {
namespace {

// The man page source as a reader of the SETTINGS section sees it: its .TP items,
// each with its tag and the words set in bold in its body, and every bold word of
// the section.
struct SettingsSection {
  struct Item {
    std::string tag;
    std::vector<std::string> bold_words;
  };
  std::vector<Item> items;
  std::vector<std::string> bold_words;
};

// Drops \% and \&, which print nothing, and turns \- into a plain hyphen, so "\%a\-b" becomes
// "a-b".
std::string unescaped(std::string text) {
  for (const std::string escape : {"\\%", "\\&"}) {
    for (std::size_t at = text.find(escape); at != std::string::npos; at = text.find(escape)) text.erase(at, 2);
  }
  for (std::size_t at = text.find("\\-"); at != std::string::npos; at = text.find("\\-", at)) text.erase(at, 1);
  return text;
}

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(unescaped(text));
  std::vector<std::string> found;
  for (std::string word; in >> word;) found.push_back(word);
  return found;
}

// A macro's arguments, with double quotes grouping.
std::vector<std::string> arguments(const std::string& text) {
  std::vector<std::string> found;
  std::string current;
  bool quoted = false;
  // Tells an empty quoted argument from no argument: a "b c" "" gives three, the last one empty.
  // Empty ones must be kept, because the font in the alternating macros depends on an argument's
  // position.
  bool any = false;
  for (const char c : text) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (c == ' ' && !quoted) {
      if (any) found.push_back(current);
      current.clear();
      any = false;
    } else {
      current += c;
      any = true;
    }
  }
  if (any) found.push_back(current);
  return found;
}

// Bold in a line of source: a .B line whole, the bold arguments of the alternating
// macros, and \fB ... up to the next font change elsewhere.
std::vector<std::string> bold_words_of(const std::string& line) {
  std::vector<std::string> found;
  const auto add = [&found](const std::string& text) {
    for (const std::string& word : words(text)) found.push_back(word);
  };
  const std::string macro = line.substr(0, line.find(' '));
  const std::string rest = line.size() > macro.size() ? line.substr(macro.size() + 1) : "";
  if (macro == ".B") {
    add(rest);
    return found;
  }
  const bool alternating =
      macro == ".BR" || macro == ".RB" || macro == ".BI" || macro == ".IB" || macro == ".IR" || macro == ".RI";
  std::vector<std::string> pieces = alternating ? arguments(rest) : std::vector<std::string>{line};
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    // Letters 1 and 2 of the macro name take turns: with .BR, arguments 0 and 2 are bold and 1 is
    // roman. Arguments that are not bold are still searched for \fB.
    if (alternating && macro[i % 2 + 1] == 'B') {
      add(pieces[i]);
      continue;
    }
    for (std::size_t at = pieces[i].find("\\fB"); at != std::string::npos; at = pieces[i].find("\\fB", at)) {
      at += 3;
      // With no further font change, end is npos and substr takes the remainder of the piece.
      const std::size_t end = pieces[i].find("\\f", at);
      add(pieces[i].substr(at, end - at));
    }
  }
  return found;
}

SettingsSection read_settings_section() {
  std::ifstream page(ZARUZ_MAN_PAGE);
  EXPECT_TRUE(page) << ZARUZ_MAN_PAGE;
  SettingsSection section;
  bool inside = false;
  bool tag_next = false;
  bool in_item = false;
  for (std::string line; std::getline(page, line);) {
    if (line.starts_with(".SH")) {
      inside = line == ".SH SETTINGS";
      continue;
    }
    if (!inside) continue;
    if (line == ".TP") {
      // The tag is on the line after .TP, so the flag carries over to the next pass. Only a bare
      // .TP is recognized, without an indent argument.
      tag_next = true;
      continue;
    }
    if (line.starts_with(".PP") || line.starts_with(".SS")) in_item = false;
    const std::vector<std::string> bold = bold_words_of(line);
    // Tags are included here but not in their item's own list, which holds only values.
    section.bold_words.insert(section.bold_words.end(), bold.begin(), bold.end());
    if (tag_next) {
      // Only a .B macro is stripped; a tag set in bold another way keeps its markup and will not
      // match the table.
      section.items.push_back({unescaped(line.starts_with(".B ") ? line.substr(3) : line), {}});
      tag_next = false;
      in_item = true;
    } else if (in_item) {
      section.items.back().bold_words.insert(section.items.back().bold_words.end(), bold.begin(), bold.end());
    }
  }
  return section;
}

TEST(SettingsManPage, ListsEverySettingWithItsValuesAndNoOtherName) {
  const SettingsSection section = read_settings_section();
  std::vector<std::string> setting_names;
  std::set<std::string> table_names;
  for (const Setting& setting : SETTINGS) {
    setting_names.emplace_back(setting.name);
    table_names.emplace(setting.name);
    for (const SettingValue& value : setting.values) table_names.emplace(value.name);
  }
  for (const std::string_view color : COLOR_NAMES) table_names.emplace(color);
  table_names.emplace(BLINK_NAME);

  std::vector<std::string> tags;
  for (const auto& item : section.items) tags.push_back(item.tag);
  EXPECT_EQ(tags, setting_names) << "the items of SETTINGS, in table order";

  // Stops at the shorter list, as the failed EXPECT above does not end the test.
  for (std::size_t i = 0; i < section.items.size() && i < SETTINGS.size(); ++i) {
    std::vector<std::string> values;
    for (const SettingValue& value : SETTINGS[i].values) values.emplace_back(value.name);
    // Each value must be bold exactly once in its item; a repeat or another setting's name in bold
    // fails.
    EXPECT_EQ(section.items[i].bold_words, values) << "the values of " << SETTINGS[i].name << ", in table order";
  }

  const std::set<std::string> bold(section.bold_words.begin(), section.bold_words.end());
  for (const std::string& word : bold) EXPECT_TRUE(table_names.contains(word)) << word << " is no name of the table";
  for (const std::string& name : table_names) EXPECT_TRUE(bold.contains(name)) << name << " is not in bold";
}

}  // namespace
}  // namespace zaruz

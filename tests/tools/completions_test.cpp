// The generated shell completions, run by the shells themselves on partial command
// lines: bash through its programmable completion (the function that `complete -p`
// names, with the COMP_ variables bash sets), fish through `complete -C`.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "options_store/settings.h"
#include "target_dir.h"

namespace zaruz {
namespace {

using testing::TargetDir;
using Replies = std::multiset<std::string>;

std::string output_of(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, count);
  ::pclose(pipe);
  return out;
}

// A folder "files" to complete the file names of, beside the shells' scripts.
struct Files {
  Files() {
    std::filesystem::create_directories(dir.path() / "files" / "dos");
    for (const char* name : {"vz.exe", "-vz.exe", "saved.txt"}) dir.write(std::string("files/") + name, {});
  }
  TargetDir dir;
};

std::string bash_quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// COMP_WORDS as bash splits the line: at blanks, and each run of "=" a word of its
// own; the word under the point is the last, empty after a blank.
std::string comp_words(const std::string& line, std::size_t& current) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : line) {
    if (c == ' ') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else if ((c == '=') != (!word.empty() && word.back() == '=')) {
      if (!word.empty()) words.push_back(word);
      word = c;
    } else {
      word += c;
    }
  }
  words.push_back(word);
  current = words.size() - 1;
  std::string array = "(";
  for (const std::string& each : words) array += " " + bash_quoted(each);
  return array + " )";
}

struct BashResult {
  Replies replies;
  std::string options;  // what the function asked of compopt, in order
};

BashResult complete_in_bash(const std::string& line, bool equals_breaks_words = true) {
  std::size_t current = 0;
  const std::string words = comp_words(line, current);
  std::ofstream driver("driver.sh");
  driver << "source '" ZARUZ_BASH_COMPLETION "'\n"
         << "registration=$(complete -p zaruz) || exit 1\n"
         << "function=${registration##*-F }\n"
         << "function=${function%% *}\n"
         << "compopt() { printf 'compopt %s\\n' \"$*\"; }\n"
         << (equals_breaks_words ? "" : "COMP_WORDBREAKS=${COMP_WORDBREAKS//=/}\n") << "COMP_LINE=" << bash_quoted(line)
         << "\n"
         << "COMP_POINT=${#COMP_LINE}\n"
         << "COMP_WORDS=" << words << "\n"
         << "COMP_CWORD=" << current << "\n"
         << "\"$function\" zaruz \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD-1]}\"\n"
         << "printf 'reply %s\\n' \"${COMPREPLY[@]}\"\n";
  driver.close();
  std::istringstream out(output_of("cd files && env -i PATH=/usr/bin:/bin bash --norc --noprofile ../driver.sh 2>&1"));
  BashResult result;
  for (std::string text; std::getline(out, text);) {
    if (text.starts_with("compopt ")) {
      result.options += text.substr(8) + ";";
    } else if (text.starts_with("reply ")) {
      if (text.size() > 6) result.replies.insert(text.substr(6));
    } else {
      result.options += "unexpected: " + text + ";";
    }
  }
  return result;
}

std::string shown(const Replies& replies) {
  std::string text;
  for (const std::string& reply : replies) text += " [" + reply + "]";
  return text;
}

const Replies SORT_VALUES = {"filename", "filename-dirs-first", "extension", "size-smallest-first",
                             "size-largest-first"};
const Replies FOREGROUNDS = {"black/",     "blue/",       "green/",         "cyan/",
                             "red/",       "magenta/",    "brown/",         "light-gray/",
                             "dark-gray/", "light-blue/", "light-green/",   "light-cyan/",
                             "light-red/", "yellow/",     "light-magenta/", "white/"};
const Replies FILES = {"vz.exe", "-vz.exe", "saved.txt", "dos"};

TEST(BashCompletion, EachPartialLineGetsItsCandidates) {
  struct Case {
    std::string line;
    Replies replies;
    std::string kind;  // "word": a complete word follows; "nospace": the word goes on; "file"
  };
  const std::vector<Case> cases = {
      {"zaruz --s", {"--set", "--set-from", "--show"}, "word"},
      {"zaruz -", {"-h", "--help", "-V", "--version", "--show", "--set", "--set-from"}, "word"},
      {"zaruz --frob", {}, "word"},
      {"zaruz --set so", {"sort="}, "nospace"},
      {"zaruz --set time", {"time=", "time-seconds="}, "nospace"},
      {"zaruz --set frob", {}, "word"},
      {"zaruz --set sort=", SORT_VALUES, "word"},
      {"zaruz --set sort=size", {"size-smallest-first", "size-largest-first"}, "word"},
      {"zaruz --set SORT=fi", {"filename", "filename-dirs-first"}, "word"},
      {"zaruz --set=sort=ext", {"extension"}, "word"},
      {"zaruz vz.exe --show --set drive2=", {"A", "B", "C", "D", "E", "F", "none"}, "word"},
      {"zaruz --set frob=", {}, "word"},
      {"zaruz --set color-upper=", FOREGROUNDS, "nospace"},
      {"zaruz --set color-selector=light-m", {"light-magenta/"}, "nospace"},
      {"zaruz --set color-upper=white/",
       {"white/black", "white/blue", "white/green", "white/cyan", "white/red", "white/magenta", "white/brown",
        "white/light-gray"},
       "word"},
      {"zaruz --set color-upper=white/b", {"white/black", "white/blue", "white/brown"}, "word"},
      {"zaruz --set color-upper=white/blue/", {"white/blue/blink"}, "word"},
      {"zaruz --set-from ", FILES, "file"},
      {"zaruz --set-from=sa", {"saved.txt"}, "file"},
      {"zaruz --set time=on ", FILES, "file"},
      {"zaruz ", FILES, "file"},
      {"zaruz d", {"dos"}, "file"},
      {"zaruz -- -", {"-vz.exe"}, "file"},
      {"zaruz -- --set ", FILES, "file"},
      {"zaruz --set-from --s", {}, "file"},
      {"zaruz 'vz", {}, ""},
  };
  Files files;
  for (const Case& c : cases) {
    const BashResult result = complete_in_bash(c.line);
    EXPECT_EQ(result.replies, c.replies) << c.line << " gave" << shown(result.replies);
    std::string options;
    if (c.kind == "file") options = "-o filenames;";
    if (c.kind == "word") options = "+o default;";
    if (c.kind == "nospace") options = "+o default;-o nospace;";
    EXPECT_EQ(result.options, options) << c.line;
  }
}

TEST(BashCompletion, EverySettingCompletesItsNameAndItsValues) {
  Files files;
  Replies names;
  for (const Setting& setting : SETTINGS) names.insert(std::string(setting.name) + "=");
  EXPECT_EQ(complete_in_bash("zaruz --set ").replies, names);
  for (const Setting& setting : SETTINGS) {
    const std::string line = "zaruz --set " + std::string(setting.name) + "=";
    if (setting.kind == SettingKind::color) {
      EXPECT_EQ(complete_in_bash(line).replies, FOREGROUNDS) << line;
      continue;
    }
    Replies values;
    for (const SettingValue& value : setting.values) values.insert(std::string(value.name));
    EXPECT_EQ(complete_in_bash(line).replies, values) << line;
  }
}

// Without "=" among the word breaks, readline replaces the whole word, so the
// candidates are whole words.
TEST(BashCompletion, CandidatesAreWholeWordsWhereEqualsDoesNotBreakWords) {
  Files files;
  EXPECT_EQ(complete_in_bash("zaruz --set sort=e", false).replies, Replies{"sort=extension"});
  EXPECT_EQ(complete_in_bash("zaruz --set=color-upper=red/blue/", false).replies,
            Replies{"--set=color-upper=red/blue/blink"});
}

Replies complete_in_fish(const std::string& line) {
  const std::string out =
      output_of("cd files && env -i PATH=/usr/bin:/bin HOME=.. fish --no-config -c \"source '" ZARUZ_FISH_COMPLETION
                "'; complete -C '" +
                line + "'\" 2>&1");
  std::istringstream lines(out);
  Replies replies;
  for (std::string text; std::getline(lines, text);) replies.insert(text.substr(0, text.find('\t')));
  return replies;
}

TEST(FishCompletion, EachPartialLineGetsItsCandidates) {
  struct Case {
    std::string line;
    Replies replies;
  };
  const std::vector<Case> cases = {
      {"zaruz --s", {"--set", "--set-from", "--show"}},
      {"zaruz --set so", {"sort="}},
      {"zaruz --set sort=",
       {"sort=filename", "sort=filename-dirs-first", "sort=extension", "sort=size-smallest-first",
        "sort=size-largest-first"}},
      {"zaruz --set=archive=o", {"--set=archive=off", "--set=archive=on"}},
      {"zaruz --set color-marked=yel", {"color-marked=yellow/"}},
      {"zaruz --set color-marked=yellow/r", {"color-marked=yellow/red"}},
      {"zaruz --set color-marked=yellow/red/", {"color-marked=yellow/red/blink"}},
      {"zaruz --set-from sa", {"saved.txt"}},
      {"zaruz v", {"vz.exe"}},
  };
  Files files;
  for (const Case& c : cases) {
    const Replies replies = complete_in_fish(c.line);
    EXPECT_EQ(replies, c.replies) << c.line << " gave" << shown(replies);
  }
}

TEST(ZshCompletion, ParsesAndNamesItsCommand) {
  std::ifstream script(ZARUZ_ZSH_COMPLETION);
  std::string first;
  std::getline(script, first);
  EXPECT_EQ(first, "#compdef zaruz");
  EXPECT_EQ(output_of("zsh -n '" ZARUZ_ZSH_COMPLETION "' 2>&1; echo status $?"), "status 0\n");
}

}  // namespace
}  // namespace zaruz

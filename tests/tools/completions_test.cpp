// The generated shell completions, run by the shells themselves on partial command
// lines: bash through its programmable completion (the function that `complete -p`
// names, with the COMP_ variables bash sets), fish through `complete -C`, zsh
// through its completion widget in a pseudo-terminal; and installed by `cmake
// --install`, where each shell finds them by itself.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "main_flow/command_line.h"
#include "options_store/settings.h"
#include "target_dir.h"

namespace zaruz {
namespace {

using testing::TargetDir;
using Replies = std::multiset<std::string>;

std::string output_of(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, count);
  const int ended = ::pclose(pipe);
  if (status != nullptr) *status = WIFEXITED(ended) ? WEXITSTATUS(ended) : -1;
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

// How bash comes by the completion: the built script read directly, or, as in the
// tests of an install, something else that leaves it registered.
const std::string BUILT_BASH_COMPLETION = "source '" ZARUZ_BASH_COMPLETION "'";

BashResult complete_in_bash(const std::string& line, bool equals_breaks_words = true,
                            const std::string& load = BUILT_BASH_COMPLETION, const std::string& environment = "") {
  std::size_t current = 0;
  const std::string words = comp_words(line, current);
  std::ofstream driver("driver.sh");
  driver << load << "\n"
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
  std::istringstream out(
      output_of("cd files && env -i PATH=/usr/bin:/bin " + environment + " bash --norc --noprofile ../driver.sh 2>&1"));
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

// How fish comes by the completion: the built script read directly, or, as in the
// tests of an install, its own search of its folders.
const std::string BUILT_FISH_COMPLETION =
    "env -i PATH=/usr/bin:/bin HOME=.. fish --no-config -c \"source '" ZARUZ_FISH_COMPLETION "'; ";

// Each candidate as fish lists it: the word, then a tab and its description when it
// has one.
Replies complete_in_fish(const std::string& line, const std::string& fish = BUILT_FISH_COMPLETION) {
  const std::string out = output_of("cd files && " + fish + "complete -C '" + line + "'\" 2>&1");
  std::istringstream lines(out);
  Replies replies;
  for (std::string text; std::getline(lines, text);) replies.insert(text);
  return replies;
}

// An option as fish lists it, with its help.
std::string described(std::string_view option) {
  for (const Option& each : OPTIONS) {
    if (each.long_name == option) return "--" + std::string(option) + "\t" + std::string(each.help);
  }
  return "no option " + std::string(option);
}

// A value or a setting's name has no description of its own, and must not take the
// option's.
TEST(FishCompletion, EachPartialLineGetsItsCandidates) {
  struct Case {
    std::string line;
    Replies replies;
  };
  const std::vector<Case> cases = {
      {"zaruz --s", {described("set"), described("set-from"), described("show")}},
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

// zsh completes only inside its line editor, so an interactive zsh runs in a
// pseudo-terminal (zsh's own zpty) and gets the line and a TAB. Its compadd is
// wrapped to print each candidate that matches the line; after the completion
// functions the end is printed. `standard_dir` on zsh's default fpath is replaced
// by `installed_dir`, where an install under a temporary root put it.
const char* const ZSH_SETUP = R"(PS1='' RPS1=''
if (( ! ${fpath[(I)$ZARUZ_STANDARD_DIR]} )); then
  print -r -- $'\n'"candidate: zsh's fpath lacks $ZARUZ_STANDARD_DIR" >/dev/tty
fi
fpath[${fpath[(i)$ZARUZ_STANDARD_DIR]}]=$ZARUZ_INSTALLED_DIR
autoload -Uz compinit && compinit -u -d $HOME/.zcompdump
compadd() {
  if [[ ${@[1,(i)(-|--)]} == *-[OAD]\ * ]]; then builtin compadd "$@"; return; fi
  local -a matched
  builtin compadd -O matched "$@"
  local word
  for word in $matched; do print -r -- $'\n'"candidate: $word" >/dev/tty; done
  builtin compadd "$@"
}
zaruz_test_end() { print -r -- $'\n'"end of candidates" >/dev/tty }
comppostfuncs=(zaruz_test_end)
)";

const char* const ZSH_DRIVER = R"(zmodload zsh/zpty || exit 2
zpty shell zsh -f -i
zpty -w shell "source ${(q)1}"
zpty -w -n shell "$2"$'\t'
zpty -r shell out '*end of candidates*'
print -r -- "$out"
zpty -d shell
)";

Replies complete_in_zsh(const std::string& line, const std::string& standard_dir, const std::string& installed_dir) {
  std::ofstream("zsh_setup.zsh") << ZSH_SETUP;
  std::ofstream("zsh_driver.zsh") << ZSH_DRIVER;
  std::filesystem::create_directories("zsh_home");
  const std::string out = output_of(
      "cd files && timeout 30 env -i PATH=/usr/bin:/bin HOME=\"$PWD/../zsh_home\" "
      "ZARUZ_STANDARD_DIR=" +
      bash_quoted(standard_dir) + " ZARUZ_INSTALLED_DIR=" + bash_quoted(installed_dir) +
      " zsh -f ../zsh_driver.zsh \"$PWD/../zsh_setup.zsh\" " + bash_quoted(line) + " 2>&1");
  Replies replies;
  const std::string mark = "candidate: ";
  for (std::size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at)) {
    at += mark.size();
    replies.insert(out.substr(at, out.find_first_of("\r\n", at) - at));
  }
  if (out.find("end of candidates") == std::string::npos) replies.insert("no end of candidates in: " + out);
  return replies;
}

// An install as `DESTDIR=ROOT cmake --install BUILD --prefix PREFIX` makes it, and
// what the shells find under ROOT, each in an environment of its own but for where
// it looks: the folders of a system whose root is ROOT.
struct Install {
  explicit Install(std::string install_prefix) : prefix(std::move(install_prefix)) {
    std::filesystem::create_directories(dir.path() / "files");
    std::filesystem::create_directories(dir.path() / "fish_home");
    root = (dir.path() / "root").string();
    int status = -1;
    log = output_of("DESTDIR=" + bash_quoted(root) + " '" ZARUZ_CMAKE "' --install '" ZARUZ_BUILD_DIR "' --prefix " +
                        bash_quoted(prefix) + " 2>&1",
                    &status);
    installed = status == 0;
  }
  [[nodiscard]] bool holds(const std::string& path) const { return std::filesystem::is_regular_file(root + path); }
  // fish loads a command's completion only once it finds the command on PATH.
  [[nodiscard]] std::string fish() const {
    return "env -i PATH=" + bash_quoted(root + prefix + "/bin") +
           ":/usr/bin:/bin HOME=" + bash_quoted((dir.path() / "fish_home").string()) +
           " XDG_DATA_DIRS=" + bash_quoted(root + prefix + "/share") + " fish -c \"";
  }

  TargetDir dir;
  std::string prefix;
  std::string root;
  std::string log;
  bool installed = false;
};

// bash-completion's loader, as bash runs it on the first TAB after a command that
// has no completion yet (the function that `complete -D` names); it finds the
// command's file by its name in each of XDG_DATA_DIRS.
const std::string BASH_COMPLETION_LOADER =
    "source /usr/share/bash-completion/bash_completion\n"
    "loader=$(complete -p -D) || exit 1\n"
    "loader=${loader##*-F }\n"
    "\"${loader%% *}\" zaruz '' zaruz";

TEST(InstalledCompletions, EachShellFindsItsOwnUnderAPrefixOfItsOwnAndUnderThePackages) {
  struct Case {
    std::string prefix;
    std::string bash_file;
    std::string zsh_dir;
    std::string fish_file;
  };
  const std::vector<Case> cases = {
      {"/usr/local", "/usr/local/share/bash-completion/completions/zaruz", "/usr/local/share/zsh/site-functions",
       "/usr/local/share/fish/vendor_completions.d/zaruz.fish"},
      {"/usr", "/usr/share/bash-completion/completions/zaruz", "/usr/share/zsh/vendor-completions",
       "/usr/share/fish/vendor_completions.d/zaruz.fish"},
  };
  Replies fish_values;
  for (const std::string& value : SORT_VALUES) fish_values.insert("sort=" + value);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    const Install install(c.prefix);
    ASSERT_TRUE(install.installed) << install.log;
    EXPECT_TRUE(install.holds(c.bash_file)) << install.log;
    EXPECT_TRUE(install.holds(c.zsh_dir + "/_zaruz")) << install.log;
    EXPECT_TRUE(install.holds(c.fish_file)) << install.log;

    const BashResult bash = complete_in_bash("zaruz --set sort=", true, BASH_COMPLETION_LOADER,
                                             "XDG_DATA_DIRS=" + bash_quoted(install.root + c.prefix + "/share"));
    EXPECT_EQ(bash.replies, SORT_VALUES) << "bash gave" << shown(bash.replies) << "; " << bash.options;
    const Replies zsh = complete_in_zsh("zaruz --set sort=", c.zsh_dir, install.root + c.zsh_dir);
    EXPECT_EQ(zsh, SORT_VALUES) << "zsh gave" << shown(zsh);
    const Replies fish = complete_in_fish("zaruz --set sort=", install.fish());
    EXPECT_EQ(fish, fish_values) << "fish gave" << shown(fish);
  }
}

// Where XDG_DATA_DIRS does not name /usr/local/share, fish looks in /usr's folder
// alone; the README's line in config.fish then reads the file.
TEST(InstalledCompletions, FishWithoutXdgDataDirsTakesTheFileFromItsConfig) {
  const Install install("/usr/local");
  ASSERT_TRUE(install.installed) << install.log;
  const std::filesystem::path config = install.dir.path() / "fish_home" / ".config" / "fish";
  std::filesystem::create_directories(config);
  std::ofstream(config / "config.fish") << "source " << install.root
                                        << "/usr/local/share/fish/vendor_completions.d/zaruz.fish\n";
  const std::string fish = "env -i PATH=" + bash_quoted(install.root + "/usr/local/bin") +
                           ":/usr/bin:/bin HOME=" + bash_quoted((install.dir.path() / "fish_home").string()) +
                           " fish -c \"";
  EXPECT_EQ(complete_in_fish("zaruz --set archive=", fish), (Replies{"archive=off", "archive=on"}));
}

}  // namespace
}  // namespace zaruz

/*
 * Builds the bash, zsh and fish scripts as strings: fixed shell code in raw literals, with words
 * from the option, setting and color tables spliced in between. Small helpers turn the tables into
 * word lists, and joined sets them in the form that the shell syntax at that place needs. In each
 * script a --set value goes through the same stages, first the name and then the value, and the
 * color settings share one branch. The functions keep no state between calls.
 */
#include "completions/completions.h"

#include <string_view>
#include <vector>

#include "main_flow/command_line.h"
#include "options_store/settings.h"

namespace zaruz::completions {
namespace {

using Words = std::vector<std::string>;

// The separator is " " for word lists, "," inside braces and " | " between case patterns. An empty
// list gives an empty string.
std::string joined(const Words& words, std::string_view separator) {
  std::string text;
  for (const std::string& word : words) {
    if (!text.empty()) text += separator;
    text += word;
  }
  return text;
}

Words option_words() {
  Words words;
  for (const Option& option : OPTIONS) {
    // A short_name of 0 means that the option has only its long spelling.
    if (option.short_name != 0) words.push_back(std::string{'-', option.short_name});
    words.push_back("--" + std::string(option.long_name));
  }
  return words;
}

Words setting_names() {
  Words names;
  for (const Setting& setting : SETTINGS) names.emplace_back(setting.name);
  return names;
}

// Color settings are kept apart because their values are put together from color names instead of
// being read from setting.values.
Words color_setting_names() {
  Words names;
  for (const Setting& setting : SETTINGS) {
    if (setting.kind == SettingKind::color) names.emplace_back(setting.name);
  }
  return names;
}

Words value_names(const Setting& setting) {
  Words names;
  for (const SettingValue& value : setting.values) names.emplace_back(value.name);
  return names;
}

Words foreground_names() { return {COLOR_NAMES.begin(), COLOR_NAMES.end()}; }

// Relies on the order of COLOR_NAMES: the colors usable as a background have to come first.
Words background_names() { return {COLOR_NAMES.begin(), COLOR_NAMES.begin() + BACKGROUND_COLOR_COUNT}; }

// The words are the branch names of the bash script's "case $kind". Any value other than setting
// gives "file", so callers skip OptionValue::none first.
std::string kind_word(OptionValue value) { return value == OptionValue::setting ? "setting" : "file"; }

// The option's spellings as a case pattern: "-h | --help".
std::string option_pattern(const Option& option, std::string_view suffix = "") {
  std::string pattern;
  if (option.short_name != 0) pattern = std::string{'-', option.short_name} + std::string(suffix) + " | ";
  return pattern + "--" + std::string(option.long_name) + std::string(suffix);
}

std::string header(std::string_view comment, std::string_view shell) {
  return std::string(comment) + " " + std::string(shell) +
         " completion of zaruz: its options, after --set a setting's name and\n" + std::string(comment) +
         " values, and file names for PATH and for --set-from's FILE. Made by\n" + std::string(comment) +
         " zaruz_completions from the program's tables of options and settings.\n";
}

}  // namespace

std::string bash_script() {
  std::string script = header("#", "bash");
  // The literals are cut wherever a word list goes in. One that opens with R"() starts with the
  // ")" that ends a shell case pattern.
  script += R"(
# The candidates for a --set value, whole: NAME= while no "=" is typed, else
# NAME=VALUE; a color goes FG/, then FG/BG, then FG/BG/blink.
_zaruz_setting_words() {
  local word=$1
  if [[ $word != *=* ]]; then
    printf '%s=\n' )" +
            joined(setting_names(), " ") + R"(
    return
  fi
  local name=${word%%=*} value=${word#*=}
  local -a values=()
  case ${name,,} in
)";
  // The script lowers the typed name before this case, so a name matches only if the table spells
  // it in lower case.
  for (const Setting& setting : SETTINGS) {
    if (setting.kind == SettingKind::color) continue;
    script += "    " + std::string(setting.name) + ") values=(" + joined(value_names(setting), " ") + ") ;;\n";
  }
  script += "    " + joined(color_setting_names(), " | ") + R"()
      case $value in
        */*/*) values=("${value%/*}/)" +
            std::string(BLINK_NAME) + R"(") ;;
        */*) values=("${value%%/*}/"{)" +
            joined(background_names(), ",") + R"(}) ;;
        *) values=({)" +
            joined(foreground_names(), ",") +
            R"(}/) ;;
      esac
      ;;
  esac
  ((${#values[@]})) && printf '%s\n' "${values[@]/#/$name=}"
}

# Bash splits a word at each character of COMP_WORDBREAKS, "=" among them, so the
# words are read again from the line itself; readline then replaces only the
# word's text after the last such character, which each candidate loses.
_zaruz() {
  local line=${COMP_LINE:0:COMP_POINT}
  COMPREPLY=()
  # A quoted word is left to readline's own completion of file names.
  [[ $line == *[\'\"\\]* ]] && return 0
  local -a words=()
  local IFS=$' \t\n'
  read -r -a words <<<"$line"
  local word=""
  if [[ $line == *[![:space:]] ]]; then
    word=${words[-1]}
    unset 'words[-1]'
  fi
  local ended="" pending="" i
  for ((i = 1; i < ${#words[@]}; i++)); do
    if [[ -n $pending ]]; then
      pending=""
    elif [[ -z $ended ]]; then
      case ${words[i]} in
        --) ended=yes ;;
)";
  // These branches run over the words before the cursor. An option given as a word of its own
  // makes the next word its value; "--set=..." does not match here, as it already carries its
  // value.
  for (const Option& option : OPTIONS) {
    if (option.value == OptionValue::none) continue;
    script += "        " + option_pattern(option) + ") pending=" + kind_word(option.value) + " ;;\n";
  }
  // A pending value outranks the look of the word, so after --set even a word that starts with "-"
  // is completed as a setting. After "--" the kind stays file.
  script += R"(      esac
    fi
  done
  local kind=file head=""
  if [[ -n $pending ]]; then
    kind=$pending
  elif [[ -z $ended ]]; then
    case $word in
)";
  // For "--set=na" head becomes "--set=" and only "na" is completed; head is put back before each
  // candidate. These patterns must stand before the -* branch, which would match them as well.
  for (const Option& option : OPTIONS) {
    if (option.value == OptionValue::none) continue;
    const std::string spelled = "--" + std::string(option.long_name) + "=";
    script += "      " + spelled + "*) kind=" + kind_word(option.value) + " head=" + spelled + " ;;\n";
  }
  // With "=" in COMP_WORDBREAKS, the word "--set=na" has the lead "--set=", so the candidate
  // "--set=name=" is handed over as "name=". Candidates ending in "=" or "/" get no space, as more
  // has to be typed. "compopt +o default" stops the fallback to file names that the registration
  // turns on, and is skipped for files.
  script += R"(      -*) kind=option ;;
    esac
  fi
  local value=${word#"$head"}
  local -a found=()
  case $kind in
    option) mapfile -t found < <(compgen -W ")" +
            joined(option_words(), " ") + R"(" -- "$value") ;;
    setting) mapfile -t found < <(_zaruz_setting_words "$value") ;;
    file) mapfile -t found < <(compgen -f -- "$value") ;;
  esac
  local lead="" candidate
  for ((i = ${#word} - 1; i >= 0; i--)); do
    if [[ $COMP_WORDBREAKS == *"${word:i:1}"* ]]; then
      lead=${word:0:i+1}
      break
    fi
  done
  for candidate in "${found[@]}"; do
    [[ $candidate == "$value"* ]] || continue
    candidate=$head$candidate
    COMPREPLY+=("${candidate#"$lead"}")
  done
  if [[ $kind == file ]]; then
    compopt -o filenames
    return 0
  fi
  compopt +o default
  for candidate in "${COMPREPLY[@]}"; do
    if [[ $candidate == *[=/] ]]; then
      compopt -o nospace
      break
    fi
  done
  return 0
}

complete -o default -F _zaruz zaruz
)";
  return script;
}

namespace {

// A zsh or fish word in single quotes.
std::string single_quoted(std::string_view text, std::string_view quote_escape) {
  // The escape differs by shell. In zsh a single-quoted word cannot hold a quote, so it is closed,
  // given an escaped quote and opened again: it's becomes 'it'\''s'. Fish takes \' inside the
  // quotes.
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += quote_escape;
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// An _arguments description in brackets: its own brackets are escaped.
std::string zsh_description(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    // A bare "]" would end the description early.
    if (c == '[' || c == ']') escaped += '\\';
    escaped += c;
  }
  return "[" + escaped + "]";
}

}  // namespace

std::string zsh_script() {
  // The #compdef tag has to be the first line, where zsh's completion system looks for it, so it
  // goes before the header.
  std::string script = "#compdef zaruz\n" + header("#", "zsh");
  // compset -P moves the matched prefix into IPREFIX, so each stage completes only what is left.
  // From an IPREFIX of "--set=NAME=" the script drops the last "=" and then everything up to the
  // remaining one, which leaves NAME.
  script += R"(
# A --set value: NAME=, then the values of NAME; a color goes FG/, then FG/BG,
# then FG/BG/blink.
_zaruz_setting() {
  if ! compset -P '*='; then
    compadd -S = -- )" +
            joined(setting_names(), " ") + R"(
    return
  fi
  local name=${IPREFIX%=}
  name=${name##*=}
  case ${(L)name} in
)";
  for (const Setting& setting : SETTINGS) {
    if (setting.kind == SettingKind::color) continue;
    script += "    " + std::string(setting.name) + ") compadd -- " + joined(value_names(setting), " ") + " ;;\n";
  }
  script += "    " + joined(color_setting_names(), " | ") + R"()
      if compset -P '*/*/'; then
        compadd -- )" +
            std::string(BLINK_NAME) + R"(
      elif compset -P '*/'; then
        compadd -- )" +
            joined(background_names(), " ") + R"(
      else
        compadd -S / -- )" +
            joined(foreground_names(), " ") + R"(
      fi
      ;;
  esac
}

_arguments -S \
)";
  // Writes one _arguments spec for each spelling. For -h and --help without a value, the specs
  // begin "(-h --help)-h[" and "(-h --help)--help[", so that using one spelling withdraws both.
  for (const Option& option : OPTIONS) {
    std::string action;
    if (option.value == OptionValue::setting) action = ":" + std::string(option.value_name) + ":_zaruz_setting";
    if (option.value == OptionValue::file) action = ":" + std::string(option.value_name) + ":_files";
    // The "=" lets the value follow either as the next word or after an equals sign.
    const std::string value_mark = option.value == OptionValue::none ? "" : "=";
    // "*" lets the option be given again, so such an option gets no exclusion list.
    const std::string repeated = option.value == OptionValue::setting ? "*" : "";
    std::string spellings = "--" + std::string(option.long_name);
    if (option.short_name != 0) spellings = std::string{'-', option.short_name} + " " + spellings;
    // Inside the loop this name hides the function option_words.
    const auto option_words = [&](const std::string& spelled) {
      const std::string exclusions = repeated.empty() ? "(" + spellings + ")" : "";
      return "  " +
             single_quoted(exclusions + repeated + spelled + value_mark + zsh_description(option.help) + action,
                           "'\\''") +
             " \\\n";
    };
    if (option.short_name != 0) script += option_words(std::string{'-', option.short_name});
    script += option_words("--" + std::string(option.long_name));
  }
  // Each spec above ends in a backslash that continues the command; this last one has none and
  // ends it.
  script += "  '1:vz.exe or its folder:_files'\n";
  return script;
}

std::string fish_script() {
  std::string script = header("#", "fish");
  script += R"(
# The candidates for a --set value, whole: NAME= while no "=" is typed, else
# NAME=VALUE; a color goes FG/, then FG/BG, then FG/BG/blink. Each is followed by a
# tab and its own description, here none, which keeps fish from giving every one
# the description of --set.
function __zaruz_settings
    set -l word (string replace -r -- '^--set=' '' (commandline -ct))
    if not string match -q -- '*=*' $word
        printf '%s=\t\n' )" +
            joined(setting_names(), " ") + R"(
        return
    end
    set -l name (string split -m 1 -- = $word)[1]
    set -l value (string split -m 1 -- = $word)[2]
    set -l values
    switch (string lower -- $name)
)";
  for (const Setting& setting : SETTINGS) {
    if (setting.kind == SettingKind::color) continue;
    script += "        case " + std::string(setting.name) + "\n            set values " +
              joined(value_names(setting), " ") + "\n";
  }
  // As in the other shells, the pattern with the most slashes comes first, since switch takes the
  // first match.
  script += "        case " + joined(color_setting_names(), " ") + R"(
            switch $value
                case '*/*/*'
                    set values (string replace -r -- '/[^/]*$' '' $value)/)" +
            std::string(BLINK_NAME) + R"(
                case '*/*'
                    set values (string split -m 1 -- / $value)[1]/{)" +
            joined(background_names(), ",") + R"(}
                case '*'
                    set values {)" +
            joined(foreground_names(), ",") + R"(}/
            end
    end
    test (count $values) -gt 0; and printf '%s\t\n' $name=$values
end

)";
  for (const Option& option : OPTIONS) {
    std::string line = "complete -c zaruz";
    if (option.short_name != 0) line += " -s " + std::string{option.short_name};
    line += " -l " + std::string(option.long_name);
    // -x requires a value and offers no file names; -r -F requires one and does offer them.
    if (option.value == OptionValue::setting) line += " -x -a '(__zaruz_settings)'";
    if (option.value == OptionValue::file) line += " -r -F";
    script += line + " -d " + single_quoted(option.help, "\\'") + "\n";
  }
  return script;
}

}  // namespace zaruz::completions

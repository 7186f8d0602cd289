/*
 * Turns the argument list into a CommandLine and builds the help text, both from the OPTIONS
 * table. One Parser walks the arguments once: a path is noted, an option is looked up and carried
 * out by take, which may consume the following argument as its value. An error writes its lines to
 * the diagnostic and sets failed_, which stops the walk. Only then does finish check which options
 * exclude each other and settle the mode.
 */
#include "main_flow/command_line.h"

#include <array>
#include <cstring>

namespace zaruz {
namespace {

// The whole help fits an 80 x 24 window, the usual default: lines of at most 79
// columns, at most 24 of them.
constexpr std::string_view SYNOPSIS =
    "Usage: zaruz [PATH]\n"
    "       zaruz --show [PATH]\n"
    "       zaruz --set NAME=VALUE [--set NAME=VALUE]... [PATH]\n"
    "       zaruz --set-from FILE [PATH]\n"
    "       zaruz --help | --version\n"
    "PATH is vz.exe under any name, its folder, a disk image or a disk (default: .).\n"
    "At the menu ENTER saves, ESC leaves without saving. Settings: see zaruz(1).\n"
    "\n";

// Eight lines before the options, five options and these eleven make exactly 24, so another option
// or status needs a line saved elsewhere.
constexpr std::string_view EPILOGUE =
    "      --                  ends the options; a PATH after it may begin with '-'\n"
    "\n"
    "Exit status:\n"
    "  0      saved, or left without saving\n"
    "  1      the terminal cannot show the screen\n"
    "  2      vz.exe could not be opened, or another program holds it\n"
    "  3      no options data in vz.exe\n"
    "  4      the options were NOT saved\n"
    "  64     the command line or a setting is wrong\n"
    "  74     the output could not be written\n"
    "  128+N  ended by signal N (one that came during a save waits for it)\n";

// Where the help texts start, counted from 0. The '--' line of EPILOGUE is spaced by hand to
// match, and 53 columns remain up to the 79th.
constexpr std::size_t HELP_COLUMN = 26;

// The usage, built once from the table.
using UsageText = BoundedText<4096>;

constexpr UsageText build_usage() {
  UsageText usage;
  usage.append(SYNOPSIS);
  for (const Option& option : OPTIONS) {
    const std::size_t start = usage.length();
    usage.append("  ");
    if (option.short_name != 0) {
      const char short_form[] = {'-', option.short_name, ',', ' ', '\0'};
      usage.append(short_form);
    } else {
      usage.append("    ");
    }
    usage.append("--");
    usage.append(option.long_name);
    if (option.value != OptionValue::none) {
      usage.append(" ");
      usage.append(option.value_name);
    }
    // At least one space parts the option from its help, even past the column. For --set, 2 + 4 +
    // 5 + 11 = 22 columns are taken, so four spaces follow.
    do {
      usage.append(" ");
    } while (usage.length() - start < HELP_COLUMN);
    usage.append(option.help);
    usage.append("\n");
  }
  usage.append(EPILOGUE);
  return usage;
}

const Option* find_long(std::string_view name) {
  for (const Option& option : OPTIONS) {
    if (option.long_name == name) return &option;
  }
  return nullptr;
}

const Option* find_short(char name) {
  for (const Option& option : OPTIONS) {
    if (option.short_name != 0 && option.short_name == name) return &option;
  }
  return nullptr;
}

constexpr std::string_view TRY_HELP = "Try 'zaruz --help' for more information.";

class Parser {
 public:
  Parser(std::span<char* const> arguments, Diagnostic& diagnostic) : arguments_(arguments), diagnostic_(diagnostic) {}

  CommandLine parse() {
    bool options_ended = false;
    for (next_ = 0; next_ < arguments_.size() && !failed_;) {
      const std::string_view argument = arguments_[next_++];
      // A lone '-' and an empty argument count as paths.
      if (options_ended || argument.size() < 2 || argument[0] != '-') {
        take_path(argument.data());
      } else if (argument == "--") {
        options_ended = true;
      } else if (argument.starts_with("--")) {
        take_long(argument);
      } else if (const Option* option = argument.size() == 2 ? find_short(argument[1]) : nullptr) {
        take(*option, argument, {}, false);
      } else {
        // Short options cannot be joined: -hV has three characters and ends up here.
        usage_error({"unknown option ", in_quotes(argument)});
      }
    }
    return finish();
  }

 private:
  void take_path(const char* path) {
    if (command_.path != nullptr) {
      usage_error({"more than one path: ", in_quotes(command_.path), " ", in_quotes(path)});
      return;
    }
    command_.path = path;
  }

  void take_long(std::string_view argument) {
    // No substr: its range check would pull in the C++ runtime library.
    std::string_view body = argument;
    body.remove_prefix(2);
    const std::size_t equals = body.find('=');
    // Cut at the first '=', so --set=a=b gives the name set and the value a=b.
    const std::string_view name(body.data(), equals == std::string_view::npos ? body.size() : equals);
    const Option* option = find_long(name);
    // A value given to an option that takes none, as in --show=1, is refused as an unknown option.
    if (option == nullptr || (equals != std::string_view::npos && option->value == OptionValue::none)) {
      usage_error({"unknown option ", in_quotes(argument)});
      return;
    }
    if (equals == std::string_view::npos) {
      take(*option, argument, {}, false);
    } else {
      // has_value is true even when nothing follows the '=', so --set= passes an empty value and
      // does not swallow the next argument.
      take(*option, argument, {body.data() + equals + 1, body.size() - equals - 1}, true);
    }
  }

  void take(const Option& option, std::string_view argument, std::string_view value, bool has_value) {
    if (option.value != OptionValue::none && !has_value) {
      if (next_ == arguments_.size()) {
        usage_error({"option ", in_quotes(argument), " requires an argument"});
        return;
      }
      // Taken whatever it looks like: in --set --show, --show is the value. Moving next_ on keeps
      // parse from reading it again.
      value = arguments_[next_++];
    }
    switch (option.id) {
      case OptionId::help:
      case OptionId::version:
        // Whatever else was asked for would go undone without a word.
        if (arguments_.size() != 1) {
          usage_error({argument, " cannot be used with other arguments"});
          return;
        }
        (option.id == OptionId::help ? help_ : version_) = true;
        break;
      case OptionId::show:
        show_ = true;
        break;
      case OptionId::set:
        take_setting(value);
        break;
      case OptionId::set_from:
        if (command_.set_from != nullptr) {
          usage_error({"more than one --set-from"});
          return;
        }
        // Usable as a C string because the value reaches to the end of its argument in both forms.
        command_.set_from = value.data();
        break;
    }
  }

  void take_setting(std::string_view value) {
    sets_ = true;
    SettingError error;
    if (!parse_setting(value, command_.changes, error)) {
      // Not a usage_error, so the hint at --help is left out; failed_ still stops the parsing.
      diagnostic_.line({"--set ", in_quotes(value), ": ", error.view()});
      failed_ = true;
    }
  }

  void usage_error(std::initializer_list<DiagnosticPart> parts) {
    diagnostic_.line(parts);
    diagnostic_.plain_line(TRY_HELP);
    failed_ = true;
  }

  CommandLine finish() {
    if (!failed_) check_modes();
    // Failure comes first, whatever options were read before it. With none of these set, the mode
    // stays at its default, the menu.
    if (failed_) {
      command_.mode = Mode::usage_error;
    } else if (help_) {
      command_.mode = Mode::help;
    } else if (version_) {
      command_.mode = Mode::version;
    } else if (show_) {
      command_.mode = Mode::show;
    } else if (sets_ || command_.set_from != nullptr) {
      command_.mode = Mode::set;
    }
    return command_;
  }

  void check_modes() {
    if (show_ && sets_) usage_error({"--show and --set cannot be used together"});
    if (show_ && command_.set_from != nullptr) usage_error({"--show and --set-from cannot be used together"});
    // With all three options given, the two lines about --show are enough, and this one is held
    // back.
    if (!failed_ && sets_ && command_.set_from != nullptr) {
      usage_error({"--set and --set-from cannot be used together"});
    }
  }

  std::span<char* const> arguments_;
  Diagnostic& diagnostic_;
  std::size_t next_ = 0;
  CommandLine command_;
  bool failed_ = false;
  bool help_ = false;
  bool version_ = false;
  bool show_ = false;
  bool sets_ = false;
};

}  // namespace

CommandLine parse_command_line(std::span<char* const> arguments, Diagnostic& diagnostic) {
  return Parser(arguments, diagnostic).parse();
}

namespace {

constexpr UsageText USAGE = build_usage();
// Fails the build if the text outgrows the capacity of UsageText.
static_assert(!USAGE.cut(), "the usage text is cut short");

}  // namespace

std::string_view usage_text() { return USAGE.view(); }

std::string_view version_text() { return "zaruz " ZARUZ_VERSION "\n"; }

}  // namespace zaruz

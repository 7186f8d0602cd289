#pragma once

#include <array>
#include <span>
#include <string_view>

#include "main_flow/diagnostic.h"
#include "options_store/settings.h"

namespace zaruz {

enum class Mode {
  menu,         // the full-screen menu
  help,         // the usage on standard output
  version,      // "zaruz X.Y.Z" on standard output
  show,         // the settings as text on standard output
  set,          // the settings given by --set or --set-from, without any screen
  usage_error,  // what was wrong is in the diagnostic
};

enum class OptionId { help, version, show, set, set_from };

// What an option's value is, for the parser (whether it takes one) and for the
// shell completions (what to offer for it).
enum class OptionValue {
  none,     // takes no value
  setting,  // NAME=VALUE, one of SETTINGS
  file,     // a file name; "-" is standard input
};

// Each option once, with its help line; the parser, --help and the shell
// completions read this table.
struct Option {
  OptionId id;
  char short_name;  // 0: none
  std::string_view long_name;
  OptionValue value;
  std::string_view value_name;  // shown in --help; empty when the option takes no value
  std::string_view help;
};

inline constexpr std::array<Option, 5> OPTIONS = {{
    {OptionId::help, 'h', "help", OptionValue::none, "", "print this help and exit"},
    {OptionId::version, 'V', "version", OptionValue::none, "", "print the version and exit"},
    {OptionId::show, 0, "show", OptionValue::none, "", "print the settings, one name=value per line"},
    {OptionId::set, 0, "set", OptionValue::setting, "NAME=VALUE",
     "change a setting without any screen; may be repeated"},
    {OptionId::set_from, 0, "set-from", OptionValue::file, "FILE",
     "the same from name=value lines in FILE ('-': stdin)"},
}};

// What the command line asks for. The strings are the caller's arguments, which
// must outlive it.
struct CommandLine {
  Mode mode = Mode::menu;
  const char* path = nullptr;      // the target or its folder; none: the current folder
  const char* set_from = nullptr;  // the settings text for --set-from; "-" is standard input
  SettingChanges changes;          // from the --set arguments, each checked already
};

// Reads the arguments after the program's name. Options may come before and after
// PATH; "--" ends them; a long option takes its value as the next argument or after
// "=". Every --set is parsed here, so a bad one is a usage error before any file is
// opened. On a usage error the mode is usage_error and `diagnostic` holds its lines.
CommandLine parse_command_line(std::span<char* const> arguments, Diagnostic& diagnostic);

// The text of --help and of --version, each ending in a line end.
std::string_view usage_text();
std::string_view version_text();

}  // namespace zaruz

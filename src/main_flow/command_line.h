#pragma once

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

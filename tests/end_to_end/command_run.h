#pragma once

// The real `zaruz` as a script runs it: no terminal anywhere, standard input from a
// string, standard output and error captured apart.

#include <filesystem>
#include <string>
#include <vector>

namespace zaruz::e2e {

// What --show prints for the generator's demo target.
inline const std::string DEMO_SETTINGS =
    "drive1=C\n"
    "drive2=D\n"
    "sort=filename-dirs-first\n"
    "archive=off\n"
    "novice-menu=yes\n"
    "color-upper=white/blue\n"
    "color-middle=light-gray/blue\n"
    "color-lower=black/cyan\n"
    "color-lower-letters=yellow/cyan\n"
    "color-front-mark=yellow/blue\n"
    "color-marked=black/light-gray\n"
    "color-selector=white/red\n"
    "mono-shading=normal\n"
    "time=on\n"
    "time-seconds=yes\n";

struct CommandResult {
  int status = -1;  // the exit status; 128 + N when signal N ended it
  std::string out;
  std::string err;
};

// Runs `wrapper` (first word a full path) then zaruz with `arguments` in `directory`,
// with `input` on standard input, and waits for it to end. A `closed_descriptor` of
// 0, 1 or 2 is closed before the program starts, as after "2>&-" in a shell; what
// would have gone through it is not captured.
CommandResult run_zaruz(const std::vector<std::string>& arguments, const std::filesystem::path& directory,
                        const std::string& input = "", const std::vector<std::string>& wrapper = {},
                        int closed_descriptor = -1);

}  // namespace zaruz::e2e

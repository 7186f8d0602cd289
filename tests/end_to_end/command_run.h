#pragma once

// The real `zaruz` as a script runs it: no terminal anywhere, standard input from a
// string, standard output and error captured apart.

#include <filesystem>
#include <string>
#include <vector>

namespace zaruz::e2e {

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

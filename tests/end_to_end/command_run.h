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
// with `input` on standard input, and waits for it to end.
CommandResult run_zaruz(const std::vector<std::string>& arguments, const std::filesystem::path& directory,
                        const std::string& input = "", const std::vector<std::string>& wrapper = {});

}  // namespace zaruz::e2e

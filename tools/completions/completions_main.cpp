// zaruz_completions SHELL OUTPUT: writes zaruz's completion script for SHELL
// (bash, zsh or fish) to OUTPUT.
#include <cstdio>
#include <fstream>
#include <string>

#include "completions/completions.h"

// Exits with 2 for wrong usage or an unknown shell, before OUTPUT is opened, and with 1 when
// writing fails.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: zaruz_completions bash|zsh|fish OUTPUT\n", stderr);
    return 2;
  }
  const std::string shell = argv[1];
  std::string script;
  if (shell == "bash") {
    script = zaruz::completions::bash_script();
  } else if (shell == "zsh") {
    script = zaruz::completions::zsh_script();
  } else if (shell == "fish") {
    script = zaruz::completions::fish_script();
  } else {
    std::fprintf(stderr, "zaruz_completions: no completion for the shell '%s'\n", argv[1]);
    return 2;
  }
  // Binary mode keeps the line ends as "\n" on any platform.
  std::ofstream out(argv[2], std::ios::binary);
  out << script;
  // Closing flushes the buffer, so the check below also sees a late write error.
  out.close();
  if (!out) {
    std::perror(argv[2]);
    return 1;
  }
  return 0;
}

#include "system/terminal_platform.h"
#include "main_flow/main_flow.h"
#include "system/posix_file_api.h"

int main() {
  zaruz::TerminalPlatform terminal;
  zaruz::PosixFileApi files;
  int status = 0;
  {
    zaruz::RunState state(terminal, files);
    status = zaruz::run_program(state);
  }
  terminal.restore();
  return status;
}

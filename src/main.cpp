#include "console/terminal/terminal_platform.h"
#include "main_flow/main_flow.h"
#include "options_store/file_api.h"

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

// make_vz_exe PATH: writes a synthetic "vz.exe" with the options marker and a block
// of plausible settings, for trying the program out.
#include <cstdio>

#include "target_generator/target_generator.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_vz_exe PATH\n", stderr);
    return 2;
  }
  const auto bytes = zaruz::fixture::make_target(zaruz::fixture::DEMO_TARGET_SIZE, zaruz::fixture::DEMO_SIGNATURE_AT);
  if (!zaruz::fixture::write_file(argv[1], bytes)) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}

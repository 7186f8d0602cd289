#!/usr/bin/env bash
# Builds a release zaruz (no sanitizers) with the benchmark in build/bench, makes a
# demo "vz.exe" with our own generator, and prints the benchmark's table: the real
# zaruz in an 80 x 25 pty next to dialog and whiptail. Extra arguments go to the
# benchmark (such as --runs 20).
set -euo pipefail
cd "$(dirname "$0")/.."

# kitty-terminfo: the xterm-kitty row.
bash scripts/install_packages.sh dialog whiptail kitty-terminfo
build=build/bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZARUZ_SANITIZE=OFF -DZARUZ_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target zaruz zaruz_alloc_count zaruz_bench make_vz_exe >/dev/null
demo="$build/demo"
mkdir -p "$demo"
"$build/tools/make_vz_exe" "$demo/vz.exe"
exec "$build/bench/zaruz_bench" --demo "$demo" --zaruz "$build/src/zaruz" \
  --shim "$build/bench/libzaruz_alloc_count.so" --dialog "$(command -v dialog)" --whiptail "$(command -v whiptail)" "$@"

#!/usr/bin/env bash
# Builds a release zaruz, makes demo/ with a synthetic "vz.exe" from our own
# generator, and runs zaruz there in this terminal.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install_packages.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DZARUZ_BUILD_TESTS=OFF >/dev/null
cmake --build build/release -j"$(nproc)" --target zaruz make_vz_exe >/dev/null
mkdir -p demo
[ -f demo/vz.exe ] || build/release/tools/make_vz_exe demo/vz.exe
cd demo
exec ../build/release/src/zaruz

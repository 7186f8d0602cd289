#!/usr/bin/env bash
# Builds a release zaruz with everything `cmake --install build/release` installs,
# makes demo/ with a synthetic "vz.exe" from our own generator, and runs zaruz there
# in this terminal. Needs only the build's packages, and root only to install them.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install_packages.sh build
echo "building zaruz (about 15 s)..."
log=$(mktemp)
if ! { cmake --preset release && cmake --build --preset release -j"$(nproc)"; } >"$log" 2>&1; then
  cat "$log"
  rm -f "$log"
  echo "the build failed"
  exit 1
fi
rm -f "$log"
mkdir -p demo
[ -f demo/vz.exe ] || build/release/tools/make_vz_exe demo/vz.exe
cd demo
exec ../build/release/src/zaruz

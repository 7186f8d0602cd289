#!/usr/bin/env bash
# Builds a release zaruz with everything `cmake --install build/release` installs,
# makes demo/ with a synthetic "vz.exe" from our own generator, and runs zaruz there
# in this terminal. Needs only the build's packages, and root only to install them.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install_packages.sh build
# The build says that it builds only when it does: before the first configure, or
# at its first step that makes something ("[ 40%] Building ..."). A build with
# nothing to do only lists its targets as built, and says nothing here.
announce() { echo "building zaruz (about 15 s)..."; }
# Passes the build's output on, and announces the build on descriptor 3 at its first
# step unless $1 says that it was announced already.
announce_at_work() {
  local announced=$1 line step='^\[ *[0-9]+%\] '
  while IFS= read -r line; do
    if [ -z "$announced" ] && [[ $line =~ $step && $line != *"] Built target "* ]]; then
      announce >&3
      announced=yes
    fi
    printf '%s\n' "$line"
  done
}
announced=""
if [ ! -f build/release/CMakeCache.txt ]; then
  announce
  announced=yes
fi
log=$(mktemp)
if ! { cmake --preset release >"$log" 2>&1 &&
  cmake --build --preset release -j"$(nproc)" 2>&1 | announce_at_work "$announced" >>"$log"; } 3>&1; then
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

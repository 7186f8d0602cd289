#!/usr/bin/env bash
# The formatter and the linter over the project's own sources: clang-format must
# find nothing to change, and clang-tidy (.clang-tidy) nothing to report in src/.
# Needs a configured build with compile_commands.json (the dev preset writes one).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/dev}
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror
# GCC's own warning options are unknown to clang's front end.
git ls-files 'src/*.cpp' | xargs -P"$(nproc)" -n4 clang-tidy -p "$build" --quiet \
  --extra-arg=-Wno-unknown-warning-option 2> >(grep -v 'warnings generated\.$' >&2)
echo "lint: clean"

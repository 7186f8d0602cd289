#!/usr/bin/env bash
# Builds everything under AddressSanitizer and UndefinedBehaviorSanitizer and runs
# the whole test suite, checks the format and the linter, then runs the fuzz targets
# for a bounded time, then checks the Debian package by installing and running it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install_packages.sh
jobs=$(nproc)
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Debug -DZARUZ_SANITIZE=ON -DZARUZ_WERROR=ON -DZARUZ_BUILD_TESTS=ON \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
cmake --build build/test -j"$jobs"
ctest --test-dir build/test --output-on-failure -j"$jobs"
bash scripts/lint.sh build/test
bash scripts/fuzz.sh
bash scripts/package_check.sh

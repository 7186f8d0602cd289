#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time
# (FUZZ_SECONDS, 60 by default) from its seed corpus; any finding fails.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install_packages.sh clang libclang-rt-14-dev
seconds=${FUZZ_SECONDS:-60}
build=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARUZ_BUILD_TESTS=OFF -DZARUZ_FUZZ=ON -DZARUZ_SANITIZE=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzzers

for target in $(cat "$build/tests/fuzz/targets.txt"); do
  name=${target%_fuzzer}
  work=$(mktemp -d)
  cp -r "tests/fuzz/corpus/$name/." "$work/"
  echo "== $target for ${seconds}s"
  status=0
  "$build/tests/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 -max_len=8192 "$work" \
    >"$work.log" 2>&1 || status=$?
  grep -E '^stat::(number_of_executed_units|peak_rss_mb)|DONE|ERROR|SUMMARY|Test unit written' "$work.log" || true
  if [ "$status" -ne 0 ]; then
    tail -n 60 "$work.log"
    echo "$target found a fault (exit status $status)"
    exit 1
  fi
  rm -rf "$work" "$work.log"
done

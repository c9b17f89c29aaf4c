#!/usr/bin/env bash
# Longer fuzzing runs than the test command's few seconds: scripts/fuzz.sh [SECONDS per fuzzer].
# New inputs that widen coverage stay in build/fuzz/corpus-*; crashes are written to the
# working directory as crash-* files.
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-600}
scripts/setup.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"
for name in settings_text ipc_walk; do
  case $name in
    settings_text) seeds=tests/fuzz/corpus/settings ;;
    ipc_walk) seeds=tests/fuzz/corpus/ipc ;;
  esac
  work=build/fuzz/corpus-$name
  mkdir -p "$work"
  echo "== ${name}_fuzz for ${seconds}s"
  "build/fuzz/tests/fuzz/${name}_fuzz" -max_total_time="$seconds" -print_final_stats=1 "$work" "$seeds"
done

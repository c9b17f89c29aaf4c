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
while read -r program seeds; do
  name=$(basename "$program")
  work=build/fuzz/corpus-$name
  mkdir -p "$work"
  echo "== $name for ${seconds}s"
  "build/fuzz/$program" -max_total_time="$seconds" -print_final_stats=1 "$work" "$seeds"
done <<'LIST'
tests/fuzz/settings_text_fuzz tests/fuzz/corpus/settings
tests/fuzz/ipc_walk_fuzz tests/fuzz/corpus/ipc
tests/module_double/module_double_fuzz tests/module_double/fuzz_corpus
LIST

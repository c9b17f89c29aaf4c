#!/usr/bin/env bash
# Longer fuzzing runs than the test command's few seconds:
#   scripts/fuzz.sh [--parallel] [SECONDS per fuzzer, default 600]
# Every fuzzer runs for SECONDS, one after the other (--parallel: all at once, a core each),
# over its committed seeds and a corpus of its own, build/fuzz/corpus-NAME, that keeps the
# inputs that widened coverage. Its output goes to build/fuzz/logs/NAME.log; crash, leak,
# timeout and out-of-memory inputs to build/fuzz/artifacts/NAME/. At the end one line per
# fuzzer: execs/s, coverage and peak memory from libFuzzer's final stats. The exit code is 1
# when any fuzzer reported a fault.
set -eu
cd "$(dirname "$0")/.."
parallel=0
if [ "${1:-}" = --parallel ]; then
  parallel=1
  shift
fi
seconds=${1:-600}
jobs=${JOBS:-$(nproc)}

# The apt-based set-up only when the fuzz tree lacks something: clang, its libFuzzer runtime,
# or whatever its configuration looks for.
fuzz_tree_ready() {
  command -v cmake >/dev/null && command -v clang++ >/dev/null &&
    [ -f "$(clang++ -print-runtime-dir)/libclang_rt.fuzzer-x86_64.a" ] &&
    cmake --preset fuzz >/dev/null 2>&1
}
if ! fuzz_tree_ready; then
  scripts/setup.sh
  cmake --preset fuzz >/dev/null
fi
cmake --build --preset fuzz -j "$jobs"

# Every fuzzer the tree builds, as its configure listed them.
mapfile -t targets < <(grep -v '^#' build/fuzz/fuzz-targets.txt)

run_one() { # program seeds
  local name work artifacts
  name=$(basename "$1")
  work=build/fuzz/corpus-$name
  artifacts=build/fuzz/artifacts/$name/
  mkdir -p "$work" "$artifacts" build/fuzz/logs
  "build/fuzz/$1" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$artifacts" \
    "$work" "$2" >"build/fuzz/logs/$name.log" 2>&1
}

# One line from a run's log: its final stats, or what went wrong and where the input lies.
summary() { # name exit-code
  local log=build/fuzz/logs/$1.log
  local done_line execs rss
  done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1)
  execs=$(sed -n 's/^stat::average_exec_per_sec:[[:space:]]*//p' "$log" | tail -n 1)
  rss=$(sed -n 's/^stat::peak_rss_mb:[[:space:]]*//p' "$log" | tail -n 1)
  if [ "$2" -eq 0 ]; then
    printf '%-20s ok     %8s execs/s  cov %s ft %s  peak RSS %s MB\n' "$1" "${execs:-?}" \
      "$(sed -n 's/.* cov: \([0-9]*\) .*/\1/p' <<<"$done_line")" \
      "$(sed -n 's/.* ft: \([0-9]*\) .*/\1/p' <<<"$done_line")" "${rss:-?}"
  else
    printf '%-20s FAILED (exit code %s): %s\n' "$1" "$2" \
      "$(grep -m 1 -E 'ERROR: libFuzzer|ERROR: AddressSanitizer|runtime error|Test unit written' "$log" || echo "see $log")"
    grep -E 'Test unit written' "$log" | sed 's/^/    /' || true
  fi
}

echo "== every fuzzer for ${seconds}s$([ $parallel -eq 1 ] && echo ', all at once')"
names=()
pids=()
codes=()
for entry in "${targets[@]}"; do
  read -r program seeds <<<"$entry"
  names+=("$(basename "$program")")
  if [ $parallel -eq 1 ]; then
    run_one "$program" "$seeds" &
    pids+=($!)
  else
    echo "   $(basename "$program")"
    rc=0
    run_one "$program" "$seeds" || rc=$?
    codes+=("$rc")
  fi
done
for pid in "${pids[@]}"; do
  rc=0
  wait "$pid" || rc=$?
  codes+=("$rc")
done

failed=0
for i in "${!names[@]}"; do
  summary "${names[$i]}" "${codes[$i]}"
  [ "${codes[$i]}" -eq 0 ] || failed=1
done
exit $failed

#!/usr/bin/env bash
# Longer fuzzing runs than the test command's few seconds:
#   scripts/fuzz.sh [--parallel] [SECONDS per fuzzer, default 600]
#   scripts/fuzz.sh --merge      the inputs the runs kept, minimised, into the committed seeds
#   scripts/fuzz.sh --coverage   replays each fuzzer's seeds and kept inputs in a build with
#                                clang's source coverage: line and branch figures of its files
# Every fuzzer runs for SECONDS, one after the other (--parallel: as many at once as there are
# cores, or JOBS), over its committed seeds and a corpus of its own, build/fuzz/corpus-NAME,
# that keeps the inputs that widened coverage. Each input gets at most a few seconds and the
# length its target takes; the text grammars have a dictionary. AddressSanitizer's quarantine is
# kept small, so that the resident memory shows growth rather than the quarantine filling. A
# run's output goes to build/fuzz/logs/NAME.log; crash, leak, timeout and out-of-memory inputs to
# build/fuzz/artifacts/NAME/. At the end one line per fuzzer from libFuzzer's final stats. The
# exit code is 1 when any fuzzer reported a fault.
set -eu
cd "$(dirname "$0")/.."
mode=run
parallel=0
case "${1:-}" in
--parallel)
  parallel=1
  shift
  ;;
--merge | --coverage)
  mode=${1#--}
  shift
  ;;
esac
seconds=${1:-600}
jobs=${JOBS:-$(nproc)}
at_once=$(nproc)
[ "$jobs" -lt "$at_once" ] && at_once=$jobs
[ $parallel -eq 1 ] || at_once=1
timeout_s=5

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

# Every fuzzer the tree builds, as its configure listed them: program, committed seeds, longest
# input, dictionary (- for none), the files it is meant to reach.
mapfile -t targets < <(grep -v '^#' build/fuzz/fuzz-targets.txt)

if [ "$mode" = coverage ]; then
  # Every input once (-runs=0 replays the folders and stops), each target's profile apart.
  cmake --preset fuzz-coverage >/dev/null
  cmake --build --preset fuzz-coverage -j "$jobs"
  out=build/fuzz-coverage/profiles
  rm -rf "$out"
  mkdir -p "$out"
  for entry in "${targets[@]}"; do
    read -r -d '' program seeds max_len dict files <<<"$entry" || true
    name=$(basename "$program")
    work=build/fuzz/corpus-$name
    mkdir -p "$work"
    LLVM_PROFILE_FILE="$out/$name-%p.profraw" "build/fuzz-coverage/$program" -runs=0 \
      -max_len="$max_len" "$seeds" "$work" >"$out/$name.log" 2>&1
    llvm-profdata-14 merge -sparse "$out/$name"-*.profraw -o "$out/$name.profdata"
    echo "== $name: $(find "$seeds" -type f | wc -l) seeds, $(find "$work" -type f | wc -l) kept inputs"
    # shellcheck disable=SC2086 # files is a list
    llvm-cov-14 report "build/fuzz-coverage/$program" -instr-profile="$out/$name.profdata" \
      -show-region-summary=false -show-functions=false $files | sed "s|^$PWD/||"
  done
  exit 0
fi
cmake --build --preset fuzz -j "$jobs"
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=16:malloc_context_size=10}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

if [ "$mode" = merge ]; then
  # libFuzzer's merge adds to the seeds only what widens their coverage, each input at most once.
  mkdir -p build/fuzz/logs
  for entry in "${targets[@]}"; do
    read -r -d '' program seeds max_len dict files <<<"$entry" || true
    name=$(basename "$program")
    work=build/fuzz/corpus-$name
    [ -d "$work" ] || continue
    before=$(find "$seeds" -type f | wc -l)
    "build/fuzz/$program" -merge=1 -max_len="$max_len" -timeout="$timeout_s" "$seeds" "$work" \
      >"build/fuzz/logs/$name-merge.log" 2>&1
    echo "$name: $before seeds, $(find "$seeds" -type f | wc -l) after the merge"
  done
  exit 0
fi

run_one() { # program seeds max_len dict
  local name work artifacts dict_arg=()
  name=$(basename "$1")
  work=build/fuzz/corpus-$name
  artifacts=build/fuzz/artifacts/$name/
  mkdir -p "$work" "$artifacts" build/fuzz/logs
  [ "$4" = - ] || dict_arg=(-dict="$4")
  "build/fuzz/$1" -max_total_time="$seconds" -timeout="$timeout_s" -max_len="$3" \
    "${dict_arg[@]}" -print_final_stats=1 -artifact_prefix="$artifacts" \
    "$work" "$2" >"build/fuzz/logs/$name.log" 2>&1
}

stat_of() { # log name
  sed -n "s/^stat::$2:[[:space:]]*//p" "$1" | tail -n 1
}

# One line from a run's log: its final stats, or what went wrong and where the input lies.
summary() { # name exit-code
  local log=build/fuzz/logs/$1.log
  local last first corpus findings
  last=$(grep -E '^#[0-9]+[[:space:]]+(DONE|pulse|NEW|REDUCE|INITED)' "$log" | tail -n 1)
  first=$(grep -E '^#[0-9]+[[:space:]]+INITED' "$log" | head -n 1)
  corpus=$(find "build/fuzz/corpus-$1" -type f | wc -l)
  findings=$(grep -c 'Test unit written' "$log" || true)
  printf '%-20s %-6s %11s runs %7s/s  cov %5s ft %6s  corpus %5s (+%s new)  slowest %ss  findings %s  rss %s -> %s MB\n' \
    "$1" "$([ "$2" -eq 0 ] && echo ok || echo FAILED)" "$(stat_of "$log" number_of_executed_units)" \
    "$(stat_of "$log" average_exec_per_sec)" \
    "$(sed -n 's/.* cov: \([0-9]*\) .*/\1/p' <<<"$last")" \
    "$(sed -n 's/.* ft: \([0-9]*\) .*/\1/p' <<<"$last")" "$corpus" \
    "$(stat_of "$log" new_units_added)" "$(stat_of "$log" slowest_unit_time_sec)" "$findings" \
    "$(sed -n 's/.* rss: \([0-9]*\)Mb.*/\1/p' <<<"$first")" "$(stat_of "$log" peak_rss_mb)"
  if [ "$2" -ne 0 ]; then
    printf '    exit code %s: %s\n' "$2" \
      "$(grep -m 1 -E 'ERROR: libFuzzer|ERROR: AddressSanitizer|runtime error' "$log" || echo "see $log")"
    grep -E 'Test unit written' "$log" | sed 's/^/    /' || true
  fi
}

echo "== every fuzzer for ${seconds}s, $at_once at once, ASAN_OPTIONS=$ASAN_OPTIONS"
declare -A code_of name_of
names=()
running=0
for entry in "${targets[@]}"; do
  read -r -d '' program seeds max_len dict files <<<"$entry" || true
  name=$(basename "$program")
  names+=("$name")
  if [ "$running" -ge "$at_once" ]; then
    rc=0
    wait -n -p done_pid || rc=$?
    code_of[${name_of[$done_pid]}]=$rc
    running=$((running - 1))
  fi
  echo "   $name"
  run_one "$program" "$seeds" "$max_len" "$dict" &
  name_of[$!]=$name
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  rc=0
  wait -n -p done_pid || rc=$?
  code_of[${name_of[$done_pid]}]=$rc
  running=$((running - 1))
done

failed=0
for name in "${names[@]}"; do
  summary "$name" "${code_of[$name]}"
  [ "${code_of[$name]}" -eq 0 ] || failed=1
done
exit $failed

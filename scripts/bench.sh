#!/usr/bin/env bash
# Every benchmark, each printing its figures (nothing passes or fails on them): the IPC client's,
# natively and under Wine, the main loop's at a display's refresh (a model), then the whole
# gauge's under Wine on each platform of tests/wine/wine-run.sh (this machine's Wine 8, Wine 10,
# Wine 10 with DXVK), one after the other, and the three side by side. Needs both build trees
# (scripts/build.sh). The whole gauge's bench is tests/wine/gauge_bench.cpp; a step of it that
# cannot be done fails the run, with what it saw.
#
#   scripts/bench.sh [CHANGES] [STARTS] [HANGS]   the gauge's airspeed changes, starts and hangs
#                                                 (240, 7 and 12)
#
# QUILL_BENCH_PLATFORMS names the platforms (default "wine8 wine10 wine10-dxvk"). Each one's
# table is kept in build/bench/gauge-PLATFORM.txt.
set -u -o pipefail
cd "$(dirname "$0")/.."
rc=0
tests/ipc/run_bench.sh || rc=1
echo
tests/app/run_refresh_bench.sh || rc=1
platforms=(${QUILL_BENCH_PLATFORMS:-wine8 wine10 wine10-dxvk})
mkdir -p build/bench
tree=$PWD/build/windows
for f in "$tree/tests/wine/gauge_bench.exe" "$tree/quillmore-version.txt"; do
  [ -f "$f" ] || { echo "bench: $f missing; run scripts/build.sh first" >&2; exit 2; }
done
# The programs and folders the bench program reads from its environment (tests/wine/wine_driver.h).
export QUILL_GAUGE_EXE=${QUILL_GAUGE_EXE:-$tree/src/app/TAS Quillmore.exe}
export QUILL_MODULE_EXE=$tree/tools/module_double/module_double.exe
export QUILL_VERSION_FILE=$tree/quillmore-version.txt
failed=()
for platform in "${platforms[@]}"; do
  echo
  env=$tree/wine
  [ "$platform" = wine8 ] || env=$tree/wine-$platform
  runs=$PWD/build/bench/runs-$platform
  mkdir -p "$runs"
  # In a subshell: the platform's environment (`around` brings it up when it is not, and stops
  # it again) and the program's Linux standard error, where Wine writes the gauge's fps trace, in
  # a file of its own (QUILL_WINE_TRACE). Output to files, not pipes, which Wine's helpers may
  # hold.
  (
    export QUILL_WINE_PLATFORM=$platform QUILL_WINE_ENV=$env QUILL_RUNS_DIR=$runs
    export QUILL_WINE_TRACE=$runs/wine-stderr.txt
    tests/wine/wine-run.sh around sh -c 'exec "$WINE_BIN" "$@" </dev/null >"$QUILL_RUNS_DIR/bench.out" 2>"$QUILL_WINE_TRACE"' \
      sh "$tree/tests/wine/gauge_bench.exe" "$@"
    rc=$?
    tr -d '\r' <"$runs/bench.out"
    [ $rc -eq 0 ] || echo "bench: $platform failed (exit code $rc); Wine's messages: $QUILL_WINE_TRACE"
    exit $rc
  ) >"build/bench/gauge-$platform.txt" 2>&1
  rc_platform=$?
  cat "build/bench/gauge-$platform.txt"
  [ $rc_platform -eq 0 ] || failed+=("$platform")
done

# The figures a pilot compares, one column per platform.
echo
printf '%-58s' "figure"
printf ' %22s' "${platforms[@]}"
echo
for row in "(a) module sets airspeed -> needle on screen, median" \
  "(a) module sets airspeed -> needle on screen, 95th percentile" \
  "(b) gauge CPU per second, link up, steady airspeed" \
  "(b) gauge CPU per second, link up, demo flight" \
  "(b) gauge CPU per second, link down (lamp)" \
  "(b)   frames presented per second, up / demo / down" \
  "(b)   gauge CPU per frame, up / demo / down" \
  "(c) process start -> first frame, median" \
  "(d) polling worker exchanges per second, median of 5 s"; do
  printf '%-58s' "${row:0:58}"
  for platform in "${platforms[@]}"; do
    value=$(grep -F "$row" "build/bench/gauge-$platform.txt" 2>/dev/null | head -n 1 | cut -c74-)
    printf ' %22s' "${value:--}"
  done
  echo
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "bench: FAILED on ${failed[*]}: what the run saw is above and in build/bench/gauge-PLATFORM.txt"
  rc=1
fi
exit $rc

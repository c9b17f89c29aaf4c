#!/usr/bin/env bash
# Every benchmark, each printing its figures (nothing passes or fails on them): the IPC client's,
# natively and under Wine, the main loop's at a display's refresh (a model), then the whole
# gauge's under Wine on each platform of tests/wine/wine-run.sh (this machine's Wine 8, Wine 10,
# Wine 10 with DXVK), one after the other, and the three side by side. Needs both build trees
# (scripts/build.sh).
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
for platform in "${platforms[@]}"; do
  echo
  QUILL_WINE_PLATFORM=$platform tests/wine/gauge_bench.sh "$@" 2>&1 | tee "build/bench/gauge-$platform.txt"
  [ "${PIPESTATUS[0]}" -eq 0 ] || rc=1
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
exit $rc

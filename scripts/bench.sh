#!/usr/bin/env bash
# Every benchmark, each printing its figures (nothing passes or fails on them): the IPC client's,
# natively and under Wine, the main loop's at a display's refresh (a model), then the whole
# gauge's under Wine. Needs both build trees (scripts/build.sh).
#
#   scripts/bench.sh [CHANGES] [STARTS] [HANGS]   the gauge's airspeed changes, starts and hangs
#                                                 (240, 7 and 12)
set -u -o pipefail
cd "$(dirname "$0")/.."
rc=0
tests/ipc/run_bench.sh || rc=1
echo
tests/app/run_refresh_bench.sh || rc=1
echo
tests/wine/gauge_bench.sh "$@" || rc=1
exit $rc

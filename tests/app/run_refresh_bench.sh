#!/usr/bin/env bash
# Prints the refresh model's figures: the main loop at 60 and 144 Hz with a driver queue of 1 and
# of 3 frames, natively, then its rows without a refresh under Wine (where the program's own
# sleeps are Wine's), to be set beside the Wine bench's frames per second. Needs both build
# trees (scripts/build.sh). Brings the Windows tree's Wine environment up if it is not up, and
# stops it again afterwards in that case.
#
#   tests/app/run_refresh_bench.sh [SECONDS]    each take-off roll run (steps twice as long); 4
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
native=$root/build/native/tests/app/refresh_model_bench
windows=$root/build/windows/tests/app/refresh_model_bench.exe
for f in "$native" "$windows"; do
  [ -x "$f" ] || { echo "run_refresh_bench: $f missing; run scripts/build.sh first" >&2; exit 2; }
done

rc=0
"$native" --seconds "${1:-4}" || rc=1
echo
echo "the same loop under Wine, without a refresh:"
export QUILL_WINE_ENV=$root/build/windows/wine
was_up=0
[ -f "$QUILL_WINE_ENV/started" ] && was_up=1
"$root/tests/wine/wine-run.sh" "$windows" --check --seconds "${1:-4}" || rc=1
[ $was_up -eq 1 ] || "$root/tests/wine/wine-run.sh" stop
exit $rc

#!/usr/bin/env bash
# The end of the session ends every program of its prefix, the test program too, so it is made
# here, from Linux, between two steps of tests/app/wine/gauge_session_wine_test.cpp; then the
# program runs once more for its other tests. In a prefix of its own (its registration), brought
# up around this script by `wine-run.sh around`.
#
#   gauge_session_wine.sh PROGRAM.exe
set -u
run=${QUILL_WINE_RUN:?}
prog=$1
QUILL_SESSION_STEP=before "$run" "$prog" || exit 1
echo "== the end of the session: wineboot --end-session --force"
"$WINE_BIN" wineboot --end-session --force </dev/null || { echo "FAIL: wineboot --end-session"; exit 1; }
QUILL_SESSION_STEP=after "$run" "$prog" || exit 1
"$run" "$prog"

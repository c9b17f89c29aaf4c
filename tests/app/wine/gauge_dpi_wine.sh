#!/usr/bin/env bash
# A gauge test program at 100, 125, 150, 200 and 300 % display scale (or the DPIs
# QUILL_GAUGE_DPIS lists), one after another: Wine reads the prefix's DPI when its server starts,
# which only Linux can do between two programs, so the scale is set here and the program
# (tests/app/wine/gauge_dpi_wine_test.cpp, gauge_size_wine_test.cpp) runs once at each, told it
# in QUILL_DPI, with a runs folder of its own for each. In a prefix and on a screen of their own
# (the registration), brought up around this script by `wine-run.sh around`.
#
#   gauge_dpi_wine.sh PROGRAM.exe
set -u
run=${QUILL_WINE_RUN:?}
runs=${QUILL_RUNS_DIR:?}
prog=$1
rc=0
for dpi in ${QUILL_GAUGE_DPIS:-96 120 144 192 288}; do
  echo "== $dpi dpi"
  "$run" dpi "$dpi" >/dev/null || { echo "FAIL: LogPixels $dpi not taken"; exit 1; }
  QUILL_DPI=$dpi QUILL_RUNS_DIR=$runs/$dpi-dpi "$run" "$prog" || rc=1
done
exit $rc

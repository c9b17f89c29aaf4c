#!/usr/bin/env bash
# The gauge at 100, 125, 150, 200 and 300 % display scale (or the DPIs QUILL_GAUGE_DPIS lists),
# one after another: Wine reads the
# prefix's DPI when its server starts, which only Linux can do between two programs, so the scale
# is set here and tests/app/wine/gauge_dpi_wine_test.cpp runs once at each. In a prefix and on a
# screen of their own (its registration), brought up around this script by `wine-run.sh around`.
#
#   gauge_dpi_wine.sh PROGRAM.exe
set -u
run=${QUILL_WINE_RUN:?}
prog=$1
rc=0
for dpi in ${QUILL_GAUGE_DPIS:-96 120 144 192 288}; do
  echo "== $dpi dpi"
  "$run" dpi "$dpi" >/dev/null || { echo "FAIL: LogPixels $dpi not taken"; exit 1; }
  QUILL_DPI=$dpi "$run" "$prog" || rc=1
done
exit $rc

#!/usr/bin/env bash
# Every test of the gauge: set-up, the builds, the native tests, then the Windows tests under Wine
# (the 32-bit tree runs the subset its test preset selects), each tree's on this machine's Wine 8
# and a chosen few on Wine 10 and on DXVK, in a Debian 13 system made here once for every tree
# and clone (tests/wine/wine10-root.sh). JOBS caps the builds' and CTest's parallel jobs
# (default: the number of cores).
set -u -o pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh || exit 1
scripts/build.sh || exit 1
jobs=${JOBS:-$(nproc)}
rc=0
echo "== native tests"
ctest --preset native -j "$jobs" || rc=1
echo "== the Debian 13 system for the tests on Wine 10 and DXVK"
started=$SECONDS
if root=$(tests/wine/wine10-root.sh); then
  echo "test: $root, ready after $((SECONDS - started)) s"
else
  echo "test: no Wine 10 system: the tests on Wine 10 and DXVK will fail"
  rc=1
fi
echo "== Windows tests under Wine"
ctest --preset windows -j "$jobs" || rc=1
echo "== 32-bit Windows tests under Wine"
ctest --preset windows32 -j "$jobs" || rc=1
echo "== fuzzers, a few seconds each (clang, AddressSanitizer, UBSan)"
{ cmake --preset fuzz >/dev/null && cmake --build --preset fuzz -j "$jobs"; } || exit 1
ctest --preset fuzz -j "$jobs" || rc=1
exit $rc

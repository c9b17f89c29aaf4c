#!/usr/bin/env bash
# The soak by hand, on the Windows build tree's programs: scripts/soak.sh DURATION (3600 for an
# hour; the test command runs a minute of it). Its runs go to build/soak.
root=$(cd "$(dirname "$0")/.." && pwd)
b=$root/build/windows
exec env QUILL_SOAK_S="${1:?usage: scripts/soak.sh DURATION}" \
  QUILL_GAUGE_EXE="$b/src/app/TAS Quillmore.exe" QUILL_MODULE_EXE="$b/tools/module_double/module_double.exe" \
  QUILL_VERSION_FILE="$b/quillmore-version.txt" QUILL_RUNS_DIR="$root/build/soak" \
  QUILL_WINE_ENV="$b/wine" "$root/tests/wine/wine-run.sh" once "$b/tests/stress/stress_soak_wine.exe"

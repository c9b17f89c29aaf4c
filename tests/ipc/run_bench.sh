#!/usr/bin/env bash
# Prints the IPC client's benchmark figures: the client's own work per exchange natively, then
# exchanges per second under Wine against the module double beside bare message round trips.
# Needs both build trees (scripts/build.sh). Brings the Wine environment of the Windows tree up
# if it is not up, and stops it again afterwards in that case.
#
#   tests/ipc/run_bench.sh [ROUNDS] [EXCHANGES_PER_ROUND]
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
native=$root/build/native/tests/ipc/ipc_bench_native
bench=$root/build/windows/tests/ipc/ipc_bench_wine.exe
module=$root/build/windows/tools/module_double/module_double.exe
for f in "$native" "$bench" "$module"; do
  [ -x "$f" ] || { echo "run_bench: $f missing; run scripts/build.sh first" >&2; exit 2; }
done

rc=0
"$native" || rc=1
echo

export QUILL_WINE_ENV=$root/build/windows/wine
"$root/tests/wine/wine-run.sh" once "$bench" "$module" "${1:-15}" "${2:-2000}" || rc=1
exit $rc

#!/usr/bin/env bash
# Configures and builds the native tree and the Windows trees, 64-bit and 32-bit, JOBS at a time
# (default: the number of cores). A configure that fails shows all that cmake said.
set -eu -o pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
for preset in native windows windows32; do
  out=$(cmake --preset "$preset" 2>&1) || { printf '%s\n' "$out" >&2; exit 1; }
  cmake --build --preset "$preset" -j "$jobs"
done

#!/usr/bin/env bash
# Configures and builds the native tree and the Windows trees, 64-bit and 32-bit, JOBS at a time
# (default: the number of cores).
set -eu -o pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
cmake --preset windows32 >/dev/null
cmake --build --preset windows32 -j "$jobs"

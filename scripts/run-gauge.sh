#!/usr/bin/env bash
# Sets up, builds, then runs the gauge under Wine beside the module double's demo flight: on your
# X display until you close it, or without one for 20 s on a virtual display, with screenshots
# (tests/wine/run_gauge.sh says more).
set -eu -o pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
exec tests/wine/run_gauge.sh

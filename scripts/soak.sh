#!/usr/bin/env bash
# The soak by hand, on the Windows build tree's programs: scripts/soak.sh DURATION (3600 for an
# hour; the test command runs a minute of it).
exec "$(dirname "$0")/../tests/stress/soak_test.sh" "$@"

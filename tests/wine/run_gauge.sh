#!/usr/bin/env bash
# The gauge under Wine beside the module double's demo flight, for a look (scripts/run-gauge.sh
# builds first, then runs this). Both are started as a pilot starts them, each from a folder of
# its own; the probe waits for the gauge's window and what it shows, and closes it, by its exit
# code; the double is told to go through its control file.
#
# With a reachable X display ($DISPLAY): both run on it until you close the gauge; the double is
# stopped then. Without one: both run on a virtual display for about 20 seconds, a few
# screenshots are saved, the gauge is closed the way a user closes it, and the settings file it
# wrote is kept. The gauge's working directory (where it keeps Tarnwick.ini) is
# build/run/gauge-demo. Only what this script starts is stopped.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
tree=$root/build/windows
run_dir=$root/build/run
gauge_exe="$tree/src/app/TAS Quillmore.exe"
module_exe=$tree/tools/module_double/module_double.exe
probe_exe=$tree/tests/wine/wine_probe.exe
for f in "$gauge_exe" "$module_exe" "$probe_exe" "$tree/quillmore-version.txt"; do
  [ -f "$f" ] || { echo "run-gauge: $f is missing (scripts/build.sh builds it)" >&2; exit 2; }
done
title="TAS Quillmore - $(tr -d '\r\n' <"$tree/quillmore-version.txt")"
gauge_window=class:TASQuillmoreGauge
module_control=$run_dir/module/control
gauge_dir=$run_dir/gauge-demo
mkdir -p "$gauge_dir" "$run_dir/module"
# A prefix and (when needed) a virtual display of this script's own, apart from the tests'.
export QUILL_WINE_ENV=$tree/run-wine
wine_run=$root/tests/wine/wine-run.sh
lifetime=600000
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  # The prefix is made once on the virtual display, so its first-run dialogs stay off yours.
  if [ ! -f "$QUILL_WINE_ENV/prefix/system.reg" ]; then
    "$wine_run" start >/dev/null
    "$wine_run" stop
  fi
  export QUILL_OWN_DISPLAY=$DISPLAY
  # The double stays until the gauge has closed.
  lifetime=0
fi
was_up=0
"$wine_run" up && was_up=1
eval "$("$wine_run" env)" || { echo "run-gauge: no Wine environment" >&2; exit 1; }

# Every Windows program is started through wine-run.sh, which runs them as the tests do.
probe() { "$wine_run" "$probe_exe" "$@" </dev/null >/dev/null 2>&1; }

# True while $1 is a job of this shell that has not ended: such a pid cannot be another's yet.
running() { case " $(jobs -pr | tr '\n' ' ') " in *" $1 "*) return 0 ;; esac; return 1; }

# Waits up to $2 seconds for job $1 to end; its exit code, or 124 when it did not.
wait_job() {
  local deadline=$((SECONDS + $2))
  while running "$1"; do
    [ $SECONDS -lt $deadline ] || return 124
    sleep 0.1
  done
  wait "$1"
}

gauge_pid=
module_pid=
# Whatever is still running at the end is asked to close; the environment goes down again if
# this script brought it up.
finish() {
  [ -z "$gauge_pid" ] || ! running "$gauge_pid" || probe close "$gauge_window"
  [ -z "$module_pid" ] || ! running "$module_pid" || echo vanish >>"$module_control"
  [ -z "$gauge_pid" ] || wait_job "$gauge_pid" 20 >/dev/null
  [ -z "$module_pid" ] || wait_job "$module_pid" 20 >/dev/null
  [ "$was_up" -eq 1 ] || "$wine_run" stop
}
trap finish EXIT

# The double's window is hidden, as the simulator module's is: the gauge's link shows it is up.
start_module() {
  : >"$module_control"
  (cd "$run_dir/module" && exec "$wine_run" "$module_exe" --control "$module_control" \
    --lifetime "$lifetime" "$@" </dev/null >"$run_dir/module.out" 2>&1) &
  module_pid=$!
}

start_gauge() {
  (cd "$gauge_dir" && exec "$wine_run" "$gauge_exe" </dev/null >"$run_dir/gauge-demo.out" 2>&1) &
  gauge_pid=$!
  probe window "$gauge_window" 30000 || { echo "run-gauge: no gauge window" >&2; exit 1; }
}

if [ -n "${QUILL_OWN_DISPLAY:-}" ]; then
  echo "run-gauge: the demo flight and the gauge on $DISPLAY; close the gauge to end."
  start_module --demo
  start_gauge
  wait "$gauge_pid"
  echo "run-gauge: the gauge has closed; its settings file: $gauge_dir/Tarnwick.ini"
  exit 0
fi

echo "run-gauge: no display reachable; running on a virtual display ($DISPLAY) for about 20 s."
rm -f "$run_dir"/shot-*.png

# A screenshot of the gauge's window (its frame as Wine draws it) as $run_dir/shot-$1.png.
shot() {
  import -display "$DISPLAY" -window "$title" "$run_dir/shot-$1.png" ||
    { echo "run-gauge: no screenshot of \"$title\"" >&2; exit 1; }
  echo "  $run_dir/shot-$1.png"
}

# The gauge first, so the first picture shows the lamp of a gauge without a simulator; then the
# demo flight from the take-off roll, four times as fast, so 20 s show the climb-out.
start_gauge
probe look "$gauge_window" 10000 lamp=on || { echo "run-gauge: no lamp on the gauge" >&2; exit 1; }
echo "run-gauge: screenshots"
shot 1-no-link
start_module --demo --start 60 --speed 4
probe look "$gauge_window" 30000 lamp=off || { echo "run-gauge: the gauge did not link to the module double" >&2; exit 1; }
for n in 2 3 4 5; do
  sleep 4
  shot "$n-demo"
done
echo "run-gauge: closing the gauge"
probe close "$gauge_window" || { echo "run-gauge: no gauge window to close" >&2; exit 1; }
wait_job "$gauge_pid" 20
rc=$?
gauge_pid=
[ $rc -eq 0 ] || { echo "run-gauge: the gauge ended with exit code $rc" >&2; exit 1; }
echo "run-gauge: the gauge ended with exit code 0"
echo "run-gauge: screenshots in $run_dir (shot-*.png), the settings file it wrote: $gauge_dir/Tarnwick.ini"
tr -d '\r' <"$gauge_dir/Tarnwick.ini" 2>/dev/null | sed 's/^/  /'

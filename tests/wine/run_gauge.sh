#!/usr/bin/env bash
# The gauge under Wine beside the module double's demo flight, for a look (scripts/run-gauge.sh
# builds first, then runs this).
#
# With a reachable X display ($DISPLAY): both run on it until you close the gauge; the double is
# stopped then. Without one: both run on a virtual display for about 20 seconds, a few
# screenshots are saved, the gauge is closed the way a user closes it, and the settings file it
# wrote is kept. The gauge's working directory (where it keeps Tarnwick.ini) is
# build/run/gauge-demo. Only what this script starts is stopped.
root=$(cd "$(dirname "$0")/../.." && pwd)
run_dir=$root/build/run
mkdir -p "$run_dir"
# A prefix and (when needed) a virtual display of this script's own, apart from the tests'.
export QUILL_WINE_ENV=$root/build/windows/run-wine
export QUILL_RUNS_ROOT=$run_dir

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  # The prefix is made once on the virtual display, so its first-run dialogs stay off yours.
  if [ ! -f "$QUILL_WINE_ENV/prefix/system.reg" ]; then
    "$root/tests/wine/wine-run.sh" start >/dev/null
    "$root/tests/wine/wine-run.sh" stop
  fi
  export QUILL_OWN_DISPLAY=$DISPLAY
  # The double stays until the gauge has closed.
  export MODULE_LIFETIME_MS=0
fi
. "$root/tests/wine/wine_lib.sh"

if [ -n "${QUILL_OWN_DISPLAY:-}" ]; then
  echo "run-gauge: the demo flight and the gauge on $DISPLAY; close the gauge to end."
  start_module --demo
  start_gauge demo
  wait "${gauge_lpid[demo]}"
  echo "run-gauge: the gauge has closed; its settings file: $dir/Tarnwick.ini"
  exit 0
fi

echo "run-gauge: no display reachable; running on a virtual display ($DISPLAY) for about 20 s."
rm -f "$run_dir"/shot-*.png
convert_bin=$(command -v convert-im6.q16 || command -v convert)

# A screenshot of the gauge's window, cropped from the screen, as $run_dir/shot-$1.png.
shot() {
  local name=$run_dir/shot-$1.png l t r b
  import -display "$DISPLAY" -window root "$run_dir/screen.png"
  read_window demo
  IFS=, read -r l t r b <<<"$win_rect"
  "$convert_bin" "$run_dir/screen.png" -crop "$((r - l))x$((b - t))+$l+$t" +repage "$name"
  rm -f "$run_dir/screen.png"
  echo "  $name"
}

# The gauge first, so the first picture shows the lamp of a gauge without a simulator; then the
# demo flight from the take-off roll, four times as fast, so 20 s show the climb-out.
rm -rf "$run_dir/gauge-demo.out"
start_gauge demo
sleep 1
echo "run-gauge: screenshots"
shot 1-no-link
start_module --demo --start 60 --speed 4
for n in 2 3 4 5; do
  sleep 4
  shot "$n-demo"
done
echo "run-gauge: closing the gauge"
close_gauge demo
stop_module
echo "run-gauge: the gauge ended with exit code 0"
echo "run-gauge: screenshots in $run_dir (shot-*.png), the settings file it wrote: $dir/Tarnwick.ini"
tr -d '\r' <"$dir/Tarnwick.ini" 2>/dev/null | sed 's/^/  /'

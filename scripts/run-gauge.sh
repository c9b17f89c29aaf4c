#!/usr/bin/env bash
# Sets up, builds, then runs the gauge under Wine beside the module double's demo flight.
#
# With a reachable X display ($DISPLAY): both run on it until you close the gauge; the double is
# stopped then. Without one: both run on a virtual display for about 20 seconds, a few
# screenshots are saved, the gauge is closed the way a user closes it, and the settings file it
# wrote is kept. The gauge's working directory (where it keeps Tarnwick.ini) is build/run.
# Only what this script starts is stopped.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/setup.sh
scripts/build.sh

gauge_exe="$root/build/windows/src/app/TAS Quillmore.exe"
module_exe=$root/build/windows/tools/module_double/module_double.exe
probe_exe=$root/build/windows/tests/app/gauge_probe.exe
for f in "$gauge_exe" "$module_exe" "$probe_exe"; do
  [ -f "$f" ] || { echo "run-gauge: $f was not built" >&2; exit 1; }
done

title="TAS Quillmore - $(cat "$root/build/windows/quillmore-version.txt")"
run_dir=$root/build/run
mkdir -p "$run_dir"
# A prefix and (when needed) a virtual display of this script's own, apart from the tests'.
export QUILL_WINE_ENV=$root/build/windows/run-wine
launcher=$root/tests/wine/wine-run.sh
convert_bin=$(command -v convert-im6.q16 || command -v convert)

module_pid=
gauge_pid=
virtual_display=0
control=$run_dir/module.control
: >"$control"

stop_started() {
  trap - EXIT INT TERM
  if [ -n "$module_pid" ] && kill -0 "$module_pid" 2>/dev/null; then
    echo vanish >>"$control"
    for _ in $(seq 1 50); do
      kill -0 "$module_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill "$module_pid" 2>/dev/null || true
  fi
  if [ -n "$gauge_pid" ] && kill -0 "$gauge_pid" 2>/dev/null; then
    kill "$gauge_pid" 2>/dev/null || true
  fi
  wait 2>/dev/null || true
  if [ "$virtual_display" -eq 1 ]; then
    "$launcher" stop
  fi
}
trap stop_started EXIT
trap 'exit 130' INT TERM

start_module() {
  (cd "$run_dir" && exec "$WINE_BIN" "$module_exe" --control "$control" "$@" \
    >"$run_dir/module.out" 2>&1) &
  module_pid=$!
}

start_gauge() {
  (cd "$run_dir" && exec "$WINE_BIN" "$gauge_exe" >"$run_dir/gauge.out" 2>&1) &
  gauge_pid=$!
}

probe() {
  "$WINE_BIN" "$probe_exe" "$@" >"$run_dir/probe.out" 2>&1 || true
  tr -d '\r' <"$run_dir/probe.out"
}

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  # The prefix is made once on the virtual display, so its first-run dialogs stay off yours.
  if [ ! -f "$QUILL_WINE_ENV/prefix/system.reg" ]; then
    "$launcher" start >/dev/null
    "$launcher" stop
  fi
  export WINEPREFIX=$QUILL_WINE_ENV/prefix WINEDEBUG=-all WINEARCH=win64
  export WINEDLLOVERRIDES="mscoree,mshtml="
  WINE_BIN=/usr/lib/wine/wine64
  [ -x "$WINE_BIN" ] || WINE_BIN=$(command -v wine64 || command -v wine)
  echo "run-gauge: the demo flight and the gauge on $DISPLAY; close the gauge to end."
  start_module --demo
  start_gauge
  wait "$gauge_pid" || true
  gauge_pid=
  echo "run-gauge: the gauge has closed; its settings file: $run_dir/Tarnwick.ini"
  exit 0
fi

virtual_display=1
eval "$("$launcher" env)"
export WINEDLLOVERRIDES="mscoree,mshtml="
echo "run-gauge: no display reachable; running on a virtual display ($DISPLAY) for about 20 s."
rm -f "$run_dir"/shot-*.png

shot() {
  local name=$run_dir/shot-$1.png rect
  import -display "$DISPLAY" -window root "$run_dir/screen.png"
  rect=$(probe window "$title" 5000 | sed -n 's/^rect=//p')
  if [ -n "$rect" ]; then
    IFS=, read -r l t r b <<<"$rect"
    "$convert_bin" "$run_dir/screen.png" -crop "$((r - l))x$((b - t))+$l+$t" +repage "$name"
  else
    mv "$run_dir/screen.png" "$name"
  fi
  rm -f "$run_dir/screen.png"
  echo "  $name"
}

# The gauge first, so the first picture shows the lamp of a gauge without a simulator; then the
# demo flight from the take-off roll, four times as fast, so 20 s show the climb-out.
start_gauge
probe window "$title" 20000 >/dev/null
sleep 1
echo "run-gauge: screenshots"
shot 1-no-link
start_module --demo --start 60 --speed 4
for n in 2 3 4 5; do
  sleep 4
  shot "$n-demo"
done
echo "run-gauge: closing the gauge"
probe close "$title" >/dev/null
for _ in $(seq 1 100); do
  kill -0 "$gauge_pid" 2>/dev/null || break
  sleep 0.1
done
wait "$gauge_pid" 2>/dev/null && rc=0 || rc=$?
gauge_pid=
echo "run-gauge: the gauge ended with exit code $rc"
echo "run-gauge: screenshots in $run_dir (shot-*.png), the settings file it wrote: $run_dir/Tarnwick.ini"
cat "$run_dir/Tarnwick.ini" 2>/dev/null | tr -d '\r' | sed 's/^/  /'

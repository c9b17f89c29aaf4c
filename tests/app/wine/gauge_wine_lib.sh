# Shared by the Wine tests of the real gauge: each test runs the gauge (and the module double)
# in a fresh working directory of its own, looks at it with gauge_probe.exe and the X screen,
# and stops only what it started.
#
# Sourced with: GAUGE_EXE PROBE_EXE MODULE_EXE as $1 $2 $3.
set -u
GAUGE_EXE=$1
PROBE_EXE=$2
MODULE_EXE=${3:-}
TITLE="TAS Quillmore - 1.044"
PLAIN_OVERRIDES="mscoree,mshtml="
# The display's DPI the gauge is expected at; surface points below are given at 100 % and
# scaled to it by the gauge's own rule (a half rounded up).
dpi=96

eval "$("$QUILL_WINE_RUN" env)" || { echo "FAIL: no Wine environment"; exit 1; }
export WINEDLLOVERRIDES=$PLAIN_OVERRIDES

convert_bin=$(command -v convert-im6.q16 || command -v convert)
runs_root=$(mktemp -d "${TMPDIR:-/tmp}/quill-gauge-test.XXXXXX")
started_pids=()
failed=0

cleanup() {
  local pid
  for pid in "${started_pids[@]}"; do
    kill "$pid" 2>/dev/null
  done
  for pid in "${started_pids[@]}"; do
    wait "$pid" 2>/dev/null
  done
  if [ "$failed" -eq 0 ]; then
    rm -rf "$runs_root"
  else
    echo "kept for a look: $runs_root"
  fi
}
trap cleanup EXIT

fail() {
  failed=1
  echo "FAIL: $*"
  local f
  for f in "$runs_root"/*/*.log "$runs_root"/*/*.out; do
    [ -f "$f" ] || continue
    echo "--- $f (last lines)"
    tail -n 5 "$f"
  done
  exit 1
}

pass() {
  echo "ok: $*"
}

# A fresh working directory for one gauge run; its path in $run.
new_run() {
  run="$runs_root/$1"
  mkdir -p "$run"
}

# Starts the gauge in $run; extra environment assignments may be given, e.g. WINEDLLOVERRIDES=...
start_gauge() {
  (cd "$run" && exec env "$@" "$WINE_BIN" "$GAUGE_EXE" >"$run/gauge.out" 2>&1) &
  gauge_pid=$!
  started_pids+=("$gauge_pid")
}

# Waits up to $2 seconds for the started process $1 ($3 names it) to end; its exit code in $exit_rc.
wait_exit() {
  local deadline=$((SECONDS + $2))
  while kill -0 "$1" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || fail "$3 did not end within $2 s"
    sleep 0.1
  done
  wait "$1"
  exit_rc=$?
}

# Waits up to $1 seconds for the gauge to end; its exit code in $gauge_rc.
wait_gauge_exit() {
  wait_exit "$gauge_pid" "$1" "the gauge"
  gauge_rc=$exit_rc
}

# Closes the gauge of a first run in folder $1 the way a user does: no settings file before,
# exit code 0, and the 69-byte file of the defaults after.
close_first_run() {
  local file=$1/Tarnwick.ini
  local expected='[system]\r\nlight = 1\r\nPosWindowX = 0\r\nPosWindowY = 0\r\nOffset = $9000\r\n'
  [ ! -e "$file" ] || fail "the settings file exists before the first exit"
  probe close "$TITLE"
  wait_gauge_exit 10
  [ "$gauge_rc" -eq 0 ] || fail "exit code $gauge_rc"
  [ -f "$file" ] || fail "no settings file in $1"
  [ "$(stat -c %s "$file")" -eq 69 ] || fail "settings file of $(stat -c %s "$file") bytes"
  [ "$(file_hex "$file")" = "$(text_hex "$expected")" ] || fail "settings file: $(cat -A "$file")"
}

# Runs gauge_probe.exe; its output in $probe_out (also kept in $run/probe.out).
probe() {
  "$WINE_BIN" "$PROBE_EXE" "$@" >"$run/probe.out" 2>&1
  probe_rc=$?
  probe_out=$(tr -d '\r' <"$run/probe.out")
}

field() {
  printf '%s\n' "$probe_out" | sed -n "s/^$1=//p" | head -n 1
}

# Waits for the gauge window and reads its facts into win_* variables.
read_window() {
  probe window "$TITLE" "${1:-10000}"
  [ "$probe_rc" -eq 0 ] || fail "no window titled \"$TITLE\""
  win_title=$(field title)
  win_client=$(field client)
  win_style=$(field style)
  win_exstyle=$(field exstyle)
  win_topmost=$(field topmost)
  win_rect=$(field rect)
  win_outer=$(field outer)
  win_adjusted=$(field adjusted)
  win_origin=$(field clientorigin)
  win_pid=$(field pid)
  win_dpi=$(field dpi)
}

# A length of the 100 % gauge at $dpi.
scaled() {
  echo $((($1 * dpi + 48) / 96))
}

# "R G B" of the screen pixel at surface point ($1, $2) of the 100 % gauge (scaled to $dpi) of
# the gauge window, from a fresh screenshot saved as $run/$3.png.
surface_pixel() {
  local ox=${win_origin%,*} oy=${win_origin#*,}
  local x=$((ox + $(scaled "$1"))) y=$((oy + $(scaled "$2")))
  import -display "$DISPLAY" -window root "$run/$3.png" 2>/dev/null || fail "no screenshot"
  "$convert_bin" "$run/$3.png" -format \
    "%[fx:int(255*p{$x,$y}.r+0.5)] %[fx:int(255*p{$x,$y}.g+0.5)] %[fx:int(255*p{$x,$y}.b+0.5)]" info:
}

# The red lamp's centre is surface point (60, 50) at 100 %; without it the dark face shows there.
lamp_state() {
  local rgb r g b
  rgb=$(surface_pixel 60 50 "$1")
  read -r r g b <<<"$rgb"
  if [ "$r" -ge 200 ] && [ "$g" -le 80 ] && [ "$b" -le 80 ]; then
    echo on
  elif [ "$r" -le 120 ]; then
    echo off
  else
    echo "unclear($rgb)"
  fi
}

# The needle's angle in whole degrees (0 at twelve o'clock, clockwise), from a fresh screenshot
# saved as $run/$1.png, or "none": the mean direction of the points where the circle of radius 60
# round the pivot, surface point (133, 123) on pixel edges, meets the shaft's light grey
# (#E6E6E6, about white under the glow). Nothing else on the dial is that grey at that radius.
needle_angle() {
  local ox=${win_origin%,*} oy=${win_origin#*,}
  import -display "$DISPLAY" -window root "$run/$1.png" 2>/dev/null || fail "no screenshot"
  "$convert_bin" "$run/$1.png" -crop "266x266+$ox+$oy" +repage -alpha off txt:- | awk '
    NR > 1 {
      split($1, xy, /[,:]/); rgb = $2; gsub(/[()]/, "", rgb); split(rgb, c, ",")
      k = xy[1] "," xy[2]; r[k] = c[1]; g[k] = c[2]; b[k] = c[3]
    }
    END {
      pi = atan2(0, -1); sx = 0; sy = 0; n = 0
      for (a = 0; a < 360; a++) {
        s = sin(a * pi / 180); co = cos(a * pi / 180)
        k = int(133 + 60 * s) "," int(123 - 60 * co)
        if ((r[k] - 230) ^ 2 + (g[k] - 230) ^ 2 + (b[k] - 230) ^ 2 < 60 ^ 2) { sx += s; sy += co; n++ }
      }
      if (n == 0) { print "none"; exit }
      d = atan2(sx, sy) * 180 / pi
      printf "%d\n", (d < 0 ? d + 360 : d) + 0.5
    }'
}

# Waits up to $2 seconds for the lamp to be $1 (on/off); screenshots are named $3-N.
wait_lamp() {
  local deadline=$((SECONDS + $2)) n=0 state
  for (( ; ; )); do
    n=$((n + 1))
    state=$(lamp_state "$3-$n")
    [ "$state" = "$1" ] && return 0
    [ $SECONDS -lt $deadline ] || fail "lamp still $state after $2 s, expected $1"
    sleep 0.2
  done
}

# Waits up to $2 seconds for the client area on the screen to match the software layer's frame
# at $dpi for the readings in $3 (knots ring lights option lamp); the figures in $frame_figures,
# the last screen and reference frames kept as $run/$1-screen.png and $run/$1-reference.png.
wait_frame() {
  local deadline=$((SECONDS + $2))
  for (( ; ; )); do
    # shellcheck disable=SC2086 # the readings are five words
    probe frame "$TITLE" "$dpi" $3 "$run/$1"
    frame_figures="side $(field side), needle $(field needle) deg: max $(field max) levels, $(field over1) pixels over 1, $(field over8) over 8"
    [ "$probe_rc" -eq 0 ] && return 0
    [ $SECONDS -lt $deadline ] || fail "screen unlike the software frame ($3) at $dpi dpi: $frame_figures"
    sleep 0.2
  done
}

# Starts the module double in $run with a control file and a log; extra options follow.
start_module() {
  module_log=$run/module-$1.log
  module_control=$run/module-$1.control
  shift
  : >"$module_control"
  (cd "$run" && exec "$WINE_BIN" "$MODULE_EXE" --log "$module_log" --control "$module_control" \
    --lifetime 120000 "$@" >"$run/module.out" 2>&1) &
  module_pid=$!
  started_pids+=("$module_pid")
  local deadline=$((SECONDS + 20))
  until grep -q "ready class=" "$module_log" 2>/dev/null; do
    kill -0 "$module_pid" 2>/dev/null || fail "the module double ended before it was ready"
    [ $SECONDS -lt $deadline ] || fail "the module double did not come up"
    sleep 0.1
  done
}

stop_module() {
  echo vanish >>"$module_control"
  local deadline=$((SECONDS + 10))
  while kill -0 "$module_pid" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || fail "the module double did not vanish"
    sleep 0.1
  done
  wait "$module_pid" 2>/dev/null
}

# Waits up to $1 seconds for a line matching $2 in the module's log; the line in $log_line.
wait_module_log() {
  local deadline=$((SECONDS + $1))
  for (( ; ; )); do
    log_line=$(grep -m 1 -E -- "$2" "$module_log" 2>/dev/null | tr -d '\r')
    [ -n "$log_line" ] && return 0
    [ $SECONDS -lt $deadline ] || fail "no \"$2\" in the module's log within $1 s"
    sleep 0.1
  done
}

# Seconds between two t= stamps of log lines.
log_seconds_between() {
  local a b
  a=$(printf '%s\n' "$1" | sed -n 's/^t=\([0-9.]*\).*/\1/p')
  b=$(printf '%s\n' "$2" | sed -n 's/^t=\([0-9.]*\).*/\1/p')
  awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f", b - a }'
}

# The settings file's bytes in hex.
file_hex() {
  od -An -v -tx1 "$1" | tr -d ' \n'
}

text_hex() {
  printf '%b' "$1" | od -An -v -tx1 | tr -d ' \n'
}

# The driver library of every Wine test of the real gauge, of the soak and of the bench: runs
# gauges and module doubles, each in a working directory of its own under $runs_root, looks at
# them with wine_probe.exe, and stops only what it started, by process id.
#
#   . tests/wine/wine_lib.sh
#
# The programs come from QUILL_GAUGE_EXE, QUILL_MODULE_EXE and QUILL_PROBE_EXE, the version in
# the window's title from QUILL_VERSION_FILE (the test registration sets them all), else from the
# Windows build tree. The Wine environment is the one QUILL_WINE_RUN (tests/wine/wine-run.sh)
# keeps; if it was not up, it goes down again at the end.
set -u
wine_lib_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
version_file=${QUILL_VERSION_FILE:-$wine_lib_root/build/windows/quillmore-version.txt}
[ -f "$version_file" ] || { echo "not run: $version_file is missing (scripts/build.sh writes it)"; exit 77; }
TITLE="TAS Quillmore - $(tr -d '\r\n' <"$version_file")"
# Programs are started from their own working directories.
GAUGE_EXE=$(realpath "${QUILL_GAUGE_EXE:-$wine_lib_root/build/windows/src/app/TAS Quillmore.exe}")
MODULE_EXE=$(realpath "${QUILL_MODULE_EXE:-$wine_lib_root/build/windows/tools/module_double/module_double.exe}")
PROBE_EXE=$(realpath "${QUILL_PROBE_EXE:-$wine_lib_root/build/windows/tests/wine/wine_probe.exe}")
# A missing program ends the driver with code 77, which a test registration may take as a skip.
for f in "$GAUGE_EXE" "$MODULE_EXE" "$PROBE_EXE"; do
  [ -f "$f" ] || { echo "not run: $f is missing (scripts/build.sh builds it)"; exit 77; }
done

export QUILL_WINE_RUN=${QUILL_WINE_RUN:-$wine_lib_root/tests/wine/wine-run.sh}
# Each platform of wine-run.sh (QUILL_WINE_PLATFORM) has a folder of its own.
case ${QUILL_WINE_PLATFORM:-wine8} in
  wine8) export QUILL_WINE_ENV=${QUILL_WINE_ENV:-$wine_lib_root/build/windows/wine} ;;
  *) export QUILL_WINE_ENV=${QUILL_WINE_ENV:-$wine_lib_root/build/windows/wine-$QUILL_WINE_PLATFORM} ;;
esac
wine_was_up=0
"$QUILL_WINE_RUN" up && wine_was_up=1
eval "$("$QUILL_WINE_RUN" env)" || { echo "FAIL: no Wine environment"; exit 1; }

# QUILL_RUNS_ROOT names a folder for the runs that is kept afterwards.
if [ -n "${QUILL_RUNS_ROOT:-}" ]; then
  runs_root=$QUILL_RUNS_ROOT
  mkdir -p "$runs_root"
else
  runs_root=$(mktemp -d "${TMPDIR:-/tmp}/quill-wine.XXXXXX")
fi
started_pids=()
unlock_dirs=()
failed=0
module_logs=()
module_log=
module_pid=
module_n=0
probe_out=
probe_rc=0

wine_lib_cleanup() {
  local pid d
  for d in "${unlock_dirs[@]}"; do
    chattr -i "$d" 2>/dev/null
    chmod u+w "$d" 2>/dev/null
  done
  # Only jobs of this shell still running: a pid that ended long ago may belong to another
  # test's process by now.
  for pid in "${started_pids[@]}"; do
    job_running "$pid" && kill "$pid" 2>/dev/null
  done
  for pid in "${started_pids[@]}"; do
    wait "$pid" 2>/dev/null
  done
  if [ -n "${QUILL_RUNS_ROOT:-}" ]; then
    :
  elif [ "$failed" -eq 0 ] && [ -z "${QUILL_KEEP_RUNS:-}" ]; then
    rm -rf "$runs_root"
  else
    echo "kept for a look: $runs_root"
  fi
  [ "$wine_was_up" -eq 1 ] || "$QUILL_WINE_RUN" stop
}
trap wine_lib_cleanup EXIT

fail() {
  failed=1
  echo "FAIL: $*"
  local f
  for f in "$runs_root"/*.out "$runs_root"/*/*.out; do
    [ -s "$f" ] || continue
    echo "--- $f (last lines)"
    tail -n 5 "$f" | cut -c1-300
  done
  if [ -n "$module_log" ] && [ -f "$module_log" ]; then
    echo "--- $module_log (last lines)"
    tail -n 8 "$module_log" | cut -c1-300
  fi
  exit 1
}

pass() { echo "ok: $*"; }
note() { echo "   $*"; }

# ---- the probe (wine_probe.exe) -----------------------------------------------------------------

# Runs the Windows program $1 to its end with the arguments that follow; its output (without
# CRs) in $probe_out, its exit code in $probe_rc.
run_windows_program() {
  local out=$runs_root/probe.$BASHPID.out t0=${EPOCHREALTIME/./}
  "$WINE_BIN" "$@" </dev/null >"$out" 2>&1
  probe_rc=$?
  # The probes always print: nothing at all is a Wine process ended from outside (a signal
  # another test's cleanup once sent to a pid it no longer owned), reported, never run again.
  [ "$probe_rc" -eq 0 ] || [ -s "$out" ] ||
    "$QUILL_WINE_RUN" silent "$(basename "$1")" "$probe_rc" $(((${EPOCHREALTIME/./} - t0) / 1000))
  probe_out=$(tr -d '\r' <"$out")
  rm -f "$out"
}

# Runs wine_probe.exe with the arguments given.
probe() { run_windows_program "$PROBE_EXE" "$@"; }

# The value of the probe's first line KEY=VALUE.
field() { printf '%s\n' "$probe_out" | sed -n "s/^$1=//p" | head -n 1; }

# The values of the probe's lines KEY=VALUE for each KEY named after $1, into variables named
# $1KEY.
read_fields() {
  local prefix=$1 key
  shift
  for key in "$@"; do printf -v "$prefix$key" '%s' "$(field "$key")"; done
}

# ---- module doubles -------------------------------------------------------------------------------

# Starts a module double with a control file and a log of its own; its options follow. Sets
# module_log, module_control, module_pid; waits until it is ready.
start_module() {
  module_n=$((module_n + 1))
  local dir=$runs_root/module-$module_n rc deadline
  mkdir -p "$dir"
  module_log=$dir/module.log
  module_control=$dir/control
  module_commands=0
  rm -f "$module_log"
  : >"$module_control"
  module_logs+=("$module_log")
  (cd "$dir" && exec "$WINE_BIN" "$MODULE_EXE" --log "$module_log" --control "$module_control" \
    --lifetime "${MODULE_LIFETIME_MS:-600000}" "$@" </dev/null >"$dir/module.out" 2>&1) &
  module_pid=$!
  started_pids+=("$module_pid")
  deadline=$((SECONDS + 30))
  until grep -q "ready class=" "$module_log" 2>/dev/null; do
    if ! job_running "$module_pid"; then
      wait "$module_pid"
      rc=$?
      [ -s "$module_log" ] || [ -s "$dir/module.out" ] || "$QUILL_WINE_RUN" silent module_double.exe $rc 0
      fail "the module double ended before it was ready (exit code $rc)"
    fi
    [ $SECONDS -lt $deadline ] || fail "the module double did not come up"
    sleep 0.05
  done
}

# Appends commands to the module's control file in one write, so that the module takes them
# in one poll, and waits for every acknowledgement.
control() {
  local c deadline
  printf '%s\n' "$@" >>"$module_control"
  for c in "$@"; do
    module_commands=$((module_commands + 1))
    deadline=$((SECONDS + 10))
    until grep -qF "control line=$module_commands cmd=\"$c\" ok" "$module_log" 2>/dev/null; do
      [ $SECONDS -lt $deadline ] || fail "module command '$c' not acknowledged"
      sleep 0.02
    done
  done
}

# Tells the module to go and waits for its process to end.
stop_module() {
  [ -n "$module_pid" ] || return 0
  echo vanish >>"$module_control"
  local deadline=$((SECONDS + 15))
  while job_running "$module_pid"; do
    [ $SECONDS -lt $deadline ] || fail "the module double did not vanish"
    sleep 0.05
  done
  wait "$module_pid" 2>/dev/null
  module_pid=
}

# Waits up to $1 seconds for a line matching the extended regex $2 in the module's log, at or
# after line $3 (default 1); the line in $log_line, its number in $log_line_no. False if none.
wait_log() {
  local deadline=$((SECONDS + $1)) from=${3:-1} hit
  for (( ; ; )); do
    hit=$(tail -n +"$from" "$module_log" 2>/dev/null | grep -n -m 1 -E -- "$2" | tr -d '\r')
    if [ -n "$hit" ]; then
      log_line_no=$((from + ${hit%%:*} - 1))
      log_line=${hit#*:}
      return 0
    fi
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.05
  done
}

log_lines() { wc -l <"$module_log" | tr -d ' '; }

# The t= stamp of a log line, in seconds.
log_time() { printf '%s\n' "$1" | sed -n 's/^t=\([0-9.]*\) .*/\1/p'; }

# Seconds from the t= stamp of log line $1 to that of $2, to the millisecond.
log_seconds_between() {
  awk -v a="$(log_time "$1")" -v b="$(log_time "$2")" 'BEGIN { printf "%.3f", b - a }'
}

# True when the number $1 is at most $2.
at_most() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a <= b) }'; }

# The larger of the numbers $1 and $2.
larger() { awk -v a="$1" -v b="$2" 'BEGIN { print (b > a) ? b : a }'; }

# As control, for one command, noting when it was written on the realtime clock (microseconds)
# beside its number, in $module_log.writes: from those the module's clock is put on the
# realtime clock (module_clock_offset).
control_timed() {
  local w=${EPOCHREALTIME/./}
  control "$1"
  echo "$module_commands $w" >>"$module_log.writes"
}

# Microseconds to take from a t= stamp of the current module's log, times a million, for the
# realtime clock: the smallest gap from a timed write to the module's taking it. The module
# polls its control file every 10 ms, so a time derived with it errs early by up to that much
# (and by less, the more commands were timed), never late.
module_clock_offset() {
  tr -d '\r' <"$module_log" | awk -v writes="$module_log.writes" '
    BEGIN { while ((getline l < writes) > 0) { split(l, f, " "); wrote[f[1]] = f[2] } }
    / control line=[0-9]+ cmd=.* ok$/ {
      n = $3; sub(/^line=/, "", n)
      if (n in wrote) { d = substr($1, 3) * 1e6 - wrote[n]; if (best == "" || d < best) best = d }
    }
    END { if (best == "") exit 1; printf "%.0f\n", best }'
}

# Starts the probe watching the facts $3... of WHERE $2 into file $1 until stop_watch (at most
# $WATCH_MS), every 250 us, and waits for its first lines; its process in $watch_pid.
start_watch() {
  local out=$1 where=$2 deadline
  shift 2
  # The file exists before the probe opens it, so that it can be read at once; the probe ends by
  # itself when $out.stop appears (ending the `wine` started for it would leave the probe on).
  : >"$out"
  rm -f "$out.stop"
  watch_out=$out
  QUILL_PROBE_STOP="Z:${out//\//\\}.stop" "$WINE_BIN" "$PROBE_EXE" watch "$where" "${WATCH_MS:-30000}" 250 "$@" \
    </dev/null >"$out" 2>&1 &
  watch_pid=$!
  started_pids+=("$watch_pid")
  deadline=$((SECONDS + 20))
  until [ "$(wc -l <"$out")" -ge $# ]; do
    job_running "$watch_pid" || fail "the probe ended before it watched: $(cat "$out")"
    [ $SECONDS -lt $deadline ] || fail "the probe did not start watching: $(cat "$out")"
    sleep 0.05
  done
}

stop_watch() {
  touch "$watch_out.stop"
  wait_exit "$watch_pid" 20 "the probe's watch"
}

# True while $1 is a job of this shell that has not ended: such a pid cannot have been given to
# another process yet, whereas a pid that ended may be anyone's by now.
job_running() {
  local running=" $(jobs -pr | tr '\n' ' ') "
  case $running in *" $1 "*) return 0 ;; esac
  return 1
}

# The module stops answering gauge $1 for $2 ms, with the gauge showing live readings at a
# speed other than $3 kt, and serves $3 kt from its next answer on. Waits until the screen has
# shown the lamp and then the lamp gone with the needle at $3 kt (fails after $4 s, default 30),
# and appends to $module_log.hangs the realtime (us) of the module's last answer before the hang
# on its own clock, its first answer after, the last readings before the screen showed the lamp
# on, the lamp gone and the needle at $3 kt, the blocks of the two answers, and the readings
# that first showed the lamp on and gone. hang_figures turns these into figures.
measure_hang() {
  local name=$1 ms=$2 kt=$3 limit=${4:-30} watch deadline hang_no
  hangs_measured=$((${hangs_measured:-0} + 1))
  watch=$runs_root/hang-$hangs_measured.watch
  WATCH_MS=$(((limit + 5) * 1000)) start_watch "$watch" "${gauge_wpid[$name]}" lamp "needle:$(needle_angle "$kt")"
  control_timed "hang $ms"
  hang_no=$module_commands
  control_timed "set 0x02BC ${kt}kt"
  deadline=$((SECONDS + limit))
  # The lamp on; after that the lamp gone and the needle at the new speed.
  until awk '$2 == 0 && $4 == "on" { on = 1 } on && $2 == 0 && $4 == "off" { off = 1 }
      on && $2 == 1 && $4 == "on" { needle = 1 } END { exit !(off && needle) }' "$watch"; do
    [ $SECONDS -lt $deadline ] ||
      fail "gauge $name, a hang of $ms ms: the lamp on, then off with the needle at $kt kt, not seen within $limit s: $(tail -n 4 "$watch")"
    sleep 0.1
  done
  stop_watch
  tr -d '\r' <"$module_log" | awk -v hang="$hang_no" -v watch="$watch" '
    / exchange=/ { if (!taken) { last = substr($1, 3); lastBlock = $0 } else if (next_t == "") { next_t = substr($1, 3); nextBlock = $0 } }
    $0 ~ ("control line=" hang " cmd=") { taken = 1 }
    END {
      # Each change between the reading before ($6) and the one that showed it ($1): a watch
      # held up by the machine widens that span rather than moving it.
      while ((getline l < watch) > 0) {
        split(l, f, " ")
        if (f[2] == 0 && f[4] == "on" && on == "") { on = f[6]; onAt = f[1] }
        if (on != "" && f[2] == 0 && f[4] == "off" && off == "") { off = f[6]; offAt = f[1] }
        if (on != "" && f[2] == 1 && f[4] == "on" && needle == "") needle = f[6]
      }
      match(lastBlock, /block=FsasmLib:IPC:[0-9A-F]+:[0-9A-F]+/); b1 = substr(lastBlock, RSTART + 6, RLENGTH - 6)
      match(nextBlock, /block=FsasmLib:IPC:[0-9A-F]+:[0-9A-F]+/); b2 = substr(nextBlock, RSTART + 6, RLENGTH - 6)
      printf "%.0f %.0f %s %s %s %s %s %s %s\n", last * 1e6, next_t * 1e6, on, off, needle, b1, b2, onAt, offAt
    }' >>"$module_log.hangs"
}

# The figures of the hangs measured so far with the current module, one line each, in ms:
# "on OFF_LAST_ANSWER off FROM_NEXT_ANSWER needle FROM_NEXT_ANSWER lit SPAN same|new", where
# same means the two answers came over one connection (block). Each is the end of the span the
# watch leaves that favours the gauge: on, off and needle from the last reading before the
# change, lit from the lamp's last unlit reading to its first gone one.
hang_figures() {
  local offset
  offset=$(module_clock_offset) || fail "no timed module command to set the clocks by"
  awk -v o="$offset" '{
      printf "on %.1f off %.1f needle %.1f lit %.1f %s\n", ($3 - ($1 - o)) / 1000,
        ($4 - ($2 - o)) / 1000, ($5 - ($2 - o)) / 1000, ($9 - $3) / 1000, ($6 == $7) ? "same" : "new"
    }' "$module_log.hangs"
}

# A poll exchange of the gauge with Windows process id $1 as the gauge must lay it out: reads at
# 0, 20 and 37 for the airspeed, the ring byte (at offset $2, default 0x9000) and the lights,
# the end marker at 54, served with reply 1.
POLL_RE() {
  printf 'block=FsasmLib:IPC:%s:[0-9A-F]+ view=[0-9]+ rec=0:read:0x02BC:4:[^ ]+ rec=20:read:%s:1:[^ ]+ rec=37:read:0x0280:1:[^ ]+ end=54 reply=1' \
    "$1" "${2:-0x9000}"
}
HANDSHAKE_RE() {
  printf 'block=FsasmLib:IPC:%s:[0-9A-F]+ view=[0-9]+ rec=0:read:0x3304:4:' "$1"
}

# Waits for gauge $1's poll exchanges in the current module's log from line $2 on (default 1);
# the line in $log_line. Fails after $3 seconds (default 10).
expect_polling() {
  wait_log "${3:-10}" "$(POLL_RE "${gauge_wpid[$1]}")" "${2:-1}" ||
    fail "gauge $1: no poll exchange in the module's log within ${3:-10} s"
}

# The block named in log line $1, as "block=FsasmLib:IPC:PID:N".
block_of() { printf '%s\n' "$1" | grep -oE 'block=FsasmLib:IPC:[0-9A-F]+:[0-9A-F]+' | head -n 1; }

# Every block name seen in every module log of this run.
seen_block_names() {
  cat "${module_logs[@]}" 2>/dev/null | tr -d '\r' | grep -oE 'block=FsasmLib:IPC:[0-9A-F]+:[0-9A-F]+' |
    sed 's/^block=//' | sort -u
}

# How many of the names $@ are global atoms now, into $atoms_found (each name's answer in
# $probe_out).
count_atoms() {
  probe atoms "$@"
  atoms_found=$(field present)
}

# ---- gauges ---------------------------------------------------------------------------------------

declare -A gauge_lpid gauge_wpid gauge_rect gauge_folder

# Makes the working directory of gauge $1 (the folder $2 if given, kept as that gauge's from
# then on); its path in $dir.
gauge_dir() {
  [ -n "${2:-}" ] && gauge_folder[$1]=$2
  dir=${gauge_folder[$1]:-$runs_root/gauge-$1}
  mkdir -p "$dir"
}

# Starts gauge $1 in its working directory without waiting for anything; extra environment
# assignments may follow (e.g. WINEDLLOVERRIDES=...). Sets gauge_lpid[$1], the Linux process of
# Wine running it. Its output goes beside the directory, which may be read-only.
launch_gauge() {
  local name=$1
  shift
  gauge_dir "$name"
  (cd "$dir" && exec env "$@" "$WINE_BIN" "$GAUGE_EXE" </dev/null >"$runs_root/gauge-$name.out" 2>&1) &
  gauge_lpid[$name]=$!
  started_pids+=("${gauge_lpid[$name]}")
}

# The Windows process ids of the windows titled $TITLE now, into $window_pids (the probe's
# lines, with each window's frame, in $probe_out).
list_gauge_windows() {
  probe list "$TITLE"
  window_pids=$(printf '%s\n' "$probe_out" | sed -n 's/^pid=\([0-9A-F]*\) .*/\1/p')
}

# Starts gauge $1 as launch_gauge does and waits for its window, found by the title. Sets
# gauge_wpid[$1], its Windows process id (hexadecimal, as in its block names), and
# gauge_rect[$1], its outer frame "left,top,right,bottom".
start_gauge() {
  local name=$1 before pid b known deadline
  list_gauge_windows
  before=$window_pids
  launch_gauge "$@"
  deadline=$((SECONDS + 30))
  for (( ; ; )); do
    job_running "${gauge_lpid[$name]}" || fail "gauge $name ended at start-up"
    list_gauge_windows
    for pid in $window_pids; do
      known=0
      for b in $before; do [ "$b" = "$pid" ] && known=1; done
      if [ $known -eq 0 ]; then
        gauge_wpid[$name]=$pid
        gauge_rect[$name]=$(printf '%s\n' "$probe_out" | grep "^pid=$pid " |
          sed -n 's/.*rect=\([-0-9,]*\).*/\1/p')
        return 0
      fi
    done
    [ $SECONDS -lt $deadline ] || fail "no window titled \"$TITLE\" of gauge $name"
    sleep 0.1
  done
}

# The facts of gauge $1's window as the system reports them, into win_title, win_client,
# win_style, win_exstyle, win_topmost, win_rect, win_outer, win_adjusted (the outer size the
# system's rule gives for that client area at the window's DPI), win_dpi and win_clientorigin.
read_window() {
  probe window "${gauge_wpid[$1]}" 10000
  [ "$probe_rc" -eq 0 ] || fail "gauge $1: no window"
  read_fields win_ title client style exstyle topmost rect outer adjusted dpi clientorigin
}

# Waits up to $2 seconds for the started process $1 ($3 names it) to end; its exit code in
# $exit_rc.
wait_exit() {
  local deadline=$((SECONDS + $2))
  while job_running "$1"; do
    [ $SECONDS -lt $deadline ] || fail "$3 did not end within $2 s"
    sleep 0.1
  done
  wait "$1"
  exit_rc=$?
}

# Waits up to $2 seconds for gauge $1 to end; its exit code in $gauge_rc.
wait_gauge_exit() {
  wait_exit "${gauge_lpid[$1]}" "$2" "gauge $1"
  gauge_rc=$exit_rc
}

# Closes gauge $1 through its window (WM_CLOSE, or with $2 = sysclose the system menu's close
# command) and waits for the process; fails unless it exits with 0.
close_gauge() {
  probe "${2:-close}" "${gauge_wpid[$1]}"
  [ "$probe_rc" -eq 0 ] || fail "gauge $1: no window to close"
  wait_gauge_exit "$1" 20
  [ "$gauge_rc" -eq 0 ] || fail "gauge $1 ended with exit code $gauge_rc"
}

gauge_alive() { job_running "${gauge_lpid[$1]}"; }

# Closes gauge $1 of a first run the way a user does: no settings file in its directory before,
# exit code 0, and the 69-byte file of the defaults after.
close_first_run() {
  gauge_dir "$1"
  [ ! -e "$dir/Tarnwick.ini" ] || fail "gauge $1: the settings file exists before the first exit"
  close_gauge "$1"
  expect_first_settings "$dir" "gauge $1"
}

# Fails ($2 names whose) unless folder $1 holds the 69-byte settings file of the defaults that a
# gauge's first close writes.
expect_first_settings() {
  local file=$1/Tarnwick.ini
  [ -f "$file" ] || fail "$2: no settings file in $1"
  [ "$(stat -c %s "$file")" -eq 69 ] || fail "$2: settings file of $(stat -c %s "$file") bytes"
  [ "$(file_hex "$file")" = "$(text_hex '[system]\r\nlight = 1\r\nPosWindowX = 0\r\nPosWindowY = 0\r\nOffset = $9000\r\n')" ] ||
    fail "$2: settings file: $(cat -A "$file")"
}

# ---- what the gauge shows ----------------------------------------------------------------------
# The picture facts (lamp, glow, needle:DEG, bare:X,Y) and their colours are defined once, in
# the probe; probe_picture.cpp says where each is seen.

# The needle's angle for the speeds the drivers set, as the dial's calibration gives them.
needle_angle() {
  case $1 in
    -100) echo 0 ;; # the stop at zero
    60) echo 41 ;;
    140) echo 174 ;;
    150) echo 190.169 ;;
    180) echo 240 ;;
    250) echo 319.546 ;;
    300 | 500) echo 340 ;; # the stop above the scale
    *) fail "no needle angle for $1 kt" ;;
  esac
}

# True when gauge $1 shows all the facts that follow within $2 ms; what the probe saw in
# $probe_out. A fact is one of the probe's with its state ("lamp=on", "needle:41=off") or
# "needle=KTkt" for KT 60 or 150: the needle there, and not at the other speed.
looks() {
  local name=$1 ms=$2 facts=() f kt other
  shift 2
  for f in "$@"; do
    case $f in
      needle=*kt)
        kt=${f#needle=} kt=${kt%kt} other=60
        [ "$kt" = 60 ] && other=150
        facts+=("needle:$(needle_angle "$kt")=on" "needle:$(needle_angle "$other")=off") ;;
      *) facts+=("$f") ;;
    esac
  done
  probe look "${gauge_wpid[$name]}" "$ms" "${facts[@]}"
  [ "$probe_rc" -eq 0 ]
}

# Fails with $3 unless gauge $1 shows all the facts that follow within $2 ms.
expect_look() {
  local name=$1 ms=$2 why=$3
  shift 3
  looks "$name" "$ms" "$@" || fail "gauge $name: $why: expected $*, saw: $probe_out"
}

expect_lamp() { # gauge on|off ms why
  expect_look "$1" "$3" "${4:-lamp $2}" "lamp=$2"
}

expect_needle() { # gauge knots ms why
  expect_look "$1" "$3" "${4:-needle at $2 kt}" "needle=$2kt"
}

# Waits up to $3 seconds for the client area of gauge $1 on the screen to be as close to the
# software layer's frame at $2 dpi as the two layers may be, for the readings that follow
# $4 (knots, ring byte, lights byte, light option, lamp 0/1; the needle at the angle
# needle_angle gives, upright for 0 kt); the figures in $frame_figures, the
# last screen and reference frames kept as $frame_shots-screen.png and -reference.png, named
# after $4.
expect_frame() {
  local name=$1 dpi=$2 deadline=$((SECONDS + $3))
  local degrees=0
  frame_shots=$runs_root/$name-$4
  shift 4
  [ "$1" = 0 ] || degrees=$(needle_angle "$1")
  for (( ; ; )); do
    probe frame "${gauge_wpid[$name]}" "$dpi" "$degrees" "${@:2}" "$frame_shots"
    frame_figures="side $(field side), needle $(field needle) deg: max $(field max) levels, $(field over1) pixels over 1, $(field over8) over 8"
    [ "$probe_rc" -eq 0 ] && return 0
    [ $SECONDS -lt $deadline ] || fail "gauge $name: screen unlike the software frame ($*) at $dpi dpi: $frame_figures"
    sleep 0.2
  done
}

# ---- the process --------------------------------------------------------------------------------

# CPU ticks (user + system) that the Linux process $1 has used so far.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# ---- files ----------------------------------------------------------------------------------------

# The bytes of file $1 in hex.
file_hex() { od -An -v -tx1 "$1" | tr -d ' \n'; }

# The bytes of printf text $1 in hex.
text_hex() { printf '%b' "$1" | od -An -v -tx1 | tr -d ' \n'; }

# ---- killing a gauge at an instant of its save -------------------------------------------------

# The Linux process id of gauge $1 (the Windows program itself, not the `wine` started for it:
# its command line names the program, its environment holds this prefix, its folder is the
# gauge's, and Wine's loader runs it), into gauge_upid[$1]. The folders are compared by device
# and inode: on a platform in a system of its own /proc names them by other paths.
declare -A gauge_upid
find_gauge_process() {
  local name=$1 p deadline=$((SECONDS + 10))
  gauge_dir "$name"
  for (( ; ; )); do
    for p in /proc/[0-9]*; do
      tr '\0' '\n' 2>/dev/null <"$p/cmdline" | grep -q 'TAS Quillmore\.exe' || continue
      tr '\0' '\n' 2>/dev/null <"$p/environ" | grep -qxF "WINEPREFIX=$WINEPREFIX" || continue
      case $(readlink "$p/exe" 2>/dev/null) in */wine | */wine64 | */wine*-preloader) ;; *) continue ;; esac
      [ "$(stat -L -c '%d %i' "$p/cwd" 2>/dev/null)" = "$(stat -c '%d %i' "$dir")" ] || continue
      gauge_upid[$name]=${p#/proc/}
      return 0
    done
    [ $SECONDS -lt $deadline ] || fail "gauge $name: no Linux process found"
    sleep 0.1
  done
}

# tests/wine/kill_at_rename.c, built for this machine once, beside the Windows build.
KILL_AT_RENAME=$wine_lib_root/build/native-tools/kill_at_rename
kill_tool() {
  local source=$wine_lib_root/tests/wine/kill_at_rename.c
  if [ ! -x "$KILL_AT_RENAME" ] || [ "$source" -nt "$KILL_AT_RENAME" ]; then
    mkdir -p "$(dirname "$KILL_AT_RENAME")"
    cc -O2 -o "$KILL_AT_RENAME" "$source" || fail "cannot build kill_at_rename"
  fi
}

# Closes gauge $1 and has it killed by kill_at_rename with the arguments that follow its pid
# (moved-from NAME, or after-create NAME US); true when the kill came before the gauge ended.
close_gauge_killed_at() {
  local name=$1 watch=$runs_root/$1-kill.out
  shift
  kill_tool
  find_gauge_process "$name"
  gauge_dir "$name"
  "$KILL_AT_RENAME" "$dir" "${gauge_upid[$name]}" "$@" >"$watch" 2>&1 &
  local killer=$!
  started_pids+=("$killer")
  local deadline=$((SECONDS + 20))
  until grep -q ready "$watch" 2>/dev/null; do
    job_running "$killer" || fail "kill_at_rename ended before it watched: $(cat "$watch")"
    [ $SECONDS -lt $deadline ] || fail "kill_at_rename did not start watching"
    sleep 0.01
  done
  probe close "${gauge_wpid[$name]}"
  wait_exit "$killer" 30 "the killer of gauge $name"
  wait_gauge_exit "$name" 20
  grep -q killed "$watch"
}

# Shared by the proof drivers (faults, settings under abuse, soak) and scripts/bench.sh.
#
# Sourced after setting GAUGE_EXE, MODULE_EXE and PROBE_EXE. Every gauge and every module
# double runs in a working directory of its own under $runs_root; only processes started here
# are ever stopped, by their id.
set -u
TITLE="TAS Quillmore - 1.044"
# Programs are started from their own working directories.
GAUGE_EXE=$(realpath "$GAUGE_EXE")
MODULE_EXE=$(realpath "$MODULE_EXE")
PROBE_EXE=$(realpath "$PROBE_EXE")

if [ -n "${QUILL_WINE_RUN:-}" ]; then
  eval "$("$QUILL_WINE_RUN" env)" || { echo "FAIL: no Wine environment"; exit 1; }
else
  echo "FAIL: QUILL_WINE_RUN is not set"
  exit 1
fi
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml="}

runs_root=$(mktemp -d "${TMPDIR:-/tmp}/quill-proof.XXXXXX")
started_pids=()
unlock_dirs=()
failed=0
module_logs=()
module_pid=
module_n=0

proof_cleanup() {
  local pid d
  for d in "${unlock_dirs[@]}"; do
    chattr -i "$d" 2>/dev/null
    chmod u+w "$d" 2>/dev/null
  done
  for pid in "${started_pids[@]}"; do
    kill "$pid" 2>/dev/null
  done
  for pid in "${started_pids[@]}"; do
    wait "$pid" 2>/dev/null
  done
  if [ "$failed" -eq 0 ] && [ -z "${PROOF_KEEP:-}" ]; then
    rm -rf "$runs_root"
  else
    echo "kept for a look: $runs_root"
  fi
}
trap proof_cleanup EXIT

fail() {
  failed=1
  echo "FAIL: $*"
  local f
  for f in "$runs_root"/*.out "$runs_root"/*/*.out; do
    [ -s "$f" ] || continue
    echo "--- $f (last lines)"
    tail -n 5 "$f" | cut -c1-300
  done
  if [ -n "${module_log:-}" ] && [ -f "$module_log" ]; then
    echo "--- $module_log (last lines)"
    tail -n 8 "$module_log" | cut -c1-300
  fi
  exit 1
}

pass() { echo "ok: $*"; }
note() { echo "   $*"; }

# ---- the probe (proof_probe.exe) -------------------------------------------------------------

# Runs proof_probe.exe; its output (without CRs) in $probe_out, its exit code in $probe_rc.
probe() {
  local out=$runs_root/probe.$BASHPID.out
  "$WINE_BIN" "$PROBE_EXE" "$@" </dev/null >"$out" 2>&1
  probe_rc=$?
  if [ "$probe_rc" -ne 0 ] && [ ! -s "$out" ]; then
    # The probe always prints; nothing at all means its Wine process did not get to run it
    # (seen under heavy load), so it gets one more go.
    note "the probe's Wine process ended silently (exit code $probe_rc); running it again"
    "$WINE_BIN" "$PROBE_EXE" "$@" </dev/null >"$out" 2>&1
    probe_rc=$?
  fi
  probe_out=$(tr -d '\r' <"$out")
}

probe_field() { printf '%s\n' "$probe_out" | tr ' ' '\n' | sed -n "s/^$1=//p" | head -n 1; }

# ---- module double --------------------------------------------------------------------------

# Starts a module double with a control file and a log of its own; extra options follow.
# Sets module_log, module_control, module_pid; waits for its window.
start_module() {
  module_n=$((module_n + 1))
  local dir=$runs_root/module-$module_n
  mkdir -p "$dir"
  module_log=$dir/module.log
  module_control=$dir/control
  module_commands=0
  : >"$module_control"
  module_logs+=("$module_log")
  local attempt rc
  for attempt in 1 2; do
    (cd "$dir" && exec "$WINE_BIN" "$MODULE_EXE" --log "$module_log" --control "$module_control" \
      --lifetime "${MODULE_LIFETIME_MS:-600000}" "$@" </dev/null >"$dir/module.out" 2>&1) &
    module_pid=$!
    started_pids+=("$module_pid")
    local deadline=$((SECONDS + 30))
    until grep -q "ready class=" "$module_log" 2>/dev/null; do
      if ! kill -0 "$module_pid" 2>/dev/null; then
        wait "$module_pid"
        rc=$?
        # Under heavy load a Wine process has been seen to end at once, before the double's
        # main() wrote anything; that is Wine's start, not what this test looks at, so it gets
        # one more go. A double that wrote its log or said why it stopped fails at once.
        if [ "$attempt" -eq 1 ] && [ ! -s "$module_log" ] && [ ! -s "$dir/module.out" ]; then
          note "the module double's Wine process ended silently at start (exit code $rc); starting it again"
          continue 2
        fi
        fail "the module double ended before it was ready (exit code $rc)"
      fi
      [ $SECONDS -lt $deadline ] || fail "the module double did not come up"
      sleep 0.05
    done
    return 0
  done
}

# Appends commands to the module's control file in one write, so that the module takes them
# in one poll, and waits for every acknowledgement.
control() {
  local c
  printf '%s\n' "$@" >>"$module_control"
  for c in "$@"; do
    module_commands=$((module_commands + 1))
    local deadline=$((SECONDS + 10))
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
  while kill -0 "$module_pid" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || fail "the module double did not vanish"
    sleep 0.05
  done
  wait "$module_pid" 2>/dev/null
  module_pid=
}

# Waits up to $1 seconds for a line matching the extended regex $2 in the module's log, at or
# after line $3 (default 1); the line in $log_line, its number in $log_line_no.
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

# A poll exchange of one gauge as the gauge must lay it out: reads at 0, 20 and 37 for the
# airspeed, the ring byte (at offset $2, default 0x9000) and the lights, end marker at 54.
POLL_RE() {
  printf 'block=FsasmLib:IPC:%s:[0-9A-F]+ view=[0-9]+ rec=0:read:0x02BC:4:[^ ]+ rec=20:read:%s:1:[^ ]+ rec=37:read:0x0280:1:[^ ]+ end=54 reply=1' \
    "$1" "${2:-0x9000}"
}
HANDSHAKE_RE() {
  printf 'block=FsasmLib:IPC:%s:[0-9A-F]+ view=[0-9]+ rec=0:read:0x3304:4:' "$1"
}

# Every block name seen in every module log of this run.
seen_block_names() {
  cat "${module_logs[@]}" 2>/dev/null | tr -d '\r' | grep -oE 'block=FsasmLib:IPC:[0-9A-F]+:[0-9A-F]+' |
    sed 's/^block=//' | sort -u
}

# ---- gauges ---------------------------------------------------------------------------------

declare -A gauge_lpid gauge_wpid gauge_ox gauge_oy gauge_rect

# Makes the working directory of gauge $1; its path in $dir.
gauge_dir() {
  dir=$runs_root/gauge-$1
  mkdir -p "$dir"
}

# Starts gauge $1 in its working directory and waits for its window. Sets gauge_lpid[$1] (the
# Linux process of Wine running it), gauge_wpid[$1] (its Windows process id, hexadecimal, as in
# its block names), the screen position of its client area's origin and gauge_rect[$1], its
# outer frame "left,top,right,bottom". Its output goes beside the directory, which may be
# read-only.
start_gauge() {
  local name=$1 before known pid
  gauge_dir "$name"
  probe list "$TITLE"
  before=$(printf '%s\n' "$probe_out" | sed -n 's/^pid=\([0-9A-F]*\) .*/\1/p')
  (cd "$dir" && exec "$WINE_BIN" "$GAUGE_EXE" </dev/null >"$runs_root/gauge-$name.out" 2>&1) &
  gauge_lpid[$name]=$!
  started_pids+=("${gauge_lpid[$name]}")
  local deadline=$((SECONDS + 30))
  for (( ; ; )); do
    kill -0 "${gauge_lpid[$name]}" 2>/dev/null || fail "gauge $name ended at start-up"
    probe list "$TITLE"
    for pid in $(printf '%s\n' "$probe_out" | sed -n 's/^pid=\([0-9A-F]*\) .*/\1/p'); do
      known=0
      for b in $before; do [ "$b" = "$pid" ] && known=1; done
      if [ $known -eq 0 ]; then
        gauge_wpid[$name]=$pid
        local line origin
        line=$(printf '%s\n' "$probe_out" | grep "^pid=$pid ")
        origin=$(printf '%s\n' "$line" | sed -n 's/.*clientorigin=\([-0-9]*,[-0-9]*\).*/\1/p')
        gauge_ox[$name]=${origin%,*}
        gauge_oy[$name]=${origin#*,}
        gauge_rect[$name]=$(printf '%s\n' "$line" | sed -n 's/.*rect=\([-0-9,]*\).*/\1/p')
        return 0
      fi
    done
    [ $SECONDS -lt $deadline ] || fail "no window of gauge $name"
    sleep 0.1
  done
}

# Closes gauge $1 through its window and waits for the process; fails unless it exits with 0.
close_gauge() {
  local name=$1
  probe close "${gauge_wpid[$name]}"
  [ "$probe_rc" -eq 0 ] || fail "gauge $name: no window to close"
  local deadline=$((SECONDS + 20)) lpid=${gauge_lpid[$name]}
  while kill -0 "$lpid" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || fail "gauge $name did not end after the close request"
    sleep 0.1
  done
  wait "$lpid"
  local rc=$?
  [ "$rc" -eq 0 ] || fail "gauge $name ended with exit code $rc"
}

gauge_alive() { kill -0 "${gauge_lpid[$1]}" 2>/dev/null; }

# Screen point of surface point ($2, $3) of gauge $1.
screen_point() { echo "$((gauge_ox[$1] + $2)),$((gauge_oy[$1] + $3))"; }

# Pixel conditions for proof_probe until. The lamp's centre is surface point (60, 50).
lamp_cond() { # gauge on|off
  local p
  p=$(screen_point "$1" 60 50)
  if [ "$2" = on ]; then echo "$p:near:ff0000:90"; else echo "$p:far:ff0000:90"; fi
}

# The needle's shaft (light grey, #E6E6E6, about white under the glow) at radius 60 from the
# pivot, surface point (133, 123) on pixel edges, for the speeds the drivers use.
needle_surface_point() {
  case $1 in
    60) echo "172 77" ;;   # 41 degrees
    150) echo "122 182" ;; # 190.169 degrees
    *) fail "no needle point for $1 kt" ;;
  esac
}
needle_cond() { # gauge knots on|off
  local xy p
  xy=$(needle_surface_point "$2")
  p=$(screen_point "$1" ${xy% *} ${xy#* })
  if [ "${3:-on}" = on ]; then echo "$p:near:e6e6e6:48"; else echo "$p:far:e6e6e6:48"; fi
}

# Waits up to $1 ms for all the pixel conditions that follow; true when they held.
screen_until() {
  local ms=$1
  shift
  probe until "$ms" "$@"
  [ "$probe_rc" -eq 0 ]
}

# The needle of gauge $1 shows $2 kt (60 or 150; the other point is clear) within $3 ms.
expect_needle() {
  local other=60
  [ "$2" = 60 ] && other=150
  screen_until "$3" "$(needle_cond "$1" "$2" on)" "$(needle_cond "$1" "$other" off)" ||
    fail "gauge $1: the needle does not show $2 kt (${4:-}): $probe_out"
}

expect_lamp() { # gauge on|off ms why
  screen_until "$3" "$(lamp_cond "$1" "$2")" || fail "gauge $1: lamp not $2 (${4:-}): $probe_out"
}

# Handles, threads, private bytes and bytes of mapped views of gauge $1 into sample_handles,
# sample_threads, sample_private and sample_mapped; sample_resident is PagefileUsage. Wine gives
# PrivateUsage of another process as 0, so there the committed private bytes of its address
# space stand in (what PrivateUsage counts on Windows); Wine's PagefileUsage is the Linux
# process's resident anonymous memory, which includes the software renderer's.
sample_gauge() {
  probe sample "${gauge_wpid[$1]}"
  [ "$probe_rc" -eq 0 ] || fail "cannot sample gauge $1: $probe_out"
  sample_handles=$(probe_field handles)
  sample_threads=$(probe_field threads)
  sample_private=$(probe_field private)
  [ "$sample_private" != 0 ] || sample_private=$(probe_field committed)
  sample_mapped=$(probe_field mapped)
  sample_resident=$(probe_field pagefile)
}

# CPU seconds (user + system) that the Linux process $1 has used so far.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# The driver library of the Wine tests still in bash (the Linux launcher's, which must stay a
# script): runs module doubles, each in a working directory of its own under $runs_root, looks
# at gauges with wine_probe.exe by its exit codes, and stops only what it started, by process id.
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
failed=0
module_logs=()
module_log=
module_pid=
module_n=0
probe_out=
probe_rc=0

wine_lib_cleanup() {
  local pid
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

# ---- module doubles -------------------------------------------------------------------------------

# Starts a module double with a control file and a log of its own; its options follow. Sets
# module_log, module_control, module_pid; waits until it is ready.
start_module() {
  module_n=$((module_n + 1))
  local dir=$runs_root/module-$module_n rc deadline
  mkdir -p "$dir"
  module_log=$dir/module.log
  module_control=$dir/control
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

# True when the number $1 is at most $2.
at_most() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a <= b) }'; }

# True while $1 is a job of this shell that has not ended: such a pid cannot have been given to
# another process yet, whereas a pid that ended may be anyone's by now.
job_running() {
  local running=" $(jobs -pr | tr '\n' ' ') "
  case $running in *" $1 "*) return 0 ;; esac
  return 1
}

# A poll exchange of the gauge with Windows process id $1 as the gauge must lay it out: reads at
# 0, 20 and 37 for the airspeed, the ring byte (at offset $2, default 0x9000) and the lights,
# the end marker at 54, served with reply 1.
POLL_RE() {
  printf 'block=FsasmLib:IPC:%s:[0-9A-F]+ view=[0-9]+ rec=0:read:0x02BC:4:[^ ]+ rec=20:read:%s:1:[^ ]+ rec=37:read:0x0280:1:[^ ]+ end=54 reply=1' \
    "$1" "${2:-0x9000}"
}

# ---- gauges ---------------------------------------------------------------------------------------

declare -A gauge_lpid gauge_wpid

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
# the probe; probe_picture.cpp says where each is seen. gauge_wpid[NAME] is the probe's name
# for gauge NAME's window.

# Fails with $3 unless gauge $1 shows all the facts that follow ("lamp=on", "needle:41=off")
# within $2 ms.
expect_look() {
  local name=$1 ms=$2 why=$3
  shift 3
  probe look "${gauge_wpid[$name]}" "$ms" "$@"
  [ "$probe_rc" -eq 0 ] || fail "gauge $name: $why: expected $*, saw: $probe_out"
}

expect_lamp() { # gauge on|off ms why
  expect_look "$1" "$3" "${4:-lamp $2}" "lamp=$2"
}

# ---- files ----------------------------------------------------------------------------------------

# The bytes of file $1 in hex.
file_hex() { od -An -v -tx1 "$1" | tr -d ' \n'; }

# The bytes of printf text $1 in hex.
text_hex() { printf '%b' "$1" | od -An -v -tx1 | tr -d ' \n'; }

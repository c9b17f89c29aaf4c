#!/usr/bin/env bash
# Soak: the gauge against the module double's demo flight, the module restarted every
# SOAK_PERIOD seconds (default 10), for DURATION seconds, under Wine on the build tree's virtual
# display. Fails on any leak (handles, threads, private memory, mapped views, resident memory,
# global atoms) and on any lost reading: after every restart the gauge must poll again within
# 5 s, and a value set in the module must reach the needle.
#
#   scripts/soak.sh DURATION [GAUGE.exe MODULE_DOUBLE.exe PROOF_PROBE.exe]
#
# Without the programs it takes them from build/windows (scripts/build.sh builds them).
# A minute runs in the test command; an hour by hand: scripts/soak.sh 3600
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
DURATION=${1:?usage: soak.sh DURATION [GAUGE.exe MODULE_DOUBLE.exe PROOF_PROBE.exe]}
GAUGE_EXE=${2:-$root/build/windows/src/app/TAS Quillmore.exe}
MODULE_EXE=${3:-$root/build/windows/tools/module_double/module_double.exe}
PROBE_EXE=${4:-$root/build/windows/tests/proof/proof_probe.exe}
PERIOD=${SOAK_PERIOD:-10}
for f in "$GAUGE_EXE" "$MODULE_EXE" "$PROBE_EXE"; do
  [ -f "$f" ] || { echo "soak: $f is missing (scripts/build.sh builds it)"; exit 2; }
done
export QUILL_WINE_RUN=${QUILL_WINE_RUN:-$root/tests/wine/wine-run.sh}
export QUILL_WINE_ENV=${QUILL_WINE_ENV:-$root/build/windows/wine}
. "$root/tests/proof/proof_lib.sh"

# The same allowances as the fault test, for the same reasons: 2 handles, no thread or mapped
# view more; 64 KiB of private memory; resident memory 4 MiB, counted from 40 s on, once Wine and
# the software renderer have touched their pages.
HANDLE_SLACK=2
PRIVATE_SLACK=$((64 * 1024))
RESIDENT_SLACK=$((4 * 1024 * 1024))
SETTLE_S=40
MAX_RESUME_S=5
MAX_GAP_S=2

names_file=$runs_root/block-names
: >"$names_file"

# The largest pause between two polls of gauge a in the current module's log, from its first
# poll on, in seconds.
largest_poll_gap() {
  tr -d '\r' <"$module_log" | grep -F "block=FsasmLib:IPC:${gauge_wpid[a]}:" |
    grep -F 'rec=0:read:0x02BC:4:' | awk '
      { t = substr($1, 3) + 0; if (n++ && t - last > gap) gap = t - last; last = t }
      END { printf "%.3f", gap + 0 }'
}

gauge_dir a
start_gauge a
gauge_started=$SECONDS
expect_lamp a on 10000 "no module yet"
echo "soak: gauge up (Windows pid ${gauge_wpid[a]}), ${DURATION} s with a module restart every ${PERIOD} s"

end=$((SECONDS + DURATION))
cycle=0 max_resume=0 max_gap=0 settled_resident=
speed=60
while [ $SECONDS -lt "$end" ] || [ $cycle -eq 0 ]; do
  cycle=$((cycle + 1))
  start_module --demo --start $(((cycle * 37) % 460))
  ready=$(grep -m 1 "ready class=" "$module_log" | tr -d '\r')
  wait_log 15 "$(POLL_RE "${gauge_wpid[a]}")" || fail "cycle $cycle: the gauge did not poll again"
  resume=$(awk -v a="$(log_time "$ready")" -v b="$(log_time "$log_line")" 'BEGIN { printf "%.2f", b - a }')
  awk -v r="$resume" -v m="$MAX_RESUME_S" 'BEGIN { exit !(r <= m) }' ||
    fail "cycle $cycle: polling resumed only $resume s after the module was ready"
  max_resume=$(awk -v a="$max_resume" -v b="$resume" 'BEGIN { print (b > a) ? b : a }')
  expect_lamp a off 5000 "cycle $cycle, linked"

  # The flight plays; then a value of our own must reach the needle.
  left=$((end - SECONDS))
  [ "$left" -gt "$PERIOD" ] && left=$PERIOD
  [ "$left" -gt 2 ] && sleep $((left - 2))
  speed=$((speed == 60 ? 150 : 60))
  control "flight stop" "set 0x02BC ${speed}kt"
  expect_needle a "$speed" 5000 "cycle $cycle, after the module set ${speed} kt"
  gap=$(largest_poll_gap)
  awk -v g="$gap" -v m="$MAX_GAP_S" 'BEGIN { exit !(g <= m) }' ||
    fail "cycle $cycle: the gauge stopped polling for $gap s"
  max_gap=$(awk -v a="$max_gap" -v b="$gap" 'BEGIN { print (b > a) ? b : a }')

  # The first sample comes after the first return: the polling worker that ended with the first
  # link keeps its stack until the next one ends, about 3 MB under Wine, once.
  sample_gauge a
  if [ $cycle -le 2 ]; then
    warm_handles=$sample_handles warm_threads=$sample_threads
    warm_private=$sample_private warm_mapped=$sample_mapped
  elif [ -z "$settled_resident" ] && [ $((SECONDS - gauge_started)) -ge $SETTLE_S ]; then
    settled_resident=$sample_resident
  fi
  [ "$sample_handles" -le $((warm_handles + HANDLE_SLACK)) ] || fail "cycle $cycle: handles grew from $warm_handles to $sample_handles"
  [ "$sample_threads" -le "$warm_threads" ] || fail "cycle $cycle: threads grew from $warm_threads to $sample_threads"
  [ "$sample_private" -le $((warm_private + PRIVATE_SLACK)) ] ||
    fail "cycle $cycle: private memory grew from $warm_private to $sample_private bytes"
  [ "$sample_mapped" -le "$warm_mapped" ] || fail "cycle $cycle: mapped views grew from $warm_mapped to $sample_mapped"
  if [ -n "$settled_resident" ]; then
    [ "$sample_resident" -le $((settled_resident + RESIDENT_SLACK)) ] ||
      fail "cycle $cycle: resident memory grew from $settled_resident to $sample_resident bytes"
  fi

  stop_module
  expect_lamp a on 5000 "cycle $cycle, module gone"
  # Keep the names of the blocks, not the logs: a demo flight logs about 300 KB a second.
  seen_block_names >>"$names_file"
  rm -rf "$(dirname "$module_log")"
  module_logs=()
  echo "soak: cycle $cycle at $SECONDS s: resumed after $resume s, largest poll gap $gap s, handles=$sample_handles threads=$sample_threads private=$((sample_private / 1024)) KiB resident=$((sample_resident / 1024)) KiB"
done

# A last module keeps Wine's server, which keeps the global atoms, alive through the check, and
# shows that the probe sees the linked gauge's own atom.
start_module --ias 60
wait_log 15 "$(POLL_RE "${gauge_wpid[a]}")" || fail "the gauge did not link to the last module"
live_block=$(printf '%s\n' "$log_line" | grep -oE 'FsasmLib:IPC:[0-9A-F]+:[0-9A-F]+' | head -n 1)
probe atoms "$live_block"
[ "$(printf '%s\n' "$probe_out" | sed -n 's/^present=//p')" = 1 ] ||
  fail "the linked gauge's own atom $live_block is not to be seen: $probe_out"
seen_block_names >>"$names_file"
close_gauge a
mapfile -t names < <(sort -u "$names_file")
[ "${#names[@]}" -gt "$cycle" ] || fail "only ${#names[@]} block names for $cycle cycles"
probe atoms "${names[@]}"
[ "$(printf '%s\n' "$probe_out" | sed -n 's/^present=//p')" = 0 ] ||
  fail "global atoms left behind: $(printf '%s\n' "$probe_out" | grep '=present')"
stop_module
echo "soak: passed: $cycle module restarts in $SECONDS s; polling resumed within $max_resume s each time; largest poll gap $max_gap s; handles $warm_handles -> $sample_handles, threads $warm_threads -> $sample_threads, private $((warm_private / 1024)) -> $((sample_private / 1024)) KiB, mapped $((warm_mapped / 1024)) -> $((sample_mapped / 1024)) KiB, resident ${settled_resident:+$((settled_resident / 1024)) -> }$((sample_resident / 1024)) KiB; none of ${#names[@]} block names left as an atom; exit code 0"

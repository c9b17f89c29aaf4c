#!/usr/bin/env bash
# Soak: the gauge against the module double's demo flight for DURATION seconds, the module
# restarted after each SOAK_PERIOD seconds (default 10) of linked flight; a cycle takes longer
# than that, with the module's start, the link, the checks and the stop (12 to 35 s under Wine). Fails on any leak (handles, threads,
# private memory, mapped views, resident memory, global atoms) and on any lost reading: after
# every restart the gauge must poll again within 5 s, and a value set in the module must reach
# the needle.
#
#   soak_test.sh DURATION        a minute runs in the test command; an hour: scripts/soak.sh 3600
DURATION=${1:?usage: soak_test.sh DURATION}
. "$(dirname "$0")/../wine/wine_lib.sh"

PERIOD=${SOAK_PERIOD:-10}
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
echo "soak: gauge up (Windows pid ${gauge_wpid[a]}), ${DURATION} s; each module flies ${PERIOD} s once linked, then is checked, stopped and started again"

end=$((SECONDS + DURATION))
cycle=0 max_resume=0 max_gap=0 settled_resident=
speed=60
while [ $SECONDS -lt "$end" ] || [ $cycle -eq 0 ]; do
  cycle=$((cycle + 1))
  start_module --demo --start $(((cycle * 37) % 460))
  ready=$(grep -m 1 "ready class=" "$module_log" | tr -d '\r')
  wait_log 15 "$(POLL_RE "${gauge_wpid[a]}")" || fail "cycle $cycle: the gauge did not poll again"
  resume=$(log_seconds_between "$ready" "$log_line")
  at_most "$resume" "$MAX_RESUME_S" ||
    fail "cycle $cycle: polling resumed only $resume s after the module was ready"
  max_resume=$(larger "$max_resume" "$resume")
  expect_lamp a off 5000 "cycle $cycle, linked"

  # The flight plays; then a value of our own must reach the needle.
  left=$((end - SECONDS))
  [ "$left" -gt "$PERIOD" ] && left=$PERIOD
  [ "$left" -gt 2 ] && sleep $((left - 2))
  speed=$((speed == 60 ? 150 : 60))
  control "flight stop" "set 0x02BC ${speed}kt"
  expect_needle a "$speed" 5000 "cycle $cycle, after the module set ${speed} kt"
  gap=$(largest_poll_gap)
  at_most "$gap" "$MAX_GAP_S" ||
    fail "cycle $cycle: the gauge stopped polling for $gap s"
  max_gap=$(larger "$max_gap" "$gap")

  # The first sample comes after the first return: the polling worker that ended with the first
  # link keeps its stack until the next one ends, about 3 MB under Wine, once.
  sample_gauge a
  if [ $cycle -le 2 ]; then
    keep_warm_sample
  elif [ -z "$settled_resident" ] && [ $((SECONDS - gauge_started)) -ge $RESIDENT_SETTLE_S ]; then
    settled_resident=$sample_resident
  fi
  expect_no_growth "cycle $cycle"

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
live_block=$(block_of "$log_line")
live_block=${live_block#block=}
count_atoms "$live_block"
[ "$atoms_found" = 1 ] ||
  fail "the linked gauge's own atom $live_block is not to be seen: $probe_out"
seen_block_names >>"$names_file"
close_gauge a
mapfile -t names < <(sort -u "$names_file")
[ "${#names[@]}" -gt "$cycle" ] || fail "only ${#names[@]} block names for $cycle cycles"
count_atoms "${names[@]}"
[ "$atoms_found" = 0 ] ||
  fail "global atoms left behind: $(printf '%s\n' "$probe_out" | grep '=present')"
stop_module
echo "soak: passed: $cycle module restarts in $SECONDS s; polling resumed within $max_resume s each time; largest poll gap $max_gap s; $(growth_text); none of ${#names[@]} block names left as an atom; exit code 0"

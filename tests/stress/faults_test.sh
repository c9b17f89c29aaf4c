#!/usr/bin/env bash
# The real gauge against the module double doing everything a module can do to it: vanishing
# and returning, hanging past every try of an exchange, replying 0, reporting versions the
# gauge must refuse, corrupting or mangling the blocks it serves; then a second gauge beside the
# first.
# After each fault the lamp (or the last readings) must show as they should, the link must come
# back, and live readings must reach the needle again. Across the run the first gauge's handles,
# threads and private memory must not grow, and no block's global atom may outlive the gauges.
. "$(dirname "$0")/../wine/wine_lib.sh"

CYCLES=${PROOF_CYCLES:-20}

echo "== one gauge, no module yet"
gauge_dir a
start_gauge a
gauge_a_started=$SECONDS
expect_lamp a on 10000 "no module"
pass "gauge a up (Windows pid ${gauge_wpid[a]}), lamp on without a module"

start_module --ias 60
expect_polling a 1 10
expect_lamp a off 5000 "linked"
expect_needle a 60 5000 "first link"
pass "linked: poll block with reads at 0, 20, 37 and end 54; lamp off; needle at 60 kt"

echo "== the module vanishes and returns $CYCLES times"
max_delay=0
for ((i = 1; i <= CYCLES; i++)); do
  stop_module
  expect_lamp a on 5000 "module gone, cycle $i"
  speed=150
  [ $((i % 2)) -eq 0 ] && speed=60
  start_module --ias "$speed"
  ready=$(grep -m 1 "ready class=" "$module_log" | tr -d '\r')
  expect_polling a 1 10
  delay=$(log_seconds_between "$ready" "$log_line")
  max_delay=$(larger "$max_delay" "$delay")
  looks a 5000 lamp=off "needle=${speed}kt" ||
    fail "cycle $i: lamp off and needle at $speed kt expected: $probe_out"
  if [ "$i" -eq 2 ]; then
    sleep 1
    sample_gauge a
    keep_warm_sample
    note "warm-up sample: $(sample_text)"
  fi
done
# Resident memory settles some time after the start (see wine_lib.sh).
settle=$((gauge_a_started + RESIDENT_SETTLE_S - SECONDS))
[ "$settle" -gt 0 ] && sleep "$settle"
sample_gauge a
settled_resident=$sample_resident
pass "$CYCLES returns: lamp on while gone, polling again each time (at most $max_delay s after the module was ready), needle live"
at_most "$max_delay" 5 || fail "a reconnect took $max_delay s (the connection worker retries every second)"

echo "== the module hangs past all nine tries of an exchange"
control "set 0x02BC 60kt"
expect_needle a 60 3000 "before the hang"
hang_line=$(log_lines)
# The readings go stale while the exchange's tries run: the lamp within 1.5 s of the module's
# last answer, on until the module answers again over a new connection.
measure_hang a 20000 150 40
read -r _ on _ off _ needle _ lit _ < <(hang_figures | tail -n 1)
at_most "$on" 1500 || fail "hang: the lamp came on $on ms after the module's last answer"
at_most 18500 "$lit" || fail "hang: the lamp was on for $lit ms only of a hang of 20 s"
wait_log 30 "$(HANDSHAKE_RE "${gauge_wpid[a]}")" "$hang_line" || fail "no new handshake after the hang"
expect_polling a "$log_line_no" 10
looks a 5000 lamp=off needle=150kt ||
  fail "after the hang: lamp off and needle at 150 kt expected: $probe_out"
pass "hang of 20 s: lamp on $on ms after the last answer and for $lit ms, relinked afterwards with live readings ($needle ms from the next answer to the needle)"

echo "== a short hang: the second try gets through"
expect_polling a "$(log_lines)" 5
block_before=$(block_of "$log_line")
measure_hang a 2500 60
read -r _ on _ off _ _ _ lit conn < <(hang_figures | tail -n 1)
{ at_most 1000 "$lit" && at_most "$lit" 2000; } ||
  fail "hang of 2.5 s: the lamp was on for $lit ms, about 1500 expected"
expect_needle a 60 3000 "after the short hang"
expect_polling a "$(log_lines)" 5
[ "$conn" = same ] && [ "$(block_of "$log_line")" = "$block_before" ] || fail "the short hang cost the connection"
pass "hang of 2.5 s: lamp on for $lit ms only, the same connection ($block_before) polling on, needle live"

echo "== a slow module"
control "slow 300"
if looks a 2000 lamp=on; then
  fail "the lamp came on for a module answering every 300 ms: $probe_out"
fi
control "set 0x02BC 150kt"
looks a 3000 lamp=off needle=150kt ||
  fail "slow module: lamp off and needle at 150 kt expected: $probe_out"
control "slow 0"
pass "300 ms per exchange: link kept, no lamp, needle live"

echo "== the module replies 0"
from=$(log_lines)
control "reply 0"
expect_lamp a on 5000 "replies of 0"
control "set 0x02BC 60kt"
wait_log 10 "$(HANDSHAKE_RE "${gauge_wpid[a]}").* reply=0" "$from" || fail "no handshake refused by reply 0"
first_refused=$(block_of "$log_line")
wait_log 10 "$(HANDSHAKE_RE "${gauge_wpid[a]}").* reply=0" "$((log_line_no + 1))" ||
  fail "the connection worker did not try again"
second_refused=$(block_of "$log_line")
[ "$first_refused" != "$second_refused" ] || fail "two open attempts with one block name"
looks a 300 lamp=on needle=150kt ||
  fail "replies of 0: lamp and the last needle (150 kt) expected: $probe_out"
from=$(log_lines)
control "reply 1"
expect_polling a "$from" 10
looks a 5000 lamp=off needle=60kt ||
  fail "reply 1 again: lamp off and needle at 60 kt expected: $probe_out"
pass "reply 0: lamp on, readings kept, a new block name at every attempt; relinked on reply 1"

echo "== versions the gauge must refuse"
for opts in "--module-version 0x19980004" "--sim-word 0xFADF000B" \
  "--class FS98MAIN --module-version 0x19980004"; do
  stop_module
  expect_lamp a on 5000 "module gone"
  # shellcheck disable=SC2086
  start_module $opts --ias 150
  wait_log 10 "$(HANDSHAKE_RE "${gauge_wpid[a]}")" || fail "$opts: no handshake"
  wait_log 10 "$(HANDSHAKE_RE "${gauge_wpid[a]}")" "$((log_line_no + 1))" ||
    fail "$opts: no second open attempt"
  if grep -q "rec=0:read:0x02BC" "$module_log"; then fail "$opts: the gauge polled a refused module"; fi
  looks a 300 lamp=on needle=60kt ||
    fail "$opts: lamp and the last needle expected: $probe_out"
  pass "refused $opts: open attempts every second, no poll, lamp on"
done
stop_module
start_module --class FS98MAIN --ias 150
expect_polling a 1 10
expect_needle a 150 5000 "fallback class"
expect_lamp a off 1000 "fallback class"
pass "a module under the fallback class FS98MAIN: linked, needle live"
stop_module
start_module --ias 60
expect_polling a 1 10
expect_needle a 60 5000 "back under UIPCMAIN"

echo "== corrupted blocks"
# A poll block of gauge a as served, whatever was done to it afterwards.
served_poll_re="block=FsasmLib:IPC:${gauge_wpid[a]}:[0-9A-F]+ view=[0-9]+ rec=0:read:0x02BC:4:[^ ]+ rec=20:read:0x9000:1:[^ ]+ rec=37:read:0x0280:1:[^ ]+ end=54"
# Applies corruption $1 to the next poll block; $corrupted is that block's name, and the next
# poll exchange is in $log_line.
corrupt_poll() {
  local from
  from=$(log_lines)
  control "$1"
  wait_log 5 "$served_poll_re corrupt=" "$from" || fail "'$1' never applied to a poll block"
  corrupted=$(block_of "$log_line")
  expect_polling a "$((log_line_no + 1))" 5
}
# An unknown kind where the end marker was is taken as the end, and a kind rewritten with the
# same value is no change: every answer is in, the connection stays.
for c in "corrupt kind 3 7" "corrupt kind 1 1"; do
  corrupt_poll "$c"
  [ "$(block_of "$log_line")" = "$corrupted" ] || fail "'$c' cost the connection"
done
# A record that comes back other than it was queued fails the exchange: the gauge closes and
# links again, with a new block.
corruptions=(
  "corrupt kind 0 7" "corrupt kind 1 7" "corrupt kind 2 0" "corrupt kind 0 2"
  "corrupt size 0 0xFFFFFFFF" "corrupt size 0 0x7F00" "corrupt size 1 0" "corrupt size 2 0x10000"
  "corrupt size 1 0xFFFFFFF0"
  "corrupt dest 0 0" "corrupt dest 0 2" "corrupt dest 1 0xFFFFFFFF" "corrupt dest 2 0x12345678"
  "corrupt offset 1 0x9001"
)
for c in "${corruptions[@]}"; do
  corrupt_poll "$c"
  [ "$(block_of "$log_line")" != "$corrupted" ] || fail "'$c': the gauge polled on over the same connection"
done
# All at once in one block, too.
from=$(log_lines)
control "corrupt kind 1 9" "corrupt size 0 0x8000" "corrupt dest 2 1"
wait_log 5 "corrupt=.*corrupt=.*corrupt=" "$from" || fail "three corruptions in one block never applied"
gauge_alive a || fail "the gauge ended on a corrupted block"
control "set 0x02BC 150kt"
looks a 5000 lamp=off needle=150kt ||
  fail "after corrupted blocks: lamp off and needle at 150 kt expected: $probe_out"
pass "a corrupted end marker kept the connection; ${#corruptions[@]} corrupted records and a block with three faults each cost it and it was rebuilt; lamp off, needle live"

echo "== a module that mangles a header field of every block it serves"
control "set 0x02BC 60kt"
expect_needle a 60 3000 "before the mangling"
# While it mangles, the module serves 150 kt: that airspeed must never reach the needle.
control "mangle on" "set 0x02BC 150kt"
from=$(grep -n -F 'cmd="mangle on" ok' "$module_log" | tail -n 1 | cut -d: -f1)
if looks a 3000 "needle:$(needle_angle 150)=on"; then
  fail "the needle showed the airspeed of a mangled block: $probe_out"
fi
expect_lamp a on 500 "mangled blocks"
wait_log 1 "$(HANDSHAKE_RE "${gauge_wpid[a]}").* mangle=" "$from" || fail "no open attempt while mangling"
wait_log 1 "$(HANDSHAKE_RE "${gauge_wpid[a]}").* mangle=" "$((log_line_no + 1))" ||
  fail "the connection worker did not try again while mangling"
unmangled=$(tail -n +"$from" "$module_log" | grep ' exchange=' | grep -vc ' mangle=')
[ "$unmangled" -eq 0 ] || fail "$unmangled blocks served unmangled while mangling"
control "mangle off"
looks a 3000 lamp=off needle=150kt ||
  fail "mangling over: lamp off and needle at 150 kt expected: $probe_out"
pass "mangled blocks: lamp on, open attempts every second, needle never at the mangled 150 kt; live again $(field ms) ms after the mangling stopped"

echo "== two gauges against one module"
gauge_dir b
printf '[system]\r\nlight = 1\r\nPosWindowX = 400\r\nPosWindowY = 0\r\nOffset = $9000\r\n' >"$dir/Tarnwick.ini"
start_gauge b
[ "${gauge_wpid[a]}" != "${gauge_wpid[b]}" ] || fail "one process id for both gauges"
from=$(log_lines)
expect_polling b "$from" 10
block_b=$(block_of "$log_line")
expect_polling a "$log_line_no" 5
block_a=$(block_of "$log_line")
[ "$block_a" != "$block_b" ] || fail "both gauges on $block_a"
for speed in 60 150; do
  control "set 0x02BC ${speed}kt"
  expect_needle a "$speed" 5000 "two gauges"
  expect_needle b "$speed" 5000 "two gauges"
done
expect_lamp a off 500 "two gauges"
expect_lamp b off 500 "two gauges"
stop_module
{ looks a 5000 lamp=on && looks b 5000 lamp=on; } || fail "two gauges: both lamps expected: $probe_out"
start_module --ias 60
expect_polling a 1 10
expect_polling b 1 10
{ looks a 5000 lamp=off needle=60kt && looks b 5000 lamp=off needle=60kt; } || fail "two gauges relinked: lamps off and needles at 60 kt expected: $probe_out"
pass "two gauges, each with its own block (${block_a#block=}, ${block_b#block=}), both live, both back after the module returned"
close_gauge b
pass "gauge b closed: exit code 0"

echo "== leaks"
control "set 0x02BC 150kt"
expect_needle a 150 5000 "before the last sample"
sleep 1
sample_gauge a
note "last sample: $(sample_text)"
expect_no_growth "after the whole run"
pass "after the whole run: $(growth_text)"

# The check of atoms below is only worth something while Wine's server, which keeps the global
# atoms, lives on: the module keeps it up. And the probe must see an atom that is there.
expect_polling a "$(log_lines)" 5
live_block=$(block_of "$log_line")
count_atoms "${live_block#block=}"
[ "$atoms_found" = 1 ] ||
  fail "the linked gauge's own atom ${live_block#block=} is not to be seen: $probe_out"
close_gauge a
pass "gauge a closed: exit code 0"
mapfile -t names < <(seen_block_names)
[ "${#names[@]}" -gt "$CYCLES" ] || fail "only ${#names[@]} block names in the logs"
count_atoms "${names[@]}"
[ "$atoms_found" = 0 ] ||
  fail "global atoms left behind: $(printf '%s\n' "$probe_out" | grep '=present')"
pass "none of the ${#names[@]} block names seen in the module logs is left as a global atom (the linked one was there until the exit)"
stop_module
echo "faults: all passed in $SECONDS s"

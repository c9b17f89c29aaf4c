#!/usr/bin/env bash
# The lamp tells stale readings from live ones, and the needle never shows a speed off the dial
# as one on it: the module double stops answering while the link stays up (hangs of 3 s, timed
# from its log to the screen), answers again, answers slowly but steadily, and serves speeds
# above the scale and below zero.
. "$(dirname "$0")/../../wine/wine_lib.sh"

HANGS=${QUILL_HANGS:-6}

gauge_dir stale
printf '[system]\r\nlight = 0\r\nPosWindowX = 0\r\nPosWindowY = 0\r\nOffset = $9000\r\n' >"$dir/Tarnwick.ini"
start_gauge stale
start_module --ias 60
expect_polling stale 1 10
expect_needle stale 60 5000 "linked"
expect_lamp stale off 2000 "linked"
pass "linked, lamp off, needle at 60 kt"

echo "== $HANGS hangs of 3 s: the link stays up, the readings go stale"
speed=60
for ((i = 1; i <= HANGS; i++)); do
  next=150
  [ "$speed" = 150 ] && next=60
  measure_hang stale 3000 "$next"
  speed=$next
  sleep 0.3
done
hang_figures >"$runs_root/hangs"
i=0
while read -r _ on _ off _ needle _ lit conn; do
  i=$((i + 1))
  note "hang $i: lamp on $on ms after the last answer, gone $off ms after the next (needle $needle ms), lit $lit ms, $conn connection"
  at_most "$on" 1500 || fail "hang $i: the lamp came on $on ms after the module's last answer"
  at_most 900 "$on" || fail "hang $i: the lamp came on only $on ms after the module's last answer"
  at_most "$off" 500 || fail "hang $i: the lamp stayed $off ms after the module answered again"
  at_most "$needle" 500 || fail "hang $i: the needle followed $needle ms after the module answered again"
  [ "$conn" = same ] || fail "hang $i: a hang of 3 s cost the connection"
done <"$runs_root/hangs"
pass "$HANGS hangs: lamp on within 1.5 s of the last answer, gone and needle live within 0.5 s of the next, same connection"

echo "== a hang of 2.5 s: the exchange's second try gets through"
next=150
[ "$speed" = 150 ] && next=60
measure_hang stale 2500 "$next"
speed=$next
read -r _ on _ off _ _ _ lit conn < <(hang_figures | tail -n 1)
at_most 1000 "$lit" && at_most "$lit" 2000 ||
  fail "hang of 2.5 s: the lamp was on for $lit ms, about 1500 expected"
[ "$conn" = same ] || fail "the hang of 2.5 s cost the connection"
pass "hang of 2.5 s: lamp on for $lit ms ($on ms after the last answer), the same connection polling on"

echo "== a slow module: 300 ms an exchange"
control "slow 300"
if looks stale 3000 lamp=on; then
  fail "the lamp came on for a module answering every 300 ms: $probe_out"
fi
control "set 0x02BC 150kt"
looks stale 3000 lamp=off needle=150kt || fail "slow module: lamp off and needle at 150 kt expected: $probe_out"
if looks stale 2000 lamp=on; then
  fail "the lamp came on for a module answering every 300 ms: $probe_out"
fi
control "slow 0"
pass "300 ms an exchange: no lamp in 5 s, needle live"

echo "== speeds off the dial"
# Unstopped, 300 kt would stand at about 22 degrees (41 kt on the dial), 500 kt past a full turn,
# -100 kt mirrored at about 250 degrees (195 kt).
for c in "300 22" "500 276" "-100 250"; do
  read -r kt unstopped <<<"$c"
  control "set 0x02BC ${kt}kt"
  expect_look stale 3000 "$kt kt" lamp=off "needle:$(needle_angle "$kt")=on" "needle:$unstopped=off" \
    "needle:$(needle_angle 150)=off"
done
pass "300 and 500 kt: the needle at the stop ($(needle_angle 300) degrees); -100 kt: at zero"
control "set 0x02BC 300kt"
expect_frame stale 96 10 stop 300 0 0 0 0
pass "300 kt: the frame as the software layer draws it with the needle at the stop ($frame_figures)"
control "set 0x02BC -100kt"
expect_frame stale 96 10 zero -100 0 0 0 0
pass "-100 kt: the frame as the software layer draws it with the needle at zero ($frame_figures)"

close_gauge stale
stop_module

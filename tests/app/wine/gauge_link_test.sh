#!/usr/bin/env bash
# The gauge against the module double: the lamp without it, the link about a second after it
# starts, the poll block as the module sees it, the lamp back when it vanishes, the link back
# when it returns, and the connection's atom gone after the exit.
here=$(cd "$(dirname "$0")" && pwd)
. "$here/gauge_wine_lib.sh"

new_run link
printf '[system]\r\nlight = 0\r\nPosWindowX = 500\r\nPosWindowY = 250\r\nOffset = $66C0\r\n' >"$run/Tarnwick.ini"
start_gauge
read_window
wait_lamp on 10 nomodule
pass "lamp on without a module"

start_module first --ring-offset 0x66C0 --ring 25 --ias 120 --lights 0
ready_line=$(grep -m 1 "ready class=" "$module_log" | tr -d '\r')
wait_module_log 10 'exchange=1 '
handshake_line=$log_line
wait_module_log 10 'exchange=2 '
poll_line=$log_line
delay=$(log_seconds_between "$ready_line" "$handshake_line")
awk -v d="$delay" 'BEGIN { exit !(d <= 1.5) }' || fail "first open attempt $delay s after the module came up"
for part in 'rec=0:read:0x02BC:4:' 'rec=20:read:0x66C0:1:' 'rec=37:read:0x0280:1:' 'end=54 ' 'reply=1'; do
  case "$poll_line" in *"$part"*) ;; *) fail "poll block lacks $part: $poll_line" ;; esac
done
pass "link opened $delay s after the module came up; poll block: reads at 0, 20, 37 (ring at 0x66C0), end at 54"
wait_lamp off 10 linked
# A figure, not a check: how many exchanges a second the polling worker gets through here.
sleep 2
poll_t=$(printf '%s\n' "$poll_line" | sed -n 's/^t=\([0-9.]*\).*/\1/p')
rate=$(tr -d '\r' <"$module_log" | awk -v from="$poll_t" '
  /exchange=/ { t = substr($1, 3) + 0; if (t >= from + 0.5 && t < from + 1.5) n++ }
  END { print n + 0 }')
echo "figure: $rate exchanges in the second from 0.5 s after the first poll"
probe atoms "$win_pid" 16
[ "$(field atoms)" = 1 ] || fail "atoms while linked: $probe_out"
pass "lamp off while linked; one connection atom ($(field atom))"

stop_module
wait_lamp on 15 vanished
pass "lamp back after the module vanished"

start_module second --ring-offset 0x66C0 --ring -10 --ias 90 --lights 0
wait_module_log 10 'exchange=2 .*rec=20:read:0x66C0:1:'
wait_lamp off 10 relinked
pass "link back when the module returned"

probe atoms "$win_pid" 16
[ "$(field atoms)" = 1 ] || fail "atoms after the second link: $probe_out"
probe close "$TITLE"
wait_gauge_exit 10
[ "$gauge_rc" -eq 0 ] || fail "exit code $gauge_rc"
probe atoms "$win_pid" 16
[ "$(field atoms)" = 0 ] || fail "the connection's atom outlived the gauge: $probe_out"
pass "closed with the link up: exit code 0, no connection atom left"
stop_module

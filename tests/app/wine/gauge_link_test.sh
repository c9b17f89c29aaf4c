#!/usr/bin/env bash
# The gauge against the module double: the lamp without it, the link about a second after it
# starts, the poll block as the module sees it, the lamp back when it vanishes, the link back
# when it returns, and the connection's atom gone after the exit.
. "$(dirname "$0")/../../wine/wine_lib.sh"

# The first names the gauge $1 gives its blocks, one for each open attempt.
first_block_names() {
  local n
  for ((n = 1; n <= 16; n++)); do printf 'FsasmLib:IPC:%s:%X\n' "${gauge_wpid[$1]}" "$n"; done
}

gauge_dir link
printf '[system]\r\nlight = 0\r\nPosWindowX = 500\r\nPosWindowY = 250\r\nOffset = $66C0\r\n' >"$dir/Tarnwick.ini"
start_gauge link
expect_lamp link on 10000 "no module"
pass "lamp on without a module"

start_module --ring-offset 0x66C0 --ring 25 --ias 120 --lights 0
ready_line=$(grep -m 1 "ready class=" "$module_log" | tr -d '\r')
wait_log 10 'exchange=1 ' || fail "no first exchange"
handshake_line=$log_line
wait_log 10 'exchange=2 ' || fail "no second exchange"
poll_line=$log_line
delay=$(log_seconds_between "$ready_line" "$handshake_line")
at_most "$delay" 1.5 || fail "first open attempt $delay s after the module came up"
for part in 'rec=0:read:0x02BC:4:' 'rec=20:read:0x66C0:1:' 'rec=37:read:0x0280:1:' 'end=54 ' 'reply=1'; do
  case "$poll_line" in *"$part"*) ;; *) fail "poll block lacks $part: $poll_line" ;; esac
done
pass "link opened $delay s after the module came up; poll block: reads at 0, 20, 37 (ring at 0x66C0), end at 54"
expect_lamp link off 10000 "linked"
# A figure, not a check: how many exchanges a second the polling worker gets through here.
sleep 2
poll_t=$(log_time "$poll_line")
rate=$(tr -d '\r' <"$module_log" | awk -v from="$poll_t" '
  /exchange=/ { t = substr($1, 3) + 0; if (t >= from + 0.5 && t < from + 1.5) n++ }
  END { print n + 0 }')
echo "figure: $rate exchanges in the second from 0.5 s after the first poll"
mapfile -t names < <(first_block_names link)
count_atoms "${names[@]}"
[ "$atoms_found" = 1 ] || fail "atoms while linked: $probe_out"
pass "lamp off while linked; one connection atom ($(printf '%s\n' "$probe_out" | sed -n 's/=present$//p'))"

stop_module
expect_lamp link on 15000 "the module vanished"
pass "lamp back after the module vanished"

start_module --ring-offset 0x66C0 --ring -10 --ias 90 --lights 0
wait_log 10 'exchange=2 .*rec=20:read:0x66C0:1:' || fail "no poll after the module returned"
expect_lamp link off 10000 "relinked"
pass "link back when the module returned"

count_atoms "${names[@]}"
[ "$atoms_found" = 1 ] || fail "atoms after the second link: $probe_out"
close_gauge link
count_atoms "${names[@]}"
[ "$atoms_found" = 0 ] || fail "the connection's atom outlived the gauge: $probe_out"
pass "closed with the link up: exit code 0, no connection atom left"
stop_module

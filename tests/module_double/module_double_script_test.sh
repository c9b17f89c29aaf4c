#!/usr/bin/env bash
# The module double as a shell driver uses it: started in the background under Wine with Linux
# paths, a script flight, commands appended to its control file, its log read for positions,
# a probe client asking for values; then the demo flight, sped up.
#   module_double_script_test.sh MODULE_PROBE.exe
module_probe=$1
. "$(dirname "$0")/../wine/wine_lib.sh"
MODULE_LIFETIME_MS=30000

# Runs the bare client with the arguments that follow; fails unless it exits with code $1 and its
# output holds the text $2.
expect_probe() {
  local rc=$1 want=$2
  shift 2
  run_windows_program "$module_probe" "$@"
  [ "$probe_rc" -eq "$rc" ] || fail "probe $* gave rc $probe_rc, wanted $rc: $probe_out"
  case "$probe_out" in *"$want"*) ;; *) fail "probe $* gave '$probe_out', wanted '$want'" ;; esac
}

# --- a script flight, values and control from the shell
cat >"$runs_root/flight.txt" <<'FLIGHT'
# time  offset  value  [size]
0     0x02BC  50kt
0     0x9000  -10
0.8   0x02BC  70kt
0.8   0x0280  1
FLIGHT
start_module --script "$runs_root/flight.txt"
grep -q "ready class=UIPCMAIN" "$module_log" || fail "the double is not ready under UIPCMAIN"
expect_probe 0 "reply=1 0x02BC:4=00190000 0x9000:1=F6 0x0280:1=00" 0x02BC:4 0x9000:1 0x0280:1
line=$(grep ' exchange=1 ' "$module_log")
for field in "rec=0:read:0x02BC:4:0x00000000:00000000>00190000" "rec=20:read:0x9000:1:0x00000000:00>F6" \
  "rec=37:read:0x0280:1:0x00000000:00>00" "end=54 reply=1"; do
  case "$line" in *"$field"*) ;; *) fail "log line lacks $field: $line" ;; esac
done
sleep 0.9
expect_probe 0 "0x02BC:4=00230000 0x0280:1=01" 0x02BC:4 0x0280:1
control "set 0x02BC 99kt"
expect_probe 0 "0x02BC:4=80310000" 0x02BC:4
control "reply 0"
expect_probe 3 "reply=0" 0x02BC:4
control "reply 1" "vanish"
stop_module
wait_log 10 "gone" || fail "no 'gone' in the log"
expect_probe 1 "no window" 0x02BC:4

# --- the demo, sped up: from the line-up through rotation into the climb
start_module --demo --start 44 --speed 40
run_windows_program "$module_probe" --count 40 --interval 50 0x02BC:4 0x9000:1 0x0280:1
[ "$probe_rc" -eq 0 ] || fail "demo probe rc $probe_rc: $probe_out"
top=0
ring=0
lights=0
while read -r _ ias ringf lightsf; do
  hex=${ias#*=}
  kt=$(( (0x${hex:6:2}${hex:4:2}${hex:2:2}${hex:0:2}) / 128 ))
  [ "$kt" -gt "$top" ] && top=$kt
  [ "${ringf#*=}" != 00 ] && ring=1
  [ "${lightsf#*=}" = 01 ] && lights=1
done < <(grep "^reply=" <<<"$probe_out")
[ "$top" -ge 80 ] || fail "demo never passed 80 kt (top $top): $probe_out"
[ "$ring" -eq 1 ] || fail "demo ring byte never moved"
[ "$lights" -eq 1 ] || fail "demo lights never on"
grep -q "flight phase=rotation" "$module_log" || fail "no rotation phase logged"
stop_module
echo "module double under a shell driver: ok (top $top kt)"

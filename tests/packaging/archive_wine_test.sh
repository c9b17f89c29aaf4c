#!/usr/bin/env bash
# The release archive as a pilot uses it: unpacked into C:\Jeux de vol\Instruments é\ (spaces,
# and a letter of the ANSI code page), the gauge and then the demo started from their folder with
# it as working directory, without arguments. The lamp goes when the demo is up, the needle
# follows the demo flight, the demo's window shows the airspeed it serves, a second demo refuses
# to start, the gauge's first close writes the 69-byte Tarnwick.ini there, and closing the
# demo's window ends the demo.
#
#   archive_wine_test.sh ARCHIVE
archive=$1
# The folder's name reaches Wine as UTF-8 whatever the caller's locale.
export LC_ALL=C.UTF-8
. "$(dirname "$0")/../wine/wine_lib.sh"

folder=$(basename "$archive" .zip)
games="$WINEPREFIX/drive_c/Jeux de vol"
install="$games/Instruments é"
rm -rf "$games"
mkdir -p "$install"
unzip -q "$archive" -d "$install" || fail "cannot unpack $archive"
app_dir=$install/$folder
windows_dir="C:\\Jeux de vol\\Instruments é\\$folder"
GAUGE_EXE="$windows_dir\\TAS Quillmore.exe"
demo_exe="$windows_dir\\Quillmore Demo.exe"
DEMO=class:QuillmoreDemo

# The gauge runs in the archive's folder.
gauge_dir arch "$app_dir"
start_gauge arch
expect_lamp arch on 10000 "no demo"
pass "the gauge from $GAUGE_EXE: lamp on without a simulator"

(cd "$app_dir" && exec "$WINE_BIN" "$demo_exe" >"$runs_root/demo.out" 2>&1) &
demo_pid=$!
started_pids+=("$demo_pid")
probe window "$DEMO" 20000
[ "$probe_rc" -eq 0 ] || fail "no demo window"
expect_lamp arch off 15000 "linked"
pass "the demo's window is up and the lamp has gone"

# The demo starts at its take-off roll: the needle leaves its first place within seconds, and
# the speed the demo's window shows changes with it.
# The line "Serving N kt" of the demo's window, in $speed.
read_speed() {
  probe texts "$DEMO"
  speed=$(printf '%s\n' "$probe_out" | sed -n 's/^text=\(Serving -*[0-9]* kt\)$/\1/p')
}
# The needle's angle in whole degrees as the screen shows it (or none), in $angle.
read_angle() {
  probe needle "${gauge_wpid[arch]}"
  angle=$(field angle)
}
read_angle
first_angle=$angle
[ "$first_angle" != none ] || fail "no needle on the dial"
read_speed
first_speed=$speed
[ -n "$first_speed" ] || fail "the demo's window shows no speed: $probe_out"
deadline=$((SECONDS + 25))
for (( ; ; )); do
  read_angle
  if [ "$angle" != none ]; then
    turn=$(( (angle - first_angle + 540) % 360 - 180 ))
    [ "${turn#-}" -ge 10 ] && break
  fi
  [ $SECONDS -lt $deadline ] || fail "the needle stayed at $first_angle degrees (now $angle)"
  sleep 0.5
done
read_speed
[ -n "$speed" ] && [ "$speed" != "$first_speed" ] || fail "the demo's window still shows \"$first_speed\" (now \"$speed\")"
pass "the needle went from $first_angle to $angle degrees; the demo's window from \"$first_speed\" to \"$speed\""

# A second demo beside the first would leave the gauge reading either: it says so and ends.
(cd "$app_dir" && exec "$WINE_BIN" "$demo_exe" >"$runs_root/demo2.out" 2>&1) &
second_pid=$!
started_pids+=("$second_pid")
probe message "Quillmore Demo" 15000
[ "$probe_rc" -eq 0 ] || fail "no message from a second demo: $probe_out"
wait_exit "$second_pid" 10 "the second demo"
[ "$exit_rc" -eq 3 ] || fail "the second demo's exit code $exit_rc"
pass "a second demo told why in a message box and ended with exit code 3"

close_first_run arch
pass "the gauge closed with exit code 0 and wrote the 69-byte Tarnwick.ini beside itself"

probe close "$DEMO"
wait_exit "$demo_pid" 10 "the demo"
[ "$exit_rc" -eq 0 ] || fail "the demo's exit code $exit_rc"
pass "closing the demo's window ended it with exit code 0"
rm -rf "$games"

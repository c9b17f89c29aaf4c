#!/usr/bin/env bash
# The window's messages: the end of the session (log off, shut down) saves as a close does, and
# a close behind a queue of messages ends the gauge at once. In a prefix of its own, since the
# end of a session ends every program of the prefix.
. "$(dirname "$0")/../../wine/wine_lib.sh"

settings_text() { # x y
  printf '[system]\r\nlight = 0\r\nPosWindowX = %s\r\nPosWindowY = %s\r\nOffset = $66C0\r\n' "$@"
}

expect_saved() { # name x y why
  [ "$(file_hex "$dir/Tarnwick.ini")" = "$(settings_text "$2" "$3" | od -An -v -tx1 | tr -d ' \n')" ] ||
    fail "$1: $4: the file holds $(cat -A "$dir/Tarnwick.ini")"
}

gauge_dir session
settings_text 400 200 >"$dir/Tarnwick.ini"
start_gauge session
probe move "${gauge_wpid[session]}" 520 330
read_window session
[ "${win_rect%,*,*}" = "520,330" ] || fail "session: moved to $win_rect"
"$WINE_BIN" wineboot --end-session --force </dev/null >"$runs_root/end-session.out" 2>&1 ||
  fail "wineboot --end-session failed: $(cat "$runs_root/end-session.out")"
wait_gauge_exit session 20
expect_saved session 520 330 "after the end of the session"
pass "moved to 520,330, the session ended (wineboot --end-session --force): the file holds 520,330"

# Closes gauge $1, moved to 410,220, behind $2 posted messages. Timed from the probe's end, which
# comes right after it posted the close (its own start under Wine is no part of the gauge's
# time): the save, seen as the file's new text, in saved_ms; the end of the gauge's own process
# in ended_ms.
close_behind() {
  local name=$1 posted want=$runs_root/want.bin
  gauge_dir "$name"
  settings_text 400 200 >"$dir/Tarnwick.ini"
  settings_text 410 220 >"$want"
  start_gauge "$name"
  find_gauge_process "$name"
  probe move "${gauge_wpid[$name]}" 410 220
  probe close "${gauge_wpid[$name]}" "$2"
  [ "$probe_rc" -eq 0 ] || fail "$name: no window to close"
  posted=$(date +%s%N)
  until cmp -s "$dir/Tarnwick.ini" "$want"; do
    gauge_alive "$name" || break
    sleep 0.005
  done
  saved_ms=$((($(date +%s%N) - posted) / 1000000))
  while kill -0 "${gauge_upid[$name]}" 2>/dev/null; do sleep 0.01; done
  ended_ms=$((($(date +%s%N) - posted) / 1000000))
  wait_gauge_exit "$name" 90
  [ "$gauge_rc" -eq 0 ] || fail "$name: exit code $gauge_rc"
  expect_saved "$name" 410 220 "closed behind $2 messages"
}

close_behind plain 0
plain_ended_ms=$ended_ms
close_behind flood 3000
[ "$saved_ms" -le 2000 ] || fail "flood: 3000 messages and a close: saved $saved_ms ms after the close"
# Wine takes about 2 s to end a process here after the program's last step, flood or not.
[ "$ended_ms" -le $((plain_ended_ms + 2000)) ] ||
  fail "flood: ended $ended_ms ms after the close, a plain close $plain_ended_ms ms"
pass "3000 posted messages, then a close: saved after $saved_ms ms, the process ended after $ended_ms ms (a plain close: $plain_ended_ms ms), the move saved"

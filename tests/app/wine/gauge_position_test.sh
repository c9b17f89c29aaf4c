#!/usr/bin/env bash
# The stored position: opened there as it stands, the last move saved at close, -65535
# letting the system place the window while the stored values go back unchanged, and a position
# read from a file saved as UTF-16.
here=$(cd "$(dirname "$0")" && pwd)
. "$here/gauge_wine_lib.sh"

write_ini() {
  printf '[system]\r\nlight = %s\r\nPosWindowX = %s\r\nPosWindowY = %s\r\nOffset = %s\r\n' \
    "$1" "$2" "$3" "$4" >"$run/Tarnwick.ini"
}

close_and_check() {
  probe "${closer:-close}" "$TITLE"
  wait_gauge_exit 10
  [ "$gauge_rc" -eq 0 ] || fail "exit code $gauge_rc"
  local expected
  expected=$(printf '[system]\r\nlight = %s\r\nPosWindowX = %s\r\nPosWindowY = %s\r\nOffset = %s\r\n' \
    "$1" "$2" "$3" "$4" | od -An -v -tx1 | tr -d ' \n')
  [ "$(file_hex "$run/Tarnwick.ini")" = "$expected" ] || fail "saved: $(cat -A "$run/Tarnwick.ini")"
}

# Stored position, then a move: the file gets the outer corner after the move.
new_run moved
write_ini 0 400 200 '$66C0'
start_gauge
read_window
[ "${win_rect%,*,*}" = "400,200" ] || fail "opened at $win_rect, expected 400,200"
probe move "$TITLE" 520 330
probe move "$TITLE" 530 340
read_window
[ "${win_rect%,*,*}" = "530,340" ] || fail "moved to $win_rect"
close_and_check 0 530 340 '$66C0'
pass "opened at 400,200, moved twice, saved 530,340"

# A position off every screen is taken as it stands.
new_run offscreen
write_ini 1 3000 -2000 '$9000'
start_gauge
read_window
[ "${win_rect%,*,*}" = "3000,-2000" ] || fail "opened at $win_rect, expected 3000,-2000"
close_and_check 1 3000 -2000 '$9000'
pass "off-screen position 3000,-2000 kept"

# -65535 in either value: the system places the window; never moved, the values go back as read.
new_run system-placed
write_ini 1 -65535 100 '$9000'
start_gauge
read_window
left=${win_rect%%,*}
[ "$left" -gt -1000 ] || fail "placed at $win_rect"
close_and_check 1 -65535 100 '$9000'
pass "-65535: system placed the window at $win_rect, the stored values saved unchanged"

# -65535 and a move: the real position is saved.
new_run system-placed-moved
write_ini 1 40 -65535 '$9000'
start_gauge
read_window
probe move "$TITLE" 250 120
closer=sysclose close_and_check 1 250 120 '$9000'
pass "-65535 then a move: 250,120 saved (closed through the system menu's command)"

# A file an editor saved as "Unicode" (UTF-16LE behind its byte order mark) is read as the same
# text in single bytes, and saved as the usual lines.
new_run utf16
{ printf '\xff\xfe'; printf '[system]\r\nPosWindowX = 321\r\nPosWindowY = 45\r\n' |
  iconv -f ASCII -t UTF-16LE; } >"$run/Tarnwick.ini"
start_gauge
read_window
[ "${win_rect%,*,*}" = "321,45" ] || fail "opened at $win_rect, expected 321,45"
close_and_check 1 321 45 '$9000'
pass "UTF-16LE file: opened at 321,45, saved as single-byte CR LF lines"

#!/usr/bin/env bash
# The gauge at 100, 125, 150, 200 and 300 % display scale, one after another in a Wine prefix
# and on a screen of this test's own (every program of a prefix sees its DPI): the client area
# at each, the screen against the software layer's frame at that scale with the lamp, at 60,
# 140 and 250 kt and with the glow, the lamp gone with the link. Wine gives every monitor the
# one DPI it read at start and never sends WM_DPICHANGED itself, so a change while running is
# made here the way Windows makes it (the size asked, then the message) and followed at 150 %.
#
# QUILL_GAUGE_SHOTS, when set, names a folder that gets the 140 kt client area at each scale.
here=$(cd "$(dirname "$0")" && pwd)
. "$here/gauge_wine_lib.sh"
trap 'cleanup; "$QUILL_WINE_RUN" stop' EXIT
shots=${QUILL_GAUGE_SHOTS:-}
[ -z "$shots" ] || mkdir -p "$shots"

check_window() {
  local side
  side=$(scaled 266)
  read_window
  [ "$win_client" = "${side}x${side}" ] || fail "client area $win_client at $dpi dpi, expected ${side}x${side}"
  [ "$1" != system ] || [ "$win_dpi" = "$dpi" ] || fail "the window's DPI is $win_dpi, expected $dpi"
  [ "$1" != system ] || [ "$win_outer" = "$win_adjusted" ] ||
    fail "outer size $win_outer at $dpi dpi, the system's rule gives $win_adjusted"
}

set_reading() {
  echo "$1" >>"$module_control"
  local n
  n=$(grep -c . "$module_control")
  wait_module_log 10 "control line=$n .* ok"
}

for system_dpi in 96 120 144 192 288; do
  "$QUILL_WINE_RUN" dpi "$system_dpi" >/dev/null || fail "LogPixels $system_dpi not taken"
  dpi=$system_dpi
  new_run "dpi-$dpi"
  printf '[system]\r\nlight = 1\r\nPosWindowX = 0\r\nPosWindowY = 0\r\nOffset = $9000\r\n' >"$run/Tarnwick.ini"
  start_gauge
  check_window system
  wait_lamp on 10 lamp
  wait_frame lamp 10 "0 0 0 1 1"
  pass "$dpi dpi: client $win_client, outer $win_outer; lamp at its place: $frame_figures"

  start_module link --ias 60 --ring 25 --lights 0
  wait_lamp off 10 linked
  wait_frame kt60 10 "60 25 0 1 0"
  pass "$dpi dpi, lamp gone with the link, 60 kt: $frame_figures"
  set_reading "set 0x02BC 140kt"
  wait_frame kt140 10 "140 25 0 1 0"
  pass "$dpi dpi, 140 kt: $frame_figures"
  [ -z "$shots" ] || cp "$run/kt140-screen.png" "$shots/scale-$dpi.png"
  set_reading "set 0x02BC 250kt"
  set_reading "set 0x0280 1"
  wait_frame kt250-glow 10 "250 25 1 1 0"
  pass "$dpi dpi, 250 kt with the glow: $frame_figures"

  if [ "$dpi" = 144 ]; then
    # Dragged onto a 200 % monitor at (40, 30), then back onto a 150 % one where it was.
    probe dpichange "$TITLE" 192 40 30
    [ "$(field scaledsize)" = "$(field adjusted)" ] ||
      fail "asked for its size at 192 dpi, the gauge gave $(field scaledsize), the rule $(field adjusted)"
    dpi=192
    check_window changed
    [ "${win_rect%,*,*}" = "40,30" ] || fail "after the change the window is at $win_rect, not at 40,30"
    wait_frame changed-192 10 "250 25 1 1 0"
    pass "DPI change to 192 while running: client $win_client at $win_rect; $frame_figures"
    probe dpichange "$TITLE" 144
    dpi=144
    check_window changed
    wait_frame changed-back 10 "250 25 1 1 0"
    pass "and back to 144: client $win_client; $frame_figures"
    saved_x=40 saved_y=30
  else
    saved_x=0 saved_y=0
  fi

  probe close "$TITLE"
  wait_gauge_exit 10
  [ "$gauge_rc" -eq 0 ] || fail "exit code $gauge_rc at $dpi dpi"
  grep -q "PosWindowX = $saved_x" "$run/Tarnwick.ini" && grep -q "PosWindowY = $saved_y" "$run/Tarnwick.ini" ||
    fail "saved position at $dpi dpi: $(tr -d '\r' <"$run/Tarnwick.ini" | tr '\n' ' ')"
  stop_module
done
pass "every scale"

#!/usr/bin/env bash
# The gauge at 100, 125, 150, 200 and 300 % display scale, one after another in a Wine prefix
# and on a screen of this test's own (every program of a prefix sees its DPI): the client area
# at each, the screen against the software layer's frame at that scale with the lamp, at 60,
# 140 and 250 kt and with the glow, the lamp gone with the link. Wine gives every monitor the
# one DPI it read at start and never sends WM_DPICHANGED itself, so a change while running is
# made here the way Windows makes it (the size asked, then the message) and followed at 150 %.
#
# QUILL_GAUGE_SHOTS, when set, names a folder that gets the 140 kt client area at each scale;
# QUILL_GAUGE_DPIS, when set, the scales to try (in dpi, e.g. "96 192").
. "$(dirname "$0")/../../wine/wine_lib.sh"
shots=${QUILL_GAUGE_SHOTS:-}
[ -z "$shots" ] || mkdir -p "$shots"

# A length of the 100 % gauge at $2 dpi (default $dpi, the DPI the gauge is expected at): times
# dpi / 96, a half rounded up.
scaled() {
  echo $((($1 * ${2:-$dpi} + 48) / 96))
}

# Gauge $1's window at $dpi: the client area, and with $2 = system the window's DPI and its
# outer size by the system's rule.
check_window() {
  local side
  side=$(scaled 266)
  read_window "$1"
  [ "$win_client" = "${side}x${side}" ] || fail "client area $win_client at $dpi dpi, expected ${side}x${side}"
  [ "$2" != system ] || [ "$win_dpi" = "$dpi" ] || fail "the window's DPI is $win_dpi, expected $dpi"
  [ "$2" != system ] || [ "$win_outer" = "$win_adjusted" ] ||
    fail "outer size $win_outer at $dpi dpi, the system's rule gives $win_adjusted"
}

for system_dpi in ${QUILL_GAUGE_DPIS:-96 120 144 192 288}; do
  "$QUILL_WINE_RUN" dpi "$system_dpi" >/dev/null || fail "LogPixels $system_dpi not taken"
  dpi=$system_dpi
  g=dpi-$system_dpi
  gauge_dir "$g"
  printf '[system]\r\nlight = 1\r\nPosWindowX = 0\r\nPosWindowY = 0\r\nOffset = $9000\r\n' >"$dir/Tarnwick.ini"
  start_gauge "$g"
  check_window "$g" system
  expect_lamp "$g" on 10000
  expect_frame "$g" "$dpi" 10 lamp 0 0 0 1 1
  pass "$dpi dpi: client $win_client, outer $win_outer; lamp at its place: $frame_figures"

  start_module --ias 60 --ring 25 --lights 0
  expect_lamp "$g" off 10000 "linked"
  expect_frame "$g" "$dpi" 10 kt60 60 25 0 1 0
  pass "$dpi dpi, lamp gone with the link, 60 kt: $frame_figures"
  control "set 0x02BC 140kt"
  expect_frame "$g" "$dpi" 10 kt140 140 25 0 1 0
  pass "$dpi dpi, 140 kt: $frame_figures"
  [ -z "$shots" ] || cp "$frame_shots-screen.png" "$shots/scale-$dpi.png"
  control "set 0x02BC 250kt" "set 0x0280 1"
  expect_frame "$g" "$dpi" 10 kt250-glow 250 25 1 1 0
  pass "$dpi dpi, 250 kt with the glow: $frame_figures"

  if [ "$dpi" = 144 ]; then
    # Dragged onto a 200 % monitor at (40, 30), then back onto a 150 % one where it was.
    probe dpichange "${gauge_wpid[$g]}" 192 "$(scaled 266 192)" 40 30
    [ "$(field scaledsize)" = "$(field adjusted)" ] ||
      fail "asked for its size at 192 dpi, the gauge gave $(field scaledsize), the rule $(field adjusted)"
    dpi=192
    check_window "$g" changed
    [ "${win_rect%,*,*}" = "40,30" ] || fail "after the change the window is at $win_rect, not at 40,30"
    expect_frame "$g" "$dpi" 10 changed-192 250 25 1 1 0
    pass "DPI change to 192 while running: client $win_client at $win_rect; $frame_figures"
    probe dpichange "${gauge_wpid[$g]}" 144 "$(scaled 266 144)"
    dpi=144
    check_window "$g" changed
    expect_frame "$g" "$dpi" 10 changed-back 250 25 1 1 0
    pass "and back to 144: client $win_client; $frame_figures"
    saved_x=40 saved_y=30
  else
    saved_x=0 saved_y=0
  fi

  close_gauge "$g"
  grep -q "PosWindowX = $saved_x" "$dir/Tarnwick.ini" && grep -q "PosWindowY = $saved_y" "$dir/Tarnwick.ini" ||
    fail "saved position at $dpi dpi: $(tr -d '\r' <"$dir/Tarnwick.ini" | tr '\n' ' ')"
  stop_module
done
pass "every scale"

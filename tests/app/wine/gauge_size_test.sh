#!/usr/bin/env bash
# "Size" in "Tarnwick.ini": the client area is the side chosen, square, at 100, 125, 150 and 200 %
# display scale and after a change of the window's DPI, and the screen matches the software
# layer's frame at that side (so the dial is round): 400 (between the 150 % and 175 % image sets,
# the larger one reduced), 200 (below the 100 % set), 150, and 133, the smallest, which at 150 and
# 200 % asks for a window narrower than the system's usual minimum for a captioned one. A size
# out of bounds counts as none: the display scale's size. The save writes the chosen size back.
#
# QUILL_GAUGE_SHOTS, when set, names a folder that gets the screen's client area of each.
. "$(dirname "$0")/../../wine/wine_lib.sh"
shots=${QUILL_GAUGE_SHOTS:-}
[ -z "$shots" ] || mkdir -p "$shots"

# Gauge $1's client area is $2 square.
check_client() {
  read_window "$1"
  [ "$win_client" = "${2}x${2}" ] || fail "client area $win_client with Size = $3 at $dpi dpi, expected ${2}x${2}"
}

write_settings() { # folder size
  printf '[system]\r\nlight = 1\r\nPosWindowX = 0\r\nPosWindowY = 0\r\nOffset = $9000\r\nSize = %s\r\n' "$2" >"$1/Tarnwick.ini"
}

for dpi in 96 120 144 192; do
  "$QUILL_WINE_RUN" dpi "$dpi" >/dev/null || fail "LogPixels $dpi not taken"
  for size in 400 200 150 133; do
    g=size-$dpi-$size
    gauge_dir "$g"
    write_settings "$dir" "$size"
    start_gauge "$g"
    check_client "$g" "$size" "$size"
    expect_frame "$g" "s$size" 10 lamp 0 0 0 1 1
    pass "Size = $size at $dpi dpi: client $win_client, outer $win_outer; $frame_figures"

    start_module --ias 180 --ring 25 --lights 1
    expect_frame "$g" "s$size" 10 kt180-glow 180 25 1 1 0
    pass "Size = $size at $dpi dpi, 180 kt with the glow: $frame_figures"
    [ -z "$shots" ] || cp "$frame_shots-screen.png" "$shots/size-$dpi-$size.png"
    if [ "$dpi" = 144 ] && [ "$size" = 400 ]; then
      # Dragged onto a 200 % monitor: the side stays, only the frame round it follows the DPI.
      probe dpichange "${gauge_wpid[$g]}" 192 400
      [ "$(field scaledsize)" = "$(field adjusted)" ] ||
        fail "asked for its size at 192 dpi, the gauge gave $(field scaledsize), the rule for 400 $(field adjusted)"
      check_client "$g" 400 "$size after a change to 192 dpi"
      expect_frame "$g" "s$size" 10 changed-192 180 25 1 1 0
      pass "Size = 400 after a DPI change to 192: client $win_client; $frame_figures"
    fi
    close_gauge "$g"
    stop_module
    grep -q "^Size = $size" "$dir/Tarnwick.ini" || fail "Size = $size not saved: $(tr -d '\r' <"$dir/Tarnwick.ini" | tr '\n' ' ')"
  done

  g=size-$dpi-stray
  gauge_dir "$g"
  write_settings "$dir" 5000
  start_gauge "$g"
  side=$((266 * dpi / 96 + (266 * dpi % 96 >= 48 ? 1 : 0)))
  check_client "$g" "$side" 5000
  expect_frame "$g" "$dpi" 10 stray-lamp 0 0 0 1 1
  close_gauge "$g"
  ! grep -q "^Size" "$dir/Tarnwick.ini" || fail "an out-of-bounds Size was written back"
  pass "Size = 5000 at $dpi dpi counts as none: client $win_client, the display scale's; not saved"
done
pass "chosen sizes"

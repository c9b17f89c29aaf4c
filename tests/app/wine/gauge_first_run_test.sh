#!/usr/bin/env bash
# First run with no settings file and no module: the window as the system reports it, the lamp,
# the Direct3D 9 that draws it, and the 69-byte file written at close.
. "$(dirname "$0")/../../wine/wine_lib.sh"

start_gauge first
read_window first
[ "$win_title" = "$TITLE" ] || fail "title \"$win_title\""
[ "$win_client" = "266x266" ] || fail "client area $win_client"
[ "$win_outer" = "$win_adjusted" ] || fail "outer size $win_outer, AdjustWindowRectEx gives $win_adjusted"
# The system adds WS_VISIBLE and WS_CLIPSIBLINGS; WS_EX_WINDOWEDGE comes with the dialog frame.
(( (win_style & ~0x14000000) == 0x00C80000 )) || fail "style $win_style"
(( (win_exstyle & ~0x00000108) == 0 )) || fail "extended style $win_exstyle"
[ "$win_topmost" = 1 ] || fail "not topmost"
[ "${win_rect%,*,*}" = "0,0" ] || fail "outer frame at $win_rect, expected the default 0,0"
pass "window: $win_title, client $win_client, style $win_style, ex $win_exstyle, rect $win_rect"

# The X screen shows the client area where Wine says it is, so that what looks at the screen
# from outside finds it. Without a window manager Wine draws the frame itself, and Wine 10's
# caption is 7 px taller than Wine 8's: the client area of a window at 0,0 lands at 3,29 there,
# at 3,22 under Wine 8.
x_origin=$(xwininfo -display "$DISPLAY" -root -tree | grep -F "\"$TITLE\"" | grep -F ' 266x266+' |
  sed -n 's/.* 266x266+\([0-9-]*\)+\([0-9-]*\) .*/\1,\2/p' | head -n 1)
[ "$x_origin" = "$win_clientorigin" ] || fail "client area at $x_origin on the X screen, Wine says $win_clientorigin"
if [ -z "${QUILL_OWN_DISPLAY:-}" ]; then
  case ${QUILL_WINE_PLATFORM:-wine8} in wine8) want=3,22 ;; *) want=3,29 ;; esac
  [ "$x_origin" = "$want" ] || fail "client area at $x_origin on a bare X screen under ${QUILL_WINE_PLATFORM:-wine8}, expected $want"
fi
pass "client area at $x_origin on the X screen, where Wine says (${QUILL_WINE_PLATFORM:-wine8})"

# The surface covers the client area to its corners: background colour, not an unpainted black.
expect_look first 10000 "lamp without a module, background in the client's corner" lamp=on bare:2,263=on
pass "lamp shown without a module; client corner: the background"
expect_platform_d3d9 first
pass "drawn by the platform's Direct3D 9: $d3d9_seen"

close_first_run first
pass "closed with exit code 0; Tarnwick.ini is the 69-byte first-run file"
expect_harmless_ignored_states first
pass "render states the Direct3D 9 said it ignored: ${ignored_states:-none}"

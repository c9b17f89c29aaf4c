#!/usr/bin/env bash
# Without Direct3D 9 the drawing surface cannot open: the fatal message, answered here, then an
# exit with code 0 that leaves the settings file as it was.
. "$(dirname "$0")/../../wine/wine_lib.sh"

gauge_dir fatal
# A hand-edited file: a rewrite would change its case, its line ends and its comment.
printf '; mine\n[System]\nLIGHT=0\nPosWindowX = 300\nPosWindowY = 150\n' >"$dir/Tarnwick.ini"
cp "$dir/Tarnwick.ini" "$runs_root/fatal-before.ini"
launch_gauge fatal WINEDLLOVERRIDES="mscoree,mshtml,d3d9="
probe message "Erreur" 20000
[ "$probe_rc" -eq 0 ] || fail "no message box titled Erreur: $probe_out"
text=$(field text)
# "Impossible d'ouvrir un écran dans la fenêtre!" in Windows-1252.
expected=$(text_hex "Impossible d'ouvrir un \\xe9cran dans la fen\\xeatre!")
[ "$text" = "${expected^^}" ] || fail "message text $text"
[ "$(field buttons)" = 1 ] || fail "$(field buttons) buttons"
owner=$(field owner)
[ "$owner" = "$TITLE" ] || [ "$owner" = none ] || fail "owner $owner"
pass "message box Erreur with the text in Windows-1252, one button, owner: $owner"

wait_gauge_exit fatal 10
[ "$gauge_rc" -eq 0 ] || fail "exit code $gauge_rc"
cmp -s "$dir/Tarnwick.ini" "$runs_root/fatal-before.ini" || fail "settings file changed: $(cat -A "$dir/Tarnwick.ini")"
probe gone "$TITLE" 2000
[ "$probe_rc" -eq 0 ] || fail "the window is still there"
pass "exit code 0 after OK, window gone, settings file untouched"

# Without a settings file the failure path creates none.
launch_gauge fatal-nofile WINEDLLOVERRIDES="mscoree,mshtml,d3d9="
probe message "Erreur" 20000
[ "$probe_rc" -eq 0 ] || fail "no message box on the second run"
wait_gauge_exit fatal-nofile 10
[ "$gauge_rc" -eq 0 ] || fail "exit code $gauge_rc"
[ ! -e "$dir/Tarnwick.ini" ] || fail "the failure path created a settings file"
pass "no settings file created on the failure path"

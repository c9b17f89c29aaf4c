#!/usr/bin/env bash
# The stored position: opened there as it stands, the last move saved at close, -65535
# letting the system place the window while the stored values go back unchanged, and a position
# read from a file saved as UTF-16.
. "$(dirname "$0")/../../wine/wine_lib.sh"

settings_text() { # light x y offset
  printf '[system]\r\nlight = %s\r\nPosWindowX = %s\r\nPosWindowY = %s\r\nOffset = %s\r\n' "$@"
}

# Gauge $1 in a directory of its own, its settings file written from the values that follow.
start_with() {
  local name=$1
  shift
  gauge_dir "$name"
  settings_text "$@" >"$dir/Tarnwick.ini"
  start_gauge "$name"
  read_window "$name"
}

# Closes gauge $1 (through $closer: close or sysclose) and checks the file it saved.
close_and_check() {
  local name=$1
  shift
  close_gauge "$name" "${closer:-close}"
  [ "$(file_hex "$dir/Tarnwick.ini")" = "$(settings_text "$@" | od -An -v -tx1 | tr -d ' \n')" ] ||
    fail "$name saved: $(cat -A "$dir/Tarnwick.ini")"
}

# Stored position, then a move: the file gets the outer corner after the move.
start_with moved 0 400 200 '$66C0'
[ "${win_rect%,*,*}" = "400,200" ] || fail "opened at $win_rect, expected 400,200"
probe move "${gauge_wpid[moved]}" 520 330
probe move "${gauge_wpid[moved]}" 530 340
read_window moved
[ "${win_rect%,*,*}" = "530,340" ] || fail "moved to $win_rect"
close_and_check moved 0 530 340 '$66C0'
pass "opened at 400,200, moved twice, saved 530,340"

# A position off every screen is taken as it stands.
start_with offscreen 1 3000 -2000 '$9000'
[ "${win_rect%,*,*}" = "3000,-2000" ] || fail "opened at $win_rect, expected 3000,-2000"
close_and_check offscreen 1 3000 -2000 '$9000'
pass "off-screen position 3000,-2000 kept"

# -65535 in either value: the system places the window; never moved, the values go back as read.
start_with system-placed 1 -65535 100 '$9000'
left=${win_rect%%,*}
[ "$left" -gt -1000 ] || fail "placed at $win_rect"
close_and_check system-placed 1 -65535 100 '$9000'
pass "-65535: system placed the window at $win_rect, the stored values saved unchanged"

# -65535 and a move: the real position is saved.
start_with system-placed-moved 1 40 -65535 '$9000'
probe move "${gauge_wpid[system-placed-moved]}" 250 120
closer=sysclose close_and_check system-placed-moved 1 250 120 '$9000'
pass "-65535 then a move: 250,120 saved (closed through the system menu's command)"

# A file an editor saved as "Unicode" (UTF-16LE behind its byte order mark) is read as the same
# text in single bytes, and saved as the usual lines.
gauge_dir utf16
{ printf '\xff\xfe'; printf '[system]\r\nPosWindowX = 321\r\nPosWindowY = 45\r\n' |
  iconv -f ASCII -t UTF-16LE; } >"$dir/Tarnwick.ini"
start_gauge utf16
read_window utf16
[ "${win_rect%,*,*}" = "321,45" ] || fail "opened at $win_rect, expected 321,45"
close_and_check utf16 1 321 45 '$9000'
pass "UTF-16LE file: opened at 321,45, saved as single-byte CR LF lines"

# Folders named in scripts the ANSI code page (1252 here) lacks, and one it has: the position
# moved to is saved there and read back by the next start.
n=0
for folder in '日本語' '✈ plane' 'Привет' 'Flüge'; do
  n=$((n + 1))
  g=script-$n
  gauge_dir "$g" "$runs_root/$folder"
  settings_text 0 410 220 '$66C0' >"$dir/Tarnwick.ini"
  start_gauge "$g"
  [ "${gauge_rect[$g]%,*,*}" = "410,220" ] || fail "in \"$folder\": opened at ${gauge_rect[$g]}, expected 410,220"
  probe move "${gauge_wpid[$g]}" $((440 + n)) 260
  close_and_check "$g" 0 $((440 + n)) 260 '$66C0'
  [ "$(ls -A "$dir")" = Tarnwick.ini ] || fail "in \"$folder\": left behind: $(ls -A "$dir")"
  start_gauge "$g"
  [ "${gauge_rect[$g]%,*,*}" = "$((440 + n)),260" ] || fail "in \"$folder\": the next start opened at ${gauge_rect[$g]}"
  close_and_check "$g" 0 $((440 + n)) 260 '$66C0'
  pass "in \"$folder\": opened at 410,220, moved to $((440 + n)),260, saved, and the next start opened there"
done

# As a shortcut starts it: the program in one such folder, its working directory ("Start in")
# another.
exe_folder="$runs_root/Программы ✈/日本語"
mkdir -p "$exe_folder"
cp "$GAUGE_EXE" "$exe_folder/"
gauge_dir shortcut "$runs_root/Flüge 日本語 Привет"
settings_text 1 300 140 '$9000' >"$dir/Tarnwick.ini"
GAUGE_EXE="$exe_folder/$(basename "$GAUGE_EXE")" start_gauge shortcut
[ "${gauge_rect[shortcut]%,*,*}" = "300,140" ] || fail "started from \"$exe_folder\": opened at ${gauge_rect[shortcut]}"
probe move "${gauge_wpid[shortcut]}" 350 170
close_and_check shortcut 1 350 170 '$9000'
[ ! -e "$exe_folder/Tarnwick.ini" ] || fail "a settings file beside the program rather than in its working directory"
pass "the program in \"$exe_folder\", started in \"$dir\": opened at 300,140, saved 350,170 there"

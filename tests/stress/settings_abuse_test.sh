#!/usr/bin/env bash
# The real gauge started on settings files that a user, a disk or another program can leave:
# random bytes, a huge file, a file another process holds, a read-only file, a read-only
# directory, a directory in the file's place. Each time the gauge must start with the values
# the file's readable text gives (the defaults where it gives none), link and run, end with exit
# code 0 on a close request, and leave a good file it could not rewrite, or one it could not
# read, byte for byte as it was. Then what a pilot's setup and the end of a process can leave: a
# link to a file elsewhere, a named pipe, leftovers of earlier saves (links among them), the line
# a save that cannot be done writes on the debug output, and the gauge killed inside its save
# (QUILL_KILLS_AT_RENAME and QUILL_KILLS_AT_RANDOM times; 10 and 50 by default).
. "$(dirname "$0")/../wine/wine_lib.sh"

DEFAULT_TEXT='[system]\r\nlight = 1\r\nPosWindowX = 0\r\nPosWindowY = 0\r\nOffset = $9000\r\n'
GOOD_TEXT='[system]\r\nlight = 0\r\nPosWindowX = 300\r\nPosWindowY = 200\r\nOffset = $66C0\r\n'
# The gauge reads no settings file larger than this.
SETTINGS_FILE_MAX=$((4 * 1024 * 1024))

# The module's lights are on, so a gauge whose light option is set shows the glow.
start_module --lights 1 --ias 60 --ring-offset 0x66C0

# N bytes from bash's generator seeded with $2: the same bytes on every run.
seeded_bytes() {
  local n=$1 i escapes= byte
  RANDOM=$2
  for ((i = 0; i < n; i++)); do
    printf -v byte '\\x%02x' $((RANDOM % 256))
    escapes+=$byte
  done
  printf '%b' "$escapes"
}

# Runs gauge $1 in its prepared directory and checks what it started with: the outer frame at
# ($2, $3), the ring byte read at offset $4, the glow $5 (on/off); runs $before_close if set,
# then closes it.
run_gauge() {
  local name=$1 x=$2 y=$3 offset=$4 light=$5
  start_gauge "$name"
  [ "${gauge_rect[$name]%,*,*}" = "$x,$y" ] ||
    fail "$name: window at ${gauge_rect[$name]}, expected its frame at $x,$y"
  wait_log 15 "$(POLL_RE "${gauge_wpid[$name]}" "$offset")" ||
    fail "$name: no poll with the ring byte at $offset"
  looks "$name" 5000 lamp=off "glow=$light" ||
    fail "$name: linked gauge with the glow $light expected: $probe_out"
  ${before_close:-}
  close_gauge "$name"
  leftovers=$(cd "$dir" && ls -A | grep -v '^Tarnwick\.ini$')
  [ -z "$leftovers" ] || fail "$name: left behind in its directory: $leftovers"
}

expect_bytes() { # file printf-text why
  local want=$runs_root/expected.bin
  printf "$2" >"$want"
  cmp -s "$1" "$want" || fail "$3: the file holds $(od -An -c "$1" | head -c 300)"
}

pilot_text() { # x y: what a save of the pilot's light option and ring offset writes, as printf text
  echo '[system]\r\nlight = 0\r\nPosWindowX = '"$1"'\r\nPosWindowY = '"$2"'\r\nOffset = $66C0\r\n'
}

expect_same() { # file copy why
  cmp -s "$1" "$2" || fail "$3: the file changed"
}

echo "== random bytes"
gauge_dir random
seeded_bytes 4096 1998 >"$dir/Tarnwick.ini"
run_gauge random 0 0 0x9000 on
expect_bytes "$dir/Tarnwick.ini" "$DEFAULT_TEXT" "random bytes"
pass "4 KiB of random bytes: defaults (frame at 0,0, ring at 0x9000, glow allowed); rewritten as the 69-byte default file"

gauge_dir random-then-good
{ seeded_bytes 4096 2002; printf '\0\0\r\n'; printf "$GOOD_TEXT"; } >"$dir/Tarnwick.ini"
run_gauge random-then-good 300 200 0x66C0 off
expect_bytes "$dir/Tarnwick.ini" "$GOOD_TEXT" "random bytes and NULs before a good group"
pass "random bytes and NULs ahead of a good group: its values read; rewritten as that group alone"

echo "== huge files"
gauge_dir huge-after
{ printf "$GOOD_TEXT"; yes '; a comment line of padding, the kind of text an editor leaves by the megabyte' |
  head -c $((SETTINGS_FILE_MAX - $(printf "$GOOD_TEXT" | wc -c))); } >"$dir/Tarnwick.ini"
run_gauge huge-after 300 200 0x66C0 off
expect_bytes "$dir/Tarnwick.ini" "$GOOD_TEXT" "a good group and comments up to the limit"
pass "a good group followed by comment lines up to the $SETTINGS_FILE_MAX-byte limit: its values read; rewritten as the group"

# Far more than memory holds, and sparse, so it costs no disk: the gauge must neither try to
# hold it nor replace it.
gauge_dir huge-sparse
printf "$GOOD_TEXT" >"$dir/Tarnwick.ini"
truncate -s 8G "$dir/Tarnwick.ini"
before=$(stat -c '%i %s %Y' "$dir/Tarnwick.ini")
run_gauge huge-sparse 0 0 0x9000 on
[ "$(stat -c '%i %s %Y' "$dir/Tarnwick.ini")" = "$before" ] &&
  [ "$(head -c 200 "$dir/Tarnwick.ini" | tr -d '\0')" = "$(printf "$GOOD_TEXT")" ] ||
  fail "an 8 GiB file was changed"
rm -f "$dir/Tarnwick.ini"
pass "an 8 GiB file: not read (defaults), left as it was"

echo "== a file that another process holds"
# Sharing nothing, the holder keeps the gauge from reading the file and lets go before the close,
# so the save could replace it: it must not, as it never read the pilot's text.
PILOT_TEXT='; mine\n[system]\nPosWindowX = 123\n'
release_holder() {
  touch "$release"
  wait "$holder"
}
for share in none read readwrite read+del readwrite+del; do
  name=held-${share/+/-}
  gauge_dir "$name"
  if [ "$share" = none ]; then printf "$PILOT_TEXT"; else printf "$GOOD_TEXT"; fi >"$dir/Tarnwick.ini"
  cp "$dir/Tarnwick.ini" "$runs_root/$name.copy"
  release=$runs_root/$name.release
  "$WINE_BIN" "$PROBE_EXE" hold "$dir/Tarnwick.ini" "$share" "$release" 120000 </dev/null \
    >"$runs_root/$name-holder.out" 2>&1 &
  holder=$!
  started_pids+=("$holder")
  deadline=$((SECONDS + 20))
  until grep -q '^held' "$runs_root/$name-holder.out" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || fail "$name: the holder did not get the file"
    sleep 0.05
  done
  if [ "$share" = none ]; then
    # Not even reading is allowed: nothing to read, so the defaults.
    before_close=release_holder run_gauge "$name" 0 0 0x9000 on
    expect_same "$dir/Tarnwick.ini" "$runs_root/$name.copy" "held sharing nothing, let go before the close"
    pass "held by another process sharing nothing, let go before the close: defaults, the file unchanged"
    continue
  fi
  run_gauge "$name" 300 200 0x66C0 off
  release_holder
  expect_same "$dir/Tarnwick.ini" "$runs_root/$name.copy" "held with sharing '$share'"
  pass "held by another process sharing '$share' up to the end: its values, the file unchanged"
done

echo "== a read-only file"
gauge_dir read-only-file
printf "$GOOD_TEXT" >"$dir/Tarnwick.ini"
cp "$dir/Tarnwick.ini" "$runs_root/read-only-file.copy"
chmod a-w "$dir/Tarnwick.ini"
run_gauge read-only-file 300 200 0x66C0 off
expect_same "$dir/Tarnwick.ini" "$runs_root/read-only-file.copy" "read-only file"
chmod u+w "$dir/Tarnwick.ini"
pass "a read-only file: its values read, the file unchanged"

echo "== a read-only directory"
# Root writes into a directory without write permission, so there the directory is made
# immutable instead; where neither holds, the case cannot be made and is skipped.
make_read_only_dir() {
  chmod a-w "$1"
  unlock_dirs+=("$1")
  if touch "$1/.probe" 2>/dev/null; then
    rm -f "$1/.probe"
    chattr +i "$1" 2>/dev/null
    if touch "$1/.probe" 2>/dev/null; then
      rm -f "$1/.probe"
      return 1
    fi
  fi
  return 0
}
unlock_dir() {
  chattr -i "$1" 2>/dev/null
  chmod u+w "$1"
}
gauge_dir read-only-dir
printf "$GOOD_TEXT" >"$dir/Tarnwick.ini"
cp "$dir/Tarnwick.ini" "$runs_root/read-only-dir.copy"
if make_read_only_dir "$dir"; then
  run_gauge read-only-dir 300 200 0x66C0 off
  unlock_dir "$dir"
  expect_same "$dir/Tarnwick.ini" "$runs_root/read-only-dir.copy" "read-only directory"
  pass "a good file in a read-only directory: its values read, the file unchanged, nothing left beside it"

  gauge_dir read-only-empty-dir
  make_read_only_dir "$dir"
  run_gauge read-only-empty-dir 0 0 0x9000 on
  unlock_dir "$dir"
  [ ! -e "$dir/Tarnwick.ini" ] || fail "a settings file appeared in a read-only directory"
  pass "no file in a read-only directory: defaults, nothing created"
else
  unlock_dir "$dir"
  echo "skip: no way to make a directory read-only here"
fi

echo "== a directory in the file's place"
gauge_dir folder
mkdir "$dir/Tarnwick.ini"
printf 'x' >"$dir/Tarnwick.ini/inside"
run_gauge folder 0 0 0x9000 on
[ -d "$dir/Tarnwick.ini" ] && [ "$(cat "$dir/Tarnwick.ini/inside")" = x ] ||
  fail "the directory named Tarnwick.ini was touched"
pass "a directory named Tarnwick.ini: defaults, the directory left alone"

echo "== a symbolic link to a file in another folder"
gauge_dir link
shared=$runs_root/shared-folder
mkdir -p "$shared"
printf "$GOOD_TEXT" >"$shared/one.ini"
ln -s "$shared/one.ini" "$dir/Tarnwick.ini"
move_link() { probe move "${gauge_wpid[link]}" 410 220; }
before_close=move_link run_gauge link 300 200 0x66C0 off
[ -L "$dir/Tarnwick.ini" ] && [ "$(readlink "$dir/Tarnwick.ini")" = "$shared/one.ini" ] ||
  fail "the link was replaced: $(ls -l "$dir")"
expect_bytes "$shared/one.ini" "$(pilot_text 410 220)" "the link's target"
[ "$(ls -A "$shared")" = one.ini ] || fail "left beside the target: $(ls -A "$shared")"
pass "a link to a file in another folder: read through, moved and closed: the link still points at it, which holds the new place"

echo "== a named pipe in the file's place"
gauge_dir pipe
mkfifo "$dir/Tarnwick.ini"
started_at=$(date +%s%N)
start_gauge pipe
start_ms=$((($(date +%s%N) - started_at) / 1000000))
[ "${gauge_rect[pipe]%,*,*}" = "0,0" ] || fail "pipe: window at ${gauge_rect[pipe]}"
close_gauge pipe
[ -p "$dir/Tarnwick.ini" ] && [ "$(ls -A "$dir")" = Tarnwick.ini ] || fail "pipe: $(ls -l "$dir")"
pass "a named pipe: the window up in $start_ms ms on the defaults, the pipe left alone at exit"

echo "== leftovers the save cannot reuse"
gauge_dir leftovers
printf "$GOOD_TEXT" >"$dir/Tarnwick.ini"
printf 'x' >"$dir/Tarnwick.ini.tmp"
chmod a-w "$dir/Tarnwick.ini.tmp"
mkdir "$dir/Tarnwick.ini.bak"
printf 'x' >"$dir/Tarnwick.ini.bak/inside"
mkdir "$dir/Tarnwick.ini.tmp2"
start_gauge leftovers
probe move "${gauge_wpid[leftovers]}" 330 210
close_gauge leftovers
expect_bytes "$dir/Tarnwick.ini" "$(pilot_text 330 210)" "beside leftovers"
[ "$(stat -c %A "$dir/Tarnwick.ini" | cut -c3)" = w ] ||
  fail "the new file took over a leftover's attributes: $(stat -c %A "$dir/Tarnwick.ini")"
[ "$(cd "$dir" && ls -A | tr '\n' ' ')" = "Tarnwick.ini Tarnwick.ini.bak " ] ||
  fail "leftovers: $(ls -lA "$dir")"
start_gauge leftovers
[ "${gauge_rect[leftovers]%,*,*}" = "330,210" ] || fail "leftovers: next run at ${gauge_rect[leftovers]}"
probe move "${gauge_wpid[leftovers]}" 340 215
close_gauge leftovers
expect_bytes "$dir/Tarnwick.ini" "$(pilot_text 340 215)" "a second save beside a full folder"
pass "a read-only temporary file and an empty folder removed, a full folder named as the backup bypassed: saved twice, the file writable"

# What the gauge writes on the Windows debug output: Wine 8 passes OutputDebugStringW's text on
# through its "seh" channel, newer Wine through "debugstr".
DEBUG_OUTPUT=WINEDEBUG=warn+debugstr,warn+seh

echo "== leftover names held by links and pipes"
# Each leftover name a link to a pilot's file elsewhere, to a pipe elsewhere, to nothing, or to
# itself, or a pipe: the clean-up must remove the name in the gauge's folder or pass it by, never
# what it leads to, and the save must still be done (twice, so nothing piles up), without a word
# on the debug output.
elsewhere=$runs_root/elsewhere
mkdir -p "$elsewhere"
for leftover in tmp bak tmp2 bak2; do
  for link in file pipe dangling loop fifo; do
    g=link-$leftover-$link
    gauge_dir "$g"
    printf "$GOOD_TEXT" >"$dir/Tarnwick.ini"
    precious=$elsewhere/$g.ini
    case $link in
      file) printf 'precious\r\n' >"$precious"; ln -s "$precious" "$dir/Tarnwick.ini.$leftover" ;;
      pipe) mkfifo "$precious"; ln -s "$precious" "$dir/Tarnwick.ini.$leftover" ;;
      fifo) mkfifo "$dir/Tarnwick.ini.$leftover" ;;
      dangling) ln -s "$precious" "$dir/Tarnwick.ini.$leftover" ;;
      loop) ln -s "Tarnwick.ini.$leftover" "$dir/Tarnwick.ini.$leftover" ;;
    esac
    expected_at=300,200
    for round in 1 2; do
      start_gauge "$g" "$DEBUG_OUTPUT"
      [ "${gauge_rect[$g]%,*,*}" = "$expected_at" ] || fail "$g: opened at ${gauge_rect[$g]}, expected $expected_at"
      probe move "${gauge_wpid[$g]}" $((320 + round)) 230
      close_gauge "$g"
      expected_at=$((320 + round)),230
      expect_bytes "$dir/Tarnwick.ini" "$(pilot_text $((320 + round)) 230)" "$g, save $round"
      ! grep -q 'was not saved' "$runs_root/gauge-$g.out" ||
        fail "$g: a save reported as not done: $(grep 'was not saved' "$runs_root/gauge-$g.out")"
      if [ "$link" = file ]; then
        [ -f "$precious" ] && [ ! -L "$precious" ] && [ "$(cat "$precious")" = "$(printf 'precious\r')" ] ||
          fail "$g: the link's target was changed or removed: $(ls -l "$elsewhere")"
      elif [ "$link" = pipe ]; then
        [ -p "$precious" ] || fail "$g: the pipe the link leads to was removed: $(ls -l "$elsewhere")"
      else
        [ ! -e "$precious" ] || fail "$g: a file was made where the link leads: $(ls -l "$elsewhere")"
      fi
      left=$(cd "$dir" && ls -A | grep -vxF -e Tarnwick.ini -e "Tarnwick.ini.$leftover" | tr '\n' ' ')
      [ -z "$left" ] || fail "$g, save $round: left behind: $left"
      if [ -L "$dir/Tarnwick.ini.$leftover" ] || [ -p "$dir/Tarnwick.ini.$leftover" ]; then
        state="passed by"
      else
        state=removed
      fi
    done
    pass "Tarnwick.ini.$leftover ($link): saved twice, the leftover $state, what a link leads to untouched, nothing else left"
  done
done
[ "$(ls -A "$elsewhere" | wc -l)" -eq 8 ] || fail "the folder the links lead to: $(ls -A "$elsewhere")"

echo "== a save that cannot be done says why"
# One line on the debug output, naming the file and the cause; the exit code stays 0.
expect_reported() { # gauge why-pattern
  grep -aqE "OutputDebugString.*TAS Quillmore: .*Tarnwick\.ini was not saved: $2" "$runs_root/gauge-$1.out" ||
    fail "$1: no line on the debug output saying \"$2\": $(grep -a OutputDebugString "$runs_root/gauge-$1.out" | tail -n 3)"
  [ "$(grep -ac 'OutputDebugString.*was not saved' "$runs_root/gauge-$1.out")" -eq 1 ] || fail "$1: said more than once"
  note "$(grep -a 'OutputDebugString.*was not saved' "$runs_root/gauge-$1.out" | cut -c1-240)"
}
gauge_dir report-read-only
printf "$GOOD_TEXT" >"$dir/Tarnwick.ini"
chmod a-w "$dir/Tarnwick.ini"
start_gauge report-read-only "$DEBUG_OUTPUT"
close_gauge report-read-only
chmod u+w "$dir/Tarnwick.ini"
expect_bytes "$dir/Tarnwick.ini" "$GOOD_TEXT" "a read-only file"
expect_reported report-read-only "it is read-only"
pass "a read-only file: left as it was, said on the debug output"

gauge_dir report-leftovers
printf "$GOOD_TEXT" >"$dir/Tarnwick.ini"
for leftover in tmp tmp2; do
  mkdir "$dir/Tarnwick.ini.$leftover"
  printf 'x' >"$dir/Tarnwick.ini.$leftover/inside"
done
start_gauge report-leftovers "$DEBUG_OUTPUT"
close_gauge report-leftovers
expect_bytes "$dir/Tarnwick.ini" "$GOOD_TEXT" "both temporary names held by full folders"
expect_reported report-leftovers "no new file could be made in its folder"
pass "both temporary names held by full folders: the file left as it was, said on the debug output"

gauge_dir report-held
printf "$GOOD_TEXT" >"$dir/Tarnwick.ini"
release=$runs_root/report-held.release
"$WINE_BIN" "$PROBE_EXE" hold "$dir/Tarnwick.ini" read "$release" 120000 </dev/null \
  >"$runs_root/report-held-holder.out" 2>&1 &
holder=$!
started_pids+=("$holder")
deadline=$((SECONDS + 20))
until grep -q '^held' "$runs_root/report-held-holder.out" 2>/dev/null; do
  [ $SECONDS -lt $deadline ] || fail "report-held: the holder did not get the file"
  sleep 0.05
done
start_gauge report-held "$DEBUG_OUTPUT"
close_gauge report-held
release_holder
expect_bytes "$dir/Tarnwick.ini" "$GOOD_TEXT" "held by another program"
expect_reported report-held "another program holds it"
pass "held by another program: left as it was, said on the debug output"

echo "== kills inside the save"
# The pilot's text, moved and closed, the gauge killed by the file system's report of an
# instant of its save; then the next run must open where a text the pilot saved says, read the
# ring at 0x66C0 with the glow off, and its own save must keep all of it.
declare -A kill_states
kill_round() { # name round killer-arguments...
  local name=$1 round=$2 x y at state
  shift 2
  start_gauge "$name"
  at=${gauge_rect[$name]%,*,*}
  [ "$at" = "$expected_at" ] || fail "$name round $round: opened at $at, the file says $expected_at"
  x=$((100 + round * 7)) y=$((60 + round * 3))
  probe move "${gauge_wpid[$name]}" "$x" "$y"
  close_gauge_killed_at "$name" "$@" || fail "$name round $round: the gauge ended before the kill"
  state=$(cd "$dir" && ls -A | tr '\n' ' ')
  kill_states[$state]=$((${kill_states[$state]:-0} + 1))
  start_gauge "$name"
  at=${gauge_rect[$name]%,*,*}
  [ "$at" = "$expected_at" ] || [ "$at" = "$x,$y" ] ||
    fail "$name round $round: after the kill ($state) opened at $at, not at $expected_at or $x,$y"
  wait_log 15 "$(POLL_RE "${gauge_wpid[$name]}" 0x66C0)" ||
    fail "$name round $round: no poll with the ring byte at 0x66C0"
  looks "$name" 5000 lamp=off glow=off || fail "$name round $round: glow expected off: $probe_out"
  close_gauge "$name"
  expect_bytes "$dir/Tarnwick.ini" "$(pilot_text "${at%,*}" "${at#*,}")" "$name round $round: the save after the kill"
  [ "$(ls -A "$dir")" = Tarnwick.ini ] || fail "$name round $round: left behind: $(ls -A "$dir")"
  expected_at=$at
}
kill_figures() {
  local state
  for state in "${!kill_states[@]}"; do note "${kill_states[$state]} x left: $state"; done
  kill_states=()
}

gauge_dir kill-moved
printf "$GOOD_TEXT" >"$dir/Tarnwick.ini"
expected_at=300,200
for round in $(seq 1 "${QUILL_KILLS_AT_RENAME:-10}"); do
  kill_round kill-moved "$round" moved-from Tarnwick.ini
done
pass "killed $round times at the instant the old file was moved away: each next run opened at a saved place, with the ring at 0x66C0 and no glow, and saved them"
kill_figures

gauge_dir kill-random
printf "$GOOD_TEXT" >"$dir/Tarnwick.ini"
expected_at=300,200
RANDOM=19
for round in $(seq 1 "${QUILL_KILLS_AT_RANDOM:-50}"); do
  kill_round kill-random "$round" after-create Tarnwick.ini.tmp $((RANDOM % 3000))
done
pass "killed $round times at random instants within 3 ms of the temporary file's creation: the same"
kill_figures

stop_module
echo "settings under abuse: all passed in $SECONDS s"

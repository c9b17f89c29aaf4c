#!/usr/bin/env bash
# Runs Windows programs under Wine for the tests, in a prefix and on a virtual display of our own.
#
#   wine-run.sh start            bring up the prefix (initialised once, reused), Xvfb and a wineserver
#   wine-run.sh stop             stop the Xvfb and the wineserver that `start` brought up
#   wine-run.sh env              print the environment lines (DISPLAY, WINEPREFIX, WINE_BIN, ...)
#                                to source, bringing the environment up first if it is not
#   wine-run.sh up               exit 0 when the environment is up already (a caller that finds
#                                it so leaves it up when it is done), 1 when it is not
#   wine-run.sh once PROG.exe ARGS...
#                                run one program as below; an environment that was not up is
#                                stopped again afterwards
#   wine-run.sh dpi N            give the prefix's display N dots per inch (LogPixels) from the
#                                next program on; the wineserver is started again for it
#   wine-run.sh PROG.exe ARGS... run one program and exit with its exit code
#
# QUILL_WINE_ENV names the folder (default: build/windows/wine beside this script's repo).
# QUILL_WINE_SCREEN is the virtual screen Xvfb is started with (default 1024x768x24).
# QUILL_OWN_DISPLAY names an X display of the user's own: programs run there in the folder's
# prefix, and no virtual display or wineserver is started or stopped (so it counts as up).
# Tests that need several prefixes at once name for each folder:
#   QUILL_WINE_PREFIX    the prefix (default: prefix in the folder), e.g. a Proton-like
#                        <compatdata>/pfx
#   QUILL_WINE_BUILD     the folder of the Wine build to run, its loader and its server
#                        (default: the system's)
#   QUILL_WINE_DISPLAY   a display that is up already (another folder's), used instead of an
#                        Xvfb of its own, so that the prefixes' windows share one screen
#   QUILL_WINE_ARCH      win32 for a prefix that runs only 32-bit programs, with the build's
#                        32-bit loader (default win64)
# Every program of a prefix sees its DPI: a folder whose DPI is changed is not for tests that
# run beside others.
# The program's output goes through a file rather than a pipe: Wine's helper processes can
# inherit a pipe and keep it open long after the program has ended.
set -u
here=$(cd "$(dirname "$0")" && pwd)
envdir=${QUILL_WINE_ENV:-$here/../../build/windows/wine}
mkdir -p "$envdir"
envdir=$(cd "$envdir" && pwd)
export WINEPREFIX=${QUILL_WINE_PREFIX:-$envdir/prefix}
export WINEDEBUG=-all
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml="}
export WINEARCH=${QUILL_WINE_ARCH:-win64}
wine_build=${QUILL_WINE_BUILD:-/usr/lib/wine}
wine_bin=$wine_build/wine64
[ "$WINEARCH" = win32 ] && wine_bin=$wine_build/wine
wineserver_bin=$wine_build/wineserver64
[ -x "$wineserver_bin" ] || wineserver_bin=$wine_build/wineserver
if [ -z "${QUILL_WINE_BUILD:-}" ]; then
  [ -x "$wine_bin" ] || wine_bin=$(command -v "${wine_bin##*/}" || command -v wine)
  [ -x "$wineserver_bin" ] || wineserver_bin=$(command -v wineserver)
fi

env_up() {
  [ -n "${QUILL_OWN_DISPLAY:-}" ] || { [ -f "$envdir/started" ] && xvfb_alive; }
}

# Wine copies its own DLLs into every new prefix: 1.2 GB of the 1.3 GB it takes. The copies that
# are byte for byte Wine's become hard links to Wine's files (where both are on one file system),
# which leaves about 60 MB to each prefix. A newer Wine writes its DLLs anew into the prefix;
# by then dpkg has given Wine's own files new inodes, so the old ones are the prefix's alone.
link_wine_dlls() {
  local lib arch f name src
  local -a dirs=()
  for lib in /usr/lib/x86_64-linux-gnu/wine /usr/lib/i386-linux-gnu/wine /usr/lib/wine; do
    for arch in x86_64 i386; do
      [ -f "$lib/$arch-windows/kernel32.dll" ] && dirs+=("$lib/$arch-windows")
    done
  done
  [ ${#dirs[@]} -gt 0 ] || return 0
  for f in "$WINEPREFIX"/drive_c/windows/system32/* "$WINEPREFIX"/drive_c/windows/syswow64/* \
    "$WINEPREFIX"/drive_c/windows/winsxs/*/*; do
    [ -f "$f" ] && [ ! -L "$f" ] || continue
    name=${f##*/}
    for src in "${dirs[@]/%//$name}"; do
      if [ -f "$src" ] && cmp -s "$f" "$src"; then
        ln -f "$src" "$f" 2>/dev/null || true
        break
      fi
    done
  done
}

# Wine brings a prefix up to date in place, writing over its DLLs, when its wine.inf is not the
# one the prefix was made with (.update-timestamp). Before that, the hard links become copies of
# the prefix's own, so that the update never writes into Wine's files.
unlink_wine_dlls_if_stale() {
  local inf stamp f
  for inf in /usr/share/wine/wine.inf /usr/lib/wine/wine.inf ''; do
    [ -f "$inf" ] && break
  done
  [ -n "$inf" ] && [ -f "$WINEPREFIX/system.reg" ] || return 0
  stamp=$(head -c 32 "$WINEPREFIX/.update-timestamp" 2>/dev/null)
  case "$stamp" in disable*) return 0 ;; esac
  [ "$(printf '%s' "$stamp" | tr -dc 0-9)" != "$(stat -c %Y "$inf")" ] || return 0
  find "$WINEPREFIX/drive_c/windows" -type f -links +1 | while IFS= read -r f; do
    cp -p "$f" "$f.private" && mv -f "$f.private" "$f"
  done
}

xvfb_alive() {
  if [ -n "${QUILL_WINE_DISPLAY:-}" ]; then
    echo "$QUILL_WINE_DISPLAY" >"$envdir/display"
    return 0
  fi
  # A pid file outlives its Xvfb (a crash, a reboot); by then the number may be another
  # program's, which must never be taken for the display, nor signalled by `stop`.
  local pid
  pid=$(cat "$envdir/xvfb.pid" 2>/dev/null) || return 1
  case $pid in '' | *[!0-9]*) return 1 ;; esac
  [ "$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | cut -d' ' -f1)" = Xvfb ]
}

start_env() {
  exec 9>"$envdir/start.lock"
  flock 9
  if ! xvfb_alive; then
    rm -f "$envdir/display"
    # -displayfd lets Xvfb pick a free display number itself.
    setsid Xvfb -displayfd 8 -screen 0 "${QUILL_WINE_SCREEN:-1024x768x24}" -nolisten tcp -noreset \
      8>"$envdir/display.tmp" </dev/null >"$envdir/xvfb.log" 2>&1 &
    echo $! >"$envdir/xvfb.pid"
    for _ in $(seq 1 100); do
      [ -s "$envdir/display.tmp" ] && break
      sleep 0.1
    done
    if [ ! -s "$envdir/display.tmp" ]; then
      echo "wine-run: Xvfb did not start" >&2
      cat "$envdir/xvfb.log" >&2
      return 1
    fi
    echo ":$(tr -d '\n' <"$envdir/display.tmp")" >"$envdir/display"
  fi
  export DISPLAY=$(cat "$envdir/display")
  # A persistent server, started with its output on a file, outlives each test program. It
  # comes before any program, wineboot too: a program that finds no server starts the
  # short-lived kind, which ends with the prefix's service processes a few seconds after the
  # last program, and a later `wineserver -p` leaves that one in place. The server needs the
  # prefix folder to exist.
  mkdir -p "$WINEPREFIX"
  unlink_wine_dlls_if_stale
  "$wineserver_bin" -p </dev/null >>"$envdir/wine.log" 2>&1
  local fresh=0
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$wine_bin" wineboot -i </dev/null >>"$envdir/wine.log" 2>&1
    fresh=1
  fi
  "$wine_bin" cmd /c exit </dev/null >>"$envdir/wine.log" 2>&1
  [ $fresh -eq 0 ] || link_wine_dlls
  touch "$envdir/started"
  flock -u 9
}

stop_env() {
  if [ -f "$envdir/started" ]; then
    "$wineserver_bin" -k </dev/null >/dev/null 2>&1
    "$wineserver_bin" -w </dev/null >/dev/null 2>&1
    rm -f "$envdir/started"
  fi
  if [ -z "${QUILL_WINE_DISPLAY:-}" ] && xvfb_alive; then
    kill "$(cat "$envdir/xvfb.pid")" 2>/dev/null
  fi
  rm -f "$envdir/xvfb.pid" "$envdir/display" "$envdir/display.tmp"
}

ensure_env() {
  if [ -n "${QUILL_OWN_DISPLAY:-}" ]; then
    export DISPLAY=$QUILL_OWN_DISPLAY
    return 0
  fi
  if ! xvfb_alive || [ ! -f "$envdir/started" ]; then
    start_env || exit 1
  fi
  export DISPLAY=$(cat "$envdir/display")
}

# Wine reads LogPixels when its server and desktop start: the value is written, the server
# that `start` brought up is ended (which saves the registry) and a new one is started.
set_dpi() {
  case "$1" in
    '' | *[!0-9]*) echo "wine-run: dpi needs a number" >&2; return 2 ;;
  esac
  ensure_env
  "$wine_bin" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f \
    </dev/null >>"$envdir/wine.log" 2>&1 || return 1
  "$wineserver_bin" -k </dev/null >/dev/null 2>&1
  "$wineserver_bin" -w </dev/null >/dev/null 2>&1
  rm -f "$envdir/started"
  ensure_env
}

# A program that ended with an error and wrote nothing says where it ran and what Wine last
# logged, so that such a failure can be followed up without running it again.
run_program() {
  local out rc t0=${EPOCHREALTIME/./}
  out=$(mktemp "$envdir/run.XXXXXX")
  "$wine_bin" "$@" </dev/null >"$out" 2>&1
  rc=$?
  cat "$out"
  if [ $rc -ne 0 ] && [ ! -s "$out" ]; then
    say_silent_end "$1" $rc $(((${EPOCHREALTIME/./} - t0) / 1000))
  fi
  rm -f "$out"
  return $rc
}

say_silent_end() { # program rc ms
  echo "wine-run: $1 ended with exit code $2 after $3 ms and wrote nothing" >&2
  echo "wine-run: display $DISPLAY (Xvfb $(xvfb_alive && echo up || echo down)), prefix $WINEPREFIX," \
    "loader $wine_bin, WINEDLLOVERRIDES=$WINEDLLOVERRIDES" >&2
  local f
  for f in "$envdir/wine.log" "$envdir/xvfb.log"; do
    [ -s "$f" ] || continue
    echo "--- $f (last lines)" >&2
    tail -n 8 "$f" | cut -c1-300 >&2
  done
}

case "${1:-}" in
  start) [ -n "${QUILL_OWN_DISPLAY:-}" ] || start_env; exit $? ;;
  stop) [ -n "${QUILL_OWN_DISPLAY:-}" ] || stop_env; exit 0 ;;
  up) env_up; exit $? ;;
  once)
    shift
    was_up=0
    env_up && was_up=1
    ensure_env
    run_program "$@"
    rc=$?
    [ $was_up -eq 1 ] || stop_env
    exit $rc ;;
  dpi) set_dpi "${2:-}"; exit $? ;;
  env)
    ensure_env
    printf 'export DISPLAY=%q WINEPREFIX=%q WINEDEBUG=-all WINEARCH=%q WINEDLLOVERRIDES=%q\n' \
      "$DISPLAY" "$WINEPREFIX" "$WINEARCH" "$WINEDLLOVERRIDES"
    printf 'export WINE_BIN=%q\n' "$wine_bin"
    exit 0 ;;
  "") echo "usage: wine-run.sh start|stop|env|up|dpi N|[once] PROG.exe [ARGS...]" >&2; exit 2 ;;
esac

ensure_env
run_program "$@"
exit $?

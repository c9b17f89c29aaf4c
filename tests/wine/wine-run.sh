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
#   wine-run.sh around COMMAND...
#                                run a Linux COMMAND (a test's thin wrapper) with the lines of
#                                `env` in its environment; an environment that was not up is
#                                brought up before and stopped again afterwards
#   wine-run.sh silent PROG RC MS
#                                say where PROG ran and what Wine last logged, for a caller that
#                                ran it itself and saw it end with RC after MS ms, writing nothing
#   wine-run.sh dpi N            give the prefix's display N dots per inch (LogPixels) from the
#                                next program on; the wineserver is started again for it
#   wine-run.sh PROG.exe ARGS... run one program and exit with its exit code
#   wine-run.sh inside COMMAND...
#                                (wine10 platforms) COMMAND whole inside the platform's system,
#                                in namespaces of its own that end with it, from the same working
#                                directory: there the system's Wine is Wine 10, as on a pilot's
#                                current distribution, and what COMMAND sees in /proc is that
#                                system's; HOME is the folder's home, QUILL_WINE_PLATFORM unset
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
# QUILL_WINE_PLATFORM chooses the Wine and the Direct3D 9 the programs run on:
#   wine8        this machine's Wine (Debian 12: Wine 8, Direct3D 9 by wined3d over OpenGL); the
#                default
#   wine10       Wine 10 of a Debian 13 system (tests/wine/wine10-root.sh), wined3d
#   wine10-dxvk  the same with DXVK's Direct3D 9 over Vulkan (Mesa's lavapipe), as Proton has it
# Under the last two every Wine program runs inside that system, in namespaces that the folder
# keeps while it is up, with the repo (and the folder) bound at the same paths; the virtual
# display is this machine's, so what looks at the screen or at /proc from outside works as
# under wine8. `env` prints QUILL_WINE_PLATFORM beside the rest, QUILL_WINE_SYSROOT (the
# system's folder as this machine sees it: /proc shows the programs' files and folders under it;
# empty for wine8), QUILL_D3D9 (wined3d or dxvk) and, for dxvk, DXVK_LOG_LEVEL and
# DXVK_LOG_PATH (its log, one file per program, in the folder's dxvk-log).
# The program's output goes through a file rather than a pipe: Wine's helper processes can
# inherit a pipe and keep it open long after the program has ended.
set -u
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
platform=${QUILL_WINE_PLATFORM:-wine8}
case $platform in
  wine8) envdir=${QUILL_WINE_ENV:-$repo/build/windows/wine} ;;
  wine10 | wine10-dxvk) envdir=${QUILL_WINE_ENV:-$repo/build/windows/wine-$platform} ;;
  *) echo "wine-run: QUILL_WINE_PLATFORM is wine8, wine10 or wine10-dxvk, not '$platform'" >&2; exit 2 ;;
esac
# Wine 8's loaders are linked at 0x7d000000 and Debian ships them without the preloader that
# keeps Windows' fixed addresses free. A current kernel starts a 64-bit program's heap anywhere
# in the gigabyte above it, so now and then (2 starts in 26000 here) the heap lies on 0x7ffe0000,
# where every Windows process maps the shared user data, and the program ends at once with exit
# code 1 ("failed to map the shared user data"). Without address randomization the heap follows
# the loader; every program started from here, and every Linux command `around` runs, inherits
# that.
# (Once, marked in the environment; where setarch cannot do it, everything runs as it is.)
persona=$(cat /proc/self/personality 2>/dev/null)
if [ "$platform" = wine8 ] && [ -z "${QUILL_WINE_NORANDOM:-}" ] && ! ((0x${persona:-0} & 0x40000)) &&
  setarch -R true 2>/dev/null; then
  export QUILL_WINE_NORANDOM=1
  exec setarch -R "$BASH" "$0" "$@"
fi
mkdir -p "$envdir"
envdir=$(cd "$envdir" && pwd)
export WINEPREFIX=${QUILL_WINE_PREFIX:-$envdir/prefix}
# Quiet, but for the channels whose errors end a program as it starts.
export WINEDEBUG=-all,err+virtual,err+module
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml="}
export WINEARCH=${QUILL_WINE_ARCH:-win64}
sysroot=
d3d9=wined3d
if [ "$platform" = wine8 ]; then
  wine_build=${QUILL_WINE_BUILD:-/usr/lib/wine}
  wine_bin=$wine_build/wine64
  [ "$WINEARCH" = win32 ] && wine_bin=$wine_build/wine
  wineserver_bin=$wine_build/wineserver64
  [ -x "$wineserver_bin" ] || wineserver_bin=$wine_build/wineserver
  if [ -z "${QUILL_WINE_BUILD:-}" ]; then
    [ -x "$wine_bin" ] || wine_bin=$(command -v "${wine_bin##*/}" || command -v wine)
    [ -x "$wineserver_bin" ] || wineserver_bin=$(command -v wineserver)
  fi
else
  # The system's loader and server, entered through the folder's namespaces; each program runs
  # in the working directory it was started in (under the repo or the folder, bound inside).
  # TMPDIR (the drivers' folder for their runs) stays outside: Wine 10 given one ends at once
  # with "free(): invalid pointer".
  sysroot=$("$here/wine10-root.sh") || { echo "wine-run: no Wine 10 system" >&2; exit 1; }
  mkdir -p "$envdir/bin"
  for name in wine64 wine wineserver; do
    printf '#!/bin/sh\nexec env -u TMPDIR %q join %q /usr/lib/wine/%s "$@"\n' "$repo/scripts/debian-root.sh" \
      "$envdir/root.pid" "$name" >"$envdir/bin/$name.tmp"
    chmod +x "$envdir/bin/$name.tmp"
    mv -f "$envdir/bin/$name.tmp" "$envdir/bin/$name"
  done
  wine_bin=$envdir/bin/wine64
  [ "$WINEARCH" = win32 ] && wine_bin=$envdir/bin/wine
  wineserver_bin=$envdir/bin/wineserver
  # The system is read-only inside: fontconfig keeps its cache in the folder instead.
  export XDG_CACHE_HOME=$envdir/cache
  if [ "$platform" = wine10-dxvk ]; then
    d3d9=dxvk
    mkdir -p "$envdir/dxvk-log"
    export DXVK_LOG_LEVEL=${DXVK_LOG_LEVEL:-info}
    # A Windows path: DXVK opens its log through Wine.
    export DXVK_LOG_PATH=Z:${envdir//\//\\}\\dxvk-log
  fi
fi

# The programs learn which Direct3D 9 should draw from it.
export QUILL_D3D9=$d3d9

# The folder's namespaces (not wine8): up when their first process still runs.
root_up() {
  [ -z "$sysroot" ] || "$repo/scripts/debian-root.sh" up "$envdir/root.pid"
}

start_root() {
  [ -n "$sysroot" ] || return 0
  root_up && return 0
  local binds=(--bind "$repo")
  case $envdir/ in "$repo"/*) ;; *) binds+=(--bind "$envdir") ;; esac
  "$repo/scripts/debian-root.sh" hold "$sysroot" "$envdir/root.pid" "${binds[@]}" --ro
}

env_up() {
  [ -n "${QUILL_OWN_DISPLAY:-}" ] || { [ -f "$envdir/started" ] && xvfb_alive && root_up; }
}

# Wine copies its own DLLs into every new prefix: 1.2 GB of the 1.3 GB it takes. The copies that
# are byte for byte Wine's become hard links to Wine's files (where both are on one file system),
# which leaves about 60 MB to each prefix. A newer Wine writes its DLLs anew into the prefix;
# by then dpkg has given Wine's own files new inodes, so the old ones are the prefix's alone.
link_wine_dlls() {
  local lib arch f name src
  local -a dirs=()
  for lib in "$sysroot"/usr/lib/x86_64-linux-gnu/wine "$sysroot"/usr/lib/i386-linux-gnu/wine "$sysroot"/usr/lib/wine; do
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
  for inf in "$sysroot"/usr/share/wine/wine.inf "$sysroot"/usr/lib/wine/wine.inf ''; do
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
  # program's, another engineer's Xvfb too, which must never be taken for the display, nor
  # signalled by `stop`: the file holds the pid with the process's start time.
  local pid start
  read -r pid start 2>/dev/null <"$envdir/xvfb.pid" || return 1
  case $pid in '' | *[!0-9]*) return 1 ;; esac
  # (A file of an older wine-run.sh holds the pid alone.)
  { [ -z "$start" ] || [ "$(process_start "$pid")" = "$start" ]; } &&
    [ "$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | cut -d' ' -f1)" = Xvfb ]
}

# When process $1 started (clock ticks since boot): with its pid, it names one process only.
process_start() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  set -- $stat
  echo "${20}"
}

start_env() {
  exec 9>"$envdir/start.lock"
  flock 9
  if ! xvfb_alive; then
    rm -f "$envdir/display"
    # -displayfd lets Xvfb pick a free display number itself.
    setsid Xvfb -displayfd 8 -screen 0 "${QUILL_WINE_SCREEN:-1024x768x24}" -nolisten tcp -noreset \
      8>"$envdir/display.tmp" </dev/null >"$envdir/xvfb.log" 2>&1 &
    echo "$! $(process_start $!)" >"$envdir/xvfb.pid"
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
  start_root || return 1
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
  # DXVK's DLLs are links into the system's own files, so the prefix is for that system only.
  if [ "$d3d9" = dxvk ] && [ ! -f "$WINEPREFIX/dxvk-installed" ]; then
    "$repo/scripts/debian-root.sh" join "$envdir/root.pid" dxvk-setup install -y \
      </dev/null >>"$envdir/wine.log" 2>&1 || { echo "wine-run: dxvk-setup failed" >&2; return 1; }
    touch "$WINEPREFIX/dxvk-installed"
  fi
  touch "$envdir/started"
  flock -u 9
}

stop_env() {
  if [ -f "$envdir/started" ]; then
    "$wineserver_bin" -k </dev/null >/dev/null 2>&1
    "$wineserver_bin" -w </dev/null >/dev/null 2>&1
    rm -f "$envdir/started"
  fi
  [ -z "$sysroot" ] || "$repo/scripts/debian-root.sh" release "$envdir/root.pid"
  if [ -z "${QUILL_WINE_DISPLAY:-}" ] && xvfb_alive; then
    local pid _
    read -r pid _ <"$envdir/xvfb.pid"
    kill "$pid" 2>/dev/null
    # Gone before `stop` returns, so that a `start` after it never finds it still up.
    for _ in $(seq 1 100); do
      [ -d "/proc/$pid" ] || break
      sleep 0.05
    done
  fi
  rm -f "$envdir/xvfb.pid" "$envdir/display" "$envdir/display.tmp"
}

ensure_env() {
  if [ -n "${QUILL_OWN_DISPLAY:-}" ]; then
    export DISPLAY=$QUILL_OWN_DISPLAY
    return 0
  fi
  if ! xvfb_alive || [ ! -f "$envdir/started" ] || ! root_up; then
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
  local how="exit code $2"
  # A program's own output to a file stays in its buffer until it exits: one killed by a signal
  # says nothing whenever it is killed.
  [ "$2" -le 128 ] || how="$how: killed by SIG$(kill -l $(($2 - 128)) 2>/dev/null), from outside"
  echo "wine-run: $1 ended ($how) after $3 ms and wrote nothing" >&2
  echo "wine-run: display $DISPLAY (Xvfb $(xvfb_alive && echo up || echo down)), prefix $WINEPREFIX" \
    "(wineserver $(server_state)), loader $wine_bin," \
    "WINEDLLOVERRIDES=$WINEDLLOVERRIDES" >&2
  local f
  for f in "$envdir/wine.log" "$envdir/xvfb.log"; do
    [ -s "$f" ] || continue
    echo "--- $f (last lines)" >&2
    tail -n 8 "$f" | cut -c1-300 >&2
  done
}

# The prefix's wineserver: up when its socket is there (Wine names its folder after the prefix's
# device and inode, under a /tmp folder of the user's); a wine10 platform's is in the /tmp of its
# namespaces, out of sight from here.
server_state() {
  local id
  [ -z "$sysroot" ] || { echo "in the platform's namespaces"; return; }
  id=$(stat -c '%d %i' "$WINEPREFIX" 2>/dev/null) || { echo "down (no prefix)"; return; }
  set -- $id
  local socket
  for socket in /tmp/.wine-"$(id -u)" /tmp/wine-*; do
    socket=$socket/server-$(printf '%x-%x' "$1" "$2")/socket
    [ -S "$socket" ] && [ -O "$socket" ] && { echo up; return; }
  done
  echo down
}

print_env() {
  printf 'export DISPLAY=%q WINEPREFIX=%q WINEDEBUG=%q WINEARCH=%q WINEDLLOVERRIDES=%q\n' \
    "$DISPLAY" "$WINEPREFIX" "$WINEDEBUG" "$WINEARCH" "$WINEDLLOVERRIDES"
  printf 'export WINE_BIN=%q\n' "$wine_bin"
  printf 'export QUILL_WINE_PLATFORM=%q QUILL_WINE_SYSROOT=%q QUILL_D3D9=%q\n' "$platform" "$sysroot" "$d3d9"
  [ "$d3d9" != dxvk ] || printf 'export DXVK_LOG_LEVEL=%q DXVK_LOG_PATH=%q\n' "$DXVK_LOG_LEVEL" "$DXVK_LOG_PATH"
  [ -z "$sysroot" ] || { mkdir -p "$envdir/tmp" && printf 'export TMPDIR=%q XDG_CACHE_HOME=%q\n' "$envdir/tmp" "$XDG_CACHE_HOME"; }
}

case "${1:-}" in
  inside)
    shift
    [ -n "$sysroot" ] || { echo "wine-run: inside is for the wine10 platforms" >&2; exit 2; }
    binds=(--bind "$repo")
    case $envdir/ in "$repo"/*) ;; *) binds+=(--bind "$envdir") ;; esac
    mkdir -p "$envdir/home"
    exec "$repo/scripts/debian-root.sh" run "$sysroot" "${binds[@]}" --ro -- \
      /usr/bin/env -u QUILL_WINE_PLATFORM -u TMPDIR -u DXVK_LOG_PATH -u DXVK_LOG_LEVEL \
      HOME="$envdir/home" XDG_CACHE_HOME="$XDG_CACHE_HOME" \
      /bin/sh -c 'cd "$0" && exec "$@"' "$PWD" "$@" ;;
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
  around)
    shift
    was_up=0
    env_up && was_up=1
    ensure_env
    eval "$(print_env)"
    "$@"
    rc=$?
    [ $was_up -eq 1 ] || stop_env
    exit $rc ;;
  silent) # PROG RC MS: what a caller that ran PROG itself reports of its silent end
    ensure_env
    say_silent_end "$2" "$3" "$4"
    exit 0 ;;
  dpi) set_dpi "${2:-}"; exit $? ;;
  env)
    ensure_env
    print_env
    exit 0 ;;
  "") echo "usage: wine-run.sh start|stop|env|up|dpi N|inside COMMAND...|around COMMAND...|[once] PROG.exe [ARGS...]" >&2; exit 2 ;;
esac

ensure_env
run_program "$@"
exit $?

#!/usr/bin/env bash
# "Start on Linux.sh" from the unpacked archive, run as a pilot runs it: from its folder (a path
# with a space and an "é"), with a clean environment (no WINEPREFIX, no DISPLAY, no locale). Two prefixes run at once on one display:
# A with the system's Wine, and B laid out as Proton lays out a game's: <compatdata>/pfx, served
# by a Wine build of its own under <Proton>/files/bin and started with STEAM_COMPAT_DATA_PATH.
#
# - The module double in A, another program (no module) in B: the launcher starts the gauge in
#   A with A's server and build, the module's log shows its polls, the lamp goes out, and its
#   first close writes Tarnwick.ini in the archive's folder.
# - Module doubles in both: the launcher lists both and exits 2; --prefix B starts the gauge in
#   B with B's own loader (not the system's) and the environment of B's programs.
# - --demo in a prefix where nothing runs: the demo and the gauge, linked.
# - No Wine server in the test's folder at all: the launcher says so and exits 1.
# - --help, and an unknown option (exit code 2).
#
# Other Wine servers on the machine are none of this test's business: every run of the launcher
# looks only at prefixes inside the test's folder (--within), so it runs nothing in theirs.
#
#   linux_launcher_wine_test.sh ARCHIVE ROOT
# ROOT holds the test's prefixes, kept between runs; QUILL_WINE_ENV is ROOT/a.
archive=$1 root=$2
export LC_ALL=C.UTF-8
. "$(dirname "$0")/../wine/wine_lib.sh"

folder=$(basename "$archive" .zip)
case $folder in
  *-win32) loader_name=wine ;;
  *) loader_name=wine64 ;;
esac
system_build=$(dirname "$WINE_BIN")
a_prefix=$WINEPREFIX
a_display=$DISPLAY

# The Proton-like build: the system's loaders and server copied into files/bin (so that /proc
# names them there), its libraries and data linked where the copies look for them, relative to
# their own folder as the system's build does.
proton=$root/steamapps/common/Proton
proton_bin=$proton/files/bin
compat=$root/steamapps/compatdata/4711
b_prefix=$compat/pfx
mkdir -p "$proton_bin" "$proton/files/x86_64-linux-gnu" "$proton/files/i386-linux-gnu" \
  "$proton/share" "$b_prefix"
for f in wine wine64; do
  [ -x "$system_build/$f" ] && cp -p "$system_build/$f" "$proton_bin/$f"
done
server_bin=$system_build/wineserver64
[ -x "$server_bin" ] || server_bin=$system_build/wineserver
cp -p "$server_bin" "$proton_bin/wineserver"
for d in x86_64-linux-gnu/wine i386-linux-gnu/wine; do
  ln -sfn "$(realpath -m "$system_build/../$d")" "$proton/files/$d"
done
ln -sfn "$(realpath -m "$system_build/../../share/wine")" "$proton/share/wine"

b_env() {
  QUILL_WINE_ENV=$root/b QUILL_WINE_PREFIX=$b_prefix QUILL_WINE_BUILD=$proton_bin \
    QUILL_WINE_DISPLAY=$a_display "$@"
}
# Runs the driver function $@ against prefix B, as a Proton game's programs run (with its
# compatdata folder and the synchronisation settings Proton gives them, which this Wine ignores),
# with the loader $b_wine.
b_wine=$proton_bin/wine64
in_b() {
  WINEPREFIX=$b_prefix STEAM_COMPAT_DATA_PATH=$compat WINEESYNC=1 WINEFSYNC=1 WINE_BIN=$b_wine "$@"
}

launcher_cleanup() {
  b_env "$QUILL_WINE_RUN" stop
  # The demo's server in B, started by the system's Wine.
  WINEPREFIX=$b_prefix "$server_bin" -k 2>/dev/null
  wine_lib_cleanup
}
trap launcher_cleanup EXIT
b_env "$QUILL_WINE_RUN" start >/dev/null || fail "prefix B did not come up"

unpacked="$runs_root/Flight tools é"
mkdir -p "$unpacked"
unzip -q "$archive" -d "$unpacked" || fail "cannot unpack $archive"
app_dir=$unpacked/$folder

# Runs the launcher from its folder with a clean environment and the options given; its output
# in $launch_out, its exit code in $launch_rc.
launch() {
  (cd "$app_dir" && exec env -i HOME="$HOME" PATH=/usr/bin:/bin ${LAUNCH_ENV:-} \
    "./Start on Linux.sh" --within "$root" "$@") </dev/null >"$runs_root/launch.out" 2>&1
  launch_rc=$?
  launch_out=$(cat "$runs_root/launch.out")
}

# The folder name of the Wine server of prefix $1.
server_key() { printf 'server-%x-%x' $(stat -L -c '%d %i' "$1"); }

# The Wine servers serving prefix $1 now, into $servers.
servers_of() {
  local d key
  key=$(server_key "$1")
  servers=
  for d in /proc/[0-9]*; do
    case $(readlink "$d/exe" 2>/dev/null) in */wineserver*) ;; *) continue ;; esac
    [ "$(basename "$(readlink "$d/cwd" 2>/dev/null)")" = "$key" ] && servers="$servers ${d#/proc/}"
  done
  servers=${servers# }
}

# The value of variable $2 in the environment of Linux process $1.
proc_var() { tr '\0' '\n' 2>/dev/null <"/proc/$1/environ" | sed -n "s/^$2=//p" | head -n 1; }

# Finds the gauge the launcher started in prefix $2 (run through the driver function runner $3,
# e.g. in_b, or none) as gauge $1: its window in gauge_wpid[$1], its Linux process in
# gauge_lpid[$1] (the one working in the archive's folder with that prefix).
find_launched() {
  local name=$1 prefix=$2 d
  ${3:-} list_gauge_windows
  [ "$(echo "$window_pids" | wc -w)" -eq 1 ] || fail "gauge $name: windows of gauges in $prefix: '$window_pids'"
  gauge_wpid[$name]=$window_pids
  gauge_lpid[$name]=
  for d in /proc/[0-9]*; do
    [ "$(readlink "$d/cwd" 2>/dev/null)" = "$app_dir" ] || continue
    [ "$(proc_var "${d#/proc/}" WINEPREFIX)" = "$prefix" ] || continue
    tr '\0' ' ' 2>/dev/null <"$d/cmdline" | grep -q "TAS Quillmore.exe" || continue
    gauge_lpid[$name]=${d#/proc/}
  done
  [ -n "${gauge_lpid[$name]}" ] || fail "gauge $name: no process of it works in $app_dir"
}

# Closes the launched gauge $1 (driver runner $2) through its window and waits for its process.
close_launched() {
  local deadline=$((SECONDS + 20))
  ${2:-} probe close "${gauge_wpid[$1]}"
  [ "$probe_rc" -eq 0 ] || fail "gauge $1: no window to close"
  while kill -0 "${gauge_lpid[$1]}" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || fail "gauge $1 did not end within 20 s"
    sleep 0.1
  done
}

servers_of "$a_prefix"
a_servers=$servers
servers_of "$b_prefix"
b_servers=$servers
[ -n "$a_servers" ] && [ -n "$b_servers" ] || fail "servers: A '$a_servers', B '$b_servers'"

launch --help
[ "$launch_rc" -eq 0 ] || fail "--help: exit code $launch_rc"
case $launch_out in *"--prefix DIR"*"--demo"*"Tarnwick.ini"*"$app_dir"*) ;; *) fail "--help: $launch_out" ;; esac
launch --frequency 2
[ "$launch_rc" -eq 2 ] || fail "an unknown option: exit code $launch_rc: $launch_out"

# ---- Wine runs, but no module -------------------------------------------------------------------
launch
[ "$launch_rc" -eq 1 ] || fail "no module anywhere: exit code $launch_rc: $launch_out"
case $launch_out in
  *"interface module (FSUIPC) is in none of its prefixes"*"$a_prefix"*) ;;
  *) fail "no module anywhere: $launch_out" ;;
esac
case $launch_out in *"$b_prefix"*) ;; *) fail "no module anywhere: B not named: $launch_out" ;; esac
pass "with Wine but no module running, the launcher names the prefixes it looked in and exits 1"

# ---- the module in A, another program in B --------------------------------------------------------
start_module
a_log=$module_log
: >"$runs_root/held"
in_b probe hold "Z:${runs_root//\//\\}\\held" none "Z:${runs_root//\//\\}\\release" 600000 &
started_pids+=("$!")

launch
[ "$launch_rc" -eq 0 ] || fail "module in A: exit code $launch_rc: $launch_out"
case $launch_out in
  *"runs in the Wine prefix $a_prefix"*"with the Wine build $system_build/$loader_name, beside the module's window UIPCMAIN"*) ;;
  *) fail "module in A: $launch_out" ;;
esac
find_launched a "$a_prefix"
module_log=$a_log expect_polling a 1 15
expect_lamp a off 15000 "linked to the module in A"
[ "$(readlink "/proc/${gauge_lpid[a]}/exe")" = "$system_build/$loader_name" ] ||
  fail "gauge a runs under $(readlink "/proc/${gauge_lpid[a]}/exe")"
[ "$(proc_var "${gauge_lpid[a]}" DISPLAY)" = "$a_display" ] ||
  fail "gauge a: DISPLAY '$(proc_var "${gauge_lpid[a]}" DISPLAY)', the module's is $a_display"
servers_of "$a_prefix"
[ "$servers" = "$a_servers" ] || fail "A's servers were '$a_servers', now '$servers'"
in_b list_gauge_windows
[ -z "$window_pids" ] || fail "a gauge in B: $window_pids"
pass "module in A, another program in B: the gauge runs in A under $loader_name of A's server $a_servers, on the module's display, polls, lamp out"

[ ! -e "$app_dir/Tarnwick.ini" ] || fail "a settings file before the gauge closed"
close_launched a
expect_first_settings "$app_dir" "gauge a"
pass "the gauge's first close wrote the 69-byte Tarnwick.ini in the archive's folder"

# ---- modules in A and B -----------------------------------------------------------------------------
in_b start_module
b_log=$module_log
launch
[ "$launch_rc" -eq 2 ] || fail "modules in A and B: exit code $launch_rc: $launch_out"
case $launch_out in
  *"more than one prefix"*) ;;
  *) fail "modules in A and B: $launch_out" ;;
esac
case $launch_out in *"$a_prefix "*) ;; *) fail "A not listed: $launch_out" ;; esac
case $launch_out in *"$b_prefix "*"Wine: $proton_bin"*) ;; *) fail "B not listed with its build: $launch_out" ;; esac
list_gauge_windows
[ -z "$window_pids" ] || fail "a gauge started in A: $window_pids"
in_b list_gauge_windows
[ -z "$window_pids" ] || fail "a gauge started in B: $window_pids"
pass "modules in A and B: both listed, B with its own build, exit code 2, no gauge started"

# From a shell that still holds Wine settings of its own, which the gauge must not take.
LAUNCH_ENV="WINEPREFIX=$a_prefix WINEFSYNC=0" launch --prefix "$b_prefix"
[ "$launch_rc" -eq 0 ] || fail "--prefix B: exit code $launch_rc: $launch_out"
case $launch_out in
  *"runs in the Wine prefix $b_prefix"*"with the Wine build $proton_bin/$loader_name,"*) ;;
  *) fail "--prefix B: $launch_out" ;;
esac
find_launched b "$b_prefix" in_b
module_log=$b_log expect_polling b 1 15
in_b expect_lamp b off 15000 "linked to the module in B"
exe=$(readlink "/proc/${gauge_lpid[b]}/exe")
[ "$exe" = "$proton_bin/$loader_name" ] || fail "gauge b runs under $exe, not B's build"
for v in STEAM_COMPAT_DATA_PATH="$compat" WINEESYNC=1 WINEFSYNC=1 DISPLAY="$a_display"; do
  [ "$(proc_var "${gauge_lpid[b]}" "${v%%=*}")" = "${v#*=}" ] ||
    fail "gauge b: ${v%%=*} '$(proc_var "${gauge_lpid[b]}" "${v%%=*}")', B's programs have '${v#*=}'"
done
servers_of "$b_prefix"
[ "$servers" = "$b_servers" ] || fail "B's servers were '$b_servers', now '$servers'"
pass "--prefix B: the gauge runs under $exe with B's environment (not the shell's), joins B's server $b_servers, polls, lamp out"
close_launched b in_b
[ -f "$app_dir/Tarnwick.ini" ] || fail "no settings file after gauge b closed"

# ---- the demo, in a prefix where nothing runs --------------------------------------------------------
b_env "$QUILL_WINE_RUN" stop
servers_of "$b_prefix"
[ -z "$servers" ] || fail "B's server $servers still runs"
LAUNCH_ENV="DISPLAY=$a_display" launch --demo --prefix "$b_prefix"
[ "$launch_rc" -eq 0 ] || fail "--demo: exit code $launch_rc: $launch_out"
case $launch_out in
  *"The demo runs in $b_prefix"*"runs in the Wine prefix $b_prefix"*"beside the module's window UIPCMAIN"*) ;;
  *) fail "--demo: $launch_out" ;;
esac
# B's server is the system's build now.
b_wine=$WINE_BIN
find_launched demo "$b_prefix" in_b
in_b expect_lamp demo off 15000 "linked to the demo"
in_b probe window class:QuillmoreDemo 5000
[ "$probe_rc" -eq 0 ] || fail "no demo window in B"
pass "--demo: the demo and the gauge in B, linked"
in_b close_launched demo
WINEPREFIX=$b_prefix "$server_bin" -k 2>/dev/null
WINEPREFIX=$b_prefix "$server_bin" -w 2>/dev/null

# ---- nothing running ---------------------------------------------------------------------------------
"$QUILL_WINE_RUN" stop
servers_of "$a_prefix"
[ -z "$servers" ] || fail "A's server $servers still runs"
launch
[ "$launch_rc" -eq 1 ] || fail "nothing running: exit code $launch_rc: $launch_out"
case $launch_out in
  *"no simulator found running under Wine or Proton"*"Start the simulator"*"--demo"*) ;;
  *) fail "nothing running: $launch_out" ;;
esac
pass "with no Wine server running, the launcher says what to start and exits 1"

#!/usr/bin/env bash
# "Start on Linux.sh" from the unpacked archive, run as a pilot runs it: from its folder (a path
# with a space and an "é"), with a clean environment (no WINEPREFIX, no DISPLAY, no locale). Two prefixes run at once on one display:
# A with the system's Wine, and B laid out as Proton lays out a game's: <compatdata>/pfx, served
# by a Wine build of its own under <Proton>/files/bin and started with STEAM_COMPAT_DATA_PATH.
#
# - Another user's Wine server (of a prefix inside the test's folder): never among the
#   launcher's prefixes.
# - The module double in A, another program in B: the launcher starts the gauge in A with A's
#   server and build, says "linked", the module's log shows its polls, the lamp goes out, and its
#   first close writes Tarnwick.ini in the archive's folder. Run again from the same folder, it
#   says that the gauge runs and starts none; from a second folder, a second gauge starts.
# - --prefix B, where no module runs: the gauge starts, not linked, exit code 4.
# - Module doubles in both: the launcher lists both and exits 2; --prefix naming B's compatdata
#   folder starts the gauge in B's pfx with B's own loader (not the system's) and the environment
#   of B's programs.
# - A module double in B that refuses the handshake: the gauge starts, no "linked", exit code 3;
#   one that replies 0 to each exchange: exit code 4.
# - --demo in a prefix where nothing runs: the demo and the gauge, linked; again: nothing more.
# - A 32-bit prefix C with a module: the 64-bit archive says at once to use the -win32 one and
#   exits 1; the 32-bit archive's gauge starts there and links.
# - No Wine server of the user's in the test's folder (another user's still runs there): the
#   launcher says so and exits 1, and its hint names the script as it was started (through sh,
#   after an unzip that lost the execute bit).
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

# C: a 32-bit prefix (WINEARCH=win32), made once and kept as wine-run.sh keeps its own. Only
# 32-bit programs run there: those of the 32-bit tree, or for the 64-bit tree's test the module
# double that QUILL_MODULE_EXE32 names, if it does.
c_root=$root/c32
c_prefix=$c_root/prefix
c_wine=$system_build/wine
# The width of Windows program $1: 32 for the machine word 0x14C behind its PE signature.
pe_bits() {
  local at
  at=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
  [ "$(od -An -tx1 -j"$at" -N6 "$1" | tr -d ' ')" = 504500004c01 ] && echo 32 || echo 64
}
module32=
if [ "$(pe_bits "$MODULE_EXE")" = 32 ]; then
  module32=$MODULE_EXE
elif [ -f "${QUILL_MODULE_EXE32:-}" ] && [ "$(pe_bits "$QUILL_MODULE_EXE32")" = 32 ]; then
  module32=$(realpath "$QUILL_MODULE_EXE32")
fi
in_c() { WINEPREFIX=$c_prefix WINEARCH=win32 WINE_BIN=$c_wine "$@"; }
c_env() {
  QUILL_WINE_ENV=$c_root QUILL_WINE_PREFIX=$c_prefix QUILL_WINE_ARCH=win32 \
    QUILL_WINE_DISPLAY=$a_display "$@"
}
c_up() { c_env "$QUILL_WINE_RUN" start >/dev/null || fail "the 32-bit prefix C did not come up"; }
c_down() { c_env "$QUILL_WINE_RUN" stop; }

# D: a Wine server of another user (nobody) for a prefix inside the test's folder, as on a shared
# machine; root sees its processes, the launcher must pass them over.
d_prefix=$root/other-user/prefix
d_uid=65534
d_as() {
  setpriv --reuid=$d_uid --regid=$d_uid --clear-groups \
    env -i PATH=/usr/bin:/bin HOME=/nonexistent WINEPREFIX=$d_prefix "$@"
}
d_up=0

launcher_cleanup() {
  b_env "$QUILL_WINE_RUN" stop
  # The demo's server in B, started by the system's Wine.
  WINEPREFIX=$b_prefix "$server_bin" -k 2>/dev/null
  c_down
  [ "$d_up" -eq 0 ] || d_as "$server_bin" -k 2>/dev/null
  wine_lib_cleanup
}
trap launcher_cleanup EXIT
b_env "$QUILL_WINE_RUN" start >/dev/null || fail "prefix B did not come up"
if [ "$(id -u)" != $d_uid ] && command -v setpriv >/dev/null; then
  mkdir -p "$d_prefix"
  chown -R $d_uid:$d_uid "$root/other-user"
  d_as "$server_bin" -p </dev/null >/dev/null 2>&1 && d_up=1
fi

unpacked="$runs_root/Flight tools é"
mkdir -p "$unpacked"
unzip -q "$archive" -d "$unpacked" || fail "cannot unpack $archive"
app_dir=$unpacked/$folder

# Runs the launcher from its folder (LAUNCH_DIR, default the archive's) with a clean environment
# and the options given, as "./Start on Linux.sh" or, with LAUNCH_SH set, "sh Start on Linux.sh";
# its output in $launch_out, its exit code in $launch_rc, its time in $launch_s.
launch() {
  local start=$EPOCHREALTIME script=("./Start on Linux.sh")
  [ -z "${LAUNCH_SH:-}" ] || script=(sh "Start on Linux.sh")
  (cd "${LAUNCH_DIR:-$app_dir}" && exec env -i HOME="$HOME" PATH=/usr/bin:/bin ${LAUNCH_ENV:-} \
    "${script[@]}" --within "$root" "$@") </dev/null >"$runs_root/launch.out" 2>&1
  launch_rc=$?
  launch_s=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }')
  launch_out=$(cat "$runs_root/launch.out")
  # No case here has a prefix where the finder cannot run.
  case $launch_out in *"did not run"*) fail "the finder did not run: $launch_out" ;; esac
}

# Fails with $1 if the launcher's output says "linked" in any case.
expect_not_linked() {
  case $(printf '%s' "$launch_out" | tr 'A-Z' 'a-z') in *linked*) fail "$1: $launch_out" ;; esac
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

declare -A gauge_block_pid

# Finds the gauge the launcher started in prefix $2 (run through the driver function runner $3,
# e.g. in_b, or none) as gauge $1: its window in gauge_wpid[$1], named by its program
# (exe:PATH; the one of the archive's folder is the last started there), with $GAUGES gauge windows in that prefix (default 1); its Linux process in
# gauge_lpid[$1] (the only one working in the folder LAUNCH_DIR, default the archive's, with
# that prefix).
find_launched() {
  local name=$1 prefix=$2 d dir found=
  dir=$(cd "${LAUNCH_DIR:-$app_dir}" && pwd -P)
  ${3:-} probe windows "$TITLE" "${GAUGES:-1}"
  [ "$probe_rc" -eq 0 ] || fail "gauge $name: not ${GAUGES:-1} gauge windows in $prefix: $probe_out"
  # By the end of its program's path: the folder above the archive's holds a character outside
  # the code page, which Wine may give two processes differently.
  gauge_wpid[$name]="exe:\\${LAUNCH_DIR:+$(basename "$(dirname "$dir")")\\}$(basename "$dir")\\TAS Quillmore.exe"
  ${3:-} probe window "${gauge_wpid[$name]}" 5000
  [ "$probe_rc" -eq 0 ] || fail "gauge $name: no window of ${gauge_wpid[$name]} in $prefix: $probe_out"
  for d in /proc/[0-9]*; do
    [ "$(readlink "$d/cwd" 2>/dev/null)" = "$dir" ] || continue
    [ "$(proc_var "${d#/proc/}" WINEPREFIX)" = "$prefix" ] || continue
    tr '\0' ' ' 2>/dev/null <"$d/cmdline" | grep -q "TAS Quillmore.exe" || continue
    found="$found ${d#/proc/}"
  done
  found=${found# }
  case $found in
    "" | *" "*) fail "gauge $name: processes of it working in $dir: '$found'" ;;
  esac
  gauge_lpid[$name]=$found
}

# The Windows process id of the gauge $1 that polls in module log $2 (one that no gauge of
# $OTHER_POLLERS has), from its block names, into gauge_block_pid[$1]; waits up to 15 s.
find_poller() {
  local deadline=$((SECONDS + 15)) p new
  for (( ; ; )); do
    new=
    for p in $(tr -d '\r' <"$2" | grep -oE "$(POLL_RE '[0-9A-F]+')" |
      sed 's/^block=FsasmLib:IPC:\([0-9A-F]*\):.*/\1/' | sort -u); do
      case " ${OTHER_POLLERS:-} " in *" $p "*) ;; *) new="$new $p" ;; esac
    done
    new=${new# }
    case $new in
      *" "*) fail "gauge $1: more than one new poller in $2: $new" ;;
      ?*) gauge_block_pid[$1]=$new && return 0 ;;
    esac
    [ $SECONDS -lt $deadline ] || fail "gauge $1: no poll exchange in $2 within 15 s"
    sleep 0.2
  done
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
d_servers=
if [ "$d_up" -eq 1 ]; then
  servers_of "$d_prefix"
  d_servers=$servers
fi
[ -n "$d_servers" ] || note "no Wine server of another user could be started: that case is not tried"

launch --help
[ "$launch_rc" -eq 0 ] || fail "--help: exit code $launch_rc"
case $launch_out in
  *"Tarnwick.ini"*"$app_dir"*"compatdata"*"--within DIR"*"your own processes"*"--demo"*"Exit codes"*) ;;
  *) fail "--help: $launch_out" ;;
esac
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
case $launch_out in *"$d_prefix"*) fail "no module anywhere: another user's prefix named: $launch_out" ;; esac
pass "with Wine but no module running, the launcher names the prefixes it looked in (not another user's${d_servers:+, whose server $d_servers runs}) and exits 1"

# ---- the module in A, another program in B --------------------------------------------------------
start_module
a_log=$module_log
# B's program is started by another Windows program (start.exe), as a simulator is by its
# launcher: Wine gives it variables of its parent's that the launcher must not hand on.
: >"$runs_root/held"
in_b "$b_wine" start /wait /unix "$PROBE_EXE" hold "Z:${runs_root//\//\\}\\held" none \
  "Z:${runs_root//\//\\}\\release" 600000 </dev/null >"$runs_root/hold.out" 2>&1 &
started_pids+=("$!")

launch
[ "$launch_rc" -eq 0 ] || fail "module in A: exit code $launch_rc: $launch_out"
case $launch_out in
  *"runs in the Wine prefix $a_prefix"*"with the Wine build $system_build/$loader_name, beside the module's window UIPCMAIN"*"Linked: "*"UIPCMAIN"*"0x19980005"*) ;;
  *) fail "module in A: $launch_out" ;;
esac
find_launched a "$a_prefix"
find_poller a "$a_log"
expect_lamp a off 15000 "linked to the module in A"
[ "$(readlink "/proc/${gauge_lpid[a]}/exe")" = "$system_build/$loader_name" ] ||
  fail "gauge a runs under $(readlink "/proc/${gauge_lpid[a]}/exe")"
[ "$(proc_var "${gauge_lpid[a]}" DISPLAY)" = "$a_display" ] ||
  fail "gauge a: DISPLAY '$(proc_var "${gauge_lpid[a]}" DISPLAY)', the module's is $a_display"
servers_of "$a_prefix"
[ "$servers" = "$a_servers" ] || fail "A's servers were '$a_servers', now '$servers'"
in_b probe windows "$TITLE" 0
[ "$probe_rc" -eq 0 ] || fail "a gauge in B: $probe_out"
# The link check's own block is gone again: its atom deleted (the check's exchanges came from a
# process that is not the gauge's).
checks=$(tr -d '\r' <"$a_log" | grep -oE 'block=FsasmLib:IPC:[0-9A-F]+:[0-9A-F]+' | sort -u |
  grep -v "^block=FsasmLib:IPC:${gauge_block_pid[a]}:" | sed 's/^block=//')
[ -n "$checks" ] || fail "no exchange of the link check in the module's log"
probe atoms $checks
[ "$probe_rc" -eq 0 ] || fail "the link check left some of its atoms ($checks): $probe_out"
pass "module in A, another program in B: the gauge runs in A under $loader_name of A's server $a_servers, on the module's display, linked (the check's block $checks gone), polls, lamp out"

# Run twice from the same folder: the second run starts nothing.
launch
[ "$launch_rc" -eq 0 ] || fail "the second run: exit code $launch_rc: $launch_out"
case $launch_out in
  *"from this folder runs already, in the Wine prefix $a_prefix"*) ;;
  *) fail "the second run: $launch_out" ;;
esac
sleep 1
probe windows "$TITLE" 1
[ "$probe_rc" -eq 0 ] || fail "the second run: gauge windows in A: $probe_out"
probe window "${gauge_wpid[a]}" 0
[ "$probe_rc" -eq 0 ] && kill -0 "${gauge_lpid[a]}" 2>/dev/null ||
  fail "the second run: the first gauge's window or process ${gauge_lpid[a]} is gone"
pass "run twice from one folder: the second run says where the gauge runs, exit code 0, one gauge window (in ${launch_s} s)"

# From a second folder, a second gauge: its own Tarnwick.ini.
second_dir="$runs_root/Second copy/$folder"
mkdir -p "$second_dir"
unzip -q "$archive" -d "$runs_root/Second copy" || fail "cannot unpack $archive again"
LAUNCH_DIR=$second_dir launch
[ "$launch_rc" -eq 0 ] || fail "a second folder: exit code $launch_rc: $launch_out"
case $launch_out in
  *"runs in the Wine prefix $a_prefix"*"Linked: "*) ;;
  *) fail "a second folder: $launch_out" ;;
esac
LAUNCH_DIR=$second_dir GAUGES=2 find_launched a2 "$a_prefix"
OTHER_POLLERS=${gauge_block_pid[a]} find_poller a2 "$a_log"
pass "from a second folder, a second gauge starts beside the first, linked"

[ ! -e "$app_dir/Tarnwick.ini" ] || fail "a settings file before the gauge closed"
close_launched a2
close_launched a
expect_first_settings "$app_dir" "gauge a"
expect_first_settings "$second_dir" "gauge a2"
pass "each gauge's first close wrote the 69-byte Tarnwick.ini in its own folder"

# --prefix B, where no module runs yet: the gauge starts there, unlinked, and the exit code says so.
launch --prefix "$b_prefix"
[ "$launch_rc" -eq 4 ] || fail "--prefix B without a module: exit code $launch_rc: $launch_out"
expect_not_linked "--prefix B without a module"
case $launch_out in
  *"runs in the Wine prefix $b_prefix"*"no module's window in $b_prefix"*) ;;
  *) fail "--prefix B without a module: $launch_out" ;;
esac
find_launched unlinked "$b_prefix" in_b
pass "--prefix B without a module: the gauge starts, no \"linked\", exit code 4"
in_b close_launched unlinked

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
probe windows "$TITLE" 0
[ "$probe_rc" -eq 0 ] || fail "a gauge started in A: $probe_out"
in_b probe windows "$TITLE" 0
[ "$probe_rc" -eq 0 ] || fail "a gauge started in B: $probe_out"
pass "modules in A and B: both listed, B with its own build, exit code 2, no gauge started"

# From a shell that still holds Wine settings of its own, which the gauge must not take; B named
# by its compatdata folder, as Steam shows it.
LAUNCH_ENV="WINEPREFIX=$a_prefix WINEFSYNC=0" launch --prefix "$compat"
[ "$launch_rc" -eq 0 ] || fail "--prefix B's compatdata: exit code $launch_rc: $launch_out"
case $launch_out in
  *"runs in the Wine prefix $b_prefix"*"with the Wine build $proton_bin/$loader_name"*"Linked: "*) ;;
  *) fail "--prefix B's compatdata: $launch_out" ;;
esac
find_launched b "$b_prefix" in_b
find_poller b "$b_log"
in_b expect_lamp b off 15000 "linked to the module in B"
exe=$(readlink "/proc/${gauge_lpid[b]}/exe")
[ "$exe" = "$proton_bin/$loader_name" ] || fail "gauge b runs under $exe, not B's build"
for v in STEAM_COMPAT_DATA_PATH="$compat" WINEESYNC=1 WINEFSYNC=1 DISPLAY="$a_display"; do
  [ "$(proc_var "${gauge_lpid[b]}" "${v%%=*}")" = "${v#*=}" ] ||
    fail "gauge b: ${v%%=*} '$(proc_var "${gauge_lpid[b]}" "${v%%=*}")', B's programs have '${v#*=}'"
done
servers_of "$b_prefix"
[ "$servers" = "$b_servers" ] || fail "B's servers were '$b_servers', now '$servers'"
pass "--prefix B's compatdata folder: the gauge runs in its pfx under $exe with B's environment (not the shell's), joins B's server $b_servers, polls, lamp out"
close_launched b in_b
[ -f "$app_dir/Tarnwick.ini" ] || fail "no settings file after gauge b closed"

# ---- a module in B that refuses the handshake ---------------------------------------------------------
in_b stop_module
in_b start_module --module-version 00000000
launch --prefix "$b_prefix"
[ "$launch_rc" -eq 3 ] || fail "a refusing module: exit code $launch_rc: $launch_out"
expect_not_linked "a refusing module"
case $launch_out in
  *"runs in the Wine prefix $b_prefix"*"its window is there but it refuses the link: version 0x00000000"*) ;;
  *) fail "a refusing module: $launch_out" ;;
esac
find_launched refused "$b_prefix" in_b
in_b expect_lamp refused on 3000 "a module that refuses the handshake"
pass "a module double with version 0 in B: the gauge starts, the launcher says the module refuses the link, no \"linked\", exit code 3"
in_b close_launched refused
in_b stop_module

# ---- a module in B that answers the exchange with a reply other than 1 -----------------------------
in_b start_module --reply 0
launch --prefix "$b_prefix"
[ "$launch_rc" -eq 4 ] || fail "a module replying 0: exit code $launch_rc: $launch_out"
expect_not_linked "a module replying 0"
case $launch_out in
  *"runs in the Wine prefix $b_prefix"*"did not serve the link (result 13)"*) ;;
  *) fail "a module replying 0: $launch_out" ;;
esac
find_launched unserved "$b_prefix" in_b
pass "a module double replying 0 in B: the gauge starts, the launcher says the module did not serve the link (result 13), no \"linked\", exit code 4"
in_b close_launched unserved
in_b stop_module

# ---- the demo, in a prefix where nothing runs --------------------------------------------------------
b_env "$QUILL_WINE_RUN" stop
servers_of "$b_prefix"
[ -z "$servers" ] || fail "B's server $servers still runs"
LAUNCH_ENV="DISPLAY=$a_display" launch --demo --prefix "$b_prefix"
[ "$launch_rc" -eq 0 ] || fail "--demo: exit code $launch_rc: $launch_out"
case $launch_out in
  *"The demo runs in $b_prefix"*"runs in the Wine prefix $b_prefix"*"beside the module's window UIPCMAIN"*"Linked: "*) ;;
  *) fail "--demo: $launch_out" ;;
esac
# B's server is the system's build now.
b_wine=$WINE_BIN
find_launched demo "$b_prefix" in_b
in_b expect_lamp demo off 15000 "linked to the demo"
in_b probe window class:QuillmoreDemo 5000
[ "$probe_rc" -eq 0 ] || fail "no demo window in B"
pass "--demo: the demo and the gauge in B, linked"

LAUNCH_ENV="DISPLAY=$a_display" launch --demo --prefix "$b_prefix"
[ "$launch_rc" -eq 0 ] || fail "--demo again: exit code $launch_rc: $launch_out"
case $launch_out in
  *"no second demo"*"from this folder runs already, in the Wine prefix $b_prefix"*) ;;
  *) fail "--demo again: $launch_out" ;;
esac
sleep 1
in_b probe windows "$TITLE" 1
[ "$probe_rc" -eq 0 ] || fail "--demo again: gauge windows in B: $probe_out"
in_b probe window "${gauge_wpid[demo]}" 0
[ "$probe_rc" -eq 0 ] && kill -0 "${gauge_lpid[demo]}" 2>/dev/null ||
  fail "--demo again: the first gauge's window or process ${gauge_lpid[demo]} is gone"
pass "--demo again: nothing more started, one gauge window"
in_b close_launched demo
WINEPREFIX=$b_prefix "$server_bin" -k 2>/dev/null
WINEPREFIX=$b_prefix "$server_bin" -w 2>/dev/null

# ---- a 32-bit prefix -----------------------------------------------------------------------------------
c_up
c_module=
if [ -n "$module32" ]; then
  MODULE_EXE=$module32 in_c start_module
  c_module=$module_pid
else
  note "no 32-bit module double (QUILL_MODULE_EXE32): prefix C holds only its server"
fi
if [ "$folder" = "${folder%-win32}" ]; then
  # The 64-bit archive, named by --prefix and found by itself among the prefixes in C's folder.
  for how in "--prefix $c_prefix" "--within $c_root"; do
    # shellcheck disable=SC2086 # an option and its folder, which has no space
    launch $how
    [ "$launch_rc" -eq 1 ] || fail "64-bit archive, 32-bit prefix ($how): exit code $launch_rc: $launch_out"
    case $launch_out in
      *"this prefix is 32-bit: use the -win32 archive"*"$c_prefix"*) ;;
      *) fail "64-bit archive, 32-bit prefix ($how): $launch_out" ;;
    esac
    # Nothing was started: at most a few shell commands, far from the minute of a gauge that
    # Wine refuses.
    at_most "$launch_s" 20 || fail "64-bit archive, 32-bit prefix ($how): $launch_s s"
    pass "64-bit archive, 32-bit prefix${c_module:+ with a module} ($how): the -win32 archive named, exit code 1, in $launch_s s"
  done
  for d in /proc/[0-9]*; do
    [ "$(proc_var "${d#/proc/}" WINEPREFIX)" = "$c_prefix" ] || continue
    tr '\0' ' ' 2>/dev/null <"$d/cmdline" | grep -q "TAS Quillmore.exe" && fail "a gauge runs in C"
  done
else
  [ -n "$c_module" ] || fail "the 32-bit tree's module double is not 32-bit"
  c_log=$module_log
  launch --prefix "$c_prefix"
  [ "$launch_rc" -eq 0 ] || fail "32-bit archive, 32-bit prefix: exit code $launch_rc: $launch_out"
  case $launch_out in
    *"runs in the Wine prefix $c_prefix"*"with the Wine build $c_wine."*"Linked: "*) ;;
    *) fail "32-bit archive, 32-bit prefix: $launch_out" ;;
  esac
  find_launched c "$c_prefix" in_c
  find_poller c "$c_log"
  in_c expect_lamp c off 15000 "linked to the module in C"
  pass "32-bit archive, 32-bit prefix: the gauge runs in C under $c_wine, linked, polls, lamp out"
  in_c close_launched c
fi
[ -z "$c_module" ] || in_c stop_module
c_down

# ---- nothing running ---------------------------------------------------------------------------------
"$QUILL_WINE_RUN" stop
servers_of "$a_prefix"
[ -z "$servers" ] || fail "A's server $servers still runs"
# Through sh, from a copy whose unzip lost the execute bit: the hints say to start it so.
chmod a-x "$second_dir/Start on Linux.sh"
LAUNCH_DIR=$second_dir LAUNCH_SH=1 launch
[ "$launch_rc" -eq 1 ] || fail "nothing running: exit code $launch_rc: $launch_out"
case $launch_out in
  *"no simulator found running under Wine or Proton"*"Start the simulator"*"sh \"Start on Linux.sh\" --demo"*) ;;
  *) fail "nothing running: $launch_out" ;;
esac
pass "with no Wine server of the user running${d_servers:+ (another user has $d_servers)}, the launcher says what to start, as sh \"Start on Linux.sh\" was started, and exits 1"

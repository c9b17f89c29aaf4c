#!/usr/bin/env bash
# Start on Linux.sh: starts TAS Quillmore beside a simulator that runs under Wine or Proton.
#
# The gauge reaches the simulator's interface module through windows, atoms and shared memory,
# which exist only inside one Wine server. So it must run in the simulator's own prefix, with
# the Wine build whose server serves that prefix and the settings the simulator's programs were
# started with. This script finds them from /proc (the user's own processes), asks "Find
# module.exe" in each running prefix whether the module's window is there, starts the gauge in
# that one, in this folder (where it keeps Tarnwick.ini), unless this folder's gauge runs
# already, and then has "Find module.exe" open the module's link as the gauge does, so that
# "linked" is what the gauge's own link would be. Run "Start on Linux.sh --help" for the options.

# Started with sh rather than bash (or from a file manager that does): bash, which every
# desktop Linux has, takes over before anything beyond plain sh is read.
if [ -z "${BASH_VERSION:-}" ]; then
  TAS_QUILLMORE_STARTED_BY="sh"
  export TAS_QUILLMORE_STARTED_BY
  exec bash "$0" "$@"
fi
set -u

me="Start on Linux"
here=$(cd "$(dirname "$0")" && pwd)
here_real=$(cd "$here" && pwd -P)
# The command the hints give is the one that works for this copy: after an unzip that lost the
# execute bit only "sh ..." or "bash ..." does.
started_by=${TAS_QUILLMORE_STARTED_BY:-}
unset TAS_QUILLMORE_STARTED_BY
script_name=${0##*/}
if [ "$started_by" = sh ]; then
  invoke="sh \"$script_name\""
elif [ ! -x "$0" ]; then
  invoke="bash \"$script_name\""
else
  invoke="./${script_name// /\\ }"
fi
gauge_exe="TAS Quillmore.exe"
finder_exe="Find module.exe"
demo_exe="Quillmore Demo.exe"
start_timeout=60

usage() {
  cat <<EOF
Usage: $invoke [--prefix DIR] [--within DIR] [--demo]

Starts "TAS Quillmore.exe" inside the Wine or Proton prefix where the simulator's
interface module (FSUIPC) runs, with the Wine build and the settings the simulator
runs with, so that the gauge links to it. Start the simulator first. The gauge
keeps its settings file, Tarnwick.ini, in this folder:
  $here

  --prefix DIR   use the prefix DIR, when the module runs in more than one (for a
                 Proton game: .../compatdata/<app id>, or its pfx folder)
  --within DIR   look only at prefixes inside DIR (for instance your Steam library);
                 without it, at the prefixes of your own processes (user $(id -un))
  --demo         try the gauge without a simulator: start "Quillmore Demo.exe" and
                 the gauge in a prefix of their own (made the first time, in
                 ${XDG_DATA_HOME:-$HOME/.local/share}/tas-quillmore/demo-prefix,
                 or the one --prefix names)
  --help         this text

The gauge runs once per folder: while the one from this folder runs, this says
where and starts no other (a copy of the folder runs a second gauge).

Exit codes: 0 the gauge runs and is linked to the module, or it ran already;
1 nothing started: no simulator found, the wrong archive for the prefix (64-bit
gauge, 32-bit prefix), or the gauge's window did not appear; 2 a wrong command
line, or the module runs in several prefixes; 3 the gauge runs but the module
refuses its link (the module's version); 4 the gauge runs but has no link yet:
no module's window in its prefix, or the module did not serve the link.
EOF
}

say() { printf '%s\n' "$*"; }
# A complaint on the error output: its first line names this script, the others follow it.
complain() {
  printf '%s: %s\n' "$me" "$1" >&2
  shift
  [ $# -eq 0 ] || printf '  %s\n' "$@" >&2
}

opt_prefix='' opt_within='' opt_demo=0
while [ $# -gt 0 ]; do
  case $1 in
    --prefix)
      [ $# -ge 2 ] || { complain "--prefix needs a folder"; exit 2; }
      opt_prefix=$2
      shift ;;
    --prefix=*) opt_prefix=${1#--prefix=} ;;
    --within)
      [ $# -ge 2 ] || { complain "--within needs a folder"; exit 2; }
      opt_within=$2
      shift ;;
    --within=*) opt_within=${1#--within=} ;;
    --demo) opt_demo=1 ;;
    -h | --help) usage; exit 0 ;;
    *) complain "unknown option \"$1\" (see --help)"; exit 2 ;;
  esac
  shift
done

for f in "$gauge_exe" "$finder_exe" "$demo_exe"; do
  if [ ! -f "$here/$f" ]; then
    complain "\"$f\" is missing: run this from the unpacked TAS Quillmore folder"
    exit 1
  fi
done
if [ -n "$opt_within" ]; then
  within=$(cd "$opt_within" 2>/dev/null && pwd -P) || { complain "no folder $opt_within"; exit 2; }
  opt_within=$within
fi
# Proton keeps a game's prefix in the pfx folder of its compatdata/<app id>: either names it.
if [ -n "$opt_prefix" ] && [ ! -f "$opt_prefix/system.reg" ] && [ -d "$opt_prefix/pfx" ]; then
  opt_prefix=${opt_prefix%/}/pfx
fi

# ---- the gauge's width and the prefix's -----------------------------------------------------

# The width the gauge is built for: its PE signature and machine word, at the offset its DOS
# header names (the archive is either 64- or 32-bit).
gauge_bits=64
machine=$(od -An -tx1 -j"$(od -An -tu4 -j60 -N4 "$here/$gauge_exe" | tr -d ' ')" -N6 \
  "$here/$gauge_exe" | tr -d ' ')
[ "$machine" = 504500004c01 ] && gauge_bits=32

# The width of the programs prefix $1 runs: its system.reg says "#arch=win32" or "#arch=win64".
# A prefix whose server has not saved its registry yet has no system.reg: then its Windows
# folder tells (only a 64-bit prefix has syswow64); a prefix not made at all takes the width of
# the Wine loader $2 (an ELF file's class byte, 1 for 32-bit), if one is named.
prefix_bits() {
  local arch
  if [ -f "$1/system.reg" ]; then
    arch=$(head -n 10 "$1/system.reg" | sed -n 's/^#arch=//p' | tr -d '\r' | head -n 1)
    [ "$arch" = win32 ] && { printf 32; return; }
  elif [ -d "$1/drive_c/windows/system32" ]; then
    [ -d "$1/drive_c/windows/syswow64" ] || { printf 32; return; }
  elif [ -n "${2:-}" ] && [ "$(od -An -tu1 -j4 -N1 "$2" 2>/dev/null | tr -d ' ')" = 1 ]; then
    printf 32
    return
  fi
  printf 64
}

# True when this folder's gauge cannot run in prefix $1 (a 64-bit gauge, a 32-bit prefix), whose
# loader, if known, is $2.
too_wide_for() {
  [ "$gauge_bits" = 64 ] && [ "$(prefix_bits "$1" "${2:-}")" = 32 ]
}

# Says that the prefixes $@ run only 32-bit programs, which this folder's gauge is not.
complain_width() {
  complain "this prefix is 32-bit: use the -win32 archive of TAS Quillmore for it." "$@" \
    "(Its system.reg says #arch=win32; the gauge in this folder is the 64-bit one.)"
}

# A prefix named on the command line tells its width by its own files: the wrong archive is
# said before anything else is looked at.
if [ -n "$opt_prefix" ] && too_wide_for "$opt_prefix"; then
  complain_width "$opt_prefix"
  exit 1
fi

# ---- what runs: Wine servers and the prefixes they serve ------------------------------------

# A Wine server lives in a folder named after the device and inode of the prefix folder it
# serves: server-<dev>-<inode> in hexadecimal (under /tmp/.wine-<uid>, or in a folder of its own
# that some distributions' builds name in the prefix). It works in that folder.
server_key() {
  set -- $(stat -L -c '%d %i' "$1" 2>/dev/null) || return 1
  [ $# -eq 2 ] || return 1
  printf 'server-%x-%x' "$1" "$2"
}

# The scan below reads a few facts of every Wine process, and a machine may run hundreds: they
# are read with the shell's own mapfile rather than a program for each.

# The prefix a Wine process $1 runs in, as Wine itself takes it, in $prefix_of: WINEPREFIX of
# the environment it was started with, else a Proton game's <compatdata>/pfx, else ~/.wine.
proc_prefix() {
  local -a vars
  local v p='' compat='' home=''
  mapfile -d '' -t vars 2>/dev/null <"/proc/$1/environ"
  for v in "${vars[@]}"; do
    case $v in
      WINEPREFIX=*) [ -n "$p" ] || p=${v#*=} ;;
      STEAM_COMPAT_DATA_PATH=*) [ -n "$compat" ] || compat=${v#*=} ;;
      HOME=*) [ -n "$home" ] || home=${v#*=} ;;
    esac
  done
  [ -n "$p" ] || { [ -n "$compat" ] && p=$compat/pfx; }
  [ -n "$p" ] || p=${home:-$HOME}/.wine
  case $p in /*) ;; *) return 1 ;; esac # Wine refuses a relative prefix
  while [ "${p%/}" != "$p" ] && [ "$p" != / ]; do p=${p%/}; done
  prefix_of=$p
}

# The command line of process $1, its words joined by spaces, in lower case, in $cmd_of.
proc_cmdline() {
  local -a words
  mapfile -d '' -t words 2>/dev/null <"/proc/$1/cmdline"
  cmd_of=${words[*]}
  cmd_of=${cmd_of,,}
}

# server_key of prefix $1 in $key_of, looked up once for each prefix.
declare -A server_key_cache
cached_server_key() {
  if [ -z "${server_key_cache[$1]+set}" ]; then
    server_key_cache[$1]=$(server_key "$1")
  fi
  key_of=${server_key_cache[$1]}
  [ -n "$key_of" ]
}

# Only the invoking user's own processes: on a shared machine the others' prefixes are not the
# pilot's simulator, and their programs are not this folder's gauge. The program and working
# folder of each are read in one pass (one find, rather than a readlink for each process), in
# the order of their ids.
declare -A proc_exe proc_cwd
own_pids=()
while IFS=$'\t' read -r dir name target; do
  pid=${dir#/proc/}
  case $pid in '' | *[!0-9]*) continue ;; esac
  if [ "$name" = exe ]; then
    proc_exe[$pid]=$target
    own_pids+=("$pid")
  else
    proc_cwd[$pid]=$target
  fi
done < <(find /proc -mindepth 2 -maxdepth 2 -uid "$(id -u)" \( -name exe -o -name cwd \) \
  -printf '%h\t%f\t%l\n' 2>/dev/null)

server_pids=() server_keys=() server_dirs=()
wine_pids=()
for pid in "${own_pids[@]}"; do
  exe=${proc_exe[$pid]}
  case ${exe##*/} in
    wineserver*)
      cwd=${proc_cwd[$pid]:-}
      case ${cwd##*/} in server-*) ;; *) continue ;; esac
      server_pids+=("$pid") server_keys+=("${cwd##*/}") server_dirs+=("${exe%/*}") ;;
    wine | wine64 | wine-preloader | wine64-preloader)
      wine_pids+=("$pid") ;;
  esac
done

# Each Wine process's prefix, the server folder that prefix has, and whether the process is
# one of Wine's own programs (under C:\windows) or of this folder's rather than the simulator's.
wp_pid=() wp_prefix=() wp_key=() wp_wines=()
for pid in "${wine_pids[@]}" "${server_pids[@]}"; do
  proc_prefix "$pid" && cached_server_key "$prefix_of" || continue
  p=$prefix_of k=$key_of
  proc_cmdline "$pid"
  own=0
  case $cmd_of in
    'c:\windows\'* | */wineserver* | *'tas quillmore.exe'* | *'find module.exe'*) own=1 ;;
  esac
  wp_pid+=("$pid") wp_prefix+=("$p") wp_key+=("$k") wp_wines+=("$own")
done

# The prefixes where a gauge started from this folder runs: it works in this folder, where it
# keeps Tarnwick.ini, and a second one would write the same file.
here_gauges=()
for pid in "${wine_pids[@]}"; do
  [ "${proc_cwd[$pid]:-}" = "$here_real" ] || continue
  proc_cmdline "$pid"
  case $cmd_of in
    *'tas quillmore.exe'*) ;;
    *) continue ;;
  esac
  proc_prefix "$pid" || continue
  p=$prefix_of
  case " ${here_gauges[*]} " in *" $p "*) ;; *) here_gauges+=("$p") ;; esac
done

# Candidates: one per server, with its prefix, its Wine build and the process whose
# environment the gauge takes: the simulator's own where one is seen, else one of Wine's.
cand_prefix=() cand_dir=() cand_envpid=()
for i in "${!server_pids[@]}"; do
  prefix='' envpid='' fallback=''
  for j in "${!wp_pid[@]}"; do
    [ "${wp_key[$j]}" = "${server_keys[$i]}" ] || continue
    [ -n "$prefix" ] || prefix=${wp_prefix[$j]}
    [ -n "$fallback" ] || fallback=${wp_pid[$j]}
    [ "${wp_wines[$j]}" = 0 ] && [ -z "$envpid" ] && envpid=${wp_pid[$j]}
  done
  [ -n "$prefix" ] || continue
  if [ -n "$opt_within" ]; then
    real=$(cd "$prefix" 2>/dev/null && pwd -P) || continue
    case $real/ in "$opt_within"/*) ;; *) continue ;; esac
  fi
  cand_prefix+=("$prefix") cand_dir+=("${server_dirs[$i]}") cand_envpid+=("${envpid:-$fallback}")
done

# ---- running a program in a candidate's prefix ----------------------------------------------

# The Wine loader of build folder $1 for programs like the gauge: the one of the gauge's width
# where there is one, else the other (which hands the program on to its twin).
loader_in() {
  local names="wine64 wine" n
  [ "$gauge_bits" = 32 ] && names="wine wine64"
  for n in $names; do
    [ -x "$1/$n" ] && { printf '%s' "$1/$n"; return 0; }
  done
  return 1
}

# The variables a program needs to join the server of the process whose environment it takes:
# Wine's own (prefix, server, loader, esync and fsync, DLL paths and overrides), Proton's and
# its Direct3D layers', the library path of the build, the display and the locale. Not those
# that Wine hands to a program that another Windows program started (a simulator started by its
# launcher, Wine's own services): the socket it inherited from its parent, the address range
# its loader reserved, and the note that the loader has run already. Taken over, the first
# makes Wine stop at once ("Bad server socket").
joining_variable() {
  case $1 in
    WINESERVERSOCKET | WINEPRELOADRESERVE | WINELOADERNOEXEC) return 1 ;;
    WINE* | PROTON_* | STEAM_COMPAT_* | DXVK_* | VKD3D_* | LD_LIBRARY_PATH | DISPLAY | \
      WAYLAND_DISPLAY | XAUTHORITY | XDG_RUNTIME_DIR | LANG | LANGUAGE | LC_*) return 0 ;;
  esac
  return 1
}

# Runs the Windows program $3... (a name in this folder, then its arguments) with loader $1 in
# prefix $2, in this folder, with the environment of process $ENV_PID (none: this shell's), in
# the background when $RUN_BACKGROUND is set. Output to $RUN_OUT; exit code in $run_rc.
run_in_prefix() {
  local loader=$1 prefix=$2
  shift 2
  (
    if [ -n "${ENV_PID:-}" ]; then
      # Nothing of this shell's own Wine settings; the simulator's instead.
      for v in $(compgen -e); do
        case $v in
          WINE* | PROTON_* | STEAM_COMPAT_* | DXVK_* | VKD3D_* | LD_LIBRARY_PATH | \
            LANG | LANGUAGE | LC_*)
            unset "$v" ;;
        esac
      done
      # shellcheck disable=SC2163 # each line is NAME=VALUE
      while IFS= read -r -d '' kv; do
        joining_variable "${kv%%=*}" && export "$kv"
      done 2>/dev/null <"/proc/$ENV_PID/environ"
    fi
    export WINEPREFIX=$prefix
    export WINEDEBUG=${WINEDEBUG:--all}
    cd "$here" || exit 1
    if [ -n "${RUN_BACKGROUND:-}" ]; then
      exec setsid "$loader" "$@"
    fi
    exec timeout "${RUN_TIMEOUT:-30}" "$loader" "$@"
  ) </dev/null >"$RUN_OUT" 2>&1 &
  local child=$!
  if [ -n "${RUN_BACKGROUND:-}" ]; then
    run_rc=0
    return 0
  fi
  wait "$child"
  run_rc=$?
}

work=$(mktemp -d "${TMPDIR:-/tmp}/tas-quillmore.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

declare -A finder_failed # said once for each candidate
# Runs "Find module.exe" with the arguments given in candidate $1's prefix; its line of output
# in $found, true when it found what it was asked for. The finder always prints one line: none
# at all means that it did not get to run (a busy prefix may be slow to start a program, and
# Wine's process has been seen to end before the program's first line), so it is tried once
# more; a prefix passed over would start the gauge in the wrong one.
find_in() {
  local loader attempt
  found=
  if ! loader=$(loader_in "${cand_dir[$1]}"); then
    complain "no Wine loader beside the Wine server ${cand_dir[$1]} of ${cand_prefix[$1]}."
    return 1
  fi
  for attempt in 1 2; do
    ENV_PID=${cand_envpid[$1]} RUN_OUT=$work/find.out run_in_prefix "$loader" \
      "${cand_prefix[$1]}" "$finder_exe" "${@:2}"
    found=$(tr -d '\r' <"$work/find.out" |
      grep -E '^(UIPCMAIN|FS98MAIN|none|gauges=[0-9]+|(linked|refused|unanswered) [A-Z0-9].*)$' |
      head -n 1)
    [ -z "$found" ] || break
    if [ "$attempt" -eq 2 ] && [ -z "${finder_failed[$1]:-}" ]; then
      complain "\"$finder_exe\" did not run in ${cand_prefix[$1]} (exit code $run_rc)."
      finder_failed[$1]=1
    fi
  done
  [ -n "$found" ] && [ "$run_rc" -eq 0 ]
}

# The index of the candidate whose prefix is folder $1, in $chosen.
candidate_of() {
  local key i
  key=$(server_key "$1") || return 1
  for i in "${!cand_prefix[@]}"; do
    if [ "$(server_key "${cand_prefix[$i]}")" = "$key" ]; then
      chosen=$i
      return 0
    fi
  done
  return 1
}

too_wide() {
  too_wide_for "${cand_prefix[$1]}" "$(loader_in "${cand_dir[$1]}")"
}

# Starts program $2 of this folder in candidate $1's prefix, in the background, and waits until
# the function $3 says that its window is up; $4 names it in a complaint.
start_and_wait() {
  local i=$1 program=$2 ready=$3 what=$4 deadline
  ENV_PID=${cand_envpid[$i]} RUN_OUT=$work/$what.out RUN_BACKGROUND=1 \
    run_in_prefix "$(loader_in "${cand_dir[$i]}")" "${cand_prefix[$i]}" "$program"
  deadline=$((SECONDS + start_timeout))
  until "$ready" "$i"; do
    if [ $SECONDS -ge $deadline ]; then
      complain "the $what's window did not appear within $start_timeout s in ${cand_prefix[$i]}." \
        "Wine said:"
      tail -n 20 "$work/$what.out" >&2
      return 1
    fi
    sleep 0.5
  done
}

# The number of gauge windows in candidate $1's prefix, in $gauges.
count_gauges() {
  gauges=0
  find_in "$1" --gauge && gauges=${found#gauges=}
}

# True when candidate $1's prefix has more gauge windows than $gauges_before.
gauge_added() {
  count_gauges "$1"
  [ "$gauges" -gt "$gauges_before" ]
}

# Starts the gauge in candidate $1's prefix, waits for its window and says where it runs.
start_gauge_in() {
  local beside=
  count_gauges "$1"
  gauges_before=$gauges
  start_and_wait "$1" "$gauge_exe" gauge_added gauge || return 1
  [ -n "${module:-}" ] && beside=", beside the module's window $module"
  say "TAS Quillmore runs in the Wine prefix ${cand_prefix[$1]}"
  say "  with the Wine build $(loader_in "${cand_dir[$1]}")$beside."
  say "  Its settings file: $here/Tarnwick.ini"
}

# Opens the module's link in candidate $1's prefix as the gauge does, says how that went, and
# returns this script's exit code for it: 0 linked, 3 refused, 4 no link.
report_link() {
  local prefix=${cand_prefix[$1]} class
  find_in "$1" --link
  local word module='' sim='' result=''
  set -- $found
  class=${2:-}
  for word in "${@:3}"; do
    case $word in
      module=*) module=${word#*=} ;;
      sim=*) sim=${word#*=} ;;
      result=*) result=${word#*=} ;;
    esac
  done
  case ${1:-} in
    linked)
      say "  Linked: the interface module's window $class answered the gauge's handshake" \
        "(module version $module, simulator $sim)."
      return 0 ;;
    refused)
      complain "the interface module in $prefix:" \
        "its window is there but it refuses the link: version $module, simulator word $sim" \
        "(the gauge takes module versions from 0x19980005 on, with a simulator word FADExxxx)." \
        "The gauge's red lamp stays on: update the interface module (FSUIPC)."
      return 3 ;;
    unanswered)
      complain "the interface module's window $class is there in $prefix," \
        "but the module did not serve the link (result $result): the gauge's red lamp stays" \
        "on while it does not, and the gauge tries again once a second. Is the simulator" \
        "loading, in a dialog, or stopped? Run this again when it flies."
      return 4 ;;
    none)
      complain "no module's window in $prefix:" \
        "the gauge runs there with its red lamp on, and links by itself once the" \
        "simulator's interface module (FSUIPC) is up."
      return 4 ;;
  esac
  complain "the link in $prefix could not be checked: see whether the gauge's red lamp goes out."
  return 4
}

# Says where the gauges of this folder run, named in $@, which it starts no second of.
say_running() {
  say "TAS Quillmore from this folder runs already, in the Wine prefix $1${2:+ (and others)}:"
  say "  no second one is started. To start it in another prefix, close it first; a copy of"
  say "  this folder runs a gauge of its own."
}

same_folder() {
  [ "$(cd "$1" 2>/dev/null && pwd -P)" = "$(cd "$2" 2>/dev/null && pwd -P)" ]
}

# ---- the demo ---------------------------------------------------------------------------------

if [ "$opt_demo" -eq 1 ]; then
  demo_prefix=${opt_prefix:-${XDG_DATA_HOME:-$HOME/.local/share}/tas-quillmore/demo-prefix}
  case $demo_prefix in /*) ;; *) demo_prefix=$PWD/$demo_prefix ;; esac
  # This folder's gauge elsewhere: a demo gauge would be a second one.
  gauge_here=0
  for p in "${here_gauges[@]}"; do
    same_folder "$p" "$demo_prefix" && gauge_here=1
  done
  if [ ${#here_gauges[@]} -gt 0 ] && [ "$gauge_here" -eq 0 ]; then
    say_running "${here_gauges[@]}"
    say "  (The demo's prefix is $demo_prefix.)"
    exit 0
  fi
  if too_wide_for "$demo_prefix"; then
    complain_width "$demo_prefix"
    exit 1
  fi
  mkdir -p "$demo_prefix" || { complain "cannot make $demo_prefix"; exit 1; }
  if ! candidate_of "$demo_prefix"; then
    # No server for it yet: the system's Wine.
    system_wine=$(command -v wine || command -v wine64) ||
      { complain "no Wine found: install your distribution's wine package"; exit 1; }
    chosen=${#cand_prefix[@]}
    cand_prefix+=("$demo_prefix") cand_dir+=("${system_wine%/*}") cand_envpid+=("")
    # "wine" of the system may be a script that picks the loader; it is the one to run here.
    loader_in() { printf '%s' "$system_wine"; }
    # A prefix just made may have no system.reg yet: its server saves the registry later.
    if [ ! -f "$demo_prefix/system.reg" ] && [ ! -d "$demo_prefix/drive_c/windows" ]; then
      say "Making a Wine prefix for the demo in $demo_prefix (once; about 10 s)..."
      # Without the .NET and HTML engines, which Wine would otherwise offer to download.
      WINEDLLOVERRIDES="mscoree,mshtml=" ENV_PID='' RUN_OUT=$work/boot.out RUN_TIMEOUT=600 \
        run_in_prefix "$system_wine" "$demo_prefix" wineboot -i
      if [ "$run_rc" -ne 0 ] || [ ! -d "$demo_prefix/drive_c/windows" ]; then
        complain "Wine could not make the demo's prefix in $demo_prefix. Wine said:"
        tail -n 20 "$work/boot.out" >&2
        exit 1
      fi
    fi
  fi
  if find_in "$chosen"; then
    say "The module's window ($found) is up in $demo_prefix already: no second demo."
  else
    start_and_wait "$chosen" "$demo_exe" find_in demo || exit 1
    say "The demo runs in $demo_prefix."
  fi
  if [ "$gauge_here" -eq 1 ]; then
    say_running "$demo_prefix"
  else
    module=$found
    start_gauge_in "$chosen" || exit 1
  fi
  report_link "$chosen"
  exit $?
fi

# ---- the simulator ----------------------------------------------------------------------------

if [ ${#here_gauges[@]} -gt 0 ]; then
  say_running "${here_gauges[@]}"
  exit 0
fi

if [ -n "$opt_prefix" ]; then
  if ! candidate_of "$opt_prefix"; then
    complain "no Wine server runs for the prefix $opt_prefix${opt_within:+ inside $opt_within}." \
      "Start the simulator in it first, then run this again."
    exit 1
  fi
  if too_wide "$chosen"; then
    complain_width "$opt_prefix"
    exit 1
  fi
  module=
  start_gauge_in "$chosen" || exit 1
  report_link "$chosen"
  exit $?
fi

if [ ${#cand_prefix[@]} -eq 0 ]; then
  complain "no simulator found running under Wine or Proton${opt_within:+ inside $opt_within}." \
    "Start the simulator with its interface module (FSUIPC) first, then run this again;" \
    "or try the gauge with the demo: $invoke --demo"
  exit 1
fi

# A 64-bit gauge cannot look into a 32-bit prefix, let alone run there: such prefixes are
# passed over, and named if the module is in none of the others.
with_module=() classes=() narrow=()
for i in "${!cand_prefix[@]}"; do
  if too_wide "$i"; then
    narrow+=("${cand_prefix[$i]}")
  elif find_in "$i"; then
    with_module+=("$i") classes+=("$found")
  fi
done

case ${#with_module[@]} in
  0)
    if [ ${#narrow[@]} -gt 0 ]; then
      complain_width "${narrow[@]}"
      exit 1
    fi
    complain "Wine runs, but the interface module (FSUIPC) is in none of its prefixes:" \
      "${cand_prefix[@]}" \
      "Start the simulator with FSUIPC, then run this again (or name a prefix with --prefix DIR)."
    exit 1 ;;
  1)
    module=${classes[0]} chosen=${with_module[0]}
    start_gauge_in "$chosen" || exit 1
    report_link "$chosen"
    exit $? ;;
  *)
    listed=()
    for i in "${with_module[@]}"; do listed+=("${cand_prefix[$i]}   (Wine: ${cand_dir[$i]})"); done
    complain "the simulator's interface module runs in more than one prefix:" "${listed[@]}" \
      "Say which one: $invoke --prefix DIR"
    exit 2 ;;
esac

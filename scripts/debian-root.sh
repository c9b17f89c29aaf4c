#!/usr/bin/env bash
# A Debian system in a folder, made with debootstrap (minbase) from this machine's own Debian
# mirror, and run in namespaces of its own (PID and mount, private /proc, /sys, /dev, devpts and
# /tmp), so that its processes and mounts end with it and nothing of it is seen outside. For
# scripts/fresh-machine.sh and the Wine platform root (tests/wine/wine10-root.sh). As root:
#
#   debian-root.sh entries [SUITE]
#       this machine's Debian entries, one "URI SUITE COMPONENTS|SIGNED-BY" line each; with
#       SUITE, for that release instead of this machine's own (bookworm-updates becomes
#       SUITE-updates, and so on)
#   debian-root.sh make SUITE DIR list|sources
#       debootstrap SUITE into DIR from the mirror of the entries above, then apt sources of
#       those entries in DIR, one-line (list) or deb822 (sources), deb only
#   debian-root.sh run DIR [--bind PATH]... [--ro] -- COMMAND...
#       COMMAND in DIR, in new namespaces that end with it; each PATH of this machine is bound at
#       the same path; --ro: the system itself read-only
#   debian-root.sh hold DIR PIDFILE [--bind PATH]... [--ro]
#       the same namespaces, kept: the process id of their first process goes into PIDFILE
#   debian-root.sh join PIDFILE COMMAND...
#       COMMAND in the namespaces PIDFILE names, in the caller's working directory (bound); the
#       signals TERM, INT and HUP are passed on to it; the exit code is COMMAND's
#   debian-root.sh up PIDFILE
#       exit 0 when the namespaces PIDFILE names are up
#   debian-root.sh release PIDFILE
#       ends the namespaces PIDFILE names and everything running in them
#
# X's abstract sockets are shared with this machine (the network namespace is not a new one):
# a program inside reaches a display started outside by its number.
set -u -o pipefail
self=$(realpath "$0")

die() {
  echo "debian-root: $*" >&2
  exit 1
}

# This machine's Debian deb entries, from a copy of its apt folder; the deb-src twin tool finds
# them there, since no deb-src entry stands beside them.
host_entries() {
  local apt f
  apt=$(mktemp -d)
  mkdir -p "$apt/sources.list.d"
  [ -f /etc/apt/sources.list ] && grep -v '^[[:space:]]*deb-src' /etc/apt/sources.list >"$apt/sources.list"
  for f in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    case "$(basename "$f")" in quillmore-deb-src.sources) continue ;; esac
    case "$f" in
      *.list) grep -v '^[[:space:]]*deb-src' "$f" >"$apt/sources.list.d/$(basename "$f")" ;;
      *) sed 's/^Types:.*/Types: deb/I' "$f" >"$apt/sources.list.d/$(basename "$f")" ;;
    esac
  done
  "$(dirname "$self")/deb-src-twin.sh" "$apt" >/dev/null
  [ -f "$apt/sources.list.d/quillmore-deb-src.sources" ] &&
    awk '/^URIs:/ { u = $2 } /^Suites:/ { s = $2 } /^Components:/ { $1 = ""; c = substr($0, 2) }
         /^Signed-By:/ { k = $2 }
         /^$/ && u != "" { print u, s, c "|" k; u = ""; k = "" }
         END { if (u != "") print u, s, c "|" k }' "$apt/sources.list.d/quillmore-deb-src.sources"
  rm -rf "$apt"
}

# The entries for release $1 (default: this machine's own).
entries_for() {
  local own want=${1:-} e u s rest
  own=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  [ -n "$own" ] || die "this machine's release has no code name in /etc/os-release"
  [ -n "$want" ] || want=$own
  while IFS= read -r e; do
    read -r u s rest <<<"$e"
    case $s in
      "$own") s=$want ;;
      "$own"-*) s=$want-${s#"$own"-} ;;
    esac
    echo "$u $s $rest"
  done < <(host_entries)
}

make_system() {
  local suite=$1 sys=$2 format=$3 mirror= e u s c k
  case $format in list | sources) ;; *) die "make: the format is list or sources" ;; esac
  command -v debootstrap >/dev/null || die "debootstrap is not installed (scripts/setup.sh installs it)"
  local -a entries
  mapfile -t entries < <(entries_for "$suite")
  for e in "${entries[@]}"; do
    read -r u s _ <<<"${e%%|*}"
    if [ "$s" = "$suite" ]; then
      mirror=$u
      break
    fi
  done
  [ -n "$mirror" ] || die "no Debian entry in this machine's apt sources to take $suite from"
  mkdir -p "$sys"
  if ! debootstrap --variant=minbase "$suite" "$sys" "$mirror" >"$sys.debootstrap.log" 2>&1; then
    tail -n 12 "$sys.debootstrap.log" >&2
    die "debootstrap of $suite from $mirror (this machine's Debian mirror) failed; its log: $sys.debootstrap.log"
  fi
  rm -f "$sys/etc/apt/sources.list" "$sys"/etc/apt/sources.list.d/*
  for e in "${entries[@]}"; do
    read -r u s c <<<"${e%%|*}"
    k=${e#*|}
    if [ "$format" = list ]; then
      echo "deb $u $s $c" >>"$sys/etc/apt/sources.list"
    else
      {
        [ -s "$sys/etc/apt/sources.list.d/debian.sources" ] && echo
        printf 'Types: deb\nURIs: %s\nSuites: %s\nComponents: %s\n' "$u" "$s" "$c"
        [ -n "$k" ] && printf 'Signed-By: %s\n' "$k"
      } >>"$sys/etc/apt/sources.list.d/debian.sources"
    fi
  done
  cp /etc/resolv.conf "$sys/etc/resolv.conf"
  # Says that the system runs only inside namespaces of this script's (see inside).
  : >"$sys/.quillmore-debian-root"
}

# Options after DIR: --bind PATH (repeated) and --ro, then what follows "--" in $rest.
parse_binds() {
  binds=() readonly=0 rest=()
  while [ $# -gt 0 ]; do
    case $1 in
      --bind) binds+=("$(realpath "$2")") || die "no folder $2"; shift 2 ;;
      --ro) readonly=1; shift ;;
      --) shift; rest=("$@"); return 0 ;;
      *) die "unknown option $1" ;;
    esac
  done
}

# Inside the new namespaces (run by unshare): the mounts, then COMMAND as the system's first
# process. With propagation private nothing mounted here is seen outside, and all of it goes
# when the last process inside ends.
inside() {
  local sys=$1 ready=$2 d
  shift 2
  parse_binds "$@"
  # Nothing mounted here may reach the namespace around (unshare's own --propagation private
  # needs / to be a mount point). Inside a system of this script's own, / is a folder of a
  # namespace that is private already.
  if ! mount --make-rprivate / 2>/dev/null && [ ! -e /.quillmore-debian-root ]; then
    echo "debian-root: / is no mount point here, and this is no system of debian-root.sh's" >&2
    exit 1
  fi
  set -e
  if [ "$readonly" = 1 ]; then
    for d in "${binds[@]}"; do mkdir -p "$sys$d"; done
    mount --bind "$sys" "$sys"
    mount -o remount,bind,ro "$sys"
  fi
  mount -t proc proc "$sys/proc"
  mount -t sysfs -o ro sysfs "$sys/sys"
  mount -t tmpfs -o mode=755,nosuid tmpfs "$sys/dev"
  for d in null zero full random urandom tty; do
    : >"$sys/dev/$d"
    mount --bind "/dev/$d" "$sys/dev/$d"
  done
  mkdir "$sys/dev/pts" "$sys/dev/shm"
  mount -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts "$sys/dev/pts"
  ln -s pts/ptmx "$sys/dev/ptmx"
  ln -s /proc/self/fd "$sys/dev/fd"
  ln -s /proc/self/fd/0 "$sys/dev/stdin"
  ln -s /proc/self/fd/1 "$sys/dev/stdout"
  ln -s /proc/self/fd/2 "$sys/dev/stderr"
  mount -t tmpfs -o mode=1777 tmpfs "$sys/dev/shm"
  mount -t tmpfs -o mode=1777 tmpfs "$sys/tmp"
  for d in "${binds[@]}"; do
    mkdir -p "$sys$d"
    mount --bind "$d" "$sys$d"
  done
  set +e
  [ -z "$ready" ] || : >"$ready"
  exec chroot "$sys" "${rest[@]}"
}

# The process id in PIDFILE $1, when that process is still the first of the namespaces it names
# (its root is their system): a process id left over from namespaces long gone may be another's.
# The folders are compared by device and inode: from inside another system of this script's,
# /proc names the root by a longer path.
held_pid() {
  local pid sys
  read -r pid sys 2>/dev/null <"$1" || return 1
  [ -n "$pid" ] && [ -d "$sys" ] || return 1
  [ "$(stat -L -c '%d %i' "/proc/$pid/root" 2>/dev/null)" = "$(stat -c '%d %i' "$sys")" ] || return 1
  echo "$pid"
}

# The process id of the first process inside the namespaces that unshare $1 made.
first_inside() {
  local c
  c=$(cat "/proc/$1/task/$1/children" 2>/dev/null)
  echo "${c%% *}"
}

cmd=${1:-}
shift || true
case $cmd in
  entries) entries_for "${1:-}" ;;
  make)
    [ $# -eq 3 ] || die "usage: make SUITE DIR list|sources"
    make_system "$@" ;;
  run)
    sys=$(realpath "${1:?usage: run DIR [--bind PATH]... [--ro] -- COMMAND...}")
    shift
    [ -x "$sys/bin/sh" ] || die "$sys holds no system"
    exec unshare --fork --pid --mount --propagation unchanged --kill-child -- \
      bash "$self" _inside "$sys" "" "$@" ;;
  hold)
    sys=$(realpath "${1:?usage: hold DIR PIDFILE [--bind PATH]... [--ro]}")
    pidfile=$(realpath -m "${2:?usage: hold DIR PIDFILE [--bind PATH]... [--ro]}")
    shift 2
    [ -x "$sys/bin/sh" ] || die "$sys holds no system"
    ready=$pidfile.ready
    rm -f "$ready" "$pidfile"
    # The first process inside is a shell that waits and takes every process left to it.
    setsid unshare --fork --pid --mount --propagation unchanged -- \
      bash "$self" _inside "$sys" "$ready" "$@" -- \
      /bin/bash -c 'trap "exit 0" TERM; while :; do sleep 3600 & wait $!; done' \
      </dev/null >"$pidfile.log" 2>&1 &
    holder=$!
    for _ in $(seq 1 200); do
      [ -e "$ready" ] && break
      kill -0 "$holder" 2>/dev/null || break
      sleep 0.05
    done
    first=$(first_inside "$holder")
    if [ ! -e "$ready" ] || [ -z "$first" ]; then
      cat "$pidfile.log" >&2
      kill "$holder" 2>/dev/null
      die "the namespaces of $sys did not come up"
    fi
    rm -f "$ready"
    echo "$first $sys" >"$pidfile" ;;
  join)
    pidfile=$(realpath -m "${1:?usage: join PIDFILE COMMAND...}")
    shift
    pid=$(held_pid "$pidfile") || die "the namespaces of $pidfile are not up"
    exec 3<&0
    # From the system's / (the first process's folder), then the caller's folder.
    nsenter -t "$pid" --mount --pid --root --wd -- /bin/sh -c 'cd "$0" 2>/dev/null || cd /; exec "$@"' \
      "$PWD" "$@" <&3 3<&- &
    entered=$!
    exec 3<&-
    pass_on() {
      local c
      for c in $(cat "/proc/$entered/task/$entered/children" 2>/dev/null); do kill -"$1" "$c" 2>/dev/null; done
    }
    trap 'pass_on TERM' TERM
    trap 'pass_on INT' INT
    trap 'pass_on HUP' HUP
    for (( ; ; )); do
      wait "$entered"
      rc=$?
      kill -0 "$entered" 2>/dev/null || break
    done
    exit $rc ;;
  up)
    held_pid "${1:?usage: up PIDFILE}" >/dev/null ;;
  release)
    pidfile=$(realpath -m "${1:?usage: release PIDFILE}")
    if pid=$(held_pid "$pidfile"); then
      kill -KILL "$pid" 2>/dev/null
      for _ in $(seq 1 100); do
        [ -d "/proc/$pid" ] || break
        sleep 0.05
      done
    fi
    rm -f "$pidfile" ;;
  _inside) inside "$@" ;;
  *)
    echo "usage: debian-root.sh entries|make|run|hold|join|release ..." >&2
    exit 2 ;;
esac

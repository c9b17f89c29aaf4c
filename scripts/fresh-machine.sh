#!/usr/bin/env bash
# Tries the README as a new user would, on a bare Debian 12 made here with debootstrap (minbase),
# as root on a Debian machine:
#
#   scripts/fresh-machine.sh list|sources [--again] [WORKDIR]
#
#   list      apt's sources are the classic one-line /etc/apt/sources.list, deb lines only
#   sources   they are /etc/apt/sources.list.d/debian.sources (deb822), Types: deb only
#   --again   afterwards, the test command once more with build/ removed, the packages installed
#   WORKDIR   where the system is made (default build/fresh-machine-FORMAT; several GB)
#
# The new system's Debian entries are this machine's own (suites, mirror and keyring read from
# its apt sources). The checked-out commit is cloned into it (/root/quillmore; uncommitted
# changes are left out), then the README's commands run there one after the other: the run
# command, the test command, the release command. Each one's exit code and time are printed, with
# the disk the packages and the build trees take. JOBS (default 6) is handed to each command.
# The system runs in a PID and mount namespace of its own, so its Wine servers and virtual
# displays are its own and end with it; the system is deleted afterwards unless KEEP=1.
# The whole script is read before it runs (the braces), so editing it meanwhile is safe.
{
set -eu -o pipefail
trap 'echo "fresh-machine: line $LINENO failed: $BASH_COMMAND" >&2' ERR
cd "$(dirname "$0")/.."
root=$(pwd)
usage="usage: fresh-machine.sh list|sources [--again] [WORKDIR]"
format=${1:?$usage}
shift
again=0
if [ "${1:-}" = --again ]; then
  again=1
  shift
fi
case "$format" in
  list | sources) ;;
  *) echo "$usage" >&2; exit 2 ;;
esac
[ "$(id -u)" -eq 0 ] || { echo "fresh-machine: run it as root" >&2; exit 2; }
work=${1:-$root/build/fresh-machine-$format}
jobs=${JOBS:-6}
commit=$(git rev-parse HEAD)
[ -z "$(git status --porcelain --untracked-files=no)" ] ||
  echo "fresh-machine: uncommitted changes are left out; the clone holds $commit"

if ! command -v debootstrap >/dev/null; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap >/dev/null
fi

suite=bookworm
sys=$work/root
cleanup() {
  if [ "${KEEP:-0}" != 1 ] && [ -d "$sys" ]; then
    rm -rf --one-file-system "$work"
  fi
}
trap cleanup EXIT
# Mounts left by a run of an older form of this script, which mounted outside a namespace.
for m in proc sys dev/pts dev/shm dev; do
  mountpoint -q "$sys/$m" 2>/dev/null && umount -l "$sys/$m"
done
rm -rf --one-file-system "$work"
mkdir -p "$work"

echo "== fresh-machine ($format): debootstrap --variant=minbase $suite"
start=$SECONDS
scripts/debian-root.sh make "$suite" "$sys" "$format" || exit 1
echo "fresh-machine: debootstrap: $((SECONDS - start)) s, $(du -sh --one-file-system "$sys" | cut -f 1)"
echo "fresh-machine: apt sources:"
for f in "$sys/etc/apt/sources.list" "$sys"/etc/apt/sources.list.d/*; do
  if [ -f "$f" ]; then
    sed "s|^|    ${f#"$sys"}: |" "$f"
  fi
done

# A new user clones with git; the clone is made from here, since minbase has no git yet.
git clone -q --no-local "$root" "$sys/root/quillmore"
git -C "$sys/root/quillmore" checkout -q --detach "$commit"

# One command in the system, as a new user would type it in the clone, with its exit code and
# time, in namespaces of its own (scripts/debian-root.sh): /proc is theirs, so nothing there
# sees or signals this machine's processes.
results=()
in_system() {
  local name=$1 t rc
  shift
  echo "== fresh-machine ($format): $name"
  t=$SECONDS
  set +e
  scripts/debian-root.sh run "$sys" -- env -i HOME=/root TERM=dumb LANG=C.UTF-8 JOBS="$jobs" \
      PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      bash -c "cd /root/quillmore && $*" 2>&1 | tee "$work/$(echo "$name" | tr ' /' '__').log"
  rc=${PIPESTATUS[0]}
  set -e
  t=$((SECONDS - t))
  results+=("$(printf '%-34s exit %d in %d min %02d s' "$*" "$rc" $((t / 60)) $((t % 60)))")
  echo "fresh-machine ($format): $* exited $rc after $t s"
  return $rc
}

# du counts a file once, where it first meets it: Wine's own DLLs first, so that a prefix's hard
# links to them count there and each prefix shows what it alone takes.
sizes() {
  echo "fresh-machine ($format): disk: system $(du -sh --one-file-system "$sys" | cut -f 1)," \
    "apt's archives $(du -sh "$sys/var/cache/apt/archives" | cut -f 1)"
  (cd "$sys" && du -shc --one-file-system usr/lib/*-linux-gnu/wine root/quillmore/build/*/wine* \
    root/quillmore/build/*/run-wine root/quillmore/build/*/ 2>/dev/null | sed 's/^/    /') || true
}

status=0
in_system "run command" scripts/run-gauge.sh || status=1
# The run command's screenshots outlive the system, for a look.
rm -rf "$root/build/fresh-machine-$format-run"
cp -r "$sys/root/quillmore/build/run" "$root/build/fresh-machine-$format-run" 2>/dev/null || true
ls "$sys/root/quillmore/build/run/"*.png >/dev/null 2>&1 || { echo "fresh-machine: no screenshots in build/run" >&2; status=1; }
sizes
in_system "test command" scripts/test.sh || status=1
sizes
in_system "release command" scripts/release.sh || status=1
ls "$sys/root/quillmore/build/release/"*-win64.zip "$sys/root/quillmore/build/release/"*-win32.zip >/dev/null 2>&1 ||
  { echo "fresh-machine: the release archives are missing" >&2; status=1; }
if [ $again -eq 1 ]; then
  in_system "test command again" "rm -rf build && scripts/test.sh" || status=1
  sizes
fi

echo "== fresh-machine ($format, $(nproc) cores, JOBS=$jobs, commit ${commit:0:12}):"
printf '    %s\n' "${results[@]}"
exit $status
}

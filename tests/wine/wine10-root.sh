#!/usr/bin/env bash
# The Debian 13 (trixie) system the gauge's tests run Wine 10 in, with wined3d and with DXVK
# over Mesa's lavapipe: built once with scripts/debian-root.sh from this machine's Debian mirror,
# and kept in one cache for every tree and clone on the machine, one folder per package list.
#
#   wine10-root.sh          the system's folder on standard output, built first when the cache
#                           has none for the package list below (a few minutes, about 500 MB
#                           of downloads, 2.6 GB on disk)
#
# QUILL_ROOT_CACHE names the cache (default /var/cache/quillmore). A change to the package list
# (or to how the system is made) gives a new folder; older folders are left for the clones that
# still use them. Two builds at once wait for each other on the cache's lock, and a folder is
# moved into its place only when it is complete, so a clone never sees half a system. What
# the build took is written beside it, in FOLDER.figures.
set -u -o pipefail
here=$(cd "$(dirname "$0")" && pwd)
debian_root=$here/../../scripts/debian-root.sh
suite=trixie

# With --no-install-recommends the 32-bit side needs the 32-bit GL libraries named here, or the
# 32-bit gauge cannot open Direct3D under wined3d. unzip is for the Linux launcher's test, which
# runs whole inside the system.
packages=(
  wine wine64 wine32:i386
  libgl1 libglx-mesa0 libgl1-mesa-dri libgl1:i386 libglx-mesa0:i386 libgl1-mesa-dri:i386
  libvulkan1 libvulkan1:i386 mesa-vulkan-drivers mesa-vulkan-drivers:i386
  dxvk dxvk-wine64 dxvk-wine32:i386
  xvfb unzip
)
# The recipe's version: raise it when the steps below change what the system holds.
recipe=1

[ "$(id -u)" -eq 0 ] || { echo "wine10-root: the system is made and entered as root" >&2; exit 1; }
cache=${QUILL_ROOT_CACHE:-/var/cache/quillmore}
key=$(printf '%s\n' "$suite" "$recipe" "${packages[@]}" | sha256sum | cut -c1-12)
root=$cache/wine10-$suite-$key
if [ -x "$root/usr/lib/wine/wine64" ]; then
  echo "$root"
  exit 0
fi

mkdir -p "$cache"
exec 9>"$cache/wine10-$suite.lock"
if ! flock -n 9; then
  echo "wine10-root: another build of the system is running; waiting for it" >&2
  flock 9
fi
if [ -x "$root/usr/lib/wine/wine64" ]; then
  echo "$root"
  exit 0
fi

work=$cache/.building-$key
rm -rf --one-file-system "$work" "$work.debootstrap.log"
start=$SECONDS
echo "wine10-root: making Debian $suite with Wine 10 and DXVK in $root (once for this machine)" >&2
"$debian_root" make "$suite" "$work" sources || exit 1
boot_s=$((SECONDS - start))
boot_size=$(du -sm --one-file-system "$work" | cut -f 1)
t=$SECONDS
if ! "$debian_root" run "$work" -- /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
  DEBIAN_FRONTEND=noninteractive LANG=C.UTF-8 /bin/bash -c '
    set -e
    dpkg --add-architecture i386
    apt-get update -qq
    apt-get install -y -q --no-install-recommends "$@" >/tmp/install.log 2>&1 ||
      { tail -n 20 /tmp/install.log; exit 1; }
    grep -E "^(Need to get|[0-9]+ upgraded)" /tmp/install.log || true
    apt-get clean' bash "${packages[@]}" >"$work.install.log" 2>&1; then
  tail -n 15 "$work.install.log" >&2
  echo "wine10-root: the packages did not install from this machine's Debian mirror; $work is left for a look" >&2
  exit 1
fi
install_s=$((SECONDS - t))
size=$(du -sm --one-file-system "$work" | cut -f 1)
mv "$work" "$root"
{
  echo "debootstrap: $boot_s s, $boot_size MB"
  sed -n 's/^\(Need to get .*\)/packages: \1/p; s/^\([0-9]* upgraded.*\)/packages: \1/p' "$work.install.log"
  echo "packages installed in $install_s s; the system: $size MB"
  echo "made in $((SECONDS - start)) s on $(nproc) cores"
} >"$root.figures"
rm -f "$work.install.log" "$work.debootstrap.log"
echo "wine10-root: made in $((SECONDS - start)) s: $(tr '\n' ';' <"$root.figures")" >&2
echo "$root"

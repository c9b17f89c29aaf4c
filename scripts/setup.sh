#!/usr/bin/env bash
# Installs, as root on Debian 12, everything the gauge's build, tests and demo need, and puts
# Debian's libpng1.6 source into build/deps (QUILL_DEPS_CACHE names another folder). Safe to run
# again: it installs only what is missing. What it changes on the machine besides packages: the
# i386 architecture (dpkg --add-architecture) and, when the machine's Debian entries have no
# deb-src twin, the file /etc/apt/sources.list.d/quillmore-deb-src.sources
# (scripts/deb-src-twin.sh); apt-get update runs after either change.
set -eu -o pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake make g++ pkg-config libpng-dev zlib1g-dev libgtest-dev googletest
  mingw-w64 libz-mingw-w64-dev dpkg-dev
  wine wine64 xvfb imagemagick x11-utils xdotool
  libcairo2-dev libx11-dev fonts-dejavu-core fonts-dejavu-extra fonts-dancingscript
  clang libclang-rt-14-dev llvm-14 clang-format git
  zip unzip icoutils debootstrap
)

# The 32-bit tree's programs run on Wine's 32-bit side, inside the same 64-bit prefix: Debian's
# wine32 through i386 multiarch, and the 32-bit twins of the X and OpenGL libraries that Wine
# loads for its windows and for Direct3D (software rendering by Mesa).
packages_i386=(
  wine32 libgl1 libgl1-mesa-dri libxcomposite1 libxcursor1 libxext6 libxfixes3 libxi6
  libxinerama1 libxrandr2 libxrender1 libxxf86vm1
)

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

# Debian's libpng1.6 source package feeds the Windows build: give apt a deb-src twin of the
# system's own Debian entries, whichever format they are written in.
twin=/etc/apt/sources.list.d/quillmore-deb-src.sources
need_update=0
before=$(cat "$twin" 2>/dev/null || true)
said=$("${sudo_cmd[@]}" scripts/deb-src-twin.sh /etc/apt)
if [ "$(cat "$twin" 2>/dev/null || true)" != "$before" ]; then
  echo "setup: $said"
  need_update=1
fi

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo_cmd[@]}" dpkg --add-architecture i386
  need_update=1
fi

missing=()
for p in "${packages[@]}" "${packages_i386[@]/%/:i386}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ] || [ $need_update -eq 1 ]; then
  echo "setup: apt-get update"
  "${sudo_cmd[@]}" apt-get update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  started=$SECONDS
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  echo "setup: ${#missing[@]} packages and what they need installed in $((SECONDS - started)) s"
fi

# The tarball once for every tree; apt's lists may predate the deb-src entry (or the suite's
# latest upload): then update and try again.
cache=${QUILL_DEPS_CACHE:-build/deps}
if ! cmake/fetch-libpng-source.sh "$cache" >/dev/null 2>&1; then
  echo "setup: libpng1.6 source not found with apt's current lists; apt-get update"
  "${sudo_cmd[@]}" apt-get update -qq
  cmake/fetch-libpng-source.sh "$cache" >/dev/null
fi

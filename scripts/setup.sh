#!/usr/bin/env bash
# Installs, as root on Debian 12, everything the gauge's build, tests and demo need.
# Safe to run again: it installs only what is missing.
set -eu

packages=(
  cmake make g++ pkg-config libpng-dev zlib1g-dev libgtest-dev googletest
  mingw-w64 libz-mingw-w64-dev dpkg-dev
  wine wine64 xvfb imagemagick x11-utils xdotool
  libcairo2-dev libx11-dev fonts-dejavu-core fonts-dancingscript
  clang libclang-rt-14-dev llvm-14 clang-format git
  zip unzip icoutils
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
# system's own Debian entry.
srcfile=/etc/apt/sources.list.d/quillmore-deb-src.sources
need_update=0
if [ ! -f "$srcfile" ] && [ -f /etc/apt/sources.list.d/debian.sources ]; then
  sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
    "${sudo_cmd[@]}" tee "$srcfile" >/dev/null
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
  "${sudo_cmd[@]}" apt-get update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

#!/usr/bin/env bash
# Puts Debian's libpng1.6 original source tarball into $1, from the apt sources' deb-src entry.
# Only the upstream tarball is needed; the Debian packaging files may be missing from a suite.
set -u
dest=$1
mkdir -p "$dest"
cd "$dest" || exit 1
if ! ls libpng1.6_*.orig.tar.* >/dev/null 2>&1; then
  apt-get source --download-only libpng1.6 >fetch.log 2>&1 || true
fi
tarball=$(ls libpng1.6_*.orig.tar.* 2>/dev/null | head -n 1)
if [ -z "$tarball" ]; then
  echo "libpng1.6 source not found: is a deb-src entry in apt's sources? (scripts/setup.sh adds one)" >&2
  cat fetch.log >&2 2>/dev/null
  exit 1
fi
printf '%s/%s' "$dest" "$tarball"

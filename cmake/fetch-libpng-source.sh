#!/usr/bin/env bash
# Puts Debian's libpng1.6 original source tarball into the cache folder $1 (one for every build
# tree) and prints two lines: the tarball's path and its SHA-256. The hash is the one Debian's
# .dsc gives for the tarball (apt checked the .dsc against the signed archive index; should the
# .dsc be missing from a suite, the index's own entry is taken), and the tarball is held to it.
# With the tarball already in the cache and matching its recorded hash, nothing is fetched.
# Only the upstream tarball is needed; the Debian packaging files may be missing from a suite.
set -u -o pipefail
cache=${1:?usage: fetch-libpng-source.sh CACHE_DIR}
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
exec 9>"$cache/.lock"
flock 9

# The recorded "HASH  NAME" line of the cached tarball, if its bytes still match it.
for record in "$cache"/libpng1.6_*.orig.tar.*.sha256; do
  [ -f "$record" ] || continue
  if (cd "$cache" && sha256sum --quiet --check --status "$record"); then
    read -r hash name <"$record"
    printf '%s/%s\n%s\n' "$cache" "$name" "$hash"
    exit 0
  fi
  rm -f "$record"
done

work=$cache/download
rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 1
apt-get source --download-only libpng1.6 >fetch.log 2>&1
tarball=$(ls libpng1.6_*.orig.tar.* 2>/dev/null | head -n 1)
if [ -z "$tarball" ]; then
  echo "libpng1.6 source not found: apt has no deb-src entry for it, or stale lists (scripts/setup.sh adds the entry and updates); apt said:" >&2
  cat fetch.log >&2
  exit 1
fi

# The Checksums-Sha256 line of the tarball in a .dsc or an index record read on stdin.
sha_of() {
  awk -v name="$1" '
    /^[^ ]/ { in_sha = ($1 == "Checksums-Sha256:") }
    in_sha && $3 == name { print $1; exit }'
}
hash=
dsc=$(ls libpng1.6_*.dsc 2>/dev/null | head -n 1)
if [ -n "$dsc" ]; then
  hash=$(sha_of "$tarball" <"$dsc")
else
  hash=$(apt-cache showsrc --only-source libpng1.6 2>/dev/null | sha_of "$tarball")
fi
if [ -z "$hash" ]; then
  echo "libpng1.6: no SHA-256 for $tarball in Debian's .dsc or source index" >&2
  exit 1
fi
actual=$(sha256sum "$tarball" | cut -d ' ' -f 1)
if [ "$actual" != "$hash" ]; then
  echo "libpng1.6: $tarball has SHA-256 $actual, Debian's .dsc says $hash" >&2
  exit 1
fi
rm -f "$cache"/libpng1.6_*.orig.tar.*
mv "$tarball" "$cache/"
printf '%s  %s\n' "$hash" "$tarball" >"$cache/$tarball.sha256"
cd "$cache" && rm -rf "$work"
printf '%s/%s\n%s\n' "$cache" "$tarball" "$hash"

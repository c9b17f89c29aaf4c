#!/usr/bin/env bash
# cmake/fetch-libpng-source.sh against stand-ins for apt-get and apt-cache (no network): the
# tarball is taken only when it matches the SHA-256 of Debian's .dsc (or, with no .dsc, of the
# source index), and a cache that holds a matching tarball is used without asking apt at all.
set -u -o pipefail
here=$(cd "$(dirname "$0")" && pwd)
fetch=$here/../../cmake/fetch-libpng-source.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0 passed=0

# The stand-ins: apt-get source writes what $STUB says into the current folder and logs the call.
mkdir -p "$work/bin"
printf 'libpng source bytes\n' >"$work/tarball"
good=$(sha256sum "$work/tarball" | cut -d ' ' -f 1)
bad=0000000000000000000000000000000000000000000000000000000000000000
cat >"$work/bin/apt-get" <<EOF
#!/bin/sh
echo "apt-get \$*" >>"$work/calls"
case "\$STUB" in
  none) echo "E: You must put some 'deb-src' URIs in your sources.list"; exit 100 ;;
esac
cp "$work/tarball" libpng1.6_1.6.39.orig.tar.gz
[ "\$STUB" = nodsc ] && exit 0
printf 'Source: libpng1.6\nChecksums-Sha256:\n %s 20 libpng1.6_1.6.39.orig.tar.gz\n %s 9 libpng1.6_1.6.39-2.debian.tar.xz\nFiles:\n' \
  "\$DSC_SHA" "$bad" >libpng1.6_1.6.39-2.dsc
EOF
cat >"$work/bin/apt-cache" <<EOF
#!/bin/sh
printf 'Package: libpng1.6\nChecksums-Sha256:\n $good 20 libpng1.6_1.6.39.orig.tar.gz\n'
EOF
chmod +x "$work/bin/apt-get" "$work/bin/apt-cache"

# CASE NAME STUB DSC_SHA WANT_RC WANT_CALLS [CACHE]: runs the fetch into CACHE (default a new
# folder) and checks its exit code, how often apt-get was asked, and on success its two lines.
case_() {
  local name=$1 stub=$2 dsc=$3 want_rc=$4 want_calls=$5 cache=${6:-$work/cache-$RANDOM} out rc calls
  : >"$work/calls"
  out=$(PATH=$work/bin:$PATH STUB=$stub DSC_SHA=$dsc "$fetch" "$cache" 2>"$work/err")
  rc=$?
  calls=$(wc -l <"$work/calls")
  if [ $rc -ne "$want_rc" ] || [ "$calls" -ne "$want_calls" ]; then
    echo "FAIL $name: exit $rc (want $want_rc), apt-get asked $calls times (want $want_calls): $(cat "$work/err")"
    failures=$((failures + 1))
    return
  fi
  if [ $rc -eq 0 ] && [ "$out" != "$(printf '%s\n%s' "$cache/libpng1.6_1.6.39.orig.tar.gz" "$good")" ]; then
    echo "FAIL $name: printed '$out'"
    failures=$((failures + 1))
    return
  fi
  echo "ok   $name"
  passed=$((passed + 1))
}

case_ "the .dsc's hash matches: fetched and recorded" good "$good" 0 1 "$work/shared"
case_ "a second fetch into that cache asks apt nothing" none "" 0 0 "$work/shared"
printf 'changed\n' >>"$work/shared/libpng1.6_1.6.39.orig.tar.gz"
case_ "a cached tarball that no longer matches is fetched again" good "$good" 0 1 "$work/shared"
case_ "the .dsc's hash differs: refused" good "$bad" 1 1 "$work/refused"
if ls "$work/refused"/libpng1.6_* >/dev/null 2>&1; then
  echo "FAIL a refused tarball is in the cache"
  failures=$((failures + 1))
fi
case_ "no .dsc: the source index's hash is taken" nodsc "" 0 1
case_ "no deb-src entry: apt's own error" none "" 1 1
grep -q "deb-src' URIs" "$work/err" || { echo "FAIL apt's message not shown"; failures=$((failures + 1)); }

echo "$passed passed, $failures failed"
[ $failures -eq 0 ]

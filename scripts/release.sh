#!/usr/bin/env bash
# Builds the release archives of the checked-out commit into build/release/:
# TAS-Quillmore-<version>-win64.zip and -win32.zip, and their SHA256SUMS.
#
#   scripts/release.sh                        set up, build both Windows trees, gather the archives
#   scripts/release.sh --check-reproducible   the same in two fresh clones of this commit at two
#                                             different paths under build/reproducible, then
#                                             compare the two SHA256SUMS
#
# Every date inside the archives is the commit's time (SOURCE_DATE_EPOCH), so two builds of one
# commit give the same bytes. The first command that fails stops it, with its own output last.
set -eu -o pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

if [ "${1:-}" = --check-reproducible ]; then
  commit=$(git rev-parse HEAD)
  if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
    echo "release: uncommitted changes are left out; the clones hold $commit"
  fi
  base=$root/build/reproducible
  rm -rf "$base"
  # Both clones take libpng's source from this tree's cache.
  export QUILL_DEPS_CACHE=${QUILL_DEPS_CACHE:-$root/build/deps}
  clones=("$base/a" "$base/second clone/elsewhere")
  for clone in "${clones[@]}"; do
    echo "== $clone"
    git clone -q --no-local "$root" "$clone"
    git -C "$clone" checkout -q --detach "$commit"
    "$clone/scripts/release.sh"
  done
  if cmp -s "${clones[0]}/build/release/SHA256SUMS" "${clones[1]}/build/release/SHA256SUMS"; then
    echo "release: the two clones gave the same archives:"
    cat "${clones[0]}/build/release/SHA256SUMS"
    exit 0
  fi
  echo "release: the archives differ:" >&2
  diff "${clones[0]}/build/release/SHA256SUMS" "${clones[1]}/build/release/SHA256SUMS" >&2 || true
  exit 1
fi

scripts/setup.sh
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH
jobs=${JOBS:-$(nproc)}
out=$root/build/release
rm -rf "$out"
mkdir -p "$out"
for preset in windows windows32; do
  log=$root/build/release-configure-$preset.log
  cmake --preset "$preset" >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
  tree=$(sed -n 's/^-- Build files have been written to: //p' "$log")
  cmake --build --preset "$preset" --target release_archive -j "$jobs"
  cp "$tree"/release/*.zip "$out"/
done
(cd "$out" && sha256sum -- *.zip >SHA256SUMS)
echo "release: in $out"
cat "$out/SHA256SUMS"

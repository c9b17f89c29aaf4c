#!/usr/bin/env bash
# The release command on a tree whose configure fails: it must exit non-zero, and the last lines
# it prints must be cmake's own error. Runs on a copy of the tracked files (as they are in the
# work tree) under WORK, committed there, with a CMakeLists.txt that stops the configure.
#
#   release_failure_test.sh ROOT WORK
set -u -o pipefail
root=${1:?usage: release_failure_test.sh ROOT WORK}
work=${2:?usage: release_failure_test.sh ROOT WORK}
rm -rf "$work"
mkdir -p "$work/tree"
git -C "$root" ls-files -z --cached --others --exclude-standard | (cd "$root" && tar --null -T - -cf -) | tar -xf - -C "$work/tree" ||
  { echo "FAIL: could not copy the tree"; exit 1; }
marker="release-failure-test: this configure stops here"
{ echo "message(FATAL_ERROR \"$marker\")"; cat "$root/CMakeLists.txt"; } >"$work/tree/CMakeLists.txt"
git -C "$work/tree" init -q &&
  git -C "$work/tree" add -A &&
  git -C "$work/tree" -c user.name=test -c user.email=test@localhost commit -qm copy ||
  { echo "FAIL: could not commit the copy"; exit 1; }

# The cache of the tree under test: set-up finds libpng's source there.
QUILL_DEPS_CACHE=${QUILL_DEPS_CACHE:-$root/build/deps} "$work/tree/scripts/release.sh" >"$work/out.log" 2>&1
rc=$?
if [ $rc -eq 0 ]; then
  echo "FAIL: release.sh exited 0 with a failing configure"
  exit 1
fi
# The last line is cmake's closing one, and its message stands just above.
last=$(grep -v '^[[:space:]]*$' "$work/out.log" | tail -n 1)
if [ "$last" != "-- Configuring incomplete, errors occurred!" ] ||
  ! grep -v '^[[:space:]]*$' "$work/out.log" | tail -n 8 | grep -qF "$marker"; then
  echo "FAIL: the last lines are not cmake's error (out.log is in $work)"
  exit 1
fi
if grep -q "No such file or directory" "$work/out.log"; then
  echo "FAIL: release.sh went on past the failed configure"
  exit 1
fi
echo "release_failure_test: exit code $rc, cmake's error last"
rm -rf "$work"

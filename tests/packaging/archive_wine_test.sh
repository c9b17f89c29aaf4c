#!/usr/bin/env bash
# The release archive unpacked into the prefix from Linux, as a pilot unpacks it, into
# C:\Jeux de vol\Instruments é\ (spaces, and a letter of the ANSI code page); then the program
# (tests/packaging/archive_wine_test.cpp) runs the unpacked programs from there, told the folder
# in QUILL_APP_DIR. A script because the unpacking is Linux's part; what the programs do is the
# program's. The folder is kept after a failure.
#
#   archive_wine_test.sh PROGRAM.exe ARCHIVE
set -u
# The folder's name reaches Wine as UTF-8 whatever the caller's locale.
export LC_ALL=C.UTF-8
run=${QUILL_WINE_RUN:?}
prog=$1
archive=$2
eval "$("$run" env)" || exit 1
games="$WINEPREFIX/drive_c/Jeux de vol"
rm -rf "$games"
mkdir -p "$games/Instruments é"
unzip -q "$archive" -d "$games/Instruments é" || { echo "FAIL: cannot unpack $archive"; exit 1; }
QUILL_APP_DIR="C:\\Jeux de vol\\Instruments é\\$(basename "$archive" .zip)" "$run" "$prog"
rc=$?
[ $rc -ne 0 ] || rm -rf "$games"
exit $rc

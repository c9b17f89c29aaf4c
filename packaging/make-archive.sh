#!/usr/bin/env bash
# Makes one release archive, OUT/NAME.zip, holding the folder NAME: the three programs stripped,
# the texts with CR LF line ends, the Linux launcher with LF line ends and executable. Every
# entry is dated at the commit's time, and the entries are stored in name order without extra
# fields, so two builds of one commit give the same bytes.
#
#   make-archive.sh OUT NAME STRIP SOURCE_DIR GAUGE_EXE DEMO_EXE FINDER_EXE LAUNCHER READ_ME
#                   LICENSE NOTICES
#
# The time is $SOURCE_DATE_EPOCH when set, else that of the source tree's last commit.
set -eu
export LC_ALL=C TZ=UTC0
out=$1 name=$2 strip=$3 src=$4 gauge=$5 demo=$6 finder=$7 launcher=$8 readme=$9 licence=${10}
notices=${11}

epoch=${SOURCE_DATE_EPOCH:-$(git -C "$src" log -1 --format=%ct 2>/dev/null || true)}
# Outside a git checkout: the earliest time a zip entry can hold.
epoch=${epoch:-315532800}
# strip writes it as the programs' PE header time.
export SOURCE_DATE_EPOCH=$epoch

# The folder holds this tree's one archive and nothing older.
rm -rf "$out"
stage=$out/$name
mkdir -p "$stage"
"$strip" --strip-all -o "$stage/TAS Quillmore.exe" "$gauge"
"$strip" --strip-all -o "$stage/Quillmore Demo.exe" "$demo"
"$strip" --strip-all -o "$stage/Find module.exe" "$finder"
crlf() { sed 's/\r$//; s/$/\r/' "$1" >"$2"; }
crlf "$readme" "$stage/Read me.txt"
crlf "$licence" "$stage/LICENSE.txt"
crlf "$notices" "$stage/Third-party notices.txt"
sed 's/\r$//' "$launcher" >"$stage/Start on Linux.sh"
chmod 755 "$stage" "$stage"/*.exe "$stage"/*.sh
chmod 644 "$stage"/*.txt
touch -d "@$epoch" "$stage" "$stage"/*

cd "$out"
entries=("$name/" "$name"/*) # the glob sorts byte-wise under LC_ALL=C
zip -X -q -9 "$name.zip" "${entries[@]}"

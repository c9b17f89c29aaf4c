#!/usr/bin/env bash
# What a release archive holds: one folder with the three programs, three texts and the Linux
# launcher, entries in name order dated at the commit's time; programs for the archive's
# machine, importing system DLLs only, stripped, with no path of the build in them, carrying the
# build's version (BUILD_DIR/quillmore-version.txt) and the manifest, the gauge and the demo the
# icon too; texts with CR LF line ends; the launcher as committed, with LF line ends and
# executable.
#
#   archive_contents_test.sh ARCHIVE SOURCE_DIR BUILD_DIR OBJDUMP
set -u
export LC_ALL=C TZ=UTC0
archive=$1 source_dir=$2 build_dir=$3 objdump=$4
failed=0
fail() { failed=1; echo "FAIL: $*"; }
pass() { echo "ok: $*"; }

# The version "M.abc" as the build wrote it, and the manifest's "M.a.b.c".
version_text=$(tr -d '\r\n' <"$build_dir/quillmore-version.txt") || exit 1
version_quad=$(printf '%s' "$version_text" | sed -E 's/^([0-9]+)\.([0-9])([0-9])([0-9])$/\1.\2.\3.\4/')
version_pattern=$(printf '%s' "$version_text" | sed 's/\./\\./g')

[ -f "$archive" ] || { echo "FAIL: no archive $archive"; exit 1; }
name=$(basename "$archive" .zip)
case $name in
  *-win64) machine=pei-x86-64 ;;
  *-win32) machine=pei-i386 ;;
  *) echo "FAIL: $name names no machine"; exit 1 ;;
esac
work=$(mktemp -d "${TMPDIR:-/tmp}/quill-archive-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Entries, in the order stored.
expected="$name/
$name/Find module.exe
$name/LICENSE.txt
$name/Quillmore Demo.exe
$name/Read me.txt
$name/Start on Linux.sh
$name/TAS Quillmore.exe
$name/Third-party notices.txt"
entries=$(zipinfo -1 "$archive")
[ "$entries" = "$expected" ] || fail "entries:
$entries"

# One date for all, the commit's (zip keeps local time in two-second steps; the build runs in UTC;
# zipinfo writes the day of the month without a leading zero).
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$source_dir" log -1 --format=%ct)}
want=$(date -u -d "@$(( (epoch + 1) / 2 * 2 ))" '+%Y %b %-d %H:%M:%S')
dates=$(zipinfo -v "$archive" | sed -n 's/^ *file last modified on (DOS date\/time): *//p' | sort -u)
[ "$dates" = "$want" ] || fail "entry dates $dates, expected $want"
extras=$(zipinfo -v "$archive" | sed -n 's/^ *length of extra field: *//p' | sort -u)
[ "$extras" = "0 bytes" ] || fail "extra fields in the entries: $extras"
[ "$failed" -eq 0 ] && pass "$name.zip: $(echo "$entries" | wc -l) entries in name order, all dated $want, no extra fields"

unzip -q "$archive" -d "$work" || { echo "FAIL: cannot unpack"; exit 1; }
dir=$work/$name

# Every DLL a program imports ships with Windows.
system_dlls=" kernel32.dll user32.dll gdi32.dll winmm.dll msvcrt.dll advapi32.dll shell32.dll ole32.dll "
pe_time=$(date -u -d "@$epoch" '+%a %b %e %H:%M:%S %Y')
for exe in "TAS Quillmore.exe" "Quillmore Demo.exe" "Find module.exe"; do
  f=$dir/$exe
  format=$("$objdump" -f "$f" | sed -n 's/.*file format //p')
  [ "$format" = "$machine" ] || fail "$exe: format $format, expected $machine"
  for dll in $("$objdump" -p "$f" | sed -n 's/^\tDLL Name: //p'); do
    lower=$(echo "$dll" | tr 'A-Z' 'a-z')
    case $system_dlls in *" $lower "*) ;; *) fail "$exe imports $dll" ;; esac
  done
  "$objdump" -h "$f" | grep -q '\.debug' && fail "$exe has debug sections"
  "$objdump" -t "$f" | grep -q '^no symbols' || fail "$exe keeps a symbol table"
  grep -q -F -e "$source_dir" -e "$build_dir" "$f" && fail "$exe holds a path of the build"
  stamp=$("$objdump" -p "$f" | sed -n 's/^Time\/Date\t*//p')
  [ "$stamp" = "$pe_time" ] || fail "$exe: PE time $stamp, expected the commit's $pe_time"
  version=$(wrestool -x --raw --type=16 "$f" | iconv -f UTF-16LE -t UTF-8 2>/dev/null | tr -c '[:print:]' ' ')
  echo "$version" | grep -Eq "FileVersion +$version_pattern .*ProductVersion +$version_pattern " || fail "$exe: version block $version"
  sizes="none, "
  # The launcher's helper is a console program that no pilot needs to find: no icon.
  if [ "$exe" != "Find module.exe" ]; then
    wrestool -x --type=14 --name=1 "$f" >"$work/icon.ico"
    sizes=$(icotool -l "$work/icon.ico" | sed -n 's/.*--width=\([0-9]*\) --height=\([0-9]*\).*/\1x\2/p' | tr '\n' ' ')
    # Every size Windows asks for, up to 300 % display scale.
    for want in 16 20 24 32 40 48 64 256; do
      case " $sizes" in *" ${want}x${want} "*) ;; *) fail "$exe: no ${want}-pixel icon in $sizes" ;; esac
    done
  fi
  manifest=$(wrestool -x --raw --type=24 "$f")
  case $manifest in *"version=\"$version_quad\""*'level="asInvoker"'*) ;; *) fail "$exe: manifest $manifest" ;; esac
  [ "$failed" -eq 0 ] && pass "$exe: $format, imports $("$objdump" -p "$f" | sed -n 's/^\tDLL Name: //p' | tr '\n' ' ')stripped, no build path, PE time $stamp, version $version_text, icon $sizes manifest"
done

for text in "Read me.txt" "LICENSE.txt" "Third-party notices.txt"; do
  f=$dir/$text
  lines=$(wc -l <"$f")
  crlf=$(grep -c $'\r$' "$f")
  [ "$lines" -gt 0 ] && [ "$crlf" -eq "$lines" ] || fail "$text: $crlf of $lines lines end in CR LF"
  [ -z "$(tail -c 2 "$f" | od -An -tx1 | tr -d ' ' | grep -v '^0d0a$')" ] || fail "$text: the last line has no CR LF"
done
grep -q -F 'Copyright (c) 2026 TAS Quillmore' "$dir/LICENSE.txt" || fail "LICENSE.txt: no holder line"
[ "$failed" -eq 0 ] && pass "texts end every line with CR LF; the licence names TAS Quillmore"

launcher=$dir/Start\ on\ Linux.sh
mode=$(zipinfo "$archive" "$name/Start on Linux.sh" | cut -c1-10)
[ "$mode" = -rwxr-xr-x ] || fail "Start on Linux.sh: mode $mode in the archive"
[ -x "$launcher" ] || fail "Start on Linux.sh: not executable once unpacked"
grep -q $'\r' "$launcher" && fail "Start on Linux.sh: CR in its lines"
cmp -s "$launcher" "$source_dir/packaging/start-on-linux.sh" || fail "Start on Linux.sh: not packaging/start-on-linux.sh"
[ "$(head -n 1 "$launcher")" = "#!/usr/bin/env bash" ] || fail "Start on Linux.sh: first line $(head -n 1 "$launcher")"
bash -n "$launcher" || fail "Start on Linux.sh: not valid bash"
[ "$failed" -eq 0 ] && pass "Start on Linux.sh: $mode, LF line ends, the committed script"
exit $failed

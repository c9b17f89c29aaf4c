#!/usr/bin/env bash
# scripts/deb-src-twin.sh over a table of apt folders made here: each case writes the folder's
# files, then the twin file it must leave (empty: no file at all). Run twice, the second run
# must leave the same file: its own file is not taken for a twin.
set -u -o pipefail
here=$(cd "$(dirname "$0")" && pwd)
twin=$here/../../scripts/deb-src-twin.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0 passed=0
key=/usr/share/keyrings/debian-archive-keyring.gpg

# Writes the lines after the first argument into the case's folder, at the path it names.
put() {
  local path=$dir/$1
  shift
  mkdir -p "$(dirname "$path")"
  printf '%s\n' "$@" >"$path"
}

# Runs the twin step on the case's folder twice and compares the stanzas it wrote with $expect.
check() {
  local name=$1 got out run
  for run in 1 2; do
    if ! out=$("$twin" "$dir" 2>&1); then
      echo "FAIL $name (run $run): the twin step failed: $out"
      failures=$((failures + 1))
      return
    fi
    got=
    [ -f "$dir/sources.list.d/quillmore-deb-src.sources" ] &&
      got=$(grep -v '^#' "$dir/sources.list.d/quillmore-deb-src.sources" | sed '/./,$!d')
    if [ "$got" != "$expect" ]; then
      echo "FAIL $name (run $run): wrote"
      printf '%s\n' "$got" | sed 's/^/    /'
      echo "  expected"
      printf '%s\n' "$expect" | sed 's/^/    /'
      failures=$((failures + 1))
      return
    fi
  done
  echo "ok   $name"
  passed=$((passed + 1))
}

new_case() {
  dir=$work/$1
  mkdir -p "$dir/sources.list.d"
}

stanza() { # URI SUITE COMPONENTS [SIGNED-BY]
  printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: %s\n' "$1" "$2" "$3"
  [ -n "${4:-}" ] && printf 'Signed-By: %s\n' "$4"
  return 0
}

new_case deb822-only
put sources.list.d/debian.sources \
  "Types: deb" "URIs: http://mirror.example/debian" "Suites: bookworm bookworm-updates" \
  "Components: main" "Signed-By: $key" "" \
  "Types: deb" "URIs: http://mirror.example/debian-security" "Suites: bookworm-security" \
  "Components: main" "Signed-By: $key"
expect=$(stanza http://mirror.example/debian bookworm main $key; echo
  stanza http://mirror.example/debian bookworm-updates main $key; echo
  stanza http://mirror.example/debian-security bookworm-security main $key)
check "deb822 .sources, several suites, Signed-By"

new_case one-line-only
put sources.list "deb http://mirror.example/debian bookworm main"
expect=$(stanza http://mirror.example/debian bookworm main)
check "classic sources.list as debootstrap writes it"

new_case both-formats
put sources.list "deb http://mirror.example/debian/ bookworm main contrib"
put sources.list.d/security.list "deb http://mirror.example/debian-security bookworm-security main"
put sources.list.d/debian.sources \
  "Types: deb" "URIs: http://mirror.example/debian" "Suites: bookworm" "Components: main"
expect=$(stanza http://mirror.example/debian bookworm "main contrib"; echo
  stanza http://mirror.example/debian-security bookworm-security main)
check "both formats, one entry in both, .list files"

new_case comments
put sources.list "# deb-src http://mirror.example/debian bookworm main" \
  "#deb http://mirror.example/debian trixie main" \
  "deb http://mirror.example/debian bookworm main # the archive" \
  "" "   "
put sources.list.d/debian.sources "# Types: deb-src" "Types: deb" \
  "# URIs: http://other.example/debian" "URIs: http://mirror.example/debian" \
  "Suites: bookworm-updates" "Components: main"
expect=$(stanza http://mirror.example/debian bookworm main; echo
  stanza http://mirror.example/debian bookworm-updates main)
check "commented lines count for nothing"

new_case options
put sources.list "deb [arch=amd64 signed-by=$key] http://mirror.example/debian bookworm main" \
  "deb [ arch=amd64,i386 ] http://mirror.example/debian bookworm-updates main non-free-firmware"
expect=$(stanza http://mirror.example/debian bookworm main $key; echo
  stanza http://mirror.example/debian bookworm-updates "main non-free-firmware")
check "options in brackets"

new_case has-twin
put sources.list "deb http://mirror.example/debian bookworm main" \
  "deb-src http://mirror.example/debian/ bookworm main"
put sources.list.d/debian.sources "Types: deb deb-src" "URIs: http://mirror.example/debian" \
  "Suites: bookworm-updates" "Components: main" "Signed-By: $key"
put sources.list.d/quillmore-deb-src.sources "Types: deb-src" \
  "URIs: http://mirror.example/debian" "Suites: bookworm" "Components: main"
expect=
check "every entry has its deb-src twin: nothing written, an old twin file removed"

new_case earlier-run
put sources.list.d/debian.sources \
  "Types: deb" "URIs: http://mirror.example/debian" "Suites: bookworm bookworm-updates" \
  "Components: main" "Signed-By: $key"
put sources.list.d/quillmore-deb-src.sources "# an earlier run" \
  "Types: deb-src" "URIs: http://mirror.example/debian" "Suites: bookworm bookworm-updates" \
  "Components: main" "Signed-By: $key"
expect=$(printf 'Types: deb-src\nURIs: http://mirror.example/debian\nSuites: bookworm bookworm-updates\nComponents: main\nSigned-By: %s' $key)
check "an earlier run's file that covers every entry is left as it is"

new_case earlier-run-short
put sources.list "deb http://mirror.example/debian bookworm main" \
  "deb http://mirror.example/debian-security bookworm-security main"
put sources.list.d/quillmore-deb-src.sources \
  "Types: deb-src" "URIs: http://mirror.example/debian" "Suites: bookworm" "Components: main"
expect=$(stanza http://mirror.example/debian bookworm main; echo
  stanza http://mirror.example/debian-security bookworm-security main)
check "an earlier run's file that lacks an entry is written anew"

new_case not-debian
put sources.list "deb http://mirror.example/debian bookworm main" \
  "deb [signed-by=/etc/apt/keyrings/example.gpg] https://packages.example.org/debian bookworm main" \
  "deb http://apt.example.org/repo stable main" \
  "deb http://mirror.example/debian bookworm-backports contrib"
put sources.list.d/off.sources "Types: deb" "URIs: http://mirror.example/debian" \
  "Suites: trixie" "Components: main" "Enabled: no"
put sources.list.d/inline.sources "Types: deb" "URIs: https://repo.example.net/debian" \
  "Suites: bookworm" "Components: main" "Signed-By:" " -----BEGIN PGP PUBLIC KEY BLOCK-----" \
  " ." " -----END PGP PUBLIC KEY BLOCK-----"
put sources.list.d/notes.txt "deb http://mirror.example/debian sid main"
expect=$(stanza http://mirror.example/debian bookworm main)
check "other repositories, disabled entries and other files left out"

new_case empty
expect=
check "no sources at all"

echo "$passed passed, $failures failed"
[ $failures -eq 0 ]

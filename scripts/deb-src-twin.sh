#!/usr/bin/env bash
# Gives apt a deb-src twin of the machine's own Debian entries, for Debian's libpng1.6 source:
#
#   scripts/deb-src-twin.sh APT_DIR      (APT_DIR is /etc/apt on the machine itself)
#
# Reads APT_DIR/sources.list and APT_DIR/sources.list.d/*.list (one-line format) and *.sources
# (deb822), and writes APT_DIR/sources.list.d/quillmore-deb-src.sources: a deb-src entry for every
# Debian deb entry that has no deb-src entry of the same URI and suite. When none is missing the
# file is removed; a file of its own from an earlier run that still covers every entry is left as
# it is. The other files are only read. A Debian entry is one whose URI ends in
# /debian or /debian-security, with the main component, signed by Debian's archive keyring or
# by apt's default keys; other repositories are left out.
set -eu -o pipefail
apt_dir=${1:?usage: deb-src-twin.sh APT_DIR}
out=$apt_dir/sources.list.d/quillmore-deb-src.sources

files=()
[ -f "$apt_dir/sources.list" ] && files+=("$apt_dir/sources.list")
for f in "$apt_dir"/sources.list.d/*.list "$apt_dir"/sources.list.d/*.sources; do
  [ -f "$f" ] && [ "$f" != "$out" ] && files+=("$f")
done

# The twin entries the files in $@ lack, as deb822 stanzas (none: nothing printed).
missing_twins() {
  [ $# -gt 0 ] || return 0
  awk '
    # One record per type, URI and suite of an entry: type, URI (no trailing slash), suite,
    # components, Signed-By ("<inline>" for a key written into the entry).
    function emit(types, uris, suites, comps, signed,   T, U, S, nt, nu, ns, t, u, s, uri) {
      nt = split(types, T, " "); nu = split(uris, U, " "); ns = split(suites, S, " ")
      for (t = 1; t <= nt; t++) for (u = 1; u <= nu; u++) for (s = 1; s <= ns; s++) {
        uri = U[u]; sub(/\/+$/, "", uri)
        n++; rtype[n] = T[t]; ruri[n] = uri; rsuite[n] = S[s]; rcomps[n] = comps; rsigned[n] = signed
      }
    }
    function flush() {
      if (f["types"] != "" && tolower(f["enabled"]) != "no") {
        emit(f["types"], f["uris"], f["suites"], f["components"], f["signed-by"])
      }
      delete f; last = ""
    }
    function trim(s) { gsub(/^[ \t]+|[ \t]+$/, "", s); return s }
    FNR == 1 { if (deb822) { flush() } deb822 = FILENAME ~ /\.sources$/ }
    deb822 {
      if ($0 ~ /^#/) { next }
      if ($0 ~ /^[ \t]*$/) { flush(); next }
      if ($0 ~ /^[ \t]/) { if (last == "signed-by") { f[last] = "<inline>" } else if (last != "") { f[last] = f[last] " " trim($0) } next }
      i = index($0, ":"); if (i == 0) { next }
      last = tolower(trim(substr($0, 1, i - 1))); f[last] = trim(substr($0, i + 1))
      next
    }
    {
      sub(/#.*/, "")
      if (NF < 3 || ($1 != "deb" && $1 != "deb-src")) { next }
      signed = ""; k = 2
      if ($2 ~ /^\[/) {
        opts = ""
        for (; k <= NF; k++) { opts = opts " " $k; if ($k ~ /\]$/) { k++; break } }
        gsub(/\[|\]/, " ", opts)
        no = split(opts, O, " ")
        for (j = 1; j <= no; j++) { if (O[j] ~ /^signed-by=/) { signed = substr(O[j], 11) } }
      }
      uri = $k; suite = $(k + 1); comps = ""
      for (j = k + 2; j <= NF; j++) { comps = comps (comps == "" ? "" : " ") $j }
      if (uri != "" && suite != "") { emit($1, uri, suite, comps, signed) }
    }
    END {
      if (deb822) { flush() }
      for (i = 1; i <= n; i++) { if (rtype[i] == "deb-src") { has_src[ruri[i], rsuite[i]] = 1 } }
      for (i = 1; i <= n; i++) {
        if (rtype[i] != "deb" || ruri[i] !~ /\/debian(-security)?$/) { continue }
        if ((" " rcomps[i] " ") !~ / main /) { continue }
        if (rsigned[i] != "" && rsigned[i] !~ /^\/usr\/share\/keyrings\/debian-archive-/) { continue }
        if ((ruri[i], rsuite[i]) in has_src) { continue }
        has_src[ruri[i], rsuite[i]] = 1
        printf "\nTypes: deb-src\nURIs: %s\nSuites: %s\nComponents: %s\n", ruri[i], rsuite[i], rcomps[i]
        if (rsigned[i] != "") { printf "Signed-By: %s\n", rsigned[i] }
      }
    }' "$@"
}

twins=$(missing_twins "${files[@]}")
if [ -n "$twins" ] && [ -f "$out" ] && [ -z "$(missing_twins "${files[@]}" "$out")" ]; then
  echo "deb-src-twin: $out already gives every Debian entry its deb-src entry"
  exit 0
fi

if [ -z "$twins" ]; then
  if [ -f "$out" ]; then
    rm -f "$out"
    echo "deb-src-twin: every Debian entry has its deb-src entry; removed $out"
  else
    echo "deb-src-twin: every Debian entry has its deb-src entry; nothing added"
  fi
  exit 0
fi
mkdir -p "$(dirname "$out")"
{
  echo "# TAS Quillmore's scripts/setup.sh: deb-src twins of this machine's Debian entries, for"
  echo "# Debian's libpng1.6 source. Delete this file (then apt-get update) to undo."
  printf '%s\n' "$twins"
} >"$out.tmp"
mv "$out.tmp" "$out"
echo "deb-src-twin: $(grep -c '^Types: deb-src' "$out") deb-src entries in $out"

#!/usr/bin/env bash
# Fetches Dear ImGui's Debian source package and unpacks it into .cache/imgui/ (git
# ignores /.cache/). The prebuilt Debian library uses 16-bit characters, so we build
# it ourselves with 32-bit ones.
#
# apt runs with its own source list, lists and cache below .cache/apt/, so the
# machine's apt configuration is never changed. The source entry is derived from the
# machine's configured Debian archive entry at run time (no host name lives here).
# Idempotent: quiet when the stamp of an earlier unpack is present.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"
cache="$root/.cache"
dest="$cache/imgui"
stamp="$dest/.halvic-unpacked"
want_upstream="1.86"

# Already unpacked: touch nothing (the folder may belong to root from an earlier run).
if [ -f "$dest/imgui.cpp" ] && grep -q "^$want_upstream" "$stamp" 2>/dev/null; then
  exit 0
fi

die() { echo "fetch_imgui: $*" >&2; exit 1; }
command -v apt-get >/dev/null || die "apt-get not found"
command -v dpkg-source >/dev/null || die "dpkg-source not found (install dpkg-dev)"
mkdir -p "$cache" 2>/dev/null || die "cannot create $cache"
[ -w "$cache" ] || die "$cache is not writable by $(id -un); remove it or run as its owner"

own="$cache/apt"
mkdir -p "$own/parts" "$own/lists/partial" "$own/cache/archives/partial" "$own/src"

# Print "URIS<TAB>SIGNED-BY" of the first Debian entry whose Suites hold exactly
# "bookworm" (the main archive; security and updates use other suite names). Reads
# deb822 .sources files, then one-line sources.list entries. An inline Signed-By key
# keeps its continuation lines.
find_entry() {
  local f out
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    out="$(awk '
      function flush() {
        if (types ~ /(^| )deb( |$)/ && suites ~ /(^| )bookworm( |$)/ && uris != "" && enabled !~ /^[Nn][Oo]/) {
          printf "%s\t%s\n", uris, signed; done = 1; exit
        }
        types = ""; suites = ""; uris = ""; signed = ""; enabled = ""; field = ""
      }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      /^[ \t]/ {
        if (field == "signed-by") { line = $0; sub(/^[ \t]+/, "", line); signed = signed "\n " line }
        next
      }
      {
        key = tolower($0); sub(/:.*/, "", key)
        val = $0; sub(/^[^:]*:[ \t]*/, "", val); sub(/[ \t]+$/, "", val)
        field = key
        if (key == "types") types = val
        else if (key == "suites") suites = val
        else if (key == "uris") uris = val
        else if (key == "signed-by") signed = val
        else if (key == "enabled") enabled = val
      }
      END { if (!done) flush() }
    ' "$f")"
    if [ -n "$out" ]; then printf '%s\n' "$out"; return 0; fi
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    out="$(awk '
      /^[ \t]*deb[ \t]/ {
        signed = ""; line = $0
        if (match(line, /\[[^]]*\]/)) {
          opts = substr(line, RSTART + 1, RLENGTH - 2)
          line = substr(line, 1, RSTART - 1) substr(line, RSTART + RLENGTH)
          n = split(opts, o, /[ \t]+/)
          for (i = 1; i <= n; i++) if (tolower(o[i]) ~ /^signed-by=/) { signed = o[i]; sub(/^[^=]*=/, "", signed) }
        }
        n = split(line, w, /[ \t]+/); j = 0
        for (i = 1; i <= n; i++) if (w[i] != "") { j++; t[j] = w[i] }
        if (j >= 3 && t[3] == "bookworm") { printf "%s\t%s\n", t[2], signed; exit }
      }
    ' "$f")"
    if [ -n "$out" ]; then printf '%s\n' "$out"; return 0; fi
  done
  return 1
}

entry="$(find_entry)" || die "no Debian entry with suite 'bookworm' in /etc/apt/sources.list{,.d}"
uris="${entry%%$'\t'*}"
signed="${entry#*$'\t'}"
[ -n "$uris" ] || die "the bookworm entry has no URIs"

{
  echo "Types: deb-src"
  echo "URIs: $uris"
  echo "Suites: bookworm"
  echo "Components: main"
  if [ -n "$signed" ]; then echo "Signed-By: $signed"; fi
} > "$own/parts/src.sources"

apt_opts=(
  -o Dir::Etc::SourceList=/dev/null
  -o Dir::Etc::SourceParts="$own/parts"
  -o Dir::State::Lists="$own/lists"
  -o Dir::Cache="$own/cache"
)
if [ "$(id -u)" -eq 0 ]; then
  # apt downloads as the unprivileged _apt user; it must be able to write our folders.
  if getent passwd _apt >/dev/null; then
    chown -R _apt:root "$own/lists" "$own/cache" "$own/src" 2>/dev/null || true
  fi
fi

echo "fetch_imgui: fetching the imgui source package"
log="$own/apt.log"
if ! apt-get "${apt_opts[@]}" -q update >"$log" 2>&1; then
  cat "$log" >&2; die "apt-get update with the derived deb-src entry failed"
fi
if ! (cd "$own/src" && apt-get "${apt_opts[@]}" -q source --download-only imgui) >"$log" 2>&1; then
  cat "$log" >&2; die "apt-get source imgui failed"
fi

dsc="$(ls -1 "$own/src"/imgui_*.dsc 2>/dev/null | sort -V | tail -n 1 || true)"
[ -n "$dsc" ] || die "no imgui .dsc was downloaded"
version="$(basename "$dsc" .dsc)"; version="${version#imgui_}"
case "${version#*:}" in
  "$want_upstream"*) ;;
  *) die "expected imgui $want_upstream, the archive has $version" ;;
esac

# Unpack beside the destination, then swap it in, so a failed run leaves no half tree.
tmp="$(mktemp -d "$cache/imgui.tmp.XXXXXX")"
trap 'rm -rf "$tmp"' EXIT
# apt has already checked the files against the archive's signed index.
if ! dpkg-source -q -x "$dsc" "$tmp/src" >"$tmp/log" 2>&1; then
  cat "$tmp/log" >&2; die "dpkg-source -x failed"
fi
[ -f "$tmp/src/imgui.cpp" ] || die "unpacked source lacks imgui.cpp"
echo "$version" > "$tmp/src/.halvic-unpacked"
rm -rf "$dest"
mv "$tmp/src" "$dest"
echo "fetch_imgui: imgui $version unpacked into .cache/imgui"

#!/usr/bin/env bash
# Fetches the Debian source packages of the libraries that the UEFI image is built from, into
# DEST (a folder of the build tree), through a private apt configuration: its own sources list
# (the machine's deb entries, as deb-src), its own lists and cache folders. The machine's apt
# configuration is read, never changed. Each package is unpacked with Debian's patches into
# DEST/<package>, and a stamp records it: a second run fetches nothing.
# Usage: fetch-sources.sh DEST PACKAGE...
set -euo pipefail
dest=$1
shift
mkdir -p "$dest"
dest=$(cd "$dest" && pwd)
apt_dir=$dest/apt

fail() { echo "fetch-sources: $*" >&2; exit 1; }

missing=()
for pkg in "$@"; do
  [ -f "$dest/$pkg.stamp" ] && [ -d "$dest/$pkg" ] || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0
command -v dpkg-source >/dev/null || fail "dpkg-source is missing (package dpkg-dev)"

# The private sources list: every deb entry of the machine's own lists, as deb-src.
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d" "$apt_dir/preferences.d"
: >"$apt_dir/sources.list"
{
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    sed -n 's/^[[:space:]]*deb\([[:space:]]\)/deb-src\1/p' "$file"
  done
} >>"$apt_dir/sources.list"
for file in /etc/apt/sources.list.d/*.sources; do
  [ -f "$file" ] || continue
  # deb822 stanzas: the binary type becomes the source type, the rest is kept.
  awk 'BEGIN { RS = ""; ORS = "\n\n" }
       /(^|\n)Types:[^\n]*deb([ \n]|$)/ && !/(^|\n)Enabled:[ ]*no/ {
         gsub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' \
    "$file" >"$apt_dir/sources.list.d/$(basename "$file")"
done
if ! grep -qs '^deb-src' "$apt_dir/sources.list" && ! grep -qs '^Types: deb-src' "$apt_dir"/sources.list.d/*.sources; then
  fail "the machine's apt configuration has no deb entries to take the source packages from"
fi

apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
  -o "Dir::Etc::PreferencesParts=$apt_dir/preferences.d"
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
  -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache=" -o "APT::Sandbox::User=root")

if [ ! -f "$apt_dir/lists.stamp" ]; then
  echo "fetch-sources: reading the source lists of the archive" >&2
  if ! apt-get "${apt_opts[@]}" -q update >"$apt_dir/update.log" 2>&1 || grep -q '^\(W\|E\): Failed to fetch' "$apt_dir/update.log"; then
    cat "$apt_dir/update.log" >&2
    fail "the Debian archive cannot be reached (see above); the UEFI libraries need its source packages"
  fi
  touch "$apt_dir/lists.stamp"
fi

mkdir -p "$dest/download"
for pkg in "${missing[@]}"; do
  echo "fetch-sources: $pkg" >&2
  rm -rf "$dest/$pkg" "$dest/$pkg.unpack"
  # The newest version first; when its files cannot be had (a mirror without the security pool,
  # say), the older versions the archive lists. When only Debian's patch file is missing, the
  # upstream tarball is unpacked alone, and a warning says so.
  got="" orig=""
  : >"$dest/$pkg.log"
  for version in $(apt-cache "${apt_opts[@]}" showsrc "$pkg" 2>/dev/null | awk '/^Version:/ { print $2 }'); do
    plain=${version#*:}
    if (cd "$dest/download" && apt-get "${apt_opts[@]}" -q --download-only source "$pkg=$version") >>"$dest/$pkg.log" 2>&1 \
        && [ -f "$dest/download/${pkg}_$plain.dsc" ]; then
      got=$dest/download/${pkg}_$plain.dsc
      break
    fi
    upstream=${plain%-*}
    orig=$(ls "$dest/download/${pkg}_$upstream".orig.tar.* 2>/dev/null | grep -v '\.asc$' | head -1 || true)
    [ -n "$orig" ] && break
  done
  rm -rf "$dest/$pkg.unpack"
  mkdir -p "$dest/$pkg.unpack"
  if [ -n "$got" ]; then
    (cd "$dest/$pkg.unpack" && dpkg-source --no-check -x "$got" src) >>"$dest/$pkg.log" 2>&1 \
      || { cat "$dest/$pkg.log" >&2; fail "cannot unpack $got"; }
    name=$(basename "$got" .dsc)
  elif [ -n "$orig" ]; then
    echo "fetch-sources: WARNING: $pkg's Debian patches cannot be fetched; $(basename "$orig") is used alone" >&2
    mkdir -p "$dest/$pkg.unpack/src"
    tar -xf "$orig" -C "$dest/$pkg.unpack/src" --strip-components=1 >>"$dest/$pkg.log" 2>&1 \
      || { cat "$dest/$pkg.log" >&2; fail "cannot unpack $orig"; }
    name="$(basename "$orig") (upstream only)"
  else
    cat "$dest/$pkg.log" >&2
    fail "cannot fetch the source package $pkg from the Debian archive (see above)"
  fi
  mv "$dest/$pkg.unpack/src" "$dest/$pkg"
  rm -rf "$dest/$pkg.unpack"
  echo "$name" >"$dest/$pkg.stamp"
done

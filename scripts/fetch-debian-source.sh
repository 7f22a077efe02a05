#!/bin/sh
# Fetches and unpacks one Debian source package into DEST/source, with
# apt-get source through a sources list, package lists and cache of its own
# under DEST/apt: /etc/apt and the machine's package lists stay untouched.
# The archive and release are those the machine installs its Debian packages
# from (Debian's main archive when apt knows none).
#   sh scripts/fetch-debian-source.sh PACKAGE DEST
#   sh scripts/fetch-debian-source.sh --version PACKAGE... DEST
# --version fetches nothing: it prints the source version apt-get source
# would fetch of each PACKAGE, one a line in the order given. It keeps its
# package lists in DEST/apt, so a later ask downloads only what changed.
set -eu
version_only=""
if [ "${1:-}" = --version ]; then
  version_only=1
  shift
fi
[ $# -ge 2 ] || { echo "usage: fetch-debian-source.sh [--version] PACKAGE... DEST" >&2; exit 2; }
[ -n "$version_only" ] || [ $# -eq 2 ] ||
  { echo "fetch-debian-source.sh: one PACKAGE at a time, or --version" >&2; exit 2; }
package=$1
# All but the last argument, which is DEST (package names have no spaces).
packages=""
while [ $# -gt 1 ]; do
  packages="$packages $1"
  shift
done
dest=$1
# apt reads relative Dir:: paths from under /etc/apt.
mkdir -p "$dest"
dest=$(cd "$dest" && pwd)

apt_dir="$dest/apt"
if [ -z "$version_only" ]; then
  rm -rf "$apt_dir" "$dest/source" "$dest/unpack"
  mkdir -p "$dest/unpack"
fi
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d"

# "500 http://deb.debian.org/debian bookworm/main amd64 Packages": the first
# release of main that is neither an update nor a security suite.
archive=$(apt-cache policy 2>/dev/null |
  awk '$2 ~ /^https?:\/\// && $3 ~ /^[a-z]+\/main$/ && $2 !~ /security/ { split($3, s, "/"); print $2, s[1]; exit }')
if [ -z "$archive" ]; then
  . /etc/os-release
  archive="http://deb.debian.org/debian ${VERSION_CODENAME:-bookworm}"
fi
set -- $archive
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $1 $2 main" \
  > "$apt_dir/sources.list"

# As root apt would download as its own unprivileged user, who cannot write
# here; the private lists keep the download away from the system's anyway.
apt_private() {
  tool=$1
  shift
  "$tool" -q \
    -o Dir::Etc::SourceList="$apt_dir/sources.list" \
    -o Dir::Etc::SourceParts="$apt_dir/sources.list.d" \
    -o Dir::State::Lists="$apt_dir/lists" \
    -o Dir::Cache="$apt_dir/cache" \
    -o APT::Sandbox::User="$(id -un)" \
    "$@"
}

if [ -n "$version_only" ]; then
  # Unreached, apt-get update warns and keeps the old lists, which would
  # answer with versions the archive may no longer have: that is a failure.
  # No retries: a caller without the archive has a fallback of its own.
  apt_private apt-get update --error-on=any -o Acquire::Retries=0 >"$apt_dir/update.log" 2>&1 ||
    { cat "$apt_dir/update.log" >&2; exit 1; }
  # The highest version of the source package itself, as apt-get source
  # --only-source picks it (not a binary package's source of another name).
  for p in $packages; do
    version=$(apt_private apt-cache showsrc --only-source "$p" 2>/dev/null |
      awk -v p="$p" '/^Package:/ { ours = ($2 == p) } ours && /^Version:/ { print $2 }' |
      while read -r v; do
        if [ -z "${best:-}" ] || dpkg --compare-versions "$v" gt "$best"; then best=$v; fi
        echo "$best"
      done | tail -n1)
    [ -n "$version" ] || { echo "no source package $p in the archive" >&2; exit 1; }
    echo "$version"
  done
  exit 0
fi

apt_private apt-get update >"$apt_dir/update.log" 2>&1 || { cat "$apt_dir/update.log" >&2; exit 1; }
(cd "$dest/unpack" && apt_private apt-get source --only-source "$package") >"$apt_dir/source.log" 2>&1 ||
  { cat "$apt_dir/source.log" >&2; exit 1; }
# The one folder that dpkg-source unpacked, patches applied.
for unpacked in "$dest"/unpack/*/; do
  mv "$unpacked" "$dest/source"
  break
done
[ -d "$dest/source" ] || { echo "no source of $package was unpacked" >&2; exit 1; }
echo "$package: $(head -n1 "$dest/source/debian/changelog")"

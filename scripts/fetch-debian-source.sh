#!/bin/sh
# Fetches and unpacks one Debian source package into DEST/source, with
# apt-get source through a sources list, package lists and cache of its own
# under DEST/apt: /etc/apt and the machine's package lists stay untouched.
# The archive and release are those the machine installs its Debian packages
# from (Debian's main archive when apt knows none).
#   sh scripts/fetch-debian-source.sh PACKAGE DEST
set -eu
package=$1
dest=$2

apt_dir="$dest/apt"
rm -rf "$apt_dir" "$dest/source" "$dest/unpack"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d" \
  "$dest/unpack"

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
apt_get() {
  apt-get -q \
    -o Dir::Etc::SourceList="$apt_dir/sources.list" \
    -o Dir::Etc::SourceParts="$apt_dir/sources.list.d" \
    -o Dir::State::Lists="$apt_dir/lists" \
    -o Dir::Cache="$apt_dir/cache" \
    -o APT::Sandbox::User="$(id -un)" \
    "$@"
}

apt_get update >"$apt_dir/update.log" 2>&1 || { cat "$apt_dir/update.log" >&2; exit 1; }
(cd "$dest/unpack" && apt_get source --only-source "$package") >"$apt_dir/source.log" 2>&1 ||
  { cat "$apt_dir/source.log" >&2; exit 1; }
# The one folder that dpkg-source unpacked, patches applied.
for unpacked in "$dest"/unpack/*/; do
  mv "$unpacked" "$dest/source"
  break
done
[ -d "$dest/source" ] || { echo "no source of $package was unpacked" >&2; exit 1; }
echo "$package: $(head -n1 "$dest/source/debian/changelog")"

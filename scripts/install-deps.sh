#!/bin/sh
# Installs the Debian packages that building and testing need, only those
# missing. As root it runs apt-get itself, through sudo where that works
# without a password; otherwise it prints the command to run and stops.
set -eu
# dpkg-dev (dpkg-shlibdeps) and file: the Debian package's dependencies are
# derived from its libraries. libcpp-httplib-dev and nlohmann-json3-dev: the
# HTTP host, tesserin-serve.
# The 32-bit Windows build and its tests under wine: mingw-w64 with the win32
# thread model, wine with its 32-bit half (an i386 package, so dpkg learns
# that architecture first), and clang with lld for the test host that has
# the Windows compiler's ABI. dpkg-dev also unpacks Debian's libjpeg-turbo
# source for the Windows JPEG library. nginx-light: the test of several
# tesserin-serve nodes behind a load balancer. Further packages may be named
# as arguments.
packages="cmake g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
libgdal-dev libproj-dev gdal-bin libturbojpeg0-dev dpkg-dev file libcpp-httplib-dev nlohmann-json3-dev \
g++-mingw-w64-i686-win32 wine wine32:i386 clang lld nginx-light $*"
missing=""
for p in $packages; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  run=""
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  run="sudo"
else
  echo "Missing packages:$missing" >&2
  echo "Run:  sudo dpkg --add-architecture i386 && sudo apt-get update &&" \
       "sudo apt-get install -y --no-install-recommends$missing" >&2
  exit 1
fi
echo "Installing:$missing"
case " $missing " in
  *:i386*)
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
      $run dpkg --add-architecture i386
    fi ;;
esac
$run env DEBIAN_FRONTEND=noninteractive apt-get update -q
$run env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing

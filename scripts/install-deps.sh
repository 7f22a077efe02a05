#!/bin/sh
# Installs the Debian packages that one kind of work needs, only those
# missing. As root it runs apt-get itself, through sudo where that works
# without a password; otherwise it prints the command to run and stops.
#
#   sh scripts/install-deps.sh [--list] [PROFILE|PACKAGE]...
#
# Each argument is a profile or a further package; with no profile given,
# the build profile. --list prints the packages, one a line, and installs
# nothing. The profiles:
#
#   build    what building the shipped tree and packaging it need, and all
#            that make install, make package and make demo install: the
#            compiler and CMake, GDAL with PROJ and TurboJPEG for the chart
#            and JPEG libraries, nlohmann-json for the HTTP host
#            tesserin-serve, and dpkg-dev (dpkg-shlibdeps) with file for the
#            Debian packages' dependencies
#   test     the tests: GoogleTest with gMock, cpp-httplib for the HTTP
#            tests' client, nginx-light for the test of several
#            tesserin-serve nodes behind a load balancer, and gdal-bin, whose
#            gdaltransform the viewer page's browser test checks against
#   bench    the benchmarks: Google Benchmark, and gdal-bin, whose
#            gdal_translate the whole-process benchmark runs against
#   windows  the Windows build and its tests under wine: mingw-w64 for
#            32 and 64 bits with the posix thread model (GDAL needs
#            std::mutex), wine with its 32-bit half (an i386 package, so dpkg
#            learns that architecture first) and wine64; clang with lld for
#            the test host that has the Windows compiler's ABI; and what
#            cross-building GDAL, PROJ, sqlite3 and libjpeg-turbo from
#            Debian's sources needs (scripts/build-windows-deps.sh): dpkg-dev
#            and xz-utils to unpack them, the archive's keyring, tcl and the
#            native gcc for sqlite3's amalgamation and the sqlite3 shell that
#            builds PROJ's database; gdal-bin, which makes the charts the
#            Windows chart library must refuse
#   fuzz     make fuzz on top of the tests: Debian's clang, its sanitizer and
#            libFuzzer runtimes, and llvm for llvm-symbolizer, which names the
#            lines of a crash
#
# A server admin's make install thus installs no wine, mingw, clang,
# GoogleTest, benchmark or browser.
set -eu
build_packages="cmake g++ make pkg-config libgdal-dev libproj-dev libturbojpeg0-dev \
nlohmann-json3-dev dpkg-dev file"
test_packages="libgtest-dev libgmock-dev libcpp-httplib-dev nginx-light gdal-bin"
bench_packages="libbenchmark-dev gdal-bin"
windows_packages="cmake make gcc dpkg-dev xz-utils debian-archive-keyring tcl \
g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix \
wine wine32:i386 wine64 clang lld gdal-bin"
fuzz_packages="$test_packages clang libclang-rt-dev llvm"

list=""
profiles=""
packages=""
for word in "$@"; do
  case "$word" in
    --list) list=1 ;;
    build) packages="$packages $build_packages"; profiles=1 ;;
    test) packages="$packages $build_packages $test_packages"; profiles=1 ;;
    bench) packages="$packages $build_packages $bench_packages"; profiles=1 ;;
    windows) packages="$packages $windows_packages"; profiles=1 ;;
    fuzz) packages="$packages $build_packages $fuzz_packages"; profiles=1 ;;
    -*) echo "install-deps.sh: unknown option '$word'" >&2; exit 2 ;;
    *) packages="$packages $word" ;;
  esac
done
[ -n "$profiles" ] || packages="$build_packages $packages"
# Each package once, in the order first named.
packages=$(printf '%s\n' $packages | awk '!seen[$0]++')

if [ -n "$list" ]; then
  printf '%s\n' $packages
  exit 0
fi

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
  case " $missing " in
    *:i386*) add_i386="sudo dpkg --add-architecture i386 && " ;;
    *) add_i386="" ;;
  esac
  echo "Run:  ${add_i386}sudo apt-get update &&" \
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

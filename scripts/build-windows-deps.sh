#!/bin/sh
# Cross-builds what PLANIMO.dll and JPEG5.dll link, static, for one Windows
# architecture, from Debian's source packages: sqlite3, PROJ with its
# proj.db, GDAL (on its own copies of libtiff, libgeotiff, libpng, libjpeg,
# zlib, giflib and json-c, with only the drivers the chart library
# registers) and libjpeg-turbo's TurboJPEG. The compilers are mingw-w64's of
# the posix thread model: GDAL needs std::mutex, which the win32 model's
# libstdc++ lacks.
#
#   sh scripts/build-windows-deps.sh i686|x86_64
#
# The result is a prefix in a cache outside the tree,
#   ${TESSERIN_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tesserin}/windows-deps/ARCH-KEY/
# whose KEY hashes the four source versions, this script (its build options)
# and the compilers' versions. A complete prefix is used as it is; an
# incomplete one is never seen, being built under another name and renamed
# into place once its stamp is written. Without Debian's archive the newest
# complete prefix of ARCH is used. A consumer includes
# PREFIX/tesserin-windows-deps.cmake (cmake/windows_deps.cmake does).
#
# The prefix is the last line on stdout. Progress goes to stderr, and each
# step's output to its log in the work folder (${TMPDIR:-/tmp}/deps-work-ARCH-*),
# whose end is shown when the step fails; only the logs are kept then.
#   JOBS=N      jobs of each build (default: all processors)
#   KEEP_WORK=1 keep the whole work folder, sources and build trees
set -eu

usage() {
  echo "usage: sh scripts/build-windows-deps.sh i686|x86_64" >&2
  exit 2
}
[ $# -eq 1 ] || usage
arch=$1
case "$arch" in
  i686) debian_arch=i686 ;;
  x86_64) debian_arch=x86-64 ;;
  *) usage ;;
esac

scripts=$(cd "$(dirname "$0")" && pwd)
this_script="$scripts/$(basename "$0")"
packages="sqlite3 proj gdal libjpeg-turbo"
cache_dir="${TESSERIN_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tesserin}/windows-deps"
triple=$arch-w64-mingw32
cc=$triple-gcc-posix
cxx=$triple-g++-posix
jobs=${JOBS:-$(nproc)}
# The stamp is written last: a prefix without it is no prefix.
stamp=.complete

say() {
  echo "build-windows-deps $arch: $*" >&2
}

fail() {
  say "$*"
  exit 1
}

for tool in "$cc" "$cxx" cmake make tclsh cc dpkg-source; do
  command -v "$tool" >/dev/null 2>&1 ||
    fail "$tool is missing: sh scripts/install-deps.sh windows installs what this needs"
done

# What the compilers are: Debian's mingw-w64 names its version only "12-posix",
# so the versions of the packages that hold it and its runtime say more.
compiler_identity() {
  "$cc" --version | head -n1
  "$cxx" --version | head -n1
  dpkg-query -W -f='${Package} ${Version}\n' "gcc-mingw-w64-$debian_arch-posix" \
    "g++-mingw-w64-$debian_arch-posix" "mingw-w64-$debian_arch-dev" 2>/dev/null || true
}

# "sqlite3 3.40.1-2+deb12u2", one line a package, from the archive's lists.
query_versions() {
  apt_dir="$cache_dir/apt-$arch"
  mkdir -p "$apt_dir"
  sh "$scripts/fetch-debian-source.sh" --version $packages "$apt_dir" \
    >"$apt_dir/versions" 2>"$apt_dir/versions.err" || return 1
  printf '%s\n' $packages | paste -d' ' - "$apt_dir/versions"
}

newest_complete_prefix() {
  ls -1dt "$cache_dir/$arch"-*/"$stamp" 2>/dev/null | head -n1 | sed "s|/$stamp\$||"
}

if ! versions=$(query_versions); then
  prefix=$(newest_complete_prefix)
  [ -n "$prefix" ] || {
    cat "$cache_dir/apt-$arch/versions.err" >&2
    fail "cannot ask Debian's archive for the source versions, and no prefix was built before"
  }
  say "cannot ask Debian's archive for the source versions" \
      "($(tail -n1 "$cache_dir/apt-$arch/versions.err")); using the newest prefix built before"
  echo "$prefix"
  exit 0
fi
key=$({ echo "$versions"; cat "$this_script"; compiler_identity; } | sha256sum | cut -c1-12)
prefix="$cache_dir/$arch-$key"
if [ -f "$prefix/$stamp" ]; then
  say "cached"
  echo "$prefix"
  exit 0
fi

# A build killed outright leaves its stage and its work folder behind: those
# of a pid that is gone are removed.
for old in "$cache_dir/.$arch"-*.stage-*; do
  [ -d "$old" ] || continue
  kill -0 "${old##*.stage-}" 2>/dev/null || rm -rf "$old"
done
for old in "${TMPDIR:-/tmp}/deps-work-$arch"-*; do
  [ -f "$old/build-windows-deps.pid" ] || continue
  kill -0 "$(cat "$old/build-windows-deps.pid")" 2>/dev/null || rm -rf "$old"
done

stage="$cache_dir/.$arch-$key.stage-$$"
mkdir -p "$stage/lib" "$stage/include" "$stage/licenses"
work=$(mktemp -d "${TMPDIR:-/tmp}/deps-work-$arch-XXXXXX")
echo $$ >"$work/build-windows-deps.pid"
mkdir -p "$work/logs" "$work/src" "$work/build"
succeeded=""
finish() {
  # A step still running in the background writes into the stage.
  wait 2>/dev/null || true
  rm -rf "$stage"
  if [ -n "$succeeded" ] && [ -z "${KEEP_WORK:-}" ]; then
    rm -rf "$work"
  elif [ -z "${KEEP_WORK:-}" ]; then
    rm -rf "$work/src" "$work/build"
    say "the logs are in $work/logs"
  else
    rm -f "$work/build-windows-deps.pid"
    say "the work folder is kept: $work"
  fi
}
trap finish EXIT
trap 'exit 130' INT TERM HUP

# step NAME FUNCTION: runs FUNCTION with errexit, its output in NAME's log;
# shows the log's end when it fails. Not called as a condition, which would
# turn errexit off inside.
step() {
  name=$1
  shift
  log="$work/logs/$name.log"
  started=$(date +%s)
  set +e
  (set -e; "$@") >"$log" 2>&1
  status=$?
  set -e
  if [ "$status" -ne 0 ]; then
    say "$name failed; the end of $log:"
    tail -n 40 "$log" >&2
    return "$status"
  fi
  say "$name: $(($(date +%s) - started)) s"
}

source_of() {
  echo "$work/src/$1/source"
}

fetch_one() {
  sh "$scripts/fetch-debian-source.sh" "$1" "$work/src/$1"
  fetched=$(dpkg-parsechangelog -l "$(source_of "$1")/debian/changelog" -S Version)
  expected=$(echo "$versions" | awk -v p="$1" '$1 == p { print $2 }')
  # The key was made from the lists a moment ago; the archive moved since.
  [ "$fetched" = "$expected" ] ||
    { echo "fetched $1 $fetched, but the archive listed $expected: run again" >&2; exit 1; }
}

fetch_sources() {
  pids=""
  for package in $packages; do
    step "fetch-$package" fetch_one "$package" &
    pids="$pids $!"
  done
  for pid in $pids; do
    wait "$pid" || return 1
  done
}

write_toolchain() {
  cat >"$work/toolchain.cmake" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR $arch)
set(CMAKE_C_COMPILER $cc)
set(CMAKE_CXX_COMPILER $cxx)
set(CMAKE_RC_COMPILER $triple-windres)
set(CMAKE_AR $triple-ar CACHE FILEPATH "")
set(CMAKE_RANLIB $triple-ranlib CACHE FILEPATH "")
set(CMAKE_FIND_ROOT_PATH /usr/$triple "$stage")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF
}

# The cross builds' common options.
cmake_cross() {
  cmake -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$stage" -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF "$@"
}

# The amalgamation is generated natively (its generator is Tcl), then
# compiled for Windows; a native shell from the same amalgamation builds
# PROJ's proj.db, so the machine needs no sqlite3 of its own.
build_sqlite3() {
  build="$work/build/sqlite3"
  mkdir -p "$build"
  cd "$build"
  "$(source_of sqlite3)/configure" --disable-tcl --disable-readline
  make sqlite3.c shell.c
  cc -O2 -DSQLITE_THREADSAFE=0 -DSQLITE_OMIT_LOAD_EXTENSION shell.c sqlite3.c -lm \
    -o sqlite3 &
  native=$!
  # Nothing the DLLs link loads SQL extensions; a library that cannot load
  # other DLLs through SQL is one surprise fewer.
  "$cc" -O2 -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION -c sqlite3.c -o sqlite3.o
  wait "$native"
  rm -f "$stage/lib/libsqlite3.a"
  "$triple-ar" rcs "$stage/lib/libsqlite3.a" sqlite3.o
  cp sqlite3.h sqlite3ext.h "$stage/include/"
}

build_proj() {
  cmake_cross -S "$(source_of proj)" -B "$work/build/proj" \
    -DENABLE_TIFF=OFF -DENABLE_CURL=OFF -DBUILD_APPS=OFF -DNLOHMANN_JSON=internal \
    -DEXE_SQLITE3="$work/build/sqlite3/sqlite3" \
    -DSQLITE3_INCLUDE_DIR="$stage/include" -DSQLITE3_LIBRARY="$stage/lib/libsqlite3.a"
  cmake --build "$work/build/proj" -j "$jobs"
  cmake --install "$work/build/proj"
  [ -s "$stage/share/proj/proj.db" ]
}

# GDAL's own copies of its libraries, nothing of the machine's; LERC, qhull
# and libopencad are left out with the drivers that would need them: the
# chart library reads none of that.
build_gdal() {
  cmake_cross -S "$(source_of gdal)" -B "$work/build/gdal" \
    -DPROJ_DIR="$stage/lib/cmake/proj" \
    -DGDAL_USE_EXTERNAL_LIBS=OFF \
    -DGDAL_USE_ZLIB_INTERNAL=ON -DGDAL_USE_TIFF_INTERNAL=ON -DGDAL_USE_GEOTIFF_INTERNAL=ON \
    -DGDAL_USE_PNG_INTERNAL=ON -DGDAL_USE_JPEG_INTERNAL=ON -DGDAL_USE_GIF_INTERNAL=ON \
    -DGDAL_USE_JSONC_INTERNAL=ON \
    -DGDAL_USE_LERC_INTERNAL=OFF -DGDAL_USE_QHULL_INTERNAL=OFF -DGDAL_USE_OPENCAD_INTERNAL=OFF \
    -DGDAL_BUILD_OPTIONAL_DRIVERS=OFF -DOGR_BUILD_OPTIONAL_DRIVERS=OFF \
    -DGDAL_ENABLE_DRIVER_PNG=ON -DGDAL_ENABLE_DRIVER_JPEG=ON -DGDAL_ENABLE_DRIVER_GIF=ON \
    -DGDAL_ENABLE_DRIVER_BMP=ON -DGDAL_ENABLE_DRIVER_BSB=ON \
    -DBUILD_APPS=OFF -DENABLE_GNM=OFF -DBUILD_DOCS=OFF \
    -DBUILD_PYTHON_BINDINGS=OFF -DBUILD_JAVA_BINDINGS=OFF -DBUILD_CSHARP_BINDINGS=OFF
  cmake --build "$work/build/gdal" -j "$jobs"
  cmake --install "$work/build/gdal"
}

# As the 32-bit stand-in JPEG5.dll of the tests builds it: TurboJPEG alone,
# without SIMD (which would need nasm).
build_turbojpeg() {
  build="$work/build/libjpeg-turbo"
  cmake_cross -S "$(source_of libjpeg-turbo)" -B "$build" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=ON -DWITH_JAVA=OFF
  cmake --build "$build" -j "$jobs" --target turbojpeg-static
  cp "$build/libturbojpeg.a" "$stage/lib/"
  cp "$(source_of libjpeg-turbo)/turbojpeg.h" "$stage/include/"
}

# The comment a source file opens with, where its licence is.
leading_comment() {
  awk '{ print } /\*\// { exit }' "$1"
}

install_licenses() {
  licenses="$stage/licenses"
  gdal=$(source_of gdal)
  cp "$gdal/LICENSE.TXT" "$licenses/GDAL-LICENSE.TXT"
  # Debian's account of every file of GDAL's source, its copies included.
  cp "$gdal/debian/copyright" "$licenses/GDAL-debian-copyright"
  leading_comment "$gdal/frmts/gtiff/libtiff/tiff.h" >"$licenses/GDAL-libtiff-COPYRIGHT"
  { leading_comment "$gdal/frmts/gtiff/libgeotiff/geotiff.h"; echo
    leading_comment "$gdal/frmts/gtiff/libgeotiff/geo_normalize.c"; } \
    >"$licenses/GDAL-libgeotiff-COPYRIGHT"
  cp "$gdal/frmts/png/libpng/LICENSE" "$licenses/GDAL-libpng-LICENSE"
  # IJG's README holds its licence (LEGAL ISSUES), zlib's its own.
  cp "$gdal/frmts/jpeg/libjpeg/README" "$licenses/GDAL-libjpeg-README"
  cp "$gdal/frmts/zlib/README" "$licenses/GDAL-zlib-README"
  cp "$gdal/frmts/gif/giflib/COPYING" "$licenses/GDAL-giflib-COPYING"
  cp "$gdal/ogr/ogrsf_frmts/geojson/libjson/COPYING" "$licenses/GDAL-json-c-COPYING"
  cp "$(source_of proj)/COPYING" "$licenses/PROJ-COPYING"
  sed -n '1,/^\*\*\*\*/p' "$(source_of sqlite3)/src/sqlite.h.in" >"$licenses/sqlite3-PUBLIC-DOMAIN"
  cp "$(source_of sqlite3)/debian/copyright" "$licenses/sqlite3-debian-copyright"
  cp "$(source_of libjpeg-turbo)/LICENSE.md" "$licenses/libjpeg-turbo-LICENSE.md"
  cp "$(source_of libjpeg-turbo)/README.ijg" "$licenses/libjpeg-turbo-README.ijg"
}

# The consumer's view. Static libraries in link order: GDAL (with its own
# copies of its libraries inside), PROJ, sqlite3, then what of Windows they
# call. The compiler's runtime is the consumer's: linking with -static keeps
# a DLL to system DLLs (libstdc++ of the posix model needs winpthread).
write_consumer_file() {
  cat >"$stage/tesserin-windows-deps.cmake" <<'EOF'
# GDAL with PROJ and sqlite3, and TurboJPEG: static libraries for Windows,
# cross-built by scripts/build-windows-deps.sh. A DLL that links them and
# -static needs only system DLLs. PROJ's data (proj.db) is in
# TESSERIN_WIN_PROJ_DATA.
set(TESSERIN_WIN_PROJ_DATA "${CMAKE_CURRENT_LIST_DIR}/share/proj")
if(TARGET tesserin_win_gdal)
  return()
endif()

add_library(tesserin_win_sqlite3 STATIC IMPORTED GLOBAL)
set_target_properties(tesserin_win_sqlite3 PROPERTIES
  IMPORTED_LOCATION "${CMAKE_CURRENT_LIST_DIR}/lib/libsqlite3.a"
  INTERFACE_INCLUDE_DIRECTORIES "${CMAKE_CURRENT_LIST_DIR}/include")

add_library(tesserin_win_proj STATIC IMPORTED GLOBAL)
set_target_properties(tesserin_win_proj PROPERTIES
  IMPORTED_LOCATION "${CMAKE_CURRENT_LIST_DIR}/lib/libproj.a"
  IMPORTED_LINK_INTERFACE_LANGUAGES CXX
  INTERFACE_INCLUDE_DIRECTORIES "${CMAKE_CURRENT_LIST_DIR}/include"
  INTERFACE_LINK_LIBRARIES "tesserin_win_sqlite3;shell32")

add_library(tesserin_win_gdal STATIC IMPORTED GLOBAL)
set_target_properties(tesserin_win_gdal PROPERTIES
  IMPORTED_LOCATION "${CMAKE_CURRENT_LIST_DIR}/lib/libgdal.a"
  IMPORTED_LINK_INTERFACE_LANGUAGES CXX
  INTERFACE_INCLUDE_DIRECTORIES "${CMAKE_CURRENT_LIST_DIR}/include"
  INTERFACE_LINK_LIBRARIES "tesserin_win_proj;psapi;advapi32")

add_library(tesserin_win_turbojpeg STATIC IMPORTED GLOBAL)
set_target_properties(tesserin_win_turbojpeg PROPERTIES
  IMPORTED_LOCATION "${CMAKE_CURRENT_LIST_DIR}/lib/libturbojpeg.a"
  INTERFACE_INCLUDE_DIRECTORIES "${CMAKE_CURRENT_LIST_DIR}/include")
EOF
}

write_toolchain
step fetch fetch_sources
# TurboJPEG needs nothing of the others: it builds beside them.
step libjpeg-turbo build_turbojpeg &
turbojpeg=$!
step sqlite3 build_sqlite3
step proj build_proj
step gdal build_gdal
wait "$turbojpeg"
install_licenses
echo "$versions" >"$stage/versions.txt"
write_consumer_file
# The CMake, pkg-config and gdal-config files name the stage by its absolute
# path (the consumer file above is the prefix's interface); the rest is for
# GDAL's programs, which are not built.
rm -rf "$stage/lib/cmake" "$stage/lib/pkgconfig" "$stage/lib/gdalplugins" "$stage/bin" \
  "$stage/share/bash-completion" "$stage/share/doc" "$stage/share/man"
{ echo "$versions"; compiler_identity; } >"$stage/$stamp"

# Another build of the same key may have finished first: its prefix is as good.
if ! mv -T "$stage" "$prefix" 2>/dev/null; then
  [ -f "$prefix/$stamp" ] || fail "cannot move the build into $prefix"
fi
succeeded=1
say "built"
echo "$prefix"

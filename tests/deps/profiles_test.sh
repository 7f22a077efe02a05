#!/bin/sh
# What a server admin's make install, make package and make demo would
# install and build, read from make's dry run and the deps script's lists:
# the build profile only, and a build with no tests or benchmarks.
set -eu
source_dir=$1
cd "$source_dir"
status=0
fail() { echo "FAIL: $*" >&2; status=1; }

build=$(sh scripts/install-deps.sh --list build)
for unwanted in wine wine32:i386 wine64 g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix clang lld \
                libgtest-dev libgmock-dev libcpp-httplib-dev libbenchmark-dev chromium nginx-light; do
  if printf '%s\n' $build | grep -qx -- "$unwanted"; then fail "the build profile holds $unwanted"; fi
done
# Every profile holds what the build needs, and more than it.
for profile in test bench fuzz; do
  list=$(sh scripts/install-deps.sh --list "$profile")
  for p in $build; do
    printf '%s\n' $list | grep -qx -- "$p" || fail "the $profile profile lacks $p"
  done
done
for p in wine32:i386 wine64; do
  sh scripts/install-deps.sh --list windows | grep -qx "$p" || fail "the windows profile lacks $p"
done
if sh scripts/install-deps.sh --list --bogus >/dev/null 2>&1; then fail "an unknown option was taken"; fi

for target in install package demo serve; do
  commands=$(make -n "$target" PREFIX=/nonexistent 2>&1) || { fail "make -n $target: $commands"; continue; }
  deps=$(printf '%s\n' "$commands" | grep 'install-deps.sh' || true)
  [ "$deps" = "sh scripts/install-deps.sh build" ] || fail "make $target installs: $deps"
  printf '%s\n' "$commands" | grep -q 'cmake --preset release' || fail "make $target builds no release"
  if printf '%s\n' "$commands" | grep -q 'cmake --preset \(default\|ci\)'; then
    fail "make $target builds the developer's tree"
  fi
done
# The release build has no tests or benchmarks.
for option in TESSERIN_BUILD_TESTS TESSERIN_BUILD_BENCH; do
  grep -A8 '"name": "release"' CMakePresets.json | grep -q "\"$option\": \"OFF\"" ||
    fail "the release preset leaves $option on"
done
exit $status

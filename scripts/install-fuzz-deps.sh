#!/bin/sh
# The Debian packages that make fuzz needs: the fuzz profile of
# install-deps.sh, the tests' packages with Debian's clang, its sanitizer and
# libFuzzer runtimes and llvm. make test replays the corpora with g++ and
# needs none of the fuzz profile's own.
set -eu
exec sh "$(dirname "$0")/install-deps.sh" fuzz

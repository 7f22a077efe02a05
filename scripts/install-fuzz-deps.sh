#!/bin/sh
# The Debian packages that make fuzz needs on top of those of make test:
# Debian's clang, its sanitizer and libFuzzer runtimes (libclang-rt-dev, for
# the clang version Debian ships) and llvm for llvm-symbolizer, which names
# the lines of a crash. make test replays the corpora with g++ and needs none
# of them.
set -eu
exec sh "$(dirname "$0")/install-deps.sh" clang libclang-rt-dev llvm

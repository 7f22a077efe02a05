# The two commands of the README:
#   make demo   renders a view of the sample chart and prints its page variables
#   make test   installs what is missing, builds, and runs every test, then
#               again under AddressSanitizer and UndefinedBehaviorSanitizer
# and for the safety net:
#   make fuzz      runs each fuzz target with libFuzzer for FUZZ_SECONDS
#                  (default 30) in the fuzz preset's build-fuzz/ (clang)
# and for putting the tag on a server:
#   make install   the tag folder, the host and the sample into
#                  $(DESTDIR)$(PREFIX) (lib/tesserin, bin, share/tesserin)
#   make package   the Debian package, build/tesserin_<version>_amd64.deb
# CI switches warnings into errors (CI=true in the environment).

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
DESTDIR ?=
# Warnings are errors in CI only, so that a newer compiler never breaks a
# user's build: CI builds the main tree with the ci preset, which is the
# default one with warnings as errors.
IN_CI := $(filter true 1 yes,$(CI))
WERROR := -DTESSERIN_WARNINGS_AS_ERRORS=$(if $(IN_CI),ON,OFF)
PRESET := $(if $(IN_CI),ci,default)

FUZZ_SECONDS ?= 30

.PHONY: all deps build test test-normal test-sanitizers test-tsan demo bench fuzz install package clean

all: build

deps:
	@sh scripts/install-deps.sh

build: deps
	cmake --preset $(PRESET) $(WERROR)
	cmake --build --preset $(PRESET) -j $(JOBS)

test-normal: build
	ctest --preset $(PRESET) -j $(JOBS)

test-sanitizers: deps
	cmake --preset sanitizers $(WERROR)
	cmake --build --preset sanitizers -j $(JOBS)
	ctest --preset sanitizers -j $(JOBS)

# The chart library's thread test under ThreadSanitizer; only that test is
# built here.
test-tsan: deps
	cmake --preset tsan $(WERROR)
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan

test: test-normal test-sanitizers test-tsan

demo: build
	@sh scripts/demo.sh

bench: build
	@sh scripts/bench.sh

# Only the fuzzers are built here: make test replays their corpora itself.
fuzz:
	@sh scripts/install-fuzz-deps.sh
	cmake --preset fuzz $(WERROR)
	cmake --build --preset fuzz -j $(JOBS)
	FUZZ_SECONDS=$(FUZZ_SECONDS) sh scripts/fuzz.sh

# Stripped: the debug information would name the build directory.
install: build
	DESTDIR="$(DESTDIR)" cmake --install build --prefix "$(PREFIX)" --strip

package: build
	cpack --config build/CPackConfig.cmake -B build

clean:
	rm -rf build build-sanitizers build-tsan build-fuzz

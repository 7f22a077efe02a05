# The two commands of the README:
#   make demo   renders a view of the sample chart and prints its page variables
#   make test   installs what is missing, builds, and runs every test, then
#               again under AddressSanitizer and UndefinedBehaviorSanitizer,
#               and the Windows builds' tests under wine
#   make windows   the Windows DLL TESSERIN.dll with PLANIMO.dll and JPEG5.dll,
#                  and their tests, for 32-bit and 64-bit Windows, in
#                  build-win32/ and build-win64/ (cross-built with mingw-w64;
#                  GDAL, PROJ, sqlite and libjpeg-turbo are cross-built once
#                  for their versions into a cache outside the tree)
#   make windows-release   build-release/tesserin-<version>-win32.zip and
#                  -win64.zip, each the tag with its libraries, PROJ's data,
#                  the sample chart, the licences and README-Windows.txt
# and
#   make serve  serves the sample chart with the viewer page on
#               http://127.0.0.1:8080/ (tesserin-serve) until Ctrl-C
# and for the safety net:
#   make fuzz      runs each fuzz target with libFuzzer for FUZZ_SECONDS
#                  (default 30) in the fuzz preset's build-fuzz/ (clang)
# and for putting the tag on a server:
#   make install   the tag folder, the host and the sample into
#                  $(DESTDIR)$(PREFIX) (lib/tesserin, bin, share/tesserin)
#   make package   the Debian packages, build/tesserin_<version>_amd64.deb
#                  and build/tesserin-serve_<version>_amd64.deb
# make install, make package, make demo and make serve build only what ships:
# a Release build in build-release/ with no tests or benchmarks, needing
# only the build profile of scripts/install-deps.sh. make test installs every
# profile it needs.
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

.PHONY: all deps build release browser-test-deps test test-normal test-sanitizers test-tsan \
        windows windows-release test-win32 demo serve bench fuzz install package clean

all: build

# Everything make test needs.
deps:
	@sh scripts/install-deps.sh test bench windows

# The developer's build: everything, tests and benchmarks too.
build:
	@sh scripts/install-deps.sh test bench
	cmake --preset $(PRESET) $(WERROR)
	cmake --build --preset $(PRESET) -j $(JOBS)

# What ships, and nothing else.
release:
	@sh scripts/install-deps.sh build
	cmake --preset release $(WERROR)
	cmake --build --preset release -j $(JOBS)

# chromium and playwright-core for the viewer page's browser tests.
browser-test-deps:
	@TESSERIN_BUILD_DIR=build sh scripts/install-browser-test-deps.sh

test-normal: build browser-test-deps
	ctest --preset $(PRESET) -j $(JOBS)

test-sanitizers:
	@sh scripts/install-deps.sh test
	cmake --preset sanitizers $(WERROR)
	cmake --build --preset sanitizers -j $(JOBS)
	ctest --preset sanitizers -j $(JOBS)

# The chart library's thread test under ThreadSanitizer; only that test is
# built here.
test-tsan:
	@sh scripts/install-deps.sh test
	cmake --preset tsan $(WERROR)
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan

# Each Windows build's tests run under wine in a prefix inside its build
# folder; its wineserver is stopped afterwards however they went. Both
# architectures run, and the first one's failure fails the target after the
# second has run too.
windows:
	@sh scripts/install-deps.sh windows
	cmake --preset win32 $(WERROR)
	cmake --build --preset win32 -j $(JOBS)
	cmake --preset win64 $(WERROR)
	cmake --build --preset win64 -j $(JOBS)

# The zips are made in the Windows build folders and copied beside the Linux
# release.
VERSION := $(shell grep -o 'tesserin VERSION [0-9.]*' CMakeLists.txt | cut -d' ' -f3)
windows-release: windows
	cmake --build --preset win32 --target windows_zip
	cmake --build --preset win64 --target windows_zip
	mkdir -p build-release
	cp build-win32/tesserin-$(VERSION)-win32.zip build-win64/tesserin-$(VERSION)-win64.zip build-release/
	@ls -l build-release/tesserin-$(VERSION)-win32.zip build-release/tesserin-$(VERSION)-win64.zip

test-win32: windows
	status=0; for arch in win32 win64; do \
	  ctest --preset $$arch -j $(JOBS) || status=1; \
	  sh scripts/run-under-wine.sh "$(CURDIR)/build-$$arch/wineprefix" --stop 2>/dev/null; \
	done; exit $$status

test: test-normal test-sanitizers test-tsan test-win32

demo: release
	@TESSERIN_BUILD_DIR=build-release sh scripts/demo.sh

serve: release
	build-release/bin/tesserin-serve --charts samples/charts --listen 127.0.0.1:8080

bench: build
	@sh scripts/bench.sh

# Only the fuzzers are built here: make test replays their corpora itself.
fuzz:
	@sh scripts/install-fuzz-deps.sh
	cmake --preset fuzz $(WERROR)
	cmake --build --preset fuzz -j $(JOBS)
	FUZZ_SECONDS=$(FUZZ_SECONDS) sh scripts/fuzz.sh

# Stripped: the debug information would name the build directory.
install: release
	DESTDIR="$(DESTDIR)" cmake --install build-release --prefix "$(PREFIX)" --strip

# The packages land in build/, where they always have.
package: release
	cpack --config build-release/CPackConfig.cmake -B build

clean:
	rm -rf build build-release build-sanitizers build-tsan build-win32 build-win64 build-fuzz

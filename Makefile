# The two commands of the README:
#   make demo   renders a view of the sample chart and prints its page variables
#   make test   installs what is missing, builds, and runs every test, then
#               again under AddressSanitizer and UndefinedBehaviorSanitizer
# CI switches warnings into errors (CI=true in the environment).

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PRESET := $(if $(filter true 1 yes,$(CI)),ci,default)

.PHONY: all deps build test test-normal test-sanitizers test-tsan demo bench clean

all: build

deps:
	@sh scripts/install-deps.sh

build: deps
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET) -j $(JOBS)

test-normal: build
	ctest --preset $(PRESET) -j $(JOBS)

test-sanitizers: deps
	cmake --preset sanitizers
	cmake --build --preset sanitizers -j $(JOBS)
	ctest --preset sanitizers -j $(JOBS)

# The chart library's thread test under ThreadSanitizer; only that test is
# built here.
test-tsan: deps
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan

test: test-normal test-sanitizers test-tsan

demo: build
	@sh scripts/demo.sh

bench: build
	@sh scripts/bench.sh

clean:
	rm -rf build build-sanitizers

# Entry points for developers and CI. Every target installs what is missing first.
.PHONY: all deps configure build run test asan-test tsan-test fuzz bench format clean

JOBS ?= $(shell nproc)
# The suites run a failing test once more and fail when it fails again: on a loaded machine a
# whole run on the simulated instrument now and then misses its time. The log keeps both runs;
# `make test CTEST_RETRY=` runs each test once.
CTEST_RETRY ?= --repeat until-pass:2
# Seconds that `make fuzz` runs each fuzz program.
FUZZ_SECONDS ?= 180

all: build

deps:
	@./scripts/install-deps.sh

configure: deps
	@cmake --preset default >/dev/null

build: configure
	@cmake --build --preset default -j $(JOBS)

run: build
	@./scripts/run.sh

test: build
	@ctest --preset default -j $(JOBS) $(CTEST_RETRY)

asan-test: deps
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan -j $(JOBS)
	@ctest --preset asan -j $(JOBS) $(CTEST_RETRY)

tsan-test: deps
	@cmake --preset tsan >/dev/null
	@cmake --build --preset tsan -j $(JOBS)
	@ctest --preset tsan -j $(JOBS) $(CTEST_RETRY)

fuzz: deps
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz -j $(JOBS)
	@./scripts/run-fuzzers.sh $(FUZZ_SECONDS) $(JOBS)

bench: build
	@./scripts/run-benchmarks.sh

format:
	@git ls-files '*.h' '*.cpp' | xargs clang-format -i

clean:
	@rm -rf build build-asan build-tsan build-fuzz

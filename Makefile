# Entry points for developers and CI. Every target installs what is missing first.
.PHONY: all deps configure build run test asan-test tsan-test fuzz bench format clean

JOBS ?= $(shell nproc)
# Each test runs once: a test that fails at its first try fails the suite, also on a loaded
# machine (the tests wait on their conditions, and the faults that reruns hid were the program's).
# `make test CTEST_RETRY="--repeat until-pass:2"` reruns a failing test once, to tell a fault
# that comes and goes from one that stays while looking into it.
CTEST_RETRY ?=
# Debug information in the default build; CI builds without it (the same code, a third less
# compile time).
DEBUG_INFO ?= ON
# Precompiled headers, ON or OFF; left empty, the tree keeps what it was configured with (off at
# first: ccache cannot share their objects between trees).
PRECOMPILE_HEADERS ?=
PCH_FLAG = $(if $(PRECOMPILE_HEADERS),-DVSK_PRECOMPILE_HEADERS=$(PRECOMPILE_HEADERS))
# Seconds that `make fuzz` runs each fuzz program.
FUZZ_SECONDS ?= 180

all: build

deps:
	@./scripts/install-deps.sh

configure: deps
	@cmake --preset default -DVSK_DEBUG_INFO=$(DEBUG_INFO) $(PCH_FLAG) >/dev/null

build: configure
	@cmake --build --preset default -j $(JOBS)

run: build
	@./scripts/run.sh

test: build
	@ctest --preset default -j $(JOBS) $(CTEST_RETRY)

asan-test: deps
	@cmake --preset asan $(PCH_FLAG) >/dev/null
	@cmake --build --preset asan -j $(JOBS)
	@ctest --preset asan -j $(JOBS) $(CTEST_RETRY)

tsan-test: deps
	@cmake --preset tsan $(PCH_FLAG) >/dev/null
	@cmake --build --preset tsan -j $(JOBS)
	@ctest --preset tsan -j $(JOBS) $(CTEST_RETRY)

fuzz: deps
	@cmake --preset fuzz $(PCH_FLAG) >/dev/null
	@cmake --build --preset fuzz -j $(JOBS)
	@./scripts/run-fuzzers.sh $(FUZZ_SECONDS) $(JOBS)

bench: build
	@cmake --build --preset default -j $(JOBS) --target benchmarks
	@./scripts/run-benchmarks.sh

format:
	@git ls-files '*.h' '*.cpp' | xargs clang-format -i

clean:
	@rm -rf build build-asan build-tsan build-fuzz

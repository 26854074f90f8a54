# The two commands of the README, as thin wrappers over the CMake presets, and the CI extras.
.PHONY: run test deps configure build test-asan-ubsan test-tsan test-bazel test-first-hour \
	fuzz-smoke tidy format-check format toolchains hot-text compile-cost ci

# Tests run as many at once as the machine has processors. A preset can only give a fixed
# number, so the count comes from here: `make test TEST_JOBS=N` for another.
TEST_JOBS ?= $(shell nproc)

deps:
	@./scripts/ensure-deps.sh

configure: deps
	cmake --preset default >/dev/null

build: configure
	cmake --build --preset default

# Only the program and the rest of what `cmake --install build` installs, not the test
# programs.
run: configure
	cmake --build --preset default --target installable
	./build/bin/diag_fellmoor

test: build
	ctest --preset default -j $(TEST_JOBS)

# The guide's getting-started from a fresh clone of the committed state: install, a project of
# its two files built and run, ctest; and the guide's CI install script.
test-first-hour:
	./tests/ecosystem/first_hour.sh

# Programs of checks built against the installed packages, run as tests by a real Bazel
# (installed from the npm registry into .cache/bazel on first use).
test-bazel: build
	./tests/bazel/run.sh

# The whole suite again under AddressSanitizer with UndefinedBehaviorSanitizer, and under
# ThreadSanitizer with one test of the installed package, install-and-consume (the tsan preset
# leaves the others out: they try the same packages as under the other sanitizers).
test-asan-ubsan: deps
	cmake --preset asan-ubsan >/dev/null
	cmake --build --preset asan-ubsan
	ctest --preset asan-ubsan -j $(TEST_JOBS)

test-tsan: deps
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan
	ctest --preset tsan -j $(TEST_JOBS)

# Every fuzz target for FUZZ_SECONDS seconds.
FUZZ_SECONDS ?= 60
fuzz-smoke:
	./scripts/fuzz.sh $(FUZZ_SECONDS)

# Every toolchain and kind of build adopters use: threads followed and output captured, or a
# refusal at configure time (scripts/toolchains.sh names the rows).
toolchains: deps
	./scripts/toolchains.sh

# The static checks of .clang-tidy over every source of the project that the default build
# compiles.
tidy:
	./scripts/tidy.sh

# Whether every C and C++ file of the project is laid out as .clang-format says; `make format`
# lays them out so.
format-check:
	./scripts/format.sh

format:
	./scripts/format.sh --fix

# What a file of checks costs to compile and link against the installed runner, beside the
# installed GoogleTest (and Catch2 and doctest where their Debian packages are): a heavier public
# header or a larger archive shows in the table (bench/compile.sh; QUICK keeps it to seconds).
compile-cost: build
	QUICK=1 ./bench/compile.sh

# Rewrites runner/platform/linux_gnu/hot_text.ld, which only the bench build (TARNWICK_HOT_TEXT=ON) links,
# from a profile of diag_fellmoor's default run (callgrind and perf), after a change that moves
# what a run executes. It builds in build-hot-text/, so build/ keeps its own settings.
hot-text: deps
	cmake --preset default -B build-hot-text -DTARNWICK_HOT_TEXT=ON -DTARNWICK_TESTS=OFF >/dev/null
	cmake --build build-hot-text --target diag_fellmoor
	./scripts/gen_hot_text.py build-hot-text/bin/diag_fellmoor > runner/platform/linux_gnu/hot_text.ld.new
	mv runner/platform/linux_gnu/hot_text.ld.new runner/platform/linux_gnu/hot_text.ld

ci: test test-first-hour test-bazel format-check tidy compile-cost test-asan-ubsan test-tsan \
	fuzz-smoke

# The two commands of the README: `make demo` and `make test`. Both install what they need.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_SECONDS ?= 20
# Repetitions of every benchmark run in random order, so that ours and the peers' spread over
# the same stretch of time and a busy moment of the machine does not fall on one of them alone.
BENCH_ARGS ?= --benchmark_repetitions=6 --benchmark_min_time=0.25 --benchmark_enable_random_interleaving=true

.PHONY: all deps demo test test-release test-asan test-tsan test-i386 test-mingw fuzz-smoke dist bench timing clean

all: deps
	cmake --preset release && cmake --build --preset release -j $(JOBS)

deps:
	@scripts/deps

demo: all
	scripts/demo build/release

test: deps test-release test-asan test-tsan test-i386 test-mingw fuzz-smoke

test-release:
	cmake --preset release && cmake --build --preset release -j $(JOBS)
	ctest --preset release -j $(JOBS)

test-asan:
	cmake --preset asan-ubsan && cmake --build --preset asan-ubsan -j $(JOBS)
	ctest --preset asan-ubsan -j $(JOBS)

# The threaded tests: many threads and processes on one key file, threads on one device and
# on the blinding store.
test-tsan:
	cmake --preset tsan && cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS)

test-i386:
	cmake --preset i386 && cmake --build --preset i386 -j $(JOBS)
	ctest --preset i386 -j $(JOBS)

# The Win32 build under Wine; its key-file test runs the release build's kftool beside it.
test-mingw:
	cmake --preset release && cmake --build --preset release -j $(JOBS) --target kftool kfprov
	cmake --preset mingw-i686 -DKFPROV_NATIVE_KFTOOL=$(CURDIR)/build/release/tools/kftool/kftool
	cmake --build --preset mingw-i686 -j $(JOBS)
	ctest --preset mingw-i686 -j $(JOBS)

# The Win32 deliverables in one zip: build/mingw-i686/kfprov-win32-<version>.zip
dist: deps
	cmake --preset mingw-i686 && cmake --build --preset mingw-i686 -j $(JOBS) --target dist

fuzz-smoke:
	cmake --preset fuzz && cmake --build --preset fuzz -j $(JOBS)
	scripts/fuzz-smoke build/fuzz $(FUZZ_SECONDS)

bench: deps
	cmake --preset bench && cmake --build --preset bench -j $(JOBS)
	build/bench/bench/kfbench $(BENCH_ARGS)

# Welch's t-tests on the private operation's timings: TIMING_SAMPLES per class.
TIMING_SAMPLES ?= 100000
timing: deps
	cmake --preset bench && cmake --build --preset bench -j $(JOBS) --target kftiming
	build/bench/bench/kftiming $(TIMING_SAMPLES)

clean:
	rm -rf build

# Front door: `make` builds optimised binaries into build/bin, `make test`
# builds and runs every test, `make demo` renders the bundled showcase scene,
# `make sanitize` runs the tests once more under the sanitizers, `make bench`
# measures the tracer on generated scenes (bench/RESULTS.md), `make bench-smoke`
# runs each benchmark once on a tiny scene, `make fuzz` builds the fuzzers with
# clang++ and runs each for FUZZ_SECONDS.
BUILD ?= build
JOBS ?= $(shell nproc)
SANITIZE_BUILD ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60

.PHONY: all build test sanitize demo bench bench-smoke fuzz clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The same tests built with AddressSanitizer and UndefinedBehaviorSanitizer,
# leaks checked, in a build directory of their own.
sanitize:
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTRACER_SANITIZE=ON
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1:abort_on_error=0 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS)

# The showcase's image maps are generated into the build directory, where the
# scene finds them by their relative names.
demo: build
	python3 tools/make_maps.py $(BUILD)
	cd $(BUILD) && ./bin/tracer -x 640 -y 480 -w 4 -h 3 -z 3 demo.ppm < $(CURDIR)/examples/showcase.scene

fuzz:
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DTRACER_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_ppm fuzz_scene fuzz_render
	fuzz/run $(FUZZ_BUILD) $(FUZZ_SECONDS)

# Not part of `make test` or CI: it takes minutes and wants a quiet machine.
bench: build
	cmake --build $(BUILD) -j $(JOBS) --target bench_runner bench_generate bench_threads
	$(BUILD)/bin/bench_runner
	$(BUILD)/bin/bench_threads

# Each benchmark once, small, so that they keep building and running: the
# generator's scenes must be read whole by tracer, the runner's and the thread
# benchmark's renders must agree with their references.
BENCH_SMOKE = $(BUILD)/bench-smoke
bench-smoke: build
	cmake --build $(BUILD) -j $(JOBS) --target bench_runner bench_generate bench_threads
	mkdir -p $(BENCH_SMOKE)
	for kind in spheres mesh mesh-floor mirror-box; do \
	  $(BUILD)/bin/bench_generate $$kind 20 > $(BENCH_SMOKE)/$$kind.scene && \
	  $(BUILD)/bin/tracer -x 16 -y 12 $(BENCH_SMOKE)/$$kind.ppm < $(BENCH_SMOKE)/$$kind.scene \
	    2> $(BENCH_SMOKE)/$$kind.log || { cat $(BENCH_SMOKE)/$$kind.log; exit 1; }; \
	done
	$(BUILD)/bin/bench_runner --tiny
	$(BUILD)/bin/bench_threads --tiny

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD)

# Front door: `make` builds optimised binaries into build/bin, `make test`
# builds and runs every test, `make demo` renders the bundled showcase scene,
# `make bench` measures the tracer on generated scenes (bench/RESULTS.md),
# `make fuzz` builds the fuzzers with clang++ and runs each for FUZZ_SECONDS.
BUILD ?= build
JOBS ?= $(shell nproc)
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60

.PHONY: all build test demo bench fuzz clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The showcase's image maps are generated into the build directory, where the
# scene finds them by their relative names.
demo: build
	python3 tools/make_maps.py $(BUILD)
	cd $(BUILD) && ./bin/tracer -x 640 -y 480 -w 4 -h 3 -z 3 demo.ppm < $(CURDIR)/examples/showcase.scene

fuzz:
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DTRACER_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_ppm fuzz_scene fuzz_render fuzz_parse_threads
	fuzz/run $(FUZZ_BUILD) $(FUZZ_SECONDS)

# Not part of `make test` or CI: it takes minutes and wants a quiet machine.
bench: build
	cmake --build $(BUILD) -j $(JOBS) --target bench_runner bench_generate bench_threads bench_parse
	$(BUILD)/bin/bench_runner
	$(BUILD)/bin/bench_threads
	$(BUILD)/bin/bench_parse

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD)

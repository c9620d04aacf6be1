# Front door: `make` builds optimised binaries into build/bin, `make test`
# builds and runs every test, `make demo` renders the bundled showcase scene,
# `make bench` measures the tracer on generated scenes (bench/RESULTS.md).
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all build test demo bench clean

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

# Not part of `make test` or CI: it takes minutes and wants a quiet machine.
bench: build
	cmake --build $(BUILD) -j $(JOBS) --target bench_runner bench_generate bench_threads
	$(BUILD)/bin/bench_runner
	$(BUILD)/bin/bench_threads

clean:
	rm -rf $(BUILD)

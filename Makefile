# Front door: `make` builds optimised binaries into build/bin, `make test`
# builds and runs every test, `make demo` renders the bundled showcase scene,
# `make bench` times the render on one thread and on every processor.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all build test demo bench clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

demo: build
	-$(BUILD)/bin/tracer $(BUILD)/demo.ppm < examples/showcase.scene

bench: build
	cmake --build $(BUILD) --target tracer_bench -j $(JOBS)
	$(BUILD)/bin/tracer_bench

clean:
	rm -rf $(BUILD)

# Front door: `make` builds optimised binaries into build/bin, `make test`
# builds and runs every test, `make demo` renders the bundled showcase scene.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all build test demo clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

demo: build
	-$(BUILD)/bin/tracer $(BUILD)/demo.ppm < examples/showcase.scene

clean:
	rm -rf $(BUILD)

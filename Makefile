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

# The showcase's image maps are generated into the build directory, where the
# scene finds them by their relative names.
demo: build
	python3 tools/make_maps.py $(BUILD)
	cd $(BUILD) && ./bin/tracer -x 640 -y 480 -w 4 -h 3 -z 3 demo.ppm < $(CURDIR)/examples/showcase.scene

bench: build
	cmake --build $(BUILD) --target tracer_bench -j $(JOBS)
	$(BUILD)/bin/tracer_bench

clean:
	rm -rf $(BUILD)

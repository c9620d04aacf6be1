# Front door: `make` builds optimised binaries into build/bin, `make test`
# builds and runs every test, `make demo` renders the bundled showcase scene
# to build/demo.ppm and build/demo.png, `make examples` renders every example
# scene into build/examples, `make sanitize` runs the tests once more under
# the sanitizers, `make bench` measures the tracer on generated scenes
# (bench/RESULTS.md), `make bench-smoke` runs each benchmark once on a tiny
# scene, `make fuzz` builds the fuzzers with clang++ and runs each for
# FUZZ_SECONDS.
BUILD ?= build
JOBS ?= $(shell nproc)
SANITIZE_BUILD ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60

.PHONY: all build test sanitize demo examples bench bench-smoke fuzz clean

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
# scene finds them by their relative names. The name chooses the format.
demo: build
	python3 tools/make_maps.py $(BUILD)
	cd $(BUILD) && for image in demo.ppm demo.png; do \
	  ./bin/tracer -x 640 -y 480 -w 4 -h 3 -z 3 $$image < $(CURDIR)/examples/showcase.scene || exit 1; \
	done

# Every scene of examples/, rendered into build/examples. The tracer runs in
# build/example-inputs, beside the image maps the scenes name, so that no
# picture takes the name of a map. The meshes are committed scenes, so no
# model import is needed here.
EXAMPLES = $(abspath $(BUILD))/examples
EXAMPLE_INPUTS = $(abspath $(BUILD))/example-inputs
# The image an example becomes: the one line to change for another format.
example_image = $(EXAMPLES)/$(1).ppm
# $(call render_example,NAME,OPTIONS,SCENE FILES): the tracer reads the files
# one after the other, as one scene.
render_example = cd $(EXAMPLE_INPUTS) && cat $(3) | $(abspath $(BUILD))/bin/tracer $(2) $(call example_image,$(1))

examples: build
	mkdir -p $(EXAMPLES)
	python3 tools/make_maps.py $(EXAMPLE_INPUTS)
	$(call render_example,showcase,-x 640 -y 480 -w 4 -h 3 -z 3,$(CURDIR)/examples/showcase.scene)
	$(call render_example,globe,,$(CURDIR)/examples/globe.scene)
	$(call render_example,house,-x 640 -y 480 -w 4 -h 3 -z 5,$(CURDIR)/examples/house.scene)
	$(call render_example,mirrors,-r 24 -x 640 -y 480 -w 4 -h 3 -z 3,$(CURDIR)/examples/mirrors.scene)
	$(call render_example,rings,-x 640 -y 480 -w 4 -h 3 -z 4,$(CURDIR)/examples/rings.scene $(CURDIR)/examples/rings-gold.scene $(CURDIR)/examples/rings-silver.scene)

fuzz:
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DTRACER_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_ppm fuzz_scene fuzz_render fuzz_parse_threads fuzz_scenecheck fuzz_mesh_scene
	fuzz/run $(FUZZ_BUILD) $(FUZZ_SECONDS)

# $(call if_mesh2scene,COMMAND): the command where mesh2scene was built (it
# needs the Open Asset Import Library), a note where it was left out.
if_mesh2scene = if [ -x $(BUILD)/bin/mesh2scene ]; then $(1); else echo "mesh2scene left out: $(1) not run"; fi

BENCH_TARGETS = bench_runner bench_generate bench_threads bench_parse bench_mesh bench_depth bench_rays

# Not part of `make test` or CI: it takes minutes and wants a quiet machine.
# bench_depth reads examples/mirrors.scene beside its image map.
BENCH_DEPTH = $(BUILD)/bench-depth
bench: build
	cmake --build $(BUILD) -j $(JOBS) --target $(BENCH_TARGETS)
	$(BUILD)/bin/bench_runner
	$(BUILD)/bin/bench_threads
	$(BUILD)/bin/bench_parse
	$(call if_mesh2scene,$(BUILD)/bin/bench_mesh)
	python3 tools/make_maps.py $(BENCH_DEPTH)
	cd $(BENCH_DEPTH) && $(abspath $(BUILD))/bin/bench_depth $(CURDIR)/examples/mirrors.scene

# Each benchmark once, small, so that they keep building and running: the
# generator's scenes must be read whole by tracer, the runner's and the thread
# benchmark's renders must agree with their references, the parse benchmark
# must parse and build its scene, the depth benchmark's deep pictures must be
# the settled ones.
BENCH_SMOKE = $(BUILD)/bench-smoke
bench-smoke: build
	cmake --build $(BUILD) -j $(JOBS) --target $(BENCH_TARGETS)
	mkdir -p $(BENCH_SMOKE)
	for kind in spheres mesh mesh-floor scanned mirror-box closed-box; do \
	  $(BUILD)/bin/bench_generate $$kind 20 > $(BENCH_SMOKE)/$$kind.scene && \
	  $(BUILD)/bin/tracer -x 16 -y 12 $(BENCH_SMOKE)/$$kind.ppm < $(BENCH_SMOKE)/$$kind.scene \
	    2> $(BENCH_SMOKE)/$$kind.log || { cat $(BENCH_SMOKE)/$$kind.log; exit 1; }; \
	done
	$(BUILD)/bin/bench_runner --tiny
	$(BUILD)/bin/bench_threads --tiny
	$(BUILD)/bin/bench_parse 2000
	python3 tools/make_maps.py $(BENCH_SMOKE)
	cd $(BENCH_SMOKE) && $(abspath $(BUILD))/bin/bench_depth --tiny $(CURDIR)/examples/mirrors.scene
	$(call if_mesh2scene,$(BUILD)/bin/bench_mesh --tiny)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD)

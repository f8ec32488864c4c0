# Entry points for people and CI. Each target installs what is missing, then builds.
BUILD ?= build
JOBS  ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: setup configure build benchmarks test demo install clean format format-check fuzz widget-references references

setup:
	@bash scripts/setup.sh

configure: setup
	@if [ ! -f $(BUILD)/build.ninja ]; then \
	  cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS); \
	fi

build: configure
	@cmake --build $(BUILD) -j $(JOBS)
	@bash scripts/build-cpu-seconds.sh $(BUILD)

# The benchmarks are built apart from `build` (the tests need none of them).
benchmarks: configure
	@cmake --build $(BUILD) -j $(JOBS) --target benchmarks

test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 900

# Rewrites the widget gallery's reference pictures (kelvane/tests/widgets/references/) from the
# current build, for review before they are committed.
widget-references: configure
	@cmake --build $(BUILD) -j $(JOBS) --target kelvane_widgets_tests
	@cd kelvane/tests && KLVN_UPDATE_REFERENCES=1 ../../$(BUILD)/kelvane/tests/kelvane_widgets_tests --gtest_filter='WidgetGallery.*'

# Rewrites every stored reference picture (the widget gallery's and the editor's, under
# kelvane/tests/*/references/) from the current build, for review before they are committed;
# R=regex limits it to the tests whose names match.
references: build
	@KLVN_UPDATE_REFERENCES=1 ctest --test-dir $(BUILD) -j $(JOBS) --timeout 900 $(if $(R),-R '$(R)')

# The demo needs only the plug-ins, the command-line host, its fallback test plug-in and the
# sampler's SoundFont import tool.
DEMO_TARGETS ?= plugin-host kelvane kelvane-import-state varnolo tamsel_vst3 sine_test_clap

demo: configure
	@cmake --build $(BUILD) -j $(JOBS) --target $(DEMO_TARGETS)
	@bash scripts/demo.sh $(BUILD)

# Installing needs the five plug-in files only, not the tests or benchmarks.
PLUGIN_TARGETS ?= kelvane varnolo tamsel_vst3

install: configure
	@cmake --build $(BUILD) -j $(JOBS) --target $(PLUGIN_TARGETS)
	@bash scripts/install-plugins.sh $(BUILD)

# Builds every libFuzzer target with clang 16 and runs each for FUZZ_SECONDS (default 60).
fuzz: setup
	@bash scripts/fuzz.sh

# The whole suite under ASan + UBSan (leaks reported) and under TSan, each in a build folder of
# its own (build-asan/, build-tsan/): full builds of about 50 CPU-minutes each.
.PHONY: test-asan test-tsan
test-asan: setup
	@JOBS=$(JOBS) bash scripts/test-sanitized.sh address

test-tsan: setup
	@JOBS=$(JOBS) bash scripts/test-sanitized.sh thread

format: setup
	@bash scripts/format.sh

format-check: setup
	@bash scripts/format.sh --check

clean:
	rm -rf $(BUILD) out

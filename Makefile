# Thin wrapper around CMake. `make run` and `make test` bootstrap the machine first.
BUILD ?= build
JOBS  ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all bootstrap configure build run test bench install clean presets-sheet check-tsan check-asan

all: build

bootstrap:
	@bash scripts/bootstrap.sh

configure:
	@if [ ! -f $(BUILD)/build.ninja ]; then cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS); fi

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: bootstrap build
	@bash scripts/run.sh $(BUILD)

test: bootstrap build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: bootstrap build
	@for b in $(BUILD)/bin/bench_*; do echo "== $$b"; $$b; done

# A contact sheet of every preset display: $(BUILD)/presets-sheet.png (needs ImageMagick).
presets-sheet: build
	@python3 scripts/presets_sheet.py --build $(BUILD)

# Programs under the install prefix (PREFIX=/opt/x for another); the audiotap plugin under that
# prefix too, or with the default prefix where GStreamer finds a user's plugins. DESTDIR stages
# the whole install below another root (for packages).
install: build
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) $(if $(PREFIX),--prefix $(PREFIX))

clean:
	rm -rf $(BUILD)

# The whole suite under ThreadSanitizer, and under AddressSanitizer with UndefinedBehaviorSanitizer,
# each in a build folder of its own. Races that are intended are listed, with the reason, in
# scripts/tsan.supp and nowhere else.
SAN_JOBS ?= 5
# GStreamer scans plugins in a program of its own, which needs the sanitizer's runtime to load ours.
SAN_SCANNER = GST_PLUGIN_SCANNER=$(CURDIR)/scripts/sanitized_plugin_scanner.sh \
  MANDRA_PLUGIN_SCANNER=$(shell pkg-config --variable=pluginscannerdir gstreamer-1.0)/gst-plugin-scanner

check-tsan: bootstrap
	@cmake -S . -B build-tsan -G Ninja -DMANDRA_SANITIZE=thread
	@cmake --build build-tsan -j $(SAN_JOBS)
	@cd build-tsan && $(SAN_SCANNER) MANDRA_SANITIZER_RUNTIME=$(shell $(CXX) -print-file-name=libtsan.so) TSAN_OPTIONS="suppressions=$(CURDIR)/scripts/tsan.supp history_size=7 halt_on_error=1 exitcode=66" \
	  ctest --output-on-failure -j $(SAN_JOBS) --timeout 900

check-asan: bootstrap
	@cmake -S . -B build-asan -G Ninja -DMANDRA_SANITIZE=address,undefined \
	  -DCMAKE_CXX_FLAGS=-fno-sanitize-recover=all -DCMAKE_C_FLAGS=-fno-sanitize-recover=all
	@cmake --build build-asan -j $(SAN_JOBS)
	@cd build-asan && $(SAN_SCANNER) MANDRA_SANITIZER_RUNTIME=$(shell $(CXX) -print-file-name=libasan.so) ASAN_OPTIONS="abort_on_error=0" LSAN_OPTIONS="suppressions=$(CURDIR)/scripts/lsan.supp" UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1" \
	  ctest --output-on-failure -j $(SAN_JOBS) --timeout 900

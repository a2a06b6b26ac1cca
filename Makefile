# Thin wrapper around CMake. `make run` and `make test` bootstrap the machine first.
BUILD ?= build
JOBS  ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all bootstrap configure build run test bench install clean presets-sheet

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

# The two commands a newcomer needs: `make run` and `make test`. Both install what is missing,
# unless BREVANE_SKIP_DEPS=1 (a packager's build, a machine that is set up): then no installer
# and no sudo.
export JOBS ?= $(shell nproc)
INSTALL_DEPS = $(if $(filter 1,$(BREVANE_SKIP_DEPS)),@true,@scripts/install-deps)

.PHONY: all deps build run test package windows fuzz bench stress stress-windows clean

all: build

deps:
	$(INSTALL_DEPS)

build: deps
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)

run: build
	@scripts/run

# AddressSanitizer + UndefinedBehaviorSanitizer for every test, then ThreadSanitizer for the
# tests labelled "threads"; the Debian packages are built and checked too.
test: deps
	$(INSTALL_DEPS) package windows
	@scripts/test

# Debian packages from the release build, in build/release/packages/.
package: deps
	$(INSTALL_DEPS) package
	@scripts/package

# The Windows programs and their installer, cross-built with MinGW-w64 into build/windows/ (the
# installer in build/windows/packages/).
windows: deps
	$(INSTALL_DEPS) windows
	cmake --preset windows >/dev/null
	cmake --build --preset windows -j $(JOBS) --target installer

fuzz: deps
	@scripts/fuzz

bench: deps
	$(INSTALL_DEPS) bench windows
	@bench/run
	@bench/framing.sh
	@bench/decode_bmp.sh
	@bench/stream.sh
	@bench/sim_pace.sh
	@bench/hidraw.sh
	@bench/stream-wine.sh
	@bench/convert-wine.sh
	@bench/idle-wine.sh

stress:
	@scripts/stress

stress-windows:
	@scripts/stress windows

clean:
	rm -rf build

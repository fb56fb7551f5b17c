# The two commands a newcomer needs: `make run` and `make test`. Both install what is missing.
export JOBS ?= $(shell nproc)

.PHONY: all deps build run test package fuzz bench stress clean

all: build

deps:
	@scripts/install-deps

build: deps
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)

run: build
	@scripts/run

# AddressSanitizer + UndefinedBehaviorSanitizer for every test, then ThreadSanitizer for the
# tests labelled "threads"; the Debian packages are built and checked too.
test: deps
	@scripts/install-deps package
	@scripts/test

# Debian packages from the release build, in build/release/packages/.
package: deps
	@scripts/install-deps package
	@scripts/package

fuzz: deps
	@scripts/fuzz

bench: deps
	@scripts/install-deps bench
	@bench/run
	@bench/decode_bmp.sh
	@bench/stream.sh
	@bench/sim_pace.sh
	@bench/hidraw.sh

stress:
	@scripts/stress

clean:
	rm -rf build

# Thin front end over CMake. `make` builds everything into build/.
# A users' build, the programs alone: `make BUILD_TESTING=OFF` (no GoogleTest,
# Google Benchmark, Python or X11 headers needed), then `make install`.
BUILD      ?= build
SANITIZE   ?= build-sanitize
FUZZBUILD  ?= build-fuzz
JOBS       ?= $(shell nproc)
FUZZ_SECONDS ?= 60
PREFIX     ?= /usr/local

# Settings handed to CMake only when given to make; the benchmarks follow
# the tests unless MORVIK_BENCH is given too.
ifdef BUILD_TESTING
MORVIK_BENCH ?= $(BUILD_TESTING)
endif
SETTINGS = $(if $(BUILD_TESTING),BUILD_TESTING=$(BUILD_TESTING)) \
           $(if $(MORVIK_BENCH),MORVIK_BENCH=$(MORVIK_BENCH))

.PHONY: all test bench demo samples install package test-sanitize fuzz lint deps format \
        format-check layer-check clean

all:
	@sh tools/configure.sh $(BUILD) $(SETTINGS)
	cmake --build $(BUILD) -j $(JOBS)

deps:
	sh tools/install-deps.sh

test: deps
	$(MAKE) all BUILD_TESTING=ON
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: all
	sh tools/run-benchmarks.sh $(BUILD)

# The README's sample images, in $(BUILD)/samples/.
samples: all
	sh tools/make-samples.sh $(BUILD)

# Without a display the demo says, in one line, how to get one, and neither
# builds nor fails.
demo:
	@if sh tools/demo.sh --check-display; then \
	  $(MAKE) --no-print-directory all && sh tools/demo.sh $(BUILD); fi

# `make install PREFIX=/usr/local DESTDIR=/tmp/stage` as GNU packages do, with
# the programs stripped (what `cmake --install --strip` does).
install: all
	DESTDIR="$(DESTDIR)" cmake -DCMAKE_INSTALL_PREFIX="$(PREFIX)" -DCMAKE_INSTALL_DO_STRIP=1 \
	  -P $(BUILD)/cmake_install.cmake

# The Debian package, build/morvik_<version>_<architecture>.deb.
package: all
	cd $(BUILD) && cpack --config CPackConfig.cmake

test-sanitize: deps
	cmake -S . -B $(SANITIZE) -DCMAKE_BUILD_TYPE=Debug -DMORVIK_SANITIZE=ON
	cmake --build $(SANITIZE) -j $(JOBS)
	cd $(SANITIZE) && ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 \
	  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS)

fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZBUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DMORVIK_FUZZ=ON -DMORVIK_BENCH=OFF
	cmake --build $(FUZZBUILD) -j $(JOBS)
	sh tools/run-fuzzers.sh $(FUZZBUILD) $(FUZZ_SECONDS)

# clang-tidy (.clang-tidy) and cppcheck over every C++ file, the tests, tools,
# benchmarks and fuzz targets too; any finding fails. Configuring the test
# build is all it needs: the checkers read its compile_commands.json.
lint: deps
	@sh tools/configure.sh $(BUILD) BUILD_TESTING=ON MORVIK_BENCH=ON
	@cmake -S . -B $(BUILD) > /dev/null  # the file list as the tree has it now
	JOBS=$(JOBS) sh tools/lint.sh $(BUILD)

# The tree's C++ files, for clang-format.
CXX_FILES = find common camera ccdinfo viewer fits tests tools bench fuzz \
              \( -name '*.cpp' -o -name '*.h' \) 2>/dev/null

format:
	$(CXX_FILES) | xargs clang-format -i

# Fails, naming each line, when a file is not as `make format` leaves it.
format-check:
	$(CXX_FILES) | xargs clang-format --dry-run -Werror

# Fails on an include the folder table of docs/architecture.md does not allow.
layer-check:
	python3 tools/check_layers.py

clean:
	rm -rf $(BUILD) $(SANITIZE) $(FUZZBUILD)

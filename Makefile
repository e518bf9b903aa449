# Thin front end over CMake. `make` builds everything into build/.
BUILD      ?= build
SANITIZE   ?= build-sanitize
FUZZBUILD  ?= build-fuzz
JOBS       ?= $(shell nproc)
FUZZ_SECONDS ?= 60

.PHONY: all test bench demo test-sanitize fuzz deps format clean

all: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

deps:
	sh tools/install-deps.sh

test: deps
	$(MAKE) all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: all
	sh tools/run-benchmarks.sh $(BUILD)

demo: all
	sh tools/demo.sh $(BUILD)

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

format:
	find common camera ccdinfo viewer fits tests tools bench fuzz -name '*.cpp' -o -name '*.h' 2>/dev/null \
	  | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(SANITIZE) $(FUZZBUILD)

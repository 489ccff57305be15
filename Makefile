# The two commands of the README (run, test); each installs what it misses first.
BUILD ?= build
STOP_TIME ?= 700ns
# The checked build (AddressSanitizer, UndefinedBehaviorSanitizer) and the fuzz build (clang).
SANITIZE_BUILD ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
FUZZ_TIME ?= 60
FUZZ_JOBS ?= $(shell nproc)

# Leak detection stays on; every report ends the program with a status of its own, so that no
# test can mistake it for the exit status it expects.
SANITIZE_ENV = ASAN_OPTIONS=detect_leaks=1:exitcode=86 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:exitcode=87 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp:print_suppressions=0

.PHONY: all deps deps-test build run test test-sanitize fuzz bench clean

all: build

# What the executable and the plug-in library need; deps-test adds the test tools.
deps:
	@bash scripts/deps.sh build

deps-test:
	@bash scripts/deps.sh test

# A first configuration for the run alone leaves the tests out (they need the test tools);
# `make build` and `make test` turn them on in the same build tree.
$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DZELK_TESTS=OFF

# The run needs the executable and the library its plug-ins link against, nothing else.
run: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) --target test_spi_link1 zelkvpi
	./$(BUILD)/test_spi_link1 --stop-time=$(STOP_TIME)

build: deps-test
	@if [ -f $(BUILD)/build.ninja ] && grep -qs '^ZELK_TESTS:BOOL=ON$$' $(BUILD)/CMakeCache.txt; then :; \
	else cmake -S . -B $(BUILD) -G Ninja -DZELK_TESTS=ON; fi
	cmake --build $(BUILD)

test: build
	cd $(BUILD) && ctest --output-on-failure -j$$(nproc)

$(SANITIZE_BUILD)/build.ninja:
	cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DZELK_SANITIZE=ON

test-sanitize: deps-test $(SANITIZE_BUILD)/build.ninja
	cmake --build $(SANITIZE_BUILD)
	cd $(SANITIZE_BUILD) && $(SANITIZE_ENV) ctest --output-on-failure -j$$(nproc)

$(FUZZ_BUILD)/build.ninja:
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DZELK_FUZZ=ON -DZELK_TESTS=OFF

fuzz: deps-test $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) --target fuzz_targets
	bash scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_TIME) $(FUZZ_JOBS)

bench: build
	cmake --build $(BUILD) --target bench_all
	bash bench/run.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD)

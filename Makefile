# The two commands of the README; both install what is missing first.
BUILD ?= build
STOP_TIME ?= 700ns

.PHONY: all deps build run test bench clean

all: build

deps:
	@bash scripts/deps.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD)

run: build
	./$(BUILD)/test_spi_link1 --stop-time=$(STOP_TIME)

test: build
	cd $(BUILD) && ctest --output-on-failure -j$$(nproc)

bench: build
	cmake --build $(BUILD) --target bench_all
	bash bench/run.sh $(BUILD)

clean:
	rm -rf $(BUILD)

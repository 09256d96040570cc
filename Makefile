# Entry points for newcomers and CI: each target installs what is missing first.
BUILD    ?= build
JOBS     ?= $(shell nproc)
PACKAGES := build-essential cmake qt6-base-dev qt6-charts-dev qt6-svg-dev libqt6opengl6-dev \
            libgl-dev fonts-dejavu-core fonts-liberation

.PHONY: all deps build run test clean

all: build

deps:
	@./tools/install-deps.sh $(PACKAGES)

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/tirvo2-decoder

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD)

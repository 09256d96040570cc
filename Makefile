# Entry points for newcomers and CI: each target installs what is missing first.
BUILD    ?= build
JOBS     ?= $(shell nproc)
PACKAGES := build-essential cmake qt6-base-dev qt6-charts-dev qt6-svg-dev libqt6opengl6-dev \
            libgl-dev fonts-dejavu-core fonts-liberation desktop-file-utils python3 \
            libsndfile1-dev pkg-config qt6-multimedia-dev pulseaudio pulseaudio-utils \
            libsqlite3-dev ebook2cw
BENCH_PACKAGES := libbenchmark-dev
FUZZ_PACKAGES  := clang libclang-rt-14-dev
# The Windows self-check: Debian's mingw-w64 cross compiler and Wine's 64-bit loader.
WINDOWS_PACKAGES := g++-mingw-w64-x86-64-posix wine64
WINE ?= /usr/lib/wine/wine64
# Seconds each fuzzer runs for; at the default every target passes ten million runs here.
FUZZ_SECONDS ?= 240
FUZZ_TARGETS := decode_line hex_to_int line_split line_cleaner capture options station retry_after frame_import content_kind import_check audio_reader audio_decoder cw_text start_time satnogs_network
# A sanitizer report ends the test that caused it.
SANITIZER_ENV := ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

PREFIX   ?= /usr/local

.PHONY: all deps build run test test-windows install package screenshots bench bench-database peak-memory fuzz sanitize clean audio-bench audio-peak-memory

all: build

deps:
	@./tools/install-deps.sh $(PACKAGES)

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

# Only the program and what it needs: the tests and tools wait for "make test".
run: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS) --target tirvo2-decoder
	./$(BUILD)/tirvo2-decoder

# Then the Windows self-check under Wine, when Wine can be had.
# "make test WINDOWS=no" leaves out the Windows self-check (and installing Wine for it).
WINDOWS ?= yes
test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
ifeq ($(WINDOWS),no)
	@echo "WINDOWS=no: the Windows self-check is left out"
else
	@./tools/install-deps.sh $(WINDOWS_PACKAGES) || echo "Wine and mingw-w64 could not be installed"
	@if [ -x $(WINE) ]; then WINE=$(WINE) ./selfcheck/test-windows.sh $(BUILD)-windows; \
	else echo "No $(WINE): the Windows self-check is skipped"; fi
endif

# The plain C++ layers built as a Windows program with mingw-w64 and run under Wine: the
# same rows as the Linux build, byte for byte, and the platform files' Windows form at work.
test-windows:
	@./tools/install-deps.sh build-essential $(WINDOWS_PACKAGES)
	WINE=$(WINE) ./selfcheck/test-windows.sh $(BUILD)-windows

# The program, its menu entry and its icons under PREFIX (default /usr/local).
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# A Debian package in build/, installable with: apt-get install ./build/tirvo2-decoder_*.deb
package: build
	cd $(BUILD) && cpack

# The window's pictures in docs/, rendered offscreen from a sample log, at 100% and 200%.
screenshots: build
	cmake --build $(BUILD) --target tirvo_screenshots
	./$(BUILD)/tirvo_screenshots samples/noisy-pass.txt docs
	QT_SCALE_FACTOR=2 ./$(BUILD)/tirvo_screenshots samples/noisy-pass.txt docs -200

# Speed against floors of the same run; the table goes to the screen and build/bench.json.
bench: deps
	@./tools/install-deps.sh $(BENCH_PACKAGES)
	cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DTIRVO_BENCHMARKS=ON
	cmake --build $(BUILD)-bench -j $(JOBS) --target tirvo_bench tirvo_peak_memory
	mkdir -p $(BUILD)
	./$(BUILD)-bench/bench/tirvo_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
	  --benchmark_out=$(BUILD)/bench.json --benchmark_out_format=json

# The station database: importing, charting and storing 1,000,000 frames against floors of the same run.
bench-database: deps
	@./tools/install-deps.sh $(BENCH_PACKAGES)
	cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DTIRVO_BENCHMARKS=ON
	cmake --build $(BUILD)-bench -j $(JOBS) --target tirvo_bench_database
	./$(BUILD)-bench/bench/tirvo_bench_database --benchmark_repetitions=3 --benchmark_report_aggregates_only=true

# Frames copied from synthetic passes against SNR by this decoder, multimon-ng and an ideal
# receiver (table on the screen and in build-bench/audio-bench/, plot in docs/audio-bench.png),
# what combining several stations gains against an ideal combiner (combining-bench.md there),
# then the decoding speed against real time.
AUDIO_BENCH_PACKAGES := multimon-ng sox gnuplot-nox
audio-bench: deps
	@./tools/install-deps.sh $(BENCH_PACKAGES) $(AUDIO_BENCH_PACKAGES)
	cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DTIRVO_BENCHMARKS=ON
	cmake --build $(BUILD)-bench -j $(JOBS) --target tirvo_audio_bench tirvo_bench_audio
	./$(BUILD)-bench/bench/tirvo_audio_bench --out $(BUILD)-bench/audio-bench --plot docs/audio-bench.png
	./$(BUILD)-bench/bench/tirvo_bench_audio --benchmark_repetitions=3 --benchmark_report_aggregates_only=true

# A 4-hour recording (written, then read and decoded as the command line does) peaks no higher than a 10-minute one.
audio-peak-memory: deps
	@./tools/install-deps.sh $(BENCH_PACKAGES)
	cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DTIRVO_BENCHMARKS=ON
	cmake --build $(BUILD)-bench -j $(JOBS) --target tirvo_audio_peak_memory
	./$(BUILD)-bench/bench/tirvo_audio_peak_memory

# Peak resident memory of loading a generated 1 GB log, above an idle window.
peak-memory: deps
	@./tools/install-deps.sh $(BENCH_PACKAGES)
	cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DTIRVO_BENCHMARKS=ON
	cmake --build $(BUILD)-bench -j $(JOBS) --target tirvo_peak_memory
	./$(BUILD)-bench/bench/tirvo_peak_memory

fuzz: deps
	@./tools/install-deps.sh cmake $(FUZZ_PACKAGES)
	CC=clang CXX=clang++ cmake -S . -B $(BUILD)-fuzz -DTIRVO_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD)-fuzz -j $(JOBS)
	set -e; for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(BUILD)-fuzz/corpus/$$t; \
	  ok=1; ./$(BUILD)-fuzz/fuzz/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -max_len=1024 -print_final_stats=1 \
	    -artifact_prefix=$(BUILD)-fuzz/ $(BUILD)-fuzz/corpus/$$t fuzz/corpus/$$t > $(BUILD)-fuzz/$$t.log 2>&1 || ok=0; \
	  grep -E 'Done|number_of_executed_units|ERROR|SUMMARY|==[0-9]+==' $(BUILD)-fuzz/$$t.log || true; \
	  test $$ok = 1 || { echo "fuzz_$$t found a fault; its input is in $(BUILD)-fuzz/, its report in $(BUILD)-fuzz/$$t.log"; exit 1; }; \
	done

# The whole test suite under AddressSanitizer and UndefinedBehaviorSanitizer.
# Optimised at -O1, as the sanitizers' own guides advise: the checks are the same, and the
# audio decoder keeps up with live sound, which at -O0 it does not on a loaded machine.
sanitize: deps
	cmake -S . -B $(BUILD)-sanitize -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
	  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
	cmake --build $(BUILD)-sanitize -j $(JOBS)
	cd $(BUILD)-sanitize && $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(BUILD)-fuzz $(BUILD)-sanitize $(BUILD)-windows

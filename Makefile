# The commands a person types. Everything else lives in CMake and scripts/.
JOBS ?= $(shell nproc)
CMAKE_GEN := -G Ninja

.PHONY: run app test screenshots bench tsan fuzz format deps clean

deps:
	@scripts/install-deps.sh

# The main job: build, start the agent if needed, print the cleaning plan of the home folder.
run: deps
	@cmake -S . -B build/release $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DTIDORA_TESTS=OFF >/dev/null
	@cmake --build build/release -j $(JOBS)
	@scripts/run-main.sh build/release

# The desktop application: release build, the bundle's agent started when none answers, the window.
app: deps
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "Tidora: no display (neither DISPLAY nor WAYLAND_DISPLAY is set), so the window cannot open." >&2; exit 2; fi
	@JOBS=$(JOBS) scripts/build-app.sh build/release
	@scripts/dev-agent.sh build/release
	@build/release/Tidora.app/Contents/MacOS/Tidora

# The tests, under AddressSanitizer and UndefinedBehaviorSanitizer.
test: deps
	@cmake -S . -B build/test $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DTIDORA_SANITIZE=address,undefined \
	  -DTIDORA_UNITY=ON >/dev/null
	@cmake --build build/test -j $(JOBS)
	@scripts/check-layers.sh
	@cd build/test && ctest --output-on-failure -j $(JOBS)

# Pictures of every screen state the offscreen tests reach, light and dark, in build/screenshots.
screenshots: deps
	@cmake -S . -B build/test $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DTIDORA_SANITIZE=address,undefined \
	  -DTIDORA_UNITY=ON >/dev/null
	@cmake --build build/test -j $(JOBS) --target TidoraAppTests
	@rm -rf build/screenshots
	@TIDORA_SCREENSHOTS=$(CURDIR)/build/screenshots build/test/Tests/TidoraAppTests/TidoraAppTests --gtest_filter='-*Threads.*' >/dev/null
	@ls build/screenshots

# The tests that start threads, under ThreadSanitizer.
tsan:
	@scripts/install-deps.sh --extra
	@cmake -S . -B build/tsan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DTIDORA_SANITIZE=thread >/dev/null
	@cmake --build build/tsan -j $(JOBS)
	@cd build/tsan && ctest --output-on-failure -j $(JOBS) -L threads

# Benchmarks: release build, never part of the tests.
bench:
	@scripts/install-deps.sh --extra
	@cmake -S . -B build/bench $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DTIDORA_TESTS=OFF -DTIDORA_BENCH=ON >/dev/null
	@cmake --build build/bench -j $(JOBS)
	@scripts/run-bench.sh build/bench

# The request handler under libFuzzer (clang) for FUZZ_SECONDS; never part of the tests.
FUZZ_SECONDS ?= 600
fuzz:
	@scripts/install-deps.sh --extra
	@CC=clang-14 CXX=clang++-14 cmake -S . -B build/fuzz $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTIDORA_TESTS=OFF -DTIDORA_FUZZ=ON >/dev/null
	@cmake --build build/fuzz -j $(JOBS) --target RequestHandlerFuzz
	@mkdir -p build/fuzz/corpus
	@build/fuzz/Tests/Fuzz/RequestHandlerFuzz -max_total_time=$(FUZZ_SECONDS) -timeout=60 -rss_limit_mb=4096 -print_final_stats=1 build/fuzz/corpus Tests/Fuzz/seeds

# Lays out the C++ files changed since FORMAT_BASE (default: the last commit), new files included,
# as .clang-format says.
FORMAT_BASE ?= HEAD
format:
	@{ git diff --name-only --diff-filter=ACMR $(FORMAT_BASE) -- '*.cpp' '*.h'; \
	   git ls-files --others --exclude-standard -- '*.cpp' '*.h'; } | sort -u | xargs -r clang-format -i

clean:
	rm -rf build

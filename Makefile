# The README's entry points. Every target installs what is missing first.
JOBS ?= $(shell nproc)
# Expanded when a recipe runs, after deps: on a fresh machine ninja arrives with the other packages.
GEN = $(shell command -v ninja >/dev/null 2>&1 && echo -G Ninja)

.PHONY: deps build test bench fuzz run clean

deps:
	@./scripts/install-deps

build: deps
	cmake -S . -B build/release $(GEN) -DCMAKE_BUILD_TYPE=Release -DNORVALE_TESTS=OFF >/dev/null
	cmake --build build/release -j $(JOBS)

test: deps
	cmake -S . -B build/asan $(GEN) -DCMAKE_BUILD_TYPE=Debug -DNORVALE_SANITIZE=ON >/dev/null
	cmake --build build/asan -j $(JOBS)
	cd build/asan && ctest --output-on-failure -j $(JOBS) --timeout 900

bench: deps
	cmake -S . -B build/bench $(GEN) -DCMAKE_BUILD_TYPE=Release -DNORVALE_TESTS=OFF -DNORVALE_BENCH=ON >/dev/null
	cmake --build build/bench -j $(JOBS)
	@for s in bench/*.sh; do echo "== $$s"; BUILD=build/bench bash $$s || exit 1; done

fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B build/fuzz $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORVALE_FUZZ=ON >/dev/null
	cmake --build build/fuzz -j $(JOBS) --target norvale_fuzz_targets
	@# libFuzzer adds what it finds to the first corpus folder: keep that under build/, the seeds read-only.
	@for f in build/fuzz/fuzz/fuzz_*; do n=$$(basename $$f | sed 's/^fuzz_//'); echo "== $$n"; \
	  mkdir -p build/fuzz/corpus/$$n build/fuzz/artifacts; \
	  $$f -max_total_time=$${FUZZ_SECONDS:-30} -artifact_prefix=build/fuzz/artifacts/$$n- \
	    build/fuzz/corpus/$$n fuzz/corpus/$$n || exit 1; done

run: build
	./scripts/run-host

clean:
	rm -rf build

# make test  - install what is missing, build, run every test, then the
#              sanitizer passes (AddressSanitizer + UndefinedBehaviorSanitizer
#              over the unit tests, ThreadSanitizer over the tests marked for it)
# make build - install what is missing and build the programs and tests
# make bench - build and run the benchmarks (not part of make test)
SHELL := /bin/bash
.SHELLFLAGS := -o pipefail -c
JOBS ?= $(shell nproc)
CTEST = ctest --output-on-failure --no-tests=ignore -j $(JOBS)

.PHONY: all bootstrap build test test-main test-asan test-tsan bench clean

all: build

bootstrap:
	scripts/bootstrap

build: bootstrap
	cmake --build build -j $(JOBS)

test: build
	rm -f build/ctest-*.log
	$(MAKE) test-main test-asan test-tsan
	@scripts/test-summary build/ctest-*.log

test-main:
	cd build && $(CTEST) 2>&1 | tee ctest-main.log

test-asan:
	cmake --build build-asan -j $(JOBS) --target all_tests
	cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  $(CTEST) -L unit 2>&1 | tee ../build/ctest-asan.log

test-tsan:
	cmake --build build-tsan -j $(JOBS) --target all_tests
	cd build-tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  $(CTEST) -L tsan 2>&1 | tee ../build/ctest-tsan.log

bench: build
	@set -e; for b in build/bench/bench_*; do [ -x "$$b" ] || continue; echo "== $$b"; "$$b"; done

clean:
	rm -rf build build-asan build-tsan

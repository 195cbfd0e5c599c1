# make test  - install what is missing, build, run every test, then the
#              sanitizer passes (AddressSanitizer + UndefinedBehaviorSanitizer
#              over the unit, cloud, cups and office tests and the desktop
#              program's window and real-program tests, ThreadSanitizer
#              over the tests marked for it)
# make build - install what is missing and build the programs and tests
# make demo  - the main road end to end: the local cloud, a private CUPS and
#              X server, the service and the desktop program print a pushed job
# make bench - build and run the benchmarks (not part of make test)
# make soak  - the main road for 30 minutes (SOAK_MINUTES), a job every 2 s,
#              failing when the desktop program's memory grows (not part of
#              make test)
# make fuzz  - fuzz loading and stamping of PDF documents for two minutes
# make format - format the tree with clang-format; make format-check fails
#              when a file is not formatted (part of make test)
SHELL := /bin/bash
.SHELLFLAGS := -o pipefail -c
JOBS ?= $(shell nproc)
CTEST = ctest --output-on-failure --no-tests=ignore -j $(JOBS)

.PHONY: all bootstrap build test test-main test-asan test-tsan bench soak demo fuzz clean format format-check

all: build

bootstrap:
	scripts/bootstrap

build: bootstrap
	cmake --build build -j $(JOBS)

test: build format-check
	rm -f build/ctest-*.log
	$(MAKE) test-main test-asan test-tsan
	@scripts/test-summary build/ctest-*.log

test-main:
	cd build && $(CTEST) 2>&1 | tee ctest-main.log

test-asan:
	cmake --build build-asan -j $(JOBS) --target all_tests
	cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  $(CTEST) -L '^(unit|cloud|cups|office|gui|xvfb)$$' 2>&1 | tee ../build/ctest-asan.log || \
	  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ../scripts/rerun-lsan-tracer-crashes . ../build/ctest-asan.log

test-tsan:
	cmake --build build-tsan -j $(JOBS) --target all_tests
	cd build-tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  $(CTEST) -L tsan 2>&1 | tee ../build/ctest-tsan.log

demo: build
	scripts/demo

bench: build
	cmake --build build -j $(JOBS) --target benchmarks
	scripts/bench-table build

soak: build
	cmake --build build -j $(JOBS) --target soak

# clang builds the document component core as C++17 (qpdf's headers and
# libstdc++ 12 disagree under clang in C++20).
fuzz: bootstrap
	cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DZARIX_SANITIZE=address -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DZARIX_ONLY_DIRS='^(platform/soui/core|platform/process|platform/spooler|platform/component)$$'
	ninja -C build-fuzz fuzz_component
	mkdir -p build-fuzz/corpus
	build-fuzz/fuzz/fuzz_component -max_total_time=120 -timeout=20 -rss_limit_mb=2048 build-fuzz/corpus tests/fixtures/component

FORMAT_FILES = git ls-files -z '*.cpp' '*.h' '*.cc' '*.hpp'
format:
	$(FORMAT_FILES) | xargs -0 clang-format -i

format-check:
	$(FORMAT_FILES) | xargs -0 clang-format --dry-run --Werror

clean:
	rm -rf build build-asan build-tsan build-fuzz

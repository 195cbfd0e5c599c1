# make test  - install what is missing, build, run every test, then the
#              sanitizer passes (AddressSanitizer + UndefinedBehaviorSanitizer
#              over the unit tests, ThreadSanitizer over the tests marked for it)
# make build - install what is missing and build the programs and tests
JOBS ?= $(shell nproc)
CTEST = ctest --output-on-failure --no-tests=ignore -j $(JOBS)

.PHONY: all bootstrap build test test-main test-asan test-tsan clean

all: build

bootstrap:
	scripts/bootstrap

build: bootstrap
	cmake --build build -j $(JOBS)

test: build
	$(MAKE) test-main test-asan test-tsan

test-main:
	cd build && $(CTEST)

test-asan:
	cmake --build build-asan -j $(JOBS) --target all_tests
	cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 $(CTEST) -L unit

test-tsan:
	cmake --build build-tsan -j $(JOBS) --target all_tests
	cd build-tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 $(CTEST) -L tsan

clean:
	rm -rf build build-asan build-tsan

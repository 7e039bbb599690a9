# make check       install what is missing, build, run every test
# make check-asan  the same with AddressSanitizer and UndefinedBehaviorSanitizer
# make demo        build, lay out build/demo/ and run the gateway on a sample mail
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan

.PHONY: all deps build check check-asan demo clean

all: build

deps:
	./scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

check: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 300

check-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DMGW_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) --timeout 600

demo: build
	$(BUILD)/tests/mgw-demo --bin $(BUILD)/bin --out $(BUILD)/demo

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)

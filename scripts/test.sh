#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs every test:
#   1. the unit and host-level tests of the Release build, the editor in real
#      windows included (on a virtual display when there is none), and the
#      engine built again with clang and for arm64;
#   2. the unit tests again, built for debugging (JUCE's assertions and leak
#      detector on) with AddressSanitizer and UndefinedBehaviorSanitizer.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

PACKAGES+=("${TEST_PACKAGES[@]}")
install_dependencies
generate_test_locales
start_virtual_display

log "Building (Release) with tests, tools and benchmarks"
configure "$BUILD_DIR"
cmake --build "$BUILD_DIR" -j "$JOBS"

log "Running unit and host-level tests"
ctest --test-dir "$BUILD_DIR" --output-on-failure --no-tests=error -j "$JOBS"

SANITIZE_DIR="${MARLUNE_SANITIZE_BUILD_DIR:-$ROOT/build-sanitize}"
log "Building the unit tests for debugging, with AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S "$ROOT" -B "$SANITIZE_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
    -DMARLUNE_SANITIZE=ON -DMARLUNE_UNIT_TESTS_ONLY=ON -DMARLUNE_BUILD_TOOLS=OFF -DMARLUNE_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$SANITIZE_DIR" --target unit_tests -j "$JOBS"

log "Running the unit tests under the sanitizers"
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    ctest --test-dir "$SANITIZE_DIR" --output-on-failure --no-tests=error -j "$JOBS" -L unit

log "All tests passed"

#!/usr/bin/env bash
# Builds the whole tree with a sanitizer into a build folder of its own and runs every test there.
#   scripts/test-sanitized.sh address   ASan + UBSan, leaks reported (build-asan/)
#   scripts/test-sanitized.sh thread    TSan (build-tsan/)
# Any report fails the test that produced it. The suppression files beside this script name the
# few reports that come from outside our code.
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:?address or thread}
JOBS=${JOBS:-$(nproc)}
supp="$PWD/scripts/sanitizers"

case "$kind" in
  address)
    BUILD=${ASAN_BUILD:-build-asan}
    option=INSTRUMENTS_SANITIZE
    timeout=1800
    export ASAN_OPTIONS="detect_leaks=1"
    export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$supp/ubsan.supp"
    ;;
  thread)
    BUILD=${TSAN_BUILD:-build-tsan}
    option=INSTRUMENTS_SANITIZE_THREAD
    # Everything runs five to fifteen times slower under TSan (the editor tour takes a fixed
    # sample of its long walks in both sanitizer builds, and starts first).
    timeout=5400
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$supp/tsan.supp"
    ;;
  *)
    echo "test-sanitized: unknown sanitizer '$kind' (address or thread)" >&2
    exit 2
    ;;
esac

if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -D$option=ON \
    -DINSTRUMENTS_BUILD_BENCHMARKS=OFF
fi
cmake --build "$BUILD" -j "$JOBS"
ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS" --timeout "$timeout"

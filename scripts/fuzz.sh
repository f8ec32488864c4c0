#!/usr/bin/env bash
# Builds the libFuzzer targets with Debian's clang 16 (ASan + UBSan) into build-fuzz/ and runs each
# for FUZZ_SECONDS seconds (default 60), starting from its seed corpus. New inputs it finds go to
# out/fuzz/<target>/, never into the seed folders; crashes are written to out/fuzz/ as well.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${FUZZ_BUILD:-build-fuzz}
SECONDS_EACH=${FUZZ_SECONDS:-60}
JOBS=${JOBS:-$(nproc)}

if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
    -DINSTRUMENTS_FUZZ=ON -DINSTRUMENTS_BUILD_TESTS=OFF -DINSTRUMENTS_BUILD_BENCHMARKS=OFF \
    -DINSTRUMENTS_UNITY_BUILD=OFF
fi
cmake --build "$BUILD" -j "$JOBS" --target fuzzers

if [ ! -s "$BUILD/fuzzers.list" ]; then
  echo "fuzz: no fuzz targets"
  exit 0
fi
while read -r name corpus; do
  work="out/fuzz/${name%_fuzzer}"
  mkdir -p "$work"
  echo "fuzz: $name for ${SECONDS_EACH}s from $corpus"
  "$BUILD/fuzzers/$name" -max_total_time="$SECONDS_EACH" -artifact_prefix="$work/" \
    -print_final_stats=1 "$work" "$corpus"
done < "$BUILD/fuzzers.list"

#!/bin/sh
# Bounded libFuzzer run of the SIP message target, for ctest.
# usage: run_fuzz.sh <clang++> <source root> <build folder> <runs>
# Exits 77 (skipped) when the compiler cannot build libFuzzer targets.
set -e
CXX="$1"
ROOT="$2"
BUILD="$3"
RUNS="${4:-20000}"
mkdir -p "$BUILD"
probe="$BUILD/probe.cpp"
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' > "$probe"
if ! "$CXX" -fsanitize=fuzzer "$probe" -o "$BUILD/probe" >/dev/null 2>&1; then
  echo "no libFuzzer with $CXX: skipped"
  exit 77
fi
cmake -S "$ROOT/fuzz" -B "$BUILD/cmake" -DCMAKE_CXX_COMPILER="$CXX" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD/cmake" -j8 --target fuzz_sipmessage >/dev/null
# New inputs go to a working copy; the seed corpus in the tree stays as it is.
rm -rf "$BUILD/work"
mkdir -p "$BUILD/work"
"$BUILD/cmake/fuzz_sipmessage" -runs="$RUNS" -max_total_time=120 -max_len=4096 \
  -print_final_stats=1 "$BUILD/work" "$ROOT/fuzz/corpus" "$ROOT/tests/data/torture"

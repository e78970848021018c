#!/bin/sh
# Build and run the whole test suite twice: a normal release build, then
# one under AddressSanitizer and UndefinedBehaviorSanitizer; then, where clang
# is installed, fuzz every decoder of outside data for a short while.
set -eu
cd "$(dirname "$0")"
jobs=$(nproc)

if [ -f tests/package.json ] && [ ! -d tests/node_modules ]; then
  (cd tests && npm install --no-audit --no-fund --silent)
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVANTOREL_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
(cd build && ctest -j"$jobs" --output-on-failure)

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DVANTOREL_SANITIZE=ON -DVANTOREL_WERROR=ON >/dev/null
cmake --build build-sanitize -j"$jobs"
(cd build-sanitize && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest -j"$jobs" --output-on-failure)

# 20 seconds for each of the nine fuzz targets: about three minutes.
if command -v clang++ >/dev/null 2>&1; then
  fuzz/run.sh 20
fi

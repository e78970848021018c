#!/bin/sh
# Build and run the whole test suite twice: a normal release build, then
# one under AddressSanitizer and UndefinedBehaviorSanitizer; then the tests
# of what runs concurrently under ThreadSanitizer. Then, when the
# panel kit is at hand, the release build against a real panel on loopback;
# and where clang is installed, fuzz every decoder of outside data a while.
set -eu
cd "$(dirname "$0")"
jobs=$(nproc)

if [ -f tests/package.json ] && [ ! -d tests/node_modules ]; then
  (cd tests && npm install --no-audit --no-fund --silent)
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DVANTOREL_TOOLS=ON -DVANTOREL_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
(cd build && ctest -j"$jobs" --output-on-failure)

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON -DVANTOREL_SANITIZE=ON -DVANTOREL_WERROR=ON >/dev/null
cmake --build build-sanitize -j"$jobs"
(cd build-sanitize && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest -j"$jobs" --output-on-failure)

# The fan-out, the requests run inside a panel and the log streams read
# side by side, under ThreadSanitizer.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DVANTOREL_TSAN=ON -DVANTOREL_WERROR=ON >/dev/null
cmake --build build-tsan -j"$jobs" --target vantorel vantorel_tests
(cd build-tsan && TSAN_OPTIONS="halt_on_error=1 suppressions=$(pwd)/../tests/tsan.supp" ctest -j"$jobs" --output-on-failure \
  -R '^(FanOut|TerminalNote|Containers|Alert|DomainCheck|ContainerLogs|DeploymentLog)\.')

# The newest and the oldest panel version, one after the other (the middle
# ones by hand, see README "Supported panels").
kit=${REALPANEL_KIT:-../shared/realpanel}
realpanel=0
if [ -x "$kit/up.sh" ]; then
  REALPANEL_KIT=$kit REALPANEL_VERSION=v0.30.2 REALPANEL_PORT=3300 REALPANEL_PG_PORT=5440 \
    tests/realpanel/run.sh build || realpanel=1
  REALPANEL_KIT=$kit REALPANEL_VERSION=v0.24.12 REALPANEL_PORT=3324 REALPANEL_PG_PORT=5454 \
    tests/realpanel/run.sh build || realpanel=1
else
  echo "realpanel suite not run: no panel kit at $kit"
fi

# 20 seconds for each of the nine fuzz targets: about three minutes.
if command -v clang++ >/dev/null 2>&1; then
  fuzz/run.sh 20
fi
exit $realpanel

#!/bin/sh
# Build and run the whole test suite, stage by stage:
#   release    the release build of build/ (as setup.sh left it) and its ctest
#   sanitize   the same suite under AddressSanitizer and UndefinedBehaviorSanitizer
#   tsan       the tests of what runs concurrently, under ThreadSanitizer
#   fuzz       every decoder of outside data, 20 s each (where clang is installed)
#   realpanel  the release build against a real panel on loopback, newest
#              and oldest version (when the panel kit is at hand); last, so
#              that the panels, started in the background at the outset,
#              have every other stage's time to install and start
#
#   ./test.sh [STAGE...]       (no stage: all of them, in that order)
#
# With no stage named, it ends with the table of stages and their times.
# VANTOREL_CTEST_JOBS sets how many tests run at once (default: four per
# core, as they mostly wait on sockets and child processes; two per core
# under AddressSanitizer, one under ThreadSanitizer).
set -eu
cd "$(dirname "$0")"
. .ci/common.sh
jobs=$(nproc)
ctest_jobs=${VANTOREL_CTEST_JOBS:-$((jobs * 4))}
# Instrumented programs take several times the processor time of plain
# ones: half as many at once keeps the fakes of each test answering within
# the time limits the tests give their requests.
instrumented_jobs=${VANTOREL_CTEST_JOBS:-$((jobs * 2))}
# ThreadSanitizer slows programs most of all, and its suites are the ones
# that run many requests at once: one per core.
tsan_jobs=${VANTOREL_CTEST_JOBS:-$jobs}
kit=${REALPANEL_KIT:-../shared/realpanel}
panels=build/realpanel-start  # what the background panel starts leave behind

# The newest and the oldest panel version, one after the other (the middle
# ones by hand, see README "Supported panels"): version, port, Postgres port.
realpanel_versions="v0.30.2:3300:5440 v0.24.12:3324:5454"

release() {
  [ -d tests/node_modules ] || install_test_peers
  configure_release
  cmake --build build -j"$jobs"
  (cd build && ctest -j"$ctest_jobs" --output-on-failure)
}

# The fuzz targets are built here too (with clang), for the fuzz stage.
sanitize() {
  [ -d tests/node_modules ] || install_test_peers
  configure_instrumented
  cmake --build build-sanitize -j"$jobs"
  (cd build-sanitize && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest -j"$instrumented_jobs" --output-on-failure)
}

# The suites of what runs concurrently, under ThreadSanitizer (which ones:
# tests/CMakeLists.txt, which builds and lists only those).
tsan() {
  [ -d tests/node_modules ] || install_test_peers
  cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
    -DBUILD_TESTING=ON -DVANTOREL_TSAN=ON -DVANTOREL_WERROR=ON $ccache_launcher >/dev/null
  cmake --build build-tsan -j"$jobs" --target vantorel vantorel_tests
  (cd build-tsan && TSAN_OPTIONS="halt_on_error=1 suppressions=$(pwd)/../tests/tsan.supp" \
    ctest -j"$tsan_jobs" --output-on-failure)
}

# `panel_env VERSION:PORT:PGPORT` sets what the kit and run.sh read.
panel_env() {
  REALPANEL_VERSION=${1%%:*}
  rest=${1#*:}
  REALPANEL_PORT=${rest%%:*}
  REALPANEL_PG_PORT=${rest#*:}
  REALPANEL_KIT=$kit
  export REALPANEL_VERSION REALPANEL_PORT REALPANEL_PG_PORT REALPANEL_KIT
}

# Start the panel of `VERSION:PORT:PGPORT` and leave it running: starting
# is mostly waiting, so the whole run starts the versions in the background
# while the sanitizer builds run. $panels/VERSION.status ends up holding
# up.sh's exit status; $panels/VERSION.started says this run started it.
panel_up() {
  panel_env "$1"
  if ! curl -fsS -o /dev/null --max-time 5 "http://127.0.0.1:$REALPANEL_PORT/api/health" 2>/dev/null; then
    : >"$panels/$REALPANEL_VERSION.started"
  fi
  status=0
  "$kit/up.sh" >/dev/null 2>"$panels/$REALPANEL_VERSION.log" || status=$?
  echo "$status" >"$panels/$REALPANEL_VERSION.status"
}

# Stop the panel of `VERSION:PORT:PGPORT` when this run started it.
panel_down() {
  panel_env "$1"
  if [ -f "$panels/$REALPANEL_VERSION.started" ]; then
    echo "realpanel: stopping the $REALPANEL_VERSION panel this run started"
    "$kit/down.sh" || true
    rm -f "$panels/$REALPANEL_VERSION.started"
  fi
}

# `panel_peer VERSION:PORT:PGPORT` points the suite of that version at
# another version's panel that answers (REALPANEL_PEER_URL and
# REALPANEL_PEER_KEY, for the copies between versions), or at none.
panel_peer() {
  REALPANEL_PEER_URL=""
  REALPANEL_PEER_KEY=""
  for other in $realpanel_versions; do
    [ "$other" = "$1" ] && continue
    version=${other%%:*}
    rest=${other#*:}
    port=${rest%%:*}
    dir=/var/tmp/vantorel-realpanel-$version
    [ "$version" = v0.30.2 ] && dir=/var/tmp/vantorel-realpanel
    if [ -r "$dir/API_KEY" ] &&
      curl -fsS -o /dev/null --max-time 5 "http://127.0.0.1:$port/api/health" 2>/dev/null; then
      REALPANEL_PEER_URL=http://127.0.0.1:$port
      REALPANEL_PEER_KEY=$(cat "$dir/API_KEY")
      break
    fi
  done
  export REALPANEL_PEER_URL REALPANEL_PEER_KEY
}

# Whether the panels can run here: the kit is at hand and Node.js is 20 or
# newer (run.sh skips the suite without it).
panels_can_run() {
  major=$(node --version 2>/dev/null | sed -n 's/^v\([0-9][0-9]*\)\..*/\1/p')
  [ -x "$kit/up.sh" ] && [ -n "$major" ] && [ "$major" -ge 20 ]
}

realpanel() {
  if ! panels_can_run; then
    echo "realpanel suite not run: no panel kit at $kit, or no Node.js 20 or newer"
    return 0
  fi
  # Each suite copies a project to the other version's panel, so every
  # version is up before the first suite: started in the background by
  # the whole run (wait for those starts to end), else started here.
  if [ "${VANTOREL_PANELS_STARTING:-}" = yes ]; then
    while kill -0 "$(cat "$panels/pid")" 2>/dev/null; do
      sleep 1
    done
  else
    rm -rf "$panels"
    mkdir -p "$panels"
    for v in $realpanel_versions; do panel_up "$v"; done
  fi
  failed=0
  for v in $realpanel_versions; do
    panel_env "$v"
    if [ "$(cat "$panels/$REALPANEL_VERSION.status" 2>/dev/null)" != 0 ]; then
      echo "realpanel: the start of $REALPANEL_VERSION failed:" >&2
      tail -n 40 "$panels/$REALPANEL_VERSION.log" >&2 || true
      failed=1
    fi
  done
  # A case across versions must not skip for want of the other panel.
  REALPANEL_PEER_REQUIRED=yes
  export REALPANEL_PEER_REQUIRED
  for v in $realpanel_versions; do
    panel_peer "$v"
    panel_env "$v"
    tests/realpanel/run.sh build || failed=1
  done
  # A panel already up is left running by run.sh; those this run started
  # are stopped once every suite is done (each is the others' peer).
  for v in $realpanel_versions; do
    panel_down "$v"
  done
  return $failed
}

fuzz() {
  fuzz/run.sh 20
}

stages="release sanitize tsan fuzz realpanel"
case "${1:-}" in
  release | sanitize | tsan | realpanel | fuzz)
    for s in "$@"; do
      case " $stages " in *" $s "*) ;; *) echo "usage: ./test.sh [$stages]..." >&2; exit 2 ;; esac
    done
    for s in "$@"; do "$s"; done
    exit 0
    ;;
  # Internal: every version's start, one after the other (two kits must
  # not install packages at the same time).
  panels-up) for v in $realpanel_versions; do panel_up "$v"; done; exit 0 ;;
  panel-down) panel_down "$2"; exit 0 ;;
  "") ;;
  *) echo "usage: ./test.sh [$stages]..." >&2; exit 2 ;;
esac

# All stages, each its own process (so `set -e` holds inside it), timed.
# .ci/run passes VANTOREL_STAGES to have the times in its own table.
own_table=no
if [ -z "${VANTOREL_STAGES:-}" ]; then
  VANTOREL_STAGES=$(mktemp)
  export VANTOREL_STAGES
  own_table=yes
fi
background=""
finish() {
  status=$?
  # Background panel starts end before their panels are stopped.
  for pid in $background; do wait "$pid" 2>/dev/null || true; done
  if [ "${VANTOREL_PANELS_STARTING:-}" = yes ]; then
    for v in $realpanel_versions; do "$0" panel-down "$v" || true; done
  fi
  if [ "$own_table" = yes ]; then
    stage_table
    rm -f "$VANTOREL_STAGES"
  fi
  exit $status
}
trap finish EXIT
trap 'exit 130' INT TERM

# The panels start (on a new machine: install) while the builds and the
# suites of the other stages run.
rm -rf "$panels"
if panels_can_run; then
  mkdir -p "$panels"
  VANTOREL_PANELS_STARTING=yes
  export VANTOREL_PANELS_STARTING
  "$0" panels-up &
  background=$!
  echo "$background" >"$panels/pid"
fi
stage release "$0" release
stage sanitize "$0" sanitize
stage tsan "$0" tsan
stage fuzz "$0" fuzz
stage realpanel "$0" realpanel

#!/bin/sh
# Build the libFuzzer targets with clang and run each one for SECONDS
# (default 60) from its committed seeds; TARGET names limit the run to those
# targets (panel_answer, pem, ...). The seeds are copied to a temporary
# folder first, so the committed corpora never change. A crash, a sanitizer
# report, a broken property or a hang fails the run with status 1 and names
# the input, which is kept under build-sanitize/fuzz-artifacts/TARGET/.
#
# Targets run side by side, one per core (FUZZ_JOBS to change that): each
# still gets its SECONDS.
#
#   fuzz/run.sh [SECONDS [TARGET...]]
set -eu
cd "$(dirname "$0")/.."
. .ci/common.sh

seconds=${1:-60}
[ $# -gt 0 ] && shift
case $seconds in
  '' | *[!0-9]*) echo "usage: fuzz/run.sh [SECONDS [TARGET...]]" >&2; exit 2 ;;
esac

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzzing skipped: clang++ not found"
  exit 0
fi

if [ $# -gt 0 ]; then
  targets="$*"
else
  targets=$(cd fuzz && ls *.cpp | sed 's/\.cpp$//')
fi
for target in $targets; do
  [ -f "fuzz/$target.cpp" ] || { echo "no fuzz target $target" >&2; exit 2; }
done

# The fuzz targets live in the instrumented build of the sanitizer suite
# (.ci/common.sh): after ./test.sh sanitize there is nothing left to build.
build=build-sanitize
configure_instrumented
cmake --build "$build" -j"$(nproc)" --target $(for t in $targets; do printf 'fuzz_%s ' "$t"; done)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
artifacts="$build/fuzz-artifacts"
failed=""

# Run `target` for $seconds into $work/TARGET.log; its exit status goes to
# $work/TARGET.status.
run_target() {
  target=$1
  # JSON and XML answers get room for deep nesting; the other inputs are
  # command-line words, lines and keys.
  case $target in
    panel_answer | registry) max_len=1048576; dict=fuzz/json.dict ;;
    storage_listing) max_len=1048576; dict=fuzz/storage_listing.dict ;;
    pem) max_len=65536; dict=fuzz/pem.dict ;;
    *) max_len=65536; dict="" ;;
  esac
  mkdir -p "$work/$target" "$artifacts/$target"
  cp fuzz/corpus/"$target"/* "$work/$target/"
  status=0
  "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len="$max_len" -timeout=30 \
    ${dict:+-dict="$dict"} -artifact_prefix="$artifacts/$target/" -print_final_stats=1 \
    "$work/$target" >"$work/$target.log" 2>&1 || status=$?
  echo "$status" >"$work/$target.status"
}

# Say how `target` went, in the order the targets were named.
report() {
  target=$1
  log="$work/$target.log"
  if [ "$(cat "$work/$target.status" 2>/dev/null)" = 0 ]; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    inputs=$(ls "$work/$target" | wc -l)
    echo "fuzz_$target: ${seconds} s, $runs runs, $rate exec/s, $inputs inputs, no crash"
  else
    echo "fuzz_$target: FAILED"
    tail -n 80 "$log"
    input=$(sed -n 's/.*Test unit written to //p' "$log" | tail -n 1)
    if [ -n "$input" ]; then
      echo "fuzz_$target: crashing input $input"
      echo "  reproduce: $build/fuzz/fuzz_$target $input"
    fi
    failed="$failed $target"
  fi
}

side_by_side=${FUZZ_JOBS:-$(nproc)}
running=0
for target in $targets; do
  run_target "$target" &
  running=$((running + 1))
  if [ "$running" -ge "$side_by_side" ]; then
    wait
    running=0
  fi
done
wait
for target in $targets; do
  report "$target"
done

if [ -n "$failed" ]; then
  echo "fuzzing failed:$failed"
  exit 1
fi

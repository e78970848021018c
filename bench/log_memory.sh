#!/bin/sh
# Peak memory of `logs all` without --follow while a later panel's log
# floods (64 MiB by default) and the earlier panel is still talking: the
# later output waits within a fixed amount of memory. Goal: at most 32 MiB
# resident. Needs /usr/bin/time (Debian package time).
# Usage: bench/log_memory.sh [RUNS [MIB]]   (BUILD=dir, default build)
set -eu
cd "$(dirname "$0")/.."
build=${BUILD:-build}
[ -x "$build/tools/vantorel-log-memory-bench" ] || { echo "build first: $build/tools/vantorel-log-memory-bench missing (cmake -DVANTOREL_TOOLS=ON)" >&2; exit 1; }
exec "$build/tools/vantorel-log-memory-bench" "$@"

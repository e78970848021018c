#!/bin/sh
# Panels served in parallel: figures for the fan-out over many panels.
#   1. 20 panels that answer after 50 ms: `status all` against `status` of one;
#   2. 200 such panels, at the default --parallel and at --parallel 200;
#   3. one panel that never answers among 20 (--http-timeout 2);
#   4. peak memory of `status all` over 100 panels against one panel.
# Usage: bench/fan_out.sh   (BUILD=dir, RUNS=n)
set -eu
cd "$(dirname "$0")/.."
build=${BUILD:-build}
[ -x "$build/tools/vantorel-demo-panel" ] || { cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVANTOREL_TOOLS=ON >/dev/null && cmake --build "$build" -j"$(nproc)"; }
bin=$(cd "$build" && pwd)/vantorel
demo=$(cd "$build" && pwd)/tools/vantorel-demo-panel
runs=${RUNS:-10}

work=$(mktemp -d)
pids=""
cleanup() { for p in $pids; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT
export HOME="$work" XDG_CONFIG_HOME="$work/config"
mkdir -p "$work/config/vantorel"

# start NAME COUNT DELAY_MS: COUNT demo panels, their URLs in $work/NAME.
start() {
  : > "$work/$1"
  "$demo" "$2" "$3" > "$work/$1" &
  pids="$pids $!"
  while [ "$(wc -l < "$work/$1")" -lt "$2" ]; do sleep 0.05; done
}

# registry FILE...: a registry of the panels listed in the files, p0, p1...
registry() {
  cat "$@" | python3 -c '
import json, sys
urls = [line.strip() for line in sys.stdin if line.strip()]
print(json.dumps([{"name": "p%d" % i, "url": u, "apiKey": "k"} for i, u in enumerate(urls)]))
' > "$work/config/vantorel/panels.json"
}

# Mean wall time of a command line in milliseconds over $runs runs.
mean_ms() {
  python3 - "$runs" "$@" <<'PY'
import subprocess, sys, time
runs = int(sys.argv[1]); cmd = sys.argv[2:]
subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
start = time.monotonic()
for _ in range(runs):
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
print("%.1f" % ((time.monotonic() - start) / runs * 1000))
PY
}

# Peak resident memory of one run in KiB.
peak_kib() {
  python3 - "$@" <<'PY'
import resource, subprocess, sys
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
PY
}

start twenty 20 50
start hundred 180 50
registry "$work/twenty"
one=$(mean_ms "$bin" status p0)
all20=$(mean_ms "$bin" status all)
serial20=$(mean_ms "$bin" status all --parallel 1)

registry "$work/twenty" "$work/hundred"
all200=$(mean_ms "$bin" status all)
all200wide=$(mean_ms "$bin" status all --parallel 200)

# One silent panel (accepts, never answers) among 20.
python3 -c '
import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(64)
print("http://127.0.0.1:%d" % s.getsockname()[1], flush=True)
time.sleep(3600)' > "$work/silent" &
pids="$pids $!"
while [ ! -s "$work/silent" ]; do sleep 0.05; done
head -n 19 "$work/twenty" > "$work/nineteen"
registry "$work/silent" "$work/nineteen"
silent=$(mean_ms "$bin" status all --http-timeout 2)

head -n 100 "$work/hundred" > "$work/hundredonly"
registry "$work/hundredonly"
rss_one=$(peak_kib "$bin" status p0)
rss_all=$(peak_kib "$bin" status all)

python3 - "$one" "$all20" "$serial20" "$all200" "$all200wide" "$silent" "$rss_one" "$rss_all" <<'PY'
import sys
one, all20, serial20, all200, wide, silent = map(float, sys.argv[1:7]); r1, r100 = map(int, sys.argv[7:9])
print("fan-out over panels that answer after 50 ms (mean of runs)")
print(f"  status, one panel:                 {one:8.1f} ms")
print(f"  status all, 20 panels:             {all20:8.1f} ms  ({all20/one:.2f} x one panel)")
print(f"  status all, 20 panels, parallel 1: {serial20:8.1f} ms  ({serial20/one:.2f} x one panel)")
print(f"  status all, 200 panels:            {all200:8.1f} ms  ({all200/one:.2f} x one panel)")
print(f"  ... with --parallel 200:           {wide:8.1f} ms  ({wide/one:.2f} x one panel)")
print(f"  one silent panel among 20, --http-timeout 2: {silent:8.1f} ms")
print(f"peak memory: one panel {r1} KiB, 100 panels {r100} KiB ({r100/r1:.2f} x)")
PY

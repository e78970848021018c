#!/bin/sh
# Exporting a whole panel against exporting one of its projects, over a
# panel of 50 projects (one environment of four services each: an
# application, a postgres, a redis and a compose stack) that answers every
# request after 50 ms (bench/export_panel.py):
#   1. `export p0 proj-0`, one project;
#   2. `export p0`, the whole panel: its own objects and every project.
# For each: the requests it made, the TCP connections they went over and the
# mean wall time, then the ratio whole/one. The goal is a whole-panel export
# within 5 times one project's. A build that has no whole-panel export says
# so and gives the one-project figures alone.
# Usage: bench/whole_panel_export.sh   (BUILD=dir, RUNS=n, LATENCY_MS=n;
#        VANTOREL_PANEL_PARALLEL is handed to the tool as it is)
set -eu
cd "$(dirname "$0")/.."
build=${BUILD:-build}
[ -x "$build/vantorel" ] || { cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVANTOREL_TOOLS=ON >/dev/null && cmake --build "$build" -j"$(nproc)"; }
bin=$(cd "$build" && pwd)/vantorel
runs=${RUNS:-3}
latency=${LATENCY_MS:-50}
projects=50

work=$(mktemp -d)
pids=""
cleanup() { for p in $pids; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT
trap 'exit 130' INT TERM
export HOME="$work" XDG_CONFIG_HOME="$work/config"
mkdir -p "$work/config/vantorel"

python3 bench/export_panel.py --projects "$projects" --latency-ms "$latency" --key bench-key > "$work/url" &
panel=$!
pids="$pids $panel"
while [ ! -s "$work/url" ]; do
  kill -0 "$panel" 2>/dev/null || { echo "the bench panel did not start" >&2; exit 1; }
  sleep 0.05
done
url=$(head -n1 "$work/url")
printf '[{"name": "p0", "url": "%s", "apiKey": "bench-key"}]\n' "$url" > "$work/config/vantorel/panels.json"

# measure COMMAND...: one run to warm up, then $runs runs, each between two
# reads of the panel's counts. Prints "ok REQUESTS CONNECTIONS MEAN_MS BYTES"
# (means over the runs; BYTES is what the command wrote), or "failed" and the
# command's error when a run exits with anything but 0.
measure() {
  python3 - "$url" "$runs" "$@" <<'PY'
import json, subprocess, sys, time, urllib.request
url, runs, cmd = sys.argv[1], int(sys.argv[2]), sys.argv[3:]

def stats(reset):
    with urllib.request.urlopen(url + "/__stats" + ("?reset=1" if reset else "")) as answer:
        return json.load(answer)

def run():
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)

def failed(done):
    text = done.stderr.decode(errors="replace").strip().splitlines()
    print("failed", text[-1] if text else "exit status %d" % done.returncode)
    sys.exit(0)

done = run()
if done.returncode != 0:
    failed(done)
size = len(done.stdout)
requests = connections = elapsed = 0.0
for _ in range(runs):
    stats(True)
    start = time.monotonic()
    done = run()
    elapsed += time.monotonic() - start
    if done.returncode != 0:
        failed(done)
    counts = stats(False)
    requests += counts["requests"]
    connections += counts["connections"]
print("ok %g %g %.1f %d" % (requests / runs, connections / runs, elapsed / runs * 1000, size))
PY
}

one=$(measure "$bin" export p0 proj-0)
case $one in
  ok*) ;;
  *) echo "one-project export: ${one#failed }" >&2; exit 1 ;;
esac
whole=$(measure "$bin" export p0)

python3 - "$projects" "$latency" "$runs" "$one" "$whole" <<'PY'
import sys
projects, latency, runs, one, whole = sys.argv[1:6]
print(f"export from a panel of {projects} projects, 4 services each, answering after {latency} ms (mean of {runs} runs)")

def line(label, measured):
    requests, connections, ms, size = map(float, measured.split()[1:5])
    print(f"  {label:<30} {requests:5g} requests over {connections:4g} connections {ms:9.1f} ms  ({size:.0f} bytes out)")
    return requests, connections, ms

r1, c1, t1 = line("one project (export p0 proj-0)", one)
if not whole.startswith("ok"):
    print("whole-panel export: not supported by this build")
    print(f"  (vantorel: {whole[len('failed '):]})")
    sys.exit(0)
rw, cw, tw = line("whole panel (export p0)", whole)
print(f"  whole / one: {tw / t1:.2f} x the time (goal: within 5 x), "
      f"{rw / r1:.2f} x the requests, {cw / c1:.2f} x the connections")
PY

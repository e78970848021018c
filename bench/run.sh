#!/bin/sh
# Benchmarks of the command-line path against local demo panels:
#   1. `vantorel raw NAME GET project.all` against the same request with curl;
#   2. `vantorel status all` over 20 local panels;
#   3. start-up: `vantorel version`.
# Figures are printed as mean times and ratios. Uses hyperfine when present.
set -eu
cd "$(dirname "$0")/.."
build=${BUILD:-build}
[ -x "$build/vantorel" ] || { cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVANTOREL_TOOLS=ON >/dev/null && cmake --build "$build" -j"$(nproc)"; }
bin=$(cd "$build" && pwd)/vantorel
demo=$(cd "$build" && pwd)/tools/vantorel-demo-panel
runs=${RUNS:-200}

work=$(mktemp -d)
pids=""
cleanup() { for p in $pids; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT

start_panel() {
  "$demo" > "$work/url.$1" &
  pids="$pids $!"
  while [ ! -s "$work/url.$1" ]; do sleep 0.05; done
}

export HOME="$work" XDG_CONFIG_HOME="$work/config"
start_panel 0
url=$(head -n1 "$work/url.0")
export DOKPLOY_BENCH_URL="$url" DOKPLOY_BENCH_KEY="bench-key"

# Mean wall time of a command in milliseconds over $runs runs.
mean_ms() {
  if command -v hyperfine >/dev/null 2>&1; then
    hyperfine -N --warmup 10 --runs "$runs" --export-json "$work/h.json" "$1" >/dev/null 2>&1
    python3 -c "import json;print('%.3f' % (json.load(open('$work/h.json'))['results'][0]['mean']*1000))"
  else
    start=$(date +%s%N)
    i=0
    while [ $i -lt "$runs" ]; do sh -c "$1" >/dev/null 2>&1; i=$((i + 1)); done
    end=$(date +%s%N)
    python3 -c "print('%.3f' % (($end - $start) / 1e6 / $runs))"
  fi
}

raw=$(mean_ms "$bin raw bench GET project.all")
curl_ms=$(mean_ms "curl -s -H 'X-Api-Key: bench-key' -H 'Content-Type: application/json' $url/api/project.all")
version=$(mean_ms "$bin version")

unset DOKPLOY_BENCH_URL DOKPLOY_BENCH_KEY
i=1
while [ $i -le 20 ]; do
  start_panel $i
  export "DOKPLOY_P${i}_URL=$(head -n1 "$work/url.$i")" "DOKPLOY_P${i}_KEY=key-$i"
  i=$((i + 1))
done
runs=$((runs / 4))
status=$(mean_ms "$bin status all")

python3 - "$raw" "$curl_ms" "$version" "$status" <<'PY'
import sys
raw, curl, version, status = map(float, sys.argv[1:])
print(f"raw GET project.all        {raw:8.3f} ms")
print(f"curl, same request         {curl:8.3f} ms   (vantorel/curl = {raw / curl:.2f})")
print(f"vantorel version           {version:8.3f} ms")
print(f"status all over 20 panels  {status:8.3f} ms   ({status / 20:.3f} ms per panel, {status / raw:.2f} x one raw call)")
PY

# Sealed keys: one key derivation and `panel list` over 10 sealed keys.
sh bench/sealing.sh "$bin"

# containers --stats over HTTPS: one kept connection against one per request.
sh bench/containers_stats.sh "$build"

# Copying and downloading a 1 GiB object, on loopback and through a slow link, against curl.
BIN="$bin" sh bench/backup_transfer.sh

#!/bin/sh
# `containers --stats` against a local HTTPS panel with SERVICES (default 300)
# services: one metrics request per service. Compares the shared client's
# kept connection with a panel that closes every connection after one answer
# (a new TCP + TLS handshake per request), and counts the handshakes the
# panel saw during one run of each.
#
# The tool verifies TLS against the system bundle, so the runs happen in a
# private mount namespace where the bundle is the panel's own certificate
# (needs root or unprivileged user namespaces; nothing outside changes).
# Usage: bench/containers_stats.sh [build folder]   (default build)
set -eu
cd "$(dirname "$0")/.."
build=${1:-${BUILD:-build}}
[ -x "$build/tools/vantorel-stats-panel" ] || { echo "build first: $build/tools/vantorel-stats-panel missing" >&2; exit 1; }
bin=$(cd "$build" && pwd)/vantorel
panel=$(cd "$build" && pwd)/tools/vantorel-stats-panel
services=${SERVICES:-300}
runs=${RUNS:-20}
bundle=$(curl-config --ca 2>/dev/null || echo /etc/ssl/certs/ca-certificates.crt)

if [ "${VANTOREL_BENCH_INSIDE:-}" != 1 ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=127.0.0.1 \
    -addext subjectAltName=IP:127.0.0.1 -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
  exec unshare -m --map-root-user sh -c 'mount --bind "$1/cert.pem" "$2" && VANTOREL_BENCH_INSIDE=1 BENCH_WORK="$1" exec sh "$3" "$4"' \
    - "$work" "$bundle" "$0" "$build"
fi

work=$BENCH_WORK
pids=""
cleanup() { for p in $pids; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT
export HOME="$work" XDG_CONFIG_HOME="$work/config"

start_panel() { # name [close]
  "$panel" "$work/cert.pem" "$work/key.pem" "$services" ${2:-} > "$work/url.$1" &
  pids="$pids $!"
  while [ ! -s "$work/url.$1" ]; do sleep 0.05; done
}
start_panel reuse
start_panel close close
export VANTOREL_STATS_DELAY_MS=10
start_panel slow
unset VANTOREL_STATS_DELAY_MS
reuse_url=$(head -n1 "$work/url.reuse")
close_url=$(head -n1 "$work/url.close")
slow_url=$(head -n1 "$work/url.slow")
export DOKPLOY_REUSE_URL="$reuse_url" DOKPLOY_REUSE_KEY=bench DOKPLOY_CLOSE_URL="$close_url" DOKPLOY_CLOSE_KEY=bench
export DOKPLOY_SLOW_URL="$slow_url" DOKPLOY_SLOW_KEY=bench

rows=$("$bin" containers reuse --stats | grep -c ' app' || true)
[ "$rows" -eq "$services" ] || { echo "expected $services rows, got $rows" >&2; exit 1; }

# Handshakes the panel at $1 saw during one run of the command; the reading
# request itself costs one.
handshakes() {
  before=$(curl -s "$1/handshakes")
  "$bin" containers "$2" --stats >/dev/null
  after=$(curl -s "$1/handshakes")
  echo $((after - before - 1))
}
reuse_hs=$(handshakes "$reuse_url" reuse)
close_hs=$(handshakes "$close_url" close)

# Mean wall time of a command in seconds over $runs runs.
mean_s() {
  if command -v hyperfine >/dev/null 2>&1; then
    hyperfine -N --warmup 2 --runs "$runs" --export-json "$work/h.json" "$1" >/dev/null 2>&1
    python3 -c "import json;print(json.load(open('$work/h.json'))['results'][0]['mean'])"
  else
    start=$(date +%s%N)
    i=0
    while [ $i -lt "$runs" ]; do $1 >/dev/null 2>&1; i=$((i + 1)); done
    end=$(date +%s%N)
    python3 -c "print(($end - $start) / 1e9 / $runs)"
  fi
}
reuse_s=$(mean_s "$bin containers reuse --stats")
close_s=$(mean_s "$bin containers close --stats")
# Metrics that answer after 10 ms: one request at a time against the
# default of several at once inside the panel.
export VANTOREL_PANEL_PARALLEL=1
slow_one_s=$(mean_s "$bin containers slow --stats")
unset VANTOREL_PANEL_PARALLEL
slow_many_s=$(mean_s "$bin containers slow --stats")
slow_hs=$(handshakes "$slow_url" slow)

python3 - "$services" "$reuse_s" "$close_s" "$reuse_hs" "$close_hs" "$slow_one_s" "$slow_many_s" "$slow_hs" <<'PY'
import sys
n = int(sys.argv[1]); reuse, close = map(float, sys.argv[2:4]); rh, ch = sys.argv[4:6]
slow_one, slow_many = map(float, sys.argv[6:8]); sh = sys.argv[8]
requests = n + 2  # metrics token, project.all, one per service
print(f"containers --stats, {n} services over HTTPS ({requests} requests per run)")
print(f"  connection kept:    {reuse*1000:8.1f} ms per run  {requests/reuse:8.0f} requests/s  {rh} TLS handshake(s)")
print(f"  new per request:    {close*1000:8.1f} ms per run  {requests/close:8.0f} requests/s  {ch} TLS handshake(s)")
print(f"  reuse is {close/reuse:.2f} x faster")
print(f"metrics answering after 10 ms:")
print(f"  one request at a time: {slow_one*1000:8.1f} ms per run")
print(f"  several at once:       {slow_many*1000:8.1f} ms per run  ({slow_one/slow_many:.2f} x faster, "
      f"{sh} TLS handshake(s), {requests/max(int(sh),1):.0f} requests per connection)")
PY

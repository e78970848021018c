#!/bin/sh
# Storage transfers of `dbbackup copy` and `dbbackup download` against curl,
# for one object (1 GiB by default) between two local s3rver stores:
#   a. on loopback: copy against `curl | curl -T -`, download against curl -o;
#   b. the same through one throttle_proxy.py in front of each store, 25 ms
#      each way and 100 Mbit/s per connection, like a WAN link per stream.
# Prints seconds, MiB/s, the speed ratio vantorel/curl, vantorel's peak RSS
# and the goals beside them. Needs node, tests/node_modules (npm install in
# tests/), python3, curl and /usr/bin/time.
# Usage: bench/backup_transfer.sh
#   BIN=path/to/vantorel   (default $BUILD/vantorel, BUILD default build)
#   SIZE_MIB=n             object size (default 1024)
#   PROXY=0|1              only the loopback half, or only the proxied one
#   ONLY=copy|download     only one of the two transfers
#   VANTOREL_ARGS="..."    extra arguments for vantorel, e.g. --transfer-parallel 8
#   RUNS=n                 runs of each, the median is shown (default 1)
#   DELAY_MS, RATE_MBIT    the proxies' link (default 25, 100)
#   CHECK_PROXY=0          skip the check that the proxy sustains parallel streams
#   LOG=dir                keep vantorel's output of each run there (with --debug in VANTOREL_ARGS)
set -eu
cd "$(dirname "$0")/.."
bin=${BIN:-${BUILD:-build}/vantorel}
[ -x "$bin" ] || { echo "no program at $bin; build first" >&2; exit 1; }
bin=$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")
size_mib=${SIZE_MIB:-1024}
size=$((size_mib * 1024 * 1024))
runs=${RUNS:-1}
only=${ONLY:-}
delay_ms=${DELAY_MS:-25}
rate_mbit=${RATE_MBIT:-100}
# Split into words where used, unquoted on purpose.
args=${VANTOREL_ARGS:-}
case ${PROXY:-} in
  0) halves=loopback ;;
  1) halves=proxy ;;
  "") halves="loopback proxy" ;;
  *) echo "PROXY is 0 or 1" >&2; exit 1 ;;
esac
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time" >&2; exit 1; }

work=$(mktemp -d)
pids=""
cleanup() {
  for p in $pids; do kill "$p" 2>/dev/null || true; done
  for p in $pids; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# start_store NAME: an s3rver with its own data folder; its address in $store.
# No signature-checking relay as in the tests: it would be what is measured.
start_store() {
  mkdir -p "$work/$1"
  node --openssl-legacy-provider tests/node_modules/s3rver/bin/s3rver.js -d "$work/$1" -a 127.0.0.1 -p 0 --silent \
    > "$work/$1.out" 2>&1 &
  pids="$pids $!"
  while ! grep -q listening "$work/$1.out" 2>/dev/null; do sleep 0.1; done
  store=$(sed -n 's/.*listening on \(.*\)$/\1/p' "$work/$1.out")
}

# start_proxy NAME UPSTREAM: a throttled link in front of UPSTREAM; its
# address in $proxy, its process in $proxy_pid.
start_proxy() {
  python3 bench/throttle_proxy.py "$2" --delay-ms "$delay_ms" --rate-mbit "$rate_mbit" > "$work/$1.out" &
  proxy_pid=$!
  pids="$pids $proxy_pid"
  while ! grep -q listening "$work/$1.out" 2>/dev/null; do sleep 0.05; done
  proxy=127.0.0.1:$(sed -n 's/^listening //p' "$work/$1.out")
}

start_store source
source_store=$store
start_store target
target_store=$store
curl -sf -X PUT "http://$source_store/src" >/dev/null
curl -sf -X PUT "http://$target_store/dst" >/dev/null
head -c "$size" /dev/urandom > "$work/object"
sum=$(sha256sum "$work/object" | cut -d' ' -f1)
curl -sf -T "$work/object" "http://$source_store/src/db/big.dump" >/dev/null
rm "$work/object"

# A panel that answers destination.all with the source store; the endpoint
# is read from a file on every request, so each half can point it elsewhere.
cat > "$work/panel.py" <<'PY'
import http.server, json, sys
class Panel(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        endpoint = open(sys.argv[1]).read().strip()
        body = json.dumps([{"destinationId": "d1", "name": "bench", "endpoint": endpoint, "accessKey": "S3RVER",
                            "secretAccessKey": "S3RVER", "region": "", "bucket": "src"}]).encode()
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Panel)
print(server.server_address[1], flush=True)
server.serve_forever()
PY
echo "http://$source_store" > "$work/endpoint"
python3 "$work/panel.py" "$work/endpoint" > "$work/panel.port" &
pids="$pids $!"
while [ ! -s "$work/panel.port" ]; do sleep 0.1; done

export HOME="$work" XDG_CONFIG_HOME="$work/config"
panel_port=$(cat "$work/panel.port")
export DOKPLOY_BENCH_URL="http://127.0.0.1:$panel_port" DOKPLOY_BENCH_KEY=bench
export VANTOREL_TO_BUCKET=dst VANTOREL_TO_ACCESS=S3RVER VANTOREL_TO_SECRET=S3RVER
mkdir -p "$work/dl"
: > "$work/results"

now() { date +%s%N; }

# CPU seconds (user + system) of a process so far, 0 without one.
cpu_s() {
  if [ -z "${1:-}" ] || [ ! -r "/proc/$1/stat" ]; then echo 0; return; fi
  awk -v hz="$(getconf CLK_TCK)" '{ sub(/.*\) /, ""); print ($12 + $13) / hz }' "/proc/$1/stat"
}

# Fails unless KEY in the target store has the seeded size and content.
check_stored() {
  f=$work/target/dst/$1._S3rver_object
  got=$(stat -c %s "$f" 2>/dev/null || echo none)
  [ "$got" = "$size" ] || { echo "$2: dst/$1 has $got bytes, not $size" >&2; exit 1; }
  [ "$(sha256sum "$f" | cut -d' ' -f1)" = "$sum" ] || { echo "$2: dst/$1 differs from the seeded object" >&2; exit 1; }
  curl -sf -X DELETE "http://$target_store/dst/$1" >/dev/null
}

check_file() {
  got=$(stat -c %s "$1" 2>/dev/null || echo none)
  [ "$got" = "$size" ] || { echo "$2: $1 has $got bytes, not $size" >&2; exit 1; }
  [ "$(sha256sum "$1" | cut -d' ' -f1)" = "$sum" ] || { echo "$2: $1 differs from the seeded object" >&2; exit 1; }
  rm -f "$1"
}

# The busier proxy's share of one CPU over the last vantorel run, in percent.
proxy_busy() { # wall_ns
  [ -n "$source_proxy" ] || { echo 0; return; }
  python3 -c "import sys; a, b, c, d, wall = map(float, sys.argv[1:]); print('%.0f' % (100e9 * max(c - a, d - b) / wall))" \
    "$cpu_a" "$cpu_b" "$(cpu_s "$source_proxy")" "$(cpu_s "$target_proxy")" "$1"
}

# run_vantorel LABEL ARGS...: one timed run, wall ns in $ns, peak RSS KiB in $rss.
run_vantorel() {
  label=$1
  shift
  cpu_a=$(cpu_s "$source_proxy") cpu_b=$(cpu_s "$target_proxy")
  start=$(now)
  /usr/bin/time -f %M -o "$work/rss" "$bin" "$@" > "$work/out" 2> "$work/err" ||
    { echo "$label: vantorel failed" >&2; cat "$work/out" "$work/err" >&2; exit 1; }
  ns=$(($(now) - start))
  rss=$(tail -n1 "$work/rss")
  if [ -n "${LOG:-}" ]; then
    mkdir -p "$LOG"
    { echo "== $label $*: $ns ns"; cat "$work/out" "$work/err"; } >> "$LOG/vantorel.log"
  fi
  busy=$(proxy_busy "$ns")
}

measure_copy() { # half source target
  i=0
  while [ $i -lt "$runs" ]; do
    # With -T - curl sends chunked, which S3 refuses; a Content-Length of our
    # own comes beside its Transfer-Encoding (s3rver: 400) unless that goes.
    start=$(now)
    curl -sf "http://$2/src/db/big.dump" |
      curl -sf -T - -H "Content-Length: $size" -H "Transfer-Encoding:" "http://$3/dst/pipe/big.dump" >/dev/null
    curl_ns=$(($(now) - start))
    check_stored pipe/big.dump "$1 curl copy"
    export VANTOREL_TO_ENDPOINT="http://$3"
    # --debug traces each request with its time: the completion of the
    # multipart upload is the store's own work (s3rver joins the parts on
    # disk), which the single PUT of the curl pipe does not have.
    # shellcheck disable=SC2086
    run_vantorel "$1 copy" dbbackup copy bench --search db/ --debug $args
    grep -q "copied to dst/bench/big.dump" "$work/out" || { echo "$1 copy:" >&2; cat "$work/out" >&2; exit 1; }
    check_stored bench/big.dump "$1 vantorel copy"
    completion_ms=$(sed -n 's/^debug: POST .*[?&]uploadId=[^ ]* [0-9]* \([0-9]*\)ms.*/\1/p' "$work/err" | tail -n1)
    echo "$1 copy $curl_ns $ns $rss $busy ${completion_ms:-0}" >> "$work/results"
    i=$((i + 1))
  done
}

measure_download() { # half source
  i=0
  while [ $i -lt "$runs" ]; do
    start=$(now)
    curl -sf -o "$work/dl/curl.dump" "http://$2/src/db/big.dump"
    curl_ns=$(($(now) - start))
    check_file "$work/dl/curl.dump" "$1 curl download"
    # shellcheck disable=SC2086
    run_vantorel "$1 download" dbbackup download bench --search db/ --download "$work/dl" $args
    file=$(sed -n 's/^ *downloaded //p' "$work/out")
    [ -n "$file" ] || { echo "$1 download:" >&2; cat "$work/out" >&2; exit 1; }
    check_file "$file" "$1 vantorel download"
    echo "$1 download $curl_ns $ns $rss $busy 0" >> "$work/results"
    i=$((i + 1))
  done
}

# Aggregate MiB/s of N parallel ranged GETs of 64 MiB (at most the object)
# through one proxy: it has to carry N times one stream for the figures
# above to be vantorel's and not the proxy's.
check_proxy() { # N address
  part=$((size < 67108864 ? size : 67108864))
  start=$(now)
  n=0 waitfor=""
  while [ $n -lt "$1" ]; do
    curl -sf -r "0-$((part - 1))" -o /dev/null "http://$2/src/db/big.dump" &
    waitfor="$waitfor $!"
    n=$((n + 1))
  done
  for p in $waitfor; do wait "$p"; done
  python3 -c "import sys; n, part, ns, rate = map(float, sys.argv[1:]); print('proxy alone: %d parallel GETs of %d MiB  %.1f MiB/s aggregate (link %.1f MiB/s each)' % (n, part / 2**20, n * part / 2**20 / (ns / 1e9), rate * 1e6 / 8 / 2**20))" \
    "$1" "$part" "$(($(now) - start))" "$rate_mbit"
}

for half in $halves; do
  if [ "$half" = proxy ]; then
    start_proxy source-proxy "$source_store"
    from=$proxy
    source_proxy=$proxy_pid
    start_proxy target-proxy "$target_store"
    to=$proxy
    target_proxy=$proxy_pid
    if [ "${CHECK_PROXY:-1}" != 0 ]; then
      check_proxy 4 "$from"
      check_proxy 8 "$from"
    fi
  else
    from=$source_store
    to=$target_store
    source_proxy="" target_proxy=""
  fi
  echo "http://$from" > "$work/endpoint"
  [ "$only" = download ] || measure_copy "$half" "$from" "$to"
  [ "$only" = copy ] || measure_download "$half" "$from"
done

python3 - "$size_mib" "$runs" "$args" "$work/results" "$delay_ms" "$rate_mbit" <<'PY'
import statistics, sys
mib, runs, args, path, delay, rate = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5], sys.argv[6]
rows = {}
for line in open(path):
    half, what, curl_ns, ns, rss, busy, completion_ms = line.split()
    r = rows.setdefault((half, what), {"curl": [], "vantorel": [], "rss": [], "busy": [], "completion": []})
    r["completion"].append(int(completion_ms) / 1e3)
    r["curl"].append(int(curl_ns) / 1e9)
    r["vantorel"].append(int(ns) / 1e9)
    r["rss"].append(int(rss) / 1024)
    r["busy"].append(int(busy))
# The speed ratio each transfer has to reach; download on loopback has none.
goals = {("loopback", "copy"): 0.92, ("proxy", "copy"): 3.5, ("proxy", "download"): 3.5}
rss_goal = 128
import os
env = " ".join(f"{k}={v}" for k, v in sorted(os.environ.items()) if k in ("VANTOREL_TRANSFER_PARALLEL", "VANTOREL_PART_SIZE"))
print(f"object {mib} MiB, {runs} run(s) each, median shown; vantorel arguments: {args or '(none)'}" + (f"; {env}" if env else ""))
print(f"proxy: {delay} ms each way, {rate} Mbit/s per connection and direction")
print(f"{'':20} {'curl':>21} {'vantorel':>21} {'ratio':>6} {'goal':>8} {'peak RSS':>10} {'goal':>9} {'proxy cpu':>9}")
for half in ("loopback", "proxy"):
    for what in ("copy", "download"):
        r = rows.get((half, what))
        if not r:
            continue
        c, v = statistics.median(r["curl"]), statistics.median(r["vantorel"])
        rss = max(r["rss"])
        ratio = c / v
        goal = goals.get((half, what))
        goal_s = f">= {goal:.2f}{'' if ratio >= goal else '!'}" if goal else "-"
        rss_s = f"<= {rss_goal}{'' if rss <= rss_goal else '!'}"
        busy = f"{max(r['busy'])}%" if half == "proxy" else "-"
        print(f"{half + ' ' + what:20} {c:6.2f} s {mib / c:6.1f} MiB/s {v:6.2f} s {mib / v:6.1f} MiB/s {ratio:6.2f} {goal_s:>8} "
              f"{rss:6.1f} MiB {rss_s:>9} {busy:>9}")
        done = statistics.median(r["completion"])
        if done > 0:
            w = v - done
            print(f"{'  less its completion':20} {'':21} {w:6.2f} s {mib / w:6.1f} MiB/s {c / w:6.2f}"
                  f"   (the store took {done:.2f} s to join the parts)")
print("(ratio = vantorel speed / curl speed; ! marks a missed goal; proxy cpu: the busier proxy's share of one core)")
PY

#!/bin/sh
# Benchmark of `dbbackup copy`: mirror one object (1 GiB by default, SIZE_MIB
# to change) between two buckets of a local s3rver, against curl downloading
# the same object to /dev/null. Prints peak resident memory of vantorel and
# both throughputs with their ratio. Needs node, tests/node_modules (npm
# install in tests/), python3 and /usr/bin/time.
set -eu
cd "$(dirname "$0")/.."
build=${BUILD:-build}
[ -x "$build/vantorel" ] || { cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVANTOREL_TOOLS=ON >/dev/null && cmake --build "$build" -j"$(nproc)"; }
bin=$(cd "$build" && pwd)/vantorel
size_mib=${SIZE_MIB:-1024}

work=$(mktemp -d)
pids=""
cleanup() { for p in $pids; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT

# The storage, without the signature-checking proxy of the tests: its
# Python relay would be what is measured.
mkdir -p "$work/data"
node --openssl-legacy-provider tests/node_modules/s3rver/bin/s3rver.js -d "$work/data" -a 127.0.0.1 -p 0 --silent \
  > "$work/s3.out" 2>&1 &
pids="$pids $!"
while ! grep -q listening "$work/s3.out" 2>/dev/null; do sleep 0.1; done
store=$(sed -n 's/.*listening on \(.*\)$/\1/p' "$work/s3.out")
curl -sf -X PUT "http://$store/src" >/dev/null
curl -sf -X PUT "http://$store/dst" >/dev/null
head -c "$((size_mib * 1024 * 1024))" /dev/urandom > "$work/object"
curl -sf -T "$work/object" "http://$store/src/db/big.dump" >/dev/null
rm "$work/object"

# A panel that only knows the source destination.
cat > "$work/panel.py" <<PY
import http.server, json
dest = [{"destinationId": "d1", "name": "bench", "endpoint": "http://$store", "accessKey": "S3RVER",
         "secretAccessKey": "S3RVER", "region": "", "bucket": "src"}]
class Panel(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = json.dumps(dest).encode()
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
python3 "$work/panel.py" > "$work/panel.port" &
pids="$pids $!"
while [ ! -s "$work/panel.port" ]; do sleep 0.1; done

export HOME="$work" XDG_CONFIG_HOME="$work/config"
export DOKPLOY_BENCH_URL="http://127.0.0.1:$(cat "$work/panel.port")" DOKPLOY_BENCH_KEY=bench
export VANTOREL_TO_ENDPOINT="http://$store" VANTOREL_TO_BUCKET=dst VANTOREL_TO_ACCESS=S3RVER VANTOREL_TO_SECRET=S3RVER

start=$(date +%s%N)
curl -sf -o /dev/null "http://$store/src/db/big.dump"
curl_ns=$(($(date +%s%N) - start))

start=$(date +%s%N)
/usr/bin/time -f "%M" -o "$work/rss" "$bin" dbbackup copy bench --search db/ > "$work/copy.out"
copy_ns=$(($(date +%s%N) - start))
grep -q "copied to dst/bench/big.dump" "$work/copy.out" || { cat "$work/copy.out"; exit 1; }
copied=$(stat -c %s "$work/data/dst/bench/big.dump._S3rver_object")
[ "$copied" -eq "$((size_mib * 1024 * 1024))" ] || { echo "copy has $copied bytes"; exit 1; }

python3 - "$size_mib" "$curl_ns" "$copy_ns" "$(cat "$work/rss")" <<'PY'
import sys
mib, curl_ns, copy_ns, rss_kib = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
curl_rate = mib / (curl_ns / 1e9)
copy_rate = mib / (copy_ns / 1e9)
print("object                      %d MiB" % mib)
print("curl download to /dev/null  %.2f s  %.0f MiB/s" % (curl_ns / 1e9, curl_rate))
print("vantorel dbbackup copy      %.2f s  %.0f MiB/s" % (copy_ns / 1e9, copy_rate))
print("throughput ratio (copy/curl) %.2f" % (copy_rate / curl_rate))
print("vantorel peak RSS           %.1f MiB (target <= 64 MiB)" % (rss_kib / 1024))
PY

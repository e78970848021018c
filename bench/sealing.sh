#!/bin/sh
# Cost of sealed keys: one scrypt derivation (N=32768, r=8, p=1) and
# `panel list` on a registry of 10 keys, plain and sealed.
# Usage: bench/sealing.sh [path/to/vantorel]   (default build/vantorel)
set -eu
command -v bc >/dev/null && [ -x /usr/bin/time ] || { echo "needs bc and /usr/bin/time" >&2; exit 1; }
cd "$(dirname "$0")/.."
bin=${1:-build/vantorel}
runs=${RUNS:-5}
[ -x "$bin" ] || { echo "no program at $bin; build first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work" XDG_CONFIG_HOME="$work/config"
unset VANTOREL_PASSPHRASE

# Mean wall and CPU (user + system) time of `runs` runs of the command, as
# "WALL ms wall, CPU ms cpu". CPU time is the steadier figure on a busy host.
mean_ms() {
  wall=0
  cpu=0
  i=0
  while [ "$i" -lt "$runs" ]; do
    /usr/bin/time -f '%e %U %S' -o "$work/time" "$@" >/dev/null
    read -r e u s < "$work/time"
    wall=$(echo "$wall + $e * 1000" | bc)
    cpu=$(echo "$cpu + ($u + $s) * 1000" | bc)
    i=$((i + 1))
  done
  echo "$(echo "$wall / $runs" | bc) ms wall, $(echo "$cpu / $runs" | bc) ms cpu"
}

# One derivation by the same library (OpenSSL) with the same parameters.
derive_ms=$(mean_ms openssl kdf -keylen 32 -kdfopt pass:bench -kdfopt hexsalt:000102030405060708090a0b0c0d0e0f \
  -kdfopt n:32768 -kdfopt r:8 -kdfopt p:1 -kdfopt maxmem_bytes:67108864 SCRYPT)

i=1
while [ "$i" -le 10 ]; do
  "$bin" panel add "panel$i" "https://panel$i.example" --key "dk_benchmark-key-$i"
  i=$((i + 1))
done
plain_ms=$(mean_ms "$bin" panel list)

export VANTOREL_PASSPHRASE="benchmark passphrase"
"$bin" panel encrypt
sealed=$(grep -c '"enc:' "$work/config/vantorel/panels.json")
sealed_ms=$(mean_ms "$bin" panel list)
encrypt_ms=$(mean_ms "$bin" panel encrypt)

echo "sealing: one scrypt derivation (openssl kdf, process start included): $derive_ms"
echo "sealing: panel list, 10 plain keys: $plain_ms"
echo "sealing: panel list, $sealed sealed keys (10 derivations): $sealed_ms"
echo "sealing: panel encrypt, $sealed sealed keys (10 derivations to read, 10 to write): $encrypt_ms"

#!/bin/sh
# Install every dependency (Debian 12, as root), build vantorel in release
# mode, and show it at work against a local demo panel. Safe to run again.
set -eu
cd "$(dirname "$0")"

PACKAGES="build-essential cmake pkg-config git ca-certificates curl openssl
  libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libpugixml-dev libboost-dev
  libgtest-dev libcpp-httplib-dev python3 python3-botocore python3-cryptography nodejs"
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
fi
# Some Node.js builds carry npm inside and conflict with Debian's package.
if ! command -v npm >/dev/null 2>&1; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends npm
fi

# Test-only peers from npm (the object-storage server), when a list exists.
if [ -f tests/package.json ]; then
  (cd tests && npm install --no-audit --no-fund --silent)
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVANTOREL_TOOLS=ON >/dev/null
cmake --build build -j"$(nproc)"

# The demo: a local panel with a few projects, registered through the
# environment, so the real registry is left alone.
demo_home=$(mktemp -d)
build/tools/vantorel-demo-panel > "$demo_home/url" &
demo_pid=$!
trap 'kill $demo_pid 2>/dev/null; rm -rf "$demo_home"' EXIT
while [ ! -s "$demo_home/url" ]; do sleep 0.1; done
url=$(head -n1 "$demo_home/url")

export HOME="$demo_home" XDG_CONFIG_HOME="$demo_home/config"
export DOKPLOY_DEMO_URL="$url" DOKPLOY_DEMO_KEY="demo-key"
echo "\$ vantorel status"
build/vantorel status
echo
echo "\$ vantorel projects"
build/vantorel projects

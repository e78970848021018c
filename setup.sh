#!/bin/sh
# Install every dependency (Debian 12, as root), build vantorel in release
# mode, and show it at work against a local demo panel. Safe to run again.
set -eu
cd "$(dirname "$0")"

PACKAGES="build-essential cmake pkg-config git ca-certificates curl openssl file
  libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libpugixml-dev libyaml-cpp-dev libboost-dev
  libgtest-dev libcpp-httplib-dev python3 python3-botocore python3-cryptography nodejs ccache"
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

# The build folder test.sh goes on with: same settings, so its suite build
# compiles only the tests (.ci/common.sh).
. .ci/common.sh
install_test_peers
configure_release
cmake --build build -j"$(nproc)" --target vantorel vantorel-demo-panel

# The demo: two local panels, registered through the environment as prod
# and staging, so the real registry is left alone. README's quick start
# shows more.
demo_home=$(mktemp -d)
: > "$demo_home/urls"  # there before the background job opens it, so the wait can read it
build/tools/vantorel-demo-panel 2 > "$demo_home/urls" &
demo_pid=$!
trap 'kill $demo_pid 2>/dev/null; rm -rf "$demo_home"' EXIT
while [ "$(wc -l < "$demo_home/urls")" -lt 2 ]; do
  kill -0 "$demo_pid" 2>/dev/null || { echo "setup.sh: the demo panel did not start" >&2; exit 1; }
  sleep 0.1
done

export HOME="$demo_home" XDG_CONFIG_HOME="$demo_home/config"
export DOKPLOY_PROD_URL="$(sed -n 1p "$demo_home/urls")" DOKPLOY_PROD_KEY="demo-key"
export DOKPLOY_STAGING_URL="$(sed -n 2p "$demo_home/urls")" DOKPLOY_STAGING_KEY="demo-key"
echo "\$ vantorel status"
build/vantorel status
echo
echo "\$ vantorel deployments prod shop/api --limit 3"
build/vantorel deployments prod shop/api --limit 3

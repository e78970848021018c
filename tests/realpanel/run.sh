#!/bin/sh
# Run the real-panel suite: the built program against a Dokploy panel on
# loopback, started with the panel kit (../shared/realpanel beside the
# project, or REALPANEL_KIT). The panel is started once and stopped at the
# end, but only when it was not already answering before.
#
#   tests/realpanel/run.sh BUILD_DIR [gtest options]
#   REALPANEL_VERSION=v0.24.12 REALPANEL_PORT=3324 REALPANEL_PG_PORT=5454 tests/realpanel/run.sh BUILD_DIR
#
# REALPANEL_VERSION (default v0.30.2), REALPANEL_PORT and REALPANEL_PG_PORT go
# to the kit's up.sh and down.sh alike, so the panel stopped is the one started.
#
# Exit status: the suite's; 0 with a "skipped" line when Node.js 20 or newer
# is missing (the panel cannot run at all); 1 when the panel cannot be started.
set -u
build=${1:?usage: tests/realpanel/run.sh BUILD_DIR [gtest options]}
shift
root=$(cd "$(dirname "$0")/../.." && pwd)
kit=${REALPANEL_KIT:-$root/../shared/realpanel}
[ -d "$kit" ] && kit=$(cd "$kit" && pwd)
suite="$build/tests/vantorel_realpanel_tests"

fail() {
  echo "realpanel suite FAILED: $*" >&2
  exit 1
}

found=$(node --version 2>/dev/null || true)
major=$(printf '%s\n' "$found" | sed -n 's/^v\([0-9][0-9]*\)\..*/\1/p')
if [ -z "$major" ] || [ "$major" -lt 20 ]; then
  echo "realpanel suite skipped: Node.js 20 or newer is needed (found ${found:-no node})"
  exit 0
fi
[ -x "$kit/up.sh" ] || fail "no panel kit at $kit (up.sh missing)"
[ -x "$suite" ] || fail "$suite is not built"

port=${REALPANEL_PORT:-3300}
version=${REALPANEL_VERSION:-v0.30.2}
export REALPANEL_VERSION="$version" REALPANEL_PORT="$port"
[ -n "${REALPANEL_PG_PORT:-}" ] && export REALPANEL_PG_PORT
was_up=no
if curl -fsS -o /dev/null --max-time 5 "http://127.0.0.1:$port/api/health" 2>/dev/null; then
  was_up=yes
fi

began=$(date +%s)
settings=$(mktemp)
chmod 600 "$settings"
if [ "$was_up" = no ]; then
  trap 'rm -f "$settings"; echo "realpanel: stopping the $version panel this run started" >&2; "$kit/down.sh" >&2' EXIT
else
  trap 'rm -f "$settings"' EXIT
fi
if ! "$kit/up.sh" >"$settings"; then
  fail "the panel did not start: up.sh failed (its output is above; see $kit/README.md)"
fi
eval "$(cat "$settings")"
[ -n "${REALPANEL_URL:-}" ] && [ -n "${REALPANEL_KEY:-}" ] && [ -n "${REALPANEL_LOGIN:-}" ] ||
  fail "up.sh did not print REALPANEL_URL, REALPANEL_KEY and REALPANEL_LOGIN"
export REALPANEL_URL REALPANEL_KEY REALPANEL_LOGIN
ready=$(date +%s)
before=$([ "$was_up" = yes ] && echo "already running" || echo "started by this run")
echo "realpanel: $version panel ready at $REALPANEL_URL after $((ready - began)) s ($before)"

"$suite" "$@"
status=$?
echo "realpanel suite ($version): exit status $status after $(($(date +%s) - ready)) s"
exit $status

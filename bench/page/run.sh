#!/usr/bin/env bash
# The page's start-up cost: its bundle as embedded (brotli), and the time from process start to
# the root view's first frame in the application against the start-up floor program; then each
# screen's benchmark (bench/page/screen-*.mts), printed as ratios. The start-up part uses the test
# build (automation; the floor of the start-up benchmark): QUILLMAR_BUILD_DIR, default build/test,
# built after the page (ui/dist) it embeds. The page may talk to the fixed agent port, so that
# part holds the port lock.
#   BENCH_RUNS   starts of each to take the median of (default 9)
set -uo pipefail
cd "$(dirname "$(readlink -f "$0")")/../.."
export QUILLMAR_BUILD_DIR=${QUILLMAR_BUILD_DIR:-$PWD/build/test}
for f in "$QUILLMAR_BUILD_DIR/src/lib/quillmar-desktop" "$QUILLMAR_BUILD_DIR/bench/startup/startup-floor"; do
  [ -x "$f" ] || { echo "missing $f: build $QUILLMAR_BUILD_DIR with -DQUILLMAR_TEST_BUILD=ON first" >&2; exit 1; }
done
[ -f ui/dist/index.html ] || { echo "missing ui/dist: build the page first (npm --prefix ui run build)" >&2; exit 1; }
status=0
flock /tmp/quillmar-agent-port.lock tests/node_modules/.bin/tsx bench/page/measure.mts || status=1
for screen in bench/page/screen-*.mts; do
  [ -e "$screen" ] || continue
  # Some screens run against the fake agent on the agent's port.
  QUILLMAR_AGENT_PORT_HELD=1 flock /tmp/quillmar-agent-port.lock tests/node_modules/.bin/tsx "$screen" || status=1
done
exit $status

#!/usr/bin/env bash
# Long uptime, compressed: the web process's memory slope, the DOM size and the CPU of the
# application left idle on the Network map, idle on a live session, and walked through the
# screens (bench/soak/soak.mts names its settings). Uses the test build (automation):
# QUILLMAR_BUILD_DIR, default build/test, built after the page it embeds. The fake agent holds
# the agent's port, so the run holds the port lock.
#   SOAK_MINUTES  measured minutes of each of the three parts, after an eight-minute warm-up (default 10)
set -euo pipefail
cd "$(dirname "$(readlink -f "$0")")/../.."
export QUILLMAR_BUILD_DIR=${QUILLMAR_BUILD_DIR:-$PWD/build/test}
[ -x "$QUILLMAR_BUILD_DIR/src/lib/quillmar-desktop" ] ||
  { echo "missing $QUILLMAR_BUILD_DIR/src/lib/quillmar-desktop: build with -DQUILLMAR_TEST_BUILD=ON first" >&2; exit 1; }
exec flock /tmp/quillmar-agent-port.lock tests/node_modules/.bin/tsx bench/soak/soak.mts

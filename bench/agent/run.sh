#!/usr/bin/env bash
# ensure_agent when the right agent already answers, against one bare status request plus one
# `quillmar version` run. Uses the fixed agent port, so it holds the port lock while it runs.
set -euo pipefail
cd "$(dirname "$(readlink -f "$0")")/../.."
build=${QUILLMAR_BUILD_DIR:-}
if [ -z "$build" ]; then
  for dir in build/release build/test; do
    [ -x "$dir/bench/agent/agent_bench" ] && { build=$dir; break; }
  done
fi
if [ -z "$build" ] || [ ! -x "$build/bench/agent/agent_bench" ]; then
  echo "agent_bench is not built (set QUILLMAR_BUILD_DIR or run ./dev.sh bench)" >&2
  exit 1
fi
exec flock /tmp/quillmar-agent-port.lock \
  "$build/bench/agent/agent_bench" "$build/tests/support/fake-quillmar/fake-quillmar" "${RUNS:-15}"

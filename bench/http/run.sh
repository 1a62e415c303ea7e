#!/usr/bin/env bash
# HTTP through the shell. First the native plugin against a plain socket on the same local stream
# (server-sent events per second, and a 64 MiB body); then, in the application's web view, the
# page's pluginFetch against the page's own fetch on the same stream and body. Both parts also read
# a 100 MiB body slowly and print the memory it took. The second part uses the test build
# (automation) and serves on the agent's port, so it holds the port lock.
#   EVENTS      events per stream (default 200000)
#   BENCH_RUNS  web-view runs to take the median of (default 9)
set -euo pipefail
cd "$(dirname "$(readlink -f "$0")")/../.."
build=${QUILLMAR_BUILD_DIR:-}
if [ -z "$build" ]; then
  for dir in build/test build/release; do
    [ -x "$dir/bench/http/http_bench" ] && { build=$dir; break; }
  done
fi
if [ -z "$build" ] || [ ! -x "$build/bench/http/http_bench" ]; then
  echo "http_bench is not built (set QUILLMAR_BUILD_DIR or run ./dev.sh bench)" >&2
  exit 1
fi
"$build/bench/http/http_bench" "${EVENTS:-200000}"
if [ ! -x "$build/src/lib/quillmar-desktop" ]; then
  echo "no application in $build: the web-view comparison needs a build with -DQUILLMAR_TEST_BUILD=ON" >&2
  exit 1
fi
. bench/port-lock.sh
QUILLMAR_BUILD_DIR=$(readlink -f "$build") exec "${port_lock[@]}" \
  tests/node_modules/.bin/tsx bench/http/measure.mts

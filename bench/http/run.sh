#!/usr/bin/env bash
# HTTP through the shell. Now: the native plugin against a plain socket on the same local stream
# (server-sent events per second, and a 64 MiB body). The comparison with the page's own fetch in
# the same web view needs the command bridge wired into the application and is added then.
set -euo pipefail
cd "$(dirname "$(readlink -f "$0")")/../.."
build=${QUILLMAR_BUILD_DIR:-}
if [ -z "$build" ]; then
  for dir in build/release build/test; do
    [ -x "$dir/bench/http/http_bench" ] && { build=$dir; break; }
  done
fi
if [ -z "$build" ] || [ ! -x "$build/bench/http/http_bench" ]; then
  echo "http_bench is not built (set QUILLMAR_BUILD_DIR or run ./dev.sh bench)" >&2
  exit 1
fi
exec "$build/bench/http/http_bench" "${EVENTS:-200000}"

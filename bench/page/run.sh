#!/usr/bin/env bash
# The page's start-up cost: its bundle as embedded (brotli) and the time from
# process start to the root view's first frame in the real application.
#   STARTUP_FLOOR_MS  the floor of the shell's start-up benchmark (bench/startup); target ratio <= 1.3
#   QUILLMAR_APP      the application to start (default build/release/src/lib/quillmar-desktop)
#   PAGE_BENCH_RUNS   starts to take the median of (default 5)
set -euo pipefail
cd "$(dirname "$(readlink -f "$0")")/../.."
if [ -z "${STARTUP_FLOOR_MS:-}" ] && [ -x bench/startup/floor.sh ]; then
  STARTUP_FLOOR_MS=$(bench/startup/floor.sh) && export STARTUP_FLOOR_MS
fi
(cd ui && npx vite build --logLevel error >/dev/null)
exec tests/node_modules/.bin/tsx bench/page/measure.ts

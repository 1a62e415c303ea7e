#!/usr/bin/env bash
# The page's start-up cost: its bundle as embedded (brotli) and the time from
# process start to the root view's first frame in the real application; then
# each screen's benchmark (bench/page/screen-*.mts), printed as ratios.
#   STARTUP_FLOOR_MS  the floor of the shell's start-up benchmark (bench/startup); target ratio <= 1.3
#   QUILLMAR_APP      the application to start (default build/release/src/lib/quillmar-desktop)
#   PAGE_BENCH_RUNS   starts to take the median of (default 5)
set -uo pipefail
cd "$(dirname "$(readlink -f "$0")")/../.."
if [ -z "${STARTUP_FLOOR_MS:-}" ] && [ -x bench/startup/floor.sh ]; then
  STARTUP_FLOOR_MS=$(bench/startup/floor.sh) && export STARTUP_FLOOR_MS
fi
(cd ui && npx vite build --logLevel error >/dev/null) || exit 1
status=0
tests/node_modules/.bin/tsx bench/page/measure.ts || status=1
for screen in bench/page/screen-*.mts; do
  [ -e "$screen" ] || continue
  tests/node_modules/.bin/tsx "$screen" || status=1
done
exit $status

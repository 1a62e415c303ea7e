#!/usr/bin/env bash
# Command-bridge round trips and a 16 MiB file read in the application against a minimal WebKitGTK
# floor program (a script message with reply, a bare call over a second custom scheme, a 16 MiB
# custom-scheme response). Uses the test build (automation, answered dialogs): QUILLMAR_BUILD_DIR, default
# build/test. The page may talk to the fixed agent port, so outside a private network namespace the run holds the port lock.
#   BENCH_RUNS   runs to take the median of (default 5)
#   BENCH_CALLS  round trips per run (default 10000)
set -euo pipefail
cd "$(dirname "$(readlink -f "$0")")/../.."
export QUILLMAR_BUILD_DIR=${QUILLMAR_BUILD_DIR:-$PWD/build/test}
for f in "$QUILLMAR_BUILD_DIR/src/lib/quillmar-desktop" "$QUILLMAR_BUILD_DIR/bench/bridge/bridge-floor"; do
  [ -x "$f" ] || { echo "missing $f: build $QUILLMAR_BUILD_DIR with -DQUILLMAR_TEST_BUILD=ON first" >&2; exit 1; }
done
. bench/port-lock.sh
exec "${port_lock[@]}" tests/node_modules/.bin/tsx bench/bridge/measure.mts

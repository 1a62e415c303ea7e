#!/usr/bin/env bash
# Start-up time and memory of the application against a minimal WebKitGTK window program.
# Uses the test build (it reports its first painted frame): QUILLMAR_BUILD_DIR, default build/test.
set -euo pipefail
cd "$(dirname "$(readlink -f "$0")")/../.."
export QUILLMAR_BUILD_DIR=${QUILLMAR_BUILD_DIR:-$PWD/build/test}
for f in "$QUILLMAR_BUILD_DIR/src/lib/quillmar-desktop" "$QUILLMAR_BUILD_DIR/bench/startup/startup-floor"; do
  [ -x "$f" ] || { echo "missing $f: build $QUILLMAR_BUILD_DIR with -DQUILLMAR_TEST_BUILD=ON first" >&2; exit 1; }
done
exec tests/node_modules/.bin/tsx bench/startup/measure.mts

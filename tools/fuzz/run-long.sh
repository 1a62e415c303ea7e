#!/usr/bin/env bash
# Builds the fuzz targets of the readers of outside input and runs each much longer than the test
# run does. New inputs that reach new code are kept in build/fuzz/found/<target> between runs; a
# finding fails the run and its input is printed.
# Usage: tools/fuzz/run-long.sh [seconds per target, default 600]
set -euo pipefail
cd "$(dirname "$(readlink -f "$0")")/../.."
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLMAR_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build/fuzz
exec tests/fuzz/run.sh build/fuzz "${1:-600}" build/fuzz/found

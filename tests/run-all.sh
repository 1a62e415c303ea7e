#!/usr/bin/env bash
# Runs every test suite in turn and prints one closing line for the whole run.
# Usage: tests/run-all.sh <native build dir> <fuzz build dir>
set -uo pipefail
cd "$(dirname "$(readlink -f "$0")")/.."
build=$(readlink -f "${1:-build/test}")
fuzz_build=$(readlink -f "${2:-build/fuzz}")
export QUILLMAR_BUILD_DIR=$build
passed=0 failed=0 failures=()

suite() { # name, command...
  local name=$1; shift
  printf '\n\033[1m==> %s\033[0m\n' "$name"
  local out; out=$(mktemp)
  "$@" 2>&1 | tee "$out"
  local rc=${PIPESTATUS[0]}
  sed -i 's/\x1b\[[0-9;]*[A-Za-z]//g' "$out"   # colour codes would hide the totals
  local p f
  # Each runner's own totals, read from its closing lines.
  p=$(grep -aoE '([0-9]+) tests? (passed|failed) out of [0-9]+' "$out" | tail -1)
  if [ -n "$p" ]; then   # ctest: "NN% tests passed, F tests failed out of T"
    local total fails
    total=$(grep -aoE 'out of [0-9]+' "$out" | tail -1 | grep -oE '[0-9]+')
    fails=$(grep -aoE '[0-9]+ tests failed' "$out" | tail -1 | grep -oE '^[0-9]+')
    f=${fails:-0}; p=$((total - f))
  else                   # vitest: "Tests  N passed | M failed (T)"
    p=$(grep -aE '^\s*Tests\s' "$out" | tail -1 | grep -oE '[0-9]+ passed' | grep -oE '[0-9]+')
    f=$(grep -aE '^\s*Tests\s' "$out" | tail -1 | grep -oE '[0-9]+ failed' | grep -oE '[0-9]+')
  fi
  passed=$((passed + ${p:-0})); failed=$((failed + ${f:-0}))
  if [ "$rc" -ne 0 ]; then
    failures+=("$name")
    [ "${f:-0}" -eq 0 ] && failed=$((failed + 1))
  fi
  rm -f "$out"
}

suite "native unit tests" ctest --test-dir "$build" -L unit --output-on-failure -j "$(nproc)"
suite "native end-to-end tests" ctest --test-dir "$build" -L e2e --output-on-failure
suite "native fuzz targets, a few seconds each" tests/fuzz/run.sh "$fuzz_build" 5
suite "native formatting" bash -c \
  "git ls-files -z --cached --others --exclude-standard '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror"
suite "page lint" npm --prefix ui run --silent lint
suite "page unit tests" npm --prefix ui test --silent
[ -f ui/playwright.config.ts ] || [ -d ui/tests/browser ] && suite "page in a browser" npm --prefix ui run --silent test:browser
suite "application end-to-end tests" npm --prefix tests run --silent e2e

echo
[ ${#failures[@]} -gt 0 ] && echo "failed suites: ${failures[*]}"
echo "all suites: $passed passed, $failed failed"
[ "$failed" -eq 0 ]

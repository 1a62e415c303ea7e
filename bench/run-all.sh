#!/usr/bin/env bash
# Runs every benchmark in bench/*/run.sh and prints their ratios.
set -uo pipefail
cd "$(dirname "$(readlink -f "$0")")/.."
rc=0
for script in bench/*/run.sh; do
  [ -x "$script" ] || continue
  printf '\n\033[1m==> %s\033[0m\n' "$script"
  "$script" || rc=1
done
exit $rc

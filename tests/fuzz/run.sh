#!/usr/bin/env bash
# Runs every fuzz target for a bounded time against its seeds (corpus/<target>) and fails on the
# first finding: a crash, a sanitizer report, an input slower than the time-out, or memory beyond
# the limit. New inputs and findings go to <kept inputs dir>/<target> when given, else to a
# scratch directory; never into the seeds.
# Usage: tests/fuzz/run.sh <fuzz build dir> [seconds per target] [kept inputs dir]
set -uo pipefail
here=$(dirname "$(readlink -f "$0")")
build=$(readlink -f "${1:?usage: run.sh <fuzz build dir> [seconds per target] [kept inputs dir]}")
seconds=${2:-5}
if [ -n "${3:-}" ]; then
  mkdir -p "$3"
  scratch=$(readlink -f "$3")
else
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
fi

failed=()
for seeds in "$here"/corpus/*/; do
  target=$(basename "$seeds")
  program="$build/tests/fuzz/${target}_fuzz"
  mkdir -p "$scratch/$target"
  printf '==> %s (%s s)\n' "$target" "$seconds"
  if ! "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
      -artifact_prefix="$scratch/$target/" -print_final_stats=1 "$scratch/$target" "$seeds" \
      >"$scratch/$target.log" 2>&1; then
    tail -n 60 "$scratch/$target.log"
    for finding in "$scratch/$target"/{crash,leak,timeout,oom,slow-unit}-*; do
      [ -e "$finding" ] && printf 'finding: %s, starting: %s\n' "$finding" "$(head -c 120 "$finding" | cat -v)"
    done
    failed+=("$target")
  else
    grep -E '^stat::number_of_executed_units' "$scratch/$target.log" | sed "s/^/   /"
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz targets with findings: ${failed[*]}"
  exit 1
fi
echo "fuzz targets: all $(ls -d "$here"/corpus/*/ | wc -l) ran without a finding"

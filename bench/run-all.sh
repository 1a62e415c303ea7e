#!/usr/bin/env bash
# Runs every benchmark in bench/*/run.sh and prints their ratios, then the figures that have
# targets together, with the machine's load average beside them (timings mean little on a busy
# machine). Names given on the command line (e.g. `startup bridge`) run only those.
set -uo pipefail
cd "$(dirname "$(readlink -f "$0")")/.."
rc=0
log=$(mktemp)
trap 'rm -f "$log"' EXIT
scripts=()
if [ $# -gt 0 ]; then
  for name in "$@"; do scripts+=("bench/$name/run.sh"); done
else
  scripts=(bench/*/run.sh)
fi
for script in "${scripts[@]}"; do
  [ -x "$script" ] || { echo "no benchmark $script" >&2; rc=1; continue; }
  printf '\n\033[1m==> %s\033[0m (load average %s)\n' "$script" "$(cut -d' ' -f1-3 /proc/loadavg)" | tee -a "$log"
  "$script" 2>&1 | tee -a "$log"
  [ "${PIPESTATUS[0]}" -eq 0 ] || rc=1
done
printf '\n\033[1m==> summary\033[0m (load average now %s)\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
grep -E '^==> |against the bare custom-scheme POST|^64 MiB body|^start-up to first paint|^PSS of the process tree|^first-paint ratio|^first chunk' "$log" |
  sed -e 's/\x1b\[[0-9;]*m//g'
exit $rc

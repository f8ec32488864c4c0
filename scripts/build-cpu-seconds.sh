#!/usr/bin/env bash
# Prints what building a build folder from scratch costs: the summed time of the latest run of
# every step ninja records (about the CPU seconds of a clean build when the machine is not
# oversubscribed), so the trend stays visible as the tree grows.
set -euo pipefail
log="${1:-build}/.ninja_log"
[ -f "$log" ] || exit 0
awk -F'\t' 'NR > 1 && !/^#/ { t[$4] = ($2 - $1) / 1000.0 }
  END { s = 0; n = 0; for (k in t) { s += t[k]; n++ }
        printf "build: %d steps, %.0f CPU-seconds summed over their latest runs\n", n, s }' "$log"

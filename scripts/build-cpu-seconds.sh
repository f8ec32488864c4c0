#!/usr/bin/env bash
# Prints what building a build folder from scratch costs, as ninja records it: the wall time of
# the latest run of every step, summed. Each step is one single-threaded compiler or linker run,
# so on an idle machine the sum is close to the CPU seconds of a clean build; on a busy one a
# step waits for a core and the sum grows past them. For CPU time itself, run a clean build
# under `/usr/bin/time -f '%U %S'`.
set -euo pipefail
log="${1:-build}/.ninja_log"
[ -f "$log" ] || exit 0
awk -F'\t' 'NR > 1 && !/^#/ { t[$4] = ($2 - $1) / 1000.0 }
  END { s = 0; n = 0; for (k in t) { s += t[k]; n++ }
        printf "build: %d steps, %.0f step-seconds (the wall time of each step, summed over their latest runs)\n", n, s }' "$log"

#!/usr/bin/env bash
# Formats every C and C++ file of our own with the root .clang-format (`--check`: lists the files
# that differ and fails instead).
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.c' '*.h' '*.cpp' '*.hpp' | grep -v -E '^(build|out)/')
if [ "${1:-}" = "--check" ]; then
  bad=0
  for f in "${files[@]}"; do
    if ! clang-format --dry-run -Werror "$f" >/dev/null 2>&1; then
      echo "format: $f differs from .clang-format (run make format)"
      bad=1
    fi
  done
  exit $bad
fi
# A second pass settles the few tables whose trailing comments the first pass re-aligns.
for pass in 1 2; do
  printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 20 clang-format -i
done

#!/usr/bin/env bash
# Renders the built-in demo score through every plug-in deliverable that is built, into out/.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-build}"
case "$build" in /*) ;; *) build="$top/$build" ;; esac
host="$build/tools/plugin-host/plugin-host"
plugins="$build/plugins"
mkdir -p "$top/out"
rendered=0
for name in varnolo kelvane tamsel; do
  file=""
  if [ -f "$plugins/$name.clap" ]; then file="$plugins/$name.clap";
  elif [ -d "$plugins/$name.vst3" ]; then file="$plugins/$name.vst3"; fi
  [ -n "$file" ] || continue
  out="$top/out/$name-demo.wav"
  "$host" render "$file" --out "$out" --rate 48000 --block 256 --seconds 10.5 --notes "$top/demo/demo-score.txt"
  echo "demo: $out"
  rendered=$((rendered + 1))
done
if [ "$rendered" -eq 0 ]; then
  # No deliverable is built yet: show the host working on its sine test plug-in.
  out="$top/out/sine-test-demo.wav"
  "$host" render "$build/test-plugins/sine-test.clap" --out "$out" --seconds 10.5 --notes "$top/demo/demo-score.txt"
  echo "demo: $out"
fi

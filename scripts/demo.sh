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
  # Every format the deliverable is built in: the CLAP file, and the VST3 bundle beside it
  # (its own WAV file when both exist).
  files=()
  [ -f "$plugins/$name.clap" ] && files+=("$plugins/$name.clap")
  [ -d "$plugins/$name.vst3" ] && files+=("$plugins/$name.vst3")
  for file in "${files[@]}"; do
    out="$top/out/$name-demo.wav"
    if [ "${#files[@]}" -gt 1 ] && [ "${file%.vst3}" != "$file" ]; then out="$top/out/$name-vst3-demo.wav"; fi
    "$host" render "$file" --out "$out" --rate 48000 --block 256 --seconds 10.5 --notes "$top/demo/demo-score.txt"
    echo "demo: $out"
    rendered=$((rendered + 1))
  done
done
if [ "$rendered" -eq 0 ]; then
  # No deliverable is built yet: show the host working on its sine test plug-in.
  out="$top/out/sine-test-demo.wav"
  "$host" render "$build/test-plugins/sine-test.clap" --out "$out" --seconds 10.5 --notes "$top/demo/demo-score.txt"
  echo "demo: $out"
fi

#!/usr/bin/env bash
# Copies the built plug-ins into the per-user plug-in folders: CLAP files into ~/.clap,
# VST3 bundles into ~/.vst3.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-build}"
case "$build" in /*) ;; *) build="$top/$build" ;; esac
plugins="$build/plugins"
mkdir -p "$HOME/.clap" "$HOME/.vst3"
shopt -s nullglob
for f in "$plugins"/*.clap; do cp -f "$f" "$HOME/.clap/"; echo "installed $HOME/.clap/$(basename "$f")"; done
for d in "$plugins"/*.vst3; do rm -rf "$HOME/.vst3/$(basename "$d")"; cp -r "$d" "$HOME/.vst3/"; echo "installed $HOME/.vst3/$(basename "$d")"; done

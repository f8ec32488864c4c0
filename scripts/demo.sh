#!/usr/bin/env bash
# Renders the built-in demo score through every plug-in deliverable that is built, into out/,
# with one line per file written. The tools' own lines are left out; INSTRUMENTS_VERBOSE=1 shows
# the plug-ins' and the engine's detailed log on standard error.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-build}"
case "$build" in /*) ;; *) build="$top/$build" ;; esac
host="$build/tools/plugin-host/plugin-host"
plugins="$build/plugins"
mkdir -p "$top/out"
rendered=0
too_loud=0

# The peak of a 32-bit float WAV file the host wrote, in dBFS with one decimal.
peak_dbfs() {
  python3 - "$1" <<'PY'
import math, struct, sys
data = open(sys.argv[1], "rb").read()
at, peak = 12, 0.0
while at + 8 <= len(data):
    cid, size = data[at:at + 4], struct.unpack_from("<I", data, at + 4)[0]
    if cid == b"data":
        body = data[at + 8:at + 8 + size]
        body = body[:len(body) // 4 * 4]
        peak = max((abs(v) for (v,) in struct.iter_unpack("<f", body)), default=0.0)
        break
    at += 8 + size + (size & 1)
print("%.1f" % (20 * math.log10(peak)) if peak > 0 else "-inf")
PY
}
# Says where a demo file went and how loud it peaks; every demo file stays below -1 dBFS.
written() {
  local peak
  peak="$(peak_dbfs "$1")"
  echo "demo: wrote ${1#"$top"/} (peak $peak dBFS)"
  if [ "$peak" != "-inf" ] && python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) >= -1.0 else 1)" "$peak"; then
    echo "demo: ${1#"$top"/} peaks above -1 dBFS" >&2
    too_loud=1
  fi
}

# Little-endian 32-bit fields of the SFZ player's host state (its layout is documented in
# tamsel/plugins/plugin-core/PluginStateRecord.h).
le32() { printf '%b' "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $((($1 >> 8) & 255)) \
  $((($1 >> 16) & 255)) $((($1 >> 24) & 255)))"; }
# A state of the plug-in's defaults that names the instrument file $1, written to $2.
write_tamsel_state() {
  {
    local LC_ALL=C # the path length in bytes
    le32 5; le32 "${#1}"; printf '%s' "$1"
    le32 0; le32 64; le32 1; le32 8192 # volume 0 dB, 64 voices, no oversampling, preload
    le32 0; le32 60; le32 $((0x43DC0000)); le32 0 # no Scala file, root key 60, 440 Hz, no stretch
    le32 2; le32 1; le32 10; le32 3; le32 0 # qualities, sustain does not cancel releases
    le32 $((0xFFFFFFFF)); le32 0 # no keyswitch, no controllers
  } > "$2"
}

# The SFZ player plays an instrument written here: generated waves under envelopes and a
# filter, split at middle C; the host state hands the plug-in its path.
tamsel_args=()
if [ -d "$plugins/tamsel.vst3" ]; then
  sfz_dir="$top/out/tamsel-demo"
  mkdir -p "$sfz_dir"
  cat > "$sfz_dir/demo.sfz" <<'SFZ'
<global> ampeg_attack=0.004 ampeg_decay=0.8 ampeg_sustain=60 ampeg_release=0.35
<group> lokey=0 hikey=59 volume=-8
<region> sample=*saw fil_type=lpf_2p cutoff=900 resonance=3 fileg_depth=1800 fileg_decay=0.5
<group> lokey=60 hikey=127 volume=-6
<region> sample=*triangle
<region> sample=*sine transpose=12 volume=-12
SFZ
  write_tamsel_state "$sfz_dir/demo.sfz" "$sfz_dir/state.bin"
  tamsel_args=(--state-in "$sfz_dir/state.bin")
fi
# The sampler plays a multisample written here: looped tones across the keyboard, mapped onto
# zones by the host state the generator writes beside them.
kelvane_args=()
if [ -f "$plugins/kelvane.clap" ] || [ -d "$plugins/kelvane.vst3" ]; then
  python3 "$top/demo/kelvane-multisample.py" "$top/out/kelvane-demo"
  kelvane_args=(--state-in "$top/out/kelvane-demo/state.json")
fi
for name in varnolo kelvane tamsel; do
  # Every format the deliverable is built in: the CLAP file, and the VST3 bundle beside it
  # (its own WAV file when both exist).
  files=()
  [ -f "$plugins/$name.clap" ] && files+=("$plugins/$name.clap")
  [ -d "$plugins/$name.vst3" ] && files+=("$plugins/$name.vst3")
  for file in "${files[@]}"; do
    out="$top/out/$name-demo.wav"
    if [ "${#files[@]}" -gt 1 ] && [ "${file%.vst3}" != "$file" ]; then out="$top/out/$name-vst3-demo.wav"; fi
    extra=()
    [ "$name" = tamsel ] && extra=("${tamsel_args[@]}")
    [ "$name" = kelvane ] && extra=("${kelvane_args[@]}")
    "$host" render "$file" --out "$out" --rate 48000 --block 256 --seconds 10.5 --notes "$top/demo/demo-score.txt" "${extra[@]}" > /dev/null
    written "$out"
    rendered=$((rendered + 1))
  done
done
# The sampler also plays the General MIDI piano (bank 0, program 0) imported from a Debian
# SoundFont, when one is installed: the import tool writes the state the plug-in would save after
# the import.
importer="$build/tools/kelvane-import-state/kelvane-import-state"
if [ -f "$plugins/kelvane.clap" ] && [ -x "$importer" ]; then
  for sf2 in /usr/share/sounds/sf2/TimGM6mb.sf2 /usr/share/sounds/sf2/FluidR3_GM.sf2; do
    [ -f "$sf2" ] || continue
    mkdir -p "$top/out/kelvane-gm-demo"
    "$importer" "$sf2" 0:0 "$top/out/kelvane-gm-demo/state.json" > /dev/null
    out="$top/out/kelvane-gm-demo.wav"
    "$host" render "$plugins/kelvane.clap" --out "$out" --rate 48000 --block 256 --seconds 10.5 \
      --notes "$top/demo/demo-score.txt" --state-in "$top/out/kelvane-gm-demo/state.json" > /dev/null
    written "$out"
    rendered=$((rendered + 1))
    break
  done
fi
if [ "$rendered" -eq 0 ]; then
  # No deliverable is built yet: show the host working on its sine test plug-in.
  out="$top/out/sine-test-demo.wav"
  "$host" render "$build/test-plugins/sine-test.clap" --out "$out" --seconds 10.5 --notes "$top/demo/demo-score.txt" > /dev/null
  written "$out"
fi
exit "$too_loud"

#!/usr/bin/env python3
"""Side-by-side speed of the sampler and FluidSynth on held, looped notes.

Both render the same standard MIDI file offline at 48 kHz on one core: 64 or 256 notes (four
channels of keys 36..99 for 256) struck together and held. The sampler plays one zone over the
whole keyboard, a looped mono 16-bit tone tuned 13 cents off its root so every frame is
interpolated, handed to it as a host state through `plugin-host render --state-in`; its group's
oversampling is off unless --oversample is given (then each case also runs with it on).
FluidSynth plays an organ of the General MIDI SoundFont (one looped sample per note) with reverb
and chorus off, polyphony capped at the note count, and its interpolation set by a command file
(`interp 1` linear, `interp 7` its best). Each time is the processor time of the whole program
less that of the same program rendering 0.01 s of the same notes, which leaves out start-up and
loading; the best of three runs counts. With --instructions both run under valgrind's callgrind
instead and the figures are instructions per note and frame (the full render less the nearly
empty one), which repeat exactly on a busy machine.

The MIDI file, the tone, the timing and the FluidSynth command are the SFZ player's side-by-side
script's (tamsel/benchmarks/peer_speed.py), so the two sets of figures are comparable.

Usage: python3 kelvane/benchmarks/peer_speed.py [--build build] [--seconds 20] [--core 3]
                                                [--oversample] [--instructions]
Prints one line per case and the speed ratio (FluidSynth time / sampler time); exits 1 when a
renderer is missing.
"""

import argparse
import hashlib
import json
import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tamsel", "benchmarks"))
import peer_speed as common  # noqa: E402  (the SFZ player's script: MIDI, tone, timing, peer)

RATE = common.RATE
STREAM_VERSION = 0x20261014
# (label, FluidSynth interpolation, the sampler's interpolation name)
QUALITIES = [("linear", 1, "lin"), ("16-point sinc / 7th order", 7, "sinc")]


def fnv1a64(data):
    h = 0xCBF29CE484222325
    for b in data:
        h ^= b
        h = (h * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h


def write_state(path, wav, interpolation, oversample):
    """A host state: part 0 on every channel, one group, one zone over all keys playing `wav`
    (root 60, tuned +13 cents, looped over the whole file)."""
    with open(wav, "rb") as f:
        md5 = hashlib.md5(f.read()).hexdigest()
    frames = RATE  # the tone is one second long
    sample_id = {"a": [-1, -1, -1], "m": md5, "p": fnv1a64(wav.encode("utf-8"))}
    variant = {"active": True, "id": sample_id, "startSample": 0, "endSample": frames,
               "startLoop": 0, "endLoop": frames, "loopActive": True,
               "loopMode": {"e": "during_voice"}, "loopDirection": {"e": "forward"},
               "interpolationType": {"e": interpolation}, "pitchOffset": 0.13}
    zone = {"givenName": "Tone", "processorStorage": [{}, {}, {}, {}],
            "egs": [{"a": 0.05, "r": 0.2}, {}, {}, {}, {}],
            "mappingData": {"rootKey": 60,
                            "keyR": {"ks": 0, "ke": 127, "fs": 0, "fe": 0},
                            "velR": {"vs": 0, "ve": 127, "fs": 0, "fe": 0}},
            "variantData": {"variants": [variant] + [{}] * 15}}
    group = {"name": "Tones", "zones": [zone],
             "outputInfo": {"osm": {"e": "on" if oversample else "off"}}}
    parts = [{"config": {"a": index == 0, "c": -1}, "groups": [], "names": {"nm": "Peer"}}
             for index in range(16)]
    parts[0]["groups"] = [group]
    state = {"patch": {"parts": parts},
             "sampleManager": {"sampleAddresses": [
                 [sample_id, {"instrument": -1, "md5sum": md5, "path": wav, "preset": -1,
                              "region": -1, "type": "wav"}]]},
             "streamingVersion": STREAM_VERSION}
    with open(path, "wb") as f:
        # The host state is the document's compact text and one zero byte.
        f.write(json.dumps(state, separators=(",", ":"), sort_keys=True).encode("utf-8") + b"\0")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--seconds", type=float, default=20.0)
    parser.add_argument("--core", type=int, default=3)
    parser.add_argument("--oversample", action="store_true",
                        help="also run the sampler with its group oversampling on")
    parser.add_argument("--instructions", action="store_true",
                        help="count instructions with callgrind instead of timing")
    args = parser.parse_args()
    if args.instructions and shutil.which("valgrind") is None:
        sys.exit("install valgrind for --instructions")

    host = os.path.join(args.build, "tools/plugin-host/plugin-host")
    plugin = os.path.join(args.build, "plugins/kelvane.clap")
    soundfont = next((s for s in common.SOUNDFONTS if os.path.exists(s)), None)
    if not os.path.exists(host) or not os.path.exists(plugin):
        sys.exit("build plugin-host and kelvane first (looked in %s)" % args.build)
    if shutil.which("fluidsynth") is None or soundfont is None:
        sys.exit("install fluidsynth and a General MIDI SoundFont (deps/debian-packages.txt)")

    folder = common.scratch_folder("kelvane-peer-")
    try:
        wav = os.path.join(folder, "tone.wav")
        common.write_sample(wav)
        out = os.path.join(folder, "out.wav")
        print("%d s of audio at %d Hz, one core (%d); FluidSynth with %s"
              % (args.seconds, RATE, args.core, os.path.basename(soundfont)))
        unit = "instr/nf" if args.instructions else "s"
        measure = common.render_instructions if args.instructions else common.render_seconds
        print("%-26s %5s %4s %12s %12s %8s"
              % ("interpolation", "notes", "2x", "sampler " + unit, "fluid " + unit, "ratio"))
        for notes in (64, 256):
            midi = os.path.join(folder, "held%d.mid" % notes)
            empty = os.path.join(folder, "empty%d.mid" % notes)
            common.write_midi(midi, notes, args.seconds)
            common.write_midi(empty, notes, 0.01)
            for label, interp, interpolation in QUALITIES:
                # Per note and frame of the held part when counting instructions.
                scale = 1.0 / (notes * args.seconds * RATE) if args.instructions else 1.0
                peer = scale * measure(
                    common.fluidsynth_command(args.core, soundfont, midi, interp, notes, out,
                                              folder),
                    common.fluidsynth_command(args.core, soundfont, empty, interp, notes, out,
                                              folder))
                for oversample in ([False, True] if args.oversample else [False]):
                    state = os.path.join(folder, "state-%s-%d.json" % (interpolation, oversample))
                    write_state(state, wav, interpolation, oversample)
                    ours = scale * measure(
                        common.sampler_command(args.core, host, plugin, midi, state, out, args.seconds),
                        common.sampler_command(args.core, host, plugin, empty, state, out, 0.01))
                    print("%-26s %5d %4s %12.3f %12.3f %7.2fx"
                          % (label, notes, "on" if oversample else "off", ours, peer,
                             peer / ours))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()

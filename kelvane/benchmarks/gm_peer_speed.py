#!/usr/bin/env python3
"""Side-by-side speed of the sampler, the SFZ player and FluidSynth on General MIDI presets.

Each case is a preset of a Debian General MIDI SoundFont (TimGM6mb and FluidR3_GM, each one
installed) and a MIDI file: piano (0:0), strings (0:48) and organ (0:16) with 16 or 64 notes
struck together and held, a drum kit (128:0, channel 10) with 16 or 64 kit notes struck again
every half second (staggered over the half second), and a dense piece on the piano (four notes
every twelfth of a second, of fixed pseudo-random keys, velocities and lengths). The sampler
plays the preset through its SF2 import (`kelvane-import-state <sf2> bank:program`, the state the
plug-in saves after the import) with the interpolation the import chose; the SFZ player plays the
same preset as the SFZ file the sampler's own SFZ export writes of the imported part (so it has
what that export carries: mapping, level, pitch, amplitude envelope, loop; no filter), offline,
at its default 72-point quality and at 8 points; FluidSynth plays the SoundFont itself at
`interp 4` and `interp 7`, reverb and chorus off, 512 voices. The SFZ player holds at most 256
voices (its state's limit), the sampler 512.

The figure of a case is the cost of its steady playing: a render of the MIDI file of
`--base + --hold` seconds less a render of the one of `--base` seconds (the same notes cut
short), which leaves out start-up, loading and the first attacks. With --instructions each run
is counted by valgrind's callgrind (repeatable on a busy machine) and the figures are
instructions per frame of the held part; else processor seconds (every thread), best of three.
Each row prints FluidSynth at `interp 4` as 1 and the others' cost relative to it; below 1 is
cheaper.

The MIDI writer, the FluidSynth command, the SFZ player's state and the measurements are those
of the plain-voice scripts (tamsel/benchmarks/peer_speed.py, kelvane/benchmarks/peer_speed.py).

Usage: python3 kelvane/benchmarks/gm_peer_speed.py [--build build] [--core 3] [--instructions]
           [--soundfont PATH]... [--case piano|strings|organ|drums|dense]...
           [--players kelvane,tamsel] [--base 2] [--hold 2]
"""

import argparse
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tamsel", "benchmarks"))
import peer_speed as common  # noqa: E402  (the SFZ player's script: MIDI, timing, peer)

RATE = common.RATE
SOUNDFONTS = ["/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2"]
FLUID_VOICES = 512
DRUM_CHANNEL = 9
DRUM_KEYS = list(range(35, 82))  # the General MIDI percussion keys
# (case, bank, program)
CASES = [("piano", 0, 0), ("strings", 0, 48), ("organ", 0, 16), ("drums", 128, 0),
         ("dense", 0, 0)]
NOTE_COUNTS = {"piano": (16, 64), "strings": (16, 64), "organ": (16, 64), "drums": (16, 64),
               "dense": (None,)}
# The SFZ player's qualities: (column, sample quality when rendering offline)
TAMSEL_QUALITIES = [("tamsel 72-pt", 10), ("tamsel 8-pt", 2)]


def held_events(program, notes, seconds):
    """`notes` keys spread over 36..99 struck at 0 and held to `seconds`, on channel 1."""
    keys = [36 + (n * 64) // notes for n in range(notes)]
    events = [(0.0, bytes([0xC0, program]))]
    events += [(0.0, bytes([0x90, key, 100])) for key in keys]
    events += [(seconds, bytes([0x80, key, 0])) for key in keys]
    return events


def drum_events(notes, seconds):
    """`notes` kit notes, each struck every half second from its own offset in the half second,
    lasting 0.2 s; nothing sounds past `seconds` but the kit's own tails."""
    events = [(0.0, bytes([0xC0 | DRUM_CHANNEL, 0]))]
    period = 0.5
    for n in range(notes):
        key = DRUM_KEYS[n % len(DRUM_KEYS)]
        start = period * n / notes
        while start + 0.2 <= seconds:
            events.append((start, bytes([0x90 | DRUM_CHANNEL, key, 100])))
            events.append((start + 0.2, bytes([0x80 | DRUM_CHANNEL, key, 0])))
            start += period
    return events


def dense_events(seconds):
    """Four piano notes every twelfth of a second: keys 36..96, velocities 50..115, lengths
    0.3..1.2 s, from a fixed seed (so a longer file starts with the shorter one's notes); notes
    still held at `seconds` end there."""
    rng = random.Random(38)
    events = [(0.0, bytes([0xC0, 0]))]
    step = 1.0 / 12.0
    sounding = {}  # key: time its note ends
    t = 0.0
    while t < seconds:
        for _ in range(4):
            key, velocity, length = rng.randint(36, 96), rng.randint(50, 115), rng.uniform(0.3, 1.2)
            if sounding.get(key, -1.0) > t:
                continue  # the key is still down
            end = min(t + length, seconds)
            sounding[key] = end
            events.append((t, bytes([0x90, key, velocity])))
            events.append((end, bytes([0x80, key, 0])))
        t += step
    return events


def case_events(case, program, notes, seconds):
    if case == "drums":
        return drum_events(notes, seconds)
    if case == "dense":
        return dense_events(seconds)
    return held_events(program, notes, seconds)


def host_command(core, host, plugin, midi, state, out, seconds):
    return ["taskset", "-c", str(core), host, "render", plugin, "--out", out, "--rate",
            str(RATE), "--block", "256", "--seconds", str(seconds), "--midi", midi,
            "--state-in", state, "--offline"]


def import_preset(importer, soundfont, bank, program, channel, folder):
    """The sampler's state of the imported preset, its part listening on `channel` (the import
    leaves it on the first), and the SFZ file the export writes of it."""
    state = os.path.join(folder, "kelvane-%d-%d.json" % (bank, program))
    sfz = os.path.join(folder, "sfz-%d-%d" % (bank, program), "preset.sfz")
    os.makedirs(os.path.dirname(sfz), exist_ok=True)
    result = subprocess.run([importer, soundfont, "%d:%d" % (bank, program), state, sfz],
                            capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit("import failed: %s %d:%d\n%s" % (soundfont, bank, program, result.stderr))
    with open(state, "rb") as f:
        document = json.loads(f.read().rstrip(b"\0"))
    document["patch"]["parts"][0]["config"]["c"] = channel
    with open(state, "wb") as f:
        f.write(json.dumps(document, separators=(",", ":"), sort_keys=True).encode("utf-8") + b"\0")
    return state, sfz


def find_bundle(build):
    for root, dirs, _ in os.walk(build):
        if "tamsel.vst3" in dirs:
            return os.path.join(root, "tamsel.vst3")
    return None


def main(default_players="kelvane,tamsel"):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--core", type=int, default=3)
    parser.add_argument("--instructions", action="store_true",
                        help="count instructions with callgrind instead of timing")
    parser.add_argument("--soundfont", action="append",
                        help="a SoundFont to play (default: each Debian GM SoundFont installed)")
    parser.add_argument("--case", action="append", choices=[c for c, _, _ in CASES])
    parser.add_argument("--players", default=default_players,
                        help="comma-separated: kelvane, tamsel (FluidSynth always plays)")
    parser.add_argument("--base", type=float, default=2.0, help="seconds taken out")
    parser.add_argument("--hold", type=float, default=2.0, help="seconds measured")
    args = parser.parse_args()
    if args.instructions and shutil.which("valgrind") is None:
        sys.exit("install valgrind for --instructions")
    players = set(args.players.split(","))

    host = os.path.join(args.build, "tools/plugin-host/plugin-host")
    plugin = os.path.join(args.build, "plugins/kelvane.clap")
    importer = os.path.join(args.build, "tools/kelvane-import-state/kelvane-import-state")
    bundle = find_bundle(args.build)
    for path in (host, plugin, importer):
        if not os.path.exists(path):
            sys.exit("build plugin-host, kelvane and kelvane-import-state first (no %s)" % path)
    if "tamsel" in players and bundle is None:
        sys.exit("build tamsel_vst3 first (looked in %s)" % args.build)
    soundfonts = args.soundfont or [s for s in SOUNDFONTS if os.path.exists(s)]
    if shutil.which("fluidsynth") is None or not soundfonts:
        sys.exit("install fluidsynth and a General MIDI SoundFont (deps/debian-packages.txt)")
    cases = [c for c in CASES if not args.case or c[0] in args.case]

    measure = common.render_instructions if args.instructions else common.render_seconds
    per_frame = 1.0 / (args.hold * RATE) if args.instructions else 1.0
    full_seconds = args.base + args.hold
    folder = tempfile.mkdtemp(prefix="gm-peer-")
    try:
        out = os.path.join(folder, "out.wav")
        columns = ["fluid i7"]
        if "kelvane" in players:
            columns.append("kelvane")
        if "tamsel" in players:
            columns += [name for name, _ in TAMSEL_QUALITIES]
        unit = "instr/frame" if args.instructions else "s"
        print("%g s of steady playing (%g s less %g s) at %d Hz on core %d; figures relative to "
              "FluidSynth interp 4" % (args.hold, full_seconds, args.base, RATE, args.core))
        for soundfont in soundfonts:
            print("\n" + os.path.basename(soundfont))
            print("%-8s %5s %14s " % ("case", "notes", "fluid i4 " + unit)
                  + " ".join("%12s" % c for c in columns))
            for case, bank, program in cases:
                channel = DRUM_CHANNEL if case == "drums" else 0
                state, sfz = import_preset(importer, soundfont, bank, program, channel, folder)
                for notes in NOTE_COUNTS[case]:
                    midi = os.path.join(folder, "full.mid")
                    short = os.path.join(folder, "base.mid")
                    common.write_events(midi, case_events(case, program, notes, full_seconds))
                    common.write_events(short, case_events(case, program, notes, args.base))

                    def fluid(interp):
                        return per_frame * measure(
                            common.fluidsynth_command(args.core, soundfont, midi, interp, 0, out,
                                                      folder, FLUID_VOICES),
                            common.fluidsynth_command(args.core, soundfont, short, interp, 0, out,
                                                      folder, FLUID_VOICES))

                    peer = fluid(4)
                    figures = [fluid(7)]
                    if "kelvane" in players:
                        figures.append(per_frame * measure(
                            host_command(args.core, host, plugin, midi, state, out, full_seconds),
                            host_command(args.core, host, plugin, short, state, out, args.base)))
                    if "tamsel" in players:
                        for name, quality in TAMSEL_QUALITIES:
                            record = os.path.join(folder, "tamsel-%d.bin" % quality)
                            common.write_state(record, sfz, 2, quality)
                            figures.append(per_frame * measure(
                                common.tamsel_command(args.core, host, bundle, midi, record, out,
                                                      full_seconds, offline=True),
                                common.tamsel_command(args.core, host, bundle, short, record, out,
                                                      args.base, offline=True)))
                    print("%-8s %5s %14.3f " % (case, notes or "-", peer)
                          + " ".join("%11.2fx" % (f / peer) for f in figures), flush=True)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()

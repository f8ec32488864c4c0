#!/usr/bin/env python3
"""Where the SFZ player's level-1 data-cache misses go on one case of the General MIDI corpus.

Renders one case of gm_peer_speed.py (a SoundFont's preset from the corpus, its notes held for
the base and the full length) under valgrind's cachegrind with its cache simulation, takes the
base render's counts from the full one's (cg_diff), so that what is left is the steady part, and
prints cg_annotate's table of the functions sorted by level-1 data misses (reads and writes). With
`--lines` it also annotates the source lines of the functions above the threshold. The profiles
are kept in `--out` for further cg_annotate runs.

Usage: python3 tamsel/benchmarks/gm_miss_profile.py [--build build] [--soundfont SF2]
           [--case piano] [--notes 64] [--quality 2] [--out DIR] [--lines] [--threshold 0.5]
"""

import argparse
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "kelvane", "benchmarks"))
import gm_peer_speed as cases  # noqa: E402  (the cases, the corpus and the MIDI writer)


def player_tools(build):
    """The host, the converter and the SFZ player's bundle of a build; exits when one is missing."""
    host = os.path.join(build, "tools/plugin-host/plugin-host")
    converter = os.path.join(build, "tools/sf2-to-sfz/sf2-to-sfz")
    bundle = cases.find_bundle(build)
    if not os.path.exists(host) or not os.path.exists(converter) or bundle is None:
        sys.exit("build plugin-host, sf2-to-sfz and tamsel_vst3 first")
    return host, converter, bundle


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--soundfont", default=cases.SOUNDFONTS[0])
    parser.add_argument("--case", default="piano", choices=[c for c, _, _ in cases.CASES])
    parser.add_argument("--notes", type=int, default=64, choices=[16, 64])
    parser.add_argument("--quality", type=int, default=2, help="offline sample quality (2: 8 points)")
    parser.add_argument("--base", type=float, default=2.0, help="seconds taken out")
    parser.add_argument("--hold", type=float, default=2.0, help="seconds measured")
    parser.add_argument("--out", default="miss-profile")
    parser.add_argument("--lines", action="store_true", help="annotate source lines too")
    parser.add_argument("--threshold", type=float, default=0.5)
    args = parser.parse_args()

    host, converter, bundle = player_tools(args.build)
    os.makedirs(args.out, exist_ok=True)
    bank, program = next((b, p) for c, b, p in cases.CASES if c == args.case)
    sfz = cases.corpus_preset(converter, args.soundfont, bank, program,
                              os.path.join(args.build, "sfz-corpus"))
    state = os.path.join(args.out, "state.bin")
    cases.common.write_state(state, sfz, 2, args.quality)
    notes = None if args.case == "dense" else args.notes

    profiles = []
    for name, seconds in (("base", args.base), ("full", args.base + args.hold)):
        midi = os.path.join(args.out, name + ".mid")
        cases.common.write_events(midi, cases.case_events(args.case, program, notes, seconds))
        profile = os.path.join(args.out, name + ".cachegrind")
        command = cases.common.tamsel_command(0, host, bundle, midi, state,
                                              os.path.join(args.out, name + ".wav"), seconds,
                                              offline=True)[3:]
        subprocess.run(["valgrind", "--tool=cachegrind", "--cache-sim=yes",
                        "--cachegrind-out-file=" + profile] + command, check=True,
                       capture_output=True)
        profiles.append(profile)
    steady = os.path.join(args.out, "steady.cachegrind")
    with open(steady, "w") as f:
        subprocess.run(["cg_diff", profiles[0], profiles[1]], check=True, stdout=f)
    annotate = ["cg_annotate", "--show=Ir,D1mr,D1mw", "--sort=D1mr,D1mw",
                "--threshold=%g" % args.threshold, "--auto=" + ("yes" if args.lines else "no"),
                steady]
    print(subprocess.run(annotate, check=True, capture_output=True, text=True).stdout)


if __name__ == "__main__":
    main()

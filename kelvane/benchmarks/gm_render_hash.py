#!/usr/bin/env python3
"""Renders of the General MIDI cases, kept and compared with an earlier build's.

Every case of gm_peer_speed.py (each installed Debian General MIDI SoundFont: piano, strings,
organs and drums at 16 and 64 notes, and the dense piece) is rendered through `plugin-host`, its
notes held for `--seconds` and the render going on for `--tail` seconds after them (so releases
are heard), at each host block length of `--blocks`: by the sampler from the preset's SF2 import
(`--player kelvane`), by the sampler from its import of the preset's SFZ file of the corpus
(`--player kelvane-sfz`), or by the SFZ player from the preset's SFZ file of the corpus
(`--player tamsel`, offline, at each sample quality of `--qualities`). The renders and their
MD5s go to `--out`. With `--against` (the `--out` of an earlier build), each render is compared
with the earlier one: bit-identical, or the peak of their difference in dB relative to full
scale. The script exits 1 when a render differs by more than
`--limit` dBFS (default -120), or at all with `--exact`.

Usage: python3 kelvane/benchmarks/gm_render_hash.py --out DIR [--against DIR] [--build build]
           [--player kelvane|kelvane-sfz|tamsel] [--qualities 2,10] [--seconds 4] [--tail 1.5]
           [--blocks 256,333] [--exact] [--limit -120] [--jobs 4]
"""

import argparse
import concurrent.futures
import hashlib
import json
import math
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import gm_peer_speed as cases  # noqa: E402  (the cases, the import and the MIDI writer)


def peak_difference_db(a, b):
    """The peak of the difference of two renders in dBFS (-inf when equal); renders of unequal
    length differ at full scale."""
    if len(a) != len(b):
        return 0.0
    peak = max((abs(x - y) for x, y in zip(a, b)), default=0.0)
    return 20.0 * math.log10(peak) if peak > 0.0 else float("-inf")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True)
    parser.add_argument("--against")
    parser.add_argument("--build", default="build")
    parser.add_argument("--player", choices=["kelvane", "kelvane-sfz", "tamsel"], default="kelvane")
    parser.add_argument("--qualities", default="2,10",
                        help="the SFZ player's sample qualities (offline)")
    parser.add_argument("--seconds", type=float, default=4.0)
    parser.add_argument("--tail", type=float, default=1.5)
    parser.add_argument("--blocks", default="256,333")
    parser.add_argument("--exact", action="store_true")
    parser.add_argument("--limit", type=float, default=-120.0)
    parser.add_argument("--jobs", type=int, default=4)
    args = parser.parse_args()

    host = os.path.join(args.build, "tools/plugin-host/plugin-host")
    plugin = os.path.join(args.build, "plugins/kelvane.clap")
    importer = os.path.join(args.build, "tools/kelvane-import-state/kelvane-import-state")
    converter = os.path.join(args.build, "tools/sf2-to-sfz/sf2-to-sfz")
    bundle = cases.find_bundle(args.build)
    sampler = args.player != "tamsel"
    needed = {"kelvane": (host, plugin, importer),
              "kelvane-sfz": (host, plugin, importer, converter),
              "tamsel": (host, converter)}[args.player]
    for path in needed:
        if not os.path.exists(path):
            sys.exit("build plugin-host and the player first (no %s)" % path)
    if args.player == "tamsel" and bundle is None:
        sys.exit("build tamsel_vst3 first (looked in %s)" % args.build)
    soundfonts = [s for s in cases.SOUNDFONTS if os.path.exists(s)]
    if not soundfonts:
        sys.exit("install a Debian General MIDI SoundFont (deps/debian-packages.txt)")
    os.makedirs(args.out, exist_ok=True)
    blocks = [int(b) for b in args.blocks.split(",")]
    length = args.seconds + args.tail

    folder = cases.common.scratch_folder("gm-hash-")
    try:
        renders = []  # (name, command)
        for soundfont in soundfonts:
            font = os.path.splitext(os.path.basename(soundfont))[0]
            for case, bank, program in cases.CASES:
                channel = cases.DRUM_CHANNEL if case == "drums" else 0
                # (name suffix, state) of each render of the case
                if sampler:
                    if args.player == "kelvane":
                        state, _ = cases.import_preset(importer, soundfont, bank, program,
                                                       channel, folder)
                    else:
                        sfz = cases.corpus_preset(converter, soundfont, bank, program,
                                                  os.path.join(args.build, "sfz-corpus"))
                        state = cases.import_sfz(importer, sfz, channel, folder)
                    state_copy = os.path.join(folder, "%s-%s.json" % (font, case))
                    shutil.copy(state, state_copy)
                    states = [("", state_copy)]
                else:
                    sfz = cases.corpus_preset(converter, soundfont, bank, program,
                                              os.path.join(args.build, "sfz-corpus"))
                    states = []
                    for quality in [int(q) for q in args.qualities.split(",")]:
                        record = os.path.join(folder, "%s-%s-q%d.bin" % (font, case, quality))
                        cases.common.write_state(record, sfz, 2, quality)
                        states.append(("-q%d" % quality, record))
                for notes in cases.NOTE_COUNTS[case]:
                    midi = os.path.join(folder, "%s-%s-%s.mid" % (font, case, notes))
                    cases.common.write_events(
                        midi, cases.case_events(case, program, notes, args.seconds))
                    for block in blocks:
                        for suffix, state in states:
                            name = "%s-%s-%s-b%d%s" % (font, case, notes or "dense", block,
                                                       suffix)
                            out = os.path.join(args.out, name + ".wav")
                            if sampler:
                                command = cases.host_command(0, host, plugin, midi, state, out,
                                                             length)[3:]
                            else:
                                command = cases.common.tamsel_command(
                                    0, host, bundle, midi, state, out, length, offline=True)[3:]
                            command[command.index("--block") + 1] = str(block)
                            renders.append((name, command))

        def render(item):
            name, command = item
            result = subprocess.run(command, capture_output=True, text=True)
            if result.returncode != 0:
                sys.exit("render failed: %s\n%s" % (" ".join(command), result.stderr))
            with open(os.path.join(args.out, name + ".wav"), "rb") as f:
                return name, hashlib.md5(f.read()).hexdigest()

        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            hashes = dict(pool.map(render, renders))
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    with open(os.path.join(args.out, "md5.json"), "w") as f:
        json.dump(hashes, f, indent=1, sort_keys=True)

    if not args.against:
        for name in sorted(hashes):
            print("%-36s %s" % (name, hashes[name]))
        return
    with open(os.path.join(args.against, "md5.json")) as f:
        earlier = json.load(f)
    failed = False
    identical = 0
    for name in sorted(hashes):
        if earlier.get(name) == hashes[name]:
            identical += 1
            continue
        if name not in earlier:
            print("%-36s new" % name)
            continue
        samples = cases.common.float_samples
        db = peak_difference_db(samples(os.path.join(args.out, name + ".wav")),
                                samples(os.path.join(args.against, name + ".wav")))
        bad = args.exact or db > args.limit
        failed = failed or bad
        print("%-36s differs, peak difference %.1f dBFS%s" % (name, db, " (too much)" if bad
                                                                else ""))
    print("%d of %d renders bit-identical" % (identical, len(hashes)))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""The SFZ player's resident memory with a whole General MIDI SoundFont loaded.

Converts every preset of the SoundFont with the project's converter (tools/sf2-to-sfz) into
`<build>/sfz-bank/<font>/`, writes one SFZ file that includes them all, and renders `--seconds`
of one held chord through `plugin-host` with that instrument (preload size 8192 frames, as the
speed benchmarks use), under `/usr/bin/time`. Prints the largest resident size of the process
and the same for a render of an empty instrument, so that the difference is what the loaded
sample data and regions take.

Usage: python3 tamsel/benchmarks/gm_bank_memory.py [--build build] [--soundfont SF2]
           [--seconds 2]
"""

import argparse
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "kelvane", "benchmarks"))
import gm_bank  # noqa: E402  (the preset headers)
import gm_peer_speed as cases  # noqa: E402  (the MIDI writer, the state, the command)
from gm_miss_profile import player_tools  # noqa: E402


def max_resident_kib(command):
    result = subprocess.run(["/usr/bin/time", "-v"] + command, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit("failed: " + " ".join(command) + "\n" + result.stderr[-2000:])
    match = re.search(r"Maximum resident set size \(kbytes\): (\d+)", result.stderr)
    return int(match.group(1))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--soundfont", default=cases.SOUNDFONTS[1])
    parser.add_argument("--seconds", type=float, default=2.0)
    args = parser.parse_args()

    host, converter, bundle = player_tools(args.build)
    font = gm_bank.font_name(args.soundfont)
    presets = gm_bank.preset_headers(args.soundfont)
    files = gm_bank.convert_bank(converter, args.soundfont, os.path.join(args.build, "sfz-bank"),
                                 presets)
    folder = os.path.dirname(files[presets[0].key])
    bank = os.path.join(folder, "all.sfz")
    with open(bank, "w") as f:
        for p in presets:
            f.write('#include "%s"\n' % os.path.basename(files[p.key]))
    empty = os.path.join(folder, "empty.sfz")
    with open(empty, "w") as f:
        f.write("// nothing\n")

    midi = os.path.join(folder, "chord.mid")
    cases.common.write_events(midi, cases.case_events("piano", 0, 16, args.seconds))
    sizes = {}
    for label, instrument in (("empty", empty), ("bank", bank)):
        state = os.path.join(folder, label + ".state")
        cases.common.write_state(state, instrument, 2)
        command = cases.common.tamsel_command(0, host, bundle, midi, state,
                                              os.path.join(folder, label + ".wav"),
                                              args.seconds, offline=True)[3:]
        sizes[label] = max_resident_kib(command)
    print("%s: %d presets; largest resident size %.1f MiB, with an empty instrument %.1f MiB, "
          "difference %.1f MiB" % (font, len(presets), sizes["bank"] / 1024.0,
                                   sizes["empty"] / 1024.0,
                                   (sizes["bank"] - sizes["empty"]) / 1024.0))


if __name__ == "__main__":
    main()

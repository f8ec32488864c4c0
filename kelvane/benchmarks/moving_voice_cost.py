#!/usr/bin/env python3
"""What a voice costs when its pitch or its cutoff moves, against the same voice held still.

The voices are the two layers of TimGM6mb's Church Organ (0:19) as the sampler's SF2 import
leaves them: layer 0 plays a 40-frame loop (12 frames on its top keys) through a lowpass whose
cutoff its filter envelope moves until it reaches its sustain, with a 9-cent, 0.1 Hz LFO on its
pitch; layer 1 plays long loops through a lowpass whose cutoff its slower filter envelope moves
all through the measured part. Each row plays one layer alone, 16 notes (keys 36..96) held, in
one of these forms, each a copy of the imported state with rows taken out or copied in:

- still: the layer without its rows on the pitch and the cutoff;
- pitch LFO: with layer 0's LFO on the pitch alone (layer 1 takes layer 0's LFO and its row);
- gliding cutoff: with its filter envelope on the cutoff alone;
- both: with both rows.

The figure is instructions (valgrind's callgrind) per voice and sample of the steady 2 s, a
render of 4 s less one of 2 s (the same notes cut short), and each form's figure over the
still form's (the target: at most 1.2).

Usage: python3 kelvane/benchmarks/moving_voice_cost.py [--build build] [--jobs 4] [--markdown]
"""

import argparse
import concurrent.futures
import copy
import json
import os
import re
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import gm_peer_speed as cases  # noqa: E402  (the import, the MIDI writer and the host command)

SOUNDFONT = "/usr/share/sounds/sf2/TimGM6mb.sf2"
PROGRAM = 19
NOTES = 16
BASE, HOLD = 2.0, 2.0
# The rows' targets, by their four-character codes: the zone's pitch offset and a processor's
# first float parameter (the filter's cutoff).
PITCH_TARGET = int.from_bytes(b"ptof", "big")
CUTOFF_TARGET = int.from_bytes(b"fp 0", "big")
FORMS = ["still", "pitch LFO", "gliding cutoff", "both"]
BLOCK = 16
SHOWN = 12


def profiled_instructions(command, out):
    """Instructions one run executes, counted by callgrind, whose profile stays in `out`."""
    result = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out] +
                            command, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit("failed under callgrind: " + " ".join(command) + "\n" + result.stderr[-3000:])
    for line in result.stderr.splitlines():
        if "Collected :" in line:
            return int(line.split(":")[-1])
    sys.exit("no instruction count from callgrind for: " + " ".join(command))


def own_instructions(profile):
    """Each function's own instructions in a callgrind profile, by name."""
    listing = subprocess.run(["callgrind_annotate", "--threshold=100", profile],
                             capture_output=True, text=True, check=True).stdout
    functions = {}
    for line in listing.splitlines():
        m = re.match(r"\s*([\d,]+) \([^)]*\)\s+(.*?)(?: \[[^\]]*\])?$", line)
        if m and "PROGRAM TOTALS" not in line:
            name = m.group(2).split(":", 1)[-1]
            functions[name] = functions.get(name, 0) + int(m.group(1).replace(",", ""))
    return functions


def steady_functions(folder, name):
    """Each function's own instructions in the steady part: the long render's less the short's."""
    long_run = own_instructions(os.path.join(folder, "%s-%gs.callgrind" % (name, BASE + HOLD)))
    short_run = own_instructions(os.path.join(folder, "%s-%gs.callgrind" % (name, BASE)))
    return {f: long_run.get(f, 0) - short_run.get(f, 0) for f in set(long_run) | set(short_run)}


def row_name(layer, form):
    return "layer%d-%s" % (layer, form.replace(" ", "-"))


def rows_on(zone, target):
    return [r for r in zone["routingTable"]["routes"] if r and r["target"]["t"] == target]


def layer_state(document, layer, form):
    """A copy of the imported state with only `layer` and the rows of `form`."""
    doc = copy.deepcopy(document)
    groups = doc["patch"]["parts"][0]["groups"]
    vibrato_zone = groups[0]["zones"][0]
    vibrato_row = copy.deepcopy(rows_on(vibrato_zone, PITCH_TARGET)[0])
    vibrato_lfo = copy.deepcopy(
        vibrato_zone["modulatorStorage"][vibrato_row["source"]["i"]])
    doc["patch"]["parts"][0]["groups"] = [groups[layer]]
    pitch = form in ("pitch LFO", "both")
    cutoff = form in ("gliding cutoff", "both")
    for zone in groups[layer]["zones"]:
        routes = zone["routingTable"]["routes"]
        for i, row in enumerate(routes):
            if row and ((row["target"]["t"] == PITCH_TARGET and not pitch)
                        or (row["target"]["t"] == CUTOFF_TARGET and not cutoff)):
                routes[i] = {}
        if pitch and not rows_on(zone, PITCH_TARGET):
            # The LFO and its row as layer 0's zones carry them.
            zone["modulatorStorage"][vibrato_row["source"]["i"]] = copy.deepcopy(vibrato_lfo)
            routes[routes.index({})] = copy.deepcopy(vibrato_row)
    return doc


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--markdown", action="store_true")
    parser.add_argument("--profiles", metavar="DIR",
                        help="keep the callgrind profiles in DIR and list where each moving "
                             "form's extra instructions go")
    args = parser.parse_args()
    if shutil.which("valgrind") is None:
        sys.exit("install valgrind to count instructions")
    if not os.path.exists(SOUNDFONT):
        sys.exit("install timgm6mb-soundfont (deps/debian-packages.txt)")
    host = os.path.join(args.build, "tools/plugin-host/plugin-host")
    plugin = os.path.join(args.build, "plugins/kelvane.clap")
    importer = os.path.join(args.build, "tools/kelvane-import-state/kelvane-import-state")
    for path in (host, plugin, importer):
        if not os.path.exists(path):
            sys.exit("build plugin-host, kelvane and kelvane-import-state first (no %s)" % path)

    folder = cases.common.scratch_folder("moving-voice-")
    try:
        imported, _ = cases.import_preset(importer, SOUNDFONT, 0, PROGRAM, 0, folder)
        with open(imported, "rb") as f:
            document = json.loads(f.read().rstrip(b"\0"))
        midi = {}
        for seconds in (BASE, BASE + HOLD):
            midi[seconds] = os.path.join(folder, "%g.mid" % seconds)
            cases.common.write_events(midi[seconds],
                                      cases.held_events(PROGRAM, NOTES, seconds))
        rows = []  # (layer, form, state)
        for layer in (0, 1):
            for form in FORMS:
                state = os.path.join(folder, row_name(layer, form) + ".json")
                with open(state, "wb") as f:
                    f.write(json.dumps(layer_state(document, layer, form),
                                       separators=(",", ":"), sort_keys=True).encode() + b"\0")
                rows.append((layer, form, state))

        if args.profiles:
            os.makedirs(args.profiles, exist_ok=True)

        def count(item):
            layer, form, state = item
            runs = []
            for s in (BASE + HOLD, BASE):
                command = cases.host_command(0, host, plugin, midi[s], state, os.devnull, s)[3:]
                if args.profiles:
                    out = os.path.join(args.profiles,
                                       "%s-%gs.callgrind" % (row_name(layer, form), s))
                    runs.append(profiled_instructions(command, out))
                else:
                    runs.append(cases.common.instructions(command))
            return (runs[0] - runs[1]) / (HOLD * cases.RATE * NOTES)

        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            figures = list(pool.map(count, rows))
    finally:
        shutil.rmtree(folder, ignore_errors=True)

    print("TimGM6mb Church Organ, one layer, %d notes held: instructions per voice and sample "
          "of the steady %g s, and over the still form" % (NOTES, HOLD))
    if args.markdown:
        print("| layer | " + " | ".join(FORMS) + " |")
        print("|---" * (1 + len(FORMS)) + "|")
    for layer in (0, 1):
        values = [f for (l, _, _), f in zip(rows, figures) if l == layer]
        cells = ["%.1f" % values[0]] + ["%.1f (%.2fx)" % (v, v / values[0]) for v in values[1:]]
        if args.markdown:
            print("| %d | " % layer + " | ".join(cells) + " |")
        else:
            print("layer %d  " % layer + "  ".join("%s: %s" % (f, c) for f, c in zip(FORMS, cells)))
    if args.profiles:
        voice_blocks = HOLD * cases.RATE * NOTES / BLOCK
        for layer in (0, 1):
            still = steady_functions(args.profiles, row_name(layer, "still"))
            for form in FORMS[1:]:
                moving = steady_functions(args.profiles, row_name(layer, form))
                rises = sorted(((moving.get(f, 0) - still.get(f, 0)) / voice_blocks, f)
                               for f in set(still) | set(moving))
                total = sum(r for r, _ in rises)
                print("\nlayer %d, %s: %.0f instructions a voice block over the still form; "
                      "the largest changes:" % (layer, form, total))
                for rise, function in sorted(rises, key=lambda r: -abs(r[0]))[:SHOWN]:
                    print("%8.1f  %s" % (rise, function[:150]))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""The sampler's saves of stored states, kept and compared with an earlier build's.

Each state is restored into a new instance through `plugin-host render --state-in` (a tenth of
a second of silence, offline, once the load is done) and saved again with `--state-out`: the
state files of the tree (the state reader's fuzz corpus, its JSON inputs), the sampler's import of every General
MIDI case of gm_peer_speed.py from each installed Debian SoundFont, and each SoundFont imported
whole (`kelvane-import-state <sf2> '*'`, every preset into one part). The saves and their MD5s go
to `--out`, with whether each save equals the state it restored. With `--against` (the `--out`
of an earlier build) each save is compared with the earlier one byte for byte; the script exits
1 when any differs. The states are written by `--build`'s import tool, so both builds restore
the same bytes when the import did not change between them (`--states` keeps them apart).

Usage: python3 kelvane/benchmarks/state_resave_hash.py --out DIR [--against DIR] [--build build]
           [--states DIR] [--jobs 4]
"""

import argparse
import concurrent.futures
import glob
import hashlib
import json
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import gm_peer_speed as cases  # noqa: E402  (the cases, the import and the MIDI writer)
from bank_memory import sampler_tools  # noqa: E402

CORPUS = os.path.join(HERE, "..", "fuzz", "state_reader", "corpus")


def md5(path):
    with open(path, "rb") as f:
        return hashlib.md5(f.read()).hexdigest()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True)
    parser.add_argument("--against")
    parser.add_argument("--build", default="build")
    parser.add_argument("--states", help="where the states are written (default: in --out)")
    parser.add_argument("--jobs", type=int, default=4)
    args = parser.parse_args()

    host, plugin, importer = sampler_tools(args.build)
    states_dir = args.states or os.path.join(args.out, "states")
    os.makedirs(states_dir, exist_ok=True)
    os.makedirs(args.out, exist_ok=True)

    states = {}  # name -> state file
    # A corpus input's first byte chooses its form: even for JSON text, the form a host keeps.
    for path in sorted(glob.glob(os.path.join(CORPUS, "*"))):
        with open(path, "rb") as f:
            data = f.read()
        if not data or data[0] % 2 != 0:
            continue
        name = "corpus-" + os.path.splitext(os.path.basename(path))[0]
        state = os.path.join(states_dir, name + ".json")
        with open(state, "wb") as f:
            f.write(data[1:])
        states[name] = state
    folder = cases.common.scratch_folder("state-resave-")
    try:
        for soundfont in [s for s in cases.SOUNDFONTS if os.path.exists(s)]:
            font = os.path.splitext(os.path.basename(soundfont))[0]
            for case, bank, program in cases.CASES:
                name = "%s-%s" % (font, case)
                state = os.path.join(states_dir, name + ".json")
                if not os.path.exists(state):
                    channel = cases.DRUM_CHANNEL if case == "drums" else 0
                    made, _ = cases.import_preset(importer, soundfont, bank, program, channel,
                                                  folder)
                    shutil.copy(made, state)
                states[name] = state
            state = os.path.join(states_dir, font + "-whole.json")
            if not os.path.exists(state):
                result = subprocess.run([importer, soundfont, "*", state], capture_output=True,
                                        text=True)
                if result.returncode != 0:
                    sys.exit("import failed: %s\n%s" % (soundfont, result.stderr[-3000:]))
            states[font + "-whole"] = state
        silence = os.path.join(folder, "silence.mid")
        cases.common.write_events(silence, [])

        def resave(item):
            name, state = item
            out = os.path.join(args.out, name + ".json")
            command = [host, "render", plugin, "--out", "/dev/null", "--rate", str(cases.RATE),
                       "--seconds", "0.1", "--midi", silence, "--offline", "--state-in", state,
                       "--state-out", out] + cases.common.state_wait_options(host, 600)
            result = subprocess.run(command, capture_output=True, text=True)
            if result.returncode != 0:
                sys.exit("resave failed: %s\n%s" % (" ".join(command), result.stderr[-3000:]))
            with open(state, "rb") as a, open(out, "rb") as b:
                same = a.read() == b.read()
            return name, {"md5": md5(out), "equals restored state": same}

        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            saves = dict(pool.map(resave, sorted(states.items())))
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    with open(os.path.join(args.out, "md5.json"), "w") as f:
        json.dump(saves, f, indent=1, sort_keys=True)

    for name in sorted(saves):
        print("%-28s %s%s" % (name, saves[name]["md5"],
                              "" if saves[name]["equals restored state"] else
                              "  (differs from the state it restored)"))
    if not args.against:
        return
    with open(os.path.join(args.against, "md5.json")) as f:
        earlier = json.load(f)
    differing = [n for n in sorted(saves) if n in earlier and earlier[n]["md5"] != saves[n]["md5"]]
    for name in differing:
        print("%-28s differs from the earlier build's save" % name)
    print("%d of %d saves byte-identical to the earlier build's" %
          (sum(1 for n in saves if n in earlier) - len(differing), len(saves)))
    sys.exit(1 if differing else 0)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Memory and load cost of a whole General MIDI bank: the sampler against FluidSynth.

For each installed Debian General MIDI SoundFont (TimGM6mb, FluidR3_GM, or those given with
`--soundfont`), the sampler loads the whole file: `kelvane-import-state <sf2> '*'` imports every
preset into part 1 (the import's whole-file path) and writes the state the plug-in saves, and
`plugin-host render --state-in` restores that state into a new instance and renders `--seconds`
of silence (a MIDI file without notes) offline, once the plug-in has finished its load
(`--state-wait`). FluidSynth loads the same SoundFont and plays the same MIDI file
(`fluidsynth -ni`, reverb and chorus off, OpenMP on one passively waiting thread).

Figures per bank and player:
- resident: the sampler's resident size once the load is done, as the render ends (plugin-host's
  `--memory`); FluidSynth's largest resident size (`/usr/bin/time -v`), which its load reaches
  and keeps;
- peak: the sampler's largest resident size over the whole run (the same figure as
  `/usr/bin/time -v` reports), the load's peak;
- peak / resident: how far the load's peak goes above what it keeps;
- load instructions (callgrind, unless `--no-instructions`): the sampler's render with the state
  less the same render without it; FluidSynth's whole run (its start included, to its favour).
The ratios to FluidSynth are the targets: a whole bank resident in at most 2x FluidSynth's size,
restored in at most 5x its load instructions, the peak at most 1.5x the resident size after it.

`--import-with BUILD` writes the states with another build's import tool (an earlier build may
not have the whole-file path); the states are the same bytes when the import did not change.

Usage: python3 kelvane/benchmarks/bank_memory.py [--build build] [--import-with BUILD]
           [--soundfont SF2]... [--seconds 2] [--no-instructions] [--markdown]
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import gm_peer_speed as cases  # noqa: E402  (the SoundFonts, the MIDI writer, the peer's options)

FLUID_ENV = dict(os.environ, OMP_NUM_THREADS="1", OMP_WAIT_POLICY="PASSIVE")


def sampler_tools(build):
    """plugin-host, the sampler's plug-in and its import tool in `build`; exits when one is not
    built."""
    host = os.path.join(build, "tools/plugin-host/plugin-host")
    plugin = os.path.join(build, "plugins/kelvane.clap")
    importer = os.path.join(build, "tools/kelvane-import-state/kelvane-import-state")
    for path in (host, plugin, importer):
        if not os.path.exists(path):
            sys.exit("build plugin-host, kelvane and kelvane-import-state first (no %s)" % path)
    return host, plugin, importer


def largest_resident_kib(command, env=None):
    """The largest resident size of one run of `command`, as `/usr/bin/time -v` reports it."""
    result = subprocess.run(["/usr/bin/time", "-v"] + command, capture_output=True, text=True,
                            env=env)
    if result.returncode != 0:
        sys.exit("failed: " + " ".join(command) + "\n" + result.stderr[-3000:])
    return int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", result.stderr).group(1))


def sampler_memory_kib(command):
    """(resident size as the render ends, largest resident size) of a plugin-host render, in
    KiB, as its `--memory` line prints them."""
    result = subprocess.run(command + ["--memory"], capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit("failed: " + " ".join(command) + "\n" + result.stderr[-3000:])
    found = re.search(r"memory: resident (\d+) KiB, largest (\d+) KiB", result.stdout)
    if not found:
        sys.exit("no memory line from: " + " ".join(command) + "\n" + result.stdout)
    return int(found.group(1)), int(found.group(2))


def instructions(command, env=None):
    result = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] +
                            command, capture_output=True, text=True, env=env)
    if result.returncode != 0:
        sys.exit("failed under callgrind: " + " ".join(command) + "\n" + result.stderr[-3000:])
    for line in result.stderr.splitlines():
        if "Collected :" in line:
            return int(line.split(":")[-1])
    sys.exit("no instruction count from callgrind for: " + " ".join(command))


def bank_shape(state):
    """(groups, zones) of the state's first part, counted in a process of its own (reading the
    state here would raise what every later child of this script starts at)."""
    script = ("import json,sys\n"
              "d=json.loads(open(sys.argv[1],'rb').read().rstrip(b'\\0'))\n"
              "g=d['patch']['parts'][0]['groups']\n"
              "print(len(g),sum(len(x['zones']) for x in g))\n")
    result = subprocess.run([sys.executable, "-c", script, state], capture_output=True,
                            text=True, check=True)
    groups, zones = result.stdout.split()
    return int(groups), int(zones)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--import-with",
                        help="the build whose import tool writes the states (default: --build)")
    parser.add_argument("--soundfont", action="append")
    parser.add_argument("--seconds", type=float, default=2.0,
                        help="silence the sampler renders after its load")
    parser.add_argument("--no-instructions", action="store_true")
    parser.add_argument("--markdown", action="store_true")
    args = parser.parse_args()

    host, plugin, importer = sampler_tools(args.build)
    if args.import_with:
        importer = sampler_tools(args.import_with)[2]
    if not shutil.which("fluidsynth"):
        sys.exit("install fluidsynth (deps/debian-packages.txt)")
    if not args.no_instructions and not shutil.which("valgrind"):
        sys.exit("install valgrind, or pass --no-instructions")
    soundfonts = [s for s in (args.soundfont or cases.SOUNDFONTS[:2]) if os.path.exists(s)]
    if not soundfonts:
        sys.exit("install a Debian General MIDI SoundFont (deps/debian-packages.txt)")

    folder = cases.common.scratch_folder("bank-memory-")
    rows = []
    try:
        silence = os.path.join(folder, "silence.mid")
        cases.common.write_events(silence, [])

        def sampler(state, seconds):
            command = [host, "render", plugin, "--out", "/dev/null", "--rate",
                       str(cases.RATE), "--block", "256", "--seconds", str(seconds), "--midi",
                       silence, "--offline"]
            return command + (["--state-in", state] + cases.common.state_wait_options(host, 600)
                              if state else [])

        for soundfont in soundfonts:
            font = os.path.splitext(os.path.basename(soundfont))[0]
            state = os.path.join(folder, font + ".json")
            result = subprocess.run([importer, soundfont, "*", state], capture_output=True,
                                    text=True)
            if result.returncode != 0:
                sys.exit("import failed: %s\n%s" % (soundfont, result.stderr[-3000:]))
            groups, zones = bank_shape(state)
            fluid = ["fluidsynth", "-ni", "-q", "-R", "0", "-C", "0", "-r", str(cases.RATE),
                     "-o", "synth.cpu-cores=1", "-F", "/dev/null", soundfont, silence]
            fluid_peak = largest_resident_kib(fluid, FLUID_ENV)
            resident, peak = sampler_memory_kib(sampler(state, args.seconds))
            row = {"bank": font, "groups": groups, "zones": zones,
                   "state bytes": os.path.getsize(state), "fluid": fluid_peak,
                   "resident": resident, "peak": peak}
            if not args.no_instructions:
                row["fluid instructions"] = instructions(fluid, FLUID_ENV)
                row["load instructions"] = (instructions(sampler(state, 0.5)) -
                                            instructions(sampler(None, 0.5)))
            rows.append(row)
    finally:
        shutil.rmtree(folder, ignore_errors=True)

    header = ["bank", "zones", "FluidSynth MiB", "sampler resident MiB", "x FluidSynth",
              "sampler peak MiB", "x FluidSynth", "peak / resident"]
    if not args.no_instructions:
        header += ["FluidSynth load M instr.", "sampler load M instr.", "x FluidSynth"]
    lines = []
    for r in rows:
        cells = [r["bank"], "%d in %d groups" % (r["zones"], r["groups"]),
                 "%.0f" % (r["fluid"] / 1024), "%.0f" % (r["resident"] / 1024),
                 "%.2f" % (r["resident"] / r["fluid"]), "%.0f" % (r["peak"] / 1024),
                 "%.2f" % (r["peak"] / r["fluid"]), "%.2f" % (r["peak"] / r["resident"])]
        if not args.no_instructions:
            cells += ["%.0f" % (r["fluid instructions"] / 1e6),
                      "%.0f" % (r["load instructions"] / 1e6),
                      "%.1f" % (r["load instructions"] / r["fluid instructions"])]
        lines.append(cells)
    if args.markdown:
        print("| " + " | ".join(header) + " |")
        print("|" + "---|" * len(header))
        for cells in lines:
            print("| " + " | ".join(cells) + " |")
    else:
        widths = [max(len(h), *(len(c[i]) for c in lines)) for i, h in enumerate(header)]
        print("  ".join(h.ljust(w) for h, w in zip(header, widths)))
        for cells in lines:
            print("  ".join(c.ljust(w) for c, w in zip(cells, widths)))
    for r in rows:
        print("%s: state of %.1f MB" % (r["bank"], r["state bytes"] / 1e6))


if __name__ == "__main__":
    main()

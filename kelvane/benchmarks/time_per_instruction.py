#!/usr/bin/env python3
"""Where the sampler's processor time goes per instruction: each function's share of the time
beside its share of the instructions, for presets of a General MIDI bank.

Two functions that take the same instructions can take very different time: one waits on a chain
of dependent operations (a filter's sample-by-sample recurrence run for one voice, a conversion
through tables and roundings) or on memory, another keeps the processor's units busy. On a
machine without hardware counters this is what can still be seen: the processor-clock samples
of `perf record -e cpu-clock` (timer interrupts, so every function's share of the time, a
little smeared onto the instructions after it) against the instructions valgrind counts in the
same render. A function's "time per instruction" is its share of the time over its share of the
instructions, both of the process's own code (the kernel's samples, the sample file's reads
among them, are left out): 1.00 is the render's average, 2.00 a function that takes twice the
time its instructions would at that average.

Each preset plays gm_bank_cost.py's score (16 notes held; a kit's keys struck each second)
through the sampler's SF2 import and, with `--players`, its SFZ import of the project's
conversion, for `--seconds` (60: the load then takes a small part), pinned to `--core`. With
`--misses` cachegrind also simulates gm_peer_speed.py's 32 KB level-1 caches and each function's
level-1 data and instruction misses per 1,000 of its instructions are printed; the render then
runs some 100 times slower under valgrind.

Usage: python3 kelvane/benchmarks/time_per_instruction.py --preset 0:42 [--preset 0:0]...
           [--build build] [--soundfont SF2] [--players kelvane,kelvane-sfz] [--seconds 60]
           [--core 3] [--frequency 20000] [--top 25] [--misses] [--markdown]
"""

import argparse
import collections
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gm_bank_cost as sweep_tool  # noqa: E402  (the presets' states, scores and commands)

bank, cases, common = sweep_tool.bank, sweep_tool.cases, sweep_tool.common


def function_key(name):
    """A function's name as perf prints it: no return type, no parameters, no clone suffix
    (cachegrind names it with both)."""
    if " [clone" in name:
        name = name[:name.index(" [clone")]
    if name.endswith(" const"):
        name = name[:-len(" const")]
    if name.endswith(")"):
        depth = 0
        for i in range(len(name) - 1, -1, -1):
            if name[i] == ")":
                depth += 1
            elif name[i] == "(":
                depth -= 1
                if depth == 0:
                    name = name[:i]
                    break
    # A return type before the qualified name (templates' instances are printed with theirs).
    first = name.split(" ", 1)
    if len(first) == 2 and not any(c in first[0] for c in ":(<"):
        name = first[1]
    # The C library's entry points: perf names the symbol (read@GLIBC_2.2.5, __expm1f), valgrind
    # the variant that ran (__expm1f_fma).
    name = name.split("@", 1)[0].lstrip("_")
    for variant in ("_fma", "_avx2", "_sse2", "_avx"):
        if name.endswith(variant):
            name = name[:-len(variant)]
    return name


def clock_samples(command, folder, frequency):
    """{function: the process's own clock samples} of one run under perf."""
    data = os.path.join(folder, "perf.data")
    record = subprocess.run(["perf", "record", "-q", "-e", "cpu-clock", "-F", str(frequency), "-o",
                             data, "--"] + command, capture_output=True, text=True)
    if record.returncode != 0:
        sys.exit("perf record failed: " + " ".join(command) + "\n" + record.stderr)
    report = subprocess.run(["perf", "report", "-i", data, "--no-children", "--sort", "symbol",
                             "--stdio", "-n", "-t", "|"], capture_output=True, text=True)
    if report.returncode != 0:
        sys.exit("perf report failed\n" + report.stderr)
    samples = collections.Counter()
    for line in report.stdout.splitlines():
        fields = [f.strip() for f in line.split("|")]
        if line.startswith("#") or len(fields) < 3 or not fields[0].endswith("%"):
            continue
        if not fields[2].startswith("[.]"):
            continue  # the kernel's samples
        samples[function_key(fields[2][3:].strip())] += int(fields[1])
    return samples


def instruction_counts(command, folder, misses):
    """{function: [instructions, D1 misses, I1 misses]} of one run under cachegrind."""
    out = os.path.join(folder, "cachegrind.out")
    run = subprocess.run(["valgrind", "--tool=cachegrind",
                          "--cache-sim=" + ("yes" if misses else "no")]
                         + (cases.SIMULATED_CACHES if misses else [])
                         + ["--cachegrind-out-file=" + out] + command,
                         capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit("cachegrind failed: " + " ".join(command) + "\n" + run.stderr[-2000:])
    counts = collections.defaultdict(lambda: [0, 0, 0])
    events, function = [], None
    with open(out) as f:
        for line in f:
            if line.startswith("events:"):
                events = line.split()[1:]
            elif line.startswith("fn="):
                function = function_key(line[3:].strip())
            elif line[:1].isdigit():
                values = dict(zip(events, (int(v) for v in line.split()[1:])))
                c = counts[function]
                c[0] += values.get("Ir", 0)
                c[1] += values.get("D1mr", 0) + values.get("D1mw", 0)
                c[2] += values.get("I1mr", 0)
    return counts


def report(title, samples, counts, top, misses, markdown):
    instructions = sum(c[0] for c in counts.values() if c[0] > 0)
    clock = sum(n for n in samples.values() if n > 0)
    rows = []
    for function, n in samples.items():
        c = counts.get(function, [0, 0, 0])
        rows.append((n / clock if clock else 0.0, c[0] / instructions if instructions else 0.0, c,
                     function))
    rows.sort(key=lambda r: -r[0])
    print("\n%s, less the near-empty render: %.0f M instructions, %d clock samples; time and "
          "instructions as shares of the process's own" % (title, instructions / 1e6, clock))
    head = ["function", "time", "instructions", "time per instruction"]
    if misses:
        head += ["D1 misses / 1000", "I1 misses / 1000"]
    if markdown:
        print("| " + " | ".join(head) + " |")
        print("|" + "---|" * len(head))
    else:
        print("  ".join(head))
    for share, part, c, function in rows[:top]:
        cells = [function[:100], "%.1f %%" % (100 * share), "%.1f %%" % (100 * part),
                 "%.2f" % (share / part) if part > 0 else "-"]
        if misses:
            cells += ["%.1f" % (1000.0 * c[1] / c[0]) if c[0] else "-",
                      "%.1f" % (1000.0 * c[2] / c[0]) if c[0] else "-"]
        print(("| " + " | ".join(cells) + " |") if markdown else "  ".join(cells))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--soundfont", default="/usr/share/sounds/sf2/TimGM6mb.sf2")
    parser.add_argument("--preset", action="append", required=True, help="bank:program")
    parser.add_argument("--players", default="kelvane", help="kelvane and/or kelvane-sfz")
    parser.add_argument("--seconds", type=float, default=60.0)
    parser.add_argument("--core", type=int, default=3)
    parser.add_argument("--frequency", type=int, default=20000, help="perf's samples a second")
    parser.add_argument("--top", type=int, default=25)
    parser.add_argument("--misses", action="store_true")
    parser.add_argument("--markdown", action="store_true")
    args = parser.parse_args()
    for tool in ("perf", "valgrind"):
        if shutil.which(tool) is None:
            sys.exit("install %s (Debian: %s)" % (tool, "linux-perf" if tool == "perf" else tool))
    players = args.players.split(",")
    if any(p not in ("kelvane", "kelvane-sfz") for p in players):
        sys.exit("--players takes kelvane and kelvane-sfz")
    # What gm_bank_cost.py's sweep needs to make the states and commands; nothing is cached.
    folder = common.scratch_folder("time-per-instruction-")
    sweep_args = argparse.Namespace(build=args.build, players=",".join(players),
                                    cache=os.path.join(folder, "unused.json"), measure="seconds",
                                    seconds=args.seconds, core=args.core, repeats=1,
                                    cached_only=False)
    try:
        sweep = sweep_tool.Sweep(sweep_args, folder)
        empty = os.path.join(folder, "empty.mid")
        common.write_events(empty, [])
        presets = [p for p in bank.preset_headers(args.soundfont) if p.key in args.preset]
        if len(presets) != len(args.preset):
            sys.exit("no such preset in %s: %s" % (args.soundfont, ", ".join(
                sorted(set(args.preset) - {p.key for p in presets}))))
        files = bank.convert_bank(sweep.converter, args.soundfont,
                                  os.path.join(args.build, "sfz-corpus"), presets)
        for p in presets:
            row = sweep_tool.Row(args.soundfont, p, files[p.key],
                                 os.path.join(folder, "%d-%d" % (p.bank, p.program)))
            row.write_scores(args.seconds, empty, empty)
            for player in players:
                work = os.path.join(row.folder, player + "-profile")
                os.makedirs(work, exist_ok=True)
                # The whole render less the near-empty one (the load, no note), as the sweep
                # takes them; under valgrind nothing needs the pinning.
                samples, counts = collections.Counter(), collections.defaultdict(lambda: [0, 0, 0])
                for command, sign in zip(sweep.commands(row, player), (1, -1)):
                    for f, n in clock_samples(command, work, args.frequency).items():
                        samples[f] += sign * n
                    for f, c in instruction_counts(command[3:], work, args.misses).items():
                        counts[f] = [a + sign * b for a, b in zip(counts[f], c)]
                report("%s %s %s through %s, %g s" % (bank.font_name(args.soundfont), p.key,
                                                       p.name, player, args.seconds),
                       samples, counts, args.top, args.misses, args.markdown)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()

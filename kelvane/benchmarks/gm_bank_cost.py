#!/usr/bin/env python3
"""The cost of every preset of both General MIDI banks: both samplers against FluidSynth.

For every preset of each Debian General MIDI SoundFont (TimGM6mb and FluidR3_GM, every melodic
program and every kit) one score is played:
- a melodic preset: 16 notes (keys spread over 36..99, velocity 100) struck at 0 and held to the
  render's end;
- a kit: every key the kit maps struck again each second, each key from its own offset in the
  second, each hit 0.2 s long (gm_peer_speed.py's drum score);
by
- FluidSynth from the SoundFont itself at `interp 7`, reverb and chorus off, 512 voices, with
  `OMP_NUM_THREADS=1 OMP_WAIT_POLICY=PASSIVE` (the reference: "fluid i7");
- the sampler through its SF2 import ("kelvane") and, on request (`--players`), through its SFZ
  import of the project's conversion (tools/sf2-to-sfz into `<build>/sfz-corpus/`,
  "kelvane-sfz");
- the SFZ player on the same conversion, offline at 8 points ("tamsel").

A preset's figure is the whole render of `--seconds` (2) less a near-empty render (the preset
loaded, no note, 0.01 s), so that start-up and loading fall out and the notes' starts and attacks
stay in. FluidSynth loads the whole SoundFont whatever the preset, so its near-empty render is one
a SoundFont. Its command line renders past a score's end until every voice has ended and 2 s
more: its whole score ends with an all-sound-off at `--seconds` on the preset's channel, so that
it plays the samplers' span and no release tails, and the 2 s of silence after the end, in both
of its renders, fall out with the near-empty one (an inert controller at 0.01 s).
`--measure` chooses what is counted:
- `instructions` (the default): instructions of the process, counted by valgrind's callgrind;
  repeatable to a few thousand on a busy machine, so `--jobs` (4) renders run at once. Valgrind
  does not model the processor's flush-to-zero mode, which the sampler sets: the sampler's voices
  of one-shot samples run on there after their samples end, and its figures of such presets are
  above what the processor does;
- `misses`: level-1 data-cache misses (reads and writes) in cachegrind's simulated 32 KB, 8-way
  cache (gm_peer_speed.py's); `--median-misses` counts them instead only for the presets at
  the median of each player's instruction ratio (the instruction sweep's cache must hold them);
- `seconds`: processor seconds of every thread on one pinned core (`--core`), the best of
  `--repeats` runs of each render, one render at a time. Only meaningful on a quiet machine: the
  run prints the load average before and after, and a run on a loaded machine is headed
  "machine busy".

Each result is kept in a JSON cache (`--cache`, default `<build>/gm-bank-cost.json`) with a
fingerprint of everything that made it: the player's files (the build's plug-in, host, import
tool and converter; FluidSynth's program and library), the SoundFont, the converted SFZ text,
the scores, the length and the measure. A re-run measures again only what changed, and
`--cached-only` reports what the cache holds without measuring.

Prints, for each player, its figures relative to FluidSynth's (below 1 is cheaper): the median,
the 90th percentile and the largest, with how many presets are at or under 1.0 and 0.5, for
all presets, the melodic ones and the kits; then the ten worst presets by name with both
figures and what the preset's regions hold that costs (layers a note plays, pitch LFOs and
envelopes, moving filters, short loops).

Usage: python3 kelvane/benchmarks/gm_bank_cost.py [--build build] [--jobs 4] [--seconds 2]
           [--measure instructions|misses|seconds] [--median-misses] [--core 3] [--repeats 3]
           [--soundfont SF2]... [--preset bank:program]... [--players kelvane,tamsel]
           [--cache FILE] [--cached-only] [--markdown] [--every] [--json FILE]
"""

import argparse
import concurrent.futures
import hashlib
import json
import os
import shutil
import sys
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import gm_bank as bank  # noqa: E402  (presets, the corpus, regions, the score)
import gm_peer_speed as cases  # noqa: E402  (the import, the commands, the scores, the counts)

common = cases.common
RATE = common.RATE
PLAYERS = ["kelvane", "tamsel"]  # kelvane-sfz on request
HELD_NOTES = 16
EMPTY_SECONDS = 0.01
KIT_PERIOD = 1.0
FLUID_VOICES = cases.FLUID_VOICES
TAMSEL_QUALITY = 2  # 8 points
SCORE_VERSION = 1  # raise when the scores change, so that cached results are measured again
SHORT_LOOP = 64  # frames
UNUSED_CONTROLLER = 110
ALL_SOUND_OFF = 120


def file_digest(path, cache={}):
    """The MD5 of a file, once a run."""
    if path not in cache:
        digest = hashlib.md5()
        with open(path, "rb") as f:
            for chunk in iter(lambda: f.read(1 << 20), b""):
                digest.update(chunk)
        cache[path] = digest.hexdigest()
    return cache[path]


def system_identity(path):
    """A system file named by its path, size and modification time (it changes with a package)."""
    real = os.path.realpath(path)
    info = os.stat(real)
    return "%s:%d:%d" % (real, info.st_size, int(info.st_mtime))


def fluid_library():
    for folder in ("/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu", "/usr/lib"):
        path = os.path.join(folder, "libfluidsynth.so.3")
        if os.path.exists(path):
            return path
    return shutil.which("fluidsynth")


class Row:
    """One preset: its scores (the whole and the near-empty one), its converted file and what
    its regions hold."""

    def __init__(self, soundfont, preset, sfz, folder):
        self.soundfont, self.preset, self.sfz = soundfont, preset, sfz
        self.font = bank.font_name(soundfont)
        self.folder = folder
        self.regions = bank.regions(sfz)
        self.keys = (bank.kit_keys(self.regions) if preset.kit else
                     [36 + (n * 64) // HELD_NOTES for n in range(HELD_NOTES)])
        self.notes = len(self.keys)
        self.states = {}
        self.lock = threading.Lock()

    def events(self, seconds):
        if self.preset.kit:
            return cases.drum_events(self.notes, seconds, self.keys, KIT_PERIOD,
                                     self.preset.program) + [
                (seconds, bytes([0xB0 | self.preset.channel, UNUSED_CONTROLLER, 0]))]
        events = bank.preset_score(self.preset)
        events += [(0.0, bytes([0x90, k, 100])) for k in self.keys]
        return events + [(seconds, bytes([0x80, k, 0])) for k in self.keys]

    def write_scores(self, seconds, empty, fluid_empty):
        """The whole scores (FluidSynth's silenced at the end: its voices' releases would
        otherwise be rendered past it) and the near-empty ones (scores without notes)."""
        os.makedirs(self.folder, exist_ok=True)
        self.midi = os.path.join(self.folder, "whole.mid")
        self.fluid_midi = os.path.join(self.folder, "fluid-whole.mid")
        self.empty, self.fluid_empty = empty, fluid_empty
        events = self.events(seconds)
        common.write_events(self.midi, events)
        common.write_events(self.fluid_midi, events + [
            (seconds, bytes([0xB0 | self.preset.channel, ALL_SOUND_OFF, 0]))])

    def state(self, player, importer):
        """The sampler's state of the preset's SF2 import or of its SFZ file's import, made once."""
        with self.lock:
            if player not in self.states:
                where = os.path.join(self.folder, player)
                os.makedirs(where, exist_ok=True)
                if player == "kelvane":
                    state, _ = cases.import_preset(importer, self.soundfont, self.preset.bank,
                                                   self.preset.program, self.preset.channel,
                                                   where, export=False)
                else:
                    state = cases.import_sfz(importer, self.sfz, self.preset.channel, where)
                self.states[player] = state
            return self.states[player]

    def facts(self):
        """What the regions the score plays hold that costs."""
        playing = [bank.regions_for(self.regions, k, 100) for k in self.keys]
        used = [r for p in playing for r in p]
        if not used:
            return "no region plays the score"
        facts = ["%.1f layers a note" % (len(used) / max(1, sum(1 for p in playing if p)))]

        def share(test):
            return sum(1 for r in used if test(r)) / len(used)

        for label, test in (
                ("pitch LFO", lambda r: any(k.startswith("lfo") and k.endswith("_pitch")
                                            or k == "pitchlfo_depth" for k in r)),
                ("pitch envelope", lambda r: "pitcheg_depth" in r),
                ("filter", lambda r: "fil_type" in r),
                ("filter envelope", lambda r: "fileg_depth" in r),
                ("filter LFO", lambda r: any(k.endswith("_cutoff") and k.startswith("lfo")
                                             or k == "fillfo_depth" for k in r)),
                ("short loops", lambda r: r.get("loop_mode", "no_loop") != "no_loop"
                 and bank.number(r, "loop_end") - bank.number(r, "loop_start") < SHORT_LOOP),
                ("no loop", lambda r: r.get("loop_mode", "no_loop") == "no_loop")):
            part = share(test)
            if part > 0:
                facts.append("%s %.0f%%" % (label, 100 * part))
        return ", ".join(facts)


class Sweep:
    def __init__(self, args, folder):
        self.args, self.folder = args, folder
        build = args.build
        self.players = args.players.split(",")
        self.host, self.plugin, self.importer, self.converter, self.bundle = bank.build_tools(
            build, "tamsel" in self.players)
        self.cache_path = args.cache or os.path.join(build, "gm-bank-cost.json")
        self.cache = {}
        if os.path.exists(self.cache_path):
            with open(self.cache_path) as f:
                self.cache = json.load(f)
        self.cache_lock = threading.Lock()
        self.font_locks = {}

    def player_files(self, player):
        """What a player's figure depends on, besides the preset and the score."""
        if player == "fluid":
            return [system_identity(shutil.which("fluidsynth")), system_identity(fluid_library())]
        files = [self.host]
        if player == "tamsel":
            library = [os.path.join(root, f) for root, _, names in os.walk(self.bundle)
                       for f in names if f.endswith(".so")]
            files += library + [self.converter]
        else:
            files += [self.plugin, self.importer] + ([self.converter] if player == "kelvane-sfz"
                                                      else [])
        return [file_digest(f) for f in files]

    def fingerprint(self, row, player):
        parts = [SCORE_VERSION, self.args.measure, self.args.seconds, player,
                 self.player_files(player), system_identity(row.soundfont), row.preset.key,
                 file_digest(row.fluid_midi if player == "fluid" else row.midi)]
        if player != "fluid":  # FluidSynth's whole render is kept whole: see `figure`
            parts.append(file_digest(row.empty))
        if player in ("tamsel", "kelvane-sfz"):
            parts.append(file_digest(row.sfz))
        if self.args.measure == "seconds":
            parts.append(self.args.repeats)
        return hashlib.md5(json.dumps(parts).encode()).hexdigest()

    def cache_key(self, row, player):
        return "%s %s %s %s" % (row.font, row.preset.key,
                                "fluid-whole" if player == "fluid" else player, self.args.measure)

    def commands(self, row, player):
        """The whole render's and the near-empty one's commands (FluidSynth's near-empty render
        is the SoundFont's: `None`)."""
        seconds = self.args.seconds
        out = os.path.join(row.folder, player + ".wav")
        core = self.args.core
        if player == "fluid":
            return [common.fluidsynth_command(core, row.soundfont, row.fluid_midi, 7, 0, out,
                                              row.folder, FLUID_VOICES), None]
        if player == "tamsel":
            record = os.path.join(row.folder, "tamsel.bin")
            common.write_state(record, row.sfz, TAMSEL_QUALITY)
            return [common.tamsel_command(core, self.host, self.bundle, midi, record, out, length,
                                          offline=True)
                    for midi, length in ((row.midi, seconds), (row.empty, EMPTY_SECONDS))]
        state = row.state(player, self.importer)
        return [cases.host_command(core, self.host, self.plugin, midi, state, out, length)
                for midi, length in ((row.midi, seconds), (row.empty, EMPTY_SECONDS))]

    def count(self, command):
        if self.args.measure != "seconds" and self.args.jobs > 1 and command[0] == "taskset":
            command = command[3:]  # counts do not depend on the core: renders run at once
        if self.args.measure == "instructions":
            return common.instructions(command)
        if self.args.measure == "misses":
            return cases.cache_misses(command)
        return min(common.cpu_seconds(command) for _ in range(self.args.repeats))

    def figure(self, row, player):
        """(the preset's figure for a player, whether it came from the cache). FluidSynth's whole
        render is kept as it is counted, less its SoundFont's near-empty one when it is read."""
        less = 0 if player != "fluid" else self.fluid_empty(row)
        if less is None:
            return None, True
        key, fingerprint = self.cache_key(row, player), self.fingerprint(row, player)
        kept = self.cache.get(key)
        if kept and kept["fingerprint"] == fingerprint:
            return kept["value"] - less, True
        if self.args.cached_only:
            return None, True
        whole, empty = self.commands(row, player)
        value = self.count(whole) - (0 if empty is None else self.count(empty))
        self.keep(key, fingerprint, value)
        return value - less, False

    def fluid_empty(self, row):
        """FluidSynth's near-empty count of a row's SoundFont, counted once (None when only the
        cache is read and it lacks it)."""
        key = "%s fluid-empty %s" % (row.font, self.args.measure)
        fingerprint = hashlib.md5(json.dumps(
            [SCORE_VERSION, self.args.measure, self.player_files("fluid"),
             system_identity(row.soundfont), file_digest(row.fluid_empty),
             self.args.repeats if self.args.measure == "seconds" else 0]).encode()).hexdigest()
        with self.font_locks.setdefault(row.font, threading.Lock()):
            kept = self.cache.get(key)
            if kept and kept["fingerprint"] == fingerprint:
                return kept["value"]
            if self.args.cached_only:
                return None
            value = self.count(common.fluidsynth_command(
                self.args.core, row.soundfont, row.fluid_empty, 7, 0,
                os.path.join(row.folder, "fluid-empty.wav"), row.folder, FLUID_VOICES))
            self.keep(key, fingerprint, value)
            return value

    def keep(self, key, fingerprint, value):
        with self.cache_lock:
            self.cache[key] = {"fingerprint": fingerprint, "value": value}
            saved = self.cache_path + ".new"
            with open(saved, "w") as f:
                json.dump(self.cache, f, indent=0, sort_keys=True)
            os.replace(saved, self.cache_path)


def distribution(ratios):
    return ("median %.2f, 90th percentile %.2f, largest %.2f; %d of %d at or under 1.0, %d at "
            "or under 0.5" % (bank.percentile(ratios, 0.5), bank.percentile(ratios, 0.9),
                              max(ratios, default=float("nan")),
                              sum(1 for r in ratios if r <= 1.0), len(ratios),
                              sum(1 for r in ratios if r <= 0.5)))


def load_average():
    return os.getloadavg()[0]


UNITS = {"instructions": ("M instructions", 1e-6), "misses": ("k misses", 1e-3),
         "seconds": ("ms", 1e3)}


def report(rows, figures, players, measure, markdown):
    unit, scale = UNITS[measure]
    for player in players:
        ratios = {id(r): figures[(id(r), player)] / figures[(id(r), "fluid")] for r in rows
                  if figures.get((id(r), "fluid"), 0) > 0 and (id(r), player) in figures}
        print("\n%s / FluidSynth interp 7 (%s), %d presets:" % (player, measure, len(ratios)))
        for label, chosen in (("all", rows), ("melodic", [r for r in rows if not r.preset.kit]),
                              ("kits", [r for r in rows if r.preset.kit])):
            values = [ratios[id(r)] for r in chosen if id(r) in ratios]
            if values:
                print("  %-8s %s" % (label, distribution(values)))
        worst = sorted((r for r in rows if id(r) in ratios), key=lambda r: -ratios[id(r)])[:10]
        if markdown:
            print("\n| bank | preset | %s | FluidSynth %s | ratio | what the regions hold |"
                  % (player, unit))
            print("|---|---|---|---|---|---|")
        for r in worst:
            cells = (r.font, "%s %s" % (r.preset.key, r.preset.name),
                     scale * figures[(id(r), player)], scale * figures[(id(r), "fluid")],
                     ratios[id(r)], r.facts())
            if markdown:
                print("| %s | %s | %.1f | %.1f | %.2f | %s |" % cells)
            else:
                print("  %-10s %-28s %10.1f %10.1f %6.2fx  %s" % cells)


def every_preset(rows, figures, players, measure):
    """One markdown table of every preset: FluidSynth's figure, each player's and its ratio."""
    unit, scale = UNITS[measure]
    print("\n| bank | preset | FluidSynth %s | %s | what the regions hold |"
          % (unit, " | ".join(players)))
    print("|---|---|---|%s---|" % ("---|" * len(players)))
    for r in rows:
        fluid = figures.get((id(r), "fluid"))
        cells = []
        for player in players:
            value = figures.get((id(r), player))
            cells.append("" if value is None else "%.1f (%.2fx)" % (scale * value, value / fluid)
                         if fluid else "%.1f" % (scale * value))
        print("| %s | %s %s | %s | %s | %s |" % (
            r.font, r.preset.key, r.preset.name, "" if fluid is None else "%.1f" % (scale * fluid),
            " | ".join(cells), r.facts()))


def median_rows(rows, figures, players):
    """For each player, the preset at the median of its ratio to FluidSynth."""
    chosen = []
    for player in players:
        measured = sorted((figures[(id(r), player)] / figures[(id(r), "fluid")], i)
                          for i, r in enumerate(rows)
                          if figures.get((id(r), "fluid"), 0) > 0 and (id(r), player) in figures)
        if measured:
            row = rows[measured[(len(measured) - 1) // 2][1]]
            if row not in chosen:
                chosen.append(row)
    return chosen


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--jobs", type=int, default=4, help="renders counted at once")
    parser.add_argument("--seconds", type=float, default=2.0, help="the whole render's length")
    parser.add_argument("--measure", choices=["instructions", "misses", "seconds"],
                        default="instructions")
    parser.add_argument("--median-misses", action="store_true",
                        help="level-1 data misses of the median presets of the instruction sweep")
    parser.add_argument("--core", type=int, default=3)
    parser.add_argument("--repeats", type=int, default=3, help="timed runs, the best counting")
    parser.add_argument("--soundfont", action="append",
                        help="a SoundFont to sweep (default: each Debian GM SoundFont installed)")
    parser.add_argument("--preset", action="append", help="only these bank:program presets")
    parser.add_argument("--players", default=",".join(PLAYERS))
    parser.add_argument("--cache", help="the results kept between runs")
    parser.add_argument("--cached-only", action="store_true",
                        help="measure nothing: report the figures the cache holds")
    parser.add_argument("--markdown", action="store_true")
    parser.add_argument("--json", help="write every preset's figures to this file")
    parser.add_argument("--every", action="store_true",
                        help="a markdown table of every preset's figures after the distribution")
    args = parser.parse_args()
    if args.measure != "seconds" and shutil.which("valgrind") is None:
        sys.exit("install valgrind to count instructions or misses")
    if args.measure == "seconds":
        args.jobs = 1
    if shutil.which("fluidsynth") is None:
        sys.exit("install fluidsynth (deps/debian-packages.txt)")
    # FluidSynth's OpenMP threads wait passively, on one thread (see gm_peer_speed.py).
    os.environ["OMP_NUM_THREADS"] = "1"
    os.environ["OMP_WAIT_POLICY"] = "PASSIVE"
    soundfonts = args.soundfont or [s for s in cases.SOUNDFONTS if os.path.exists(s)]
    folder = common.scratch_folder("gm-cost-")
    try:
        sweep = Sweep(args, folder)
        rows = []
        empty = os.path.join(folder, "empty.mid")
        common.write_events(empty, [])
        fluid_empty = os.path.join(folder, "fluid-empty.mid")
        common.write_events(fluid_empty, [(EMPTY_SECONDS, bytes([0xB0, UNUSED_CONTROLLER, 0]))])
        for soundfont in soundfonts:
            presets = [p for p in bank.preset_headers(soundfont)
                       if not args.preset or p.key in args.preset]
            files = bank.convert_bank(sweep.converter, soundfont,
                                      os.path.join(args.build, "sfz-corpus"), presets)
            for p in presets:
                row = Row(soundfont, p, files[p.key],
                          os.path.join(folder, "%s-%d-%d" % (bank.font_name(soundfont), p.bank,
                                                             p.program)))
                row.write_scores(args.seconds, empty, fluid_empty)
                rows.append(row)
        players = ["fluid"] + sweep.players
        figures = {}
        if args.median_misses:
            args.measure, cached_only = "instructions", args.cached_only
            args.cached_only = True
            for (r, p) in [(r, p) for r in rows for p in players]:
                value, _ = sweep.figure(r, p)
                if value is not None:
                    figures[(id(r), p)] = value
            rows = median_rows(rows, figures, sweep.players)
            args.measure, args.cached_only = "misses", cached_only
            print("level-1 data misses of the median presets: "
                  + ", ".join("%s %s %s" % (r.font, r.preset.key, r.preset.name) for r in rows))
            figures = {}
        busy = load_average()
        # One player's presets after another's: a run stopped early leaves whole players kept.
        work = [(r, p) for p in players for r in rows]
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            results = list(pool.map(lambda w: sweep.figure(*w), work))
        measured = 0
        for (r, p), (value, cached) in zip(work, results):
            if value is not None:
                figures[(id(r), p)] = value
            measured += 0 if cached else 1
        busy = max(busy, load_average())
        print("%d presets, %g s renders less %g s ones, %d figures measured now and %d from %s"
              % (len(rows), args.seconds, EMPTY_SECONDS, measured, len(work) - measured,
                 sweep.cache_path))
        if args.measure == "seconds":
            print("%s: load average up to %.1f on %d processors" % (
                "machine busy" if busy > 1.0 else "quiet machine", busy, os.cpu_count()))
        report(rows, figures, sweep.players, args.measure, args.markdown)
        if args.every:
            every_preset(rows, figures, sweep.players, args.measure)
        if args.json:
            with open(args.json, "w") as f:
                json.dump({"measure": args.measure, "seconds": args.seconds, "rows": [
                    {"font": r.font, "preset": r.preset.key, "name": r.preset.name,
                     "kit": r.preset.kit, "notes": r.notes, "facts": r.facts(),
                     "figures": {p: figures.get((id(r), p)) for p in players}} for r in rows]},
                    f, indent=1)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Side-by-side speed of the sampler, the SFZ player and FluidSynth on General MIDI presets.

Each case is a preset of a Debian General MIDI SoundFont (TimGM6mb and FluidR3_GM, each one
installed) and a MIDI file: piano (0:0), strings (0:48), organ (0:16) and church organ (0:19,
whose TimGM6mb preset moves its pitch by a slow LFO and its cutoff by its filter envelopes) with
16 or 64 notes struck together and held, a drum kit (128:0, channel 10) with 16 or 64 kit notes
struck again every half second (staggered over the half second), and a dense piece on the piano
(four notes every twelfth of a second, of fixed pseudo-random keys, velocities and lengths).

The SFZ players play the corpus: each preset converted to SFZ by the project's own converter
(tools/sf2-to-sfz), as SoundFont-to-SFZ converters write them, with each zone's filter, filter
and pitch envelopes, amplitude envelope, LFOs, velocity response, loop, tuning, pan and ranges,
and its samples as WAV files; it is written at the start of a run into `<build>/sfz-corpus/<font>/`.
The sampler plays the preset through its SF2 import (`kelvane-import-state <sf2> bank:program`,
the state the plug-in saves after the import) with the interpolation the import chose, and
(column "kelvane sfz") the corpus's SFZ file through its SFZ import; the SFZ player plays the
corpus's SFZ file, offline, at its default 72-point quality and at 8 points; FluidSynth plays
the SoundFont itself at `interp 4` and `interp 7`, reverb and chorus off, 512 voices. The SFZ
player holds at most 256 voices (its state's limit), the sampler 512.

The figure of a case is the cost of its steady playing, from `--base` seconds (2) to
`--base + --hold` (4), the notes struck at 0 and sounding through. `--measure` chooses it:
- `seconds` (the default): processor seconds (every thread) of that part timed inside each
  player's process: plugin-host's `render --steady-from` for the sampler and the SFZ player
  (rendering into /dev/null), and FluidSynth driven through its library with the command line's
  settings (tamsel/benchmarks/fluid_steady.py, which plays what `fluidsynth -F` plays sample for
  sample). Start-up, loading and the first attacks stay out of the window; plugin-host starts
  only once the sampler has finished its state load (`--state-wait`, in every measure). Each
  figure is the best of `--repeats` whole runs, printed with the spread of the runs (how far
  their median is above the best);
- `instructions` (or `--instructions`): instructions counted by valgrind's callgrind
  (repeatable on a busy machine), per frame of the held part;
- `misses`: level-1 data-cache misses (reads and writes) counted by valgrind's cachegrind, per
  note and second of the held part (per second for the dense piece), in a simulated 32 KB,
  8-way level-1 data cache whatever the host's.
The counted figures cannot be read inside the process, so they are a render of the MIDI file of
`--base + --hold` seconds less a render of the one of `--base` seconds (the same notes cut
short): the difference of two counts is exact. `--json FILE` keeps every run's figure.
Counted figures do not depend on the machine's load, so `--jobs` runs that many renders at once.
FluidSynth runs with OpenMP on one passively waiting thread (its spinning idle threads would
otherwise add a varying share to every figure).
Each row prints FluidSynth at `interp 4` in its unit, the others' figures relative to it (below
1 is cheaper) and, last, each player's figure relative to FluidSynth's `interp 7` (the targets:
at most 1, then at most 0.5).

`--song-start` leads every score with what a host sends on the song's channel before its first
note: controllers 0 and 32 (bank select) at 0, 7 (volume) at 100, 10 (pan) at 64, 11
(expression) at 127, 91 (reverb send) at 40, 1 and 64 at 0, and a centred bend.

`--voice-starts` prints instead what one voice start of the sampler costs on the drum and dense
cases: callgrind counts everything inside the voice manager's note-on (the note search, the
voices' construction, binding and start), over the whole render, divided by the voices started.

The MIDI writer, the FluidSynth command, the SFZ player's state and the measurements are those
of the plain-voice scripts (tamsel/benchmarks/peer_speed.py, kelvane/benchmarks/peer_speed.py).

Usage: python3 kelvane/benchmarks/gm_peer_speed.py [--build build] [--core 3]
           [--measure seconds|instructions|misses] [--instructions] [--jobs N] [--repeats 7]
           [--soundfont PATH]... [--case piano|strings|organ|church|drums|dense]...
           [--notes 16|64]...
           [--players kelvane,tamsel] [--qualities 10,2] [--base 2] [--hold 2] [--markdown]
           [--json FILE] [--voice-starts] [--song-start]
"""

import argparse
import concurrent.futures
import json
import os
import random
import re
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tamsel", "benchmarks"))
import peer_speed as common  # noqa: E402  (the SFZ player's script: MIDI, timing, peer)

RATE = common.RATE
SOUNDFONTS = ["/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2"]
FLUID_VOICES = 512
DRUM_CHANNEL = 9
DRUM_KEYS = list(range(35, 82))  # the General MIDI percussion keys
# (case, bank, program)
CASES = [("piano", 0, 0), ("strings", 0, 48), ("organ", 0, 16), ("church", 0, 19),
         ("drums", 128, 0), ("dense", 0, 0)]
NOTE_COUNTS = {"piano": (16, 64), "strings": (16, 64), "organ": (16, 64), "church": (16, 64),
               "drums": (16, 64), "dense": (None,)}
# The SFZ player's qualities: (column, sample quality when rendering offline)
TAMSEL_QUALITIES = [("tamsel 72-pt", 10), ("tamsel 8-pt", 2)]


def held_events(program, notes, seconds):
    """`notes` keys spread over 36..99 struck at 0 and held to `seconds`, on channel 1."""
    keys = [36 + (n * 64) // notes for n in range(notes)]
    events = [(0.0, bytes([0xC0, program]))]
    events += [(0.0, bytes([0x90, key, 100])) for key in keys]
    events += [(seconds, bytes([0x80, key, 0])) for key in keys]
    return events


def drum_events(notes, seconds, keys=DRUM_KEYS, period=0.5, program=0):
    """`notes` notes of the kit's `keys` (again from the first when there are more notes than
    keys), each struck every `period` seconds from its own offset in the period, lasting 0.2 s;
    nothing sounds past `seconds` but the kit's own tails."""
    events = [(0.0, bytes([0xC0 | DRUM_CHANNEL, program]))]
    for n in range(notes):
        key = keys[n % len(keys)]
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


# What a host sends on a song's channel at its start, before any note (controller, value): bank
# select, volume, pan, expression, reverb send, modulation and the pedal; then a centred bend.
SONG_START = [(0, 0), (32, 0), (7, 100), (10, 64), (11, 127), (91, 40), (1, 0), (64, 0)]


def song_start_events(channel):
    events = [(0.0, bytes([0xB0 | channel, cc, value])) for cc, value in SONG_START]
    return events + [(0.0, bytes([0xE0 | channel, 0, 64]))]


def case_events(case, program, notes, seconds, song_start=False):
    """The case's score; with `song_start`, led by `SONG_START` on its channel."""
    start = song_start_events(DRUM_CHANNEL if case == "drums" else 0) if song_start else []
    if case == "drums":
        return start + drum_events(notes, seconds)
    if case == "dense":
        return start + dense_events(seconds)
    return start + held_events(program, notes, seconds)


# The sampler's render command (gm_render_hash.py and the A/B tools take it from here).
host_command = common.sampler_command


def import_preset(importer, soundfont, bank, program, channel, folder, export=True):
    """The sampler's state of the imported preset, its part listening on `channel` (the import
    leaves it on the first), and the SFZ file the export writes of it (None without `export`)."""
    state = os.path.join(folder, "kelvane-%d-%d.json" % (bank, program))
    sfz = None
    if export:
        sfz = os.path.join(folder, "sfz-%d-%d" % (bank, program), "preset.sfz")
        os.makedirs(os.path.dirname(sfz), exist_ok=True)
    result = subprocess.run([importer, soundfont, "%d:%d" % (bank, program), state]
                            + ([sfz] if sfz else []), capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit("import failed: %s %d:%d\n%s" % (soundfont, bank, program, result.stderr))
    set_part_channel(state, channel)
    return state, sfz


def set_part_channel(state, channel):
    """Sets the MIDI channel of part 0 in a saved state of the sampler."""
    with open(state, "rb") as f:
        document = json.loads(f.read().rstrip(b"\0"))
    document["patch"]["parts"][0]["config"]["c"] = channel
    with open(state, "wb") as f:
        f.write(json.dumps(document, separators=(",", ":"), sort_keys=True).encode("utf-8") + b"\0")


def corpus_preset(converter, soundfont, bank, program, corpus):
    """The corpus's SFZ file of a preset, converted into `corpus`/<font>/ (samples shared by the
    presets of a font)."""
    folder = os.path.join(corpus, os.path.splitext(os.path.basename(soundfont))[0])
    result = subprocess.run([converter, soundfont, folder, "%d:%d" % (bank, program)],
                            capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit("conversion failed: %s %d:%d\n%s" % (soundfont, bank, program, result.stderr))
    return os.path.join(folder, "%d-%d.sfz" % (bank, program))


def import_sfz(importer, sfz, channel, folder):
    """The sampler's state of an SFZ file's import, its part listening on `channel`."""
    state = os.path.join(folder, "kelvane-sfz.json")
    result = subprocess.run([importer, sfz, state], capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit("import failed: %s\n%s" % (sfz, result.stderr))
    set_part_channel(state, channel)
    return state


# The simulated caches: a 32 KB, 8-way level-1 data cache of 64-byte lines (and the same for
# instructions), whatever processor the benchmark runs on. Left to itself cachegrind takes the
# host's sizes, and a 48 KB level-1 cache holds FluidSynth's voices where 32 KB does not: figures
# from two machines would not compare.
SIMULATED_CACHES = ["--D1=32768,8,64", "--I1=32768,8,64"]


def cache_misses(command):
    """Level-1 data-cache misses (reads and writes) of one run of a command, counted by
    cachegrind's cache simulation of SIMULATED_CACHES."""
    pinning = command[:3] if command[0] == "taskset" else []
    result = subprocess.run(pinning + ["valgrind", "--tool=cachegrind", "--cache-sim=yes"]
                            + SIMULATED_CACHES + ["--cachegrind-out-file=/dev/null"]
                            + command[len(pinning):],
                            capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit("failed: " + " ".join(command) + "\n" + result.stdout + result.stderr)
    for line in result.stderr.splitlines():
        match = re.search(r"D1  misses:\s*([\d,]+)", line)
        if match:
            return int(match.group(1).replace(",", ""))
    sys.exit("no D1 miss count from cachegrind for: " + " ".join(command))


# What a voice start of the sampler counts: everything inside the voice manager's note-on (the
# note search, each voice's construction in its slot, its binding and its generators' and
# envelopes' start), per voice started.
VOICE_START_FUNCTIONS = ["*::handleNoteOn(*"]
VOICE_START_COUNTED_BY = "klvn::voice::Voice::voiceStarted("


def voice_start_cost(command, folder):
    """(instructions inside the voice start functions, voices started) of one run, by
    callgrind."""
    pinning = command[:3] if command[0] == "taskset" else []
    profile = os.path.join(folder, "voice-starts.callgrind")
    result = subprocess.run(pinning + ["valgrind", "--tool=callgrind", "--collect-atstart=no",
                                       "--callgrind-out-file=" + profile]
                            + ["--toggle-collect=" + f for f in VOICE_START_FUNCTIONS]
                            + command[len(pinning):], capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit("failed: " + " ".join(command) + "\n" + result.stdout + result.stderr)
    collected = None
    for line in result.stderr.splitlines():
        if "Collected :" in line:
            collected = int(line.split(":")[-1])
    names = {}  # callgrind's compressed function names: (id) name once, then (id)
    calls = 0
    counted = False
    with open(profile) as f:
        for line in f:
            match = re.match(r"c?fn=\((\d+)\)(?: (.*))?", line)
            if match:
                if match.group(2):
                    names[match.group(1)] = match.group(2)
                if line.startswith("cfn="):
                    counted = names.get(match.group(1), "").startswith(VOICE_START_COUNTED_BY)
                continue
            if line.startswith("calls=") and counted:
                calls += int(line.split("=")[1].split()[0])
                counted = False
    os.remove(profile)
    return collected or 0, calls


def find_bundle(build):
    for root, dirs, _ in os.walk(build):
        if "tamsel.vst3" in dirs:
            return os.path.join(root, "tamsel.vst3")
    return None


class Case:
    """One row: a preset of a SoundFont, its MIDI files (full and base) and the sampler's and
    the SFZ player's states, in a folder of its own (so that rows can be measured at once)."""

    def __init__(self, soundfont, case, bank, program, notes, folder):
        self.soundfont, self.case, self.bank, self.program, self.notes = (
            soundfont, case, bank, program, notes)
        self.folder = folder
        self.midi = os.path.join(folder, "full.mid")
        self.short = os.path.join(folder, "base.mid")

    def output(self, player):
        """Where `player` writes its render (each its own, as columns may render at once)."""
        return os.path.join(self.folder, player + ".wav")


def prepare_cases(soundfonts, cases, note_filter, importer, base, full_seconds, folder,
                  converter=None, corpus=None, sfz_import=False, song_start=False):
    """The rows of the run; with a converter, each row's preset is also in the corpus
    (`row.corpus_sfz`), with `sfz_import` the sampler's state of the corpus file's import
    (`row.sfz_state`), and with `song_start` scores led by `SONG_START`."""
    rows = []
    for soundfont in soundfonts:
        for case, bank, program in cases:
            channel = DRUM_CHANNEL if case == "drums" else 0
            corpus_sfz = sfz_state = None
            if converter:
                corpus_sfz = corpus_preset(converter, soundfont, bank, program, corpus)
            for notes in NOTE_COUNTS[case]:
                if note_filter and notes is not None and notes not in note_filter:
                    continue
                row_folder = os.path.join(folder, "%d-%s-%s" % (len(rows), case, notes))
                os.makedirs(row_folder)
                row = Case(soundfont, case, bank, program, notes, row_folder)
                row.state, row.sfz = import_preset(importer, soundfont, bank, program, channel,
                                                   row_folder)
                if sfz_import and sfz_state is None:
                    sfz_state = import_sfz(importer, corpus_sfz, channel, row_folder)
                row.corpus_sfz, row.sfz_state = corpus_sfz, sfz_state
                common.write_events(
                    row.midi, case_events(case, program, notes, full_seconds, song_start))
                common.write_events(row.short, case_events(case, program, notes, base, song_start))
                rows.append(row)
    return rows


def main(default_players="kelvane,tamsel"):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--core", type=int, default=3)
    parser.add_argument("--measure", choices=["seconds", "instructions", "misses"],
                        default="seconds")
    parser.add_argument("--instructions", action="store_true",
                        help="the same as --measure instructions")
    parser.add_argument("--jobs", type=int, default=1,
                        help="renders counted at once (instructions and misses only)")
    parser.add_argument("--repeats", type=int, default=7,
                        help="timed runs of each render, the best counting")
    parser.add_argument("--soundfont", action="append",
                        help="a SoundFont to play (default: each Debian GM SoundFont installed)")
    parser.add_argument("--case", action="append", choices=[c for c, _, _ in CASES])
    parser.add_argument("--notes", action="append", type=int, choices=[16, 64])
    parser.add_argument("--players", default=default_players,
                        help="comma-separated: kelvane (its SF2 import), kelvane-sfz (its import "
                        "of the corpus), tamsel (FluidSynth always plays)")
    parser.add_argument("--qualities", default="10,2",
                        help="the SFZ player's sample qualities offline (10: 72 points, 2: 8)")
    parser.add_argument("--base", type=float, default=2.0,
                        help="seconds before the measured part")
    parser.add_argument("--hold", type=float, default=2.0, help="seconds measured")
    parser.add_argument("--markdown", action="store_true", help="print Markdown tables")
    parser.add_argument("--json", help="write every run's figure of every case to this file")
    parser.add_argument("--voice-starts", action="store_true",
                        help="instructions per voice start of the sampler (drums and dense)")
    parser.add_argument("--song-start", action="store_true",
                        help="lead each score with the controllers and bend a host sends at a "
                        "song's start (SONG_START)")
    args = parser.parse_args()
    kind = "instructions" if args.instructions else args.measure
    counted = kind != "seconds" or args.voice_starts
    if counted and shutil.which("valgrind") is None:
        sys.exit("install valgrind to count instructions or misses")
    players = set(args.players.split(","))
    # FluidSynth starts an OpenMP runtime whose idle threads spin: they add a varying count of
    # instructions (and processor time) to every run that is not its rendering. Passive waiting
    # on one thread leaves its figures repeatable to a few thousand instructions.
    os.environ["OMP_NUM_THREADS"] = "1"
    os.environ["OMP_WAIT_POLICY"] = "PASSIVE"

    host = os.path.join(args.build, "tools/plugin-host/plugin-host")
    plugin = os.path.join(args.build, "plugins/kelvane.clap")
    importer = os.path.join(args.build, "tools/kelvane-import-state/kelvane-import-state")
    converter = os.path.join(args.build, "tools/sf2-to-sfz/sf2-to-sfz")
    bundle = find_bundle(args.build)
    for path in (host, plugin, importer, converter):
        if not os.path.exists(path):
            sys.exit("build plugin-host, kelvane, kelvane-import-state and sf2-to-sfz first "
                     "(no %s)" % path)
    if "tamsel" in players and bundle is None and not args.voice_starts:
        sys.exit("build tamsel_vst3 first (looked in %s)" % args.build)
    soundfonts = args.soundfont or [s for s in SOUNDFONTS if os.path.exists(s)]
    if shutil.which("fluidsynth") is None or not soundfonts:
        sys.exit("install fluidsynth and a General MIDI SoundFont (deps/debian-packages.txt)")
    cases = [c for c in CASES if not args.case or c[0] in args.case]
    if args.voice_starts:
        cases = [c for c in cases if c[0] in ("drums", "dense")]

    full_seconds = args.base + args.hold
    folder = common.scratch_folder("gm-peer-")
    try:
        rows = prepare_cases(soundfonts, cases, args.notes, importer, args.base, full_seconds,
                             folder, converter, os.path.join(args.build, "sfz-corpus"),
                             "kelvane-sfz" in players and not args.voice_starts,
                             args.song_start)
        if args.voice_starts:
            print("the sampler's voice starts over the whole render of %g s" % full_seconds)
            print("%-12s %-8s %5s %8s %14s" % ("soundfont", "case", "notes", "voices",
                                               "instr/start"))
            def starts(r):
                command = host_command(args.core, host, plugin, r.midi, r.state,
                                       r.output("kelvane"), full_seconds)
                return voice_start_cost(command[3:] if args.jobs > 1 else command, r.folder)

            with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
                results = list(pool.map(starts, rows))
            for r, (cost, voices) in zip(rows, results):
                print("%-12s %-8s %5s %8d %14.0f" % (
                    os.path.splitext(os.path.basename(r.soundfont))[0], r.case, r.notes or "-",
                    voices, cost / max(voices, 1)), flush=True)
            return

        # Counted renders may share the machine; timed ones run one after the other.
        jobs = max(1, args.jobs) if kind != "seconds" else 1

        def one(command):
            # Counted runs at once would all share the one pinned core: their counts do not
            # depend on it, so they run unpinned.
            if jobs > 1 and command[0] == "taskset":
                command = command[3:]
            if kind == "instructions":
                return common.instructions(command)
            return cache_misses(command)

        def figure(row, commands):
            """The counted figure of a row's column; for seconds, every run's (sorted)."""
            if kind == "seconds":
                command = timed(commands(row, full_seconds, row.midi))
                return sorted(common.steady_seconds(command) for _ in range(args.repeats))
            full, short = commands(row, full_seconds, row.midi), commands(row, args.base,
                                                                        row.short)
            value = one(full) - one(short)
            if kind == "instructions":
                return value / (args.hold * RATE)
            return value / (args.hold * (row.notes or 1))

        def timed(command):
            """A plugin-host render timing its part from --base, into /dev/null (the file's
            writing is not the player's); FluidSynth's timed command is its own."""
            if "render" not in command:
                return command
            command = list(command)
            command[command.index("--out") + 1] = os.devnull
            return command + ["--steady-from", str(args.base)]

        def fluid(interp):
            if kind == "seconds":
                return lambda r, seconds, midi: common.fluid_steady_command(
                    args.core, r.soundfont, midi, interp, FLUID_VOICES, seconds, args.base)
            return lambda r, seconds, midi: common.fluidsynth_command(
                args.core, r.soundfont, midi, interp, 0, r.output("fluid%d" % interp), r.folder,
                FLUID_VOICES)

        def kelvane(r, seconds, midi):
            return host_command(args.core, host, plugin, midi, r.state, r.output("kelvane"),
                                seconds)

        def kelvane_sfz(r, seconds, midi):
            return host_command(args.core, host, plugin, midi, r.sfz_state,
                                r.output("kelvane-sfz"), seconds)

        def tamsel(quality):
            def command(r, seconds, midi):
                record = os.path.join(r.folder, "tamsel-%d.bin" % quality)
                common.write_state(record, r.corpus_sfz, 2, quality)
                return common.tamsel_command(args.core, host, bundle, midi, record,
                                             r.output("tamsel%d" % quality), seconds,
                                             offline=True)
            return command

        columns = [("fluid i4", fluid(4)), ("fluid i7", fluid(7))]
        if "kelvane" in players:
            columns.append(("kelvane", kelvane))
        if "kelvane-sfz" in players:
            columns.append(("kelvane sfz", kelvane_sfz))
        if "tamsel" in players:
            chosen = [int(q) for q in args.qualities.split(",")]
            columns += [(name, tamsel(quality)) for name, quality in TAMSEL_QUALITIES
                        if quality in chosen]

        with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
            futures = [[pool.submit(figure, r, c) for _, c in columns] for r in rows]
            unit = {"instructions": "instr/frame", "misses": "misses/note/s",
                    "seconds": "s"}[kind]
            if kind == "seconds":
                print("%g s of steady playing (%g s to %g s, timed inside each player) at %d Hz "
                      "on core %d; %s, the best of %d runs (+n%%: their median above the best); "
                      "figures relative to FluidSynth interp 4, then each player's relative to "
                      "interp 7" % (args.hold, args.base, full_seconds, RATE, args.core, unit,
                                    args.repeats))
            else:
                print("%g s of steady playing (%g s less %g s) at %d Hz on core %d; %s; figures "
                      "relative to FluidSynth interp 4, then each player's relative to interp 7"
                      % (args.hold, full_seconds, args.base, RATE, args.core, unit))
            if args.song_start:
                print("every score led by the controllers and bend of a song's start")
            names = [n for n, _ in columns[1:]]
            players_i7 = [n + "/i7" for n in names[1:]]
            saved = []
            last_font = None
            for r, row_futures in zip(rows, futures):
                if r.soundfont != last_font:
                    last_font = r.soundfont
                    print("\n" + os.path.basename(r.soundfont))
                    if args.markdown:
                        print("| case | notes | FluidSynth interp 4 %s | " % unit
                              + " | ".join(names + players_i7) + " |")
                        print("|---" * (3 + len(names) + len(players_i7)) + "|")
                    else:
                        print("%-8s %5s %14s " % ("case", "notes", "fluid i4 " + unit)
                              + " ".join("%12s" % n for n in names + players_i7))
                values = [f.result() for f in row_futures]
                saved.append({"soundfont": os.path.basename(r.soundfont), "case": r.case,
                              "notes": r.notes, "figures": dict(zip([n for n, _ in columns],
                                                                    values))})
                spreads = [""] * len(values)
                if kind == "seconds":
                    spreads = [" (+%.0f%%)" % (100.0 * (runs[len(runs) // 2] / runs[0] - 1.0))
                               for runs in values]
                    values = [runs[0] for runs in values]
                peer = values[0]
                relative = [v / peer for v in values[1:]] + [v / values[1] for v in values[2:]]
                cells = ["%.2fx%s" % (v, spread)
                         for v, spread in zip(relative, spreads[1:] + spreads[2:])]
                first = ("%.4f" if kind == "seconds" else "%.0f") % peer + spreads[0]
                if args.markdown:
                    print("| %s | %s | %s | " % (r.case, r.notes or "-", first)
                          + " | ".join(cells) + " |", flush=True)
                else:
                    print("%-8s %5s %14s " % (r.case, r.notes or "-", first)
                          + " ".join("%12s" % c for c in cells), flush=True)
            if args.json:
                with open(args.json, "w") as f:
                    json.dump({"measure": kind, "core": args.core, "base": args.base,
                               "hold": args.hold, "rows": saved}, f, indent=1)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""The pitch of every melodic preset of both General MIDI banks, against FluidSynth's.

For every melodic preset of each Debian General MIDI SoundFont (TimGM6mb and FluidR3_GM; the
kits are skipped: a drum's pitch is not a note's), one sustained note at velocity 100 in each
octave (keys 24, 36, ..., 108, those the preset maps) is played, one after another, by
- FluidSynth from the SoundFont itself (`interp 7`, reverb and chorus off): the reference;
- the sampler through its SF2 import (`kelvane-import-state <sf2> bank:program`, "kelvane");
- the sampler through its SFZ import of the project's conversion (tools/sf2-to-sfz, the corpus
  of gm_peer_speed.py in `<build>/sfz-corpus/`; "kelvane-sfz");
- the SFZ player on the same conversion (offline, 8 points; "tamsel").

Each note is measured on its looped part: the regions the note plays (read from the converted
file) give the time at which the last of them reaches its loop start, and the window starts
past it, after the attack, and lasts `--window` seconds (0.5). The note is held that long and is
followed by a gap of its release (up to 30 s) and half a second, so that the next note starts in
silence. Notes whose window in FluidSynth's render is below -70 dBFS (decayed or silent) are not
measured. A preset whose
regions do not loop, or whose loop starts later than `--longest` seconds in, is measured on its
sustain from `--longest` seconds on, and the case is marked so.

The estimator compares each render's spectrum over the window with FluidSynth's: first the
offset of their log-frequency spectra (1-cent steps over +-25 semitones, by cross-correlation),
then FluidSynth's strongest partials (up to eight, within 30 dB of the strongest, 20 Hz to 10
kHz) are found again in the render near the offset (the peak nearest the expected place among
those within 6 dB of the strongest within 30 cents: a loop's line spectrum has lines of nearly
equal level a few cents apart), each peak refined by a parabola through the
log magnitudes of a Hann window zero-padded eightfold; the figure is the magnitude-weighted
median of the partials' offsets in cents, and their spread is kept. Over 2 cents, the facts of
the preset's regions that explain a difference are written beside the case: layers detuned
against each other, a pitch LFO or pitch envelope, no loop or a loop not reached, a quiet
window, partials that disagree (noise, inharmonic sounds).

Prints, for each player, how many cases are within 2 cents, the distribution of the absolute
offsets (median, 90th percentile, largest) and the ten worst cases by name with their reasons;
`--json FILE` keeps every case. Needs numpy (Debian's python3-numpy, hence /usr/bin/python3).

Usage: /usr/bin/python3 kelvane/benchmarks/gm_bank_pitch.py [--build build] [--jobs 4]
           [--soundfont SF2]... [--preset bank:program]... [--players kelvane,kelvane-sfz,tamsel]
           [--window 0.5] [--longest 4] [--keep DIR] [--markdown] [--json FILE]
       /usr/bin/python3 kelvane/benchmarks/gm_bank_pitch.py --report FILE [--markdown]
"""

import argparse
import concurrent.futures
import json
import math
import os
import re
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import gm_bank as bank  # noqa: E402  (presets, the corpus, regions, the score)
import gm_peer_speed as cases  # noqa: E402  (the import, the commands, the MIDI writer)

try:
    import numpy as np
except ImportError:
    sys.exit("the pitch sweep needs numpy: apt-get install python3-numpy, run with /usr/bin/python3")

common = cases.common
RATE = common.RATE
KEYS = list(range(24, 109, 12))
VELOCITY = 100
PLAYERS = ["kelvane", "kelvane-sfz", "tamsel"]
TOLERANCE = 2.0  # cents
# The estimator's limits.
SEARCH_CENTS = 2500  # the coarse offset's range, each way
PEAK_CENTS = 30  # a partial is looked for this far each way from the coarse offset
PARTIALS = 8
PARTIAL_RANGE_DB = 30.0
LOWEST, HIGHEST = 20.0, 10000.0
PAD = 8
QUIET_DB = -70.0
# A note's release is waited for up to this long before the next note starts (TimGM6mb's
# glockenspiel releases over 25 s, and a shorter gap leaves the note below ringing in the next
# window).
LONGEST_RELEASE = 30.0


def wav_samples(path):
    """(rate, mono samples) of a WAV file of 16-bit, 24-bit or 32-bit integers or 32-bit floats:
    the channels summed."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        sys.exit("not a WAV file: " + path)
    at, fmt, samples = 12, None, None
    while at + 8 <= len(data):
        tag = data[at:at + 4]
        size = int.from_bytes(data[at + 4:at + 8], "little")
        body = data[at + 8:at + 8 + size]
        if tag == b"fmt ":
            code = int.from_bytes(body[0:2], "little")
            if code == 0xFFFE and len(body) >= 26:  # extensible: the sub-format's code
                code = int.from_bytes(body[24:26], "little")
            fmt = (code, int.from_bytes(body[2:4], "little"), int.from_bytes(body[4:8], "little"),
                   int.from_bytes(body[14:16], "little"))
        elif tag == b"data":
            samples = body
        at += 8 + size + (size & 1)
    if fmt is None or samples is None:
        sys.exit("no format or data in " + path)
    code, channels, rate, bits = fmt
    if code == 3:
        x = np.frombuffer(samples[:len(samples) // 4 * 4], dtype="<f4").astype(np.float64)
    elif bits == 16:
        x = np.frombuffer(samples[:len(samples) // 2 * 2], dtype="<i2") / 32768.0
    elif bits == 24:
        raw = np.frombuffer(samples[:len(samples) // 3 * 3], dtype=np.uint8).reshape(-1, 3)
        x = (raw[:, 0].astype(np.int32) | (raw[:, 1].astype(np.int32) << 8)
             | (raw[:, 2].astype(np.int8).astype(np.int32) << 16)) / 8388608.0
    else:
        x = np.frombuffer(samples[:len(samples) // 4 * 4], dtype="<i4") / 2147483648.0
    x = x[:len(x) // channels * channels].reshape(-1, channels).sum(axis=1)
    return rate, x


def sample_rate(path):
    with open(path, "rb") as f:
        head = f.read(64)
    at = head.find(b"fmt ")
    return int.from_bytes(head[at + 12:at + 16], "little") if at >= 0 else RATE


def region_offset_cents(region, key):
    """The pitch a region plays a key at, in cents from its sample's own."""
    keytrack = bank.number(region, "pitch_keytrack", 100)
    return ((key - bank.number(region, "pitch_keycenter", 60)) * keytrack
            + 100 * bank.number(region, "transpose") + bank.number(region, "tune"))


def loop_time(region, key):
    """Seconds from a note's start until the region's playback reaches its loop start (None for a
    region without a loop)."""
    if region.get("loop_mode", "no_loop") == "no_loop" or "loop_start" not in region:
        return None
    frames = bank.number(region, "loop_start") - bank.number(region, "offset")
    speed = sample_rate(region["sample"]) * 2.0 ** (region_offset_cents(region, key) / 1200.0)
    return bank.number(region, "ampeg_delay") + max(frames, 0.0) / speed


class Note:
    """One measured note of a preset: its key, where it starts and where its window lies in the
    render, and what its regions say about its pitch."""

    def __init__(self, key, playing, start, window_start, window, looped, loop_reached):
        self.key, self.regions = key, playing
        self.start, self.window_start, self.window = start, window_start, window
        self.looped, self.loop_reached = looped, loop_reached

    def facts(self):
        """What the regions show that moves or blurs the pitch, as short phrases."""
        facts = []
        offsets = [region_offset_cents(r, self.key) for r in self.regions]
        if max(offsets) - min(offsets) > TOLERANCE:
            facts.append("layers detuned %.0f cents apart" % (max(offsets) - min(offsets)))
        samples = {re.sub(r"_?[LR]_?$", "", os.path.splitext(os.path.basename(r["sample"]))[0])
                   for r in self.regions if "sample" in r}
        if len(samples) > 1:
            facts.append("%d different samples layered" % len(samples))
        lfos = {(abs(bank.number(r, k)), bank.number(r, k.split("_")[0] + "_freq"))
                for r in self.regions for k in r
                if k.startswith("lfo") and k.endswith("_pitch")}
        lfos |= {(abs(bank.number(r, "pitchlfo_depth")), bank.number(r, "pitchlfo_freq"))
                 for r in self.regions if "pitchlfo_depth" in r}
        for depth, rate in sorted(lfos, reverse=True)[:1]:
            facts.append("pitch LFO of %g cents at %.2g Hz" % (depth, rate))
        for r in self.regions:
            depth = bank.number(r, "pitcheg_depth")
            if depth == 0:
                continue
            stage = [bank.number(r, "pitcheg_" + k) for k in ("delay", "attack", "hold", "decay")]
            sustain = bank.number(r, "pitcheg_sustain", 100)
            settled = sum(stage[:2]) if sustain >= 100 else sum(stage)
            if self.window_start - self.start < settled:
                facts.append("pitch envelope of %g cents moving in the window (settles at %.1f s)"
                             % (depth, settled))
            else:
                facts.append("pitch envelope held at %g cents" % (depth * sustain / 100.0))
            break
        if not self.looped:
            facts.append("no loop")
        elif not self.loop_reached:
            facts.append("loop not reached")
        return facts


def plan_notes(all_regions, window, longest):
    """The notes of a preset's score, one after another, and the render's length."""
    notes = []
    at = 0.0
    for key in KEYS:
        playing = bank.regions_for(all_regions, key, VELOCITY)
        if not playing:
            continue
        loops = [loop_time(r, key) for r in playing]
        looped = all(t is not None for t in loops)
        # Past every layer's loop start and the attack, else from `longest` seconds on.
        attack = max(bank.number(r, "ampeg_delay") + bank.number(r, "ampeg_attack")
                     + bank.number(r, "ampeg_hold") for r in playing)
        begin = max([t for t in loops if t is not None] + [attack, 0.0]) + 0.05
        reached = looped and begin <= longest
        begin = max(min(begin, longest), 0.3)
        release = max(bank.number(r, "ampeg_release") for r in playing)
        notes.append(Note(key, playing, at, at + begin, window, looped, reached))
        at += begin + window + 0.05 + 0.5 + min(release, LONGEST_RELEASE)
    return notes, at + 0.5


def score(preset, notes):
    events = bank.preset_score(preset)
    for n in notes:
        end = n.window_start + n.window + 0.05
        events += [(n.start, bytes([0x90, n.key, VELOCITY])), (end, bytes([0x80, n.key, 0]))]
    return events


def spectrum(x):
    window = np.hanning(len(x))
    return np.abs(np.fft.rfft(x * window, n=PAD * len(x))) + 1e-12


def refine(magnitude, bin_index):
    """The peak's position in bins by a parabola through the log magnitudes around it."""
    if bin_index <= 0 or bin_index >= len(magnitude) - 1:
        return float(bin_index)
    a, b, c = np.log(magnitude[bin_index - 1:bin_index + 2])
    denominator = a - 2 * b + c
    return bin_index + (0.5 * (a - c) / denominator if denominator < 0 else 0.0)


def nearest_peak(magnitude, first, last, centre):
    """The local maximum of `magnitude[first:last]` nearest `centre` among those within 6 dB of
    the strongest there: a loop's line spectrum puts lines of nearly equal level a few cents
    apart, and the strongest of them may be another line in each render."""
    part = magnitude[first:last]
    strongest = int(np.argmax(part))
    inner = part[1:-1]
    peaks = np.nonzero((inner > part[:-2]) & (inner >= part[2:])
                       & (inner >= part[strongest] / 2.0))[0] + 1
    if len(peaks) == 0:
        return first + strongest
    return first + int(peaks[np.argmin(np.abs(peaks + first - centre))])


def coarse_offset(reference, other, hz_per_bin):
    """The offset in cents of `other`'s log-frequency spectrum against `reference`'s."""
    grid = LOWEST * 2.0 ** (np.arange(0, int(1200 * math.log2(HIGHEST / LOWEST))) / 1200.0)
    bins = np.arange(len(reference)) * hz_per_bin

    def on_grid(m):
        db = 20 * np.log10(np.interp(grid, bins, m))
        db = np.maximum(db, db.max() - 60.0)
        return db - db.mean()

    a, b = on_grid(reference), on_grid(other)
    padded = np.concatenate([np.zeros(SEARCH_CENTS), b, np.zeros(SEARCH_CENTS)])
    scores = np.correlate(padded, a, mode="valid")  # lag 0 at SEARCH_CENTS
    return int(np.argmax(scores)) - SEARCH_CENTS


def measure(reference, other):
    """(offset in cents, spread of the partials' offsets) of `other` against `reference`, two
    windows of one note."""
    m_ref, m_other = spectrum(reference), spectrum(other)
    hz_per_bin = RATE / (PAD * len(reference))
    coarse = coarse_offset(m_ref, m_other, hz_per_bin)
    lo, hi = int(LOWEST / hz_per_bin), int(HIGHEST / hz_per_bin)
    db = 20 * np.log10(m_ref)
    # Local maxima of the reference, strongest first, each far enough from the ones taken.
    inner = db[lo:hi]
    is_peak = (inner[1:-1] > inner[:-2]) & (inner[1:-1] >= inner[2:])
    candidates = np.nonzero(is_peak)[0] + lo + 1
    if len(candidates) == 0:
        return float(coarse), 0.0
    candidates = candidates[db[candidates] > db[candidates].max() - PARTIAL_RANGE_DB]
    candidates = candidates[np.argsort(-db[candidates])]
    lobe = 4 * PAD  # a Hann window's main lobe is four bins wide
    taken = []
    for c in candidates:
        if all(abs(c - t) > 2 * lobe for t in taken):
            taken.append(int(c))
        if len(taken) == PARTIALS:
            break
    offsets, weights = [], []
    for t in taken:
        f_ref = refine(m_ref, t) * hz_per_bin
        centre = f_ref * 2.0 ** (coarse / 1200.0) / hz_per_bin
        reach = max(centre * (2.0 ** (PEAK_CENTS / 1200.0) - 1.0), 2.0 * PAD)
        first, last = max(int(centre - reach), 1), min(int(centre + reach) + 1, len(m_other) - 1)
        if last <= first:
            continue
        found = nearest_peak(m_other, first, last, centre)
        f_other = refine(m_other, found) * hz_per_bin
        offsets.append(1200.0 * math.log2(f_other / f_ref))
        weights.append(m_ref[t])
    if not offsets:
        return float(coarse), 0.0
    order = np.argsort(offsets)
    cumulative = np.cumsum(np.array(weights)[order])
    median = float(np.array(offsets)[order][np.searchsorted(cumulative, cumulative[-1] / 2.0)])
    return median, float(max(offsets) - min(offsets))


def level_db(x):
    return 10 * math.log10(float(np.mean(x * x)) + 1e-30)


def run(command):
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit("failed: " + " ".join(command) + "\n" + result.stdout + result.stderr[-3000:])


class Sweep:
    """What every preset's measurement needs: the tools and the chosen players."""

    def __init__(self, args, folder):
        self.args, self.folder = args, folder
        self.players = args.players.split(",")
        self.host, self.plugin, self.importer, self.converter, self.bundle = bank.build_tools(
            args.build, "tamsel" in self.players)

    def renders(self, soundfont, preset, sfz, midi, seconds, where):
        """{player: render} of a preset's score."""
        out = {"fluid": os.path.join(where, "fluid.wav")}
        command = common.fluidsynth_command(0, soundfont, midi, 7, 0, out["fluid"], where, 256)[3:]
        command[1:1] = ["-O", "float"]
        run(command)
        for player in self.players:
            out[player] = os.path.join(where, player + ".wav")
            if player == "tamsel":
                record = os.path.join(where, "tamsel.bin")
                common.write_state(record, sfz, 2)
                run(common.tamsel_command(0, self.host, self.bundle, midi, record, out[player],
                                          seconds, offline=True)[3:])
                continue
            if player == "kelvane":
                state, _ = cases.import_preset(self.importer, soundfont, preset.bank,
                                               preset.program, 0, where, export=False)
            else:
                state = cases.import_sfz(self.importer, sfz, 0, where)
            run(cases.host_command(0, self.host, self.plugin, midi, state, out[player],
                                   seconds)[3:])
        return out

    def preset(self, soundfont, preset, sfz):
        """Every note's measurement of one preset: a list of case dicts."""
        notes, seconds = plan_notes(bank.regions(sfz), self.args.window, self.args.longest)
        if not notes:
            return []
        where = os.path.join(self.folder, "%s-%d-%d" % (bank.font_name(soundfont), preset.bank,
                                                         preset.program))
        os.makedirs(where)
        midi = os.path.join(where, "notes.mid")
        common.write_events(midi, score(preset, notes))
        try:
            renders = self.renders(soundfont, preset, sfz, midi, seconds, where)
            signals = {p: wav_samples(w)[1] for p, w in renders.items()}
            if self.args.keep:
                kept = os.path.join(self.args.keep, os.path.basename(where))
                os.makedirs(kept, exist_ok=True)
                for w in list(renders.values()) + [midi]:
                    shutil.copy(w, kept)
        finally:
            shutil.rmtree(where, ignore_errors=True)
        found = []
        for n in notes:
            first = int(round(n.window_start * RATE))
            last = first + int(round(n.window * RATE))
            reference = signals["fluid"][first:last]
            case = {"font": bank.font_name(soundfont), "preset": preset.key,
                    "name": preset.name, "key": n.key, "facts": n.facts(),
                    "window": [round(n.window_start - n.start, 3), n.window],
                    "fluid_db": round(level_db(reference), 1), "players": {}}
            for player in self.players:
                window = signals[player][first:last]
                figure = {"db": round(level_db(window), 1)}
                if len(window) < len(reference) or case["fluid_db"] <= QUIET_DB:
                    pass
                elif figure["db"] <= QUIET_DB:
                    figure["silent"] = True  # where FluidSynth sounds
                else:
                    cents, spread = measure(reference, window)
                    figure.update(cents=round(cents, 2), spread=round(spread, 2))
                case["players"][player] = figure
            found.append(case)
        return found


def reasons(case, figure):
    """Why a case is over the tolerance, from what the measurement and the regions show."""
    said = list(case["facts"])
    if "cents" in figure:
        if min(figure["db"], case["fluid_db"]) < QUIET_DB + 20:
            said.append("quiet window (%.0f dB, FluidSynth %.0f dB)" % (figure["db"],
                                                                        case["fluid_db"]))
        if figure["spread"] > 5 * TOLERANCE:
            said.append("partials disagree by %.0f cents" % figure["spread"])
    return said


def report(all_cases, players, skipped_kits, markdown):
    print("%d notes of %d melodic presets measured; %d kits skipped (a drum's pitch is not a note's)"
          % (len(all_cases), len({(c["font"], c["preset"]) for c in all_cases}), skipped_kits))
    for player in players:
        measured = [c for c in all_cases if "cents" in c["players"][player]]
        offsets = [abs(c["players"][player]["cents"]) for c in measured]
        within = sum(1 for v in offsets if v <= TOLERANCE)
        print("\n%s against FluidSynth interp 7: %d of %d measured notes within %g cents; "
              "|offset| median %.2f, 90th percentile %.2f, largest %.2f cents; %d not measured "
              "(FluidSynth's window below %.0f dBFS)"
              % (player, within, len(measured), TOLERANCE, bank.percentile(offsets, 0.5),
                 bank.percentile(offsets, 0.9), max(offsets, default=float("nan")),
                 len(all_cases) - len(measured), QUIET_DB))
        silent = [c for c in all_cases if c["players"][player].get("silent")]
        for c in silent:
            print("  silent where FluidSynth sounds: %s %s %s key %d (%.0f dB, FluidSynth %.0f dB)"
                  % (c["font"], c["preset"], c["name"], c["key"], c["players"][player]["db"],
                     c["fluid_db"]))
        worst = sorted(measured, key=lambda c: -abs(c["players"][player]["cents"]))[:10]
        if markdown:
            print("\n| bank | preset | key | cents | reason |\n|---|---|---|---|---|")
        for c in worst:
            figure = c["players"][player]
            why = "; ".join(reasons(c, figure)) if abs(figure["cents"]) > TOLERANCE else ""
            if markdown:
                print("| %s | %s %s | %d | %+.2f | %s |" % (c["font"], c["preset"], c["name"],
                                                          c["key"], figure["cents"], why))
            else:
                print("  %-10s %-7s %-20s key %3d %+8.2f cents  %s" % (
                    c["font"], c["preset"], c["name"], c["key"], figure["cents"], why))
        over = [c for c in measured if abs(c["players"][player]["cents"]) > TOLERANCE]
        unexplained = [c for c in over if not reasons(c, c["players"][player])]
        print("  over %g cents: %d, of which %d with no reason in the regions"
              % (TOLERANCE, len(over), len(unexplained)))
        for c in unexplained:
            print("    unexplained: %s %s %s key %d %+.2f cents" % (
                c["font"], c["preset"], c["name"], c["key"], c["players"][player]["cents"]))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--jobs", type=int, default=4, help="presets measured at once")
    parser.add_argument("--soundfont", action="append",
                        help="a SoundFont to sweep (default: each Debian GM SoundFont installed)")
    parser.add_argument("--preset", action="append", help="only these bank:program presets")
    parser.add_argument("--players", default=",".join(PLAYERS))
    parser.add_argument("--window", type=float, default=0.5, help="seconds measured of a note")
    parser.add_argument("--longest", type=float, default=4.0,
                        help="the latest a window starts in a note (a loop reached later is "
                        "not waited for)")
    parser.add_argument("--keep", metavar="DIR", help="keep each preset's renders and score here")
    parser.add_argument("--markdown", action="store_true")
    parser.add_argument("--json", help="write every case to this file")
    parser.add_argument("--report", metavar="FILE",
                        help="render nothing: report the cases of an earlier run's --json")
    args = parser.parse_args()
    if args.report:
        with open(args.report) as f:
            kept = json.load(f)
        report(kept["cases"], kept["players"], kept.get("skipped_kits", 0), args.markdown)
        return
    if shutil.which("fluidsynth") is None:
        sys.exit("install fluidsynth (deps/debian-packages.txt)")
    soundfonts = args.soundfont or [s for s in cases.SOUNDFONTS if os.path.exists(s)]
    folder = common.scratch_folder("gm-pitch-")
    try:
        sweep = Sweep(args, folder)
        work, skipped = [], 0
        for soundfont in soundfonts:
            presets = [p for p in bank.preset_headers(soundfont)
                       if not args.preset or p.key in args.preset]
            skipped += sum(1 for p in presets if p.kit)
            melodic = [p for p in presets if not p.kit]
            files = bank.convert_bank(sweep.converter, soundfont,
                                      os.path.join(args.build, "sfz-corpus"), melodic)
            work += [(soundfont, p, files[p.key]) for p in melodic]
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            results = list(pool.map(lambda w: sweep.preset(*w), work))
        all_cases = [c for r in results for c in r]
        if args.json:
            with open(args.json, "w") as f:
                json.dump({"players": sweep.players, "window": args.window,
                           "skipped_kits": skipped,
                           "longest": args.longest, "cases": all_cases}, f, indent=1)
        report(all_cases, sweep.players, skipped, args.markdown)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()

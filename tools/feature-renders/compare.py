#!/usr/bin/env python3
"""Renders the sampler's one-feature states through two builds and compares them sample by sample.

Each state exercises one feature of the sampler on a generated tone: every processor type alone
in a zone slot (on a mono and on a stereo sample) and alone in a group slot, a few pairs, every
zone and group routing path, the envelope's stages, shapes and gate modes, every LFO shape and
trigger, every loop form, every play mode, every interpolation, the oversampling modes and a few
more. The states are written as the sampler's host state: a base state imported from a generated
SFZ file by build A's kelvane-import-state, then changed feature by feature. Build A's
kelvane-describe names the processor types and their defaults.

Every state is rendered by both builds' plugin-host (the same score, the same random block sizes)
and the two renders compared sample by sample. Per state the script prints the largest difference
in dBFS ("identical" when every sample is the same), then a summary: how many states are identical
and the ones that differ, worst first. A state whose render is silent, or sounds as the base state
does (its feature made no difference), is marked: it proves nothing. A state that differs is
rendered by build A once more: one whose two renders differ (the sampler seeds its random sources
from the clock) is reported as varying from run to run and left out of the comparison.

Usage:
    tools/feature-renders/compare.py --build-a /path/build-before --build-b /path/build-after

Exit status: 0 when every state compared renders identically, 1 when any differs, 2 when a render
fails.
Standard library only.
"""

import argparse
import array
import concurrent.futures
import copy
import json
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

RATE = 48000
ROOT_KEY = 57  # the tone's 220 Hz

# Every note of the score: start seconds, key, velocity, length seconds. Chords that sustain,
# keys far above and below the root, a note struck again and short notes ending inside others.
SCORE = [
    (0.00, 57, 100, 1.50),
    (0.25, 64, 70, 1.20),
    (0.50, 45, 120, 1.00),
    (0.75, 69, 90, 0.40),
    (1.60, 57, 100, 0.30),
    (1.70, 81, 60, 0.80),
    (2.20, 33, 110, 0.60),
]
SECONDS = 4.0

# The types that sit only in a group's slots (the two reverbs and the dual delay).
GROUP_ONLY_TYPES = {46, 47, 48}

ROUTING_PATHS = ["procRoute_linear", "procRoute_ser2", "procRoute_ser3", "procRoute_par1",
                 "procRoute_par2", "procRoute_par3", "procRoute_bypass"]
LFO_SHAPES = ["step", "lsine", "lramp", "ltri", "lstriramp", "lpulse", "lnoise", "lshn", "lenv",
              "mseg"]
LFO_TRIGGERS = ["kt", "song", "rnd", "rel", "ones"]
GATE_MODES = ["g", "e", "o", "q"]
INTERPOLATIONS = ["sinc", "lin", "zaa", "zoh", "cub"]
VARIANT_MODES = ["frr", "truerand", "truenorep", "randcyc", "unison"]
GROUP_PLAY_MODES = ["p", "m", "l", "pn"]
OVERSAMPLE_MODES = ["off", "auto", "on"]


# ---- the test tone -------------------------------------------------------------------------

def write_wav16(path, channels):
    """Two seconds of a 220 Hz tone with twelve harmonics and a little noise, 16-bit PCM; the
    channels of a stereo file differ (the right one's harmonics fall off more steeply)."""
    frames = 2 * RATE
    seed = 12345
    data = array.array("h")
    for i in range(frames):
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        noise = (seed / 0x7FFFFFFF - 0.5) * 0.04
        for c in range(channels):
            x = 0.0
            for h in range(1, 13):
                x += math.sin(2.0 * math.pi * 220.0 * h * i / RATE) / (h ** (1.0 + 0.3 * c))
            data.append(int(max(-1.0, min(1.0, 0.3 * x + noise)) * 32767))
    if sys.byteorder != "little":
        data.byteswap()
    payload = data.tobytes()
    header = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(payload), b"WAVE", b"fmt ", 16, 1,
                         channels, RATE, RATE * 2 * channels, 2 * channels, 16, b"data",
                         len(payload))
    with open(path, "wb") as f:
        f.write(header + payload)


def read_wav_float(path):
    """The samples of a 32-bit float WAV as one interleaved array, and its channel count."""
    with open(path, "rb") as f:
        blob = f.read()
    if blob[:4] != b"RIFF" or blob[8:12] != b"WAVE":
        raise ValueError(path + " is not a WAV file")
    pos = 12
    channels = None
    while pos + 8 <= len(blob):
        chunk, size = struct.unpack_from("<4sI", blob, pos)
        body = blob[pos + 8:pos + 8 + size]
        if chunk == b"fmt ":
            form, channels, _, _, _, bits = struct.unpack_from("<HHIIHH", body)
            if not (form in (3, 0xFFFE) and bits == 32):
                raise ValueError(path + ": not 32-bit float")
        elif chunk == b"data":
            samples = array.array("f")
            samples.frombytes(body[:len(body) // 4 * 4])
            if sys.byteorder != "little":
                samples.byteswap()
            return samples, channels
        pos += 8 + size + (size & 1)
    raise ValueError(path + ": no data")


# ---- the states ----------------------------------------------------------------------------

def four_cc(code):
    return int.from_bytes(code.encode("ascii"), "big")


def identifier(group, code, index=0):
    return {"g": four_cc(group), "t": four_cc(code), "i": index}


def row(source, target, depth, via=None):
    return {"active": True, "source": source, "sourceVia": via, "target": target, "curve": None,
            "depth": depth, "srcLMS": 0, "srVLMS": 0, "appm": 0, "srcLE": False, "srVLE": False}


def enum(name):
    return {"e": name}


class Types:
    """The processor types of a build, as its kelvane-describe prints them."""

    def __init__(self, describe):
        self.voice = {int(k): v for k, v in describe["voice"].items()}

    def storage(self, number, mix=1.0):
        t = self.voice[number]
        floats = [f["default"] for f in t["float"]] + [0.0] * 9
        ints = [i["default"] for i in t["int"]] + [0] * 5
        return {"type": t["streaming_id"], "mix": mix, "out": 0.5011872053146362,
                "isKeytracked": True, "isTemposynced": False, "isActive": True,
                "procTypeConsistent": True, "floatParams": floats[:9], "intParams": ints[:5],
                "deactivated": [False] * 9, "pitchControl": enum("prio")}

    def slug(self, number):
        name = self.voice[number]["streaming_id"]
        return "%02d-%s" % (number, re.sub(r"[^A-Za-z0-9]+", "-", name).strip("-").lower())


def zone_of(state):
    return state["patch"]["parts"][0]["groups"][0]["zones"][0]


def group_of(state):
    return state["patch"]["parts"][0]["groups"][0]


def variant_of(state, k=0):
    return zone_of(state)["variantData"]["variants"][k]


def add_zone_row(state, r):
    routes = zone_of(state)["routingTable"]["routes"]
    routes[next(i for i, x in enumerate(routes) if not x)] = r


def add_group_row(state, r):
    routes = group_of(state)["routingTable"]["routes"]
    routes[next(i for i, x in enumerate(routes) if not x)] = r


def looped(state, mode="during_voice", direction="forward"):
    v = variant_of(state)
    v.update(loopActive=True, startLoop=12000, endLoop=60000, loopMode=enum(mode),
             loopDirection=enum(direction))


def lfo_to_pitch(state, shape, trigger="kt", rate=2.0, depth=0.01):
    m = zone_of(state)["modulatorStorage"][0]
    m.update(modulatorShape=enum(shape), triggerMode=enum(trigger), rate=rate)
    # The step shape plays its steps, which start at zero.
    m["stepLfoStorage"]["data"] = [((k * 7) % 11) / 10.0 - 0.5 for k in range(32)]
    add_zone_row(state, row(identifier("znlf", "outp", 0), identifier("zmap", "ptof"), depth))


# The base states, each one zone imported from an SFZ region over the tone: its channels and
# the region's further opcodes. The imported filters are features of their own.
BASES = {
    "mono": (1, ""),
    "stereo": (2, ""),
    "sfz-lowpass": (1, "fil_type=lpf_2p cutoff=1500 resonance=6"),
    "sfz-comb": (1, "fil_type=comb cutoff=440 resonance=10"),
}


def build_features(types):
    """Every feature as (name, base, change): `base` names the base state (one of BASES),
    `change` edits a copy of it in place."""
    features = [("base", "mono", lambda s: None), ("base-stereo", "stereo", lambda s: None),
                ("import-sfz-lowpass", "sfz-lowpass", lambda s: None),
                ("import-sfz-comb", "sfz-comb", lambda s: None)]

    def add(name, change, base="mono"):
        features.append((name, base, change))

    # Every type alone in a zone slot (mono and stereo samples) and in a group slot.
    for t in sorted(types.voice):
        def in_zone(s, t=t):
            zone_of(s)["processorStorage"][0] = types.storage(t)

        def in_group(s, t=t):
            group_of(s)["processorStorage"][0] = types.storage(t)

        if t not in GROUP_ONLY_TYPES:
            add("zone-proc-" + types.slug(t), in_zone)
            add("zone-proc-stereo-" + types.slug(t), in_zone, "stereo")
        add("group-proc-" + types.slug(t), in_group)

    # The same type in the last zone slot alone, and a few pairs.
    def in_slot(slot, *numbers, mix=1.0):
        def change(s):
            for k, n in enumerate(numbers):
                zone_of(s)["processorStorage"][slot + k] = types.storage(n, mix)
        return change

    add("zone-slot4-fast-svf", in_slot(3, 1))
    add("zone-slot4-comb", in_slot(3, 15))
    add("zone-slot2-half-wet-fast-svf", in_slot(1, 1, mix=0.5))
    for pair in [(1, 15), (15, 1), (1, 1), (1, 18), (39, 1), (21, 42), (2, 24), (31, 35)]:
        add("zone-pair-%s+%s" % (types.slug(pair[0]), types.slug(pair[1])), in_slot(0, *pair))

    def inactive_second(s):
        zone_of(s)["processorStorage"][0] = types.storage(1)
        second = types.storage(15)
        second["isActive"] = False
        zone_of(s)["processorStorage"][1] = second

    def inactive_first(s):
        first = types.storage(1)
        first["isActive"] = False
        zone_of(s)["processorStorage"][0] = first
        zone_of(s)["processorStorage"][1] = types.storage(15)

    add("zone-fast-svf-and-an-inactive-comb", inactive_second)
    add("zone-comb-and-an-inactive-fast-svf", inactive_first)

    # Every routing path, each slot filled.
    routed = [1, 18, 39, 21]
    for path in ROUTING_PATHS:
        def zone_path(s, path=path):
            for k, n in enumerate(routed):
                zone_of(s)["processorStorage"][k] = types.storage(n, 0.8)
            zone_of(s)["outputInfo"]["prt"] = enum(path)

        def group_path(s, path=path):
            for k, n in enumerate(routed):
                group_of(s)["processorStorage"][k] = types.storage(n, 0.8)
            group_of(s)["outputInfo"]["procRouting"] = enum(path)

        add("zone-routing-" + path, zone_path)
        add("group-routing-" + path, group_path)

    # The amplitude envelope's stages and shapes, its gate modes, and envelope 2 on the pitch.
    def envelope(**values):
        def change(s):
            zone_of(s)["egs"][0].update(values)
        return change

    add("env-delay-hold", envelope(dl=0.3, a=0.3, h=0.3, d=0.4, s=0.5, r=0.4))
    add("env-long-release", envelope(a=0.2, r=0.7))
    add("env-attack-shape", envelope(a=0.5, aShape=0.7))
    add("env-decay-shape", envelope(d=0.5, s=0.2, dShape=-0.6))
    add("env-release-shape", envelope(r=0.6, rShape=0.8))
    add("env-no-sustain", envelope(d=0.4, s=0.0))
    add("env-rate-multiplier", envelope(a=0.4, d=0.4, s=0.3, rateMul=1.5))
    add("env-tempo-sync", envelope(a=0.3, d=0.3, s=0.5, tsync=True))
    for mode in GATE_MODES:
        add("env-gate-" + mode, envelope(d=0.4, s=0.4, gateMode=enum(mode)))

    def eg2_to_pitch(s):
        zone_of(s)["egs"][1].update(a=0.3, d=0.4, s=0.3, r=0.4, aShape=0.4)
        add_zone_row(s, row(identifier("zneg", "eg2 "), identifier("zmap", "ptof"), 0.02))

    def eg2_to_cutoff(s):
        zone_of(s)["processorStorage"][0] = types.storage(1)
        zone_of(s)["processorStorage"][0]["floatParams"][2] = 0.6
        zone_of(s)["egs"][1].update(a=0.2, d=0.5, s=0.2, r=0.3)
        add_zone_row(s, row(identifier("zneg", "eg2 "), identifier("proc", "fp 0", 0), 0.4))

    add("env2-on-pitch", eg2_to_pitch)
    add("env2-on-fast-svf-cutoff", eg2_to_cutoff)

    def group_env_on_amplitude(s):
        group_of(s)["gegStorage"][0].update(a=0.4, d=0.4, s=0.3, r=0.4)
        add_group_row(s, row(identifier("greg", "eg1 "), identifier("gout", "ampl"), -0.5))

    add("group-env-on-amplitude", group_env_on_amplitude)

    # Every LFO shape and trigger on the pitch, and an LFO on a filter's cutoff.
    for shape in LFO_SHAPES:
        add("lfo-shape-" + shape, lambda s, shape=shape: lfo_to_pitch(s, shape))
    for trigger in LFO_TRIGGERS:
        add("lfo-trigger-" + trigger, lambda s, trigger=trigger: lfo_to_pitch(s, "ltri", trigger))

    def lfo_tempo_sync(s):
        lfo_to_pitch(s, "lsine")
        zone_of(s)["modulatorStorage"][0]["temposync"] = True

    def step_lfo(s):
        lfo_to_pitch(s, "step", rate=3.0)
        zone_of(s)["modulatorStorage"][0]["stepLfoStorage"].update(repeat=8, smooth=0.3)

    def curve_lfo(s):
        lfo_to_pitch(s, "lsine")
        zone_of(s)["modulatorStorage"][0]["curveLfoStorage"].update(deform=0.5, angle=0.3,
                                                                    attack=0.2)

    def env_lfo(s):
        lfo_to_pitch(s, "lenv", depth=0.03)
        zone_of(s)["modulatorStorage"][0]["envLfoStorage"].update(attack=0.3, decay=0.4,
                                                                  sustain=0.2, release=0.3)

    def lfo_on_cutoff(s):
        zone_of(s)["processorStorage"][0] = types.storage(1)
        zone_of(s)["processorStorage"][0]["floatParams"][2] = 0.5
        zone_of(s)["modulatorStorage"][0].update(modulatorShape=enum("lsine"), rate=1.5)
        add_zone_row(s, row(identifier("znlf", "outp", 0), identifier("proc", "fp 0", 0), 0.3))

    def lfo_on_amplitude(s):
        zone_of(s)["modulatorStorage"][0].update(modulatorShape=enum("lsine"), rate=2.5)
        add_zone_row(s, row(identifier("znlf", "outp", 0), identifier("zmap", "ampl"), 0.2))

    def group_lfo_on_pan(s):
        group_of(s)["modulatorStorage"][0].update(modulatorShape=enum("lsine"), rate=1.0)
        add_group_row(s, row(identifier("grlf", "outp", 0), identifier("gout", "pan "), 0.8))

    add("lfo-tempo-sync", lfo_tempo_sync)
    add("lfo-step-sequence", step_lfo)
    add("lfo-curve-deformed", curve_lfo)
    add("lfo-envelope-form", env_lfo)
    add("lfo-on-fast-svf-cutoff", lfo_on_cutoff)
    add("lfo-on-amplitude", lfo_on_amplitude)
    add("group-lfo-on-pan", group_lfo_on_pan)

    # Every loop form.
    add("loop-forward", lambda s: looped(s))
    add("loop-alternate", lambda s: looped(s, direction="alternate"))
    add("loop-while-gated", lambda s: looped(s, "while_gated"))

    def counted(s):
        looped(s, "for_count")
        variant_of(s)["loopCountWhenCounted"] = 3

    def crossfaded(s):
        looped(s)
        variant_of(s).update(loopFade=4000, loopCurve=0.5)

    def reverse(s, loop):
        if loop:
            looped(s)
        variant_of(s)["playReverse"] = True

    add("loop-for-count", counted)
    add("loop-crossfade", crossfaded)
    add("loop-alternate-stereo", lambda s: looped(s, direction="alternate"), "stereo")
    add("play-reverse", lambda s: reverse(s, False))
    add("play-reverse-looped", lambda s: reverse(s, True))

    # Every play mode: the variant's, the zone's choice among variants, the group's voices.
    add("play-on-release", lambda s: variant_of(s).update(playMode=enum("onrelease")))

    def variants(mode):
        def change(s):
            first = variant_of(s)
            for k, (start, pitch) in enumerate([(4000, 0.3), (9000, -0.4)], start=1):
                other = copy.deepcopy(first)
                other.update(startSample=start, pitchOffset=pitch)
                zone_of(s)["variantData"]["variants"][k] = other
            zone_of(s)["variantData"]["variantPlaybackMode"] = enum(mode)
        return change

    for mode in VARIANT_MODES:
        add("variants-" + mode, variants(mode))
    for mode in GROUP_PLAY_MODES:
        def group_play(s, mode=mode):
            group_of(s)["outputInfo"].update(pm=enum(mode), glt=0.2)
        add("group-play-mode-" + mode, group_play)

    # Every interpolation, the oversampling modes and the rest of a zone's and group's output.
    for kind in INTERPOLATIONS:
        add("interpolation-" + kind,
            lambda s, kind=kind: variant_of(s).update(interpolationType=enum(kind)))
    for mode in OVERSAMPLE_MODES:
        def oversample(s, mode=mode):
            group_of(s)["outputInfo"]["osm"] = enum(mode)
            zone_of(s)["processorStorage"][0] = types.storage(1)
        add("group-oversample-%s-fast-svf" % mode, oversample)
    add("zone-mapping-pan", lambda s: zone_of(s)["mappingData"].update(pan=0.5))
    add("zone-output-pan", lambda s: zone_of(s)["outputInfo"].update(pan=-0.5))
    add("zone-output-pan-stereo", lambda s: zone_of(s)["outputInfo"].update(pan=-0.5), "stereo")
    add("zone-mapping-pan-fast-svf", lambda s: (
        zone_of(s)["mappingData"].update(pan=0.5),
        zone_of(s)["processorStorage"].__setitem__(0, types.storage(1))))
    add("zone-pitch-offset", lambda s: zone_of(s)["mappingData"].update(pitchOffset=3.5))
    add("zone-no-key-tracking", lambda s: zone_of(s)["mappingData"].update(tracking=0.0))
    add("group-velocity-insensitive",
        lambda s: group_of(s)["outputInfo"].update(velocitySensitivity=0.0))
    add("zone-amplitude", lambda s: zone_of(s)["outputInfo"].update(amp=0.5))
    add("variant-sample-start", lambda s: variant_of(s).update(startSample=6000))
    add("group-amplitude-pan", lambda s: group_of(s)["outputInfo"].update(amplitude=0.6, pan=0.4))
    return features


def import_base(build, work, name, wav, opcodes):
    """The state build's kelvane-import-state writes for one zone over `wav` with `opcodes`."""
    sfz = os.path.join(work, name + ".sfz")
    with open(sfz, "w") as f:
        f.write("<region> sample=%s lokey=0 hikey=127 pitch_keycenter=%d %s\n"
                % (wav, ROOT_KEY, opcodes))
    out = os.path.join(work, name + "-base.json")
    tool = os.path.join(build, "tools", "kelvane-import-state", "kelvane-import-state")
    subprocess.run([tool, sfz, out], check=True, stdout=subprocess.DEVNULL)
    with open(out, "rb") as f:
        return json.loads(f.read().rstrip(b"\0").decode("utf-8"))


def describe_types(build):
    tool = os.path.join(build, "tools", "kelvane-describe", "kelvane-describe")
    done = subprocess.run([tool], check=True, capture_output=True)
    return Types(json.loads(done.stdout))


def write_states(build_a, work, only):
    """Writes every state (whose name `only` matches) into `work`; their names and base states'
    names, in order."""
    tones = {}
    for base, (channels, opcodes) in BASES.items():
        wav = os.path.join(work, "tone-%d.wav" % channels)
        if not os.path.exists(wav):
            write_wav16(wav, channels)
        tones[base] = import_base(build_a, work, base, wav, opcodes)
    names = []
    for name, base, change in build_features(describe_types(build_a)):
        if only and not re.search(only, name):
            continue
        state = copy.deepcopy(tones[base])
        change(state)
        with open(os.path.join(work, "states", name + ".json"), "wb") as f:
            f.write(json.dumps(state, separators=(",", ":")).encode("utf-8") + b"\0")
        names.append((name, "base-stereo" if base == "stereo" else "base"))
    return names


# ---- rendering and comparing ---------------------------------------------------------------

def render(build, work, side, name, block, seed):
    host = os.path.join(build, "tools", "plugin-host", "plugin-host")
    plugin = os.path.join(build, "plugins", "kelvane.clap")
    out = os.path.join(work, side, name + ".wav")
    command = [host, "render", plugin, "--out", out, "--notes", os.path.join(work, "score.txt"),
               "--state-in", os.path.join(work, "states", name + ".json"), "--state-wait", "60",
               "--seconds", str(SECONDS), "--block", block, "--seed", str(seed)]
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError("%s render of %s failed: %s" % (side, name, done.stderr.strip()))
    return out


def peak_of(samples):
    return max(max(samples, default=0.0), -min(samples, default=0.0))


def largest_difference(a, b):
    """The largest difference between two renders (0.0 when every sample is the same; infinite
    when their lengths differ or a sample is not a number in one alone)."""
    if len(a) != len(b):
        return math.inf
    if a.tobytes() == b.tobytes():
        return 0.0
    worst = 0.0
    step = 4096
    for start in range(0, len(a), step):
        x, y = a[start:start + step], b[start:start + step]
        if x.tobytes() == y.tobytes():
            continue
        for p, q in zip(x, y):
            d = abs(p - q)
            if d != d:  # NaN
                if (p != p) != (q != q):
                    return math.inf
                continue
            worst = max(worst, d)
    # Samples that differ only in a zero's sign count as the smallest difference there is.
    return worst if worst > 0.0 else 1e-45


def dbfs(x):
    if x == 0.0:
        return "identical"
    if math.isinf(x):
        return "length or NaN differs"
    return "%.1f dBFS" % (20.0 * math.log10(x))


def render_all(work, pairs, block, seed, count):
    """Renders every (side, build, name) of `pairs`, `count` at once; their files by (side,
    name), or None when a render failed (each failure is reported)."""
    done = {}
    failed = False
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, count)) as pool:
        futures = {pool.submit(render, build, work, side, name, block, seed): (side, name)
                   for side, build, name in pairs}
        for future in concurrent.futures.as_completed(futures):
            try:
                done[futures[future]] = future.result()
            except RuntimeError as e:
                print("error: " + str(e), file=sys.stderr)
                failed = True
    return None if failed else done


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build-a", required=True, help="the build before the change")
    parser.add_argument("--build-b", required=True, help="the build after the change")
    parser.add_argument("--work", help="folder for the states and renders (default: a temporary "
                        "one, removed unless --keep)")
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    parser.add_argument("--only", help="only the states whose names match this regular expression")
    parser.add_argument("--list", action="store_true", help="print the states' names and stop")
    parser.add_argument("--jobs", type=int, default=4, help="renders at once (default 4)")
    parser.add_argument("--block", default="random",
                        help="the hosts' block size, or random (default)")
    parser.add_argument("--seed", type=int, default=1, help="the random block sizes' seed")
    parser.add_argument("--worst", type=int, default=20, help="differing states in the summary")
    args = parser.parse_args()

    build_a = os.path.abspath(args.build_a)
    build_b = os.path.abspath(args.build_b)
    for build in (build_a, build_b):
        if not os.path.isfile(os.path.join(build, "plugins", "kelvane.clap")):
            parser.error("no plugins/kelvane.clap in " + build)
    temporary = None
    work = args.work
    if not work:
        temporary = tempfile.mkdtemp(prefix="feature-renders-")
        work = temporary
    work = os.path.abspath(work)
    for sub in ("states", "a", "b", "a-again"):
        os.makedirs(os.path.join(work, sub), exist_ok=True)
    with open(os.path.join(work, "score.txt"), "w") as f:
        for start, key, velocity, length in SCORE:
            f.write("%.3f %d %d %.3f\n" % (start, key, velocity, length))

    states = write_states(build_a, work, args.only)
    names = [name for name, _ in states]
    if args.list:
        print("\n".join(names))
        return 0
    print("%d states in %s" % (len(names), work), flush=True)

    started = time.monotonic()
    renders = render_all(work,
                         [(side, build, name) for name in names
                          for side, build in (("a", build_a), ("b", build_b))],
                         args.block, args.seed, args.jobs)
    if renders is None:
        return 2
    samples = {}
    differences = {}
    for name in names:
        samples[name] = read_wav_float(renders[("a", name)])[0]
        differences[name] = largest_difference(samples[name],
                                               read_wav_float(renders[("b", name)])[0])
    # A state that differs is rendered by build A once more: one whose render changes from run
    # to run (the sampler seeds its random sources from the clock) cannot be compared.
    again = render_all(work,
                       [("a-again", build_a, n) for n in names if differences[n] != 0.0],
                       args.block, args.seed, args.jobs)
    if again is None:
        return 2
    varying = {n for (_, n), path in again.items()
               if read_wav_float(path)[0].tobytes() != samples[n].tobytes()}

    width = max(len(n) for n in names)
    for name, reference in states:
        a = samples[name]
        peak = peak_of(a)
        notes = []
        if peak < 1e-5:
            notes.append("silent")
        if name != reference and reference in samples and \
                samples[reference].tobytes() == a.tobytes():
            notes.append("sounds as the base state")
        if name in varying:
            notes.append("varies from run to run")
        print("%-*s  %-22s peak %6.1f dBFS%s" % (width, name, dbfs(differences[name]),
                                                 20.0 * math.log10(max(peak, 1e-12)),
                                                 "  (" + ", ".join(notes) + ")" if notes else ""))

    differing = sorted((n for n in names if differences[n] != 0.0 and n not in varying),
                       key=lambda n: -differences[n])
    print()
    print("%d of %d states identical (%.0f s)" % (len(names) - len(differing) - len(varying),
                                                  len(names), time.monotonic() - started))
    if varying:
        print("%d vary from run to run, not compared: %s" % (len(varying),
                                                            ", ".join(sorted(varying))))
    if differing:
        print("%d differ, worst first:" % len(differing))
        for name in differing[:args.worst]:
            print("  %-*s  %s" % (width, name, dbfs(differences[name])))
        if len(differing) > args.worst:
            print("  ... and %d more" % (len(differing) - args.worst))
    if temporary and not args.keep:
        shutil.rmtree(temporary, ignore_errors=True)
    elif temporary:
        print("kept " + work)
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main())

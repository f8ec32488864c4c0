#!/usr/bin/env python3
"""Writes the sampler's demo instrument into a folder: five looped WAV files, one per octave
from C2 to C6, and a host state document that maps them onto zones across the keyboard.

    kelvane-multisample.py OUT_DIR

OUT_DIR/samples/*.wav are 48 kHz mono 16-bit tones (four harmonics) with a short decaying head
and a sustain loop over whole periods, marked in each file's "smpl" chunk; OUT_DIR/state.json
is the state the plug-in is handed with --state-in: part 0 on every MIDI channel, one group,
one zone per file with its root key, key range and loop.
"""
import hashlib
import json
import math
import os
import struct
import sys

RATE = 48000
ROOTS = [36, 48, 60, 72, 84]
HEAD = 12000  # frames before the loop: the attack and the decay to the sustain level
SUSTAIN = 0.6
STREAM_VERSION = 0x20261014


def fnv1a64(data: bytes) -> int:
    h = 0xCBF29CE484222325
    for b in data:
        h ^= b
        h = (h * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h


def loop_for(hz: float):
    """The loop length in frames (between 0.4 s and 1 s) and its whole number of periods that
    come closest to `hz`: the tone then repeats exactly at the loop's end."""
    best = None
    for frames in range(RATE * 2 // 5, RATE + 1):
        periods = round(hz * frames / RATE)
        cents = abs(1200.0 * math.log2(periods * RATE / frames / hz))
        if best is None or cents < best[0]:
            best = (cents, frames, periods)
    return best[1], best[2]


def tone(root: int):
    hz = 440.0 * 2.0 ** ((root - 69) / 12.0)
    loop_frames, periods = loop_for(hz)
    f = periods * RATE / loop_frames
    frames = []
    for i in range(HEAD + loop_frames):
        attack = min(1.0, i / 240.0)
        # Decays towards the sustain level and holds it from the loop's start on.
        level = SUSTAIN + (1.0 - SUSTAIN) * math.exp(-min(i, HEAD) / 3000.0)
        phase = 2.0 * math.pi * f * i / RATE
        x = sum(a * math.sin(k * phase) for k, a in ((1, 1.0), (2, 0.4), (3, 0.2), (4, 0.1)))
        frames.append(int(round(0.45 * attack * level * x / 1.7 * 32767.0)))
    return frames, HEAD, HEAD + loop_frames


def wav_bytes(frames, root, loop_start, loop_end):
    data = struct.pack("<%dh" % len(frames), *frames)
    fmt = struct.pack("<HHIIHH", 1, 1, RATE, RATE * 2, 2, 16)
    # One forward loop; the end names the last frame of the loop.
    smpl = struct.pack("<9I", 0, 0, 1000000000 // RATE, root, 0, 0, 0, 1, 0)
    smpl += struct.pack("<6I", 0, 0, loop_start, loop_end - 1, 0, 0)
    body = b"WAVE"
    for cid, chunk in ((b"fmt ", fmt), (b"smpl", smpl), (b"data", data)):
        body += cid + struct.pack("<I", len(chunk)) + chunk + (b"\0" if len(chunk) % 2 else b"")
    return b"RIFF" + struct.pack("<I", len(body)) + body


def key_range(index):
    low = 0 if index == 0 else ROOTS[index] - 6
    high = 127 if index == len(ROOTS) - 1 else ROOTS[index] + 5
    return low, high


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: kelvane-multisample.py OUT_DIR")
    out = os.path.abspath(sys.argv[1])
    samples = os.path.join(out, "samples")
    os.makedirs(samples, exist_ok=True)

    addresses = []
    zones = []
    for index, root in enumerate(ROOTS):
        frames, loop_start, loop_end = tone(root)
        path = os.path.join(samples, "tone-%d.wav" % root)
        content = wav_bytes(frames, root, loop_start, loop_end)
        with open(path, "wb") as f:
            f.write(content)
        md5 = hashlib.md5(content).hexdigest()
        sample_id = {"a": [-1, -1, -1], "m": md5, "p": fnv1a64(path.encode("utf-8"))}
        addresses.append([sample_id, {"instrument": -1, "md5sum": md5, "path": path,
                                      "preset": -1, "region": -1, "type": "wav"}])
        low, high = key_range(index)
        variant = {"active": True, "id": sample_id, "startSample": 0,
                   "endSample": len(frames), "startLoop": loop_start, "endLoop": loop_end,
                   "loopActive": True, "loopMode": {"e": "during_voice"},
                   "loopDirection": {"e": "forward"}}
        zones.append({"givenName": "Tone %d" % root, "processorStorage": [{}, {}, {}, {}],
                      "egs": [{}, {}, {}, {}, {}],
                      "mappingData": {"rootKey": root,
                                      "keyR": {"ks": low, "ke": high, "fs": 0, "fe": 0},
                                      "velR": {"vs": 0, "ve": 127, "fs": 0, "fe": 0}},
                      "variantData": {"variants": [variant] + [{}] * 15}})

    parts = [{"config": {"a": index == 0, "c": -1}, "groups": [], "names": {"nm": "Demo"}}
             for index in range(16)]
    parts[0]["groups"] = [{"name": "Tones", "zones": zones}]
    state = {"patch": {"parts": parts},
             "sampleManager": {"sampleAddresses": addresses},
             "streamingVersion": STREAM_VERSION}
    with open(os.path.join(out, "state.json"), "wb") as f:
        # The host state is the document's compact text and one zero byte.
        f.write(json.dumps(state, separators=(",", ":"), sort_keys=True).encode("utf-8") + b"\0")


if __name__ == "__main__":
    main()

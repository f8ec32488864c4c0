#!/usr/bin/env python3
"""Writes the seed corpus of the dispatcher's fuzz target: one file per message, laid out as the
path, a zero byte, the tag string, a zero byte and the argument data (8 little-endian bytes per
number, or the text of an "s")."""
import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def message(path, tags="", data=b""):
    return path.encode() + b"\0" + tags.encode() + b"\0" + data


def i32(value):
    return struct.pack("<iI", value, 0)


def f32(value):
    return struct.pack("<fI", value, 0)


SEEDS = {
    "hello": message("/hello"),
    "num-regions": message("/num_regions"),
    "key-slots": message("/key/slots"),
    "cc-changed": message("/cc/changed~"),
    "cc-label": message("/cc7/label"),
    "cc-value-set": message("/cc7/value", "f", f32(0.5)),
    "sample-quality": message("/sample_quality", "i", i32(11)),
    "sustain-cancels": message("/sustain_cancels_release", "T"),
    "voice": message("/voice0/trigger_type"),
    "region-volume": message("/region0/volume"),
    "region-volume-cc": message("/region0/volume_cc7"),
    "region-key-range": message("/region1/key_range"),
    "region-sw-last": message("/region1/sw_last"),
    "region-start-range": message("/region1/start_cc_range20"),
    "loop-mode-set": message("/region1/loop_mode", "s", b"loop_sustain\0"),
    "keycenter-set": message("/region0/pitch_keycenter", "i", i32(200)),
    "filter-type-set": message("/region0/filter0/type", "s", b"hpf_2p\0"),
    "filter-cutoff-cc": message("/region0/filter0/cutoff_cc1"),
    "eq-vel": message("/region0/eq0/vel2freq"),
    "lfo-wave-set": message("/region0/lfo0/wave0", "i", i32(13)),
    "eg-point-cc": message("/region0/eg0/point0/time_cc3"),
    "ampeg-cc": message("/region0/ampeg_sustain_cc4"),
    "pitcheg-cc": message("/region0/pitcheg_attack_cc1"),
    "effect": message("/region0/effect1"),
    "too-large": message("/region4294967296/volume"),
}

if __name__ == "__main__":
    os.makedirs(HERE, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(HERE, name + ".bin"), "wb") as handle:
            handle.write(data)

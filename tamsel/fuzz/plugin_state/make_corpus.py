#!/usr/bin/env python3
"""Writes the seed corpus of the host-state fuzz target: valid records and damaged ones."""
import os
import struct

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
os.makedirs(here, exist_ok=True)


def record(instrument=b"", scala=b"", controllers=(), version=5, voices=64):
    out = struct.pack("<I", version) + struct.pack("<I", len(instrument)) + instrument
    out += struct.pack("<fiiI", 0.0, voices, 1, 8192)
    out += struct.pack("<I", len(scala)) + scala
    out += struct.pack("<iffiiiiii", 60, 440.0, 0.0, 2, 1, 10, 3, 0, -1)
    out += struct.pack("<I", len(controllers))
    for cc, value in controllers:
        out += struct.pack("<If", cc, value)
    return out


seeds = {
    "defaults.bin": record(),
    "paths.bin": record(b"/sounds/piano.sfz", b"C:\\tunings\\just.scl"),
    "controllers.bin": record(controllers=[(1, 0.5), (64, 1.0), (511, 0.0)]),
    "truncated.bin": record(b"/sounds/piano.sfz")[:30],
    "huge-length.bin": struct.pack("<II", 5, 0xFFFFFFFF) + b"abc",
    "old-version.bin": record(version=4),
    "no-voices.bin": record(voices=0),
}
for name, data in seeds.items():
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)

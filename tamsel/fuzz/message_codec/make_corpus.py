#!/usr/bin/env python3
"""Writes the seed corpus of the message codec's fuzz target: small valid packets that use every
type tag, written out from the packet layout (big-endian fields, each padded to 4 bytes)."""
import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def text(value):
    raw = value.encode() + b"\0"
    return raw + b"\0" * (-len(raw) % 4)


def blob(data):
    return struct.pack(">I", len(data)) + data + b"\0" * (-len(data) % 4)


def packet(path, tags="", *fields):
    return text(path) + text("," + tags) + b"".join(fields)


SEEDS = {
    "hello.bin": packet("/hello"),
    "num-regions.bin": packet("/num_regions"),
    "two-ints.bin": packet("/region3/key_range", "ii", struct.pack(">ii", 36, 96)),
    "float.bin": packet("/cc7/value", "f", struct.pack(">f", 0.5)),
    "wide.bin": packet("/x", "hd", struct.pack(">q", -5), struct.pack(">d", 1.25)),
    "texts.bin": packet("/key/label", "isS", struct.pack(">i", 60), text("C4"), text("pad")),
    "blob.bin": packet("/cc/changed~", "b", blob(b"\x01\x00\x80\x00\x00")),
    "midi-flags.bin": packet("/m", "mTFNIcr", b"\x90\x3c\x7f\x00", struct.pack(">ii", 65, 0x112233)),
    "two-blobs.bin": packet("/b", "bib", blob(b""), struct.pack(">i", 1), blob(b"abcdefgh")),
}

if __name__ == "__main__":
    os.makedirs(HERE, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(HERE, name), "wb") as out:
            out.write(data)

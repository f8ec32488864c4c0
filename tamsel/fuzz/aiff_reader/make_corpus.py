#!/usr/bin/env python3
"""Writes the seed corpus of the AIFF reader's fuzz target: small AIFF and AIFF-C files of every
sample encoding the decoder reads, with loop markers, odd-sized chunks and a data offset."""
import math
import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def chunk(cid, body):
    data = cid + struct.pack(">I", len(body)) + body
    return data + (b"\0" if len(body) % 2 else b"")


def extended(rate):
    mantissa, exponent = math.frexp(rate)
    bits = int(mantissa * (1 << 64))
    return struct.pack(">HQ", 16383 + exponent - 1, bits)


def comm(channels, frames, bits, rate, compression=None):
    body = struct.pack(">HIH", channels, frames, bits) + extended(rate)
    if compression is not None:
        body += compression + b"\x00\x00"
    return chunk(b"COMM", body)


def ssnd(samples, offset=0):
    return chunk(b"SSND", struct.pack(">II", offset, 0) + b"\x11" * offset + samples)


def form(kind, *chunks):
    body = kind + b"".join(chunks)
    return b"FORM" + struct.pack(">I", len(body)) + body


def sine(frames, channels, width, endian=">"):
    out = b""
    scale = (1 << (8 * width - 1)) - 1
    for i in range(frames):
        value = int(0.5 * scale * math.sin(2 * math.pi * i / 16))
        for _ in range(channels):
            if width == 3:
                out += struct.pack(">i", value << 8)[:3] if endian == ">" else struct.pack("<i", value)[:3]
            else:
                out += struct.pack(endian + {1: "b", 2: "h", 4: "i"}[width], value)
    return out


def markers():
    mark = struct.pack(">H", 2)
    mark += struct.pack(">HIB", 1, 4, 5) + b"start"
    mark += struct.pack(">HIB", 2, 28, 4) + b"stop" + b"\0"
    inst = bytes([60, 0, 0, 127, 1, 127]) + struct.pack(">hHHHHHH", 0, 1, 1, 2, 2, 1, 2)
    return chunk(b"MARK", mark), chunk(b"INST", inst)


def floats(frames):
    return b"".join(struct.pack(">f", 0.5 * math.sin(2 * math.pi * i / 16)) for i in range(frames))


def main():
    os.makedirs(HERE, exist_ok=True)
    mark, inst = markers()
    files = {
        "aiff-16-mono.aif": form(b"AIFF", comm(1, 32, 16, 44100), ssnd(sine(32, 1, 2))),
        "aiff-24-stereo-markers.aif": form(
            b"AIFF", comm(2, 32, 24, 48000), mark, inst, ssnd(sine(32, 2, 3))),
        "aiff-8-offset.aif": form(b"AIFF", ssnd(sine(20, 1, 1), offset=4), comm(1, 20, 8, 22050.5)),
        "aiff-odd-chunk.aif": form(
            b"AIFF", chunk(b"NAME", b"odd"), comm(1, 8, 32, 96000), ssnd(sine(8, 1, 4))),
        "aifc-sowt.aif": form(b"AIFC", comm(2, 16, 16, 44100, b"sowt"), ssnd(sine(16, 2, 2, "<"))),
        "aifc-twos.aif": form(b"AIFC", comm(1, 16, 16, 44100, b"twos"), ssnd(sine(16, 1, 2))),
        "aifc-fl32.aif": form(b"AIFC", comm(1, 16, 32, 44100, b"fl32"), ssnd(floats(16))),
        "aifc-ulaw.aif": form(b"AIFC", comm(1, 16, 16, 8000, b"ulaw"), ssnd(bytes(range(0, 256, 16)))),
        "aifc-alaw.aif": form(b"AIFC", comm(1, 16, 16, 8000, b"ALAW"), ssnd(bytes(range(5, 256, 16)))),
        "aifc-unsupported.aif": form(b"AIFC", comm(1, 4, 16, 8000, b"ima4"), ssnd(b"\0" * 8)),
    }
    for name, data in files.items():
        with open(os.path.join(HERE, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes the seed corpus of the file pool's fuzz target: small WAV files (16-bit and float,
mono and stereo, with a loop, with a lying data size, three channels, empty) as embedded data."""
import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def chunk(cid, body, declared=None):
    size = len(body) if declared is None else declared
    data = cid + struct.pack("<I", size) + body
    return data + (b"\0" if len(body) % 2 else b"")


def wav(channels, bits, samples, tag=1, declared=None, extra=b""):
    rate = 44100
    fmt = struct.pack("<HHIIHH", tag, channels, rate, rate * channels * bits // 8,
                      channels * bits // 8, bits)
    if tag == 3:
        body = b"".join(struct.pack("<f", s) for s in samples)
    else:
        body = b"".join(struct.pack("<h", s) for s in samples)
    riff = b"WAVE" + chunk(b"fmt ", fmt) + chunk(b"data", body, declared) + extra
    return b"RIFF" + struct.pack("<I", len(riff)) + riff


def smpl(root, start, end):
    body = struct.pack("<9I", 0, 0, 22675, root, 0, 0, 0, 1, 0)
    body += struct.pack("<6I", 0, 0, start, end, 0, 0)
    return chunk(b"smpl", body)


def main():
    os.makedirs(HERE, exist_ok=True)
    ramp = [i * 100 for i in range(64)]
    files = {
        "mono16.wav": wav(1, 16, ramp),
        "stereo-float.wav": wav(2, 32, [i / 64.0 for i in range(128)], tag=3),
        "loop.wav": wav(1, 16, ramp, extra=smpl(200, 4, 0xFFFFFFFF)),
        "lying-size.wav": wav(1, 16, ramp, declared=100000),
        "three-channels.wav": wav(3, 16, ramp[:60]),
        "empty.wav": wav(1, 16, []),
    }
    for name, data in files.items():
        with open(os.path.join(HERE, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Makes the SFZ player editor's two icon fonts into Resources/Fonts/ beside this script.

Each font is a small TrueType file written here from scratch: glyphs built from straight-edged
contours (circles as polygons) at the private-use code points the editor's buttons and menus
use. "Tamsel Fluent System F20" holds the interface icons, "Tamsel Misc Icons" the about box's
link icons. The output is checked in; run this again after changing it. Only the standard library
is used.
"""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "Resources", "Fonts")
EM, ASCENT, DESCENT = 1000, 800, 200


# Contours are lists of (x, y) in font units, y up. Filled shapes run clockwise, holes
# counter-clockwise (TrueType's non-zero rule).
def clockwise(points):
    area = sum(x0 * y1 - x1 * y0 for (x0, y0), (x1, y1) in zip(points, points[1:] + points[:1]))
    return points if area < 0 else points[::-1]


def hole(points):
    return clockwise(points)[::-1]


def rect(x0, y0, x1, y1):
    return clockwise([(x0, y0), (x0, y1), (x1, y1), (x1, y0)])


def circle(cx, cy, r, n=48):
    return clockwise([(cx + r * math.cos(2 * math.pi * i / n), cy + r * math.sin(2 * math.pi * i / n)) for i in range(n)])


def ring(cx, cy, outer, inner):
    return [circle(cx, cy, outer), hole(circle(cx, cy, inner))]


def bar(x0, y0, x1, y1, width):
    """A straight stroke from (x0, y0) to (x1, y1) as a quadrilateral."""
    dx, dy = x1 - x0, y1 - y0
    length = math.hypot(dx, dy)
    nx, ny = -dy / length * width / 2, dx / length * width / 2
    return clockwise([(x0 + nx, y0 + ny), (x1 + nx, y1 + ny), (x1 - nx, y1 - ny), (x0 - nx, y0 - ny)])


def polygon(*points):
    return clockwise(list(points))


MID = (ASCENT - DESCENT) / 2  # the vertical centre of the glyph box

FLUENT = {
    0xE0D7: [polygon((250, MID + 120), (750, MID + 120), (500, MID - 160))],  # menu arrow
    0xE0D9: [bar(620, MID + 260, 360, MID, 110), bar(360, MID, 620, MID - 260, 110)],  # previous
    0xE0DA: [bar(380, MID + 260, 640, MID, 110), bar(640, MID, 380, MID - 260, 110)],  # next
    0xE13A: [bar(250, MID + 250, 750, MID - 250, 100), bar(250, MID - 250, 750, MID + 250, 100)],  # reset
    0xE1D6: [polygon((120, MID + 20), (500, MID + 380), (880, MID + 20)), rect(240, MID - 330, 760, MID + 40),
             hole(rect(430, MID - 330, 570, MID - 120))],  # home
    0xE1E7: ring(500, MID, 380, 300) + [circle(500, MID + 170, 55), rect(455, MID - 220, 545, MID + 70)],  # info
    0xE253: [rect(150, MID + 180, 850, MID + 220), circle(330, MID + 200, 80),
             rect(150, MID - 20, 850, MID + 20), circle(640, MID, 80),
             rect(150, MID - 220, 850, MID - 180), circle(450, MID - 200, 80)],  # controls
    0xE2E4: ring(500, MID, 300, 140) + [bar(500 + 250 * math.cos(a), MID + 250 * math.sin(a),
                                             500 + 400 * math.cos(a), MID + 400 * math.sin(a), 130)
                                         for a in (i * math.pi / 4 for i in range(8))],  # settings
}

MISC = {
    0xE000: ring(500, MID, 380, 320) + [rect(470, MID - 360, 530, MID + 360), rect(140, MID - 30, 860, MID + 30)]
    + ring(500, MID, 190, 140),  # the maker's page
    0xE001: [rect(130, MID - 120, 870, MID + 330), polygon((260, MID - 120), (260, MID - 380), (480, MID - 120)),
             hole(rect(200, MID - 50, 800, MID + 260))],  # discussion
    0xE002: [circle(330, MID + 120, 200), circle(670, MID + 120, 200),
             polygon((150, MID + 60), (500, MID - 380), (850, MID + 60), (500, MID + 80))],  # support
    0xE003: [bar(380, MID + 300, 150, MID, 90), bar(150, MID, 380, MID - 300, 90), bar(620, MID + 300, 850, MID, 90),
             bar(850, MID, 620, MID - 300, 90), bar(560, MID + 330, 440, MID - 330, 80)],  # source
    0xE004: [rect(200, MID - 380, 800, MID + 380), hole(rect(260, MID - 320, 740, MID + 320)),
             rect(320, MID + 170, 680, MID + 220), rect(320, MID + 30, 680, MID + 80),
             rect(320, MID - 110, 680, MID - 60), rect(320, MID - 250, 560, MID - 200)],  # documentation
}

# Characters the editor's texts use that Roboto lacks, drawn in place of Roboto's missing glyph
# (the editor names this font as the fallback): the sharp of a keyswitch's note name.
TEXT = {
    0x266F: [bar(230, -40, 230, 720, 64), bar(400, 0, 400, 760, 64),
             bar(90, 210, 540, 290, 84), bar(90, 430, 540, 510, 84)],
}
ADVANCES = {0x266F: 630}


def glyph_data(contours):
    if not contours:
        return b"", (0, 0, 0, 0), 0, 0
    points = [[(int(round(x)), int(round(y))) for x, y in c] for c in contours]
    xs = [p[0] for c in points for p in c]
    ys = [p[1] for c in points for p in c]
    box = (min(xs), min(ys), max(xs), max(ys))
    ends, n = [], 0
    for c in points:
        n += len(c)
        ends.append(n - 1)
    data = struct.pack(">hhhhh", len(points), *box)
    data += struct.pack(">%dH" % len(ends), *ends)
    data += struct.pack(">H", 0)  # no instructions
    flat = [p for c in points for p in c]
    data += bytes([0x01] * len(flat))  # every point on the curve, coordinates as 16-bit deltas
    px = py = 0
    xd, yd = b"", b""
    for x, y in flat:
        xd += struct.pack(">h", x - px)
        yd += struct.pack(">h", y - py)
        px, py = x, y
    data += xd + yd
    return data, box, len(flat), len(points)


def checksum(data):
    data += b"\0" * (-len(data) % 4)
    return sum(struct.unpack(">%dI" % (len(data) // 4), data)) & 0xFFFFFFFF


def name_table(family):
    records, strings = [], b""
    names = {1: family, 2: "Regular", 3: family + " Regular", 4: family, 5: "Version 1.0",
             6: family.replace(" ", "") + "-Regular"}
    for platform, encoding, language, codec in ((1, 0, 0, "latin-1"), (3, 1, 0x409, "utf-16-be")):
        for name_id, text in sorted(names.items()):
            raw = text.encode(codec)
            records.append(struct.pack(">6H", platform, encoding, language, name_id, len(raw), len(strings)))
            strings += raw
    return struct.pack(">3H", 0, len(records), 6 + 12 * len(records)) + b"".join(records) + strings


def build_font(family, glyphs, path):
    codes = sorted(glyphs)
    outlines = [glyph_data([])] + [glyph_data(glyphs[c]) for c in codes]
    glyf, loca = b"", []
    for data, _, _, _ in outlines:
        loca.append(len(glyf))
        glyf += data + b"\0" * (-len(data) % 4)
    loca.append(len(glyf))
    boxes = [o[1] for o in outlines[1:]]
    box = (min(b[0] for b in boxes), min(b[1] for b in boxes), max(b[2] for b in boxes), max(b[3] for b in boxes))
    count = len(outlines)

    tables = {}
    tables[b"head"] = struct.pack(">IIIIHHQQhhhhHHhhh", 0x00010000, 0x00010000, 0, 0x5F0F3CF5, 0x000B, EM, 0, 0,
                                  *box, 0, 8, 2, 1, 0)
    tables[b"hhea"] = struct.pack(">IhhhHhhhhhhhhhhhH", 0x00010000, ASCENT, -DESCENT, 0, EM,
                                  min(b[0] for b in boxes), min(EM - b[2] for b in boxes), max(b[2] for b in boxes),
                                  1, 0, 0, 0, 0, 0, 0, 0, count)
    advances = [EM] + [ADVANCES.get(c, EM) for c in codes]
    tables[b"hmtx"] = b"".join(struct.pack(">Hh", advances[i], o[1][0]) for i, o in enumerate(outlines))
    tables[b"maxp"] = struct.pack(">IHHHHHHHHHHHHHH", 0x00010000, count, max(o[2] for o in outlines),
                                  max(o[3] for o in outlines), 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0)
    tables[b"loca"] = struct.pack(">%dI" % len(loca), *loca)
    tables[b"glyf"] = glyf
    # cmap: one format 4 subtable, one segment per code point and the closing one.
    seg = len(codes) + 1
    ends = codes + [0xFFFF]
    deltas = [(i + 1 - c) & 0xFFFF for i, c in enumerate(codes)] + [1]
    search = 2 * 2 ** int(math.log2(seg))
    sub = struct.pack(">7H", 4, 16 + 8 * seg, 0, 2 * seg, search, int(math.log2(search // 2)), 2 * seg - search)
    sub += struct.pack(">%dH" % seg, *ends) + struct.pack(">H", 0) + struct.pack(">%dH" % seg, *ends)
    sub += struct.pack(">%dH" % seg, *deltas) + struct.pack(">%dH" % seg, *([0] * seg))
    tables[b"cmap"] = struct.pack(">HHHHI", 0, 1, 3, 1, 12) + sub
    tables[b"name"] = name_table(family)
    os2 = struct.pack(">HhHHHhhhhhhhhhhh", 4, EM, 400, 5, 0, 650, 700, 0, 140, 650, 700, 0, 480, 50, 250, 0)
    os2 += bytes(10) + struct.pack(">IIII", 0, 0, 0x10000000, 0) + b"TMSL"
    os2 += struct.pack(">HHHhhhHH", 0x0040, codes[0], codes[-1], ASCENT, -DESCENT, 0, ASCENT, DESCENT)
    os2 += struct.pack(">IIhhHHH", 1, 0, 500, 700, 0, 32, 1)
    tables[b"OS/2"] = os2
    tables[b"post"] = struct.pack(">IIhhIIIII", 0x00030000, 0, -100, 50, 0, 0, 0, 0, 0)

    tags = sorted(tables)
    n = len(tags)
    search = 16 * 2 ** int(math.log2(n))
    header = struct.pack(">IHHHH", 0x00010000, n, search, int(math.log2(n)), 16 * n - search)
    offset = 12 + 16 * n
    directory, body = b"", b""
    for tag in tags:
        data = tables[tag]
        directory += struct.pack(">4sIII", tag, checksum(data), offset + len(body), len(data))
        body += data + b"\0" * (-len(data) % 4)
    font = bytearray(header + directory + body)
    head_at = offset + sum(len(tables[t]) + (-len(tables[t]) % 4) for t in tags[: tags.index(b"head")])
    struct.pack_into(">I", font, head_at + 8, (0xB1B0AFBA - checksum(bytes(font))) & 0xFFFFFFFF)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(font)


def main():
    build_font("Tamsel Fluent System F20", FLUENT, os.path.join(OUT, "TamselFluentSystemF20.ttf"))
    build_font("Tamsel Misc Icons", {**MISC, **TEXT}, os.path.join(OUT, "TamselMiscIcons.ttf"))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Makes the SFZ player editor's images and themes into Resources/ beside this script.

The images are drawn here from shapes (no source artwork): the background of the image view,
the about button's two-frame strip (normal, then hovered) and the about box's logo. The output is
checked in; run this again after changing it. Only the standard library is used.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "Resources")


def write_png(path, width, height, pixel):
    """pixel(x, y) -> (r, g, b, a), each 0..255."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(bytes(max(0, min(255, int(round(c)))) for c in pixel(x, y)))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += chunk(b"IEND", b"")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(png)


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(len(a)))


def coverage(distance, width=1.0):
    """Anti-aliased coverage of a shape edge at a signed distance (negative inside)."""
    return max(0.0, min(1.0, 0.5 - distance / width))


def background(x, y):
    # A dark vertical gradient with soft diagonal bands, like brushed metal under a lamp.
    t = y / 334.0
    base = mix((46, 52, 64), (22, 25, 31), t)
    band = 0.5 + 0.5 * math.sin((x * 0.8 + y * 1.6) / 37.0)
    glow = math.exp(-(((x - 388) / 300.0) ** 2 + ((y - 60) / 160.0) ** 2))
    c = mix(base, (70, 78, 94), 0.10 * band + 0.35 * glow)
    return (*c, 255)


def wave_mark(x, y, cx, cy, r, color, ring_alpha):
    """A ring with a sine wave across it; returns (color, alpha) of the mark at (x, y)."""
    d = math.hypot(x - cx, y - cy)
    ring = coverage(abs(d - r) - 2.5)
    inside = d < r - 4
    wave_y = cy + 0.35 * r * math.sin((x - cx) / r * math.pi * 1.5)
    wave = coverage(abs(y - wave_y) - 2.0) if inside else 0.0
    a = max(ring * ring_alpha, wave)
    return color, a


def about_button(x, y):
    frame = 1 if y >= 60 else 0
    yy = y - 60 * frame
    color = (235, 140, 40) if frame else (200, 205, 215)
    c, a = wave_mark(x, yy, 30, 30, 22, color, 1.0)
    # "tamsel" as three bars of different lengths beside the mark, a plain logotype.
    for i, length in enumerate((70, 52, 61)):
        top = 17 + i * 10
        if 60 <= x < 60 + length * 0.7 and top <= yy < top + 4:
            a = max(a, 0.85)
    return (*c, 255 * a)


def logo(x, y):
    c, a = wave_mark(x, y, 200, 90, 70, (245, 130, 30), 1.0)
    halo = math.exp(-((math.hypot(x - 200, y - 90) - 70) / 18.0) ** 2) * 0.25
    return (*c, 255 * max(a, halo))


THEMES = {
    "Default": {
        "frameBackground": "#d9dde3",
        "normal": {
            "boxBackground": "#f4f5f7", "text": "#2b2f36", "inactiveText": "#8a9099",
            "highlightedText": "#e07a1f", "titleBoxText": "#ffffff", "titleBoxBackground": "#2b2f36",
            "icon": "#4a505a", "iconHighlight": "#e07a1f", "valueText": "#ffffff",
            "valueBackground": "#3c4350", "knobActiveTrack": "#e07a1f", "knobInactiveTrack": "#c3c8d0",
            "knobLineIndicator": "#2b2f36", "knobText": "#2b2f36", "knobLabelText": "#ffffff",
            "knobLabelBackground": "#5d6573",
        },
        "inverted": {
            "boxBackground": "#2b2f36", "text": "#eceff3", "inactiveText": "#9aa1ab",
            "highlightedText": "#f39a3c", "titleBoxText": "#2b2f36", "titleBoxBackground": "#eceff3",
            "icon": "#d5d9df", "iconHighlight": "#f39a3c", "valueText": "#2b2f36",
            "valueBackground": "#d5d9df", "knobActiveTrack": "#f39a3c", "knobInactiveTrack": "#4a505a",
            "knobLineIndicator": "#eceff3", "knobText": "#eceff3", "knobLabelText": "#2b2f36",
            "knobLabelBackground": "#d5d9df",
        },
    },
    "Dark": {
        "frameBackground": "#17191d",
        "normal": {
            "boxBackground": "#23262c", "text": "#d7dbe0", "inactiveText": "#6f7680",
            "highlightedText": "#5cc8ff", "titleBoxText": "#17191d", "titleBoxBackground": "#d7dbe0",
            "icon": "#aab1ba", "iconHighlight": "#5cc8ff", "valueText": "#e8ebef",
            "valueBackground": "#343943", "knobActiveTrack": "#5cc8ff", "knobInactiveTrack": "#3b4049",
            "knobLineIndicator": "#e8ebef", "knobText": "#d7dbe0", "knobLabelText": "#17191d",
            "knobLabelBackground": "#8fa0b3",
        },
        "inverted": {
            "boxBackground": "#0f1114", "text": "#c9ced5", "inactiveText": "#5d636c",
            "highlightedText": "#5cc8ff", "titleBoxText": "#0f1114", "titleBoxBackground": "#c9ced5",
            "icon": "#9aa1ab", "iconHighlight": "#5cc8ff", "valueText": "#0f1114",
            "valueBackground": "#9aa1ab", "knobActiveTrack": "#5cc8ff", "knobInactiveTrack": "#2a2e35",
            "knobLineIndicator": "#c9ced5", "knobText": "#c9ced5", "knobLabelText": "#0f1114",
            "knobLabelBackground": "#9aa1ab",
        },
    },
}


def write_theme(name, theme):
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', "<tamsel-theme>",
             '  <color name="frameBackground">%s</color>' % theme["frameBackground"]]
    for palette in ("normal", "inverted"):
        lines.append('  <palette name="%s">' % palette)
        for key, value in theme[palette].items():
            lines.append('    <color name="%s">%s</color>' % (key, value))
        lines.append("  </palette>")
    lines.append("</tamsel-theme>")
    path = os.path.join(OUT, "Themes", name, "theme.xml")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


def main():
    write_png(os.path.join(OUT, "background.png"), 775, 335, background)
    write_png(os.path.join(OUT, "background_button_about.png"), 120, 120, about_button)
    write_png(os.path.join(OUT, "logo_orange.png"), 400, 180, logo)
    for name, theme in THEMES.items():
        write_theme(name, theme)


if __name__ == "__main__":
    main()

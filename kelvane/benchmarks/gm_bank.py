"""Whole banks of the General MIDI SoundFonts for the bank sweeps (gm_bank_pitch.py,
gm_bank_cost.py) and the SFZ player's bank memory script.

- `preset_headers` lists every preset of a SoundFont from its preset headers;
- `convert_bank` writes every preset of a SoundFont through the project's converter
  (tools/sf2-to-sfz) into the corpus folder that gm_peer_speed.py plays (`<build>/sfz-corpus/<font>/`,
  one `<bank>-<program>.sfz` a preset, the samples shared);
- `regions` reads back the regions of a converted file, and `regions_for` picks those a note
  plays;
- `preset_score` is the score that selects a preset on its channel (bank select and program
  change), for the players that play a whole SoundFont;
- `build_tools` finds the build's programs, `percentile` reads a distribution.
"""

import math
import os
import re
import struct
import subprocess
import sys

import gm_peer_speed

DRUM_BANK = 128
DRUM_CHANNEL = 9


class Preset:
    """One preset header: bank, program and name; `kit` for the percussion bank."""

    def __init__(self, bank, program, name):
        self.bank, self.program, self.name = bank, program, name

    @property
    def kit(self):
        return self.bank == DRUM_BANK

    @property
    def channel(self):
        return DRUM_CHANNEL if self.kit else 0

    @property
    def key(self):
        """The preset as the converter and the import name it: "bank:program"."""
        return "%d:%d" % (self.bank, self.program)


def preset_headers(soundfont):
    """Every preset of the SoundFont's preset headers, by bank and program."""
    with open(soundfont, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"sfbk":
        sys.exit("not a SoundFont: " + soundfont)
    at = data.find(b"phdr")
    if at < 0:
        sys.exit("no preset headers in " + soundfont)
    size = struct.unpack("<I", data[at + 4:at + 8])[0]
    found = {}
    # 38 bytes a record: a 20-byte name, then program and bank; the last is the terminal record.
    for record in range(size // 38 - 1):
        start = at + 8 + record * 38
        name = data[start:start + 20].split(b"\0")[0].decode("latin-1").strip()
        program, bank = struct.unpack("<HH", data[start + 20:start + 24])
        found.setdefault((bank, program), Preset(bank, program, name))
    return [found[k] for k in sorted(found)]


def font_name(soundfont):
    return os.path.splitext(os.path.basename(soundfont))[0]


def convert_bank(converter, soundfont, corpus, presets):
    """Converts `presets` of the SoundFont into `corpus`/<font>/ in one run of the converter;
    returns {preset key: SFZ file}."""
    folder = os.path.abspath(os.path.join(corpus, font_name(soundfont)))
    os.makedirs(folder, exist_ok=True)
    result = subprocess.run([converter, soundfont, folder] + [p.key for p in presets],
                            capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit("conversion failed: %s\n%s" % (soundfont, result.stderr))
    return {p.key: os.path.join(folder, "%d-%d.sfz" % (p.bank, p.program)) for p in presets}


_HEADER = re.compile(r"<(\w+)>")
_OPCODE = re.compile(r"(\w+)=")


def regions(sfz):
    """The regions of a converted SFZ file, each a dict of its opcodes (text values, a region's
    own over its group's over the global ones), with the sample's path made absolute. An opcode's
    value runs to the next opcode or the end of its line."""
    folder = os.path.dirname(os.path.abspath(sfz))
    found = []
    scopes = {"global": {}, "group": {}}
    current = None
    with open(sfz) as f:
        for line in f:
            line = line.split("//")[0]
            pieces = _HEADER.split(line)  # text, header, text, header, text...
            for i, piece in enumerate(pieces):
                if i % 2 == 1:
                    if piece == "region":
                        current = dict(scopes["global"], **scopes["group"])
                        found.append(current)
                    elif piece in scopes:
                        if piece == "global":
                            scopes["group"] = {}
                        scopes[piece] = current = {}
                    else:
                        current = {}  # <control>, <curve>...: not a region's
                    continue
                marks = list(_OPCODE.finditer(piece))
                for j, mark in enumerate(marks):
                    end = marks[j + 1].start() if j + 1 < len(marks) else len(piece)
                    if current is not None:
                        current[mark.group(1)] = piece[mark.end():end].strip()
    for region in found:
        if "sample" in region:
            region["sample"] = os.path.join(folder, region["sample"])
    return found


def number(region, opcode, default=0.0):
    return float(region.get(opcode, default))


def regions_for(all_regions, key, velocity):
    """The regions a note of `key` and `velocity` plays."""
    return [r for r in all_regions
            if number(r, "lokey", 0) <= key <= number(r, "hikey", 127)
            and number(r, "lovel", 0) <= velocity <= number(r, "hivel", 127)]


def kit_keys(all_regions):
    """Every key that some region of a kit plays, ascending."""
    keys = set()
    for r in all_regions:
        keys.update(range(int(number(r, "lokey", 0)), int(number(r, "hikey", 127)) + 1))
    return sorted(keys)


def preset_score(preset):
    """The events that select a preset on its channel before its first note, for players of a
    whole SoundFont: a bank select (melodic banks past 0) and the program change. The sampler and
    the SFZ player play one preset and take no notice of them."""
    events = []
    if not preset.kit and preset.bank:
        events.append((0.0, bytes([0xB0 | preset.channel, 0, preset.bank])))
    events.append((0.0, bytes([0xC0 | preset.channel, preset.program])))
    return events


def build_tools(build, tamsel):
    """(plugin-host, the sampler's plug-in, its import tool, the converter, the SFZ player's bundle)
    of a build; exits naming what to build when one is missing (the bundle only with `tamsel`)."""
    tools = (os.path.join(build, "tools/plugin-host/plugin-host"),
             os.path.join(build, "plugins/kelvane.clap"),
             os.path.join(build, "tools/kelvane-import-state/kelvane-import-state"),
             os.path.join(build, "tools/sf2-to-sfz/sf2-to-sfz"))
    for path in tools:
        if not os.path.exists(path):
            sys.exit("build plugin-host, kelvane, tamsel_vst3, kelvane-import-state and "
                     "sf2-to-sfz first (no %s)" % path)
    bundle = gm_peer_speed.find_bundle(build)
    if tamsel and bundle is None:
        sys.exit("build tamsel_vst3 first (looked in %s)" % build)
    return tools + (bundle,)


def percentile(values, fraction):
    """The value at `fraction` (0..1) of the sorted values, nearest rank (nan for none)."""
    ordered = sorted(values)
    if not ordered:
        return float("nan")
    return ordered[min(len(ordered) - 1, max(0, int(math.ceil(fraction * len(ordered))) - 1))]

#!/usr/bin/env python3
"""Side-by-side speed of the SFZ player and FluidSynth on General MIDI presets.

The SFZ player plays each preset as the corpus's SFZ file: the preset converted by the project's
own converter (tools/sf2-to-sfz) with its filters, filter and pitch envelopes, amplitude envelope,
LFOs, velocity response, loops, tuning, pan and ranges, written at the start of a run into
`<build>/sfz-corpus/`. This runs the sampler's script (kelvane/benchmarks/gm_peer_speed.py, which
describes the cases and figures) with the SFZ player alone beside FluidSynth at `interp 4` and
`interp 7`; `--players kelvane,kelvane-sfz,tamsel` adds the sampler's columns (its SF2 import and
its import of the same SFZ files). It needs plugin-host, tamsel_vst3, kelvane,
kelvane-import-state and sf2-to-sfz built; docs/speed.md has the figures and how to take them.

Usage: python3 tamsel/benchmarks/gm_peer_speed.py [the sampler script's options]
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "kelvane", "benchmarks"))
import gm_peer_speed  # noqa: E402

if __name__ == "__main__":
    gm_peer_speed.main(default_players="tamsel")

#!/usr/bin/env python3
"""Side-by-side speed of the SFZ player and FluidSynth on General MIDI presets.

The SFZ player plays each preset as the SFZ file the sampler's SFZ export writes of its SF2
import, so this runs the sampler's script (kelvane/benchmarks/gm_peer_speed.py, which describes
the cases and figures) with the SFZ player alone beside FluidSynth; `--players kelvane,tamsel`
adds the sampler's column. It needs plugin-host, tamsel_vst3, kelvane and kelvane-import-state
built.

Usage: python3 tamsel/benchmarks/gm_peer_speed.py [the sampler script's options]
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "kelvane", "benchmarks"))
import gm_peer_speed  # noqa: E402

if __name__ == "__main__":
    gm_peer_speed.main(default_players="tamsel")

#!/usr/bin/env python3
"""FluidSynth through its library, timing the steady part of a render as plugin-host does.

Plays a standard MIDI file through Debian's libfluidsynth.so.3 with the settings of the
scripts' `fluidsynth -F` command (peer_speed.fluidsynth_command): the rate, reverb and chorus
off, one core, the given polyphony and interpolation, and the library's own file player timed
by the rendered frames, which is what the command line plays a file with (so both render the
same audio, sample for sample). It renders with `fluid_synth_write_float` a period at a time,
256 frames as the command line's `-z 256` (the player sends each event at the 64-frame block
it falls in, inside the period). The processor time of the process (every thread) is read at
the first period at or after `--steady-from` seconds and at the render's end, and printed as
plugin-host's `--steady-from` prints it:

  steady: 0.012345 s of processor time for frames 96000 to 192000 (2.000 s of audio)

Loading the SoundFont and the MIDI file and writing `--out` (a 32-bit float WAV file of the
whole render, for checking it against the command line's) stay outside the window.

Usage: python3 tamsel/benchmarks/fluid_steady.py SOUNDFONT MIDI --seconds 4 --steady-from 2
           [--rate 48000] [--polyphony 512] [--interp 7] [--out FILE.wav] [--compare CLI.wav]
"""

import argparse
import array
import ctypes
import math
import struct
import sys
import time

import peer_speed  # the float WAV reader the scripts share

# Frames a write renders: the command line's period (`-z 256`), which is also plugin-host's block
# in the scripts. FluidSynth's audio depends on it: with longer writes the drum cases, whose
# notes start and end while others sound, come out different (by -35 dB of full scale), while
# 256-frame writes give the command line's render sample for sample.
PERIOD = 256


class Synth:
    """A FluidSynth synthesizer set up as peer_speed.fluidsynth_command sets up the command
    line's."""

    def __init__(self, soundfont, midi, rate, polyphony, interp):
        lib = ctypes.CDLL("libfluidsynth.so.3")
        lib.new_fluid_settings.restype = ctypes.c_void_p
        lib.new_fluid_synth.restype = ctypes.c_void_p
        lib.new_fluid_synth.argtypes = [ctypes.c_void_p]
        for name in ("fluid_settings_setint", "fluid_settings_setnum"):
            getattr(lib, name).restype = ctypes.c_int
        lib.fluid_settings_setint.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        lib.fluid_settings_setnum.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_double]
        lib.fluid_synth_sfload.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        lib.fluid_synth_set_interp_method.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        lib.fluid_settings_setstr.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p]
        lib.new_fluid_player.restype = ctypes.c_void_p
        lib.new_fluid_player.argtypes = [ctypes.c_void_p]
        lib.fluid_player_add.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
        lib.fluid_player_play.argtypes = [ctypes.c_void_p]
        lib.delete_fluid_player.argtypes = [ctypes.c_void_p]
        lib.fluid_synth_write_float.argtypes = [ctypes.c_void_p, ctypes.c_int] + [
            ctypes.c_void_p, ctypes.c_int, ctypes.c_int] * 2
        lib.delete_fluid_synth.argtypes = [ctypes.c_void_p]
        lib.delete_fluid_settings.argtypes = [ctypes.c_void_p]
        self.lib = lib
        self.settings = lib.new_fluid_settings()
        for name, value in (("synth.reverb.active", 0), ("synth.chorus.active", 0),
                            ("synth.cpu-cores", 1), ("synth.polyphony", polyphony)):
            if lib.fluid_settings_setint(self.settings, name.encode(), value) != 0:
                sys.exit("FluidSynth refused %s=%d" % (name, value))
        if lib.fluid_settings_setnum(self.settings, b"synth.sample-rate", float(rate)) != 0:
            sys.exit("FluidSynth refused the rate %g" % rate)
        # The command line's fast render times its player by the frames rendered.
        lib.fluid_settings_setstr(self.settings, b"player.timing-source", b"sample")
        self.synth = lib.new_fluid_synth(self.settings)
        if not self.synth:
            sys.exit("FluidSynth could not start")
        if lib.fluid_synth_sfload(self.synth, soundfont.encode(), 1) < 0:
            sys.exit("FluidSynth could not load " + soundfont)
        if lib.fluid_synth_set_interp_method(self.synth, -1, interp) != 0:
            sys.exit("FluidSynth refused interp %d" % interp)
        self.player = lib.new_fluid_player(self.synth)
        if not self.player or lib.fluid_player_add(self.player, midi.encode()) != 0:
            sys.exit("FluidSynth could not read " + midi)
        if lib.fluid_player_play(self.player) != 0:
            sys.exit("FluidSynth could not play " + midi)
        self.buffer = (ctypes.c_float * (2 * PERIOD))()

    def close(self):
        self.lib.delete_fluid_player(self.player)
        self.lib.delete_fluid_synth(self.synth)
        self.lib.delete_fluid_settings(self.settings)

    def render(self, frames, sink=None):
        """Renders `frames` frames a period at a time; `sink` gets each period's interleaved
        stereo floats."""
        write, synth, buffer = self.lib.fluid_synth_write_float, self.synth, self.buffer
        while frames > 0:
            n = min(frames, PERIOD)
            write(synth, n, buffer, 0, 2, buffer, 1, 2)
            if sink:
                sink(bytes(memoryview(buffer).cast("B")[:8 * n]))
            frames -= n


def write_wav(path, chunks, rate):
    data = b"".join(chunks)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt ")
        f.write(struct.pack("<IHHIIHH", 16, 3, 2, rate, rate * 8, 8, 32))
        f.write(b"data" + struct.pack("<I", len(data)) + data)


def compare(ours, theirs):
    """Whether two renders (interleaved stereo samples) agree over the frames both hold:
    'identical', or the largest difference in dB of full scale and the first frame that
    differs."""
    n = min(len(ours), len(theirs))
    a, b = ours[:n], theirs[:n]
    first = next((i for i in range(n) if a[i] != b[i]), None)
    if first is None:
        return "identical over %d frames" % (n // 2)
    worst = max(abs(x - y) for x, y in zip(a, b))
    return "largest difference %.1f dB of full scale, first at frame %d" % (
        20 * math.log10(worst), first // 2)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("soundfont")
    parser.add_argument("midi")
    parser.add_argument("--seconds", type=float, required=True, help="length of the render")
    parser.add_argument("--steady-from", type=float, required=True,
                        help="the timed part starts at the first block at or after this")
    parser.add_argument("--rate", type=int, default=48000)
    parser.add_argument("--polyphony", type=int, default=512)
    parser.add_argument("--interp", type=int, default=7)
    parser.add_argument("--out", help="a float WAV file of the whole render")
    parser.add_argument("--compare", metavar="WAV",
                        help="a float WAV file (`fluidsynth -O float -F`) to compare the render "
                        "with, over the frames both hold")
    args = parser.parse_args()
    total = int(round(args.seconds * args.rate))
    if not 0 <= args.steady_from * args.rate < total:
        sys.exit("--steady-from must be at least 0 and before the render's end")

    synth = Synth(args.soundfont, args.midi, args.rate, args.polyphony, args.interp)
    window = -(-int(round(args.steady_from * args.rate)) // PERIOD) * PERIOD
    if window >= total:
        sys.exit("--steady-from leaves no block before the render's end")
    # Kept audio is copied inside the window too: a run that keeps it is a check, not a timing.
    keep = args.out or args.compare
    chunks = [] if keep else None
    sink = chunks.append if keep else None
    synth.render(window, sink)
    started = time.clock_gettime(time.CLOCK_PROCESS_CPUTIME_ID)
    synth.render(total - window, sink)
    steady = time.clock_gettime(time.CLOCK_PROCESS_CPUTIME_ID) - started
    synth.close()
    if args.out:
        write_wav(args.out, chunks, args.rate)
    if args.compare:
        print("against %s: %s" % (args.compare,
                                  compare(array.array("f", b"".join(chunks)),
                                          peer_speed.float_samples(args.compare))))
    print("steady: %.6f s of processor time for frames %d to %d (%.3f s of audio)"
          % (steady, window, total, (total - window) / args.rate), flush=True)


if __name__ == "__main__":
    main()

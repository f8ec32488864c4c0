#!/usr/bin/env python3
"""Side-by-side speed of the SFZ player and FluidSynth on held, looped notes.

Both render the same standard MIDI file offline at 48 kHz on one core: 64 or 256 notes (four
channels of keys 36..99 for 256) struck together and held. The SFZ player plays a generated
instrument, one looped mono sample tuned a little off its key so every frame is interpolated
(at -24 dB, so that 256 notes stay within a sane output level), through `plugin-host render`.
FluidSynth plays an organ of the General MIDI SoundFont (one looped sample per note) with reverb
and chorus off, polyphony capped at the note count, and its interpolation set by a command file
(`interp 1` linear, `interp 7` its best). Each time is the processor time of the whole program
less that of the same program rendering 0.01 s of the same notes, which leaves out start-up and
loading in the same way for both; the best of three runs counts. Processor time is that of every
thread of the program (the player's worker and file threads included), read from the child's
resource usage to the microsecond.

With --instructions both programs run under valgrind's callgrind instead, and the figures are
instructions executed (the full render less the nearly empty one) per note and frame: slower
to measure, but repeatable on a machine busy with other work.

Usage: python3 tamsel/benchmarks/peer_speed.py [--build build] [--seconds 20] [--core 3]
                                               [--instructions]
Prints one line per case and the speed ratio; exits 1 when a renderer is missing.
"""

import argparse
import array
import math
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile

RATE = 48000
SOUNDFONTS = ["/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/sounds/sf2/TimGM6mb.sf2",
              "/usr/share/sounds/sf2/default-GM.sf2"]
ORGAN_PROGRAM = 16  # General MIDI drawbar organ: one looped sample per note, held
# (label, FluidSynth interpolation, SFZ player sample quality)
QUALITIES = [("linear", 1, 1), ("8-point sinc / 7th order", 7, 2)]


def scratch_folder(prefix):
    """A new scratch folder for a script's renders, removed by the script's `finally` or, if the
    script is stopped with SIGTERM (which skips it), by the signal's handler before it exits."""
    folder = tempfile.mkdtemp(prefix=prefix)

    def stopped(signum, _frame):
        shutil.rmtree(folder, ignore_errors=True)
        os._exit(128 + signum)

    signal.signal(signal.SIGTERM, stopped)
    return folder


def write_midi(path, notes, seconds):
    """A format-0 MIDI file: organ on the channels used, `notes` held from 0 to `seconds`."""
    channels = [c for c in range(16) if c != 9]
    events = []  # (time in seconds, bytes)
    held = []
    for n in range(notes):
        channel = channels[n // 64]
        held.append((channel, 36 + n % 64))
    for channel in sorted({c for c, _ in held}):
        events.append((0.0, bytes([0xC0 | channel, ORGAN_PROGRAM])))
    for channel, key in held:
        events.append((0.0, bytes([0x90 | channel, key, 100])))
    for channel, key in held:
        events.append((seconds, bytes([0x80 | channel, key, 0])))
    write_events(path, events)


def write_events(path, events):
    """A format-0 MIDI file of (time in seconds, message bytes) events, in time order (a stable
    sort keeps the order of events at the same time)."""
    ticks_per_quarter = 480  # at 120 BPM one tick is 1/960 s
    track = bytearray()
    last = 0
    for seconds, data in sorted(events, key=lambda e: e[0]):
        tick = int(round(seconds * 960))
        delta = tick - last
        last = tick
        vlq = [delta & 0x7F]
        delta >>= 7
        while delta:
            vlq.insert(0, 0x80 | (delta & 0x7F))
            delta >>= 7
        track += bytes(vlq) + data
    track += b"\x00\xff\x2f\x00"
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, ticks_per_quarter))
        f.write(b"MTrk" + struct.pack(">I", len(track)) + track)


def write_sample(path):
    """One second of a mono 16-bit tone of whole cycles (375 Hz and two overtones): loops clean."""
    frames = RATE
    data = bytearray()
    for i in range(frames):
        t = 2.0 * math.pi * 375.0 * i / RATE
        v = 9000.0 * math.sin(t) + 3000.0 * math.sin(2 * t) + 1500.0 * math.sin(3 * t)
        data += struct.pack("<h", int(round(v)))
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt ")
        f.write(struct.pack("<IHHIIHH", 16, 1, 1, RATE, RATE * 2, 2, 16))
        f.write(b"data" + struct.pack("<I", len(data)) + data)


def float_samples(path):
    """The samples of a 32-bit float WAV file, channels interleaved."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        sys.exit("not a WAV file: " + path)
    at = 12
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        if tag == b"data":
            samples = array.array("f")
            samples.frombytes(data[at + 8:at + 8 + size - size % 4])
            return samples
        at += 8 + size + (size & 1)
    sys.exit("no data in " + path)


def write_state(path, instrument, quality, offline_quality=None):
    """A host state naming the instrument, 256 voices, the sample quality live and offline (the
    same unless `offline_quality` is given)."""
    def text(s):
        b = s.encode()
        return struct.pack("<I", len(b)) + b
    record = struct.pack("<I", 5) + text(instrument)
    record += struct.pack("<fiiI", 0.0, 256, 1, 8192) + text("")
    record += struct.pack("<iff", 60, 440.0, 0.0)
    offline = quality if offline_quality is None else offline_quality
    record += struct.pack("<iiiiiiI", quality, 1, offline, 3, 0, -1, 0)
    with open(path, "wb") as f:
        f.write(record)


def cpu_seconds(command):
    """Processor time (user and system, all threads) of one run of a command, to the
    microsecond: the resource usage of the finished child (os.times counts in clock ticks,
    1/100 s, too coarse for renders of a tenth of a second)."""
    with tempfile.TemporaryFile() as output:
        child = subprocess.Popen(command, stdout=output, stderr=subprocess.STDOUT)
        _, status, usage = os.wait4(child.pid, 0)
        child.returncode = os.waitstatus_to_exitcode(status)
        if child.returncode != 0:
            output.seek(0)
            sys.exit("failed: " + " ".join(command) + "\n" + output.read().decode(errors="replace"))
    return usage.ru_utime + usage.ru_stime


def steady_seconds(command):
    """The processor seconds of a render's steady part, as the render prints them (plugin-host
    `render --steady-from`, fluid_steady.py): "steady: <seconds> s of processor time ..."."""
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit("failed: " + " ".join(command) + "\n" + result.stdout + result.stderr)
    for line in result.stdout.splitlines():
        if line.startswith("steady: "):
            return float(line.split()[1])
    sys.exit("no steady line from: " + " ".join(command) + "\n" + result.stdout)


def instructions(command):
    """Instructions one run of a command executes, counted by callgrind."""
    # valgrind goes after the core pinning (it does not follow into the program taskset runs).
    pinning = command[:3] if command[0] == "taskset" else []
    result = subprocess.run(pinning + ["valgrind", "--tool=callgrind",
                                       "--callgrind-out-file=/dev/null"] + command[len(pinning):],
                            capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit("failed: " + " ".join(command) + "\n" + result.stdout + result.stderr)
    for line in result.stderr.splitlines():
        if "Collected :" in line:
            return int(line.split(":")[-1])
    sys.exit("no instruction count from callgrind for: " + " ".join(command))


def render_instructions(full, empty):
    return instructions(full) - instructions(empty)


def render_seconds(full, empty):
    """Best of three of the full render less the best of three of the nearly empty one."""
    return min(cpu_seconds(full) for _ in range(3)) - min(cpu_seconds(empty) for _ in range(3))


def fluidsynth_command(core, soundfont, midi, interp, notes, out, folder, polyphony=None):
    """FluidSynth rendering `midi` offline, reverb and chorus off, one core; its polyphony is
    the note count (at least 16) unless `polyphony` is given."""
    commands = os.path.join(folder, "interp%d.txt" % interp)
    with open(commands, "w") as f:
        f.write("interp %d\n" % interp)
    return ["taskset", "-c", str(core), "fluidsynth", "-ni", "-q", "-R", "0", "-C", "0",
            "-r", str(RATE), "-z", "256", "-o",
            "synth.polyphony=%d" % (polyphony or max(notes, 16)),
            "-o", "synth.cpu-cores=1", "-f", commands, "-F", out, soundfont, midi]


FLUID_STEADY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fluid_steady.py")


def fluid_steady_command(core, soundfont, midi, interp, polyphony, seconds, steady_from):
    """FluidSynth through its library (fluid_steady.py) with the settings of
    fluidsynth_command, rendering `seconds` of `midi` and timing the part from `steady_from`."""
    return ["taskset", "-c", str(core), sys.executable, FLUID_STEADY, soundfont, midi,
            "--seconds", str(seconds), "--steady-from", str(steady_from), "--rate", str(RATE),
            "--polyphony", str(polyphony), "--interp", str(interp)]


_STATE_WAIT_HOSTS = {}


def state_wait_options(host, seconds=60):
    """The options that make plugin-host wait, after its --state-in load, for a CLAP plug-in that
    finishes the load on a thread of its own (`--state-wait`), so that a slow load under valgrind
    cannot run into the counted window; none for a host built before the option."""
    if host not in _STATE_WAIT_HOSTS:
        result = subprocess.run([host, "--help"], capture_output=True, text=True)
        _STATE_WAIT_HOSTS[host] = "--state-wait" in result.stdout
    return ["--state-wait", str(seconds)] if _STATE_WAIT_HOSTS[host] else []


def tamsel_command(core, host, bundle, midi, state, out, seconds, offline=False):
    return ["taskset", "-c", str(core), host, "render", bundle, "--out", out, "--rate",
            str(RATE), "--block", "256", "--seconds", str(seconds), "--midi", midi,
            "--state-in", state] + (["--offline"] if offline else [])


def sampler_command(core, host, plugin, midi, state, out, seconds):
    """plugin-host's offline render of the sampler's plug-in from `state`, started once the
    plug-in has finished loading it."""
    return tamsel_command(core, host, plugin, midi, state, out, seconds, offline=True) + \
        state_wait_options(host)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--seconds", type=float, default=20.0)
    parser.add_argument("--core", type=int, default=3)
    parser.add_argument("--instructions", action="store_true",
                        help="count instructions with callgrind instead of timing")
    args = parser.parse_args()
    if args.instructions and shutil.which("valgrind") is None:
        sys.exit("install valgrind for --instructions")

    host = os.path.join(args.build, "tools/plugin-host/plugin-host")
    bundle = None
    for root, dirs, _ in os.walk(args.build):
        if "tamsel.vst3" in dirs:
            bundle = os.path.join(root, "tamsel.vst3")
            break
    soundfont = next((s for s in SOUNDFONTS if os.path.exists(s)), None)
    if not os.path.exists(host) or bundle is None:
        sys.exit("build plugin-host and tamsel_vst3 first (looked in %s)" % args.build)
    if shutil.which("fluidsynth") is None or soundfont is None:
        sys.exit("install fluidsynth and a General MIDI SoundFont (deps/debian-packages.txt)")

    folder = scratch_folder("tamsel-peer-")
    try:
        write_sample(os.path.join(folder, "tone.wav"))
        instrument = os.path.join(folder, "organ.sfz")
        with open(instrument, "w") as f:
            # At -24 dB the sum of 256 notes stays below the level past which the player reports
            # every block as broken audio (FluidSynth plays at its default gain, 0.2).
            f.write("<region> sample=tone.wav pitch_keycenter=60 tune=13 loop_mode=loop_continuous"
                    " loop_start=0 loop_end=47999 ampeg_attack=0.005 ampeg_release=0.2"
                    " volume=-24\n")
        out = os.path.join(folder, "out.wav")
        print("%d s of audio at %d Hz, one core (%d); FluidSynth with %s"
              % (args.seconds, RATE, args.core, os.path.basename(soundfont)))
        unit = "instr/nf" if args.instructions else "s"
        print("%-26s %5s %12s %12s %8s" % ("interpolation", "notes", "tamsel " + unit,
                                           "fluid " + unit, "ratio"))
        measure = render_instructions if args.instructions else render_seconds
        for notes in (64, 256):
            midi = os.path.join(folder, "held%d.mid" % notes)
            empty = os.path.join(folder, "empty%d.mid" % notes)
            write_midi(midi, notes, args.seconds)
            write_midi(empty, notes, 0.01)
            for label, interp, quality in QUALITIES:
                state = os.path.join(folder, "state%d.bin" % quality)
                write_state(state, instrument, quality)
                ours = measure(
                    tamsel_command(args.core, host, bundle, midi, state, out, args.seconds),
                    tamsel_command(args.core, host, bundle, empty, state, out, 0.01))
                peer = measure(
                    fluidsynth_command(args.core, soundfont, midi, interp, notes, out, folder),
                    fluidsynth_command(args.core, soundfont, empty, interp, notes, out, folder))
                if args.instructions:
                    # Per note and frame of the held part.
                    scale = 1.0 / (notes * args.seconds * RATE)
                    ours *= scale
                    peer *= scale
                print("%-26s %5d %12.3f %12.3f %7.2fx" % (label, notes, ours, peer, peer / ours))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()

#pragma once
// The instrument's volume pot: a 10 kOhm audio-taper pot whose wiper drives a 15 kOhm load, fed
// through a series (trim) resistance, followed by a 1 nF capacitor to ground. gain() gives the
// pot's voltage gain and the coefficient of the one-pole RC low-pass the caller runs after it:
//     lp += (input * g - lp) * alpha
// Audio thread: pure function, one exponential, no allocation.

namespace varnolo
{

struct VolumeGain
{
    double g = 0.0;     // voltage gain of the pot into its load
    double alpha = 1.0; // one-pole low-pass coefficient at the model rate (1 = no filtering)
};

struct VolumeStage
{
    // v: the "Volume" position, 0..1 (the caller clamps it).
    // trim: series resistance in ohms, limited to 0..25000 (the engine uses 17200).
    // modelRate: rate of the low-pass in Hz.
    static VolumeGain gain(double v, double trim, double modelRate);
};

} // namespace varnolo

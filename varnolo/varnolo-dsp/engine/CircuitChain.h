#pragma once
// The instrument's signal chain after the voices: 2x upsampling (below 88200 Hz), tremolo
// circuit driving the preamp's LDR, preamp, volume pot with its RC low-pass, power amplifier,
// 2x downsampling and speaker. Every member is a fixed-size value, so a whole chain can be
// copied: the engine keeps a settled copy and restores it on reset instead of settling again.
//
// Audio thread for process() and clearStates(); construction settles the tremolo (about 2 s of
// circuit time) and belongs where the sample rate is set.

#include "dk_preamp_legacy/DkPreamp.h"
#include "engine/ParamRamp.h"
#include "output/PowerAmp.h"
#include "output/SpeakerModel.h"
#include "oversampler/Oversampler2x.h"
#include "tremolo/TremoloCircuit.h"

#include <cstdint>

namespace varnolo
{

// The four ramps the chain reads, advanced once per host sample.
struct ChainRamps
{
    ParamRamp& depth;
    ParamRamp& volume;
    ParamRamp& trim;
    ParamRamp& speaker;
};

struct CircuitChain
{
    // Rates in Hz. The circuits run at the model rate: twice the host rate below 88200 Hz.
    double hostRate;
    double modelRate;
    bool oversampling;

    DkPreamp preamp;
    TremoloCircuit tremolo;
    Oversampler2x oversampler;
    PowerAmp powerAmp;
    SpeakerModel speaker;
    double volumeLp = 0.0;
    double volumeAlpha = 1.0;

    static bool oversamplesAt(double hostRate) { return hostRate < 88200.0; }

    // Freshly built for hostRate: preamp at rest, tremolo settled with the given depth,
    // oversampler cleared, power amp cleared, speaker designed for character 1.0.
    CircuitChain(double hostRate, double tremoloDepth);

    // Runs n host samples of voice sum through the chain into out. modelBuffer holds 2n and
    // chainOut n doubles of scratch. A non-finite output sample is written as 0 and clears the
    // chain's signal states (the tremolo and all coefficients are kept).
    void process(const double* voiceMix, uint32_t n, ChainRamps ramps, double* modelBuffer,
                 double* chainOut, float* out);

    // Clears every signal state of the chain except the tremolo's.
    void clearStates();
};

} // namespace varnolo

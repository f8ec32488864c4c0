#pragma once

#include "tremolo/TremoloOscillator.h"

#include <array>

namespace varnolo
{

// The tremolo: a free-running oscillator whose collector current lights an LED, the LED's light on
// a light-dependent resistor (LDR), and the "Tremolo Depth" potentiometer that combines the LDR
// with a fixed resistor into the resistance handed to the preamp's feedback (ohms). The speed and
// waveform come from the component values alone.
//
// Settling: constructing a circuit runs the oscillator for two seconds of model time (50 + 2 * rate
// solves) so that it is already swinging. The settle depends only on the rate, so the settled
// oscillator is kept as a snapshot and reset() restores it by copy: bit-identical to settling
// again, and cheap enough for the audio thread.
//
// Threads: construction where the engine sets its rate (it is expensive; never per block); step()
// and reset() on the audio thread. A plain fixed-size value without heap storage: copying a circuit
// copies its whole state, snapshot included.
class TremoloCircuit
{
  public:
    static constexpr int kLightTableSize = 256;
    static constexpr double kLightTableMaxMilliamps = 2.279; // LED current of the last table entry
    static constexpr double kPotOhms = 50000.0;              // depth potentiometer
    static constexpr double kShuntOhms = 18000.0;            // across the lower part of the pot
    static constexpr double kDarkThreshold = 1e-6;           // smoothed light treated as darkness

    // LDR law: exp(lnRDark + lnRSpan * level^ldrGamma), 1 MOhm dark down to 9 kOhm at full
    // light.
    static constexpr double rDark = 1e6;
    static constexpr double ldrGamma = 0.9;
    static constexpr double lnRDark = 13.815510557964274; // ln 1e6
    static constexpr double lnRSpan = -4.710530701645917; // ln(9000 / 1e6)

    // A settled circuit for `sampleRate` (the engine's model rate, Hz) with the given depth (0..1,
    // not clamped here). A rate within 0.5 Hz of 48 kHz keeps the precomputed 48 kHz matrices; a
    // rate that is not a positive number keeps them too and settles for no time.
    TremoloCircuit(double initialDepth, double sampleRate);

    // One model-rate sample: circuit solve, LED light, LDR, depth network. Returns the resistance
    // in ohms. Reads `depth`. Audio thread; no allocation.
    double step();

    // Back to the settled oscillator of this rate, LDR dark, light 0. Light table, rate, depth and
    // coefficients stay. Audio thread: a copy, no solves.
    void reset();

    // The light stage of step() for an LED anode voltage va (V): updates the smoothed light and the
    // LDR and returns the depth network's resistance (ohms).
    double applyLedVoltage(double va);

    // Table light (0..1) for an LED current in mA, interpolated; clamped to the table's ends.
    double lightForLedCurrent(double milliamps) const;

    // LDR resistance (ohms) for a smoothed light level; exactly rDark below kDarkThreshold.
    static double ldrResistanceFor(double level);

    // The pot's upper part (50 kOhm * depth) across the LDR, in series with its lower part across
    // 18 kOhm.
    static double depthNetwork(double depth, double ldrResistance);

    // Written by the engine once per host sample, before the step(s) of that sample; 0..1.
    double depth;

    double getSampleRate() const { return sampleRate; }
    double getLdrResistance() const { return ldrResistance; }
    double getLightLevel() const { return lightLevel; }
    double getAttackCoeff() const { return attackCoeff; }
    double getReleaseCoeff() const { return releaseCoeff; }
    const std::array<double, kLightTableSize>& getLightTable() const { return lightTable; }
    const TremoloOscillator& oscillator() const { return osc; }
    TremoloOscillator& oscillator() { return osc; }
    // The oscillator as it stood after the settle; reset() copies it.
    const TremoloOscillator& settledOscillator() const { return settled; }

  private:
    std::array<double, kLightTableSize> lightTable{};
    double sampleRate;
    double ldrResistance = rDark;
    double lightLevel = 0.0;
    double attackCoeff = 0.0;  // while the light rises (2.5 ms)
    double releaseCoeff = 0.0; // while it is equal or falls (35 ms)
    TremoloOscillator osc;
    TremoloOscillator settled;
};

} // namespace varnolo

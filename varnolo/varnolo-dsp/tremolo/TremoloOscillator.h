#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>

namespace varnolo
{

// The tremolo's free-running Darlington oscillator: its discretised nodal equations for one sample
// rate and its state. The LED light and the LDR belong to TremoloCircuit.
//
// Circuit unknowns 0..7 are node voltages (V); unknown 8 is the supply's branch current (A). Ports,
// in order: q1 collector, q1 base, q2 collector, q2 base, LED; their currents in A.
//
// Threads: building (default48k, setSampleRate, settled) runs wherever the engine sets its rate;
// solve runs on the audio thread. Plain fixed-size values: no allocation, no locks, nothing
// reported.

inline constexpr int kTremoloUnknowns = 9;
inline constexpr int kTremoloPorts = 5;

using TremoloVector = std::array<double, kTremoloUnknowns>;
using TremoloMatrix = std::array<TremoloVector, kTremoloUnknowns>;
using PortVector = std::array<double, kTremoloPorts>;
using PortMatrix = std::array<PortVector, kTremoloPorts>;
using NodePortMatrix = std::array<PortVector, kTremoloUnknowns>;

// exp(u) for |u| <= 40 by a rounded power of two and a fifth-order polynomial; relative error
// < 3.3e-6.
double fastExp(double u);

// Inverse by LU with partial pivoting; nothing when a pivot's magnitude is below 1e-30.
std::optional<TremoloMatrix> invert9x9(const TremoloMatrix& a);

struct BjtParams
{
    double is = 0.0;    // saturation current, A
    double vt = 0.0;    // thermal voltage, V
    double betaF = 0.0; // forward current gain
    double betaR = 0.0; // reverse current gain
};

struct LedParams
{
    double is = 0.0;  // saturation current, A
    double nVt = 0.0; // emission coefficient times thermal voltage, V
};

// Backward-Euler system of one rate: a = G + fs C, hist = fs C, z = aInv n_i, k = n_v z.
struct DkSystem
{
    TremoloMatrix a{};
    TremoloMatrix hist{};
    TremoloMatrix aInv{};
    PortMatrix k{};
    NodePortMatrix z{};

    // Set together with aInv, z and k, from them: the same numbers column by column, so that
    // matrix-vector products run down columns (each row's sum keeps its order). aInvUsed holds
    // columns 0..3 and 8 of aInv, the ones a history vector reaches; aInvRestFinite is 1 when
    // its other columns hold finite numbers only (their products with a zero are then zeros).
    std::array<TremoloVector, 5> aInvUsed{};
    std::array<TremoloVector, kTremoloPorts> zColumns{};
    std::array<PortVector, kTremoloPorts> kColumns{};
    double aInvRestFinite = 0.0;
};

struct TremoloOscillator
{
    TremoloVector x{};       // last accepted solution
    PortVector iPorts{};     // port currents of the last sample
    PortVector iPortsPrev{}; // port currents of the sample before
    TremoloVector xDc{};     // DC operating point, restored after a numerical failure
    DkSystem primary{};
    DkSystem fallback{}; // same values as primary; used for the retry
    BjtParams q1{};
    BjtParams q2{};
    LedParams led{};
    std::uint32_t iterations = 0; // 100, or the zero-based index of the converging Newton iteration

    // The LED's current ceiling (ln is, the log of the ceiling current and that current) for the
    // saturation current ceilingIs; solve works it out again whenever led.is differs from it.
    double ceilingIs = std::numeric_limits<double>::quiet_NaN();
    double ceilingLnIs = 0.0;
    double ceilingL = 0.0;
    double ceilingIMax = 0.0;

    // DC operating point of the default circuit.
    static constexpr TremoloVector kDcPoint{
        4.366256341322955,     0.0,  1.2360368921794633, 2.8011456643616834,
        0.6569053856255909,    14.5, 13.413680066635319, 11.874643997194362,
        -0.0015975293282715908};
    static constexpr PortVector kDcCurrents{7.500884063727893e-05, 4.839279993243802e-07,
                                            0.0015193455588728146, 9.802229407295578e-06,
                                            0.0015975293003579762};
    static constexpr double kDcLedAnode = 13.413680066635319;

    // Matrices of the circuit at sample rate fs (Hz), entry by entry; nothing is inverted when the
    // inversion fails (the caller keeps its previous aInv, k, z).
    static DkSystem buildSystem(double fs);

    // The oscillator at the 48 kHz matrices and the DC point, after warmUp.
    static TremoloOscillator default48k();

    // default48k, rebuilt for `sampleRate` unless it is within 0.5 Hz of 48 kHz (or not finite
    // and positive), then trunc(2 * sampleRate) solves: two seconds of free running.
    // Deterministic: the same rate always gives a bit-identical oscillator. Costs 50 + 2 * rate
    // solves; not for the audio thread.
    static TremoloOscillator settled(double sampleRate);

    // 50 solves.
    void warmUp();

    // Rebuilds both systems for fs (Hz).
    void setSampleRate(double fs);

    // One circuit sample. Returns the LED anode voltage (node 6) of the accepted solution, or the
    // DC anode voltage after a restore. Audio thread.
    double solve();
};

} // namespace varnolo

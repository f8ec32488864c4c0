#pragma once

#include <array>

namespace varnolo
{

// Two-transistor preamplifier solved as a nodal circuit with the DK method.
//
// The linear network (resistors, capacitors, input coupling, supply) is discretised with the
// trapezoidal rule and inverted once at construction; the two base-emitter junctions are the only
// nonlinear elements and are solved each sample by a two-port Newton iteration. The light-dependent
// resistor from the feedback junction (node 8) to ground is folded in by a rank-one correction, so
// moving it rebuilds no matrix. Units: volts, amperes, ohms, farads, seconds, Hz; 64-bit
// throughout.
//
// Nodes: 0 Q1 base (input), 1 Q1 emitter, 2 Q1 collector / Q2 base, 3 Q2 emitter, 4 Q2 emitter
// network (bias fed back to Q1's base), 5 Q2 collector, 6 far side of the output capacitor, 7
// output, 8 feedback junction (LDR to ground).
//
// Threads: construction wherever the engine sets its model rate; setLdr, process and reset on the
// audio thread. A plain fixed-size value: no allocation, no locks. Nothing is reported at run time:
// a non-finite output resets the preamp to its operating point and yields 0 for that sample.
class DkPreamp
{
  public:
    static constexpr int kNodes = 9;
    using Vector9 = std::array<double, kNodes>;
    using Matrix9 = std::array<Vector9, kNodes>;

    // Text of the error thrown when a matrix cannot be inverted. For this circuit that needs a
    // sample rate that is not finite; every finite positive rate inverts.
    static constexpr const char* kSingularMatrixMessage = "Singular matrix in Gauss-Jordan inverse";

    // Operating point with zero input: node voltages (V), base-emitter voltages of Q1 and Q2 (V)
    // and the device currents Ic1, Ib1, Ic2, Ib2 (A).
    struct OperatingPoint
    {
        Vector9 nodeV{};
        std::array<double, 2> portV{};
        std::array<double, 4> devI{};
    };

    // Preamp at rest for sample rate fs (Hz) with the LDR at 1 MOhm.
    // Throws std::runtime_error(kSingularMatrixMessage) when the rate makes the system singular.
    explicit DkPreamp(double sampleRate);

    // LDR resistance in ohms; takes effect at the next process(). Audio thread.
    void setLdr(double resistance);

    // One sample: input voltage (the summed voice signal) -> output voltage at node 7. Audio
    // thread.
    double process(double input);

    // All states back to the zero-input operating point for the current LDR. Audio thread; no
    // allocation.
    void reset();

    // Gauss-Jordan inversion with partial pivoting (first row on ties). Returns false, leaving
    // `inverse` unspecified, when a pivot is not above 1e-30 in magnitude.
    static bool gaussJordanInverse(const Matrix9& a, Matrix9& inverse);

    // DC solution (capacitors open, input branch open) for an LDR of the given resistance in ohms.
    // Returns false when the DC matrix cannot be inverted (only for a non-finite or zero
    // resistance).
    bool dcOperatingPoint(double ldrResistance, OperatingPoint& out) const;

    double getSampleRate() const { return fs; }
    double getLdrR() const { return ldrR; }
    double getLdrG() const { return ldrG; }
    const Vector9& getNodeV() const { return nodeV; }
    const std::array<double, 2>& getPortV() const { return portV; }
    const std::array<double, 4>& getDevI() const { return devI; }

  private:
    void applyOperatingPoint(const OperatingPoint& op);

    double fs;

    // Linear system. gMatrix holds the input-branch conductance at node 0 (transient use only).
    Matrix9 gMatrix{};
    Matrix9 cMatrix{};
    Matrix9 history{}; // 2 fs C - G
    Matrix9 sMatrix{}; // (G + 2 fs C)^-1 without the LDR
    // Precomputed products of sMatrix: S N (node response to the four device currents), P S N
    // (port-by-current matrix), the LDR column of S and its port rows.
    std::array<std::array<double, 4>, kNodes> sn{};
    std::array<std::array<double, 4>, 2> psn{};
    Vector9 sCol8{};
    std::array<double, 2> pCol8{};
    double s88 = 0.0;
    // For faster products with the same sums, term by term: whether history is zero off the
    // circuit's stamps (1 or 0), and sMatrix, S N and S e8 column by column, padded to 12 rows.
    int historySparse = 0;
    std::array<std::array<double, 12>, kNodes> sColumns{};
    std::array<std::array<double, 12>, 4> snColumns{};
    std::array<double, 12> sCol8Padded{};

    // Input branch: source behind a resistance and a series capacitor.
    double inY = 0.0; // companion conductance
    double inU = 0.0; // history decay factor

    // Zero-input operating point found at construction; used if a later DC solve cannot run.
    OperatingPoint rest{};

    // Per-sample state.
    Vector9 nodeV{};
    std::array<double, 2> portV{};
    std::array<double, 4> devI{};
    double inHist = 0.0;
    double inPrev = 0.0;
    double ldrR = 1e6;
    double ldrG = 1e-6;
    double ldrGPrev = 1e-6;
};

} // namespace varnolo

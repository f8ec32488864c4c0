#pragma once
// Power amplifier: a high-gain amplifier with crossover distortion and rail saturation inside a
// frequency-dependent feedback loop. The closed-loop gain rises from 1 at DC to about 69 from
// roughly 100 Hz up. Input in volts; process() returns the output relative to the 22 V rail
// (within -1..1).
//
// Built for the model rate (Hz). Audio thread: process() allocates nothing and always returns
// after at most 8 Newton steps.

namespace varnolo
{

class PowerAmp
{
public:
    static constexpr double kOpenLoopGain = 19000.0; // A
    static constexpr double kCrossoverWidth = 0.013; // m, scale of the gain dip near zero
    static constexpr double kRailVolts = 22.0;       // V
    static constexpr double kMinimumGain = 0.1;      // o, fraction of A left at the dip's centre
    static constexpr int kMaxNewtonSteps = 8;

    // Bilinear transform of the feedback network (1 + 0.00484 s) / (1 + 0.33484 s) at the given
    // rate; states cleared.
    explicit PowerAmp(double model_rate);

    // One model-rate sample.
    double process(double x);

    // Clears the feedback states (previous output and previous feedback value).
    void clear()
    {
        x1_ = 0.0;
        y1_ = 0.0;
    }

    double b0() const { return b0_; }
    double b1() const { return b1_; }
    double a1() const { return a1_; }

private:
    double b0_ = 0.0;
    double b1_ = 0.0;
    double a1_ = 0.0;
    double x1_ = 0.0; // previous amplifier output, volts
    double y1_ = 0.0; // previous feedback value, volts
};

} // namespace varnolo

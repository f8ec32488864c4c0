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
    explicit PowerAmp(double modelRate);

    // One model-rate sample.
    double process(double x);

    // Clears the feedback states (previous output and previous feedback value).
    void clear()
    {
        x1 = 0.0;
        y1 = 0.0;
    }

    double getB0() const { return b0; }
    double getB1() const { return b1; }
    double getA1() const { return a1; }

  private:
    double b0 = 0.0;
    double b1 = 0.0;
    double a1 = 0.0;
    double x1 = 0.0; // previous amplifier output, volts
    double y1 = 0.0; // previous feedback value, volts
};

} // namespace varnolo

#pragma once
// A linear ramp in host-rate samples that smooths one parameter. The plug-in retargets it once
// per processed piece; the engine advances it once per host sample. Audio thread.

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace varnolo
{

struct ParamRamp
{
    double current = 0.0;
    double target = 0.0;
    double step = 0.0;
    uint32_t remaining = 0;
    uint32_t length = 1;

    static ParamRamp at(double value, uint32_t length)
    {
        ParamRamp r;
        r.current = r.target = value;
        r.length = length;
        return r;
    }

    // 5 ms at the host rate, at least one sample.
    static uint32_t lengthForRate(double hostRate)
    {
        const double samples = 0.005 * hostRate;
        if (!(samples > 0.0))
            return 1;
        return std::max<uint32_t>(1, samples >= 4294967295.0 ? 4294967295u : uint32_t(samples));
    }

    // One sample on; lands exactly on the target when the count runs out.
    double advance()
    {
        if (remaining != 0)
        {
            current += step;
            if (--remaining == 0)
                current = target;
        }
        return current;
    }

    // Moves the target to v unless it is within 1e-9 already; the ramp then restarts from where
    // it is and reaches v after exactly `length` samples.
    void retarget(double v)
    {
        if (std::fabs(v - target) < 1e-9)
            return;
        target = v;
        if (length != 0)
        {
            step = (v - current) / double(length);
            remaining = length;
        }
        else
        {
            current = v;
            remaining = 0;
        }
    }

    // Takes a new length; a ramp still moving restarts over the new length.
    void setLength(uint32_t newLength)
    {
        length = newLength;
        if (remaining != 0)
        {
            step = (target - current) / double(length);
            remaining = length;
        }
    }

    void jump()
    {
        current = target;
        step = 0.0;
        remaining = 0;
    }
};

} // namespace varnolo

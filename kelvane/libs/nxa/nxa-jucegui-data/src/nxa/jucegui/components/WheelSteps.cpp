#include "nxa/jucegui/components/WheelSteps.h"

#include <cmath>

namespace nxa::jucegui::components
{
int WheelStepper::jogFor(float deltaY, bool isReversed)
{
    double d = deltaY;
    if (isReversed)
        d = -d;
    if (invertScrollWheel)
        d = -d;
    const double x = d / wheelDeltaPerNotch;
    if (!(std::fabs(x) >= 0.000001)) // also drops a NaN
        return 0;
    if ((accumulator < 0) != (x < 0))
        accumulator = 0.0;
    const double s = x + accumulator;
    // A notch's worth of steps, however the delta rounds; no more than an int holds.
    const double t = std::trunc(s > 0 ? s + 0.0001 : s - 0.0001);
    const double steps = std::fabs(t) > 1.0e6 ? std::copysign(1.0e6, t) : t;
    accumulator = std::fabs(t) > 1.0e6 ? 0.0 : s - steps;
    return -static_cast<int>(steps);
}
} // namespace nxa::jucegui::components

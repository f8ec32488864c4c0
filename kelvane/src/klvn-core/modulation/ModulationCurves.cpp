#include "modulation/ModulationCurves.h"

#include <mutex>
#include <utility>

#include "modulation/ModulationShared.h"

namespace klvn::modulation
{
ModulationCurves::Registry& ModulationCurves::registry() noexcept
{
    static Registry r;
    return r;
}

void ModulationCurves::registerCurve(Registry& into, CurveIdentifier id,
                                     std::string_view displayName, Polarities outputPolarities,
                                     CurveFn curve)
{
    into.curveOrder.push_back(id);
    into.names.try_emplace(id, displayName);
    into.functions.try_emplace(id, std::move(curve));
    into.polarities.try_emplace(id, outputPolarities);
}

void ModulationCurves::registerCurve(CurveIdentifier id, std::string_view displayName,
                                     Polarities outputPolarities, CurveFn curve)
{
    registerCurve(registry(), id, displayName, outputPolarities, std::move(curve));
}

void ModulationCurves::initializeCurves()
{
    static std::mutex curveMutex;
    static bool initialized{false};
    const std::lock_guard lock{curveMutex};
    if (initialized)
        return;
    using shared::fourCharCode;
    // Input polarity 0 unipolar, 1 bipolar, 2 either; what each curve makes of it.
    registerCurve(fourCharCode("squa"), "Square", {0, 0, 0}, [](float x) { return x * x; });
    registerCurve(fourCharCode("cube"), "Cube", {0, 1, 2}, [](float x) { return x * x * x; });
    registerCurve(fourCharCode("abs "), "Absolute", {0, 0, 0},
                  [](float x) { return x < 0.f ? -x : x; });
    initialized = true;
}
} // namespace klvn::modulation

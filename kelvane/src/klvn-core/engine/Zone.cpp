/*
 * Ramps edits of a sounding zone's float settings through one shared lag, and resets variant
 * gains. An edit either writes straight through or arms `valueLag`, which each advance moves one
 * step until it reaches the target or the last voice ends. The sample rate sets the step size.
 */
#include "engine/Zone.h"

#include <cmath>

#include "engine/Engine.h"

namespace klvn::engine
{
namespace
{
bool holdsSample(const Zone::SingleVariant& v) noexcept
{
    return v.sampleID.md5[0] != '!';
}
} // namespace

void Zone::setFloatMemberLagged(float* member, float value) noexcept
{
    if (activeVoiceCount == 0)
    {
        *member = value;
        return;
    }
    auto& lag = valueLag;
    float start{};
    if (lag.active && lag.destination == member)
    {
        start = lag.current;
    }
    else
    {
        // With one lag per zone, a ramp on another member must land first, or that member would
        // stay partway.
        if (lag.active && lag.destination)
            *lag.destination = lag.target;
        start = *member;
        lag.current = start;
        lag.destination = member;
    }
    lag.target = value;
    lag.step = (value - start) * lag.rate;
    lag.active = true;
}

void Zone::advanceValueLag() noexcept
{
    auto& lag = valueLag;
    if (!lag.active || !lag.destination)
        return;
    lag.current += lag.step;
    // Less than one step remains, so it lands exactly on the target.
    if (std::fabs(lag.step) > std::fabs(lag.current - lag.target))
    {
        lag.current = lag.target;
        lag.active = false;
    }
    *lag.destination = lag.current;
    // A stored setting moved outside an edit: the playing voices read their settings afresh.
    if (engine)
        engine->markTreeChanged();
}

// A ramp left active could later overwrite a value written directly while no voice sounds.
void Zone::onAllVoicesEnded() noexcept
{
    auto& lag = valueLag;
    if (lag.active && lag.destination)
        *lag.destination = lag.target;
    lag.active = false;
}

void Zone::clearNormalizedVariantAmplitude(int32_t variant) noexcept
{
    for (int32_t i = 0; i < maxVariantsPerZone; ++i)
    {
        // A negative index selects every slot.
        if (variant >= 0 && i != variant)
            continue;
        auto& v = variantData.variants[static_cast<std::size_t>(i)];
        if (v.active && holdsSample(v))
            v.normalizationAmplitude = 1.f;
    }
}
} // namespace klvn::engine

#include "voice/Voice.h"

namespace klvn::engine
{
Zone::Zone() : voice::ZoneContext(voiceHooks) {}

Zone::~Zone()
{
    terminateAllVoices();
}

void Zone::onSampleRateChanged()
{
    // Blocks of 16 samples in 1/120 s, rounded half away from zero (std::round).
    const float blocks = std::round(static_cast<float>(sampleRate / 120.0) * 0.0625f);
    // At 48 kHz, 400 samples round to 25 blocks, giving 0.04.
    valueLag.rate = blocks >= 1.f ? 1.f / blocks : 1.f;
}
} // namespace klvn::engine

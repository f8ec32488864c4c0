#include "json_records/BusEffectStorage.h"
#include "utils/NameTable.h"

namespace klvn::engine
{
namespace
{
constexpr std::array<std::string_view, numBusEffectTypes> streamingNames{
    "none",        "reverb1", "reverb2",       "flanger",     "phaser", "delay",
    "treemonster", "nimbus",  "rotaryspeaker", "floatydelay", "bonsai"};

bool isKnownType(AvailableBusEffects type) noexcept
{
    const auto t = static_cast<int32_t>(type);
    return t >= 0 && t < numBusEffectTypes;
}

void keepParameters(uint16_t, float*) {}

// Maps version-1 waveform numbers (parameter 10) onto the current list; the two that move up by
// two also set the stereo amount (parameter 5) to full. One step only: a 3 that became 5 must
// not be mapped again to 4.
void upgradePhaserParameters(uint16_t storedVersion, float* params)
{
    if (storedVersion > 1)
        return;
    float& waveform = params[10];
    if (waveform == 3.f || waveform == 4.f)
    {
        waveform += 2.f;
        params[5] = 1.f;
    }
    else if (waveform == 5.f)
    {
        waveform = 4.f;
    }
}
} // namespace

std::string_view BusEffectStorage::streamingNameOf(AvailableBusEffects type) noexcept
{
    return isKnownType(type) ? streamingNames[static_cast<std::size_t>(type)] : streamingNames[0];
}

AvailableBusEffects BusEffectStorage::fromStreamingName(std::string_view name) noexcept
{
    return utils::valueInTable(streamingNames, name, AvailableBusEffects::none);
}

BusEffectStorage::StreamingInfo BusEffectStorage::streamingInfoOf(AvailableBusEffects type) noexcept
{
    if (!isKnownType(type) || type == AvailableBusEffects::none)
        return {0, nullptr};
    if (type == AvailableBusEffects::phaser)
        return {2, &upgradePhaserParameters};
    return {1, &keepParameters};
}
} // namespace klvn::engine

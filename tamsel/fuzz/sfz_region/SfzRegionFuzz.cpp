// Fuzz target: any bytes as a list of opcodes, one `name=value` per line, applied to one region
// as loading applies them. The region must take or refuse every opcode without crashing or
// reading out of bounds, and keep its invariants: the effect sends and the sample identity
// always exist, the numbered families stay within their limits, a keyswitch range excludes a
// last keyswitch, the amplitude flag of the flexible envelopes names the first marked one, and
// no two connections join the same source and target. The run-time operations then run on it.
#include "tamsel/region/Region.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace
{
void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void checkInvariants(const sfz::Region& region)
{
    require(!region.gainToEffect.empty() && region.gainToEffect.size() <= 257);
    require(region.sampleId != nullptr);
    require(region.filters.size() <= sfz::maxFiltersPerRegion);
    require(region.equalizers.size() <= sfz::maxEqualizersPerRegion);
    require(region.lfos.size() <= sfz::maxLFOsPerRegion);
    require(region.flexEGs.size() <= sfz::maxFlexEGsPerRegion);
    for (const auto& eg : region.flexEGs)
        require(eg.points.size() <= sfz::maxFlexEGPoints);
    for (const auto& lfo : region.lfos)
    {
        require(!lfo.sub.empty() && lfo.sub.size() <= 8);
        require(!lfo.seq || lfo.seq->size() <= 128);
    }
    require(!(region.keyswitchRangeGiven && region.sw_last));
    std::optional<std::uint8_t> firstMarked;
    for (std::size_t i = 0; i < region.flexEGs.size() && !firstMarked; ++i)
    {
        if (region.flexEGs[i].ampeg)
            firstMarked = static_cast<std::uint8_t>(i);
    }
    require(firstMarked == region.flexAmpEG);
    for (std::size_t i = 0; i < region.connections.size(); ++i)
    {
        for (std::size_t j = i + 1; j < region.connections.size(); ++j)
        {
            require(!(region.connections[i].source == region.connections[j].source &&
                      region.connections[i].target == region.connections[j].target));
        }
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text{reinterpret_cast<const char*>(data), size};
    sfz::Region region(3, "samples/");
    bool cleanUp = true;
    while (!text.empty())
    {
        const auto lineEnd = text.find('\n');
        const std::string_view line = text.substr(0, lineEnd);
        text.remove_prefix(lineEnd == std::string_view::npos ? text.size() : lineEnd + 1);
        const auto equals = line.find('=');
        if (equals == std::string_view::npos)
        {
            cleanUp = !cleanUp; // a line without '=' switches between cleaned and raw names
            continue;
        }
        (void)region.parseOpcode(sfz::Opcode(line.substr(0, equals), line.substr(equals + 1)),
                                 cleanUp);
    }
    checkInvariants(region);

    (void)region.disabled();
    (void)region.getBaseGain();
    (void)region.getBendInCents(-1.0f);
    (void)region.getBendInCents(0.5f);
    (void)region.getGainToEffectBus(1);
    const float phase = region.getPhase();
    require(region.oscillator_phase < 0 ? (phase > 0.0f && phase < 1.0f) : true);
    region.offsetAllKeys(static_cast<int>(size % 300) - 150);
    require(region.key_range.low <= 127 && region.key_range.high <= 127);
    require(region.pitch_keycenter <= 127);
    return 0;
}

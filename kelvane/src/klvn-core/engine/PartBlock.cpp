// The part's block and the patch's: groups into the part's sum or straight to a bus, the part's
// level, pan and effects, the part bus, and the order of parts and buses in the patch block.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "engine/BlockMix.h"
#include "engine/BusEffect.h"
#include "engine/Engine.h"
#include "engine/Part.h"
#include "engine/Patch.h"

namespace klvn::engine
{
namespace
{
constexpr float partHalfPi{1.5707964f};
constexpr float partSqrt2{1.4142135f};

constexpr float partSine5(float t) noexcept
{
    return ((t * t * 0.008333334f - 0.16666667f) * t * t * t) + t;
}

constexpr std::size_t recordedGroups{16 * 64};
} // namespace

void Part::clearActiveGroups() noexcept
{
    // Bits stand only for groups below `recordedGroups`, in the words that cover the part's
    // groups now or covered them when the last block set them: every other word is zero.
    const auto words =
        static_cast<std::uint8_t>((std::min(groups.size(), recordedGroups) + 63) / 64);
    for (std::size_t w = 0, n = std::max(words, activeGroupWords); w < n; ++w)
        activeGroups[w] = 0;
    activeGroupWords = words;
    activeGroupsAny = false;
}

// The voice block's hot functions share one text section, so that their code lies together
// in the instruction cache rather than spread over the library by link order.
__attribute__((section(".text.hot.voice_block"))) void Part::process(Engine& engine) noexcept
{
    advanceMacroGlide();
    // Smoothed controls (the channel pitch bend) move one block towards their targets.
    advanceLags();

    // Group solo: with any group soloed, every other group is silenced.
    bool anySolo{false};
    for (const auto& g : groups)
        anySolo = anySolo || (g && g->outputInfo.soloed);
    for (auto& g : groups)
        if (g)
            g->mutedBySolo = anySolo && !g->outputInfo.soloed;

    const float level = configuration.level;
    const float a = level * level * level;
    float gL{1.f};
    float gR{1.f};
    const float pan = configuration.pan;
    const float c = (pan + 1.f) * 0.5f;
    if (pan != 0.f && c != 0.5f)
    {
        const float theta = partHalfPi * c;
        gL = partSqrt2 * partSine5(partHalfPi - theta);
        gR = partSqrt2 * partSine5(theta);
    }

    alignas(16) float sum[2][blockSize];
    block_mix::clear(sum);
    auto& busses = engine.patch->busses;
    clearActiveGroups();
    bool anyActive{false};
    bool anyIntoSum{false};
    for (std::size_t i = 0; i < groups.size(); ++i)
    {
        auto* g = groups[i].get();
        if (!g || !g->isActive())
            continue;
        anyActive = true;
        if (i < recordedGroups)
        {
            activeGroups[i / 64] |= std::uint64_t{1} << (i % 64);
            activeGroupsAny = true;
        }
        g->process(engine);
        const std::int16_t r = g->outputInfo.routeTo;
        if (r == -1 || r == configuration.route)
        {
            anyIntoSum = true;
            for (int k = 0; k < blockSize; ++k)
            {
                sum[0][k] += g->output[0][k] * a * gL;
                sum[1][k] += g->output[1][k] * a * gR;
            }
        }
        else
        {
            busses.addToBus(r, g->output[0], g->output[1]);
        }
    }

    if (anyActive && !anyIntoSum)
    {
        // Every active group went elsewhere: the effects do not run and the part bus gets
        // nothing.
        silentSamples = 0;
    }
    else
    {
        if (anyIntoSum)
            silentSamples = 0;
        // Without active groups the effects still run on silence, so that they ring out.
        effectTailSamples = 0;
        for (std::size_t s = 0; s < partEffects.size(); ++s)
        {
            auto& effect = partEffects[s];
            if (!effect || !partEffectStorage[s].isActive)
                continue;
            processBusEffectGuarded(*effect, sum[0], sum[1]);
            effectTailSamples += effect->tailLength();
        }
        const std::int16_t d = configuration.route == -1 ? static_cast<std::int16_t>(partNumber + 1)
                                                         : configuration.route;
        busses.addToBus(d, sum[0], sum[1]);
    }

    const float peakL = block_mix::largestMagnitude(sum[0]);
    const float peakR = block_mix::largestMagnitude(sum[1]);
    if (peakL + peakR > 1e-10f)
        silentSamples = 0;
    else
        silentSamples += blockSize;
}

void Patch::process(Engine& engine) noexcept
{
    processedParts = 0;
    // Nothing that may sound and every bus at rest: the block would leave everything as it is.
    if (liveParts == 0 && busses.restsWhole())
        return;
    busses.clearForBlock();
    // The live parts in slot order. The set is read again after each part, so that a part whose
    // group a part before it woke in this block is still processed in it.
    for (std::size_t p = 0; p < parts.size(); ++p)
    {
        const std::uint32_t later = liveParts >> p;
        if (later == 0)
            break;
        p += static_cast<std::size_t>(std::countr_zero(later));
        const std::uint32_t bit = std::uint32_t{1} << p;
        auto& part = parts[p];
        if (!part)
        {
            liveParts &= ~bit;
            continue;
        }
        if (part->isSounding())
        {
            part->process(engine);
            processedParts |= bit;
        }
        else if (part->activeGroupsAny)
        {
            part->clearActiveGroups();
        }
        if (part->restsSilent())
            liveParts &= ~bit;
    }
    busses.processBusses();
}
} // namespace klvn::engine

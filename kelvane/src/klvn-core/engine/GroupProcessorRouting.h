/*
 * The group's processor routing paths: one slot's step (modulated parameters, processing,
 * wet/dry mix and output level, both ramped linearly across the block from the previous block's
 * value) and the six ways the four slots are wired over the group's stereo block.
 *
 * A slot takes part when its processor exists and is not bypassed; a slot that does not take
 * part is skipped (the signal passes it unchanged in series, it is not counted in parallel
 * sums). Par 2 with both branches empty passes the block through unchanged, like every other
 * path with nothing to run.
 *
 * Blocks are two channels of 32 floats (the group's buffer layout); N samples of each are used:
 * 16 at the engine rate, 32 when the group runs at twice the rate.
 * Audio thread; scratch blocks live on the stack, nothing allocates.
 */
#pragma once

#include <algorithm>
#include <cstring>

#include "engine/Group.h"

namespace klvn::engine::group_routing
{
inline constexpr int stride{32};
using Channels = float (*)[stride];

struct alignas(16) Block
{
    float ch[2][stride];
};

inline bool takesPart(const Group& g, int k) noexcept
{
    const auto* p = g.processors[static_cast<std::size_t>(k)];
    return p && !p->bypassed;
}

/// One slot from `in` to `out` (which may be the same block).
template <int N> void runProcessorSlot(Group& g, int k, bool& mono, Channels in, Channels out)
{
    const auto ks = static_cast<std::size_t>(k);
    auto* p = g.processors[ks];
    if (!p || p->bypassed)
        return;
    auto& params = g.processorParams[ks];
    for (std::size_t j = 0; j < params.floats.size(); ++j)
        params.floats[j] = *g.floatParamValue[ks][j];

    Block wet;
    p->processStereo(in[0], in[1], wet.ch[0], wet.ch[1], g.processorPitch[ks]);

    const float mixTarget = *g.mixValue[ks];
    const float mixStart = g.mixRampValue[ks];
    for (int i = 0; i < N; ++i)
    {
        const float r = mixStart + (mixTarget - mixStart) * static_cast<float>(i + 1) / N;
        for (int c = 0; c < 2; ++c)
            out[c][i] = r * wet.ch[c][i] + (1.f - r) * in[c][i];
    }
    g.mixRampValue[ks] = mixTarget;
    mono = false;

    const float v = *g.levelValue[ks];
    const float levelTarget = v * v * v * 7.943282f;
    const float levelStart = g.levelRampValue[ks];
    for (int i = 0; i < N; ++i)
    {
        const float r = levelStart + (levelTarget - levelStart) * static_cast<float>(i + 1) / N;
        out[0][i] *= r;
        out[1][i] *= r;
    }
    g.levelRampValue[ks] = levelTarget;
}

/// Each of `slots` that takes part runs from `block` into its own scratch block (with its own
/// copy of the mono flag); `block` becomes their average, a scratch block whose flag stayed set
/// giving its left channel to both sides. Returns how many ran (0: `block` unchanged); `flags`
/// receives each slot's flag afterwards.
template <int N>
int runSlotsIntoAverage(Group& g, const int* slots, int count, bool mono, Channels block,
                        bool* flags)
{
    Block scratch[4];
    bool ran[4]{};
    int n{0};
    for (int s = 0; s < count; ++s)
    {
        flags[s] = mono;
        if (!takesPart(g, slots[s]))
            continue;
        ran[s] = true;
        ++n;
        runProcessorSlot<N>(g, slots[s], flags[s], block, scratch[s].ch);
    }
    if (n == 0)
        return 0;
    const float w = 1.f / static_cast<float>(n);
    for (int c = 0; c < 2; ++c)
        std::fill(block[c], block[c] + N, 0.f);
    for (int s = 0; s < count; ++s)
    {
        if (!ran[s])
            continue;
        const float* right = flags[s] ? scratch[s].ch[0] : scratch[s].ch[1];
        for (int i = 0; i < N; ++i)
        {
            block[0][i] += w * scratch[s].ch[0][i];
            block[1][i] += w * right[i];
        }
    }
    return n;
}

/// Slots a and b in parallel on the block, in place.
template <int N> void runProcessorPairInParallel(Group& g, int a, int b, bool& mono, Channels block)
{
    const int slots[2]{a, b};
    bool flags[2]{};
    const bool firstRan = takesPart(g, a);
    if (runSlotsIntoAverage<N>(g, slots, 2, mono, block, flags) == 0)
        return;
    mono = firstRan ? false : flags[1];
}

template <int N> void routeLinear(Group& g, bool& mono, Channels block)
{
    for (int k = 0; k < 4; ++k)
        runProcessorSlot<N>(g, k, mono, block, block);
}

template <int N> void routeSer2(Group& g, bool& mono, Channels block)
{
    if (takesPart(g, 0) || takesPart(g, 1))
        runProcessorPairInParallel<N>(g, 0, 1, mono, block);
    if (takesPart(g, 2) || takesPart(g, 3))
        runProcessorPairInParallel<N>(g, 2, 3, mono, block);
}

template <int N> void routeSer3(Group& g, bool& mono, Channels block)
{
    runProcessorSlot<N>(g, 0, mono, block, block);
    if (takesPart(g, 1) || takesPart(g, 2))
        runProcessorPairInParallel<N>(g, 1, 2, mono, block);
    runProcessorSlot<N>(g, 3, mono, block, block);
}

template <int N> void routePar1(Group& g, bool& mono, Channels block)
{
    const int slots[4]{0, 1, 2, 3};
    bool flags[4]{};
    if (runSlotsIntoAverage<N>(g, slots, 4, mono, block, flags) > 0)
        mono = false;
}

template <int N> void routePar2(Group& g, bool& mono, Channels block)
{
    const bool aRuns = takesPart(g, 0) || takesPart(g, 1);
    const bool bRuns = takesPart(g, 2) || takesPart(g, 3);
    if (!aRuns && !bRuns)
        return;
    Block a{};
    Block b{};
    bool monoA = mono;
    bool monoB = mono;
    if (aRuns)
    {
        for (int c = 0; c < 2; ++c)
            std::copy(block[c], block[c] + N, a.ch[c]);
        runProcessorSlot<N>(g, 0, monoA, a.ch, a.ch);
        runProcessorSlot<N>(g, 1, monoA, a.ch, a.ch);
    }
    if (bRuns)
    {
        for (int c = 0; c < 2; ++c)
            std::copy(block[c], block[c] + N, b.ch[c]);
        runProcessorSlot<N>(g, 2, monoB, b.ch, b.ch);
        runProcessorSlot<N>(g, 3, monoB, b.ch, b.ch);
    }
    const bool halve = aRuns && bRuns;
    for (int c = 0; c < 2; ++c)
    {
        const float w = halve && (c == 0 || !mono) ? 0.5f : 1.f;
        for (int i = 0; i < N; ++i)
            block[c][i] = (a.ch[c][i] + b.ch[c][i]) * w;
    }
}

template <int N> void routePar3(Group& g, bool& mono, Channels block)
{
    const int slots[3]{0, 1, 2};
    bool flags[3]{};
    if (runSlotsIntoAverage<N>(g, slots, 3, mono, block, flags) > 0)
        mono = (flags[0] && flags[1]) ? flags[2] : false;
    runProcessorSlot<N>(g, 3, mono, block, block);
}

/// Runs the group's routing path `path` over the block; 6 (bypass) and unknown paths do nothing.
template <int N> void runRoutingPath(Group& g, int path, Channels block)
{
    bool mono{false};
    switch (path)
    {
    case 0:
        routeLinear<N>(g, mono, block);
        break;
    case 1:
        routeSer2<N>(g, mono, block);
        break;
    case 2:
        routeSer3<N>(g, mono, block);
        break;
    case 3:
        routePar1<N>(g, mono, block);
        break;
    case 4:
        routePar2<N>(g, mono, block);
        break;
    case 5:
        routePar3<N>(g, mono, block);
        break;
    default:
        break;
    }
}
} // namespace klvn::engine::group_routing

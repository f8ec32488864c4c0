/*
 * klvn::modulation::RoutingMatrix<Config>: the runtime of one owner's routing table (a group's
 * or a voice's): the rows prepared into bound row states, and their evaluation once per block.
 *
 * Binding (done by the owner before `prepare`): every source the owner offers is bound to the
 * location of its value (`bindSource`); after `prepare`, every target the owner offers registers
 * the location of its unmodulated value (`bindBaseValue`, optionally with the target's range),
 * and reads back where its modulated value lives (`valuePointer`).
 *
 * Each row: v = source (through its lag), times the via source (through its lag) when there is
 * one, shaped by the row's curve when there is one, then applied to the target with the row's
 * depth, additively (t + d v) or multiplicatively (the target's position in its range scaled by
 * d min(|v|, 1) + 1 - d for d > 0, d min(|v|, 1) + 1 otherwise), then clamped to the range.
 * Rows targeting another row's depth ('gelf' / 'self', index = row) run first, so the other row
 * sees the modulated depth in the same block.
 *
 * Ranges: a target bound without a range is unbounded (the whole float range, so negative
 * targets such as pan are reachable); the multiplicative rule then scales the value itself.
 * Only the states the last preparation assigned are evaluated.
 *
 * Threads: `prepare` and the binding calls run while the audio thread cannot evaluate the same
 * matrix; `evaluate` runs on the audio thread and allocates nothing.
 */
#pragma once

#include <array>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>

#include <nxa/basic_blocks/mod_matrix/FixedMap.h>
#include <nxa/basic_blocks/mod_matrix/RoutingTable.h>

#include "modulation/MatrixBindingSets.h"
#include "modulation/ModulationCurves.h"
#include "modulation/ModulationShared.h"

namespace klvn::modulation
{
struct RoutingLag
{
    enum Mode : int32_t
    {
        none = 0,
        onePole = 1,
        linear = 2
    };
    int32_t mode{none};
    float input{0.f}, output{0.f};
    float alpha{0.004f}, beta{0.996f};
    float current{0.f}, target{0.f}, step{0.f};
    float stepCount{1.f}, stepCountInv{1.f};
    bool moving{false};

    /// Sets the lag up for `lagMs` milliseconds at `blockRate` blocks per second, starting at
    /// `present` so that a fresh row does not glide from zero.
    void setUp(int16_t lagMs, bool exponential, double blockRate, float present) noexcept
    {
        *this = RoutingLag{};
        if (lagMs < 1)
            return;
        const double blocks = lagMs * 0.001 * blockRate;
        if (exponential)
        {
            const double f = std::exp(-2.0 * std::numbers::pi / blocks);
            alpha = static_cast<float>(1.0 - f);
            beta = 1.f - alpha;
            mode = onePole;
            input = output = present;
        }
        else
        {
            mode = linear;
            stepCount = static_cast<float>(blocks);
            stepCountInv = 1.f / stepCount;
            current = target = present;
        }
    }

    float run(float v) noexcept
    {
        switch (mode)
        {
        case onePole:
            input = v;
            output = v * alpha + output * beta;
            return output;
        case linear:
            if (v != target)
            {
                target = v;
                step = (v - current) * stepCountInv;
                moving = true;
            }
            if (moving)
            {
                if (std::fabs(step) > std::fabs(current - target))
                {
                    current = target;
                    step = 0.f;
                    moving = false;
                }
                else
                {
                    current += step;
                }
            }
            return current;
        default:
            return v;
        }
    }
};

/// The inline room of a matrix kind's source and target maps: the kind's own
/// `sourceMapCapacity` and `targetMapCapacity` when it names them (room for every endpoint it
/// offers, so a first binding never allocates), else 64 and 128.
template <typename Config> constexpr std::size_t sourceMapCapacityOf() noexcept
{
    if constexpr (requires { Config::sourceMapCapacity; })
        return Config::sourceMapCapacity;
    else
        return 64;
}
template <typename Config> constexpr std::size_t targetMapCapacityOf() noexcept
{
    if constexpr (requires { Config::targetMapCapacity; })
        return Config::targetMapCapacity;
    else
        return 128;
}

template <typename Config> struct RoutingMatrix
{
    using Table = nxa::basic_blocks::mod_matrix::RoutingTable<Config>;
    using Routing = typename Table::Routing;
    using SourceIdentifier = shared::SourceIdentifier;
    using TargetIdentifier = shared::TargetIdentifier;
    static constexpr std::size_t rows{Config::maxRoutings};

    struct RowState
    {
        const Routing* row{nullptr};
        const float* source{nullptr};
        const float* via{nullptr};
        const float* depth{nullptr};
        float* target{nullptr};
        float scale{1.f};
        bool targetsDepth{false};
        float upper{FLT_MAX};
        float lower{-FLT_MAX};
        const ModulationCurves::CurveFn* curve{nullptr};
        int32_t applicationMode{0};
        RoutingLag sourceLag, viaLag;
    };

    struct Bounds
    {
        float lower{-FLT_MAX};
        float upper{FLT_MAX};
    };

    std::array<RowState, rows> states{};
    /// Number of states the last preparation assigned (0..rows).
    std::size_t preparedCount{0};
    std::array<std::size_t, rows> order{};
    /// The state of each row, or -1 when the row has neither a source nor a target.
    std::array<int32_t, rows> stateOfRow{};
    std::array<float, rows> modulatedValues{};
    MatrixBindingSets sets;

    /// Clears every binding (sources and base values).
    void unbindAll() noexcept
    {
        sources.clear();
        baseValues.clear();
        usedBaseCount = 0;
    }
    void bindSource(const SourceIdentifier& id, const float* location)
    {
        sources.insertOrFind(id) = location;
    }
    bool isSourceBound(const SourceIdentifier& id) const noexcept { return sources.contains(id); }
    bool isBaseValueBound(const TargetIdentifier& id) const noexcept
    {
        return baseValues.contains(id);
    }

    /// Registers the unmodulated value of `id`. When a row targets it, its range is applied to
    /// that row's result and the base value is copied into the modulated slot every block.
    void bindBaseValue(const TargetIdentifier& id, float* location, Bounds range = {})
    {
        baseValues.insertOrFind(id) = location;
        const auto* index = sets.targetIndex.find(id);
        if (!index)
            return;
        const auto slot = static_cast<std::size_t>(index->value);
        for (std::size_t s = 0; s < preparedCount; ++s)
            if (states[s].target == &modulatedValues[slot])
            {
                states[s].lower = range.lower;
                states[s].upper = range.upper;
            }
        for (std::size_t i = 0; i < usedBaseCount; ++i)
            if (usedBase[i].slot == slot)
            {
                usedBase[i].location = location;
                return;
            }
        if (usedBaseCount < rows)
            usedBase[usedBaseCount++] = {slot, location};
    }

    /// Where the owner reads target `id`: its modulated value when a prepared row drives it,
    /// else `base`.
    const float* valuePointer(const TargetIdentifier& id, const float* base) const noexcept
    {
        if (const auto* index = sets.targetIndex.find(id))
            return &modulatedValues[static_cast<std::size_t>(index->value)];
        return base;
    }
    bool isTargeted(const TargetIdentifier& id) const noexcept
    {
        return sets.targetIndex.contains(id);
    }

    /// Prepares the rows into states: lag coefficients for `sampleRate` / `blockSize` blocks per
    /// second, the curves, the depth redirections and the evaluation order. Sources must be
    /// bound already; target base values are bound afterwards.
    void prepare(const Table& table, double sampleRate, int blockSize)
    {
        surveyRoutingRows(sets, table.routes);
        usedBaseCount = 0;
        const double blockRate = sampleRate / static_cast<double>(blockSize);
        std::size_t n{0};
        std::array<std::size_t, rows> depthTargetStates{};
        std::size_t depthTargetCount{0};
        for (std::size_t r = 0; r < rows; ++r)
        {
            const auto& row = table.routes[r];
            stateOfRow[r] = -1;
            if (!row.source && !row.target)
                continue;
            auto& st = states[n];
            st = RowState{};
            stateOfRow[r] = static_cast<int32_t>(n);
            ++n;
            if (!row.source || !row.target)
                continue;
            const auto* src = sources.find(*row.source);
            const auto* index = sets.targetIndex.find(*row.target);
            if (!src || !src->value || !index)
                continue;
            st.source = src->value;
            st.sourceLag.setUp(row.sourceLagMS, row.sourceLagExp, blockRate, *st.source);
            if (row.sourceVia)
            {
                if (const auto* via = sources.find(*row.sourceVia); via && via->value)
                {
                    st.via = via->value;
                    st.viaLag.setUp(row.sourceViaLagMS, row.sourceViaLagExp, blockRate, *st.via);
                }
            }
            if (row.target->gid == Config::rowDepthTargetGroup)
            {
                st.targetsDepth = true;
                depthTargetStates[depthTargetCount++] = n - 1;
            }
            st.depth = &row.depth;
            st.row = &row;
            st.curve = row.curve ? lookupCurve(*row.curve) : nullptr;
            st.applicationMode = row.applicationMode;
            st.target = &modulatedValues[static_cast<std::size_t>(index->value)];
        }
        preparedCount = n;

        // A depth target names a row by number: that row's state reads the modulated depth, and
        // the row's stored depth is the target's base value.
        for (std::size_t i = 0; i < depthTargetCount; ++i)
        {
            auto& dt = states[depthTargetStates[i]];
            const auto k = dt.row->target->index;
            if (k >= rows || stateOfRow[k] < 0)
                continue;
            auto& driven = states[static_cast<std::size_t>(stateOfRow[k])];
            driven.depth = dt.target;
            bindBaseValue(*dt.row->target, const_cast<float*>(&table.routes[k].depth));
        }

        std::size_t o{0};
        for (std::size_t s = 0; s < n; ++s)
            if (states[s].targetsDepth)
                order[o++] = s;
        for (std::size_t s = 0; s < n; ++s)
            if (!states[s].targetsDepth)
                order[o++] = s;
    }

    /// One block: every driven target starts from its base value, then the rows apply in order.
    void evaluate() noexcept
    {
        modulatedValues.fill(0.f);
        for (std::size_t i = 0; i < usedBaseCount; ++i)
            if (usedBase[i].location)
                modulatedValues[usedBase[i].slot] = *usedBase[i].location;
        for (std::size_t o = 0; o < preparedCount; ++o)
        {
            auto& st = states[order[o]];
            if (!st.source || !st.target || !st.row || !st.row->active)
                continue;
            float v = st.sourceLag.run(*st.source);
            if (st.via)
                v *= st.viaLag.run(*st.via);
            if (st.curve)
                v = (*st.curve)(v);
            const float d = st.depth ? *st.depth : 0.f;
            float t = *st.target;
            if (st.applicationMode == 0)
            {
                t = t + d * st.scale * v;
            }
            else if (st.applicationMode == 1)
            {
                const float m = std::fmin(std::fabs(v), 1.f);
                const float factor = d > 0.f ? d * m + 1.f - d : d * m + 1.f;
                const float range = st.upper - st.lower;
                if (std::isfinite(range))
                    t = ((t - st.lower) / range) * factor * range + st.lower;
                else
                    t = t * factor;
            }
            if (t > st.upper)
                t = st.upper;
            if (t < st.lower)
                t = st.lower;
            *st.target = t;
        }
    }

  private:
    struct UsedBase
    {
        std::size_t slot{0};
        const float* location{nullptr};
    };
    nxa::basic_blocks::mod_matrix::FixedMap<SourceIdentifier, const float*,
                                            sourceMapCapacityOf<Config>()>
        sources;
    nxa::basic_blocks::mod_matrix::FixedMap<TargetIdentifier, float*, targetMapCapacityOf<Config>()>
        baseValues;
    std::array<UsedBase, rows> usedBase{};
    std::size_t usedBaseCount{0};
};
} // namespace klvn::modulation

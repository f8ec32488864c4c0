/*
 * klvn::modulation::RoutingMatrix<Config> (also reachable as
 * nxa::basic_blocks::mod_matrix::RuntimeMatrix<Config>): the runtime of one owner's routing
 * table (a voice slot's or a group's): the pointers to every source value and target value of
 * the owner, the rows bound to them, and their evaluation once per block.
 *
 * Binding order used by every owner: 1. `attachSourceValue` for every source; 2. `prepare` with
 * the owner's table; 3. `attachTargetBaseValue` for every target, which hands the target's
 * consumer the pointer it reads (the modulated slot when a row names the target, else the
 * unmodulated value); 4. one `process`, so that every slot is valid before the first block.
 *
 * Records: record k belongs to row k. A row takes part when it has a source and a target, its
 * source (and its via, when it has one) is bound and its target has a slot; every distinct
 * target named by a row with both a source and a target gets one slot of `modulatedValues`, in
 * order of first appearance (inactive rows included). Each block every slot starts from its
 * target's base value, then the records run, rows that modulate another row's depth ('self' /
 * 'gelf', index = row) first:
 *   v = source (through its lag) x via (through its lag), shaped by the row's curve;
 *   additive (mode 0): s += depth x range x v;
 *   scaling (mode 1): the target's position in its range scaled by 1 - d + d min(|v|, 1) for
 *   d > 0, 1 + d min(|v|, 1) otherwise; other modes apply nothing;
 *   then s is clamped to the target's range. A target without a range is unbounded (the whole
 *   float range, so negative values and negative modulated depths are reachable) and scaling
 *   then scales the value itself. A non-finite result keeps the slot's previous value, and a lag
 *   whose state turned non-finite starts again from its input, so one bad value does not stick.
 *
 * The value maps are open-addressing maps on inline storage sized for every endpoint the owner
 * registers (the engine also enters every registered endpoint, pointing at a shared zero,
 * before the first binding), so binding allocates nothing. `process` reads only the records, the
 * slots and the value pointers.
 *
 * Binding by code (the voice matrix at every voice start, the group matrix when a note wakes its
 * group): `prepareRows` binds the rows with a source look-up the owner gives (by the
 * identifier's code, no map), and `attachTargetsByCode` has the owner's binders visit every
 * target, handing each consumer its pointer; only the targets a row names take their slot, base
 * value and range (the binder also takes `bindBaseValue` and `valuePointer`, for owners that
 * bind targets that way). The result for `process` and for the consumers is the one of steps 1
 * to 3 above; the value maps and `sets` are neither read nor written, so they keep what the last
 * map binding left.
 *
 * Rows moved: when the owner's stored rows are put in another order, `followMovedRows` has every
 * record read its row's switch and depth where the row now stands, so that a matrix bound before
 * the move goes on giving what it gave.
 *
 * Rows edited: a block reads each live row's switch and own depth from a copy in the row's
 * record, not from the owner's stored row. An owner that follows a count of edits
 * (`followRowEdits`: the voice matrix, on the engine's tree generation, which moves after every
 * edit and every write outside one) has the copies taken again in the first `process` after the
 * count moved, and the inputs kept for a steady block hold the count; a matrix that follows none
 * takes them before every block.
 *
 * Metadata collection: with `collectingMetadata` set, `attachTargetBaseValue` binds nothing and
 * records each target's description, current base value and feature flags instead (the
 * serialization thread uses this on a private matrix).
 *
 * Threads: one thread at a time per matrix; binding and `process` run on the audio thread.
 */
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numbers>
#include <optional>
#include <type_traits>

#include <nxa/basic_blocks/mod_matrix/FixedMap.h>
#include <nxa/basic_blocks/mod_matrix/RoutingTable.h>
#include <nxa/basic_blocks/params/ParamMetaData.h>

#include "modulation/MatrixBindingSets.h"
#include "modulation/ModulationCurves.h"
#include "modulation/ModulationShared.h"
#include "modulation/RoutingExtraPayload.h"
#include "utils/MemberMetadata.h"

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

    /// Sets the lag up for `lagMs` milliseconds at `sampleRate` / `blockSize` blocks per
    /// second, starting at `present` so that a fresh row does not glide from zero. A lag of 0 ms
    /// or less is none.
    void setUp(int16_t lagMs, bool exponential, double sampleRate, int blockSize,
               float present) noexcept
    {
        *this = RoutingLag{};
        if (lagMs < 1 || blockSize <= 0)
            return;
        if (exponential)
        {
            const double blocks = lagMs * static_cast<double>(0.001f) * sampleRate / blockSize;
            alpha = static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi / blocks));
            beta = 1.f - alpha;
            mode = onePole;
            input = output = present;
        }
        else
        {
            const double blocks = lagMs * 0.001 * sampleRate / blockSize;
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
            if (!std::isfinite(output))
                output = v;
            output = v * alpha + output * beta;
            return output;
        case linear:
            if (!std::isfinite(current))
            {
                current = target = v;
                step = 0.f;
                moving = false;
            }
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

/// Inline room of a matrix's source and target maps: the Config's `sourceMapCapacity` and
/// `targetMapCapacity` when it names them, else its `endpointMapCapacity` (room for every
/// endpoint the owner registers, below three quarters full, so a first binding never
/// allocates), else 128.
template <typename Config> constexpr std::size_t sourceMapCapacityOf() noexcept
{
    if constexpr (requires { Config::sourceMapCapacity; })
        return Config::sourceMapCapacity;
    else if constexpr (requires { Config::endpointMapCapacity; })
        return Config::endpointMapCapacity;
    else
        return 128;
}
template <typename Config> constexpr std::size_t targetMapCapacityOf() noexcept
{
    if constexpr (requires { Config::targetMapCapacity; })
        return Config::targetMapCapacity;
    else if constexpr (requires { Config::endpointMapCapacity; })
        return Config::endpointMapCapacity;
    else
        return 128;
}

/// Whether a matrix of this Config makes its binding survey (`MatrixBindingSets`) only at its
/// first map binding (`prepare`), in place of holding it inline: the Config's
/// `bindingSetsOnDemand`, false when it names none. For matrices that bind by code where they
/// must not allocate, and by map only off the audio thread.
template <typename Config> constexpr bool bindingSetsOnDemandOf() noexcept
{
    if constexpr (requires { Config::bindingSetsOnDemand; })
        return Config::bindingSetsOnDemand;
    else
        return false;
}

template <typename Config> struct RoutingMatrix
{
    using Table = nxa::basic_blocks::mod_matrix::RoutingTable<Config>;
    using Routing = typename Table::Routing;
    using SourceIdentifier = shared::SourceIdentifier;
    using TargetIdentifier = shared::TargetIdentifier;
    using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;
    using FeatureFlags = shared::TargetFeatureFlags;
    static constexpr std::size_t rows{Config::maxRoutings};
    static_assert(rows < 0xfe, "a slot's index fits the kept record's byte below its markers");
    static_assert(rows < 32, "every slot has a bit in a 32-bit set of slots");

    struct BoundRow
    {
        const Routing* row{nullptr};
        const float* sourceValue{nullptr}; // null: the record is unbound and skipped
        const float* viaValue{nullptr};    // null: no via
        const float* depth{nullptr};       // the row's depth, or a modulated depth slot
        float* targetValue{nullptr};       // a slot of `modulatedValues`
        float range{1.f};
        bool modulatesDepth{false};
        float maximum{FLT_MAX};
        float minimum{-FLT_MAX};
        const ModulationCurves::CurveFn* curve{nullptr};
        /// The curve as a plain function when it is one (every built-in curve): called without
        /// the function object's indirection.
        float (*plainCurve)(float){nullptr};
        int32_t applicationMode{0};
        /// Slot numbers of `targetValue` and of a modulated `depth` (-1: the row's own depth).
        int16_t slot{-1};
        int16_t depthSlot{-1};
        RoutingLag sourceLag, viaLag;
    };

    struct Bounds
    {
        float lower{-FLT_MAX};
        float upper{FLT_MAX};
    };

    template <typename T>
    using TargetMap =
        nxa::basic_blocks::mod_matrix::FixedMap<TargetIdentifier, T, targetMapCapacityOf<Config>()>;
    TargetMap<float*> baseValues;
    TargetMap<const float*> unmodulatedValues;
    nxa::basic_blocks::mod_matrix::FixedMap<SourceIdentifier, const float*,
                                            sourceMapCapacityOf<Config>()>
        sourceValues;
    alignas(64) std::array<float, rows> modulatedValues{};

  private:
    /// What a block reads besides its rows, in the cache lines of the slots: the counts and
    /// where each slot below `slotCount` starts a block (its base value, or zero when it has
    /// none).
    std::size_t slotCount{0};
    std::size_t liveCount{0};
    /// The owner's count of edits (`followRowEdits`) and its value when the live rows last took
    /// their stored rows' switches and depths.
    const std::uint64_t* rowEdits{nullptr};
    std::uint64_t rowsTakenAt{0};
    std::array<const float*, rows> slotStart{};

  public:
    std::array<BoundRow, rows> boundRows{};
    std::array<std::size_t, rows> evaluationOrder{};

  private:
    static constexpr bool setsOnDemand{bindingSetsOnDemandOf<Config>()};
    /// Target survey of the last map preparation: `usedTargets` (targetUsed) and `targetIndex`
    /// (targetSlots); on demand, none (read as empty) until the first.
    std::conditional_t<setsOnDemand, std::unique_ptr<MatrixBindingSets>, MatrixBindingSets> sets{};

  public:
    /// The survey `prepare` fills, made then when the Config asks for it on demand.
    MatrixBindingSets& surveySets()
    {
        if constexpr (setsOnDemand)
        {
            if (!sets)
                sets = std::make_unique<MatrixBindingSets>();
            return *sets;
        }
        else
            return sets;
    }
    /// The survey of the last map preparation: empty before the first.
    const MatrixBindingSets& survey() const noexcept
    {
        if constexpr (setsOnDemand)
        {
            static const MatrixBindingSets none{};
            return sets ? *sets : none;
        }
        else
            return sets;
    }
    /// Whether the survey is held (always, unless made on demand and no map binding ran yet).
    bool holdsSurvey() const noexcept
    {
        if constexpr (setsOnDemand)
            return sets != nullptr;
        else
            return true;
    }
    bool collectingMetadata{false};
    EndpointIdMap<TargetIdentifier, ParamMetaData> targetMetadata;
    EndpointIdMap<TargetIdentifier, float> targetEditorBaseValues;
    EndpointIdMap<TargetIdentifier, FeatureFlags> targetFeatures;
    /// Rows of the last preparation with a source or a target.
    std::size_t preparedCount{0};

    // ---- Sources --------------------------------------------------------------------------------

    /// Enters (or overwrites) the location of a source's current value.
    void attachSourceValue(const SourceIdentifier& id, const float* value)
    {
        sourceValues.insertOrFind(id) = value;
    }
    void bindSource(const SourceIdentifier& id, const float* location)
    {
        attachSourceValue(id, location);
    }
    bool isSourceBound(const SourceIdentifier& id) const noexcept
    {
        return sourceOf(id) != nullptr;
    }
    bool isBaseValueBound(const TargetIdentifier& id) const noexcept
    {
        const auto* e = baseValues.find(id);
        return e && e->value;
    }

    /// Forgets every source and base value binding.
    void unbindAll() noexcept
    {
        sourceValues.clear();
        baseValues.clear();
        unmodulatedValues.clear();
        slotBase.fill(nullptr);
        refreshBaseSlots();
    }

    // ---- Preparation ----------------------------------------------------------------------------

    /// Binds the rows of `table` to the sources attached so far: lags for `sampleRate` /
    /// `blockSize` blocks per second, curves, depth redirections and the evaluation order.
    void prepare(const Table& table, double sampleRate, int blockSize)
    {
        surveyRoutingRows(surveySets(), table.routes);
        prepareRows(table, sampleRate, blockSize,
                    [this](const SourceIdentifier& id) { return sourceOf(id); });
        // The map holds a row-depth target's base value too; every slot starts from the base
        // value the map holds now, and target binding updates them.
        for (std::size_t k = 0; k < rows; ++k)
            if (boundRows[k].sourceValue && boundRows[k].modulatesDepth)
                if (const auto& t = *table.routes[k].target; t.index < rows)
                    baseValues.insertOrFind(t) = const_cast<float*>(&table.routes[t.index].depth);
        for (std::size_t s = 0; s < slotCount; ++s)
        {
            const auto* e = baseValues.find(slotTargets[s]);
            slotBase[s] = e ? e->value : nullptr;
        }
        refreshBaseSlots();
    }

    /// `prepare` without the value maps and `sets`: the rows' sources and vias are found with
    /// `sourceOf(id)` (null: not bound), the targets take dense slots in order of first
    /// appearance among the rows with a source and a target, and a row-depth slot starts from
    /// the stored depth of its row. Every other slot has no base value until
    /// `attachTargetsByCode` gives it one.
    template <typename SourceOf>
    void prepareRows(const Table& table, double sampleRate, int blockSize, SourceOf&& sourceOf)
    {
        slotBase.fill(nullptr);
        slotCount = 0;
        preparedCount = 0;
        std::array<std::size_t, rows> depthRows{};
        std::size_t depthCount{0};
        for (std::size_t k = 0; k < rows; ++k)
        {
            auto& rec = boundRows[k];
            rec = BoundRow{};
            const auto& row = table.routes[k];
            if (row.source || row.target)
                ++preparedCount;
            if (!row.source || !row.target)
                continue;
            std::size_t slot{0};
            while (slot < slotCount && !(slotTargets[slot] == *row.target))
                ++slot;
            if (slot == slotCount)
                slotTargets[slotCount++] = *row.target;
            const float* src = sourceOf(*row.source);
            const float* via = row.sourceVia ? sourceOf(*row.sourceVia) : nullptr;
            if (!src || (row.sourceVia && !via))
                continue;
            bindRow(rec, row, src, via, slot, sampleRate, blockSize);
            if (rec.modulatesDepth)
                depthRows[depthCount++] = k;
        }
        for (std::size_t i = 0; i < depthCount; ++i)
        {
            const auto& t = *table.routes[depthRows[i]].target;
            if (t.index >= rows)
                continue;
            const auto slot = static_cast<std::size_t>(boundRows[depthRows[i]].slot);
            boundRows[t.index].depth = &modulatedValues[slot];
            boundRows[t.index].depthSlot = static_cast<int16_t>(slot);
            slotBase[slot] = &table.routes[t.index].depth;
        }
        // Slots no row names any more read zero, as every slot above `slotCount` does.
        std::fill(modulatedValues.begin() + static_cast<std::ptrdiff_t>(slotCount),
                  modulatedValues.end(), 0.f);
        refreshBaseSlots();
        orderRecords();
    }

    // ---- Targets --------------------------------------------------------------------------------

    /// Registers one target of the owner and points `*consumer` at what it must read: the
    /// target's slot when a row names it, else `unmodulatedValue`. The description is
    /// `metadata`, or (when null) the member of `storage` that `baseValue` lies in. Rows on the
    /// target take its range, and add whatever mode they store when it does not accept scaling.
    template <typename Storage>
    void attachTargetBaseValue(const Storage* storage, const TargetIdentifier& target,
                               float* baseValue, const float* unmodulatedValue,
                               const float** consumer, const ParamMetaData* metadata,
                               std::optional<FeatureFlags> features = std::nullopt)
    {
        if (collectingMetadata)
        {
            const ParamMetaData& md = metadata ? *metadata : memberDescription(storage, baseValue);
            targetMetadata.insert_or_assign(target, md);
            targetEditorBaseValues.insert_or_assign(target, baseValue ? *baseValue : 0.f);
            targetFeatures.insert_or_assign(target, features.value_or(FeatureFlags{}));
            return;
        }
        baseValues.insertOrFind(target) = baseValue;
        unmodulatedValues.insertOrFind(target) = unmodulatedValue;
        const auto& used = survey();
        const auto* slot = used.targetIndex.find(target);
        if (consumer)
            *consumer = slot && used.usedTargets.contains(target)
                            ? &modulatedValues[static_cast<std::size_t>(slot->value)]
                            : unmodulatedValue;
        if (!slot)
            return;
        const auto s = static_cast<std::size_t>(slot->value);
        slotBase[s] = baseValue;
        refreshBaseSlots();
        // The description is looked up only for targets a row names: it gives their clamps.
        takeTargetRange(s, metadata ? *metadata : memberDescription(storage, baseValue));
    }

    /// The binder side of `attachTargetsByCode`: takes the place of the matrix in the owner's
    /// target binders (same `attachTargetBaseValue`). A target no row names only has its
    /// consumer set; a 256-bit filter of the slots' targets keeps that to a few operations.
    struct TargetBinder
    {
        RoutingMatrix& m;
        std::array<std::uint64_t, 4> filter{};

        static std::uint32_t filterBit(const TargetIdentifier& id) noexcept
        {
            return (id.gid * 0x9E3779B1u ^ id.tid * 0x85EBCA77u ^ id.index * 0xC2B2AE3Du) >> 24;
        }
        void mark(const TargetIdentifier& id) noexcept
        {
            const auto b = filterBit(id);
            filter[b >> 6] |= std::uint64_t{1} << (b & 63u);
        }
        bool mayHold(const TargetIdentifier& id) const noexcept
        {
            const auto b = filterBit(id);
            return (filter[b >> 6] >> (b & 63u)) & 1u;
        }

        /// Whether a row names a target of group code `gid` and instance `index` (a family of
        /// targets, such as one envelope's).
        bool namesFamily(std::uint32_t gid, std::uint32_t index) const noexcept
        {
            for (std::size_t s = 0; s < m.slotCount; ++s)
                if (m.slotTargets[s].gid == gid && m.slotTargets[s].index == index)
                    return true;
            return false;
        }

        /// The slot of `target`, or `slotCount` when no row names it.
        std::size_t slotOf(const TargetIdentifier& target) const noexcept
        {
            std::size_t s{m.slotCount};
            if (mayHold(target))
                for (s = 0; s < m.slotCount && !(m.slotTargets[s] == target); ++s)
                {
                }
            return s;
        }

        template <typename Storage>
        void attachTargetBaseValue(const Storage* storage, const TargetIdentifier& target,
                                   float* baseValue, const float* unmodulatedValue,
                                   const float** consumer, const ParamMetaData* metadata,
                                   std::optional<FeatureFlags> = std::nullopt)
        {
            const std::size_t s = slotOf(target);
            if (s == m.slotCount)
            {
                if (consumer)
                    *consumer = unmodulatedValue;
                return;
            }
            if (consumer)
                *consumer = &m.modulatedValues[s];
            m.slotBase[s] = baseValue;
            m.takeTargetRange(s, metadata ? *metadata : memberDescription(storage, baseValue));
        }

        /// As the matrix's `bindBaseValue`: rows on `id` take `range` as their clamps (range
        /// factor and application mode as bound).
        void bindBaseValue(const TargetIdentifier& id, float* location, Bounds range = {})
        {
            const std::size_t s = slotOf(id);
            if (s == m.slotCount)
                return;
            m.slotBase[s] = location;
            m.takeBounds(s, range);
        }
        /// As the matrix's `valuePointer`: the slot of `id` when a row names it, else `base`.
        const float* valuePointer(const TargetIdentifier& id, const float* base) const noexcept
        {
            const std::size_t s = slotOf(id);
            return s == m.slotCount ? base : &m.modulatedValues[s];
        }
    };

    /// The target half of a binding by code, after `prepareRows`: `visit(binder)` hands every
    /// target of the owner to `binder.attachTargetBaseValue`, as the owner's binders hand them
    /// to the matrix. Consumers of targets that no row names read their unmodulated values.
    template <typename Visit> void attachTargetsByCode(Visit&& visit)
    {
        TargetBinder binder{*this, {}};
        for (std::size_t s = 0; s < slotCount; ++s)
            binder.mark(slotTargets[s]);
        visit(binder);
        refreshBaseSlots();
    }

    /// Registers the unmodulated value of `id` with an optional range for rows on it (range
    /// factor 1 for additive rows).
    void bindBaseValue(const TargetIdentifier& id, float* location, Bounds range = {})
    {
        baseValues.insertOrFind(id) = location;
        unmodulatedValues.insertOrFind(id) = location;
        const auto* index = survey().targetIndex.find(id);
        if (!index)
            return;
        const auto slot = static_cast<std::size_t>(index->value);
        slotBase[slot] = location;
        refreshBaseSlots();
        takeBounds(slot, range);
    }

    /// Where the owner reads target `id`: its slot when a prepared row drives it, else `base`.
    const float* valuePointer(const TargetIdentifier& id, const float* base) const noexcept
    {
        if (const auto* index = survey().targetIndex.find(id))
            return &modulatedValues[static_cast<std::size_t>(index->value)];
        return base;
    }
    /// No prepared row has a source and a target, so no target has a slot: a binding by code
    /// points every consumer at its unmodulated value, and `process` changes nothing that any
    /// consumer reads.
    bool drivesNoTarget() const noexcept { return slotCount == 0; }
    bool isTargeted(const TargetIdentifier& id) const noexcept
    {
        return survey().targetIndex.contains(id);
    }

    // ---- Rows moved -----------------------------------------------------------------------------

    /// The owner's stored rows were put in another order, the row that stood at place k now
    /// standing at `newPlace[k]` (a permutation of 0..rows-1). Every record keeps what it was bound
    /// with (its source, via, target slot, curve, lags and their state, its place in the
    /// evaluation order) and reads its row's switch and depth, and a row-depth slot starts from its
    /// row's stored depth, where the row now stands: the slots come out as they would have without
    /// the move. The inputs kept for the steady block lie at the rows' old places, so they are
    /// forgotten. Nothing is bound again, the value maps are left as they are (a binding by code
    /// reads none of them), and nothing allocates.
    void followMovedRows(const Table& table,
                         const std::array<std::uint8_t, rows>& newPlace) noexcept
    {
        const auto moved = [&](const Routing* row) noexcept -> const Routing*
        {
            for (std::size_t k = 0; k < rows; ++k)
                if (row == &table.routes[k])
                    return &table.routes[newPlace[k]];
            return row;
        };
        for (auto& rec : boundRows)
        {
            if (!rec.row)
                continue;
            rec.row = moved(rec.row);
            if (rec.depthSlot < 0)
                rec.depth = &rec.row->depth;
        }
        for (std::size_t s = 0; s < slotCount; ++s)
            for (std::size_t k = 0; k < rows; ++k)
                if (slotBase[s] == &table.routes[k].depth)
                {
                    slotBase[s] = &table.routes[newPlace[k]].depth;
                    break;
                }
        refreshBaseSlots();
        listLiveRows();
        kept.complete = false;
    }

    // ---- Evaluation -----------------------------------------------------------------------------

    /// One block: every slot starts from its base value, then the live rows apply in order.
    /// Only the slots below `slotCount` and the rows listed at binding are touched: the slots
    /// above it hold zero since the last preparation, and no consumer reads them. A row at depth
    /// 0 is passed by where it would leave its slot as it is (`addsNothing`), as the rows an
    /// import adds for controllers nobody moves mostly are.
    void process() noexcept
    {
        takeRowSettingsIfEdited();
        float* const slots = modulatedValues.data();
        for (std::size_t s = 0; s < slotCount; ++s)
            slots[s] = *slotStart[s];
        for (std::size_t i = 0; i < liveCount; ++i)
        {
            const LiveRow& rec = liveRows[i];
            if (rec.atDepthZero && addsNothing(rec, slots[rec.slot]))
                continue;
            applyRow(rec, slots);
        }
    }
    void evaluate() noexcept { process(); }
    /// The one block of `process` for the slot `keepInputsBut` let move, while the inputs it
    /// kept hold (`inputsAsKept`: no edit since, so the live rows' switches and depths are
    /// current): that slot from its start through its rows, in their order; every other slot
    /// would take the value it holds, from the same inputs. A slot of one plain additive row
    /// takes that row's arithmetic on the values kept with it (`keepMovingRow`).
    [[gnu::always_inline]] void processMovingSlot() noexcept
    {
        float* const slots = modulatedValues.data();
        if (kept.movingRowKept)
        {
            slots[kept.movingSlot] = keptRowValue(kept.firstRow, *kept.firstRow.source);
            return;
        }
        slots[kept.movingSlot] = *kept.movingStart;
        for (std::uint32_t m = kept.movingRows; m != 0; m &= m - 1)
            applyRow(liveRows[static_cast<std::size_t>(std::countr_zero(m))], slots);
    }
    /// processMovingSlot for a block whose moving source, the one `keepInputsBut` was given,
    /// holds `moving`: the kept row (which reads it) takes the value as it is passed, without
    /// reading back the source's store. Returns the moving slot's value.
    [[gnu::always_inline]] float processMovingSlotFrom(float moving) noexcept
    {
        if (kept.movingRowKept) [[likely]]
        {
            const float s = keptRowValue(kept.firstRow, moving);
            modulatedValues[kept.movingSlot] = s;
            return s;
        }
        processMovingSlot();
        return modulatedValues[kept.movingSlot];
    }

    /// Forgets the inputs kept for the last record (the recorded values stay).
    void forgetKeptInputs() noexcept { kept.complete = false; }
    /// Keeps the slots' values of this block (`recordedValues`), for `valuesAsRecorded`; the
    /// inputs kept for the last record are forgotten.
    void recordValues() noexcept
    {
        kept.complete = false;
        std::memcpy(recordedValues.data(), modulatedValues.data(), sizeof(float) * slotCount);
    }
    /// Every slot holds the value `recordValues` kept, bit for bit: whatever the rows' sources
    /// did since, every consumer reads what it read then.
    bool valuesAsRecorded() const noexcept { return slotsAsRecorded(0, slotCount); }
    /// The same for every slot but `moving`, whose consumer follows it as it moves.
    bool valuesAsRecordedBut(std::size_t moving) const noexcept
    {
        const std::size_t before = std::min(moving, slotCount);
        return slotsAsRecorded(0, before) &&
               (moving >= slotCount || slotsAsRecorded(moving + 1, slotCount));
    }
    /// The slot whose value `consumer` points at, or -1 when it reads no slot.
    std::ptrdiff_t slotRead(const float* consumer) const noexcept
    {
        const auto at = reinterpret_cast<std::uintptr_t>(consumer);
        const auto first = reinterpret_cast<std::uintptr_t>(modulatedValues.data());
        if (at < first || at >= first + sizeof(float) * slotCount || (at - first) % sizeof(float))
            return -1;
        return static_cast<std::ptrdiff_t>((at - first) / sizeof(float));
    }
    std::array<float, rows> recordedValues{};

    /// Inputs that lie in the bytes from `first` up to `end`, which the owner knows to hold for
    /// as long as a record is asked (none by default).
    struct HeldInputs
    {
        const void* first{nullptr};
        const void* end{nullptr};
        bool holds(const void* at) const noexcept
        {
            const auto a = reinterpret_cast<std::uintptr_t>(at);
            return a >= reinterpret_cast<std::uintptr_t>(first) &&
                   a < reinterpret_cast<std::uintptr_t>(end);
        }
    };
    /// Keeps every value the last `process` read (each slot's start, each live row's source and
    /// via), for `inputsAsKept`; nothing the rows read has moved since that `process`. The rows'
    /// switches and depths are the live rows' own copies, current while the owner's count of
    /// edits holds: its low 32 bits are kept with the inputs (a matrix with live rows that
    /// follows no count keeps nothing). Nothing is kept when the rows could give other slots from
    /// the same values (a lag, whose state moves on its own, or a curve held as a function object)
    /// or read more values than the record holds.
    void keepInputs() noexcept { keepInputsBut(rows, nullptr); }
    /// The same but for `movingSource`, which only rows on slot `movingSlot` read: that slot
    /// follows it block by block (`processMovingSlot`) while the other inputs hold. Nothing is
    /// kept when a row on another slot reads it (as its source or via) or when a row's depth is
    /// the moving slot.
    /// An input that lies in `held` is not kept: the owner knows it holds for as
    /// long as the record is asked, so the compare need not read it.
    /// Out of line: it runs only after a block that evaluated the rows, and in line its body
    /// would crowd the voice's block, which takes the steady blocks' matrix calls in line.
    [[gnu::noinline]] void keepInputsBut(std::size_t movingSlot, const float* movingSource,
                                         HeldInputs held = {}) noexcept
    {
        const bool follows = movingSlot < slotCount;
        kept.movingSlot = static_cast<std::uint8_t>(follows ? movingSlot : 0);
        kept.movingStart = follows ? slotStart[movingSlot] : &noBase;
        keepInputsFor(follows ? 1u << movingSlot : 0u,
                      follows ? kept.movingSlot : KeptInputs::noFollowedSlot,
                      MovingSources{movingSource, nullptr, nullptr}, held);
    }
    /// The same for the slots of the set `movingSlots` (bit s: slot s), which follow
    /// `movingSource` (and `secondSource` and `thirdSource`, when given: sources that move apart,
    /// such as an LFO and an envelope, or two LFOs and an envelope) together
    /// (`processMovingSlots`): no row on another slot reads any of them, and no row's depth is
    /// one of the slots. Those of them whose rows read none hold their values while the kept
    /// inputs do, so only the others are evaluated.
    [[gnu::noinline]] void keepInputsButSlots(std::uint32_t movingSlots, const float* movingSource,
                                              const float* secondSource = nullptr,
                                              const float* thirdSource = nullptr) noexcept
    {
        kept.movingSlot = 0;
        kept.movingStart = &noBase;
        std::uint32_t moving = movingSlots & ((std::uint32_t{1} << slotCount) - 1u);
        const MovingSources sources{movingSource, secondSource, thirdSource};
        std::uint32_t read{0};
        for (std::size_t i = 0; i < liveCount; ++i)
        {
            const LiveRow& rec = liveRows[i];
            const float* via = (rec.extras & hasVia) ? boundRows[rec.record].viaValue : nullptr;
            if (sources.reads(rec.sourceValue, via))
                read |= std::uint32_t{1} << static_cast<unsigned>(rec.slot);
        }
        // A slot left out is kept as any other: a row on it that reads a source leaves
        // nothing kept.
        keepInputsFor(moving & read, KeptInputs::severalFollowedSlots, sources, {});
        kept.followedSlots = movingSlots;
        keepSlotRows();
    }
    /// The inputs `keepInputsButSlots` kept for the set `movingSlots` hold: `processMovingSlots`
    /// gives the slots `process` would.
    [[gnu::always_inline]] bool inputsAsKeptButSlots(std::uint32_t movingSlots) const noexcept
    {
        return kept.complete && kept.followedSlot == KeptInputs::severalFollowedSlots &&
               kept.followedSlots == movingSlots && keptValuesHold();
    }
    /// The one block of `process` for the slots `keepInputsButSlots` let move, while the inputs
    /// it kept hold: each of them from its start through its rows, in their order (no row on
    /// one of them reads another slot); every other slot would take the value it holds.
    [[gnu::always_inline]] void processMovingSlots() noexcept
    {
        float* const slots = modulatedValues.data();
        // Slots of one plain additive row each take that row's arithmetic on the values kept
        // with it (`keepSlotRows`).
        if (const std::size_t n = kept.slotRowCount; n != 0)
        {
            const auto& first = kept.firstRow;
            slots[kept.slotRowSlots[0]] = keptRowValue(first, *first.source);
            for (std::size_t k = 1; k < n; ++k)
                slots[kept.slotRowSlots[k]] =
                    keptRowValue(kept.laterRows[k - 1], *kept.laterRows[k - 1].source);
            return;
        }
        for (std::uint32_t m = kept.movingSlots; m != 0; m &= m - 1)
        {
            const auto s = static_cast<std::size_t>(std::countr_zero(m));
            slots[s] = *slotStart[s];
        }
        if (kept.movingRows != 0)
            applyMovingRows(slots);
    }
    /// The rows on the moving slots of `processMovingSlots`, in their order: out of its line,
    /// which a record whose followed slots no row moves passes (their rows' registers would
    /// otherwise be saved around the empty loop in every block).
    [[gnu::noinline]] void applyMovingRows(float* slots) noexcept
    {
        for (std::uint32_t m = kept.movingRows; m != 0; m &= m - 1)
            applyRow(liveRows[static_cast<std::size_t>(std::countr_zero(m))], slots);
    }

  private:
    /// The one or two sources a kept record's moving slots follow (the second null for one).
    struct MovingSources
    {
        const float* first{nullptr};
        const float* second{nullptr};
        const float* third{nullptr};
        bool is(const float* at) const noexcept
        {
            return at == first || (second && at == second) || (third && at == third);
        }
        /// Whether a row with this source and via (null without one) reads a moving source.
        bool reads(const float* source, const float* via) const noexcept
        {
            return is(source) || (via && is(via));
        }
    };
    /// `keepInputsBut`'s record for the moving slots `moving` (bit s: slot s), marked
    /// `followed`, without the inputs that lie in `held`.
    void keepInputsFor(std::uint32_t moving, std::uint8_t followed, MovingSources sources,
                       HeldInputs held) noexcept
    {
        const float* const movingSource = sources.first;
        kept.complete = false;
        kept.followedSlot = followed;
        kept.movingSlots = moving;
        kept.movingRowKept = false;
        kept.slotRowCount = 0;
        kept.movingRows = 0;
        const auto isMoving = [moving](std::int16_t slot)
        { return slot >= 0 && ((moving >> static_cast<unsigned>(slot)) & 1u) != 0; };
        std::size_t n{0};
        const auto keep = [&](const auto* at)
        {
            if (held.holds(at))
                return true;
            if (n == KeptInputs::capacity)
                return false;
            kept.place(n++, at);
            return true;
        };
        // Live rows read their copies of the rows' switches and depths, current while the count
        // of edits holds: its low word (the first four bytes on a little-endian machine) is kept.
        // Without live rows nothing is (a voice whose matrix drives no target keeps nothing).
        if (liveCount > 0)
        {
            if (!rowEdits)
                return;
            takeRowSettingsIfEdited();
            const auto* editsLow = reinterpret_cast<const unsigned char*>(rowEdits) +
                                   (std::endian::native == std::endian::big ? 4 : 0);
            if (!keep(editsLow))
                return;
        }
        for (std::size_t s = 0; s < slotCount; ++s)
            if (!keep(slotStart[s]))
                return;
        for (std::size_t i = 0; i < liveCount; ++i)
        {
            const LiveRow& rec = liveRows[i];
            const float* via = (rec.extras & hasVia) ? boundRows[rec.record].viaValue : nullptr;
            const bool onMoving = isMoving(rec.slot);
            // A row on a moving slot whose depth is another slot would read that slot's
            // value at its place among the rows, not the value the slot ends the block with.
            if ((rec.extras & ~hasVia) != 0 || isMoving(rec.depthSlot) ||
                (onMoving && rec.depthSlot >= 0) ||
                (!onMoving && sources.reads(rec.sourceValue, via)))
                return;
            if (onMoving)
                kept.movingRows |= 1u << i;
            if ((!sources.is(rec.sourceValue) && !keep(rec.sourceValue)) ||
                (via && !sources.is(via) && !keep(via)))
                return;
        }
        kept.count = static_cast<std::uint8_t>(n);
        // The places below `unrolled` that hold no input read a word that never moves, so the
        // compare reads them all without counting.
        for (; n < KeptInputs::unrolled; ++n)
            kept.place(n, &KeptInputs::unmovingWord);
        keepMovingRow(movingSource);
        kept.complete = true;
    }

  public:
    /// Inputs are kept since the last `recordValues`, and every one holds its bits still: the
    /// rows' records change only with a new binding (and their switches and depths only with
    /// an edit, which moves the count of edits kept with the inputs), so `process` would give
    /// the slots it gave when they were kept. The first `unrolled` places are compared without a
    /// loop (most records hold no more: the count of edits, a slot's start or two and a source),
    /// the first two alone when the record holds no more (a moving slot's count of edits and
    /// start), the rest one by one.
    [[gnu::always_inline]] bool inputsAsKept() const noexcept
    {
        if (!kept.complete)
            return false;
        // A matrix without live rows may keep nothing: its steady blocks ask no more.
        return kept.count == 0 || keptValuesHold();
    }
    /// The inputs `keepInputsBut` kept for moving slot `movingSlot` hold: `processMovingSlot`
    /// gives the slots `process` would. A record kept for a moving slot holds at least that
    /// slot's start, so its count is not asked for zero.
    [[gnu::always_inline]] bool inputsAsKeptBut(std::size_t movingSlot) const noexcept
    {
        return kept.complete && kept.followedSlot == movingSlot && keptValuesHold();
    }

  private:
    /// Every kept value holds its bits (the record has at least one: the places below
    /// `unrolled` past its count read a word that never moves).
    [[gnu::always_inline]] bool keptValuesHold() const noexcept
    {
        const std::size_t count = kept.count;
        const auto differs = [](const void* at, std::uint32_t bits)
        { return KeptInputs::bitsAt(at) ^ bits; };
        static_assert(KeptInputs::unrolled == 4);
        std::uint32_t differ = differs(kept.firstAt[0], kept.firstBits[0]) |
                               differs(kept.firstAt[1], kept.firstBits[1]);
        // Places 2 and 3 lie on the record's second line, which a record of two values never
        // reads.
        if (count > 2)
        {
            differ |= differs(kept.thenAt[0], kept.thenBits[0]) |
                      differs(kept.thenAt[1], kept.thenBits[1]);
            for (std::size_t k = KeptInputs::unrolled; k < count; ++k)
            {
                const auto& v = kept.moreValues[k - KeptInputs::unrolled];
                differ |= differs(v.at, v.bits);
            }
        }
        return differ == 0;
    }
    /// What `keepInputs` kept: where each value lies (a float, or the low word of the count of
    /// edits) and its bits.
    struct alignas(64) KeptInputs
    {
        static constexpr std::size_t capacity{24};
        /// Places compared in every record, those past the count reading `unmovingWord`.
        static constexpr std::size_t unrolled{4};
        static constexpr std::uint32_t unmovingWord{0};
        /// `followedSlot` of a record kept for no moving slot (no slot's index: see below).
        static constexpr std::uint8_t noFollowedSlot{0xff};
        /// `followedSlot` of a record kept for a set of moving slots (`movingSlots`).
        static constexpr std::uint8_t severalFollowedSlots{0xfe};
        struct Value
        {
            const void* at{nullptr};
            std::uint32_t bits{0};
        };
        static std::uint32_t bitsAt(const void* at) noexcept
        {
            std::uint32_t bits;
            std::memcpy(&bits, at, sizeof bits);
            return bits;
        }
        /// The moving slot's one row, when it is a plain additive row that is switched on (no
        /// lag, via or curve, its depth not a slot): its slot's start (a kept input) and its
        /// depth (the live row's copy, current while the kept count of edits holds) times its
        /// range, its clamps and its source (the moving one).
        struct MovingRow
        {
            float start{0.f};
            float depthTimesRange{0.f};
            float minimum{0.f};
            float maximum{0.f};
            const float* source{nullptr};
        };
        static constexpr std::size_t slotRowCapacity{3};

        // The first line: what every block of a kept record reads, its flags and its first two
        // values, and the first of the rows it evaluates (so that a record kept for one moving
        // slot with two values reads this line alone).
        bool complete{false};
        std::uint8_t count{0};
        /// The slot `processMovingSlot` evaluates, the same index when the record was kept for
        /// it (`followedSlot`, else `noFollowedSlot`: one compare tells a record kept for a
        /// given slot).
        std::uint8_t movingSlot{0};
        std::uint8_t followedSlot{noFollowedSlot};
        bool movingRowKept{false};
        /// How many rows a record kept for a set of slots holds (0: none), and their slots.
        std::uint8_t slotRowCount{0};
        std::array<std::uint8_t, slotRowCapacity> slotRowSlots{};
        /// For a record kept for a set of slots, the set asked for (of which `movingSlots` holds
        /// those whose rows read the moving source).
        std::uint32_t followedSlots{0};
        std::array<std::uint32_t, 2> firstBits{};
        std::array<const void*, 2> firstAt{};
        /// The rows a kept block evaluates: a record kept for one moving slot holds its row
        /// (`movingRowKept`) here; one kept for a set of slots whose every moving slot has one
        /// row, a plain additive one (at most `slotRowCapacity`), holds the row of
        /// `slotRowSlots[0]` here and the others in `laterRows`.
        MovingRow firstRow{};

        // The second line: values 2 and 3, what a block whose rows are not kept evaluates, and
        // the second row.
        std::array<std::uint32_t, 2> thenBits{};
        std::array<const void*, 2> thenAt{};
        /// The moving slot's live rows (bit i: live row i), the moving slots (bit s: slot s) and
        /// where the moving slot starts a block (its `slotStart`, here so that the moving slot's
        /// block reads no line of the slots' starts), for the blocks whose rows are not kept.
        std::uint32_t movingRows{0};
        std::uint32_t movingSlots{0};
        const float* movingStart{&noBase};
        std::array<MovingRow, slotRowCapacity - 1> laterRows{};
        /// The values past the first `unrolled`.
        std::array<Value, capacity - unrolled> moreValues{};

        /// Keeps value `n` (below `capacity`): where it lies and its bits now.
        void place(std::size_t n, const void* at) noexcept
        {
            const std::uint32_t bits = bitsAt(at);
            if (n < 2)
            {
                firstAt[n] = at;
                firstBits[n] = bits;
            }
            else if (n < unrolled)
            {
                thenAt[n - 2] = at;
                thenBits[n - 2] = bits;
            }
            else
                moreValues[n - unrolled] = {at, bits};
        }
        /// Row `k` of a record kept for a set of slots.
        MovingRow& slotRow(std::size_t k) noexcept { return k == 0 ? firstRow : laterRows[k - 1]; }
    };
    static_assert(offsetof(KeptInputs, firstRow) + sizeof(typename KeptInputs::MovingRow) <= 64,
                  "a record kept for one slot with two values reads one line");
    static_assert(offsetof(KeptInputs, laterRows) + sizeof(typename KeptInputs::MovingRow) <= 128,
                  "a record kept for two slots with four values reads two lines");
    static_assert(offsetof(KeptInputs, movingStart) + sizeof(const float*) <= 128,
                  "a record kept for one slot without its row reads two lines");
    KeptInputs kept{};

    /// Notes each moving slot's row of a record kept for a set of slots when every one of them
    /// has a single row, plain additive, and they are few enough: `processMovingSlots` then
    /// takes each row's arithmetic alone.
    void keepSlotRows() noexcept
    {
        if (!kept.complete || std::popcount(kept.movingRows) > KeptInputs::slotRowCapacity)
            return;
        std::uint32_t seen{0};
        std::size_t n{0};
        for (std::uint32_t m = kept.movingRows; m != 0; m &= m - 1)
        {
            const LiveRow& rec = liveRows[static_cast<std::size_t>(std::countr_zero(m))];
            const auto bit = std::uint32_t{1} << static_cast<unsigned>(rec.slot);
            if ((seen & bit) != 0 || !isPlainAdditive(rec))
                return;
            seen |= bit;
            const auto slot = static_cast<std::size_t>(rec.slot);
            kept.slotRow(n) = movingRowOf(rec, *slotStart[slot]);
            kept.slotRowSlots[n++] = static_cast<std::uint8_t>(slot);
        }
        kept.slotRowCount = static_cast<std::uint8_t>(n);
    }

    /// Notes the moving slot's row for `processMovingSlot` when it is one plain additive row
    /// switched on that reads `movingSource`: what it reads but its source holds while the kept
    /// inputs do (its start is one, its switch and depth follow the kept count of edits), so its
    /// start and its depth times its range (`applyRow`'s first product) hold while they do.
    void keepMovingRow(const float* movingSource) noexcept
    {
        if (kept.followedSlot >= KeptInputs::severalFollowedSlots ||
            std::popcount(kept.movingRows) != 1)
            return;
        const LiveRow& rec = liveRows[static_cast<std::size_t>(std::countr_zero(kept.movingRows))];
        if (!isPlainAdditive(rec) || rec.sourceValue != movingSource)
            return;
        kept.firstRow = movingRowOf(rec, *kept.movingStart);
        kept.movingRowKept = true;
    }
    /// The kept row's slot for its source's value `source`: `applyRow`'s arithmetic for a plain
    /// additive row, its clamps, and the start for a value that is not finite.
    [[gnu::always_inline]] static float keptRowValue(const KeptInputs::MovingRow& r,
                                                     float source) noexcept
    {
        float s = r.start + r.depthTimesRange * source;
        if (s < r.minimum)
            s = r.minimum;
        if (s > r.maximum)
            s = r.maximum;
        // A value that is not finite is rare: the choice is a branch, so the slot's value does
        // not wait for the test (a select would take it through a general register and back).
        if (!std::isfinite(s)) [[unlikely]]
        {
            s = r.start;
#if defined(__x86_64__) || defined(__i386__)
            __asm__("" : "+x"(s));
#endif
        }
        return s;
    }

    /// Slots `from` to `to` (not included) hold the recorded values bit for bit. A voice's
    /// matrix has few slots, so they are compared in line, word by word, in every steady block.
    bool slotsAsRecorded(std::size_t from, std::size_t to) const noexcept
    {
        std::uint32_t differ{0};
        for (std::size_t s = from; s < to; ++s)
            differ |= std::bit_cast<std::uint32_t>(recordedValues[s]) ^
                      std::bit_cast<std::uint32_t>(modulatedValues[s]);
        return differ == 0;
    }
    const float* sourceOf(const SourceIdentifier& id) const noexcept
    {
        const auto* e = sourceValues.find(id);
        return e ? e->value : nullptr;
    }

    template <typename Storage>
    static const ParamMetaData& memberDescription(const Storage* storage, const float* member)
    {
        static const ParamMetaData none{};
        if constexpr (std::is_void_v<Storage>)
        {
            return none;
        }
        else
        {
            if (!storage || !member)
                return none;
            const auto* begin = reinterpret_cast<const char*>(storage);
            const auto* at = reinterpret_cast<const char*>(member);
            if (at < begin || at >= begin + sizeof(Storage))
                return none;
            return memberMetaData<Storage>(*storage, static_cast<std::uint64_t>(at - begin));
        }
    }

    /// Sets up record `rec` for `row`, whose source and via are bound, on target slot `slot`.
    void bindRow(BoundRow& rec, const Routing& row, const float* src, const float* via,
                 std::size_t slot, double sampleRate, int blockSize)
    {
        rec.sourceValue = src;
        rec.sourceLag.setUp(row.sourceLagMS, row.sourceLagExp, sampleRate, blockSize, *src);
        if (via)
        {
            rec.viaValue = via;
            rec.viaLag.setUp(row.sourceViaLagMS, row.sourceViaLagExp, sampleRate, blockSize, *via);
        }
        rec.modulatesDepth = row.target->gid == Config::rowDepthTargetGroup;
        rec.depth = &row.depth;
        rec.row = &row;
        rec.curve = row.curve ? lookupCurve(*row.curve) : nullptr;
        if (rec.curve)
            if (auto* const* plain = rec.curve->template target<float (*)(float)>())
                rec.plainCurve = *plain;
        rec.applicationMode = row.applicationMode;
        rec.slot = static_cast<int16_t>(slot);
        rec.targetValue = &modulatedValues[slot];
    }

    /// Rows on slot `s` take the range of the target's description `md`, and add whatever mode
    /// they store when it does not accept scaling.
    void takeTargetRange(std::size_t s, const ParamMetaData& md) noexcept
    {
        const bool scales = (md.featureBits & 1u) != 0;
        for (auto& rec : boundRows)
            if (rec.targetValue == &modulatedValues[s])
            {
                rec.maximum = md.maximum;
                rec.minimum = md.minimum;
                rec.range = md.maximum - md.minimum;
                if (!scales)
                    rec.applicationMode = 0;
            }
        listLiveRows();
    }

    /// Rows on slot `s` take `range` as their clamps.
    void takeBounds(std::size_t s, Bounds range) noexcept
    {
        for (auto& rec : boundRows)
            if (rec.targetValue == &modulatedValues[s])
            {
                rec.minimum = range.lower;
                rec.maximum = range.upper;
            }
        listLiveRows();
    }

    /// Row-depth records first, then the others; the bound ones in that order are all that
    /// `process` visits.
    void orderRecords() noexcept
    {
        std::size_t o{0};
        for (std::size_t k = 0; k < rows; ++k)
            if (boundRows[k].modulatesDepth)
                evaluationOrder[o++] = k;
        for (std::size_t k = 0; k < rows; ++k)
            if (!boundRows[k].modulatesDepth)
                evaluationOrder[o++] = k;
        liveCount = 0;
        for (const std::size_t k : evaluationOrder)
            if (boundRows[k].sourceValue && boundRows[k].targetValue)
                liveOrder[liveCount++] = static_cast<uint8_t>(k);
        listLiveRows();
    }

    /// What `process` reads of a live record, in evaluation order, in one cache line: the
    /// record's values, with what most rows lack (lags, a via, a curve that is not a plain
    /// function) left in `boundRows` and read only when `extras` says the row has it. The row's
    /// switch and its own depth are copies (`takeRowSettings`), so that a block reads none of
    /// the owner's stored rows.
    struct alignas(64) LiveRow
    {
        const float* sourceValue{nullptr};
        float (*plainCurve)(float){nullptr};
        /// The stored row's depth (read when `depthSlot` is -1) and switch.
        float depth{0.f};
        bool active{false};
        float range{1.f};
        float minimum{-FLT_MAX};
        float maximum{FLT_MAX};
        int16_t applicationMode{0};
        int16_t slot{0};
        int16_t depthSlot{-1};
        uint8_t record{0};
        uint8_t extras{0};
        /// An additive row at depth 0 whose evaluation keeps no state (no lag) and whose depth
        /// is its own: it adds a zero of some sign, or a value that is not finite, which the
        /// slot refuses (`addsNothing`).
        bool atDepthZero{false};
    };
    static_assert(sizeof(LiveRow) == 64);
    /// Whether live row `rec` is one `atDepthZero` marks, as its switch and depth now stand.
    static bool isAtDepthZero(const LiveRow& rec) noexcept
    {
        return rec.applicationMode == 0 && rec.depthSlot < 0 && rec.depth == 0.f &&
               (rec.extras & (sourceLagged | viaLagged)) == 0;
    }
    /// Row `rec`, one `atDepthZero` marks, would leave slot value `s` as it is, bit for bit,
    /// whatever its source and via hold: `s` is no negative zero (which adding a positive zero
    /// would turn positive), and it is within the row's clamps (or not a number, which stays).
    /// Its evaluation keeps no state, so passing it by leaves nothing behind for a later block.
    [[gnu::always_inline]] static bool addsNothing(const LiveRow& rec, float s) noexcept
    {
        return std::bit_cast<std::uint32_t>(s) != 0x80000000u && !(s < rec.minimum) &&
               !(s > rec.maximum);
    }
    /// Live row `rec` is one plain additive row switched on (no lag, via or curve, its depth
    /// not a slot), whose values but its source hold while the kept inputs do.
    static bool isPlainAdditive(const LiveRow& rec) noexcept
    {
        return rec.extras == 0 && !rec.plainCurve && rec.applicationMode == 0 &&
               rec.depthSlot < 0 && rec.active;
    }
    /// Row `rec` as `MovingRow`, its slot starting at `start`.
    static KeptInputs::MovingRow movingRowOf(const LiveRow& rec, float start) noexcept
    {
        return {start, rec.depth * rec.range, rec.minimum, rec.maximum, rec.sourceValue};
    }
    static constexpr uint8_t sourceLagged{1};
    static constexpr uint8_t hasVia{2};
    static constexpr uint8_t viaLagged{4};
    static constexpr uint8_t functionCurve{8};

    /// The source value of live row `rec` through its lag, times its via through its lag,
    /// shaped by its curve: the part of a row's evaluation that `extras` marks.
    [[gnu::noinline]] float withExtras(const LiveRow& rec, float v) noexcept
    {
        BoundRow& b = boundRows[rec.record];
        if (rec.extras & sourceLagged)
            v = b.sourceLag.run(v);
        if (rec.extras & hasVia)
            v *= (rec.extras & viaLagged) ? b.viaLag.run(*b.viaValue) : *b.viaValue;
        if (rec.plainCurve)
            v = rec.plainCurve(v);
        else if (rec.extras & functionCurve)
            v = (*b.curve)(v);
        return v;
    }

    /// One live row of `process` on `slots`: its source (through its extras) applied to its
    /// slot, clamped, a non-finite result keeping the slot's value before it.
    [[gnu::always_inline]] void applyRow(const LiveRow& rec, float* slots) noexcept
    {
        if (!rec.active)
            return;
        float v = *rec.sourceValue;
        if (rec.extras)
            v = withExtras(rec, v);
        else if (rec.plainCurve)
            v = rec.plainCurve(v);
        float& slot = slots[rec.slot];
        const float previous = slot;
        float s = previous;
        const float d = rec.depthSlot >= 0 ? slots[rec.depthSlot] : rec.depth;
        if (rec.applicationMode == 0)
        {
            s = s + d * rec.range * v;
        }
        else if (rec.applicationMode == 1)
        {
            // min(|v|, 1), a NaN source counting as 1 (as fmin would give).
            const float a = std::fabs(v);
            const float t = a < 1.f ? a : 1.f;
            const float f = d > 0.f ? 1.f - d + d * t : 1.f + d * t;
            const float span = rec.maximum - rec.minimum;
            if (std::isfinite(span) && span > 0.f)
                s = ((s - rec.minimum) / span) * f * span + rec.minimum;
            else
                s = s * f;
        }
        if (s < rec.minimum)
            s = rec.minimum;
        if (s > rec.maximum)
            s = rec.maximum;
        slot = std::isfinite(s) ? s : previous;
    }

    /// Copies the live records (`liveOrder`) into `liveRows`; every change of a record's
    /// values after `prepareRows` (a target's range, a mode) lists them again.
    void listLiveRows() noexcept
    {
        // The kept inputs may hold a row's values (`keepMovingRow`).
        kept.complete = false;
        for (std::size_t i = 0; i < liveCount; ++i)
        {
            const BoundRow& b = boundRows[liveOrder[i]];
            LiveRow& r = liveRows[i];
            r.active = b.row->active;
            r.sourceValue = b.sourceValue;
            r.depth = b.depthSlot < 0 ? *b.depth : 0.f;
            r.plainCurve = b.plainCurve;
            r.range = b.range;
            r.minimum = b.minimum;
            r.maximum = b.maximum;
            r.applicationMode = static_cast<int16_t>(b.applicationMode);
            r.slot = b.slot;
            r.depthSlot = b.depthSlot;
            r.record = liveOrder[i];
            r.extras = static_cast<uint8_t>(
                (b.sourceLag.mode != RoutingLag::none ? sourceLagged : 0) |
                (b.viaValue ? hasVia : 0) |
                (b.viaValue && b.viaLag.mode != RoutingLag::none ? viaLagged : 0) |
                (!b.plainCurve && b.curve ? functionCurve : 0));
            r.atDepthZero = isAtDepthZero(r);
        }
        rowsTakenAt = rowEdits ? *rowEdits : 0;
    }

  public:
    /// The owner's count of edits (moved on by every write of its stored rows, as the engine's
    /// tree generation moves after every edit), read before each block: while it holds, the live
    /// rows' copies of their switches and depths are current. Without one (null) the copies are
    /// taken again before every block. Kept across bindings.
    void followRowEdits(const std::uint64_t* edits) noexcept
    {
        rowEdits = edits;
        rowsTakenAt = edits ? *edits : 0;
    }
    /// Copies every live row's switch and own depth from its stored row again; when one changed,
    /// the inputs kept for `inputsAsKept` are forgotten.
    [[gnu::noinline]] void takeRowSettings() noexcept
    {
        bool changed{false};
        for (std::size_t i = 0; i < liveCount; ++i)
        {
            const BoundRow& b = boundRows[liveOrder[i]];
            LiveRow& r = liveRows[i];
            const float depth = r.depthSlot < 0 ? *b.depth : 0.f;
            changed |= r.active != b.row->active ||
                       std::bit_cast<std::uint32_t>(r.depth) != std::bit_cast<std::uint32_t>(depth);
            r.active = b.row->active;
            r.depth = depth;
            r.atDepthZero = isAtDepthZero(r);
        }
        if (changed)
            kept.complete = false;
        rowsTakenAt = rowEdits ? *rowEdits : 0;
    }

  private:
    [[gnu::always_inline]] void takeRowSettingsIfEdited() noexcept
    {
        if (!rowEdits || *rowEdits != rowsTakenAt)
            takeRowSettings();
    }

    std::array<const float*, rows> slotBase{};
    /// The target of each slot, as `prepareRows` numbered them.
    std::array<TargetIdentifier, rows> slotTargets{};
    std::array<uint8_t, rows> liveOrder{};
    std::array<LiveRow, rows> liveRows{};
    static constexpr float noBase{0.f};

    /// Where each slot starts a block; a slot's start that moves forgets the kept inputs (which
    /// hold the moving slot's start).
    void refreshBaseSlots() noexcept
    {
        kept.complete = false;
        for (std::size_t s = 0; s < slotCount && s < rows; ++s)
            slotStart[s] = slotBase[s] ? slotBase[s] : &noBase;
    }
};
} // namespace klvn::modulation

namespace nxa::basic_blocks::mod_matrix
{
template <typename Config> using RuntimeMatrix = klvn::modulation::RoutingMatrix<Config>;
}

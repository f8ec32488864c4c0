/*
 * The target binders that the voice matrix and the group matrix share: an envelope's eleven
 * targets and a processor slot's eleven targets, bound on the owner's storage record in any
 * matrix kind (`RoutingMatrix<Config>`, or its `TargetBinder` binder for a binding by code).
 *
 * Each binder takes the owner's identifiers and consumer pointers of the family (in the order
 * below) and hands every target to `attachTargetBaseValue`, so rows on them take the range and
 * scaling ability of the member's description and, in metadata collection, the editor gets that
 * description, the stored value and the tempo-sync flag.
 *
 * Envelope order: delay, attack, hold, decay, sustain, release, the three shapes, retrigger (a
 * constant zero base), rate multiplier; delay, attack, hold, decay and release follow the tempo
 * when the envelope is synced.
 * Processor order: mix, output level, float parameters 0 to 8 (described by the slot's current
 * processor, following the slot's tempo sync).
 *
 * Threads: the owner's binding thread (the audio thread for running matrices); allocates
 * nothing unless the matrix collects metadata.
 */
#pragma once

#include <array>
#include <cstddef>

#include <nxa/basic_blocks/params/ParamMetaData.h>

#include "modulation/ModulationShared.h"
#include "modulation/RoutingMatrix.h"
#include "modulation/ModulatorStorage.h"

namespace klvn::modulation
{
/// The description of a retrigger input: a switch named "Retrigger" (built once).
inline const nxa::basic_blocks::params::ParamMetaData& retriggerTargetMetaData()
{
    static const auto md =
        nxa::basic_blocks::params::ParamMetaData().asSwitch().withName("Retrigger");
    return md;
}

inline constexpr std::size_t envelopeTargetCount{11};
inline constexpr std::size_t processorTargetCount{11};

template <typename Binder>
void attachEnvelopeTargetBaseValues(
    Binder& m, const std::array<shared::TargetIdentifier, envelopeTargetCount>& ids,
    std::array<const float*, envelopeTargetCount>& consumers, float& zeroValue,
    modulators::AdsrStorage& s)
{
    shared::TargetFeatureFlags ts;
    ts.ts = s.tsync;
    const shared::TargetFeatureFlags plain{};
    float* members[envelopeTargetCount]{&s.delay,   &s.attack,  &s.hold,   &s.decay,
                                        &s.sustain, &s.release, &s.aShape, &s.dShape,
                                        &s.rShape,  &zeroValue, &s.rateMul};
    for (std::size_t i = 0; i < envelopeTargetCount; ++i)
    {
        const bool timed = i <= 3 || i == 5;
        const bool retrigger = i == 9;
        m.attachTargetBaseValue(&s, ids[i], members[i], members[i], &consumers[i],
                                retrigger ? &retriggerTargetMetaData() : nullptr,
                                timed ? ts : plain);
    }
}

template <typename Binder, typename Storage, typename Description>
void attachProcessorTargetBaseValues(
    Binder& m, const std::array<shared::TargetIdentifier, processorTargetCount>& ids,
    std::array<const float*, processorTargetCount>& consumers, Storage& st, const Description& d)
{
    const shared::TargetFeatureFlags plain{};
    m.attachTargetBaseValue(&st, ids[0], &st.mix, &st.mix, &consumers[0], nullptr, plain);
    m.attachTargetBaseValue(&st, ids[1], &st.outputLevel, &st.outputLevel, &consumers[1], nullptr,
                            plain);
    shared::TargetFeatureFlags ts;
    ts.ts = st.isTemposynced;
    for (std::size_t i = 0; i < 9; ++i)
        m.attachTargetBaseValue(&st, ids[2 + i], &st.floatParams[i], &st.floatParams[i],
                                &consumers[2 + i], &d.floatControlDescriptions[i], ts);
}
} // namespace klvn::modulation

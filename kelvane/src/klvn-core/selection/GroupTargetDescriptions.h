/*
 * klvn::selection::GroupTargetDescriptions: what the editor is told about the target of each of
 * a group's routing rows (its parameter description, unmodulated value and feature flags), for
 * the annotation of the group's rows before message 13.
 *
 * It binds a temporary endpoints record and matrix to the group (no rows prepared, so every
 * target reads its stored value) and answers from the member that each target is bound to: the
 * member's description in its record's member table, a processor parameter's description from
 * its slot, the percentage "Retrigger" for the retrigger inputs.
 *
 * Threads: serialization thread, engine mutex held; allocates.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include <nxa/basic_blocks/params/ParamMetaData.h>

#include "engine/Engine.h"
#include "engine/Group.h"
#include "modulation/GroupMatrixEndpoints.h"
#include "utils/MemberMetadata.h"

namespace klvn::selection
{
class GroupTargetDescriptions
{
  public:
    using TargetIdentifier = modulation::shared::TargetIdentifier;
    using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;

    GroupTargetDescriptions(const engine::Engine& e, const engine::Group& g)
        : engine(e), group(g),
          endpoints(std::make_unique<modulation::GroupMatrixEndpoints>(nullptr)),
          matrix(std::make_unique<modulation::GroupMatrix>())
    {
        // Binding only reads the group's members; nothing is written through the pointers.
        modulation::GroupMatrixEndpoints::attachTargetBaseValues(*endpoints, *matrix,
                                                                 const_cast<engine::Group&>(group));
    }

    bool knowsTarget(const TargetIdentifier& t) const
    {
        return t.gid != modulation::GroupMatrixConfig::rowDepthTargetGroup &&
               engine.endpoints.groupModTargets.contains(t) && find(t).value;
    }
    float targetBaseValue(const TargetIdentifier& t) const
    {
        const auto b = find(t);
        return b.value ? *b.value : 0.f;
    }
    ParamMetaData targetMetadata(const TargetIdentifier& t) const
    {
        const auto b = find(t);
        if (!b.value)
            return ParamMetaData().asPercent().withName("Target");
        switch (b.record)
        {
        case Record::output:
            return memberMetaData(group.outputInfo, offsetIn(group.outputInfo, b.value));
        case Record::envelope:
            return memberMetaData(group.egStorage[t.index],
                                  offsetIn(group.egStorage[t.index], b.value));
        case Record::lfo:
            return memberMetaData(group.modulatorStorage[t.index],
                                  offsetIn(group.modulatorStorage[t.index], b.value));
        case Record::processorLevels:
            return memberMetaData(group.processorStorage[t.index],
                                  offsetIn(group.processorStorage[t.index], b.value), false);
        case Record::processorFloat:
            return group.processorDescription[t.index].floatControlDescriptions[b.slot];
        case Record::retrigger:
            return ParamMetaData().asPercent().withName("Retrigger");
        }
        return {};
    }
    modulation::shared::TargetFeatureFlags targetFeatureFlags(const TargetIdentifier& t) const
    {
        modulation::shared::TargetFeatureFlags f;
        f.ts = find(t).temposync;
        return f;
    }

  private:
    enum class Record : std::uint8_t
    {
        output,
        envelope,
        lfo,
        processorLevels,
        processorFloat,
        retrigger
    };
    struct Binding
    {
        const float* value{nullptr};
        Record record{Record::output};
        std::size_t slot{0};
        bool temposync{false};
    };

    template <typename R> static std::uint64_t offsetIn(const R& record, const float* member)
    {
        return static_cast<std::uint64_t>(reinterpret_cast<const char*>(member) -
                                          reinterpret_cast<const char*>(&record));
    }

    Binding find(const TargetIdentifier& t) const
    {
        using modulation::shared::fourCharCode;
        const auto& ep = *endpoints;
        if (t == ep.outputTarget.ampT)
            return {ep.outputTarget.ampP, Record::output};
        if (t == ep.outputTarget.panT)
            return {ep.outputTarget.panP, Record::output};
        if (t.gid == fourCharCode("genv") && t.index < ep.egTargets.size())
        {
            const auto& et = ep.egTargets[t.index];
            for (std::size_t k = 0; k < et.ids.size(); ++k)
                if (et.ids[k] == t)
                {
                    // Delay, attack, hold, decay and release follow the tempo when synced.
                    const bool timed = k <= 3 || k == 5;
                    return {et.values[k], k == 9 ? Record::retrigger : Record::envelope, k,
                            timed && group.egStorage[t.index].tsync};
                }
        }
        if (t.gid == fourCharCode("glfo") && t.index < ep.lfoTargets.size())
        {
            const auto& lt = ep.lfoTargets[t.index];
            for (std::size_t k = 0; k < lt.ids.size(); ++k)
                if (lt.ids[k] == t)
                {
                    // Rate, the curve LFO's delay, attack and release and the envelope LFO's
                    // times follow the tempo when synced.
                    const bool timed =
                        k == 0 || (k >= 5 && k <= 7) || (k >= 9 && k <= 12) || k == 14;
                    return {lt.values[k], k == 2 ? Record::retrigger : Record::lfo, k,
                            timed && group.modulatorStorage[t.index].temposync};
                }
        }
        if (t.gid == fourCharCode("gprc") && t.index < ep.processorTargets.size())
        {
            const auto& pt = ep.processorTargets[t.index];
            for (std::size_t k = 0; k < pt.ids.size(); ++k)
                if (pt.ids[k] == t)
                {
                    if (k < 2)
                        return {pt.values[k], Record::processorLevels, k, false};
                    return {pt.values[k], Record::processorFloat, k - 2,
                            group.processorStorage[t.index].isTemposynced};
                }
        }
        return {};
    }

    const engine::Engine& engine;
    const engine::Group& group;
    std::unique_ptr<modulation::GroupMatrixEndpoints> endpoints;
    std::unique_ptr<modulation::GroupMatrix> matrix;
};
} // namespace klvn::selection

/*
 * klvn::modulation::GroupMatrixEndpoints: the sources and targets of a group's modulation
 * matrix, as far as the engine registers them.
 *
 * Built with an engine, it registers the group endpoints in the engine's group registries; with
 * a null engine it registers nothing. For now the set is small and fixed: the group output's
 * amplitude and pan (a new section starts at the pan) and the four group LFO outputs as
 * sources. The registration functions take the engine as a template parameter so that this
 * layer never includes the engine.
 *
 * Threads: built on the engine's constructing thread.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "modulation/ModEndpointRecords.h"

namespace klvn::modulation
{
struct GroupMatrixEndpoints
{
    using TargetIdentifier = shared::TargetIdentifier;
    using SourceIdentifier = shared::SourceIdentifier;

    /// Registers nothing.
    explicit GroupMatrixEndpoints(std::nullptr_t) noexcept {}
    /// Registers every group endpoint in the engine's group registries.
    template <typename EngineT> explicit GroupMatrixEndpoints(EngineT* e)
    {
        if (e)
            registerEndpoints(e);
    }

    template <typename EngineT>
    static void
    registerGroupModTarget(EngineT* e, const TargetIdentifier& id, shared::TargetTextFn pathFn,
                           shared::TargetTextFn nameFn, shared::TargetKindFn kindFn,
                           shared::TargetEnabledFn enabledFn, shared::TargetTextFn shortPathFn,
                           shared::TargetTextFn shortNameFn)
    {
        if (!e)
            return;
        e->storeGroupModTarget(id, std::move(pathFn), std::move(nameFn), std::move(kindFn),
                               std::move(enabledFn), std::move(shortPathFn),
                               std::move(shortNameFn));
    }
    /// Fixed texts: kind 1 when the target accepts scaling, always offered, no short texts.
    template <typename EngineT>
    static void registerGroupModTarget(EngineT* e, const TargetIdentifier& id, std::string path,
                                       std::string name, bool scaling)
    {
        registerGroupModTarget(
            e, id, textFn<TargetIdentifier>(std::move(path)),
            textFn<TargetIdentifier>(std::move(name)),
            [scaling](const engine::Zone&, const TargetIdentifier&)
            { return static_cast<std::int32_t>(scaling ? 1 : 0); },
            [](const engine::Zone&, const TargetIdentifier&) { return true; }, {}, {});
    }
    template <typename EngineT>
    static void registerGroupModSource(EngineT* e, const SourceIdentifier& id, std::string path,
                                       std::string name)
    {
        if (!e)
            return;
        e->storeGroupModSource(id, textFn<SourceIdentifier>(std::move(path)),
                               textFn<SourceIdentifier>(std::move(name)));
    }

  private:
    template <typename Id> static auto textFn(std::string text)
    {
        return [text = std::move(text)](const engine::Zone&, const Id&) { return text; };
    }

    template <typename EngineT> static void registerEndpoints(EngineT* e)
    {
        using shared::fourCharCode;
        typename EngineT::EndpointRegistrationGuard guard(e);
        registerGroupModTarget(e, {fourCharCode("gout"), fourCharCode("ampl"), 0}, "Output",
                               "Amplitude", true);
        guard.markChanged();
        registerGroupModTarget(e, {fourCharCode("gout"), fourCharCode("pan "), 0}, "Output", "Pan",
                               false);
        for (std::uint32_t i = 0; i < 4; ++i)
            registerGroupModSource(e, {fourCharCode("grlf"), fourCharCode("outp"), i}, "LFO",
                                   "LFO " + std::to_string(i + 1));
    }
};
} // namespace klvn::modulation

/*
 * klvn::voice::modulation::MatrixEndpoints and the per-voice modulation matrix: the sources and
 * targets a voice's modulation matrix reads and writes, and the matrix itself.
 *
 * The engine makes one endpoint object and one matrix per voice slot when it is built, so that
 * a starting voice never allocates them. An endpoint object built with an engine registers its
 * endpoints in the engine's voice registries; one built without (the per-voice ones) registers
 * nothing. For now the set is small and fixed: the zone mapping targets (registered outside a
 * registration, so unnumbered), the sample targets (a new section starts at the pitch shift)
 * and the first two zone LFO outputs as sources. The matrix evaluation joins with the
 * modulation matrix.
 *
 * The registration functions take the engine as a template parameter so that this layer never
 * includes the engine; they are instantiated where the engine is complete.
 *
 * Threads: built and destroyed with the engine; used by the audio thread.
 */
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include "modulation/ModEndpointRecords.h"

namespace klvn::engine
{
class Engine;
}

namespace klvn::voice::modulation
{
struct MatrixEndpoints
{
    using TargetIdentifier = klvn::modulation::shared::TargetIdentifier;
    using SourceIdentifier = klvn::modulation::shared::SourceIdentifier;
    using TargetTextFn = klvn::modulation::shared::TargetTextFn;
    using TargetKindFn = klvn::modulation::shared::TargetKindFn;
    using TargetEnabledFn = klvn::modulation::shared::TargetEnabledFn;
    using SourceTextFn = klvn::modulation::shared::SourceTextFn;

    /// Registers nothing.
    explicit MatrixEndpoints(std::nullptr_t) noexcept {}
    /// Registers every voice endpoint in the engine's registries (none with a null engine).
    template <typename EngineT> explicit MatrixEndpoints(EngineT* e) : engine(e)
    {
        if (e)
            registerEndpoints(e);
    }

    /// The engine whose registries this object registered into; null for the per-voice objects.
    engine::Engine* engine{nullptr};

    /// The full form: hands the six functions to the engine's store (nothing with a null engine).
    template <typename EngineT>
    static void registerVoiceModTarget(EngineT* e, const TargetIdentifier& id, TargetTextFn pathFn,
                                       TargetTextFn nameFn, TargetKindFn kindFn,
                                       TargetEnabledFn enabledFn, TargetTextFn shortPathFn,
                                       TargetTextFn shortNameFn)
    {
        if (!e)
            return;
        e->storeVoiceModTarget(id, std::move(pathFn), std::move(nameFn), std::move(kindFn),
                               std::move(enabledFn), std::move(shortPathFn),
                               std::move(shortNameFn));
    }
    /// Fixed texts: kind 1 when the target accepts scaling, always offered; an empty short text
    /// leaves its function empty.
    template <typename EngineT>
    static void registerVoiceModTarget(EngineT* e, const TargetIdentifier& id, std::string path,
                                       std::string name, bool scaling, std::string shortPath = {},
                                       std::string shortName = {})
    {
        registerVoiceModTarget(
            e, id, textFn<TargetIdentifier>(std::move(path)),
            textFn<TargetIdentifier>(std::move(name)),
            [scaling](const engine::Zone&, const TargetIdentifier&)
            { return static_cast<std::int32_t>(scaling ? 1 : 0); },
            [](const engine::Zone&, const TargetIdentifier&) { return true; },
            shortPath.empty() ? TargetTextFn{} : textFn<TargetIdentifier>(std::move(shortPath)),
            shortName.empty() ? TargetTextFn{} : textFn<TargetIdentifier>(std::move(shortName)));
    }
    template <typename EngineT>
    static void registerVoiceModSource(EngineT* e, const SourceIdentifier& id, SourceTextFn pathFn,
                                       SourceTextFn nameFn)
    {
        if (!e)
            return;
        e->storeVoiceModSource(id, std::move(pathFn), std::move(nameFn));
    }
    template <typename EngineT>
    static void registerVoiceModSource(EngineT* e, const SourceIdentifier& id, std::string path,
                                       std::string name)
    {
        registerVoiceModSource(e, id, textFn<SourceIdentifier>(std::move(path)),
                               textFn<SourceIdentifier>(std::move(name)));
    }

  private:
    template <typename Id> static auto textFn(std::string text)
    {
        return [text = std::move(text)](const engine::Zone&, const Id&) { return text; };
    }

    template <typename EngineT> static void registerEndpoints(EngineT* e)
    {
        using klvn::modulation::shared::fourCharCode;
        const auto target = [](const char* gid, const char* tid, std::uint32_t index = 0) {
            return TargetIdentifier{fourCharCode(gid), fourCharCode(tid), index};
        };

        // Zone mapping targets, outside a registration.
        registerVoiceModTarget(e, target("zmap", "ptof"), "Zone", "Tune", false);
        registerVoiceModTarget(e, target("zmap", "pan "), "Zone", "Pan", false);
        registerVoiceModTarget(e, target("zmap", "ampl"), "Zone", "Amplitude", true);
        {
            typename EngineT::EndpointRegistrationGuard guard(e);
            registerVoiceModTarget(e, target("samp", "spos"), "Sample", "Start Pos", false);
            registerVoiceModTarget(e, target("samp", "plsm"), "Sample", "Play Sample (Gate)",
                                   false);
            guard.markChanged();
            registerVoiceModTarget(e, target("samp", "tune"), "Sample", "Pitch Shift", false);
            registerVoiceModTarget(e, target("samp", "fine"), "Sample", "Fine Pitch Shift", false);
        }
        {
            typename EngineT::EndpointRegistrationGuard guard(e);
            for (std::uint32_t i = 0; i < 2; ++i)
                registerVoiceModSource(
                    e, SourceIdentifier{fourCharCode("zlfo"), fourCharCode("outp"), i}, "LFO",
                    "LFO " + std::to_string(i + 1));
        }
    }
};

/// One voice's modulation matrix; bound to the engine whose registries resolve its rows.
struct VoiceModMatrix
{
    void bindToEngine(engine::Engine& e) noexcept { boundEngine = &e; }
    engine::Engine* boundEngine{nullptr};
};

/// The factory the engine makes its per-voice matrices with.
inline std::unique_ptr<VoiceModMatrix> makeVoiceModMatrix()
{
    return std::make_unique<VoiceModMatrix>();
}
} // namespace klvn::voice::modulation

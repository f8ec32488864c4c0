/*
 * The engine's modulation endpoint registries: every voice and group modulation source and target
 * a matrix may name, with the functions that describe it to the editor, numbered in the order
 * they were registered. The engine holds one, `Engine::endpoints`.
 *
 * Filled while the engine is built (the reference endpoint sets register into them), read only
 * afterwards: by the editor's source and target lists and the routing-row clean-up.
 *
 * Threads: the construction thread registers; any thread that may read the tree reads.
 */
#pragma once

#include <cstdint>
#include <unordered_map>

#include "modulation/GroupEndpointRecords.h"
#include "modulation/ModEndpointRecords.h"

namespace klvn::engine
{
class Engine;

class EndpointRegistries
{
  public:
    template <typename Id, typename Record>
    using EndpointRegistry =
        std::unordered_map<Id, Record, modulation::shared::EndpointIdentifierHash>;
    EndpointRegistry<modulation::shared::TargetIdentifier, modulation::shared::ModTargetRecord>
        voiceModTargets;
    EndpointRegistry<modulation::shared::SourceIdentifier, modulation::shared::ModSourceRecord>
        voiceModSources;
    EndpointRegistry<modulation::shared::TargetIdentifier,
                     modulation::shared::GroupTargetRegistration>
        groupModTargets;
    EndpointRegistry<modulation::shared::SourceIdentifier,
                     modulation::shared::GroupSourceRegistration>
        groupModSources;

    /// Store one endpoint unless its identifier is registered already (the first record stays;
    /// the registration number is used up all the same). While registering, the endpoint takes
    /// the next number of the one counter all four registries share, and a target takes the
    /// pending section mark; a source clears the mark without carrying it. Outside a
    /// registration the endpoint gets number -1 and no mark.
    void storeVoiceModTarget(const modulation::shared::TargetIdentifier& id,
                             modulation::shared::TargetTextFn pathFn,
                             modulation::shared::TargetTextFn nameFn,
                             modulation::shared::TargetKindFn kindFn,
                             modulation::shared::TargetEnabledFn enabledFn,
                             modulation::shared::TargetTextFn shortPathFn,
                             modulation::shared::TargetTextFn shortNameFn);
    /// The group registries' twins: the functions take the group shown.
    void addGroupModTarget(const modulation::shared::TargetIdentifier& id,
                           modulation::shared::GroupTargetTextFn pathFn,
                           modulation::shared::GroupTargetTextFn nameFn,
                           modulation::shared::GroupTargetKindFn kindFn,
                           modulation::shared::GroupTargetEnabledFn enabledFn,
                           modulation::shared::GroupTargetTextFn shortPathFn,
                           modulation::shared::GroupTargetTextFn shortNameFn);
    void storeVoiceModSource(const modulation::shared::SourceIdentifier& id,
                             modulation::shared::SourceTextFn pathFn,
                             modulation::shared::SourceTextFn nameFn);
    void addGroupModSource(const modulation::shared::SourceIdentifier& id,
                           modulation::shared::GroupSourceTextFn pathFn,
                           modulation::shared::GroupSourceTextFn nameFn);

    /// Endpoint registration: numbered while `isRegistering`.
    std::int32_t registrationOrder{0};
    bool isRegistering{false};
    bool registrationChanged{false};

    /// Marks the engine's registries as registering for its lifetime; nothing without an
    /// engine (the endpoint sets built without one).
    class RegistrationGuard
    {
      public:
        explicit RegistrationGuard(Engine* engine) noexcept;
        ~RegistrationGuard();
        RegistrationGuard(const RegistrationGuard&) = delete;
        RegistrationGuard& operator=(const RegistrationGuard&) = delete;
        /// Marks the section as changed while registering.
        void markChanged() noexcept;

      private:
        EndpointRegistries* registries; // null without an engine
    };
};
} // namespace klvn::engine

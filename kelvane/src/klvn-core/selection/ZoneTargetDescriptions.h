/*
 * klvn::selection::ZoneTargetDescriptions: what the editor is told about the target of each of
 * a zone's routing rows (its parameter description, unmodulated value and feature flags), for
 * the annotation of the zone's rows before message 11.
 *
 * It runs the zone's target binding on a private voice matrix in metadata-collection mode, with
 * a private endpoints record: nothing is bound and nothing of the zone changes; the matrix only
 * records, per target, the description, the current value and the flags that binding hands it.
 *
 * Threads: serialization thread, engine mutex held; allocates.
 */
#pragma once

#include <memory>

#include <nxa/basic_blocks/params/ParamMetaData.h>

#include "engine/Engine.h"
#include "engine/Zone.h"
#include "engine/VoiceMatrixEndpoints.h"

namespace klvn::selection
{
class ZoneTargetDescriptions
{
  public:
    using TargetIdentifier = modulation::shared::TargetIdentifier;
    using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;

    ZoneTargetDescriptions(const engine::Engine& e, const engine::Zone& z)
        : engine(e), matrix(voice::modulation::makeVoiceModMatrix()),
          endpoints(std::make_unique<voice::modulation::MatrixEndpoints>())
    {
        matrix->collectingMetadata = true;
        matrix->prepare(z.routingTable, e.sampleRate > 0. ? e.sampleRate : 48000., 16);
        // Collection only reads the zone's members; nothing is written through the pointers.
        engine::voice_endpoints::attachTargetBaseValues(*endpoints, *matrix,
                                                        const_cast<engine::Zone&>(z));
    }

    bool knowsTarget(const TargetIdentifier& t) const
    {
        return t.gid != voice::modulation::MatrixConfig::rowDepthTargetGroup &&
               engine.endpoints.voiceModTargets.contains(t) && matrix->targetMetadata.contains(t);
    }
    float targetBaseValue(const TargetIdentifier& t) const
    {
        const auto it = matrix->targetEditorBaseValues.find(t);
        return it == matrix->targetEditorBaseValues.end() ? 0.f : it->second;
    }
    ParamMetaData targetMetadata(const TargetIdentifier& t) const
    {
        const auto it = matrix->targetMetadata.find(t);
        return it == matrix->targetMetadata.end() ? ParamMetaData().asPercent().withName("Target")
                                                  : it->second;
    }
    modulation::shared::TargetFeatureFlags targetFeatureFlags(const TargetIdentifier& t) const
    {
        const auto it = matrix->targetFeatures.find(t);
        return it == matrix->targetFeatures.end() ? modulation::shared::TargetFeatureFlags{}
                                                  : it->second;
    }

  private:
    const engine::Engine& engine;
    std::unique_ptr<voice::modulation::VoiceModMatrix> matrix;
    std::unique_ptr<voice::modulation::MatrixEndpoints> endpoints;
};
} // namespace klvn::selection

/*
 * klvn::engine::voice_endpoints: what the engine does with the voice matrix's endpoints
 * (voice/modulation/MatrixEndpoints.h), which needs the zone, group, part and engine.
 *
 * `registerAll` registers every voice source and target with the engine's voice registries:
 * their path, name, kind, enabled and short-text functions, in the order of the endpoint
 * records (four LFO target blocks, five envelope target blocks, the zone mapping and zone
 * output targets, four processor target blocks, the row-depth targets, the sample targets, the
 * sources), with the sections the editor's lists show. The binding functions bind a voice
 * slot's matrix and endpoints to the voice and the zone it plays, by map or by code (the
 * voice's start takes `bindVoiceMatrix` through its context); `buildMetadata` and
 * `sourcePolarity` answer the editor's zone matrix pane.
 *
 * Threads: registration on the engine's constructing thread; binding on the audio thread (or
 * wherever a zone's matrix is rebuilt), allocating nothing after the slot matrix's pre-fill;
 * the registries' functions, the metadata and the polarities on the serialization thread, only
 * reading the zone they are given.
 */
#pragma once

#include <cstdint>

#include "modulation/MatrixMetadata.h"
#include "modulation/ModulationShared.h"
#include "voice/modulation/MatrixEndpoints.h"

namespace klvn::voice
{
class Voice;
struct ZoneContext;
} // namespace klvn::voice

namespace klvn::engine
{
class Engine;
class Zone;
} // namespace klvn::engine

namespace klvn::engine::voice_endpoints
{
using voice::modulation::MatrixEndpoints;
using voice::modulation::VoiceMatrix;

/// Registers every voice source and target with `e`'s voice registries.
void registerAll(Engine& e);

/// Every registered voice source and target of `e`, and the two unregistered key sources,
/// bound to one shared constant zero: the zero a binding by code reads where it binds
/// nothing, so that a map binding after it binds the rows alike (later bindings only overwrite
/// entries).
void attachAllToZero(VoiceMatrix& m, const Engine& e);
/// Binds every source of `s` to the values of `v` (playing `z`).
void attachSourceValues(const MatrixEndpoints::Sources& s, VoiceMatrix& m, const Zone& z,
                        const voice::Voice& v);
/// Binds every target of `z` and sets the consumer pointers of `ep` (`Binder`: the voice
/// matrix, or its `TargetBinder` binder for a binding by code). Defined for those two.
template <typename Binder> void attachTargetBaseValues(MatrixEndpoints& ep, Binder& m, Zone& z);

/// Binding at voice start, by code: the rows with their sources (`prepareRows` with the zone's
/// table, block 16), the targets by code, which also sets `endpoints.driven` (an LFO, envelope
/// or processor slot whose targets no row names reads its unmodulated values without a look-up
/// per target), one `process`. The same rows, slots and consumers as the map binding (sources,
/// `prepare`, targets); allocates nothing.
void bindVoiceMatrix(MatrixEndpoints& endpoints, VoiceMatrix& m, voice::ZoneContext& zone,
                     voice::Voice& v);

/// What the editor's zone matrix pane lists for `z` (message 10): every voice source and
/// target registered with the zone's engine, their texts, kinds and enabled states as the
/// zone stands now, the curves and the non-unipolar sources. A zone outside an engine gets
/// the empty record (flag false). Serialization thread; allocates.
klvn::modulation::shared::MatrixMetadata buildMetadata(const Zone& z);

/// The polarity the editor is told for a voice source in `z`: 0 unipolar, 1 bipolar, 2
/// negative.
std::int32_t sourcePolarity(const Zone& z, const klvn::modulation::shared::SourceIdentifier& id);
} // namespace klvn::engine::voice_endpoints

// The group's modulation set-up: modulator kinds, the matrix bound to the group's sources and
// targets, which modulators the rows use, the post-load set-up, LFO starts and random draws.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "engine/Engine.h"
#include "engine/Group.h"
#include "engine/GroupMatrixIds.h"
#include "engine/Part.h"
#include "messaging/MessageController.h"
#include "utils/Logging.h"

namespace klvn::engine
{
namespace
{
namespace gids = group_matrix_ids;
using modulation::shared::ModulatorSlotKind;
using modulation::shared::ModulatorSlotValues;
using modulation::shared::SourceIdentifier;
using modulation::shared::TargetIdentifier;

// Runs as a deferred log callback: initializeModulator posts it with the shape, so the message
// string is built when the posted entry is handled and not while the modulators are being started.
// The second integer only fills out the callback's signature.
void logUnimplementedGroupShape(std::int32_t shape, std::int32_t)
{
    KLVN_LOG_WARNING("Unimplemented modulator shape " + std::to_string(shape));
}

// Uniform draws scaled into [lo, hi) from the engine generator's 24-bit unipolar draw.
float drawGroupUniform(nxa::basic_blocks::dsp::RNG& rng, float lo, float hi) noexcept
{
    // The draw is made with the generator's range set to 0..1 and the configured range is then put
    // back, so other users of the generator still find their own bounds. Callers may pass those
    // same bounds as lo and hi, because they arrive by value before being overwritten. With lo -1,
    // hi 1 and a draw of 0.75 the result is 0.5.
    const float saveLo = rng.unipolarLow;
    const float saveHi = rng.unipolarHigh;
    rng.unipolarLow = 0.f;
    rng.unipolarHigh = 1.f;
    const float u = rng.unipolar();
    rng.unipolarLow = saveLo;
    rng.unipolarHigh = saveHi;
    return lo + (hi - lo) * u;
}

// Each call takes two draws from the generator. The floor of 1e-7 on the first keeps the logarithm
// finite when the draw is 0, and limits z to about 5.68 either side of zero before the mean and
// deviation are applied.
float drawGroupNormal(nxa::basic_blocks::dsp::RNG& rng) noexcept
{
    // Box-Muller over two uniform draws, scaled to the generator's mean and deviation.
    const float u1 = std::max(drawGroupUniform(rng, 0.f, 1.f), 1e-7f);
    const float u2 = drawGroupUniform(rng, 0.f, 1.f);
    const float z = std::sqrt(-2.f * std::log(u1)) * std::cos(6.2831853f * u2);
    return rng.normalMean + rng.normalDeviation * z;
}

// The target binder of a group without a matrix: no row drives anything, so every consumer
// reads its unmodulated value.
struct UnmodulatedBinder
{
    // Takes the same arguments the endpoints code passes to a real matrix, so one
    // attachTargetBaseValues serves both cases. The consumer pointer is aimed straight at the
    // unmodulated value, which must therefore outlive the binding.
    template <typename Storage>
    void attachTargetBaseValue(const Storage*, const TargetIdentifier&, float*,
                               const float* unmodulatedValue, const float** consumer,
                               const nxa::basic_blocks::params::ParamMetaData*,
                               std::optional<modulation::shared::TargetFeatureFlags> = {}) noexcept
    {
        if (consumer)
            *consumer = unmodulatedValue;
    }
    void bindBaseValue(const TargetIdentifier&, float*,
                       modulation::GroupMatrix::Bounds = {}) noexcept
    {
    }
    const float* valuePointer(const TargetIdentifier&, const float* base) const noexcept
    {
        return base;
    }
};
} // namespace

bool Group::hasRowsInUse(const modulation::GroupRoutingTable& rows) noexcept
{
    return std::any_of(rows.routes.begin(), rows.routes.end(),
                       [](const auto& row) { return isRowInUse(row); });
}

// Allocates, so it belongs off the audio thread. The endpoints are entered with zero values here
// so that later binding finds its entries present; a group outside an engine gets a matrix without
// them.
std::unique_ptr<modulation::GroupMatrix> Group::makeMatrix() const
{
    auto matrix = std::make_unique<modulation::GroupMatrix>();
    if (const auto* e = getEngine())
        modulation::GroupMatrixEndpoints::attachAllEndpointsToZero(*matrix, *e);
    return matrix;
}

std::unique_ptr<modulation::GroupMatrix>
Group::matrixForRows(const modulation::GroupRoutingTable& rows) const
{
    // Null means that no matrix needs to travel with the edit: either no row is in use or the
    // group already holds one. The atomic flag is asked instead of the pointer itself, which
    // adoptMatrix may be swapping on another thread.
    if (!hasRowsInUse(rows) || matrixHeld.load(std::memory_order_acquire))
        return nullptr;
    return makeMatrix();
}

std::unique_ptr<modulation::GroupMatrix>
Group::matrixForRows(const modulation::GroupRoutingTable::Routing& row) const
{
    if (!isRowInUse(row) || matrixHeld.load(std::memory_order_acquire))
        return nullptr;
    return makeMatrix();
}

void Group::adoptMatrix(std::unique_ptr<modulation::GroupMatrix>& spare) noexcept
{
    // A spare that is not needed stays with the caller, who frees it with the edit that brought
    // it. Nothing is allocated or freed here, which lets an edit be installed on the audio thread.
    if (groupMatrix || !spare)
        return;
    groupMatrix.swap(spare);
    matrixHeld.store(true, std::memory_order_release);
}

// Unlike adoptMatrix this may allocate or free. A matrix that already exists is kept when rows are
// in use, and is dropped when none are.
void Group::fitMatrixToRows()
{
    if (!hasRowsInUse(routingTable))
        groupMatrix.reset();
    else if (!groupMatrix)
        groupMatrix = makeMatrix();
    matrixHeld.store(groupMatrix != nullptr, std::memory_order_release);
}

void Group::bindWithoutMatrix() noexcept
{
    UnmodulatedBinder binder;
    modulation::GroupMatrixEndpoints::attachTargetBaseValues(matrixEndpoints, binder, *this);
    finishModulationBinding();
}

void Group::rebuildModulation() noexcept
{
    ++modulationRebuilds;
    for (std::size_t k = 0; k < modulatorsPerGroup; ++k)
        slots[k].kind = kindForShape(modulatorStorage[k].modulatorShape);

    // A group edited in place (audio stopped) may hold its first row in use only now; the edits
    // the audio thread installs bring their matrix along, so this never allocates there.
    if (!groupMatrix && hasRowsInUse(routingTable))
        fitMatrixToRows();
    if (!groupMatrix)
    {
        bindWithoutMatrix();
        return;
    }
    // Sources, then the rows (always at the group's own block rate, oversampled or not), then
    // the targets. Every registered endpoint is in the maps from the pre-fill, so each step only
    // overwrites an entry.
    auto& m = *groupMatrix;
    auto& ep = matrixEndpoints;
    modulation::GroupMatrixEndpoints::attachSourceValues(ep.sources, m, *this);
    // 16 is the group's block length in engine-rate samples.
    m.prepare(routingTable, sampleRate, 16);
    modulation::GroupMatrixEndpoints::attachTargetBaseValues(ep, m, *this);
    finishModulationBinding();
}

// Unlike rebuildModulation this never makes a matrix: if the group holds none, its targets read
// their unmodulated values, whatever the rows say.
void Group::wakeModulation() noexcept
{
    for (std::size_t k = 0; k < modulatorsPerGroup; ++k)
        slots[k].kind = kindForShape(modulatorStorage[k].modulatorShape);

    // The same binding without the value maps: a row's source is looked up by its identifier,
    // and only the targets a row names take a slot, base value and range.
    if (!groupMatrix)
    {
        bindWithoutMatrix();
        return;
    }
    auto& m = *groupMatrix;
    auto& ep = matrixEndpoints;
    m.prepareRows(routingTable, sampleRate, 16,
                  [&](const SourceIdentifier& id)
                  { return modulation::GroupMatrixEndpoints::sourceValue(ep.sources, id, *this); });
    m.attachTargetsByCode(
        [&](auto& binder)
        { modulation::GroupMatrixEndpoints::attachTargetBaseValues(ep, binder, *this); });
    finishModulationBinding();
}

// Shared last step of both bindings. It copies the value pointers the endpoints received into the
// group's own members, which the audio code dereferences each block, so it must run again after
// every change of binding.
void Group::finishModulationBinding() noexcept
{
    auto& ep = matrixEndpoints;
    amplitudeValue = ep.outputTarget.ampP;
    panValue = ep.outputTarget.panP;
    for (std::size_t k = 0; k < processorsPerGroup; ++k)
    {
        // The order of a processor's targets is fixed: 0 is the mix, 1 the output level, and float
        // parameter j sits at 2 + j, so parameter 3 reads values[5]. The endpoints must fill them
        // in the same order.
        const auto& pt = ep.processorTargets[k];
        mixValue[k] = pt.values[0];
        levelValue[k] = pt.values[1];
        for (std::size_t j = 0; j < dsp::processor::maxProcessorFloatParams; ++j)
            floatParamValue[k][j] = pt.values[2 + j];
    }
    for (std::size_t k = 0; k < egsPerGroup; ++k)
        egRetriggerValue[k] = ep.egTargets[k].values[9];
    for (std::size_t k = 0; k < modulatorsPerGroup; ++k)
        lfoRetriggerValue[k] = ep.lfoTargets[k].values[2];
    // One evaluation now, so that the pointers taken above lead to results of the present rows
    // before the next block is processed.
    if (groupMatrix)
        groupMatrix->evaluate();

    // Which modulators the rows read.
    pitchRowsPresent = false;
    // The flags are cleared and gathered afresh, so a modulator that no row names any more loses
    // its mark.
    phasorsRead = false;
    lfoUsed.fill(false);
    egUsed.fill(false);
    followerUsed.fill(false);
    // Index limits are checked before a flag is written, so an identifier with an index out of
    // range marks nothing. Envelopes are matched by their whole identifier instead of by group and
    // index.
    auto mark = [this](const SourceIdentifier& s)
    {
        for (uint32_t k = 0; k < egsPerGroup; ++k)
            if (s == gids::envelope(k))
                egUsed[k] = true;
        if (s.gid == gids::followerGroup && s.index < 2)
            followerUsed[s.index] = true;
        else if (s.gid == gids::keyPitchGroup)
            pitchRowsPresent = true;
        else if (s.gid == gids::lfoGroup && s.index < modulatorsPerGroup)
            lfoUsed[s.index] = true;
        else if (s.gid == gids::phasorGroup)
            phasorsRead = true;
    };
    for (const auto& row : routingTable.routes)
    {
        // A row that is switched off or has no target needs no modulator. For the others the via
        // source counts as much as the main one, since both are read.
        if (!row.active || !row.target)
            continue;
        if (row.source)
            mark(*row.source);
        if (row.sourceVia)
            mark(*row.sourceVia);
    }
    // The zones' own rows may read the group's LFOs and envelopes: those must run as well.
    constexpr std::size_t zoneGroupLfoUse{4};
    // Offsets into a zone's sourceUse flags: group LFO k is at 4 + k and group envelope k at 8 +
    // k, so LFO 2 reads flag 6 and envelope 1 reads flag 9. They must follow the zone's own
    // numbering.
    constexpr std::size_t zoneGroupEnvelopeUse{8};
    for (const auto& z : zones)
    {
        if (!z)
            continue;
        for (std::size_t k = 0; k < modulatorsPerGroup; ++k)
            lfoUsed[k] = lfoUsed[k] || z->sourceUse[zoneGroupLfoUse + k];
        for (std::size_t k = 0; k < egsPerGroup; ++k)
            egUsed[k] = egUsed[k] || z->sourceUse[zoneGroupEnvelopeUse + k];
    }
}

// Brings a loaded group into a running state. Unknown rows go first, because the matrix is sized
// up by the rows left and bound to them; the processors follow, because they read their parameters
// through the pointers that binding sets.
void Group::clearModRowsWithUnknownEndpoints(Engine& engine)
{
    // A row naming an endpoint or curve the engine does not register cannot be bound.
    const auto n = resetRowsWithMissingEndpoints(routingTable, engine.endpoints.groupModSources,
                                                 engine.endpoints.groupModTargets);
    if (n > 0)
        KLVN_LOG_WARNING(name + " : Cleared " + std::to_string(n) +
                         " mod rows with unknown sources or targets");
    fitMatrixToRows();
    rebuildModulation();
    if (parentPart)
        resetPartGroupCache();
    rebuildModulation();

    refreshModulatorTransport();
    for (int32_t k = 0; k < modulatorsPerGroup; ++k)
        placeStepLfo(k);

    // The followers keep pointers into audioSourceStorage, so that storage must stay where it is
    // while they run.
    for (std::size_t k = 0; k < followers.size(); ++k)
        followers[k].settings = &audioSourceStorage.followers[k];
    applyModulatorRates();

    for (int32_t k = 0; k < processorsPerGroup; ++k)
    {
        auto& p = processors[static_cast<std::size_t>(k)];
        // The processor lives inside the slot's buffer, so it has to be destroyed before the
        // buffer can be released below.
        dsp::processor::destroyProcessorInPlace(p);
        p = nullptr;
        const auto type = processorStorage[static_cast<std::size_t>(k)].type;
        // Off the audio thread: a slot that holds a type has a buffer, an empty one none.
        auto& buffer = processorBuffers[static_cast<std::size_t>(k)];
        if (type == 0)
            buffer.reset();
        else if (!buffer)
            buffer = std::make_unique<dsp::processor::ProcessorBuffer>();
        // The description must be in place before the processor is spawned: spawnProcessor
        // consults it to turn rows on parameters without multiplicative modulation into additive
        // ones.
        setupProcessorControlDescriptions(k, type, nullptr, false);
        spawnProcessor(k, type);
    }
    // The processors' parameter ranges are known now: bind the targets' ranges again.
    rebuildModulation();

    if (parentPart)
        rebuildTriggers(parentPart->roundRobin);
    applyPlayModeToVoiceManager(engine);
    // Records the mode the processors were just built for. applyOversampleChange compares against
    // it and switches only when the two differ.
    currentOversampleMode = outputInfo.oversample;
}

void Group::bindGroupMatrixEndpoints()
{
    if (const auto* e = getEngine(); e && groupMatrix)
        modulation::GroupMatrixEndpoints::attachAllEndpointsToZero(*groupMatrix, *e);
}

void Group::initializeModulator(int32_t index) noexcept
{
    ++modulatorInitializations;
    refreshModulatorTransport();
    // A negative index means all the modulators; an index past the end is clamped to the last one,
    // so the loop stays within the slots.
    const int32_t first = index < 0 ? 0 : std::min(index, modulatorsPerGroup - 1);
    const int32_t last = index < 0 ? modulatorsPerGroup - 1 : first;
    for (int32_t k = first; k <= last; ++k)
    {
        const auto ks = static_cast<std::size_t>(k);
        const auto& ms = modulatorStorage[ks];
        auto& slot = slots[ks];
        slot.kind = kindForShape(ms.modulatorShape);
        slot.retriggerRequest = false;
        if (slot.kind == ModulatorSlotKind::unimplemented)
            if (auto* e = getEngine(); e && e->messageController)
                e->messageController->postToSerialThread(
                    messaging::AudioSerialMessage::withDeferredLog(
                        &logUnimplementedGroupShape, static_cast<int32_t>(ms.modulatorShape), 0));
        if (slot.kind == ModulatorSlotKind::step)
            placeStepLfo(k);
        if (ms.triggerMode == modulation::ModulatorStorage::TriggerMode::Release)
            waitForRelease(k);
        else
            startLfo(k);
    }
    // The random sources are drawn again on every call, even when only one modulator was asked
    // for.
    drawMiscRandomSources();
    drawRandomValues();
}

// Turns the start phase into a step and a fraction within it. With repeat 4 and start phase 0.625,
// t is 2.5, giving step 2 at phase 0.5. The clamp just below 1 keeps a start phase of 1 on the
// last step, here step 3, instead of wrapping to step 0.
void Group::placeStepLfo(int32_t k) noexcept
{
    const auto ks = static_cast<std::size_t>(k);
    const auto& ms = modulatorStorage[ks];
    auto& step = slots[ks].step;
    step.assign(&ms.stepLfoStorage, ms.rate, &modulatorTransport, ms.temposync);
    const int n = std::max<int>(1, ms.stepLfoStorage.repeat);
    const double t = n * static_cast<double>(std::clamp(ms.start_phase, 0.f, 0.999999f));
    const double u = std::floor(t);
    const auto ui = static_cast<int64_t>(u);
    step.setPhase(static_cast<int32_t>((n + ui % n) % n), t - u);
}

// Holds the modulator at an output of 0, not running, until the release; a step LFO also goes back
// to its starting position.
void Group::waitForRelease(int32_t k) noexcept
{
    auto& slot = slots[static_cast<std::size_t>(k)];
    slot.running = false;
    slot.waitingForRelease = true;
    slot.output = 0.f;
    if (slot.kind == ModulatorSlotKind::step)
        slot.step.resetPosition();
}

void Group::startLfo(int32_t k) noexcept
{
    const auto ks = static_cast<std::size_t>(k);
    const auto& ms = modulatorStorage[ks];
    // The start uses the stored settings, not values modulated by the matrix.
    ModulatorSlots::startLfo(k, ms, modulatorTransport, modulatorRng(),
                             ModulatorSlotValues::fromStorage(ms));
}

nxa::basic_blocks::dsp::RNG& Group::modulatorRng() noexcept
{
    if (auto* e = getEngine())
        return e->rng;
    return ownRng;
}

// Without an engine the last known tempo and position are kept.
void Group::refreshModulatorTransport() noexcept
{
    if (auto* e = getEngine())
    {
        modulatorTransport.tempo = e->transport.tempo;
        modulatorTransport.songPositionBeats = e->transport.hostSongPositionBeats;
        modulatorTransport.songPositionSeconds = e->transport.hostSongPositionSeconds;
    }
}

void Group::applyModulatorRates() noexcept
{
    // The slot modulators step once per group block of 16 engine-rate samples, oversampled or
    // not, so they take the group's own rate; the followers see every rendered sample.
    setModulatorSampleRate(sampleRate, sampleRateInv);
    // At 48 kHz the followers run at 96000 when the group is oversampled by two and at 48000
    // otherwise.
    const double f = outputInfo.oversample == 2 ? 2.0 : 1.0;
    for (auto& fo : followers)
        fo.setProcessingRate(sampleRate * f);
}

void Group::drawMiscRandomSources() noexcept
{
    // Without an engine the previous random values stay, whereas modulatorRng falls back on the
    // group's own generator.
    auto* e = getEngine();
    if (!e)
        return;
    auto& rng = e->rng;
    for (std::size_t k = 0; k < modulation::MiscSourceStorage::randomCount; ++k)
    {
        using Style = modulation::modulators::RandomStorage::Style;
        float v{0.f};
        switch (miscSourceStorage.randoms[k].style)
        {
        case Style::u01:
            v = drawGroupUniform(rng, rng.unipolarLow, rng.unipolarHigh);
            break;
        case Style::ubp:
            v = drawGroupUniform(rng, rng.symmetricLow, rng.symmetricHigh);
            break;
        case Style::nm:
            v = drawGroupNormal(rng);
            break;
        case Style::hfn:
            v = std::fabs(drawGroupNormal(rng));
            break;
        case Style::bop:
            // The draw lies in 0 up to but not including 1, so a probability of 1 gives 1 every
            // time and 0 never does; at 0.25 a draw below 0.25 gives 1.
            v = rng.bernoulliProbability > drawGroupUniform(rng, 0.f, 1.f) ? 1.f : 0.f;
            break;
        case Style::bon:
            v = rng.bernoulliProbability > drawGroupUniform(rng, 0.f, 1.f) ? -1.f : -0.f;
            break;
        case Style::ter:
        {
            const auto lo = static_cast<std::int64_t>(rng.integerLow);
            // The upper bound is raised to the lower one if it lies beneath it, so the range is
            // never reversed: bounds 3 and 1 ask for a draw with 3 and 4.
            const auto hi = std::max<std::int64_t>(lo, rng.integerHigh);
            v = static_cast<float>(rng.uniform(lo, hi + 1));
            break;
        }
        }
        randomValues[k] = v;
    }
}

void Group::drawRandomValues() noexcept
{
    // The phasors start from the transport copy, so it is brought up to date first.
    refreshModulatorTransport();
    phasors.start(modulatorTransport, modulatorRng());
}
} // namespace klvn::engine

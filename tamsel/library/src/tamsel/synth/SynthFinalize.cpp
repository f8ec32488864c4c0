// The end of a load: every region is checked against its sample (regions that cannot play are
// removed), settled with what the file says, and filed in the dispatch lists; then the default
// controller connections, the modulation matrix and the sets of used keys and controllers.
#include "tamsel/buffers/SIMDHelpers.h"
#include "tamsel/dsp/BeatClock.h"
#include "tamsel/dsp/Wavetables.h"
#include "tamsel/files/FilePool.h"
#include "tamsel/midi/MidiState.h"
#include "tamsel/modulation/ModMatrix.h"
#include "tamsel/synth/SynthImpl.h"
#include "tamsel/synth/SynthLog.h"

#include <algorithm>
#include <limits>

namespace sfz
{
namespace
{
/// Files of at most this many frames are read whole to see whether they are silent.
constexpr std::uint64_t shortSampleEnd{3000};
// A peak of 0.001 of full scale, or -60 dB.
constexpr float silenceThreshold{0.001f};
constexpr std::int64_t maxPreloadOffset{2147483647};
// Compared with a region's loop end to tell whether the file gave one. It has to match the value
// the region starts out with.
constexpr std::int64_t loopEndUnset{2147483647};

// The range test is needed because `std::bitset::set` throws for a position outside the set.
template <class T> void markControllers(const CCMap<T>& map, std::bitset<config::numCCs>& ccs)
{
    for (const auto& [cc, value] : map)
    {
        (void)value;
        if (cc >= 0 && cc < config::numCCs)
            ccs.set(static_cast<std::size_t>(cc));
    }
}

void markEGControllers(const EGDescription& eg, std::bitset<config::numCCs>& ccs)
{
    markControllers(eg.ccAttack, ccs);
    markControllers(eg.ccDecay, ccs);
    markControllers(eg.ccDelay, ccs);
    markControllers(eg.ccHold, ccs);
    markControllers(eg.ccRelease, ccs);
    markControllers(eg.ccStart, ccs);
    markControllers(eg.ccSustain, ccs);
}

void markLFOControllers(const LFODescription& lfo, std::bitset<config::numCCs>& ccs)
{
    markControllers(lfo.phaseCC, ccs);
    markControllers(lfo.delayCC, ccs);
    markControllers(lfo.fadeCC, ccs);
}

/// Every controller that a controller-keyed value of the region names.
void markUsedControllers(const Region& region, std::bitset<config::numCCs>& ccs)
{
    markControllers(region.delayCC, ccs);
    markControllers(region.offsetCC, ccs);
    markControllers(region.endCC, ccs);
    markControllers(region.loopStartCC, ccs);
    markControllers(region.loopEndCC, ccs);
    markEGControllers(region.amplitudeEG, ccs);
    if (region.pitchEG)
        markEGControllers(*region.pitchEG, ccs);
    if (region.filterEG)
        markEGControllers(*region.filterEG, ccs);
    markControllers(region.ampVeltrackCC, ccs);
    markControllers(region.pitchVeltrackCC, ccs);
    for (const auto& filter : region.filters)
        markControllers(filter.veltrackCC, ccs);
    for (const auto& lfo : region.lfos)
        markLFOControllers(lfo, ccs);
    for (const auto* lfo : {&region.amplitudeLFO, &region.pitchLFO, &region.filterLFO})
        if (*lfo)
            markLFOControllers(**lfo, ccs);
    for (const auto& eg : region.flexEGs)
    {
        for (const auto& point : eg.points)
        {
            markControllers(point.ccTime, ccs);
            markControllers(point.ccLevel, ccs);
        }
    }
    markControllers(region.cc_range, ccs);
    markControllers(region.start_cc_range, ccs);
    markControllers(region.xfin_cc_range, ccs);
    markControllers(region.xfout_cc_range, ccs);
}

template <class T> void appendControllers(const CCMap<T>& map, std::vector<int>& ccs)
{
    for (const auto& [cc, value] : map)
    {
        (void)value;
        ccs.push_back(cc);
    }
}

/// The controller numbers 0..511 among `ccs`, each once, in rising order.
std::vector<int>& sortedControllers(std::vector<int>& ccs)
{
    // {64, 600, 7, 64, -1} becomes {7, 64}. `std::unique` drops equal neighbours alone, so the
    // sort must come first. Without this step a layer naming a controller in two places would be
    // filed twice and could start two voices for one event.
    ccs.erase(std::remove_if(ccs.begin(), ccs.end(),
                             [](int cc) { return cc < 0 || cc >= config::numCCs; }),
              ccs.end());
    std::sort(ccs.begin(), ccs.end());
    ccs.erase(std::unique(ccs.begin(), ccs.end()), ccs.end());
    return ccs;
}

/// Collects the controller numbers of the controller sources of the modulation matrix.
class CCSourceCollector final : public ModMatrix::KeyVisitor
{
  public:
    explicit CCSourceCollector(std::bitset<config::numCCs>& ccs) : ccs_(ccs) {}
    bool visit(const ModKey& key) override
    {
        // The bound protects the bitset, which has one bit per plain or extended controller below
        // `config::numCCs`.
        if (key.id() == ModId::Controller && key.parameters().cc < config::numCCs)
            ccs_.set(key.parameters().cc);
        return true;
    }

  private:
    std::bitset<config::numCCs>& ccs_;
};

/// One cycle of the file's first channel for a wavetable oscillator.
std::optional<std::vector<float>> loadWaveCycle(FilePool& filePool, const FileId& fileId)
{
    // The samples are copied out, so the result outlives the file handle. A file that cannot be
    // loaded or has no samples gives nothing, and the region using it is then removed.
    auto handle = filePool.loadWholeFile(fileId);
    if (!handle || handle->preloadedData.getNumChannels() == 0)
        return std::nullopt;
    const auto samples = handle->preloadedData.getConstSpan(0);
    std::size_t length = samples.size();
    // A file of 8192 samples that declares a table size of 2048 yields its first 2048 samples.
    // With no size, or one beyond the data, the whole channel counts as the cycle.
    if (const auto& wavetable = handle->info.wavetable;
        wavetable && wavetable->tableSize > 0 && wavetable->tableSize <= length)
        length = wavetable->tableSize;
    if (length == 0)
        return std::nullopt;
    return std::vector<float>(samples.begin(), samples.begin() + static_cast<long>(length));
}
} // namespace

// Takes each layer through one pass: drop it if its sample is unusable, settle the region with the
// file's facts, then file it. `preloadOffsets` gathers for the caller, per sample file, the
// furthest start offset among its regions; `settingsPerVoice` is replaced at the end.
void Synth::Impl::finalizeRegions(absl::flat_hash_map<FileId, std::int64_t>& preloadOffsets)
{
    FilePool& filePool = resources.getFilePool();
    // Regions often share files: ask the pool once per file.
    absl::flat_hash_map<FileId, std::optional<SampleFileInfo>> fileInfos;
    // A missing file is remembered as an empty entry, so it is not looked up again either. The
    // reference points into the hash map, whose next insertion may move its entries: use it within
    // one layer's turn and not across another call.
    const auto infoOf = [&](const FileId& fileId) -> const std::optional<SampleFileInfo>&
    {
        auto it = fileInfos.find(fileId);
        if (it == fileInfos.end())
        {
            std::optional<SampleFileInfo> info;
            if (filePool.fileExists(fileId))
                info = filePool.queryInfo(fileId);
            it = fileInfos.emplace(fileId, std::move(info)).first;
        }
        return it->second;
    };

    SettingsPerVoice settings;
    // Layers without a usable sample are taken out of the list here and out of every other list
    // together at the end, so that removing many costs one pass, not one pass each.
    std::vector<std::unique_ptr<Layer>> removed;
    std::size_t position = 0;
    const auto removeLayer = [&]
    {
        // The name must be logged before the move, which leaves a null slot in `layers`. The slot
        // stays until `removeLayers` closes the gaps, so positions do not shift during the loop.
        synthLog(logging::Level::warning) << "Removing the region with sample "
                                          << *layers[position]->getRegion().sampleId << '\n';
        removed.push_back(std::move(layers[position]));
        ++position;
    };
    while (position < layers.size())
    {
        Layer& layer = *layers[position];
        Region& region = layer.getRegion();
        const std::string& sampleName = region.sampleId->filename();
        // A name starting with '*' stands for a built-in generator, not a file. Such regions skip
        // the sample checks but are filed and counted like the rest.
        const bool generator = !sampleName.empty() && sampleName.front() == '*';

        if (!generator)
        {
            const auto& info = infoOf(*region.sampleId);
            if (!info)
            {
                removeLayer();
                continue;
            }
            region.hasWavetableSample = info->wavetable.has_value();

            bool silenced = false;
            if (info->end < shortSampleEnd)
            {
                auto handle = filePool.loadWholeFile(*region.sampleId);
                if (handle)
                {
                    const auto& data = handle->preloadedData;
                    // The scan stops at the first channel that leaves the threshold band.
                    bool silent = true;
                    for (std::size_t c = 0; c < data.getNumChannels() && silent; ++c)
                        silent = simd::allWithin(data.getConstSpan(c), -silenceThreshold,
                                                 silenceThreshold);
                    if (silent)
                    {
                        // A new id is assigned and the old object is left alone, since other
                        // regions may share it. Clearing the wavetable flag keeps an automatic
                        // oscillator setting from picking this region up below.
                        region.sampleId = std::make_shared<FileId>("*silence");
                        region.hasWavetableSample = false;
                        silenced = true;
                    }
                }
                handle.reset();
            }

            // A setting of 1 forces oscillator playback, -1 leaves it to whether the file carries
            // wavetable data, and other values mean ordinary sample playback.
            const bool oscillator =
                region.oscillator == 1 || (region.oscillator == -1 && region.hasWavetableSample);
            if (!silenced && oscillator)
            {
                // The cache is keyed by file name, so regions on the same file share one wave, and
                // the callback is there to supply the cycle when the cache has none. A region
                // whose wave cannot be made is removed like one without a file.
                const FileId fileId = *region.sampleId;
                const auto wave = resources.getWavetableCache().getOrCreateFileWave(
                    fileId.filename(), [&] { return loadWaveCycle(filePool, fileId); });
                if (!wave)
                {
                    removeLayer();
                    continue;
                }
            }
            else if (!silenced)
            {
                // The file's length can shorten the region but not extend it, and the loop end
                // below may fall back on the result, so this comes first.
                region.end = std::min(region.end, static_cast<std::int64_t>(info->end));
                if (info->hasLoop)
                {
                    // The file's loop fills in what the region leaves open, and a loop start of 0
                    // counts as open. With a file loop of 1000 to 5000 and a region start of 2000,
                    // the loop runs from 2000 to 5000, continuously if no mode was given.
                    if (region.loop_range.low == 0)
                        region.loop_range.low = info->loopBegin;
                    if (region.loop_range.high == loopEndUnset)
                        region.loop_range.high = info->loopEnd;
                    if (!region.loop_mode)
                        region.loop_mode = LoopBehaviour::LoopContinuous;
                }
                // Comes after the file's loop, so a release region on a looped file has its mode
                // already and keeps it. Without any mode it becomes a one-shot.
                if ((region.trigger == TriggerKind::Release ||
                     region.trigger == TriggerKind::ReleaseKey) &&
                    !region.loop_mode)
                    region.loop_mode = LoopBehaviour::OneShot;
                if (region.loop_range.high == loopEndUnset)
                    region.loop_range.high = region.end;
                // A start of 9000 with an end of 8000 leaves nothing to loop, so the mode is
                // withdrawn. Both bounds have to be final by this point.
                if (region.loop_range.low > region.loop_range.high)
                    region.loop_mode.reset();
                if (info->numChannels == 2)
                    region.hasStereoSample = true;
                if (region.pitchKeycenterFromSample)
                    region.pitch_keycenter =
                        static_cast<std::uint8_t>(std::clamp(info->rootKey, 0, 127));

                // The furthest frame at which playback could begin, with the random part and every
                // controller at full. An offset of 1000, a random part of 500 and one controller
                // worth 2000 give 3500. The clamp brings negative sums to 0, and the largest value
                // among the regions sharing a file wins.
                std::int64_t maxOffset = region.offset + region.offset_random;
                for (const auto& [cc, value] : region.offsetCC)
                {
                    (void)cc;
                    maxOffset += value;
                }
                maxOffset = std::clamp<std::int64_t>(maxOffset, 0, maxPreloadOffset);
                auto& offset = preloadOffsets[*region.sampleId];
                offset = std::max(offset, maxOffset);
            }
        }

        // Filed once the layer is sure to stay. The note and controller lists thus hold no removed
        // layers, and `removeLayers` need not search them.
        fileLayer(layer);

        // Maxima over the regions, not sums, as each voice plays one region at a time. Removed
        // layers do not reach this point and add nothing.
        settings.maxFilters = std::max<std::uint64_t>(settings.maxFilters, region.filters.size());
        settings.maxEQs = std::max<std::uint64_t>(settings.maxEQs, region.equalizers.size());
        settings.maxLFOs = std::max<std::uint64_t>(settings.maxLFOs, region.lfos.size());
        settings.maxFlexEGs = std::max<std::uint64_t>(settings.maxFlexEGs, region.flexEGs.size());
        settings.havePitchEG |= region.pitchEG.has_value();
        settings.haveFilterEG |= region.filterEG.has_value();
        settings.haveAmplitudeLFO |= region.amplitudeLFO.has_value();
        settings.havePitchLFO |= region.pitchLFO.has_value();
        settings.haveFilterLFO |= region.filterLFO.has_value();
        // Outputs count from 0, so a region on output 2 asks for three.
        numOutputs = std::max<std::uint32_t>(numOutputs, region.output + 1u);
        ++position;
    }
    settingsPerVoice = settings;
    removeLayers(removed);
}

// Purges the lists that were filled before the samples were checked. `removed` keeps the layers
// alive until the final `clear`, because the lists still point at them and are compared by
// address.
void Synth::Impl::removeLayers(std::vector<std::unique_ptr<Layer>>& removed)
{
    if (removed.empty())
        return;
    std::erase_if(layers, [](const std::unique_ptr<Layer>& layer) { return !layer; });
    absl::flat_hash_set<const Layer*> removedLayers;
    absl::flat_hash_set<const Region*> removedRegions;
    removedLayers.reserve(removed.size());
    removedRegions.reserve(removed.size());
    for (const auto& layer : removed)
    {
        removedLayers.insert(layer.get());
        removedRegions.insert(&layer->getRegion());
    }
    const auto isRemoved = [&](const Layer* layer) { return removedLayers.contains(layer); };
    // One pass per list with a hash lookup, whatever the number of removed layers.
    for (auto* lists : {&lastKeyswitchLayers, &upKeyswitchLayers, &downKeyswitchLayers})
        for (auto& list : *lists)
            std::erase_if(list, isRemoved);
    std::erase_if(previousKeyswitchLayers, isRemoved);
    for (const auto& set : regionSets)
        RegionSet::removeRegionsIf(*set, [&](const Region* region)
                                   { return removedRegions.contains(region); });
    removed.clear();
}

// Enters the layer in the note and controller lists, then brings its state in line with the
// controllers, bend, aftertouch, tempo and program as they stand now, so that it answers correctly
// before any new event arrives.
void Synth::Impl::fileLayer(Layer& layer)
{
    Region& region = layer.getRegion();

    if (region.sw_last)
    {
        // With no switch key chosen yet, the flag keeps the value it already has. After a reload
        // the key in force selects its layers again here. A single `sw_last` key takes precedence
        // over a range.
        if (hasCurrentKeyswitch)
            layer.keySwitched_ = currentKeyswitch == *region.sw_last;
        if (region.sw_label)
            setKeyswitchLabel(*region.sw_last, *region.sw_label);
    }
    else if (region.keyswitchRangeGiven)
    {
        const auto& range = region.keyswitchRange;
        if (hasCurrentKeyswitch)
            layer.keySwitched_ = range.low <= currentKeyswitch && currentKeyswitch <= range.high;
        if (region.sw_label)
            for (int key = range.low; key <= range.high; ++key)
                setKeyswitchLabel(key, *region.sw_label);
    }

    // A range of 60 to 64 puts the layer in five lists. Layers are appended in the order of
    // `layers`, which is therefore the order in which a note tries and starts them.
    for (int key = region.key_range.low; key <= region.key_range.high; ++key)
        noteLayers[static_cast<std::size_t>(key)].push_back(&layer);

    std::vector<int> controllers;
    appendControllers(region.start_cc_range, controllers);
    appendControllers(region.cc_range, controllers);
    // Release layers must be listed under their pedals even if no condition names them:
    // `dispatchController` visits just the layers in the controller's list, and lifting the pedal
    // is what starts their held notes.
    if (region.trigger == TriggerKind::Release)
        controllers.insert(controllers.end(), {region.sustain_cc, region.sostenuto_cc});
    for (int cc : sortedControllers(controllers))
        controllerLayers[static_cast<std::size_t>(cc)].push_back(&layer);

    // Prime the pedals and controller conditions with the current controller values. Only the
    // pedal controllers and those with a condition change a layer's state, so only they are
    // registered (in rising order, as a pass over all controllers would).
    const MidiState& midiState = resources.getMidiState();
    // The vector is reused for a different set: start ranges are left out and the pedals go in for
    // every trigger kind.
    controllers.clear();
    appendControllers(region.cc_range, controllers);
    controllers.insert(controllers.end(), {region.sustain_cc, region.sostenuto_cc});
    for (int cc : sortedControllers(controllers))
        layer.registerCC(cc, midiState.controllerValue(cc));

    auto& equalizers = region.equalizers;
    // Bands without a frequency get 50, 500 and 5000 Hz, as far as they exist. The tests are
    // nested: once a band has its own frequency, the bands after it are left as they are.
    if (!equalizers.empty() && equalizers[0].frequency == 0.0f)
    {
        equalizers[0].frequency = 50.0f;
        if (equalizers.size() > 1 && equalizers[1].frequency == 0.0f)
        {
            equalizers[1].frequency = 500.0f;
            if (equalizers.size() > 2 && equalizers[2].frequency == 0.0f)
                equalizers[2].frequency = 5000.0f;
        }
    }

    // Without points the region keeps the velocity curve it had.
    if (!region.velocityPoints.empty())
        region.ampVelocityCurve =
            Curve::fromPoints(region.velocityPoints.data(), region.velocityPoints.size());

    layer.updatePitchBend(midiState.pitchBendValue());
    layer.updateChannelAftertouch(midiState.channelAftertouchValue());
    layer.updateTempo(static_cast<float>(resources.getBeatClock().getSecondsPerBeat()));
    layer.updateProgram(midiState.program());
}

// Gives each region the usual volume, pan and expression controllers, unless the instrument uses
// the controller itself. The argument is reset and then filled with the controllers found in the
// regions' own values; `fillSlotSets` takes that set later.
void Synth::Impl::addDefaultControllerConnections(std::bitset<config::numCCs>& regionControllers)
{
    regionControllers.reset();
    std::bitset<config::numCCs> used;
    // A full pass over all regions comes before anything is added. One region that uses controller
    // 7 in any of these ways thus keeps the default from every region, including those earlier in
    // the file.
    for (const auto& layer : layers)
    {
        const Region& region = layer->getRegion();
        markUsedControllers(region, regionControllers);
        for (const auto& connection : region.connections)
            if (connection.source.id() == ModId::Controller &&
                connection.source.parameters().cc < config::numCCs)
                used.set(connection.source.parameters().cc);
    }
    used |= regionControllers;

    struct DefaultConnection
    {
        std::uint16_t cc;
        std::uint8_t curve;
        ModId target;
    };
    // Controllers 7 (volume), 10 (pan) and 11 (expression), each with its curve number and the
    // target it drives at full depth.
    constexpr DefaultConnection defaults[] = {
        {7, 4, ModId::Amplitude},
        {10, 1, ModId::Pan},
        {11, 4, ModId::Amplitude},
    };
    constexpr std::uint16_t defaultSmoothing{10};

    for (const auto& layer : layers)
    {
        Region& region = layer->getRegion();
        for (const auto& connection : defaults)
        {
            if (used.test(connection.cc))
                continue;
            region
                .getOrCreateConnection(
                    ModKey::createCC(connection.cc, connection.curve, defaultSmoothing, 0.0f),
                    ModKey(connection.target, region.id))
                .sourceDepth = 1.0f;
        }
    }
}

// Turns the regions' connections into matrix sources, targets and links. It has to run after the
// default connections are added, or they would be left out of the matrix.
void Synth::Impl::setupModMatrix()
{
    ModMatrix& matrix = resources.getModMatrix();
    // The filters and equalisers take their settings at a block's last frame: a filter
    // envelope that modulates nothing else is read there alone.
    bool filterEnvelopesReadAtLastFrame = true;
    // Counted first so that the matrix can reserve its room in one go.
    std::size_t numConnections = 0;
    for (const auto& layer : layers)
        numConnections += layer->getRegion().connections.size();
    matrix.reserve(numConnections);
    for (const auto& layer : layers)
    {
        for (const auto& connection : layer->getRegion().connections)
        {
            ModKey source = connection.source;
            // One filter envelope with any other target, in any region, clears the flag for the
            // whole engine. The `break` leaves this switch alone, so the connection is still
            // registered below.
            if (source.id() == ModId::FilEG)
                switch (connection.target.id())
                {
                case ModId::FilCutoff:
                case ModId::FilResonance:
                case ModId::FilGain:
                case ModId::EqFrequency:
                case ModId::EqBandwidth:
                case ModId::EqGain:
                    break;
                default:
                    filterEnvelopesReadAtLastFrame = false;
                }
            if (source.id() == ModId::Controller)
            {
                // The step is given in units of the target, while the source works before the
                // depth is applied: a step of 100 at a depth of 1200 becomes about 0.083. A depth
                // of zero or less gives a step of 0, which also avoids dividing by zero.
                auto parameters = source.parameters();
                parameters.step =
                    connection.sourceDepth > 0.0f ? parameters.step / connection.sourceDepth : 0.0f;
                source = ModKey::withParameters(ModId::Controller, source.region(), parameters);
            }

            ModGenerator* generator = nullptr;
            // Related kinds share a generator: all the LFO kinds go to one, the three ADSR
            // envelopes to another. The matrix receives plain pointers to them, so the generators
            // must live as long as it uses them.
            switch (source.id())
            {
            case ModId::Controller:
            case ModId::PerVoiceController:
                generator = controllerSource.get();
                break;
            case ModId::Envelope:
                generator = flexEnvelopeSource.get();
                break;
            case ModId::LFO:
            case ModId::AmpLFO:
            case ModId::PitchLFO:
            case ModId::FilLFO:
                generator = lfoSource.get();
                break;
            case ModId::AmpEG:
            case ModId::PitchEG:
            case ModId::FilEG:
                generator = adsrEnvelopeSource.get();
                break;
            case ModId::ChannelAftertouch:
                generator = channelAftertouchSource.get();
                break;
            case ModId::PolyAftertouch:
                generator = polyAftertouchSource.get();
                break;
            default:
                synthLog(logging::Level::warning)
                    << "[tamsel] Have unknown type of source generator\n";
                break;
            }
            TAMSEL_SYNTH_ASSERT(generator != nullptr);

            const int sourceIndex = matrix.registerSource(source, generator);
            const int targetIndex = matrix.registerTarget(connection.target);
            if (!matrix.connect(sourceIndex, targetIndex, connection.sourceDepth,
                                connection.sourceDepthMod, connection.velToDepth))
            {
                synthLog(logging::Level::warning)
                    << "[tamsel] Failed to connect modulation source and target\n";
                TAMSEL_SYNTH_ASSERT(false);
            }
        }
    }
    // Called after the last connection is in place, when the set of sources and targets is
    // complete.
    matrix.init();
    voiceManager.setFilterEnvelopesReadAtLastFrame(filterEnvelopesReadAtLastFrame);
}

// Depends on `setupModMatrix` having run, since it reads the sources registered there. It adds to
// `usedCCs` and clears nothing.
void Synth::Impl::collectUsedCCsFromModulations(std::bitset<config::numCCs>& usedCCs) const
{
    CCSourceCollector collector{usedCCs};
    resources.getModMatrix().visitSources(collector);
}

// Fills the sets of used controllers, keys and switch keys. It needs the set from
// `addDefaultControllerConnections` and a finished matrix. Bits are only added here, so the sets
// must be empty before a new load for old entries not to linger.
void Synth::Impl::fillSlotSets(const std::bitset<config::numCCs>& regionControllers)
{
    // The regions' controller-keyed values were marked before the default connections were
    // added, which they do not change.
    usedControllers |= regionControllers;
    for (const auto& layer : layers)
    {
        const Region& region = layer->getRegion();
        for (const auto pedal : {region.sustain_cc, region.sostenuto_cc})
            if (pedal < config::numKeys)
                pedalControllerSlots.set(pedal);
        for (int key = region.key_range.low; key <= region.key_range.high; ++key)
            keySlots.set(static_cast<std::size_t>(key));
        // Follows the same precedence as `fileLayer`: a single switch key first, otherwise each
        // key of the range.
        if (region.sw_last)
            lastKeyswitchSlots.set(*region.sw_last);
        else if (region.keyswitchRangeGiven)
            for (int key = region.keyswitchRange.low; key <= region.keyswitchRange.high; ++key)
                lastKeyswitchSlots.set(static_cast<std::size_t>(key));
    }
    // Adds the controllers that act through modulation, among them the defaults 7, 10 and 11 where
    // they were connected.
    collectUsedCCsFromModulations(usedControllers);
}
} // namespace sfz

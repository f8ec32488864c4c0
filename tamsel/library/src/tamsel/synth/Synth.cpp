// The synth core: building and tearing down the engine, and its settings.
#include "tamsel/synth/Synth.h"

#include "tamsel/buffers/BufferPool.h"
#include "tamsel/buffers/SIMDHelpers.h"
#include "tamsel/dsp/BeatClock.h"
#include "tamsel/dsp/Tuning.h"
#include "tamsel/dsp/WindowedSinc.h"
#include "tamsel/files/FilePool.h"
#include "tamsel/midi/MidiState.h"
#include "tamsel/modulation/ModMatrix.h"
#include "tamsel/synth/SynthImpl.h"
#include "tamsel/synth/SynthLog.h"
#include "tamsel/utility/RealtimeLog.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace sfz
{
namespace
{
// The constructor walks through these point counts and requests a sinc table for each one.
constexpr int sincPointCounts[] = {8, 12, 16, 24, 36, 48, 60, 72};
// Bounds applied by setVolume(); the lower one also replaces a NaN.
constexpr float minVolume{-144.0f};
constexpr float maxVolume{48.0f};
} // namespace

// Builds the engine in dependency order: output buses, then voices, then controller defaults, and
// last the modulation sources, which take references to the voice manager and the MIDI state.
// Settings such as numVoices and samplesPerBlock come from their member initial values.
Synth::Impl::Impl()
{
    simd::initializeDispatch();
    for (int points : sincPointCounts)
        (void)PolyphaseSinc::forPoints(points);

    // Registers this object as the receiver of the parser's callbacks.
    parser.setListener(this);
    effectFactory.registerStandardEffectTypes();

    effectBuses.clear();
    ensureOutputBuses(0);

    resetVoices(numVoices);
    // Must come before the loop below, which reads defaultCCValues for each controller.
    resetDefaultCCValues();

    MidiState& midiState = resources.getMidiState();
    midiState.recordPitchBend(0, 0.0f);
    // Gives the same default to the MIDI state, the voices and the layers, so that all three start
    // out agreeing. Controller 7, for example, is recorded everywhere as 100/127, about 0.787.
    for (int cc = 0; cc < config::numCCs; ++cc)
    {
        const float value = defaultCCValues[static_cast<std::size_t>(cc)];
        midiState.recordController(0, cc, value);
        for (auto& voice : voiceManager)
            voice->updatePedalState(0, cc, value);
        for (auto& layer : layers)
            layer->registerCC(cc, value);
    }

    controllerSource = std::make_unique<ControllerSource>(resources, voiceManager);
    lfoSource = std::make_unique<LFOSource>(voiceManager);
    // This source and the ADSR one receive the block size here and again in setSamplesPerBlock().
    // A new source that depends on the block size needs both calls.
    lfoSource->setSamplesPerBlock(static_cast<unsigned>(samplesPerBlock));
    flexEnvelopeSource = std::make_unique<FlexEnvelopeSource>(voiceManager);
    adsrEnvelopeSource = std::make_unique<ADSREnvelopeSource>(voiceManager);
    adsrEnvelopeSource->setSamplesPerBlock(static_cast<unsigned>(samplesPerBlock));
    channelAftertouchSource = std::make_unique<ChannelAftertouchSource>(voiceManager, midiState);
    polyAftertouchSource = std::make_unique<PolyAftertouchSource>(voiceManager, midiState);
}

Synth::Impl::~Impl()
{
    // Voices hold file data of the pool and sit in the region sets: stop them before anything
    // they refer to goes.
    voiceManager.reset();
}

// Rebuilds the voices for a new count. Creating them discards their settings, so sample rate,
// block size and per-voice options are applied again afterwards from the values kept in Impl.
void Synth::Impl::resetVoices(int count)
{
    numVoices = count;
    // The region sets refer to voices, so they must let go of them before requireNumVoices()
    // replaces the voices; otherwise they would keep dangling pointers.
    for (auto& set : regionSets)
        RegionSet::dropVoices(*set);
    voiceManager.requireNumVoices(count, resources);
    for (auto& voice : voiceManager)
    {
        voice->setSampleRate(sampleRate);
        voice->setSamplesPerBlock(samplesPerBlock);
    }
    applySettingsPerVoice();
}

// Copies the stored settings to each voice. The setters create or remove envelopes and LFOs to
// match, so this can allocate memory.
void Synth::Impl::applySettingsPerVoice()
{
    const SettingsPerVoice& settings = settingsPerVoice;
    for (auto& voice : voiceManager)
    {
        voice->setMaxFiltersPerVoice(settings.maxFilters);
        voice->setMaxEQsPerVoice(settings.maxEQs);
        voice->setMaxLFOsPerVoice(settings.maxLFOs);
        voice->setMaxFlexEGsPerVoice(settings.maxFlexEGs);
        voice->setPitchEGEnabledPerVoice(settings.havePitchEG);
        voice->setFilterEGEnabledPerVoice(settings.haveFilterEG);
        voice->setAmplitudeLFOEnabledPerVoice(settings.haveAmplitudeLFO);
        voice->setPitchLFOEnabledPerVoice(settings.havePitchLFO);
        voice->setFilterLFOEnabledPerVoice(settings.haveFilterLFO);
    }
}

void Synth::Impl::resetDefaultCCValues()
{
    // Clears the whole table first, so any controller not named below defaults to 0. Values are
    // normalised: 0.5 for controller 10 is the centre, and 1.0 for controller 11 is the full
    // value.
    defaultCCValues.fill(0.0f);
    setDefaultCCValue(7, 100.0f / 127.0f);
    setDefaultCCValue(10, 0.5f);
    setDefaultCCValue(11, 1.0f);
    setCCLabel(7, "Volume");
    setCCLabel(10, "Pan");
    setCCLabel(11, "Expression");
}

// ---------------------------------------------------------------------------------------------

Synth::Synth() : impl_(std::make_unique<Impl>()) {}

Synth::~Synth() = default;

void Synth::setSampleRate(float sampleRate)
{
    Impl& impl = *impl_;
    // Stored as well as passed on, because resetVoices() reads it when it creates new voices.
    impl.sampleRate = sampleRate;
    for (auto& voice : impl.voiceManager)
        voice->setSampleRate(sampleRate);
    impl.resources.setSampleRate(sampleRate);
    // Stops at the smaller of the output count and the number of bus lists, so the index stays
    // valid if the two differ. Slots without a bus are null and are skipped.
    for (std::size_t output = 0; output < impl.numOutputs && output < impl.effectBuses.size();
         ++output)
    {
        for (auto& bus : impl.effectBuses[output])
            if (bus)
                bus->setSampleRate(static_cast<double>(sampleRate));
    }
}

void Synth::setSamplesPerBlock(int samplesPerBlock)
{
    // A host may announce more than the engine renders at once; the engine then keeps its
    // largest block instead of stopping.
    if (!TAMSEL_SYNTH_CHECK(samplesPerBlock <= config::maxBlockSize))
        samplesPerBlock = config::maxBlockSize;
    // Runs after the upper limit, so the value used below lies between 1 and config::maxBlockSize:
    // a request for 0 or -5 becomes 1.
    if (!TAMSEL_SYNTH_CHECK(samplesPerBlock > 0))
        samplesPerBlock = 1;

    Impl& impl = *impl_;
    impl.samplesPerBlock = samplesPerBlock;
    // The calls below may allocate buffers for the new size. Running out of memory is logged here
    // and does not reach the caller as an exception.
    try
    {
        for (auto& voice : impl.voiceManager)
            voice->setSamplesPerBlock(samplesPerBlock);
        impl.voiceLanes.setSamplesPerBlock(static_cast<std::size_t>(samplesPerBlock));
        impl.lfoSource->setSamplesPerBlock(static_cast<unsigned>(samplesPerBlock));
        impl.adsrEnvelopeSource->setSamplesPerBlock(static_cast<unsigned>(samplesPerBlock));
        impl.resources.setSamplesPerBlock(samplesPerBlock);
        for (std::size_t output = 0; output < impl.numOutputs && output < impl.effectBuses.size();
             ++output)
        {
            for (auto& bus : impl.effectBuses[output])
                if (bus)
                    bus->setSamplesPerBlock(samplesPerBlock);
        }
    }
    catch (const std::bad_alloc&)
    {
        synthLog(logging::Level::error)
            << "[tamsel] Out of memory for blocks of " << samplesPerBlock << " frames\n";
    }
}

void Synth::setNumVoices(int numVoices)
{
    TAMSEL_SYNTH_ASSERT(numVoices > 0);
    // An unchanged count returns early, because resetVoices() destroys all the voices and would
    // cut off whatever is playing. After a real change, Voice pointers obtained earlier are
    // invalid.
    if (numVoices == impl_->numVoices)
        return;
    impl_->resetVoices(numVoices);
}

void Synth::setPreloadSize(uint32_t preloadSize)
{
    FilePool& filePool = impl_->resources.getFilePool();
    // Passes the size on only if it differs from the current one, which spares the pool needless
    // work.
    if (preloadSize != filePool.getPreloadSize())
        filePool.setPreloadSize(preloadSize);
}

void Synth::setSampleQuality(int mode, int quality)
{
    // Out-of-range values are reported and then pulled to the nearest limit, so 12 is stored as 10
    // and -1 as 0.
    if (!TAMSEL_SYNTH_CHECK(quality >= 0 && quality <= 10))
        quality = std::clamp(quality, 0, 10);
    SynthConfig& config = impl_->resources.getSynthConfig();
    // Mode 0 selects the live setting and mode 1 the freewheeling one. Any other mode is reported
    // and leaves both unchanged.
    switch (mode)
    {
    case 0:
        config.liveSampleQuality = quality;
        break;
    case 1:
        config.freewheelingSampleQuality = quality;
        break;
    default:
        TAMSEL_SYNTH_CHECK(false);
        break;
    }
}

void Synth::setOscillatorQuality(int mode, int quality)
{
    // Works like setSampleQuality() but with a range of 0 to 3, so 5 is stored as 3.
    if (!TAMSEL_SYNTH_CHECK(quality >= 0 && quality <= 3))
        quality = std::clamp(quality, 0, 3);
    SynthConfig& config = impl_->resources.getSynthConfig();
    switch (mode)
    {
    case 0:
        config.liveOscillatorQuality = quality;
        break;
    case 1:
        config.freewheelingOscillatorQuality = quality;
        break;
    default:
        TAMSEL_SYNTH_CHECK(false);
        break;
    }
}

void Synth::setSustainCancelsRelease(bool value)
{
    impl_->resources.getSynthConfig().sustainCancelsRelease = value;
}

// Limits the volume to the range from -144 to 48: a request for 60 is stored as 48. getVolume()
// returns the limited value, not the one requested.
void Synth::setVolume(float volume)
{
    // std::clamp keeps a NaN; an unreadable volume is taken as the quietest one.
    impl_->volume = std::isnan(volume) ? minVolume : std::clamp(volume, minVolume, maxVolume);
}

float Synth::getVolume() const noexcept
{
    return impl_->volume;
}

// The plug-in switches freewheeling from its audio callback, so these lines go through the
// real-time log.
void Synth::enableFreewheeling()
{
    SynthConfig& config = impl_->resources.getSynthConfig();
    // Returns early if already enabled, so a host that repeats the call for each block produces
    // one log line per actual change.
    if (config.freewheeling)
        return;
    config.freewheeling = true;
    RealtimeLine line;
    line << "Enabling freewheeling";
    postRealtimeLog(line);
}

void Synth::disableFreewheeling()
{
    SynthConfig& config = impl_->resources.getSynthConfig();
    if (!config.freewheeling)
        return;
    config.freewheeling = false;
    RealtimeLine line;
    line << "Disabling freewheeling";
    postRealtimeLog(line);
}

// Resets the voices one by one instead of calling voiceManager.reset(), which would also clear the
// polyphony groups. The effect buses are cleared too, since their effects can go on sounding after
// the voices have stopped. Controller values and settings are not touched.
void Synth::allSoundOff()
{
    Impl& impl = *impl_;
    for (auto& voice : impl.voiceManager)
        voice->reset();
    for (std::size_t output = 0; output < impl.numOutputs && output < impl.effectBuses.size();
         ++output)
    {
        for (auto& bus : impl.effectBuses[output])
            if (bus)
                bus->clearEffects();
    }
}

float Synth::getSampleRate() const noexcept
{
    return impl_->sampleRate;
}
int Synth::getSamplesPerBlock() const noexcept
{
    return impl_->samplesPerBlock;
}
int Synth::getNumVoices() const noexcept
{
    return impl_->numVoices;
}

int Synth::getNumActiveVoices() const noexcept
{
    // Caps the result at the configured count, so callers never see more active voices than
    // getNumVoices() reports.
    return std::min(impl_->voiceManager.numActiveVoices(), impl_->numVoices);
}

bool Synth::loadScalaFile(const std::filesystem::path& path)
{
    return impl_->resources.getTuning().loadScalaFile(path);
}

void Synth::loadEqualTemperament()
{
    impl_->resources.getTuning().loadEqualTemperament();
}

void Synth::setScalaRootKey(int rootKey)
{
    impl_->resources.getTuning().setScalaRootKey(rootKey);
}

void Synth::setTuningFrequency(float frequency)
{
    impl_->resources.getTuning().setTuningFrequency(frequency);
}

bool Synth::scalaFileChanged() const
{
    return impl_->resources.getTuning().shouldReloadScala();
}

FileWatch Synth::scalaFileWatch() const
{
    return impl_->resources.getTuning().scalaFileWatch();
}

// The scale is passed on as a non-const reference, so the tuning may change the caller's object.
void Synth::useScalaScale(ScalaScale& scale) noexcept
{
    impl_->resources.getTuning().useScale(scale);
}

void Synth::setStretchTuning(float ratio)
{
    // A NaN fails both comparisons and so enters this branch, where it becomes 0; std::clamp alone
    // would let it through. A ratio of 1.5 becomes 1.
    if (!TAMSEL_SYNTH_CHECK(ratio >= 0.0f && ratio <= 1.0f))
        ratio = std::isnan(ratio) ? 0.0f : std::clamp(ratio, 0.0f, 1.0f);
    // A reference to the holder itself, so the reset or assignment below takes effect in the
    // shared resources.
    auto& stretch = impl_->resources.getStretchTuning();
    // Zero removes the stretch object altogether instead of building one with no stretch. The
    // exact comparison works because the step above yields exactly 0 for negative and NaN input.
    if (ratio == 0.0f)
        stretch.reset();
    else
        stretch = makeStretchTuning(ratio);
}

void Synth::setBroadcastCallback(BroadcastCallback callback, void* data) noexcept
{
    // The callback and its data belong together and replace any earlier pair. The data pointer is
    // kept without ownership, so it must stay valid for as long as the callback can be called.
    impl_->broadcastCallback = callback;
    impl_->broadcastData = data;
}

// Transport.
void Synth::tempo(int delay, float secondsPerBeat) noexcept
{
    impl_->resources.getBeatClock().setTempo(delay, static_cast<double>(secondsPerBeat));
}

void Synth::timeSignature(int delay, int beatsPerBar, int beatUnit) noexcept
{
    impl_->resources.getBeatClock().setTimeSignature(delay, beatsPerBar, beatUnit);
}

// Moves the clock to a position reported by the host and notes whether that was a jump or just
// normal progress. The comparison must come before setTimePosition(), which overwrites the old
// position.
void Synth::timePosition(int delay, int bar, double barBeat) noexcept
{
    BeatClock& clock = impl_->resources.getBeatClock();
    const double beatsPerBar = clock.getBeatsPerBar();
    // Turns bar and beat into one count of beats so that positions in different bars can be
    // compared. With 4 beats per bar, bar 2 at beat 1.5 gives 9.5. Both positions use the clock's
    // current bar length, so a new time signature should be set first.
    const double newPosition = bar * beatsPerBar + barBeat;
    const double currentPosition = clock.getBar() * beatsPerBar + clock.getBeatInBar();
    // The length of 16 samples, in beats. At 2 beats per second and 48000 Hz this is 16 * 2 /
    // 48000, about 0.00067 beats, which absorbs small rounding differences in the host's position.
    const double tolerance = 16.0 * clock.getBeatsPerSecond() * clock.getSamplePeriod();
    // The flag is only raised here and never lowered, so a later small step does not hide an
    // earlier jump.
    if (std::abs(newPosition - currentPosition) > tolerance)
        impl_->playheadMoved = true;
    clock.setTimePosition(delay, bar, barBeat);
}

void Synth::playbackState(int delay, int playbackState) noexcept
{
    // Only the value 1 means playing; 0 and all other values stop the clock.
    impl_->resources.getBeatClock().setPlaying(delay, playbackState == 1);
}
} // namespace sfz

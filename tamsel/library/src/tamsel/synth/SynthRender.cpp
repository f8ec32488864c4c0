// The block render: every active voice renders into the effect buses of its region's output, the
// buses run and mix into the output's channel pair, the master volume applies, and the block is
// closed for the modulation matrix, the beat clock, the MIDI state and the changed controllers.
//
// Audio thread, under the plug-in's engine lock. Nothing here allocates: the two temporary
// buffers are borrowed from the buffer pool, and lines go through the real-time log.
#include "tamsel/synth/Synth.h"

#include "tamsel/buffers/BufferPool.h"
#include "tamsel/buffers/SIMDHelpers.h"
#include "tamsel/dsp/BeatClock.h"
#include "tamsel/files/FilePool.h"
#include "tamsel/midi/MidiState.h"
#include "tamsel/modulation/ModMatrix.h"
#include "tamsel/synth/SynthImpl.h"
#include "tamsel/synth/SynthLog.h"
#include "tamsel/utility/Clock.h"
#include "tamsel/utility/RealtimeLog.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#if defined(__SSE__) || defined(_M_X64) || defined(_M_IX86)
#include <xmmintrin.h>
#define TAMSEL_HAS_SSE_CSR 1
#endif

namespace sfz
{
namespace
{
constexpr std::int64_t idleCollectionPeriodNs{6'000'000'000};
constexpr float reasonableAudioBound{10.0f};
/// No output sample goes beyond this (+24 dBFS), whatever a sample file or a setting holds.
constexpr float maxOutputMagnitude{16.0f};
/// Engines with up to this many voices render only their active ones, found through a mark per
/// voice; larger ones look at every voice.
constexpr std::size_t maxMarkedVoices{4096};

/// Room for the sends of one voice of the walk, one per bus of its output. Nothing is written
/// until a voice's sends go in, and only those are read: clearing room for every bus would
/// write 6 KiB (96 lines of the stack) every block.
union SendRoom
{
    SendRoom() noexcept {}
    VoiceSend sends[maxEffectBuses];
};

/// Flush-to-zero and denormals-are-zero for the lifetime of the object; the previous control
/// state comes back on every return path.
class DenormalGuard
{
  public:
    DenormalGuard() noexcept
    {
#if TAMSEL_HAS_SSE_CSR
        saved_ = _mm_getcsr();
        _mm_setcsr(saved_ | 0x8040u);
#endif
    }
    ~DenormalGuard()
    {
#if TAMSEL_HAS_SSE_CSR
        _mm_setcsr(saved_);
#endif
    }
    DenormalGuard(const DenormalGuard&) = delete;
    DenormalGuard& operator=(const DenormalGuard&) = delete;

  private:
    [[maybe_unused]] unsigned saved_{0};
};

/// The two lines of a failed check, posted to the real-time log.
void postCheckFailed(std::string_view condition, int line) noexcept
{
    RealtimeLine first;
    first << "Check failed: " << condition;
    postRealtimeLog(first);
    RealtimeLine second;
    second << "Check failed at library/src/tamsel/Synth:" << line;
    postRealtimeLog(second);
}

bool hasNanInf(std::span<const float> samples) noexcept
{
    for (float value : samples)
        if (!std::isfinite(value))
            return true;
    return false;
}

/// Whether every sample is finite and within the reasonable bound: the common case of a block,
/// tested in one pass without an early exit (so that it runs over whole vectors).
bool isCleanAudio(std::span<const float> samples) noexcept
{
    unsigned outside = 0;
    for (float value : samples)
        outside |= !(std::fabs(value) <= reasonableAudioBound) ? 1u : 0u;
    return outside == 0;
}

/// Holds the samples within ±maxOutputMagnitude; a NaN stays one, for the check that follows.
void holdWithinOutputBound(std::span<float> samples) noexcept
{
    for (float& value : samples)
        if (value > maxOutputMagnitude)
            value = maxOutputMagnitude;
        else if (value < -maxOutputMagnitude)
            value = -maxOutputMagnitude;
}

bool isReasonableAudio(std::span<const float> samples) noexcept
{
    for (float value : samples)
        if (value < -reasonableAudioBound || value > reasonableAudioBound)
            return false;
    return true;
}
} // namespace

void Synth::renderBlock(AudioSpan<float> buffer) noexcept
{
    DenormalGuard denormals;
    Impl& impl = *impl_;

    buffer.fill(0.0f);
    const std::size_t numFrames = buffer.getNumFrames();
    if (numFrames == 0)
    {
        postCheckFailed("numFrames > 0", __LINE__);
        return;
    }

    FilePool& filePool = impl.resources.getFilePool();
    if (impl.resources.getSynthConfig().freewheeling)
        filePool.waitForPendingLoads();

    const std::int64_t now = highResNow();
    if (now - impl.lastGarbageCollection >= idleCollectionPeriodNs)
    {
        impl.lastGarbageCollection = now;
        filePool.collectIdleData();
    }

    BufferPool& bufferPool = impl.resources.getBufferPool();
    BufferPool::StereoLoan voiceLoan = bufferPool.getStereoBuffer(numFrames);
    BufferPool::StereoLoan mixLoan = bufferPool.getStereoBuffer(numFrames);
    if (!voiceLoan || !mixLoan)
    {
        RealtimeLine line;
        line << "[tamsel] Could not get a temporary buffer; exiting callback... ";
        postRealtimeLog(line);
        return; // the loans that were obtained go back as they end
    }
    const AudioSpan<float> voiceBuffer = voiceLoan->first(numFrames);
    const AudioSpan<float> mixBuffer = mixLoan->first(numFrames);

    ModMatrix& modMatrix = impl.resources.getModMatrix();
    BeatClock& beatClock = impl.resources.getBeatClock();
    MidiState& midiState = impl.resources.getMidiState();
    modMatrix.beginCycle(static_cast<unsigned>(numFrames));
    beatClock.beginCycle(static_cast<int>(numFrames));

    if (impl.playheadMoved && beatClock.isPlaying())
    {
        midiState.collapseEvents();
        if (impl.controllerSource)
            impl.controllerSource->resetSmoothers();
        impl.playheadMoved = false;
    }

    const std::size_t numOutputs = std::min<std::size_t>(impl.numOutputs, impl.effectBuses.size());
    for (std::size_t output = 0; output < numOutputs; ++output)
        for (auto& bus : impl.effectBuses[output])
            if (bus)
                bus->clear(numFrames);

    // The active voices in creation order (the order in which their frames add into the
    // buses), marked from the active list so that the idle voices are not visited.
    VoiceManager& voices = impl.voiceManager;
    std::array<std::uint64_t, maxMarkedVoices / 64> marked{};
    const bool markActive = voices.size() <= maxMarkedVoices;
    if (markActive)
        for (const Voice* voice : voices.getActiveVoices())
        {
            const auto id = static_cast<std::size_t>(voice->getId());
            if (id < voices.size())
                marked[id / 64] |= std::uint64_t{1} << (id % 64);
        }
    voices.prepareAmplitudeEnvelopes(numFrames);
    voices.prepareModulationEnvelopes(numFrames);
    VoiceLanes& lanes = impl.voiceLanes;
    SendRoom room;
    const std::span<VoiceSend> sends(room.sends);
    std::size_t word = 0;
    std::uint64_t bits = markActive ? marked[0] : 0;
    for (std::size_t next = 0;; ++next)
    {
        if (markActive)
        {
            while (bits == 0 && word + 1 < marked.size())
                bits = marked[++word];
            if (bits == 0)
                break;
            next = word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
            bits &= bits - 1;
        }
        else if (next >= voices.size())
            break;
        Voice* voice = &voices[next];
        if (voice->isFree())
            continue;
        TAMSEL_SYNTH_ASSERT(voice->getRegion() != nullptr);
        // The voice adds its output straight into the inputs of the buses it sends to.
        std::size_t numSends = 0;
        if (const unsigned output = voice->getOutput(); output < numOutputs)
        {
            auto& buses = impl.effectBuses[output];
            for (std::size_t slot = 0; slot < buses.size() && numSends < sends.size(); ++slot)
            {
                if (!buses[slot])
                    continue;
                const float gain = voice->getSendGain(slot);
                EngineAudioBuffer& inputs = buses[slot]->getInputs();
                if (gain != 0.0f && inputs.getNumChannels() >= 2 &&
                    inputs.getNumFrames() >= numFrames)
                    sends[numSends++] = {inputs.getChannel(0), inputs.getChannel(1), gain};
            }
        }
        modMatrix.beginVoice(voice->getId(), voice->getRegionId(), voice->getTriggerEvent().value);
        // A voice that joins the lanes is finished (and reset when it ends) with them.
        const bool joined = voice->renderBlock(
            voiceBuffer, std::span<const VoiceSend>(sends.first(numSends)), lanes);
        modMatrix.endVoice();
        if (!joined && voice->toBeCleanedUp())
            voice->reset();
        if (lanes.full())
            lanes.finish();
    }
    lanes.finish();

    // Each output plays into its channel pair; outputs beyond the host's pairs wrap around.
    // The mix buffer gathers the mix sends of one output at a time.
    const std::size_t numPairs = buffer.getNumChannels() / 2;
    for (std::size_t output = 0; output < numOutputs && numPairs > 0; ++output)
    {
        const std::size_t start = 2 * (output % numPairs);
        const AudioSpan<float> stereo({buffer.getChannel(start), buffer.getChannel(start + 1)},
                                      numFrames);
        mixBuffer.fill(0.0f);
        for (auto& bus : impl.effectBuses[output])
        {
            if (!bus)
                continue;
            bus->process(numFrames);
            bus->mixOutputsTo(stereo, mixBuffer, numFrames);
        }
        stereo.add(mixBuffer);
    }

    const float masterGain = std::pow(10.0f, 0.05f * impl.volume);
    for (std::size_t channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        const std::span<float> samples = buffer.getSpan(channel);
        simd::scaleByConstant(masterGain, samples, samples);
    }

    modMatrix.endCycle();
    beatClock.endCycle();

    impl.changedControllersLastCycle = impl.changedControllers;
    impl.changedControllers.reset();
    midiState.advanceClock(static_cast<int>(numFrames));

    // A host must not hear a broken block: samples beyond the output bound are held there (the
    // common clean block costs one pass per channel), non-finite samples silence the block
    // (reported once until a clean block), and samples far beyond full scale are reported.
    for (std::size_t channel = 0; channel < buffer.getNumChannels(); ++channel)
        if (const std::span<float> samples = buffer.getSpan(channel); !isCleanAudio(samples))
            holdWithinOutputBound(samples);
    if (buffer.getNumChannels() < 2)
    {
        postCheckFailed("channelIndex < numChannels", __LINE__);
        return;
    }
    if (isCleanAudio(buffer.getSpan(0)) && isCleanAudio(buffer.getSpan(1)))
    {
        impl.nonFiniteOutputReported = false;
        return;
    }
    if (hasNanInf(buffer.getSpan(0)) || hasNanInf(buffer.getSpan(1)))
    {
        buffer.fill(0.0f);
        if (!impl.nonFiniteOutputReported)
        {
            RealtimeLine line;
            line << "[tamsel] Non-finite samples in the output; the block is silenced";
            postRealtimeLog(line);
            impl.nonFiniteOutputReported = true;
        }
        return;
    }
    impl.nonFiniteOutputReported = false;
    if (!isReasonableAudio(buffer.getSpan(0)))
        postCheckFailed("isReasonableAudio(buffer.getConstSpan(0))", __LINE__);
    if (!isReasonableAudio(buffer.getSpan(1)))
        postCheckFailed("isReasonableAudio(buffer.getConstSpan(1))", __LINE__);
}
} // namespace sfz

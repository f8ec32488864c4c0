/*
 * Turns note events and parameter changes into a stereo sine mix. process splits each block at the
 * offsets where something is due: it renders up to that point, applies the change through
 * applyParam, noteOn or noteOff, and goes on from there. Those methods alter the voices, the pedal
 * flag and the two atomics, which render reads afresh for each segment. Setup must come before
 * activation, since the sample rate and bus layout are refused while active, and setProcessing
 * works only once active.
 */
#include "SineProcessor.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "vst3/helpers/Processing.h"
#include "vst3/helpers/StreamIO.h"

namespace sine_test
{
using namespace vst3;

namespace
{
constexpr double kTwoPi = 6.283185307179586476925286766559;
} // namespace

FUnknown* SineProcessor::create()
{
    return static_cast<IComponent*>(new SineProcessor);
}

tresult SineProcessor::initialize(FUnknown* /*context*/)
{
    if (initialized_)
        return kResultFalse;
    initialized_ = true;
    return kResultOk;
}

tresult SineProcessor::terminate()
{
    peer_.reset();
    initialized_ = false;
    return kResultOk;
}

tresult SineProcessor::getControllerClassId(TUID classId)
{
    if (!classId)
        return kInvalidArgument;
    // The factory registers the controller class under this same id, which is how the host finds
    // the matching controller. A TUID is 16 bytes.
    std::memcpy(classId, kControllerUid.bytes, 16);
    return kResultTrue;
}

tresult SineProcessor::setIoMode(IoMode /*mode*/)
{
    return kNotImplemented;
}

int32 SineProcessor::getBusCount(MediaType type, BusDirection dir)
{
    return buses_.count(type, dir);
}

tresult SineProcessor::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus)
{
    return buses_.info(type, dir, index, bus);
}

tresult SineProcessor::getRoutingInfo(RoutingInfo& /*inInfo*/, RoutingInfo& /*outInfo*/)
{
    return kResultFalse; // no audio inputs to route from
}

tresult SineProcessor::activateBus(MediaType type, BusDirection dir, int32 index, TBool state)
{
    return buses_.activate(type, dir, index, state);
}

tresult SineProcessor::setActive(TBool state)
{
    if (!initialized_)
        return kNotInitialized;
    active_ = state != 0;
    // Cleared in both directions, so no note or held pedal survives from one activation to the
    // next.
    resetVoices();
    return kResultOk;
}

tresult SineProcessor::setState(IBStream* state)
{
#if defined(SINE_TEST_FAULT_STATE_REFUSAL)
    (void)state;
    return kResultFalse;
#else
    if (!state)
        return kInvalidArgument;
    std::vector<uint8_t> bytes;
    if (!readToEnd(state, bytes, kStateSize))
        return kResultFalse;
    // Both values are checked before either is stored, so a refused record changes nothing. The
    // audio thread may still see the new gain one segment before the new octave, as they are two
    // separate stores.
    const auto decoded = decodeState(bytes);
    if (!decoded)
        return kResultFalse;
    gain_.store(decoded->gain);
    octave_.store(decoded->octave);
    return kResultOk;
#endif
}

tresult SineProcessor::getState(IBStream* state)
{
    if (!state)
        return kInvalidArgument;
    const std::vector<uint8_t> bytes = encodeState({gain_.load(), octave_.load()});
    return writeAll(state, bytes.data(), bytes.size()) ? kResultOk : kResultFalse;
}

tresult SineProcessor::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                          SpeakerArrangement* outputs, int32 numOuts)
{
    if (active_)
        return kResultFalse;
    return buses_.acceptArrangements(inputs, numIns, outputs, numOuts);
}

tresult SineProcessor::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr)
{
    return buses_.arrangement(dir, index, arr);
}

tresult SineProcessor::canProcessSampleSize(int32 symbolicSampleSize)
{
    return canProcess32BitOnly(symbolicSampleSize);
}

tresult SineProcessor::setupProcessing(ProcessSetup& setup)
{
    // render divides by sampleRate_ on the audio thread, so it may change only while the processor
    // is inactive.
    if (active_)
        return kResultFalse;
    if (!isUsableSetup(setup))
        return kInvalidArgument;
    sampleRate_ = setup.sampleRate;
    maxBlock_ = setup.maxSamplesPerBlock;
    return kResultOk;
}

tresult SineProcessor::setProcessing(TBool state)
{
    if (!active_)
        return kNotInitialized;
    if (state)
        resetVoices();
    return kResultOk;
}

void SineProcessor::resetVoices()
{
    for (Voice& v : voices_)
        v = {};
    sustain_ = false;
}

void SineProcessor::noteOn(const NoteOnEvent& e)
{
    // Checked before the velocity, so an out-of-range pitch is ignored even where it would have
    // counted as a note-off.
    if (e.pitch < 0 || e.pitch > 127)
        return;
    if (!(e.velocity > 0.0f)) // velocity 0 (or NaN) ends the note, as MIDI does
    {
        noteOff(e.channel, e.pitch, e.noteId);
        return;
    }
    Voice* slot = nullptr;
    for (Voice& v : voices_)
        if (!v.active)
        {
            slot = &v;
            break;
        }
    if (!slot) // steal the oldest voice
    {
        // All 16 voices are busy: the lowest startOrder marks the note begun first, whether it is
        // still held or only sustained. Its slot is then reset, so the new note starts at phase 0.
        slot = &voices_[0];
        for (Voice& v : voices_)
            if (v.startOrder < slot->startOrder)
                slot = &v;
    }
    *slot = {};
    slot->active = true;
    slot->channel = e.channel;
    slot->pitch = e.pitch;
    slot->noteId = e.noteId;
    // Only the upper bound needs clamping, as zero, negative and NaN velocities have already
    // returned above.
    slot->level = e.velocity > 1.0f ? 1.0f : e.velocity;
    slot->startOrder = nextOrder_++;
}

// Ends every matching voice, not just the first: the same key struck twice without an id fills two
// slots, and one note-off releases both. With an id, channel and pitch are not compared; -1 means
// the event has none.
void SineProcessor::noteOff(int16 channel, int16 pitch, int32 noteId)
{
    for (Voice& v : voices_)
    {
        if (!v.active || v.released)
            continue;
        const bool match =
            noteId != -1 ? v.noteId == noteId : (v.channel == channel && v.pitch == pitch);
        if (!match)
            continue;
        // Under the pedal the voice stays active and keeps sounding; applyParam frees it when the
        // pedal lifts.
        if (sustain_)
            v.released = true;
        else
            v.active = false;
    }
}

void SineProcessor::applyParam(ParamID id, double value)
{
    // NaN would pass through the clamp below, since both of its comparisons are false, and would
    // then reach the stored gain or octave.
    if (!std::isfinite(value))
        return;
    value = value < 0.0 ? 0.0 : (value > 1.0 ? 1.0 : value);
    switch (id)
    {
    case kGain:
        gain_.store(value);
        break;
    case kOctave:
        octave_.store(value);
        break;
    case kSustain:
        sustain_ = value >= 0.5;
        // Only voices whose note-off has already come are cleared; keys still held sound on.
        if (!sustain_)
            for (Voice& v : voices_)
                if (v.released)
                    v = {};
        break;
    default:
        break;
    }
}

void SineProcessor::render(float* left, float* right, int32 from, int32 to)
{
    // An empty segment is normal when several changes share an offset. Returning here also keeps
    // to - from positive for the size_t cast below.
    if (from >= to)
        return;
    // Relaxed loads are enough, because neither value guards other data.
    const double gain = gain_.load(std::memory_order_relaxed);
    const int octave =
        static_cast<int>(toPlain(paramDef(kOctave), octave_.load(std::memory_order_relaxed)));
    for (int32 i = from; i < to; ++i)
        left[i] = 0.0f;
    for (Voice& v : voices_)
    {
        if (!v.active)
            continue;
        sounded_ = true;
        const double step = noteFrequency(v.pitch, octave) / sampleRate_;
        const double amp = gain * v.level;
        double phase = v.phase;
        for (int32 i = from; i < to; ++i)
        {
            left[i] += static_cast<float>(amp * std::sin(kTwoPi * phase));
            phase += step;
            // Keeps the phase within one cycle, so precision does not fade on long notes; 1.02
            // becomes 0.02.
            phase -= std::floor(phase);
        }
        v.phase = phase;
    }
    std::memcpy(right + from, left + from, sizeof(float) * static_cast<size_t>(to - from));
}

tresult SineProcessor::process(ProcessData& data)
{
    // A block of zero samples passes whatever its sample size, so a host can deliver parameter
    // changes without audio.
    if (data.numSamples < 0 || (data.numSamples > 0 && data.symbolicSampleSize != kSample32))
        return kInvalidArgument;
#if defined(SINE_TEST_FAULT_PROCESS_ERROR)
    return kInternalError;
#endif
    const int32 frames = data.numSamples;
    float* left = nullptr;
    float* right = nullptr;
    if (buses_.isActive(kAudio, kOutput, 0) && data.numOutputs > 0 && data.outputs &&
        data.outputs[0].numChannels >= 2 && data.outputs[0].channelBuffers32)
    {
        left = data.outputs[0].channelBuffers32[0];
        right = data.outputs[0].channelBuffers32[1];
    }
    // Without a usable output the loop below still runs, so notes and parameters stay up to date
    // while nothing is written.
    const bool canRender = left && right && frames > 0;

    // The queues of our own parameters, each with a cursor over its points.
    struct Pending
    {
        IParamValueQueue* queue = nullptr;
        ParamID id = 0;
        int32 count = 0;
        int32 next = 0;
    };
    Pending params[kParamCount];
    size_t paramCount = 0;
    if (IParameterChanges* changes = data.inputParameterChanges)
    {
        const int32 n = changes->getParameterCount();
        for (int32 i = 0; i < n && paramCount < kParamCount; ++i)
        {
            IParamValueQueue* q = changes->getParameterData(i);
            if (!q || !findParam(paramDefs(), q->getParameterId()))
                continue;
            bool seen = false;
            // Only the first queue for an id is taken, so the array of kParamCount entries is
            // enough.
            for (size_t k = 0; k < paramCount; ++k)
                seen = seen || params[k].id == q->getParameterId();
            if (!seen)
                params[paramCount++] = {q, q->getParameterId(), q->getPointCount(), 0};
        }
    }
    IEventList* events = buses_.isActive(kEvent, kInput, 0) ? data.inputEvents : nullptr;
    const int32 eventCount = events ? events->getEventCount() : 0;
    int32 nextEvent = 0;

    sounded_ = false;
    int32 pos = 0;
    for (;;)
    {
        // The earliest pending change; changes at or past the block end apply after it.
        int32 due = std::numeric_limits<int32>::max();
        Event event{};
        bool haveEvent = false;
        // Skips unreadable events and those of other buses. nextEvent stays on the event found,
        // which is fetched again each pass until it is applied.
        while (nextEvent < eventCount && !haveEvent)
        {
            if (events->getEvent(nextEvent, event) == kResultOk && event.busIndex == 0)
                haveEvent = true;
            else
                ++nextEvent;
        }
        if (haveEvent)
            due = event.sampleOffset;
        for (size_t k = 0; k < paramCount; ++k)
        {
            Pending& p = params[k];
            int32 offset = 0;
            ParamValue value = 0;
            if (p.next < p.count && p.queue->getPoint(p.next, offset, value) == kResultOk)
                due = offset < due ? offset : due;
            else
                p.next = p.count;
        }
        if (due == std::numeric_limits<int32>::max())
            break;
        // Kept within pos..frames so that time never runs backwards: at pos 100 of 256, an offset
        // of 40 becomes 100 and one of 300 becomes 256.
        due = due < pos ? pos : (due > frames ? frames : due);
        if (canRender)
            render(left, right, pos, due);
        pos = due;

        // Apply everything due at this offset (late or out-of-range ones land here too).
        for (size_t k = 0; k < paramCount; ++k)
        {
            Pending& p = params[k];
            int32 offset = 0;
            ParamValue value = 0;
            while (p.next < p.count && p.queue->getPoint(p.next, offset, value) == kResultOk &&
                   (offset <= pos || pos == frames))
            {
                applyParam(p.id, value);
                ++p.next;
            }
        }
        // One event is applied per pass; another at the same offset follows in the next pass,
        // after an empty segment.
        if (haveEvent && (event.sampleOffset <= pos || pos == frames))
        {
            if (event.type == Event::kNoteOnEvent)
                noteOn(event.noteOn);
            else if (event.type == Event::kNoteOffEvent)
                noteOff(event.noteOff.channel, event.noteOff.pitch, event.noteOff.noteId);
            ++nextEvent;
        }
    }
    if (canRender)
    {
        render(left, right, pos, frames);
#if defined(SINE_TEST_FAULT_NONFINITE)
        left[0] = std::numeric_limits<float>::quiet_NaN();
#endif
        // One bit per channel, so 0x3 marks both as silent. An active voice counts as sound even
        // at gain 0.
        data.outputs[0].silenceFlags = sounded_ ? 0 : 0x3;
    }
    return kResultOk;
}

tresult SineProcessor::connect(IConnectionPoint* other)
{
    return peer_.connect(other);
}

tresult SineProcessor::disconnect(IConnectionPoint* other)
{
    return peer_.disconnect(other);
}

tresult SineProcessor::notify(IMessage* message)
{
    return refuseMessage(message);
}

} // namespace sine_test

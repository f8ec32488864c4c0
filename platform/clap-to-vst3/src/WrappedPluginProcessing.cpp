// The wrapped plug-in's audio side: processing set-up and activation, the host's events and
// parameter changes turned into CLAP input events, the transport, the process call, and the
// plug-in's output events queued for the main thread.
#include "WrappedPlugin.h"

#include "EventEncoding.h"
#include "HostServices.h"
#include "Misuse.h"

#include <vst3/helpers/Processing.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace clap_to_vst3
{
using namespace vst3;

namespace
{
// Set for the length of a process call on the thread that makes it, and read back through
// isAudioThread. Being thread-local, it answers for the calling thread alone: while one thread
// processes, another still reads false.
thread_local bool tInProcess = false;

// Input events one process call takes; further ones are dropped.
constexpr std::uint32_t kMaxEvents = 8192;

// Marks the thread as inside process and counts the calls under way, so that a second thread
// processing at the same time is caught.
struct ProcessScope
{
    // fetch_add returns the count from before this call, so alone is true only when that was 0.
    // With one call under way the newcomer reads 1 and is refused, yet it still counts until its
    // destructor runs.
    explicit ProcessScope(std::atomic<int>& calls)
        : calls(calls), alone(calls.fetch_add(1, std::memory_order_acq_rel) == 0)
    {
        tInProcess = true;
    }
    ~ProcessScope()
    {
        tInProcess = false;
        calls.fetch_sub(1, std::memory_order_acq_rel);
    }
    std::atomic<int>& calls;
    const bool alone;
};

// Clears the host's own output buffers and touches no member of the wrapper, which lets a refused
// process call use it while another call owns the audio storage. Null bus arrays, null channel
// arrays and null channels are skipped.
void silence(const ProcessData& data)
{
    for (int32 k = 0; data.outputs && k < data.numOutputs; ++k)
        for (int32 c = 0; data.outputs[k].channelBuffers32 && c < data.outputs[k].numChannels; ++c)
            if (float* channel = data.outputs[k].channelBuffers32[c])
                std::fill(channel, channel + data.numSamples, 0.0f);
}

// Brings a host offset into the block, since CLAP wants event times below the frame count. With
// 512 frames, an offset of 600 becomes 511 and one of -3 becomes 0. The test for zero frames also
// keeps frames - 1 from wrapping round in a call without audio.
std::uint32_t frameOf(int32 offset, std::uint32_t frames)
{
    if (offset <= 0 || frames == 0)
        return 0;
    return std::min<std::uint32_t>(std::uint32_t(offset), frames - 1);
}

} // namespace

// --- processing
// -------------------------------------------------------------------------------------

tresult WrappedPlugin::canProcessSampleSize(int32 size)
{
    return canProcess32BitOnly(size);
}

uint32 WrappedPlugin::getLatencySamples()
{
    checkMainThread("IAudioProcessor::getLatencySamples");
    // CLAP lets the latency be asked for only while the plug-in is active or being activated, so
    // an inactive plug-in reports 0 without being called.
    return plugin_ && latency_ && latency_->get && active_ ? latency_->get(plugin_) : 0;
}

uint32 WrappedPlugin::getTailSamples()
{
    checkMainThread("IAudioProcessor::getTailSamples");
    if (!plugin_ || !tail_ || !tail_->get)
        return kNoTail;
    const std::uint32_t t = tail_->get(plugin_);
    // CLAP treats a tail of INT32_MAX samples or more as endless, and VST3 has its own constant
    // for that. Shorter tails pass through unchanged.
    return t >= std::uint32_t(std::numeric_limits<std::int32_t>::max()) ? kInfiniteTail : t;
}

uint32 WrappedPlugin::getProcessContextRequirements()
{
    using R = IProcessContextRequirements;
    // These are the fields fillTransport reads. A host may leave out what is not requested here,
    // so a new field used there needs its flag in this list. The continuous sample time has no
    // reader there; the seconds timeline comes from projectTimeSamples.
    return R::kNeedContinousTimeSamples | R::kNeedProjectTimeMusic | R::kNeedBarPositionMusic |
           R::kNeedCycleMusic | R::kNeedTempo | R::kNeedTimeSignature | R::kNeedTransportState;
}

tresult WrappedPlugin::setupProcessing(ProcessSetup& setup)
{
    checkMainThread("IAudioProcessor::setupProcessing");
    // The check comes before the assignments, so a refused setup leaves the earlier rate, block
    // size and mode in force. The accepted values reach the plug-in's activate call and size the
    // scratch channels at the next activation.
    if (!isUsableSetup(setup))
        return kResultFalse;
    sampleRate_ = setup.sampleRate;
    maxBlock_ = std::uint32_t(setup.maxSamplesPerBlock);
    processMode_ = setup.processMode;
    // A bounce (the offline mode) lets the plug-in take its time in a process call; prefetching
    // still runs against the clock.
    if (plugin_ && render_)
        render_->set(plugin_,
                     processMode_ == kOffline ? CLAP_RENDER_OFFLINE : CLAP_RENDER_REALTIME);
    return kResultOk;
}

// Allocates and resets what the audio thread works with, so that process can run on storage that
// already has its full size. It reads the parameter list, the buses and maxBlock_, and must
// therefore run after those are settled and before the plug-in is activated.
void WrappedPlugin::prepareAudio()
{
    audioParams_.clear();
    for (const Param& p : paramList_)
        audioParams_.push_back({p.info.id, p.info.cookie, p.info.min_value, p.info.max_value,
                                (p.info.flags & CLAP_PARAM_IS_STEPPED) != 0});
    // audioParamOf finds parameters by binary search, which needs this order by id.
    std::sort(audioParams_.begin(), audioParams_.end(),
              [](const AudioParam& a, const AudioParam& b) { return a.id < b.id; });
    // Filling the store to its full length here makes events_.size() the limit that addEvent and
    // the collecting loops test against. It also wipes events carried over from before the
    // activation.
    events_.assign(kMaxEvents, EventSlot{});
    order_.assign(kMaxEvents, 0);
    positionOf_.assign(kMaxEvents, 0);
    eventCount_ = 0;
    carriedEvents_ = 0;
    // One scratch channel per channel of every port: inactive or missing host buses render
    // into these.
    const auto outputs = buses_.of(kAudio, kOutput), inputs = buses_.of(kAudio, kInput);
    // Outputs and inputs share one flat list of scratch channels, in the order process binds them:
    // outputs first, then inputs. A stereo output with a mono input gives three channels, 0 and 1
    // for the output and 2 for the input. Changing the order or the count here means changing the
    // binding in process too.
    std::size_t channels = 0;
    for (const Bus& b : outputs)
        channels += std::size_t(b.channels);
    for (const Bus& b : inputs)
        channels += std::size_t(b.channels);
    scratch_.assign(channels, std::vector<float>(maxBlock_, 0.0f));
    outPointers_.assign(outputs.size(), {});
    inPointers_.assign(inputs.size(), {});
    // The inner pointer lists get their final length now, because process only writes elements by
    // index and hands the plug-in the address of each list.
    for (std::size_t k = 0; k < outputs.size(); ++k)
        outPointers_[k].assign(std::size_t(outputs[k].channels), nullptr);
    for (std::size_t k = 0; k < inputs.size(); ++k)
        inPointers_[k].assign(std::size_t(inputs[k].channels), nullptr);
    outBuffers_.assign(outputs.size(), clap_audio_buffer_t{});
    inBuffers_.assign(inputs.size(), clap_audio_buffer_t{});
    notes_.fill({});
    nextNote_ = 0;
}

tresult WrappedPlugin::setActive(TBool state)
{
    checkMainThread("IComponent::setActive");
    if (!plugin_)
        return kNotInitialized;
    // Work the plug-in has already asked for on the main thread is run before the activation state
    // changes.
    pumpMainThread();
    if (state)
    {
        // A repeated activation succeeds without preparing again, so buffers, carried events and
        // remembered notes stay as they are.
        if (active_)
            return kResultOk;
        prepareAudio();
        // The plug-in is told to expect blocks from 1 frame up to maxBlock_, the same limit that
        // process enforces. If it refuses, active_ stays false and process keeps answering
        // kNotInitialized.
        if (!plugin_->activate || !plugin_->activate(plugin_, sampleRate_, 1, maxBlock_))
            return kResultFalse;
        active_ = true;
        // Activation does not start processing: the first process call with audio does that and
        // sets started_. The steady clock begins again at 0.
        started_ = false;
        steadyTime_ = 0;
        return kResultOk;
    }
    deactivate();
    return kResultOk;
}

// Does nothing when the plug-in is not active, so it may be called at any point after activation
// has failed or ended.
void WrappedPlugin::deactivate()
{
    if (!active_)
        return;
    // CLAP requires processing to be stopped before deactivation, and stop_processing is called
    // only if a start has succeeded.
    if (started_ && plugin_->stop_processing)
        plugin_->stop_processing(plugin_);
    started_ = false;
    processing_ = false;
    if (plugin_->deactivate)
        plugin_->deactivate(plugin_);
    // Cleared before the pump, so that the work run there sees the plug-in as inactive.
    active_ = false;
    pumpMainThread();
}

tresult WrappedPlugin::setProcessing(TBool state)
{
    // Stopping an inactive plug-in counts as done, while starting one is an error because
    // activation has to come first.
    if (!active_)
        return state ? kNotInitialized : kResultOk;
    if (state)
    {
        // The plug-in starts processing on the audio thread, with the first process call.
        processing_ = true;
        return kResultOk;
    }
    processing_ = false;
    if (started_ && plugin_->stop_processing)
        plugin_->stop_processing(plugin_);
    // With started_ cleared, the next process call that has audio starts the plug-in again, even
    // if the host does not call setProcessing(true) first.
    started_ = false;
    return kResultOk;
}

const WrappedPlugin::AudioParam* WrappedPlugin::audioParamOf(clap_id id) const
{
    const auto it = std::lower_bound(audioParams_.begin(), audioParams_.end(), id,
                                     [](const AudioParam& a, clap_id v) { return a.id < v; });
    // lower_bound stops at the first id that is not below the one sought, so the ids still have to
    // be compared. For ids 3 and 7, a search for 5 lands on 7 and returns null.
    return it != audioParams_.end() && it->id == id ? &*it : nullptr;
}

// Appends to the fixed store without allocating; an event that finds it full is dropped. order_
// receives the slot's own number, which process then sorts by time, so that the events themselves
// need not move.
void WrappedPlugin::addEvent(const EventSlot& e)
{
    if (eventCount_ >= events_.size())
        return;
    events_[eventCount_] = e;
    order_[eventCount_] = eventCount_;
    ++eventCount_;
}

void WrappedPlugin::rememberNote(std::int32_t noteId, std::int16_t channel, std::int16_t key)
{
    // A negative id means the host gave none. Storing it would gain nothing, as noteOf refuses to
    // look up negative ids.
    if (noteId < 0)
        return;
    // The list is a ring: after 256 remembered notes the next one overwrites the oldest entry.
    // Entries are not removed at note off, so an expression sent during the release can still find
    // its note's channel and key.
    notes_[nextNote_] = {noteId, channel, key};
    nextNote_ = (nextNote_ + 1) % notes_.size();
}

const WrappedPlugin::SoundingNote* WrappedPlugin::noteOf(std::int32_t noteId) const
{
    // Unused entries carry the id -1. Without this test, an event that has no id would match one
    // of them and pick up channel 0 and key 0.
    if (noteId < 0)
        return nullptr;
    for (const SoundingNote& n : notes_)
        if (n.noteId == noteId)
            return &n;
    return nullptr;
}

// Translates the host's note, pressure, expression and SysEx events into the CLAP form that the
// target port accepts. A port that takes both dialects gets CLAP notes rather than MIDI bytes.
// Events for an unknown bus, with a pitch or channel out of range, or with no form the port
// understands are skipped one by one, and the loop goes on.
void WrappedPlugin::collectEvents(IEventList* list)
{
    if (!list)
        return;
    const int32 count = list->getEventCount();
    for (int32 i = 0; i < count && eventCount_ < events_.size(); ++i)
    {
        Event e{};
        if (list->getEvent(i, e) != kResultOk || e.busIndex < 0 ||
            std::size_t(e.busIndex) >= noteDialects_.size())
            continue;
        const std::uint32_t time = frameOf(e.sampleOffset, frames_);
        const auto port = std::int16_t(e.busIndex);
        const std::uint32_t dialects = noteDialects_[std::size_t(e.busIndex)];
        // The union starts zeroed, so fields not set below reach the plug-in as 0 and not as
        // leftovers of an earlier event.
        EventSlot slot{};
        switch (e.type)
        {
        case Event::kNoteOnEvent:
        case Event::kNoteOffEvent:
        {
            const bool on = e.type == Event::kNoteOnEvent;
            const int16 channel = on ? e.noteOn.channel : e.noteOff.channel;
            const int16 pitch = on ? e.noteOn.pitch : e.noteOff.pitch;
            const float velocity = on ? e.noteOn.velocity : e.noteOff.velocity;
            const int32 noteId = on ? e.noteOn.noteId : e.noteOff.noteId;
            // The MIDI branch packs the channel into the low four bits of the status byte and the
            // pitch into a data byte, so values out of range have to be stopped first.
            if (pitch < 0 || pitch > 127 || channel < 0 || channel >= kMidiChannels)
                continue;
            // std::clamp would let a NaN through, so a velocity that is not finite is turned into
            // 0 first.
            const double v = std::isfinite(velocity) ? std::clamp(double(velocity), 0.0, 1.0) : 0.0;
            if (dialects & CLAP_NOTE_DIALECT_CLAP)
            {
                slot.note.header = header(sizeof(clap_event_note_t), time,
                                          on ? CLAP_EVENT_NOTE_ON : CLAP_EVENT_NOTE_OFF,
                                          e.flags & Event::kIsLive ? CLAP_EVENT_IS_LIVE : 0);
                // CLAP uses -1 for an unspecified note id, so any negative id from the host is
                // reduced to that one value.
                slot.note.note_id = noteId >= 0 ? noteId : -1;
                slot.note.port_index = port;
                slot.note.channel = channel;
                slot.note.key = pitch;
                slot.note.velocity = v;
            }
            else if (dialects & CLAP_NOTE_DIALECT_MIDI)
            {
                slot.midi.header = header(sizeof(clap_event_midi_t), time, CLAP_EVENT_MIDI);
                slot.midi.port_index = std::uint16_t(port);
                slot.midi.data[0] = std::uint8_t((on ? 0x90 : 0x80) | channel);
                slot.midi.data[1] = std::uint8_t(pitch);
                // In MIDI a note-on with velocity 0 means note-off. A very soft note is therefore
                // raised to 1, while a note-off may keep 0.
                slot.midi.data[2] = std::max<std::uint8_t>(on ? 1 : 0, midiByte(v, 127.0));
            }
            else
                continue;
            // Later expression events name a note by its id alone. Remembering channel and key
            // here lets them be filled in then.
            if (on)
                rememberNote(noteId, channel, pitch);
            addEvent(slot);
            break;
        }
        case Event::kPolyPressureEvent:
        {
            const auto& p = e.polyPressure;
            if (p.pitch < 0 || p.pitch > 127 || p.channel < 0 || p.channel >= kMidiChannels)
                continue;
            if (dialects & CLAP_NOTE_DIALECT_CLAP)
            {
                slot.expression.header =
                    header(sizeof(clap_event_note_expression_t), time, CLAP_EVENT_NOTE_EXPRESSION);
                slot.expression.expression_id = CLAP_NOTE_EXPRESSION_PRESSURE;
                slot.expression.note_id = p.noteId >= 0 ? p.noteId : -1;
                slot.expression.port_index = port;
                slot.expression.channel = p.channel;
                slot.expression.key = p.pitch;
                slot.expression.value =
                    std::isfinite(p.pressure) ? std::clamp(double(p.pressure), 0.0, 1.0) : 0.0;
            }
            else if (dialects & CLAP_NOTE_DIALECT_MIDI)
            {
                slot.midi.header = header(sizeof(clap_event_midi_t), time, CLAP_EVENT_MIDI);
                slot.midi.port_index = std::uint16_t(port);
                slot.midi.data[0] = std::uint8_t(0xA0 | p.channel);
                slot.midi.data[1] = std::uint8_t(p.pitch);
                slot.midi.data[2] = midiByte(p.pressure, 127.0);
            }
            else
                continue;
            addEvent(slot);
            break;
        }
        case Event::kNoteExpressionValueEvent:
        {
            const auto& x = e.noteExpressionValue;
            // An expression type without an entry in the map is dropped, and so are expressions
            // for a port without the CLAP dialect, as there is no MIDI fallback for them here.
            const ExpressionMap* map = expressionOf(x.typeId);
            if (!map || !(dialects & CLAP_NOTE_DIALECT_CLAP))
                continue;
            slot.expression.header =
                header(sizeof(clap_event_note_expression_t), time, CLAP_EVENT_NOTE_EXPRESSION);
            slot.expression.expression_id = map->clapId;
            slot.expression.note_id = x.noteId >= 0 ? x.noteId : -1;
            slot.expression.port_index = port;
            const SoundingNote* note = noteOf(x.noteId);
            // When the note is not remembered, channel and key become -1, which CLAP reads as
            // matching any, and the note id is left to single out the voice.
            slot.expression.channel = note ? note->channel : -1;
            slot.expression.key = note ? note->key : -1;
            slot.expression.value = expressionValue(*map, x.value);
            addEvent(slot);
            break;
        }
        case Event::kDataEvent:
            if (e.data.type != DataEvent::kMidiSysEx || !e.data.bytes || e.data.size == 0 ||
                !(dialects & CLAP_NOTE_DIALECT_MIDI))
                continue;
            slot.sysex.header =
                header(sizeof(clap_event_midi_sysex_t), time, CLAP_EVENT_MIDI_SYSEX);
            slot.sysex.port_index = std::uint16_t(port);
            // Only the pointer is kept, not the bytes, so the event is valid no longer than the
            // host's event list. carryNotes leaves SysEx out for this reason.
            slot.sysex.buffer = e.data.bytes;
            slot.sysex.size = e.data.size;
            addEvent(slot);
            break;
        default:
            break;
        }
    }
}

// Turns every usable point of the host's automation queues into an event of its own. An id that
// belongs to a plug-in parameter becomes a CLAP parameter value in plain units. One of the hidden
// controller parameters becomes a MIDI message, and an id that is neither is ignored.
void WrappedPlugin::collectParamChanges(IParameterChanges* changes)
{
    if (!changes)
        return;
    const int32 count = changes->getParameterCount();
    for (int32 i = 0; i < count; ++i)
    {
        IParamValueQueue* queue = changes->getParameterData(i);
        if (!queue)
            continue;
        const ParamID id = queue->getParameterId();
        const AudioParam* param = audioParamOf(id);
        int channel = 0, controller = 0;
        // The plug-in's own parameters are looked up first, so if one shares an id with a hidden
        // controller parameter, the plug-in's parameter wins.
        const bool midi = !param && midiParamOf(id, channel, controller);
        if (!param && !midi)
            continue;
        const int32 points = queue->getPointCount();
        for (int32 p = 0; p < points && eventCount_ < events_.size(); ++p)
        {
            int32 offset = 0;
            ParamValue value = 0.0;
            if (queue->getPoint(p, offset, value) != kResultOk || !std::isfinite(value))
                continue;
            value = std::clamp(value, 0.0, 1.0);
            const std::uint32_t time = frameOf(offset, frames_);
            EventSlot slot{};
            if (param)
            {
                const double range = param->max - param->min;
                double plain = param->min + value * range;
                // Stepped parameters are rounded to whole steps counted from the minimum. With a
                // range of 0 to 4, a normalized 0.6 gives 2.4 and is sent as 2.
                if (param->stepped)
                    plain = param->min + std::round(value * range);
                slot.param.header =
                    header(sizeof(clap_event_param_value_t), time, CLAP_EVENT_PARAM_VALUE);
                slot.param.param_id = id;
                // The cookie is the plug-in's own shortcut to the parameter, copied when the audio
                // side was prepared. The four -1 fields that follow address the parameter as a
                // whole and not a single note, port, channel or key.
                slot.param.cookie = param->cookie;
                slot.param.note_id = -1;
                slot.param.port_index = -1;
                slot.param.channel = -1;
                slot.param.key = -1;
                slot.param.value = std::clamp(plain, param->min, param->max);
            }
            else
            {
                slot.midi.header = header(sizeof(clap_event_midi_t), time, CLAP_EVENT_MIDI);
                // The hidden parameters stand for the controllers of note port 0 only, so the port
                // is fixed.
                slot.midi.port_index = 0;
                if (controller == kPitchBend)
                {
                    // Pitch bend is a 14-bit value sent as two 7-bit halves, low half first. The
                    // centre 0.5 gives 8191.5, which lround takes to 8192: low byte 0, high byte
                    // 64, the MIDI rest position.
                    const auto bend = std::uint16_t(std::lround(value * 16383.0));
                    slot.midi.data[0] = std::uint8_t(0xE0 | channel);
                    slot.midi.data[1] = std::uint8_t(bend & 0x7F);
                    slot.midi.data[2] = std::uint8_t(bend >> 7);
                }
                else if (controller == kAfterTouch)
                {
                    slot.midi.data[0] = std::uint8_t(0xD0 | channel);
                    slot.midi.data[1] = midiByte(value, 127.0);
                }
                else
                {
                    slot.midi.data[0] = std::uint8_t(0xB0 | channel);
                    slot.midi.data[1] = std::uint8_t(controller);
                    slot.midi.data[2] = midiByte(value, 127.0);
                }
            }
            addEvent(slot);
        }
    }
}

// Builds the CLAP transport from whichever parts of the host's context are marked valid. A field
// is flagged only once its value has passed the checks, so the plug-in never sees a flagged tempo
// or beat position that is not finite. Without a context the transport stays empty, and process
// passes null in its place.
void WrappedPlugin::fillTransport(const ProcessContext* c)
{
    transport_ = {};
    transport_.header = header(sizeof(clap_event_transport_t), 0, CLAP_EVENT_TRANSPORT);
    if (!c)
        return;
    // CLAP positions are fixed-point integers, scaled by 2 to the power 31: 1.5 beats becomes
    // 3221225472. Rounding, not truncating, keeps a position just below a beat from falling a unit
    // short.
    auto beats = [](double b)
    { return clap_beattime(std::llround(b * double(CLAP_BEATTIME_FACTOR))); };
    std::uint32_t flags = 0;
    if (c->state & ProcessContext::kPlaying)
        flags |= CLAP_TRANSPORT_IS_PLAYING;
    if (c->state & ProcessContext::kRecording)
        flags |= CLAP_TRANSPORT_IS_RECORDING;
    if (c->state & ProcessContext::kCycleActive)
        flags |= CLAP_TRANSPORT_IS_LOOP_ACTIVE;
    if ((c->state & ProcessContext::kTempoValid) && std::isfinite(c->tempo) && c->tempo > 0)
    {
        flags |= CLAP_TRANSPORT_HAS_TEMPO;
        transport_.tempo = c->tempo;
    }
    if ((c->state & ProcessContext::kProjectTimeMusicValid) && std::isfinite(c->projectTimeMusic))
    {
        flags |= CLAP_TRANSPORT_HAS_BEATS_TIMELINE;
        transport_.song_pos_beats = beats(c->projectTimeMusic);
        // Bar start and loop points have no flags of their own for validity here, so they are
        // filled in only along with the beats timeline and otherwise stay 0.
        if ((c->state & ProcessContext::kBarPositionValid) && std::isfinite(c->barPositionMusic))
            transport_.bar_start = beats(c->barPositionMusic);
        if ((c->state & ProcessContext::kCycleValid) && std::isfinite(c->cycleStartMusic) &&
            std::isfinite(c->cycleEndMusic))
        {
            transport_.loop_start_beats = beats(c->cycleStartMusic);
            transport_.loop_end_beats = beats(c->cycleEndMusic);
        }
    }
    if (sampleRate_ > 0)
    {
        flags |= CLAP_TRANSPORT_HAS_SECONDS_TIMELINE;
        transport_.song_pos_seconds = clap_sectime(std::llround(
            double(c->projectTimeSamples) / sampleRate_ * double(CLAP_SECTIME_FACTOR)));
    }
    if ((c->state & ProcessContext::kTimeSigValid) && c->timeSigNumerator > 0 &&
        c->timeSigDenominator > 0)
    {
        flags |= CLAP_TRANSPORT_HAS_TIME_SIGNATURE;
        transport_.tsig_num = std::uint16_t(std::min(c->timeSigNumerator, 0xFFFF));
        transport_.tsig_denom = std::uint16_t(std::min(c->timeSigDenominator, 0xFFFF));
        if (c->state & ProcessContext::kBarPositionValid)
        {
            // Beats are quarter notes, so a bar's length follows from the time signature: 3/4
            // gives 3.0 and 6/8 also 3.0. A bar starting at beat 12 is then number 4, counted from
            // 0. Adding 0.5 before floor rounds to the nearest bar, so that 11.9999 still gives 4.
            const double barBeats = 4.0 * c->timeSigNumerator / c->timeSigDenominator;
            if (barBeats > 0 && std::isfinite(c->barPositionMusic))
                transport_.bar_number =
                    std::int32_t(std::floor(c->barPositionMusic / barBeats + 0.5));
        }
    }
    transport_.flags = flags;
}

// Runs one block: validates the request, claims the audio storage, gathers and sorts the input
// events, then either flushes parameters or binds the buffers and calls the plug-in. It works on
// the vectors sized by prepareAudio, which is why activation must have succeeded and the block may
// not exceed maxBlock_. A block of 0 samples is valid and serves as a parameter flush.
tresult WrappedPlugin::process(ProcessData& data)
{
    if (!plugin_ || !active_)
        return kNotInitialized;
    if (data.numSamples < 0 || std::uint32_t(data.numSamples) > maxBlock_)
        return kInvalidArgument;
    if (data.symbolicSampleSize != kSample32)
        return kResultFalse;
    // Created after the plain refusals and before any shared storage is touched. Its destructor
    // ends the claim on each return path below.
    ProcessScope scope(processCalls_);
    if (!scope.alone)
    {
        // The audio storage is the other call's: this one only answers with silence.
        reportMisuse("IAudioProcessor::process", "one thread at a time");
        silence(data);
        return kResultFalse;
    }
    // Set before the events are collected, because frameOf needs the block length to limit their
    // offsets.
    frames_ = std::uint32_t(data.numSamples);

    // Collecting continues behind the carried events, which hold the first slots of the store.
    eventCount_ = carriedEvents_;
    carriedEvents_ = 0;
    collectEvents(data.inputEvents);
    collectParamChanges(data.inputParameterChanges);
    // Time order, and within one frame the order the host gave.
    std::sort(order_.begin(), order_.begin() + eventCount_,
              [&](std::uint32_t a, std::uint32_t b)
              {
                  // std::sort does not keep equal elements in order, so the slot number breaks
                  // ties. As note events are collected before parameter changes, a note and a
                  // change newly arrived for the same frame reach the plug-in in that order.
                  const auto ta = events_[a].header.time, tb = events_[b].header.time;
                  return ta != tb ? ta < tb : a < b;
              });

    if (frames_ == 0)
    {
        // A parameter flush without audio; the notes and MIDI messages open the next call.
        if (params_ && params_->flush)
            params_->flush(plugin_, &inEvents_, &outEvents_);
        carryNotes();
        return kResultOk;
    }

    // Some hosts process without announcing it through setProcessing first.
    if (!started_)
        started_ = !plugin_->start_processing || plugin_->start_processing(plugin_);
    if (!started_)
        return kResultFalse;

    // Runs on across both bind calls below, so outputs take the first scratch channels and inputs
    // the ones after them, as prepareAudio counted them.
    std::size_t next = 0;
    auto bind = [&](std::span<const Bus> ports, std::vector<std::vector<float*>>& pointers,
                    std::vector<clap_audio_buffer_t>& buffers, AudioBusBuffers* host,
                    int32 hostCount, bool input)
    {
        for (std::size_t k = 0; k < ports.size(); ++k)
        {
            const auto channels = std::uint32_t(ports[k].channels);
            AudioBusBuffers* bus = int32(k) < hostCount && host ? &host[k] : nullptr;
            // A host bus with fewer channels than the port is not used in part: for a stereo port
            // and a mono host bus, both channels go to scratch.
            const bool usable = bus && bus->channelBuffers32 && bus->numChannels >= int32(channels);
            for (std::uint32_t c = 0; c < channels; ++c)
            {
                float* hostChannel = usable ? bus->channelBuffers32[c] : nullptr;
                // The index moves on even when the host's channel is used, which ties each port
                // channel to the same scratch channel in every call.
                float* own = scratch_[next++].data();
                if (hostChannel)
                    pointers[k][c] = hostChannel;
                else
                {
                    // Scratch may hold samples from an earlier block, so an input without host
                    // data is cleared to silence. An output is left alone, as the plug-in writes
                    // it and the result is not passed on.
                    if (input)
                        std::fill(own, own + frames_, 0.0f);
                    pointers[k][c] = own;
                }
            }
            // Zero flags mark none of the channels as silent, so the host does not skip what the
            // plug-in has written.
            if (bus && !input)
                bus->silenceFlags = 0;
            buffers[k] = {};
            buffers[k].data32 = pointers[k].data();
            buffers[k].channel_count = channels;
        }
    };
    bind(buses_.of(kAudio, kOutput), outPointers_, outBuffers_, data.outputs, data.numOutputs,
         false);
    bind(buses_.of(kAudio, kInput), inPointers_, inBuffers_, data.inputs, data.numInputs, true);

    fillTransport(data.processContext);
    clap_process_t p{};
    p.steady_time = steadyTime_;
    p.frames_count = frames_;
    // In CLAP a null transport stands for a free-running host, which is more accurate than an
    // empty transport that would look like a stopped one.
    p.transport = data.processContext ? &transport_ : nullptr;
    p.audio_inputs = inBuffers_.empty() ? nullptr : inBuffers_.data();
    p.audio_outputs = outBuffers_.empty() ? nullptr : outBuffers_.data();
    p.audio_inputs_count = std::uint32_t(inBuffers_.size());
    p.audio_outputs_count = std::uint32_t(outBuffers_.size());
    p.in_events = &inEvents_;
    p.out_events = &outEvents_;
    const clap_process_status status =
        plugin_->process ? plugin_->process(plugin_, &p) : CLAP_PROCESS_ERROR;
    // The clock advances by the block length even if the plug-in reports an error, so it keeps
    // counting the frames the host has asked for.
    steadyTime_ += frames_;
    return status == CLAP_PROCESS_ERROR ? kResultFalse : kResultOk;
}

// Moves the events that are not parameter changes to the front of the store, in their time
// order, at time 0, for the next process call.
void WrappedPlugin::carryNotes()
{
    // Builds the inverse of order_: for an event's slot it gives the place in time order. If
    // order_ is 2, 0, 1, then positionOf_ is 1, 2, 0.
    for (std::uint32_t i = 0; i < eventCount_; ++i)
        positionOf_[order_[i]] = i;
    std::uint32_t kept = 0;
    for (std::uint32_t i = 0; i < eventCount_; ++i)
    {
        const std::uint32_t slot = order_[i];
        const std::uint16_t type = events_[slot].header.type;
        // A SysEx message's bytes belong to the host's list, which this call ends.
        if (type == CLAP_EVENT_PARAM_VALUE || type == CLAP_EVENT_MIDI_SYSEX)
            continue;
        if (slot != kept)
        {
            // The slot taken over holds an event still to come, or one already passed over.
            const std::uint32_t displaced = positionOf_[kept];
            std::swap(events_[kept], events_[slot]);
            order_[displaced] = slot;
            positionOf_[slot] = displaced;
        }
        events_[kept].header.time = 0;
        order_[kept] = kept;
        ++kept;
    }
    carriedEvents_ = kept;
}

bool WrappedPlugin::isAudioThread()
{
    return tInProcess;
}

// The plug-in reads its input events through this callback and inputGet, in process and in flush
// alike. ctx has to point to the WrappedPlugin itself, because both cast it back without a check.
std::uint32_t WrappedPlugin::inputSize(const clap_input_events_t* list)
{
    return static_cast<WrappedPlugin*>(list->ctx)->eventCount_;
}

const clap_event_header_t* WrappedPlugin::inputGet(const clap_input_events_t* list, std::uint32_t i)
{
    auto* self = static_cast<WrappedPlugin*>(list->ctx);
    if (i >= self->eventCount_)
        return nullptr;
    // The index counts in time order, not in store order, so it goes through order_ first. The
    // pointer leads into the store and holds until the events are moved or overwritten.
    return &self->events_[self->order_[i]].header;
}

bool WrappedPlugin::outputPush(const clap_output_events_t* list, const clap_event_header_t* e)
{
    return static_cast<WrappedPlugin*>(list->ctx)->pushOutput(e);
}

bool WrappedPlugin::pushOutput(const clap_event_header_t* e)
{
    // An event of no interest is reported as taken. False is kept for a full queue, so the plug-in
    // can tell the two apart.
    if (!e || e->space_id != CLAP_CORE_EVENT_SPACE_ID)
        return true;
    Outgoing o{};
    o.type = e->type;
    // The size is checked before the cast, so that an event shorter than the structure its type
    // promises is not read past its end; it is passed over like the types with no use here.
    if (e->type == CLAP_EVENT_PARAM_VALUE && e->size >= sizeof(clap_event_param_value_t))
    {
        const auto* v = reinterpret_cast<const clap_event_param_value_t*>(e);
        o.id = v->param_id;
        o.value = v->value;
    }
    else if ((e->type == CLAP_EVENT_PARAM_GESTURE_BEGIN ||
              e->type == CLAP_EVENT_PARAM_GESTURE_END) &&
             e->size >= sizeof(clap_event_param_gesture_t))
        o.id = reinterpret_cast<const clap_event_param_gesture_t*>(e)->param_id;
    else
        return true; // notes ending, MIDI out: VST3 hosts have no use for them here
    const std::size_t write = outgoingWrite_.load(std::memory_order_relaxed);
    // Both counters only ever grow, and their difference is the number of entries waiting. With
    // 5000 written and 904 read, 4096 are waiting and the queue is full. The acquire load makes
    // sure a slot is reused only after the reader has finished with it.
    if (write - outgoingRead_.load(std::memory_order_acquire) >= kOutgoing)
        return false;
    outgoing_[write % kOutgoing] = o;
    // The entry is written first and published by this release store, so a reader that sees the
    // new count also sees the complete entry.
    outgoingWrite_.store(write + 1, std::memory_order_release);
    if (!isMainThread())
        callbackRequested.store(true); // wakes the next main-thread pump
    return true;
}
} // namespace clap_to_vst3

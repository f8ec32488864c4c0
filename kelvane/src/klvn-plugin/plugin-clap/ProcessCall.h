/*
 * The sampler's process call: the host's buffer is sliced into the engine's 16-sample blocks,
 * host events are handed to the engine at block starts, every rendered block is copied into the
 * host's 21 output ports, and the notifications the editor side queued for the host (parameter
 * gestures and values, parameter rescans, state changes) become host events and requests.
 *
 * `blockPosition` (0..15) survives from one call to the next, so engine blocks do not line up
 * with host buffers: at each frame where it is 0 the call
 *   1. begins the engine block: the audio side of the message controller runs, once per block
 *      (queued audio halves, host notifications),
 *   2. hands the engine every input event whose time is at most that frame, in list order,
 *   3. renders the block and advances the running transport positions,
 *   4. pushes the queued host notifications as output events at that frame.
 * Events later than the last block start (all of them for a call of 0 frames) are handed over
 * after the frame loop and take effect in the next block. Step 1 drains the queued audio halves
 * only at a run's first block, and a run's length (the blocks its voices may render ahead, see
 * engine/EngineRun.h) is counted to the first event that might touch a voice rendered ahead:
 * the notes before it that touch none are handed over at their blocks inside the run.
 *
 * While the engine is paused for a structural change, note events, note expressions and MIDI are
 * dropped (the engine ends every voice before it replaces its tree) and host parameter values are
 * held, the latest per macro, until the pause ends. The tree is then the serialization thread's:
 * the call reads nothing of it (no run is counted, no bus is copied) and writes silence into
 * every port for each paused block, to the block's end even when that falls in a later call.
 * The engine's transport is neither taken from the host nor advanced while paused.
 *
 * Host input is checked before use: the main port must have two channels, with their pointers
 * when there are frames to write (otherwise the call answers "sleep" and reads nothing); further
 * ports are written only when they have two channel pointers; events are read only when they belong
 * to the core space and are as large as their type; notes outside MIDI's key and channel range,
 * non-finite velocities, expression values and parameter values are skipped; a transport tempo is
 * taken only when the host flags it and it is finite and above 0, a time signature only when both
 * parts are above 0.
 *
 * The loop is a template over the engine-facing target so that tests can watch what the engine
 * is handed; the plug-in instantiates it with the engine itself. Messaging always goes through
 * the real engine's controller.
 *
 * Threads: audio thread only. Allocates nothing, takes no lock (the controller's drain may
 * try-lock the engine mutex for a structural audio half), never logs. Only `awaitStateLoad`,
 * which a plug-in rendering offline calls before the process call, waits.
 */
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>

#include <clap/events.h>
#include <clap/process.h>

#include "engine/Engine.h"
#include "engine/EngineRun.h"
#include "messaging/MessageController.h"
#include "nxa/clap_base/HostProxy.h"
#include "plugin-clap/MacroParameters.h"
#include "engine/Patch.h"

#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

namespace klvn::clap_first::klvn_plugin
{
/// Host parameter values that arrived while the engine could not take them (during a pause, or
/// a flush that found the engine busy): the latest value per macro, applied later in parameter
/// order. Used by one thread at a time (the process call and the parameter flush are never
/// concurrent).
class HeldMacroValues
{
  public:
    void hold(MacroAddress address, float value) noexcept
    {
        const auto slot = static_cast<std::size_t>(address.part * 16 + address.macro);
        values[slot].store(value, std::memory_order_relaxed);
        pending[slot].store(true, std::memory_order_release);
        anyPending.store(true, std::memory_order_release);
    }

    template <typename Target> void applyTo(Target& target) noexcept
    {
        if (!anyPending.exchange(false, std::memory_order_acq_rel))
            return;
        for (std::size_t slot = 0; slot < values.size(); ++slot)
            if (pending[slot].exchange(false, std::memory_order_acq_rel))
                target.setPartMacroValue(static_cast<std::int32_t>(slot / 16),
                                         static_cast<std::int32_t>(slot % 16),
                                         values[slot].load(std::memory_order_relaxed));
    }

    bool empty() const noexcept { return !anyPending.load(std::memory_order_acquire); }

  private:
    std::array<std::atomic<float>, macroParamCount> values{};
    std::array<std::atomic<bool>, macroParamCount> pending{};
    std::atomic<bool> anyPending{false};
};

/// Bits of the plug-in's pending host requests, taken on the main thread.
inline constexpr std::uint64_t requestParamsRescan{1};
inline constexpr std::uint64_t requestStateDirty{2};

/// The plug-in state the process call works with.
struct ProcessFront
{
    std::uint64_t& blockPosition;
    HeldMacroValues& heldMacroValues;
    std::atomic<std::uint64_t>& pendingHostRequests;
    const nxa::clap_base::HostProxy& host;
};

namespace detail
{
/// Denormals are flushed to zero for the length of the call.
class FlushDenormals
{
  public:
#if defined(__SSE__) || defined(_M_X64)
    FlushDenormals() noexcept : saved(_mm_getcsr())
    {
        _mm_setcsr(saved | 0x8040);
    }
    ~FlushDenormals()
    {
        _mm_setcsr(saved);
    }

  private:
    unsigned int saved;
#endif
};

inline void readTransport(engine::Transport& t, const clap_event_transport_t* host) noexcept
{
    constexpr double fixedPointScale =
        1.0 / 2147483648.0; // CLAP beat and second times are 2^31 fixed point
    if (!host)
    {
        t.tempo = 120.0;
        t.timeSignatureNumerator = 4;
        t.timeSignatureDenominator = 4;
        t.status = 0;
        return;
    }
    const auto flags = host->flags;
    if ((flags & CLAP_TRANSPORT_HAS_TEMPO) && std::isfinite(host->tempo) && host->tempo > 0.0)
        t.tempo = host->tempo;
    if (flags & (CLAP_TRANSPORT_IS_PLAYING | CLAP_TRANSPORT_IS_RECORDING))
    {
        t.hostSongPositionBeats = static_cast<double>(host->song_pos_beats) * fixedPointScale;
        t.barStartBeats = static_cast<double>(host->bar_start) * fixedPointScale;
        t.runningPositionBeats = t.hostSongPositionBeats;
        if (flags & CLAP_TRANSPORT_HAS_SECONDS_TIMELINE)
        {
            t.hostSongPositionSeconds =
                static_cast<double>(host->song_pos_seconds) * fixedPointScale;
            t.runningPositionSeconds = t.hostSongPositionSeconds;
        }
    }
    t.status = ((flags & CLAP_TRANSPORT_IS_PLAYING) ? engine::Transport::playing : 0) |
               ((flags & CLAP_TRANSPORT_IS_RECORDING) ? engine::Transport::recording : 0) |
               ((flags & CLAP_TRANSPORT_IS_LOOP_ACTIVE) ? engine::Transport::loopActive : 0);
    if (host->tsig_num > 0 && host->tsig_denom > 0)
    {
        t.timeSignatureNumerator = host->tsig_num;
        t.timeSignatureDenominator = host->tsig_denom;
    }
}

template <typename Event> const Event* eventAs(const clap_event_header_t* e) noexcept
{
    return e->size >= sizeof(Event) ? reinterpret_cast<const Event*>(e) : nullptr;
}

template <typename Target>
void dispatchEvent(Target& target, HeldMacroValues& held, bool paused,
                   const clap_event_header_t* e) noexcept
{
    if (!e || e->space_id != CLAP_CORE_EVENT_SPACE_ID)
        return;
    switch (e->type)
    {
    case CLAP_EVENT_NOTE_ON:
        if (const auto* n = eventAs<clap_event_note_t>(e))
        {
            if (paused || n->key < 0 || n->key > 127 || n->channel < 0 || n->channel > 15 ||
                !std::isfinite(n->velocity))
                return;
            target.noteOn(n->port_index, n->channel, n->key, n->note_id,
                          std::clamp(n->velocity, 0.0, 1.0), 0.f);
        }
        break;
    case CLAP_EVENT_NOTE_OFF:
        if (const auto* n = eventAs<clap_event_note_t>(e))
        {
            if (paused || n->key < -1 || n->key > 127 || n->channel < -1 || n->channel > 15)
                return;
            const double velocity =
                std::isfinite(n->velocity) ? std::clamp(n->velocity, 0.0, 1.0) : 0.0;
            target.noteOff(n->port_index, n->channel, n->key, n->note_id, velocity);
        }
        break;
    case CLAP_EVENT_NOTE_EXPRESSION:
        if (const auto* x = eventAs<clap_event_note_expression_t>(e))
        {
            if (paused || !std::isfinite(x->value))
                return;
            target.routeNoteExpression(x->port_index, x->channel, x->key, x->note_id,
                                       x->expression_id, x->value);
        }
        break;
    case CLAP_EVENT_PARAM_VALUE:
        if (const auto* p = eventAs<clap_event_param_value_t>(e))
        {
            const auto address = macroAddressOf(p->param_id);
            if (!address || !std::isfinite(p->value))
                return;
            const auto value = static_cast<float>(p->value);
            if (!std::isfinite(value))
                return;
            if (paused)
                held.hold(*address, value);
            else
                target.setPartMacroValue(address->part, address->macro, value);
        }
        break;
    case CLAP_EVENT_MIDI:
        if (const auto* m = eventAs<clap_event_midi_t>(e))
        {
            if (paused)
                return;
            target.processMIDI1Message(static_cast<std::int16_t>(m->port_index), m->data[0],
                                       m->data[1], m->data[2]);
        }
        break;
    default:
        // Chokes, note ends, modulation, gestures, transport, SysEx and MIDI 2 are not used.
        break;
    }
}

/// Whether `e`, taken at block `block` (1 or more) of the run that begins now, lets the run go on
/// past it: a note-on or a note-off (as an event or a MIDI message) that `Engine::noteOnKeepsRun`
/// or `Engine::noteOffKeepsRun` finds touches no voice rendered ahead, or only releases voices
/// or chokes them (which join `releases`), after the run's note-ons before it (`earlier`). The
/// release velocity is the one `dispatchEvent` gives the engine. `releases` is the engine's own
/// run list (`blockRun().releases`), which the note-on check reaches through the engine.
inline bool eventKeepsRun(const engine::Engine& engine, const clap_event_header_t* e, int block,
                          engine::RunNoteOns& earlier, engine::RunReleases& releases) noexcept
{
    if (!e || e->space_id != CLAP_CORE_EVENT_SPACE_ID)
        return false;
    if (e->type == CLAP_EVENT_NOTE_ON || e->type == CLAP_EVENT_NOTE_OFF)
    {
        const auto* n = eventAs<clap_event_note_t>(e);
        if (!n || n->key < 0 || n->key > 127 || n->channel < 0 || n->channel > 15 ||
            !std::isfinite(n->velocity))
            return false;
        if (e->type == CLAP_EVENT_NOTE_ON)
            return engine.noteOnKeepsRun(n->channel, n->key, block, earlier);
        return engine.noteOffKeepsRun(n->port_index, n->channel, n->key, n->note_id,
                                      static_cast<float>(std::clamp(n->velocity, 0.0, 1.0)), block,
                                      earlier, releases);
    }
    if (e->type == CLAP_EVENT_MIDI)
    {
        const auto* m = eventAs<clap_event_midi_t>(e);
        if (!m || m->data[1] >= 0x80 || m->data[2] >= 0x80)
            return false;
        const auto kind = m->data[0] & 0xF0;
        const auto channel = static_cast<std::int16_t>(m->data[0] & 0x0F);
        const auto key = static_cast<std::int16_t>(m->data[1]);
        if (kind == 0x90 && m->data[2] > 0)
            return engine.noteOnKeepsRun(channel, key, block, earlier);
        if (kind == 0x80 || kind == 0x90)
            return engine.noteOffKeepsRun(static_cast<std::int16_t>(m->port_index), channel, key,
                                          -1, static_cast<float>(m->data[2]) / 127.f, block,
                                          earlier, releases);
    }
    return false;
}

/// Walks the input list once, in list order.
class EventCursor
{
  public:
    explicit EventCursor(const clap_input_events_t* list) noexcept
        : list(list && list->size && list->get ? list : nullptr),
          count(this->list ? this->list->size(this->list) : 0)
    {
    }

    /// Dispatches every event not yet dispatched whose time is at most `frame`.
    template <typename Target>
    void dispatchUntil(std::uint32_t frame, Target& target, engine::Engine& engine,
                       HeldMacroValues& held) noexcept
    {
        const bool paused = engine.audioPauseCount.load(std::memory_order_acquire) > 0;
        if (!paused)
            held.applyTo(target);
        for (; next < count; ++next)
        {
            const auto* e = list->get(list, next);
            if (e && e->time > frame)
                break;
            dispatchEvent(target, held, paused, e);
        }
    }

    /// The time of the next event not yet dispatched (the largest time when none is left).
    std::uint32_t nextTime() const noexcept
    {
        if (next >= count)
            return UINT32_MAX;
        const auto* e = list->get(list, next);
        return e ? e->time : 0;
    }

    template <typename Target>
    void dispatchRest(Target& target, engine::Engine& engine, HeldMacroValues& held) noexcept
    {
        dispatchUntil(UINT32_MAX, target, engine, held);
    }

    /// Dispatches the events whose time is at most `frame` inside a run (the notes its length was
    /// counted past): a run takes no held value. Returns how many.
    template <typename Target>
    std::uint32_t dispatchInRun(std::uint32_t frame, Target& target, engine::Engine& engine,
                                HeldMacroValues& held) noexcept
    {
        const bool paused = engine.audioPauseCount.load(std::memory_order_acquire) > 0;
        const std::uint32_t first = next;
        for (; next < count; ++next)
        {
            const auto* e = list->get(list, next);
            if (e && e->time > frame)
                break;
            dispatchEvent(target, held, paused, e);
        }
        return next - first;
    }

    /// The events not yet dispatched, and the `k`-th of them (which may be null).
    std::uint32_t left() const noexcept { return count - next; }
    const clap_event_header_t* ahead(std::uint32_t k) const noexcept
    {
        return list->get(list, next + k);
    }

  private:
    const clap_input_events_t* list;
    std::uint32_t count;
    std::uint32_t next{0};
};

inline void pushEvent(const clap_output_events_t* out, const clap_event_header_t& e) noexcept
{
    // A refused push loses that event; the host has no room for it.
    if (out && out->try_push)
        out->try_push(out, &e);
}

/// Moves the editor side's notifications for the host into the host's output list at `frame`.
inline void drainHostEvents(engine::Engine& engine, const ProcessFront& front,
                            const clap_output_events_t* out, std::uint32_t frame) noexcept
{
    static_assert(sizeof(clap_event_param_gesture_t) == 20 &&
                  sizeof(clap_event_param_value_t) == 56);
    auto& ring = engine.messageController->audioToHost;
    messaging::AudioSerialMessage m;
    while (ring.pop(m))
    {
        switch (static_cast<messaging::SerialToAudioKind>(m.kind))
        {
        case messaging::SerialToAudioKind::hostParamGesture:
        {
            clap_event_param_gesture_t g{};
            g.header = {sizeof g, frame, CLAP_CORE_EVENT_SPACE_ID,
                        static_cast<std::uint16_t>(m.payload.hostParam.begin
                                                       ? CLAP_EVENT_PARAM_GESTURE_BEGIN
                                                       : CLAP_EVENT_PARAM_GESTURE_END),
                        0};
            g.param_id = m.payload.hostParam.paramId;
            pushEvent(out, g.header);
            break;
        }
        case messaging::SerialToAudioKind::hostParamValue:
        {
            clap_event_param_value_t v{};
            v.header = {sizeof v, frame, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
            v.param_id = m.payload.hostParam.paramId;
            v.cookie = nullptr;
            v.note_id = -1;
            v.port_index = -1;
            v.channel = -1;
            v.key = -1;
            v.value = static_cast<double>(m.payload.hostParam.value);
            pushEvent(out, v.header);
            break;
        }
        case messaging::SerialToAudioKind::hostRescanParams:
            front.pendingHostRequests.fetch_or(requestParamsRescan);
            front.host.requestCallback();
            break;
        case messaging::SerialToAudioKind::hostMarkDirty:
            front.pendingHostRequests.fetch_or(requestStateDirty);
            front.host.requestCallback();
            break;
        default:
            break;
        }
    }
}

/// Some further output (1..20) is fed by a bus.
inline bool
anyFurtherOutputUsed(const std::array<bool, engine::Patch::Busses::numPluginOutputs>& used) noexcept
{
    static_assert(engine::Patch::Busses::numPluginOutputs == 21 && sizeof(bool) == 1);
    std::uint64_t first{};
    std::uint64_t second{};
    std::uint32_t third{};
    std::memcpy(&first, used.data() + 1, sizeof first);
    std::memcpy(&second, used.data() + 9, sizeof second);
    std::memcpy(&third, used.data() + 17, sizeof third);
    return (first | second | third) != 0;
}

inline bool hasStereoPointers(const clap_audio_buffer_t& b) noexcept
{
    return b.channel_count >= 2 && b.data32 && b.data32[0] && b.data32[1];
}

/// The process call's hold on the engine's audio side, released when the call returns.
class ProcessCallClaim
{
  public:
    explicit ProcessCallClaim(messaging::MessageController& c) noexcept
        : controller(c), owned(c.beginProcessCall())
    {
    }
    ~ProcessCallClaim()
    {
        if (owned)
            controller.endProcessCall();
    }
    ProcessCallClaim(const ProcessCallClaim&) = delete;
    ProcessCallClaim& operator=(const ProcessCallClaim&) = delete;

    messaging::MessageController& controller;
    const bool owned;
};

/// Silences every channel of every port and marks each one written constant.
inline void writeSilence(const clap_process_t& process) noexcept
{
    for (std::uint32_t k = 0; k < process.audio_outputs_count; ++k)
    {
        auto& port = process.audio_outputs[k];
        port.constant_mask = 0;
        if (!port.data32)
            continue;
        for (std::uint32_t c = 0; c < port.channel_count; ++c)
            if (port.data32[c])
            {
                std::fill(port.data32[c], port.data32[c] + process.frames_count, 0.f);
                if (c < 64)
                    port.constant_mask |= std::uint64_t{1} << c;
            }
    }
}

/// Tells the host which output channels hold zeros over the whole call (every sample equals the
/// first), so that it may look at their first samples only: the two channels of each further
/// port that was silenced at the call's start and that no bus fed during it (bit k of `fed`).
/// The main port makes no such claim.
inline void
markConstantPorts(const clap_process_t& process, std::uint32_t given,
                  const std::array<bool, engine::Patch::Busses::numPluginOutputs>& zeroed,
                  std::uint32_t fed) noexcept
{
    process.audio_outputs[0].constant_mask = 0;
    for (std::uint32_t k = 1; k < given; ++k)
        process.audio_outputs[k].constant_mask = zeroed[k] && (fed >> k & 1) == 0 ? 0b11 : 0;
}
} // namespace detail

/// For a host that renders offline (a bounce: it waits for every process call), at the start of
/// a process call: while the engine-state load that `awaited` names (the value the controller's
/// `unstreamCounter` reaches when it is in place) is not applied, or its pause has not ended,
/// runs the engine's audio side (the serial-to-audio ring, whose pause and restart the load waits
/// for, and the notifications it passes to the host) between sleeps of a fifth of a millisecond,
/// so that the call then renders the loaded state. Returns at once when that load is in place.
/// Waits; allocates nothing.
inline void awaitStateLoad(engine::Engine& engine, const ProcessFront& front,
                           const clap_output_events_t* out, std::uint64_t awaited) noexcept
{
    auto& controller = *engine.messageController;
    const auto applied = [&]
    { return controller.unstreamCounter.load(std::memory_order_acquire) >= awaited; };
    if (applied())
        return;
    // The restart follows the load's end within a few ring drains, unless something keeps the
    // engine paused far longer; a pause is not waited for beyond this.
    int restartTries{50000};
    for (;;)
    {
        {
            detail::ProcessCallClaim claim(controller);
            if (claim.owned)
            {
                controller.drainSerialToAudioRing(engine);
                detail::drainHostEvents(engine, front, out, 0);
            }
        }
        if (applied() &&
            (engine.audioPauseCount.load(std::memory_order_acquire) == 0 || --restartTries == 0))
            return;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

/// One host process call. `target` receives the engine calls (the engine itself, or a test's
/// recorder); `engine` is the engine whose controller and pause counter the call uses.
template <typename Target>
clap_process_status processHostBuffer(Target& target, engine::Engine& engine,
                                      const ProcessFront& front,
                                      const clap_process_t* process) noexcept
{
    if (!process || !process->audio_outputs || process->audio_outputs_count == 0)
        return CLAP_PROCESS_SLEEP;
    const auto& mainPort = process->audio_outputs[0];
    const std::uint32_t frames = process->frames_count;
    if (mainPort.channel_count != 2 || (frames > 0 && !detail::hasStereoPointers(mainPort)))
        return CLAP_PROCESS_SLEEP;

    // While the serialization thread runs audio halves inline the engine's audio side is its
    // own; that lasts microseconds, and a call that still finds it taken plays silence.
    detail::ProcessCallClaim claim(*engine.messageController);
    if (!claim.owned)
    {
        detail::writeSilence(*process);
        return CLAP_PROCESS_CONTINUE;
    }

    detail::FlushDenormals flushDenormals;

    // While the engine is paused its tree belongs to the serialization thread, which may be
    // replacing it whole (a state load frees the old patch): the call then reads nothing of it,
    // not even where its buses are, and writes silence in place of the blocks. The buses are
    // looked up again at every block that begins unpaused, so nothing read before a pause is
    // used after it. A block rendered paused stays silent to its end, in this call or the next.
    // The transport stands still meanwhile too: the groups a load builds read it.
    const bool pausedAtStart = engine.audioPauseCount.load(std::memory_order_acquire) > 0;
    auto& transport = target.transport;
    if (!pausedAtStart)
    {
        detail::readTransport(transport, process->transport);
        target.publishTransport();
    }

    constexpr std::uint32_t outputCount = engine::Patch::Busses::numPluginOutputs;
    std::array<float* const*, outputCount> ports{};
    const auto given = std::min(process->audio_outputs_count, outputCount);

    bool silent = pausedAtStart || engine.blockBegunPaused;
    engine::Patch::Busses* busses = pausedAtStart ? nullptr : &target.patch->busses;

    // A further port no bus feeds is silenced over the whole call at once, rather than in
    // every block's slice; `zeroed` remembers which, so that a port whose routing goes away
    // during the call still has its remaining slices silenced one by one. Each port's constant
    // mask is the one the call ends with while no slice feeds a further port.
    std::array<bool, outputCount> zeroed{};
    process->audio_outputs[0].constant_mask = 0;
    for (std::uint32_t k = 1; k < given; ++k)
    {
        auto& port = process->audio_outputs[k];
        port.constant_mask = 0;
        if (!detail::hasStereoPointers(port))
            continue;
        ports[k] = port.data32;
        if (busses && busses->usedOutputs[k])
            continue;
        for (int c = 0; c < 2; ++c)
            std::fill(ports[k][c], ports[k][c] + frames, 0.f);
        zeroed[k] = true;
        port.constant_mask = 0b11;
    }
    // With no further output fed at the start of the call, every port is silenced already, so
    // a slice visits the ports only once some output is fed.
    const bool furtherFedAtStart = busses && detail::anyFurtherOutputUsed(busses->usedOutputs);
    std::uint32_t fedPorts{};

    detail::EventCursor events(process->in_events);
    const auto* out = process->out_events;
    auto& position = front.blockPosition;
    const double blockSeconds = engine::blockSize * target.sampleRateInv;

    for (std::uint32_t j = 0; j < frames;)
    {
        if (position == 0)
        {
            // Blocks inside a run take no held values, and no events but the notes the run was
            // counted past.
            auto& run = engine.blockRun();
            engine.beginBlock();
            const bool paused = engine.blockBegunPaused;
            if (!run.continues())
            {
                events.dispatchUntil(j, target, engine, front.heldMacroValues);
                // The blocks that start in this call before its next event that might touch a
                // voice rendered ahead form a run. A paused block is a run of one, and the
                // count, which reads the tree, is not made.
                engine::RunNoteOns noteOns;
                run.releases.count = 0;
                std::uint32_t looked{0};
                int blocks{1};
                while (!paused && blocks < run.longest() &&
                       j + engine::blockSize * static_cast<std::uint32_t>(blocks) < frames)
                {
                    const std::uint32_t start =
                        j + engine::blockSize * static_cast<std::uint32_t>(blocks);
                    bool keeps{true};
                    for (; keeps && looked < events.left(); ++looked)
                    {
                        const auto* e = events.ahead(looked);
                        if (e && e->time > start)
                            break;
                        keeps = detail::eventKeepsRun(engine, e, blocks, noteOns, run.releases);
                    }
                    if (!keeps)
                        break;
                    ++blocks;
                }
                run.askFor(blocks);
            }
            else
                run.notesInRuns += events.dispatchInRun(j, target, engine, front.heldMacroValues);
            target.renderBegunBlock();
            if (!paused)
            {
                transport.runningPositionBeats += transport.tempo * blockSeconds / 60.0;
                transport.runningPositionSeconds += blockSeconds;
            }
            detail::drainHostEvents(engine, front, out, j);
            silent = paused;
            busses = paused ? nullptr : &target.patch->busses;
        }

        const auto n = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(engine::blockSize - position, frames - j));
        if (silent)
        {
            for (int c = 0; c < 2; ++c)
                std::fill(mainPort.data32[c] + j, mainPort.data32[c] + j + n, 0.f);
            for (std::uint32_t k = 1; k < given; ++k)
                if (ports[k] && !zeroed[k])
                    for (int c = 0; c < 2; ++c)
                        std::fill(ports[k][c] + j, ports[k][c] + j + n, 0.f);
            position = (position + n) % engine::blockSize;
            j += n;
            continue;
        }
        for (int c = 0; c < 2; ++c)
        {
            // A whole block is a fixed-size copy, which needs no library call.
            if (n == engine::blockSize)
                std::memcpy(mainPort.data32[c] + j, busses->mainBus.output[c],
                            engine::blockSize * sizeof(float));
            else
                std::memcpy(mainPort.data32[c] + j, busses->mainBus.output[c] + position,
                            n * sizeof(float));
        }
        const bool visitPorts =
            furtherFedAtStart || detail::anyFurtherOutputUsed(busses->usedOutputs);
        for (std::uint32_t k = 1; visitPorts && k < given; ++k)
        {
            const bool used = busses->usedOutputs[k];
            if (!ports[k] || (!used && zeroed[k]))
                continue;
            fedPorts |= std::uint32_t{used} << k;
            for (int c = 0; c < 2; ++c)
            {
                float* into = ports[k][c] + j;
                if (used)
                    std::memcpy(into,
                                busses->outputBuffers[k - 1][static_cast<std::size_t>(c)].data() +
                                    position,
                                n * sizeof(float));
                else
                    std::fill(into, into + n, 0.f);
            }
        }
        position = (position + n) % engine::blockSize;
        j += n;
    }

    events.dispatchRest(target, engine, front.heldMacroValues);
    if (fedPorts != 0)
        detail::markConstantPorts(*process, given, zeroed, fedPorts);
    return CLAP_PROCESS_CONTINUE;
}
} // namespace klvn::clap_first::klvn_plugin

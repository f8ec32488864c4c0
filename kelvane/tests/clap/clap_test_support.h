// Helpers for the plug-in front's tests: a host that records what the plug-in asks of it, host
// byte streams, event lists, and an engine-facing recorder for the process call.
#pragma once

#include <algorithm>
#include <array>
#include <limits>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <clap/clap.h>
#include <clap/ext/gui.h>
#include <clap/ext/log.h>
#include <clap/ext/params.h>
#include <clap/ext/posix-fd-support.h>
#include <clap/ext/state.h>
#include <clap/ext/timer-support.h>
#include <clap/wrapper/host-information.h>

#include "engine/Engine.h"
#include "engine/Patch.h"

namespace klvn::test
{
/// The built plug-in file the tests load.
inline std::string pluginPath()
{
    return KELVANE_PLUGIN_FILE;
}

// A host record with params, state and (optionally) a log, the wrapper's host information and the
// services an editor window uses: resize requests, timers and fds, recorded as text.
class TestHost
{
  public:
    TestHost()
    {
        host.clap_version = CLAP_VERSION;
        // The way back from the C callbacks to this object, read by self(). It stays valid because
        // the mutex and atomic members rule out copying and moving a TestHost.
        host.host_data = this;
        host.name = "Test Host";
        host.vendor = "tests";
        host.url = "";
        host.version = "2.5";
        host.get_extension = getExtension;
        host.request_restart = [](const clap_host_t*) {};
        host.request_process = [](const clap_host_t*) {};
        // Only counted: the plug-in's on_main_thread is not called from here, so a test that needs
        // it must call it.
        host.request_callback = [](const clap_host_t* h) { self(h)->callbackRequests++; };
    }

    const clap_host_t* clapHost() const { return &host; }

    // Read each time the plug-in asks for the extension, so set it before the plug-in does; the
    // same holds for the other offer flags.
    bool offerLog{false};
    /// What the plug-in logged through the host's log: severity and message, in arrival order.
    std::vector<std::pair<int, std::string>> logged() const
    {
        // The copy is made under the lock, so the caller can walk the result while another thread
        // goes on logging.
        std::lock_guard lock(logMutex);
        return loggedLines;
    }

    bool offerHostInformation{false};
    // Handed to the plug-in as they are, null included. The strings are not owned and must live as
    // long as the plug-in may read them.
    const char* wrapperFormat{nullptr};
    const char* wrappedHostName{nullptr};
    bool offerGuiServices{false};
    /// "request_resize W H", "register_timer PERIOD", "unregister_timer ID", "register_fd FD
    /// FLAGS", "unregister_fd FD", in the order asked; main thread only.
    std::vector<std::string> guiServiceCalls;

    std::atomic<int> callbackRequests{0};
    std::atomic<int> rescans{0};
    // Holds the flags of the latest rescan only; `rescans` tells whether there were earlier ones.
    std::atomic<std::uint32_t> lastRescanFlags{0};
    std::atomic<int> dirtyMarks{0};

  private:
    static TestHost* self(const clap_host_t* h) { return static_cast<TestHost*>(h->host_data); }

    // The tables are static and shared by all TestHost objects, so each callback finds its own
    // host through the `h` it is given. Params and state are offered in every case, the rest only
    // when their flag is set. A request for a log that is not offered falls through to
    // guiServices(), which does not know the id either and returns null.
    static const void* getExtension(const clap_host_t* h, const char* id)
    {
        static const clap_host_params_t params{
            [](const clap_host_t* h, clap_param_rescan_flags flags)
            {
                self(h)->rescans++;
                self(h)->lastRescanFlags = flags;
            },
            [](const clap_host_t*, clap_id, clap_param_clear_flags) {}, [](const clap_host_t*) {}};
        static const clap_host_state_t state{[](const clap_host_t* h) { self(h)->dirtyMarks++; }};
        static const clap_host_log_t log{
            [](const clap_host_t* h, clap_log_severity severity, const char* message)
            {
                // CLAP lets a plug-in log from any thread, hence the lock. The message is copied
                // into a string, as the pointer need not outlast the call.
                std::lock_guard lock(self(h)->logMutex);
                self(h)->loggedLines.emplace_back(severity, message);
            }};
        static const clap_wrapper_host_information_t information{
            [](const clap_host_t* h) { return self(h)->wrapperFormat; },
            [](const clap_host_t* h) { return self(h)->wrappedHostName; }};
        if (!std::strcmp(id, CLAP_EXT_PARAMS))
            return &params;
        if (!std::strcmp(id, CLAP_EXT_STATE))
            return &state;
        if (!std::strcmp(id, CLAP_EXT_LOG) && self(h)->offerLog)
            return &log;
        if (!std::strcmp(id, CLAP_WRAPPER_HOST_INFORMATION) && self(h)->offerHostInformation)
            return &information;
        if (self(h)->offerGuiServices)
            return guiServices(id);
        return nullptr;
    }

    // Returns true so that a callback can note the request and accept it in one statement.
    static bool record(const clap_host_t* h, std::string call)
    {
        self(h)->guiServiceCalls.push_back(std::move(call));
        return true;
    }

    static const void* guiServices(const char* id)
    {
        // A resize is accepted and written down, but no window changes size here. Requests to show
        // or hide are refused, and changed hints and a closed window are ignored; none of these
        // leaves a record.
        static const clap_host_gui_t gui{
            [](const clap_host_t*) {},
            [](const clap_host_t* h, std::uint32_t w, std::uint32_t hh)
            { return record(h, "request_resize " + std::to_string(w) + " " + std::to_string(hh)); },
            [](const clap_host_t*) { return false; }, [](const clap_host_t*) { return false; },
            [](const clap_host_t*, bool) {}};
        // Each registration gets the id 7 and no timer ever fires from here. Registering a period
        // of 16 and then removing it records "register_timer 16" and "unregister_timer 7".
        static const clap_host_timer_support_t timers{
            [](const clap_host_t* h, std::uint32_t period, clap_id* timerId)
            {
                *timerId = 7;
                return record(h, "register_timer " + std::to_string(period));
            },
            [](const clap_host_t* h, clap_id timerId)
            { return record(h, "unregister_timer " + std::to_string(timerId)); }};
        // Changing the flags of a registered fd is refused without a record; registering and
        // unregistering are recorded and accepted. The fd is not watched.
        static const clap_host_posix_fd_support_t fds{
            [](const clap_host_t* h, int fd, clap_posix_fd_flags_t flags) {
                return record(h, "register_fd " + std::to_string(fd) + " " + std::to_string(flags));
            },
            [](const clap_host_t*, int, clap_posix_fd_flags_t) { return false; },
            [](const clap_host_t* h, int fd)
            { return record(h, "unregister_fd " + std::to_string(fd)); }};
        if (!std::strcmp(id, CLAP_EXT_GUI))
            return &gui;
        if (!std::strcmp(id, CLAP_EXT_TIMER_SUPPORT))
            return &timers;
        if (!std::strcmp(id, CLAP_EXT_POSIX_FD_SUPPORT))
            return &fds;
        return nullptr;
    }

    clap_host_t host{};
    // Mutable so that the const logged() can take it.
    mutable std::mutex logMutex;
    std::vector<std::pair<int, std::string>> loggedLines; // guarded by logMutex
};

// An output stream that takes at most `piece` bytes per write and fails after `failAfter` bytes.
struct MemoryOStream
{
    MemoryOStream(std::size_t piece = SIZE_MAX, std::size_t failAfter = SIZE_MAX)
        : piece(piece), failAfter(failAfter)
    {
        // The callback finds its object through this pointer. A copy of the struct would still
        // point at the first one, so use it where it was built.
        stream.ctx = this;
        stream.write = [](const clap_ostream_t* s, const void* buffer,
                          std::uint64_t size) -> std::int64_t
        {
            auto* self = static_cast<MemoryOStream*>(s->ctx);
            // Counted before the failure check, so refused writes are included.
            ++self->writes;
            if (self->bytes.size() >= self->failAfter)
                return -1;
            // The smallest of the three limits wins, so the write that reaches `failAfter` is cut
            // short and only the next one fails. With piece 4 and failAfter 10, a caller offering
            // 8 bytes each time gets 4, 4, 2 and then -1.
            const auto n =
                std::min<std::uint64_t>({size, self->piece, self->failAfter - self->bytes.size()});
            const auto* b = static_cast<const char*>(buffer);
            self->bytes.insert(self->bytes.end(), b, b + n);
            return static_cast<std::int64_t>(n);
        };
    }
    std::string bytes;
    std::size_t piece;
    std::size_t failAfter;
    int writes{0};
    clap_ostream_t stream{};
};

// An input stream over fixed bytes, giving at most `piece` bytes per read; with `failAtEnd` the
// read after the last byte reports an error instead of the end.
struct MemoryIStream
{
    explicit MemoryIStream(std::string data, std::size_t piece = SIZE_MAX, bool failAtEnd = false)
        : bytes(std::move(data)), piece(piece), failAtEnd(failAtEnd)
    {
        stream.ctx = this;
        stream.read = [](const clap_istream_t* s, void* buffer, std::uint64_t size) -> std::int64_t
        {
            auto* self = static_cast<MemoryIStream*>(s->ctx);
            // In CLAP 0 is the end of the stream and -1 an error. Five bytes with piece 2 are read
            // as 2, 2, 1, and each read after that gives the same end result. With empty data the
            // first read is already at the end.
            if (self->at == self->bytes.size())
                return self->failAtEnd ? -1 : 0;
            // Capping by the bytes left keeps `at` from passing the size, which the equality test
            // above relies on.
            const auto n =
                std::min<std::uint64_t>({size, self->piece, self->bytes.size() - self->at});
            std::memcpy(buffer, self->bytes.data() + self->at, n);
            self->at += n;
            return static_cast<std::int64_t>(n);
        };
    }
    std::string bytes;
    std::size_t piece;
    bool failAtEnd;
    std::size_t at{0};
    clap_istream_t stream{};
};

// Input events of any type, kept in the order added.
class EventList
{
  public:
    EventList()
    {
        list.ctx = this;
        list.size = [](const clap_input_events_t* l) {
            return static_cast<std::uint32_t>(static_cast<const EventList*>(l->ctx)->events.size());
        };
        list.get = [](const clap_input_events_t* l, std::uint32_t i) -> const clap_event_header_t*
        {
            const auto& e = static_cast<const EventList*>(l->ctx)->events;
            // An index past the end gives null instead of reading outside the list.
            return i < e.size() ? reinterpret_cast<const clap_event_header_t*>(e[i].data())
                                : nullptr;
        };
    }

    // Each event is kept as raw bytes, so structs of different sizes fit in one list. Event must
    // be trivially copyable and start with its clap_event_header_t, because the list hands the
    // bytes out as a header. Nothing is sorted: CLAP expects events in time order, so add them
    // that way.
    template <typename Event> void add(const Event& e)
    {
        std::vector<std::uint8_t> bytes(sizeof(Event));
        std::memcpy(bytes.data(), &e, sizeof(Event));
        events.push_back(std::move(bytes));
    }

    void noteOn(std::uint32_t time, std::int16_t key, std::int32_t noteId = -1,
                std::int16_t channel = 0)
    {
        clap_event_note_t n{};
        // The header's fields are size, time, event space, type and flags, in that order.
        n.header = {sizeof n, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_NOTE_ON, 0};
        n.note_id = noteId;
        n.port_index = 0;
        n.channel = channel;
        n.key = key;
        n.velocity = 0.8;
        add(n);
    }

    void noteOff(std::uint32_t time, std::int16_t key, double velocity = 0.0,
                 std::int16_t channel = 0)
    {
        clap_event_note_t n{};
        n.header = {sizeof n, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_NOTE_OFF, 0};
        // -1 is CLAP's wildcard, so the note to release is matched by port, channel and key,
        // whatever id its note-on carried.
        n.note_id = -1;
        n.port_index = 0;
        n.channel = channel;
        n.key = key;
        n.velocity = velocity;
        add(n);
    }

    void paramValue(std::uint32_t time, clap_id id, double value)
    {
        clap_event_param_value_t p{};
        p.header = {sizeof p, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
        p.param_id = id;
        // With note, port, channel and key all at -1 the value applies to the parameter as a whole
        // and not to a single voice.
        p.note_id = -1;
        p.port_index = -1;
        p.channel = -1;
        p.key = -1;
        p.value = value;
        add(p);
    }

    void midi(std::uint32_t time, std::uint8_t status, std::uint8_t d1, std::uint8_t d2)
    {
        clap_event_midi_t m{};
        m.header = {sizeof m, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0};
        m.port_index = 0;
        m.data[0] = status;
        m.data[1] = d1;
        m.data[2] = d2;
        add(m);
    }

    void expression(std::uint32_t time, std::int32_t expressionId, double value,
                    std::int16_t key = -1, std::int32_t noteId = -1)
    {
        clap_event_note_expression_t x{};
        x.header = {sizeof x, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_NOTE_EXPRESSION, 0};
        x.expression_id = expressionId;
        // With the default key and note id the expression addresses every note; giving either one
        // narrows it. Port and channel stay wildcards.
        x.note_id = noteId;
        x.port_index = -1;
        x.channel = -1;
        x.key = key;
        x.value = value;
        add(x);
    }

    void clear() { events.clear(); }
    // The same pointer throughout, and its callbacks read the current events, so a list can be
    // cleared and refilled without building a new process record.
    const clap_input_events_t* get() const { return &list; }

  private:
    std::vector<std::vector<std::uint8_t>> events;
    clap_input_events_t list{};
};

// Output events copied as they are pushed.
class OutputList
{
  public:
    OutputList()
    {
        list.ctx = this;
        list.try_push = [](const clap_output_events_t* l, const clap_event_header_t* e)
        {
            auto* self = static_cast<OutputList*>(l->ctx);
            // The header's size covers the whole event, so the payload behind the header is copied
            // too. The copy is needed because the pushed event belongs to the caller. It allocates
            // on each push.
            std::vector<std::uint8_t> bytes(e->size);
            std::memcpy(bytes.data(), e, e->size);
            self->events.push_back(std::move(bytes));
            return true;
        };
    }
    const clap_event_header_t* at(std::size_t i) const
    {
        // The checked at() throws std::out_of_range when fewer events were pushed, so a test fails
        // there instead of reading stray memory.
        return reinterpret_cast<const clap_event_header_t*>(events.at(i).data());
    }
    std::vector<std::vector<std::uint8_t>> events;
    const clap_output_events_t* get() const { return &list; }

  private:
    clap_output_events_t list{};
};

// Host output buffers for the 21 ports, filled with NaN so that every unwritten sample shows.
struct HostBuffers
{
    explicit HostBuffers(std::uint32_t frames, std::uint32_t ports = 21) : frames(frames)
    {
        // Two planes per port, left then right: port 3 uses entries 6 and 7, and sample(3, 1, f)
        // reads entry 7.
        samples.assign(ports * 2,
                       std::vector<float>(frames, std::numeric_limits<float>::quiet_NaN()));
        // Both vectors get their full size before any address is taken, since growing `pointers`
        // later would leave each data32 dangling. The new buffer records are zeroed, so data64
        // stays null and only 32-bit audio is offered.
        pointers.resize(ports * 2);
        buffers.resize(ports);
        for (std::uint32_t p = 0; p < ports; ++p)
        {
            pointers[2 * p] = samples[2 * p].data();
            pointers[2 * p + 1] = samples[2 * p + 1].data();
            buffers[p].data32 = &pointers[2 * p];
            buffers[p].channel_count = 2;
        }
    }
    float sample(std::uint32_t port, int channel, std::uint32_t frame) const
    {
        return samples[2 * port + static_cast<std::uint32_t>(channel)][frame];
    }

    std::uint32_t frames;
    std::vector<std::vector<float>> samples;
    std::vector<float*> pointers;
    std::vector<clap_audio_buffer_t> buffers;
};

// The record points into the event lists, so they must outlive it: a temporary list is refused.
inline clap_process_t processRecord(HostBuffers& buffers, const EventList& in,
                                    const OutputList& out,
                                    const clap_event_transport_t* transport = nullptr)
{
    clap_process_t p{};
    // -1 says that the host has no steady clock.
    p.steady_time = -1;
    // The full buffer length by default; a caller may lower it afterwards but must not exceed it.
    p.frames_count = buffers.frames;
    // Null stands for a free-running host without transport.
    p.transport = transport;
    p.audio_outputs = buffers.buffers.data();
    p.audio_outputs_count = static_cast<std::uint32_t>(buffers.buffers.size());
    p.in_events = in.get();
    p.out_events = out.get();
    return p;
}
// A temporary passed as `in` prefers this overload to the const reference one, so the call does
// not compile.
clap_process_t processRecord(HostBuffers&, const EventList&&, const OutputList&,
                             const clap_event_transport_t* = nullptr) = delete;

// Stands where the engine stands in the process call and writes down what it is handed, with the
// index of the block that was about to render. Block n holds L = 16n + i and R = -(16n + i) on
// the main output and 1000k + 16n + i on further output k; odd outputs are in use.
struct RecordingTarget
{
    explicit RecordingTarget(engine::Engine& e)
        : engine(e), patch(std::make_unique<engine::Patch>())
    {
        // Entry 0 is left as the patch set it. Entry k belongs to outputBuffers[k - 1], so outputs
        // 1, 3, 5 and so on are in use and the even ones are not.
        for (std::size_t k = 1; k < patch->busses.usedOutputs.size(); ++k)
            patch->busses.usedOutputs[k] = (k % 2) == 1;
    }

    struct Call
    {
        std::string what;
        int block{0};
        // What these hold depends on `what`: port, channel, key and note id for notes, with the
        // expression id in `e` for expressions; port, status and the two data bytes for midi; part
        // and macro for macro. Unused ones are 0.
        std::int32_t a{0}, b{0}, c{0}, d{0}, e{0};
        double value{0.0};
    };

    // Not owned; the engine must outlive this object.
    engine::Engine& engine;
    engine::Transport transport;
    double sampleRateInv{1.0 / 48000.0};
    std::unique_ptr<engine::Patch> patch;
    int blocks{0};
    int publications{0};
    std::vector<Call> calls;

    bool renderBegunBlock() noexcept
    {
        // The real engine renders its block as well, but the pattern goes into this object's own
        // patch. In block 2 at i = 3, v is 35: main gets 35 and -35, and output 3 gets 3035 on
        // both channels. Whole numbers of this size are exact in a float, so tests can compare for
        // equality.
        engine.renderBegunBlock();
        for (int i = 0; i < engine::blockSize; ++i)
        {
            const auto v = static_cast<float>(16 * blocks + i);
            patch->busses.mainBus.output[0][i] = v;
            patch->busses.mainBus.output[1][i] = -v;
            // Unused outputs are filled too, so one that is copied by mistake shows its own
            // thousands.
            for (std::size_t k = 1; k <= patch->busses.outputBuffers.size(); ++k)
            {
                patch->busses.outputBuffers[k - 1][0][static_cast<std::size_t>(i)] =
                    static_cast<float>(1000 * k) + v;
                patch->busses.outputBuffers[k - 1][1][static_cast<std::size_t>(i)] =
                    static_cast<float>(1000 * k) + v;
            }
        }
        // Raised after the fill, so the first block is number 0 and a call recorded between two
        // renders carries the number of the block still to come.
        ++blocks;
        return true;
    }
    void publishTransport() noexcept { ++publications; }
    void noteOn(std::int16_t port, std::int16_t channel, std::int16_t key, std::int32_t noteId,
                double velocity, float) noexcept
    {
        calls.push_back({"noteOn", blocks, port, channel, key, noteId, 0, velocity});
    }
    void noteOff(std::int16_t port, std::int16_t channel, std::int16_t key, std::int32_t noteId,
                 double velocity) noexcept
    {
        calls.push_back({"noteOff", blocks, port, channel, key, noteId, 0, velocity});
    }
    void processMIDI1Message(std::int16_t port, std::uint8_t s, std::uint8_t d1,
                             std::uint8_t d2) noexcept
    {
        // The bytes are widened to integers, so a status of 0x90 is recorded as 144 in `b`.
        calls.push_back({"midi", blocks, port, s, d1, d2, 0, 0.0});
    }
    void routeNoteExpression(std::int16_t port, std::int16_t channel, std::int16_t key,
                             std::int32_t noteId, std::int32_t expressionId, double value) noexcept
    {
        calls.push_back({"expression", blocks, port, channel, key, noteId, expressionId, value});
    }
    void setPartMacroValue(std::int32_t part, std::int32_t macro, float value) noexcept
    {
        // The float is widened to double, so a macro value of 0.1f does not equal the double 0.1;
        // compare with the float.
        calls.push_back({"macro", blocks, part, macro, 0, 0, 0, value});
    }
};
} // namespace klvn::test

// sine-test: a minimal but complete CLAP instrument for host tests.
//
// One plug-in with one stereo main output and one note input (CLAP and MIDI dialects). Every note
// plays a sine at its equal-tempered pitch (key 69 = 440 Hz, shifted by the Octave parameter) with
// an amplitude of 0.25 x velocity x Gain, and fades out over 20 ms after its note off. Two
// parameters: "Gain" (dB, real) and "Octave" (stepped). The state is a 20-byte record.
//
// Fault variants are this unit linked with one of SineTestFault.h's faults (SineTestVariant.cpp,
// built once for each); each breaks exactly one rule so the host's checks can be tested:
//   NULL_FACTORY         get_factory answers null for the plug-in factory
//   BAD_DESCRIPTOR       the descriptor has no id
//   BAD_VERSION          the descriptor claims CLAP 0.9.0
//   NONFINITE            every process call writes one NaN sample
//   PROCESS_ERROR        process answers CLAP_PROCESS_ERROR
//   EVENTS_OUT_OF_ORDER  every process call pushes two output events that go back in time
//   LATE_STATE           the state load returns at once; a worker thread applies the record
//                        after the next process call (or 500 ms) and then asks for a main-thread
//                        callback, so a host that starts processing at once plays the old state
//
// Threads: the host's main thread calls everything except start/stop_processing, reset, process
// and (while active) params flush, which come from the audio thread; with the host's thread-check
// extension, activate, process and the state calls refuse the wrong thread. The audio-thread code
// below allocates nothing and takes no lock.

#include "SineTestFault.h"

#include <clap/clap.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numbers>
#include <thread>

namespace
{

// Ids are separate from the indices paramInfo takes: index 0 is id 1 and index 1 is id 2. Values,
// events and text conversion go by id.
constexpr clap_id kGainId = 1;
constexpr clap_id kOctaveId = 2;
constexpr double kGainMinDb = -60.0;
constexpr double kGainMaxDb = 6.0;
constexpr double kGainDefaultDb = 0.0;
constexpr double kOctaveMin = -2.0;
constexpr double kOctaveMax = 2.0;
// At 48 kHz a release lasts 0.020 * 48000 = 960 frames.
constexpr double kReleaseSeconds = 0.020;
// Leaves headroom for chords: four voices at full velocity and 0 dB sum to at most 1.0.
constexpr double kVoiceLevel = 0.25;
// The voice array has this fixed size so that starting a note allocates nothing; with all slots
// busy, startNote takes over the oldest voice.
constexpr size_t kMaxVoices = 16;

// State record: "SNTS", version (u32), gain in dB (f64), octave (i32); all little-endian.
constexpr uint32_t kStateVersion = 1;
// 4 tag bytes + 4 version + 8 gain + 4 octave. stateSave and stateLoad use the matching offsets 0,
// 4, 8 and 16, so a change of layout has to be made in both.
constexpr size_t kStateSize = 20;

// CLAP reads this list up to the null pointer, which must stay last.
const char* const kFeatures[] = {CLAP_PLUGIN_FEATURE_INSTRUMENT, CLAP_PLUGIN_FEATURE_SYNTHESIZER,
                                 CLAP_PLUGIN_FEATURE_STEREO, nullptr};

// Compares at run time with a constant from the variant's unit, so the code here is the same for
// every variant.
bool hasFault(SineTestFault fault)
{
    return kSineTestFault == fault;
}

// The variant's fault is constant-initialised in its own unit, so it is set before this unit's
// dynamic initialisation reads it.
const clap_plugin_descriptor_t kDescriptor = {
    hasFault(SineTestFault::BadVersion) ? clap_version_t{0, 9, 0}
                                        : clap_version_t CLAP_VERSION_INIT,
    hasFault(SineTestFault::BadDescriptor) ? nullptr : "org.instruments.test.sine",
    "Sine Test",
    "Instruments Test Suite",
    "",
    "",
    "",
    "1.0.0",
    "Polyphonic sine instrument for host tests",
    kFeatures,
};

// 0 dB gives 1.0, -6 dB about 0.501 and -60 dB 0.001, so the lowest Gain setting is very quiet but
// not silent.
double dbToGain(double db)
{
    return std::pow(10.0, db / 20.0);
}

// One slot of the fixed voice array. When active is false the slot is free and its other fields
// mean nothing. The ids are kept to match later note offs and to fill in the note end event.
struct Voice
{
    bool active = false;
    bool releasing = false;
    // -1 when the note came without an id, as MIDI notes do.
    int32_t noteId = -1;
    int16_t port = 0;
    int16_t channel = 0;
    int16_t key = 0;
    double velocity = 0.0;
    double phase = 0.0;    // in cycles, 0..1
    double envelope = 0.0; // 1 while held, falling to 0 during the release
    uint64_t age = 0;      // start order, for stealing the oldest voice
};

// Joins the C plug-in struct the host sees to a C++ object. The host changes parameters and state
// through atomics; process reads its events, changes the voices and renders them between events.
// The object must stay at one address, because plugin_data points back to it.
class SinePlugin
{
  public:
    // The lambdas capture nothing, so they convert to the plain function pointers CLAP expects;
    // each finds its object again through plugin_data. The table is complete before factoryCreate
    // hands it out.
    explicit SinePlugin(const clap_host_t* host) : host_(host)
    {
        plugin_.desc = &kDescriptor;
        plugin_.plugin_data = this;
        plugin_.init = [](const clap_plugin_t* p) { return self(p)->init(); };
        // The host owns the instance and ends its life here; p points into the object, so it is
        // invalid afterwards.
        plugin_.destroy = [](const clap_plugin_t* p) { delete self(p); };
        plugin_.activate =
            [](const clap_plugin_t* p, double rate, uint32_t minFrames, uint32_t maxFrames)
        { return self(p)->activate(rate, minFrames, maxFrames); };
        plugin_.deactivate = [](const clap_plugin_t* p) { self(p)->active_ = false; };
        plugin_.start_processing = [](const clap_plugin_t* p)
        {
            auto* s = self(p);
            // Processing starts only on an activated instance and on the audio thread. Until this
            // has succeeded, process answers with an error.
            if (!s->active_ || !s->onAudioThread())
                return false;
            s->processing_ = true;
            return true;
        };
        plugin_.stop_processing = [](const clap_plugin_t* p) { self(p)->processing_ = false; };
        // Drops all voices at once, without a fade and without note end events.
        plugin_.reset = [](const clap_plugin_t* p) { self(p)->voices_ = {}; };
        plugin_.process = [](const clap_plugin_t* p, const clap_process_t* process)
        { return self(p)->process(process); };
        plugin_.get_extension = [](const clap_plugin_t* p, const char* id)
        { return self(p)->extension(id); };
        // Nothing is left to do here: when applyLate asks for this callback, the values are
        // already stored. The call itself is the signal to the host.
        plugin_.on_main_thread = [](const clap_plugin_t*) {};
    }

    // A std::thread destroyed while joinable ends the program, and the worker uses this object's
    // members, so it has to finish first. That can take up to about 500 ms.
    ~SinePlugin() { finishLoads(); }

    const clap_plugin_t* clapPlugin() const { return &plugin_; }

  private:
    static SinePlugin* self(const clap_plugin_t* p)
    {
        return static_cast<SinePlugin*>(p->plugin_data);
    }

    // Host extensions are looked up here because CLAP does not allow asking for them before init.
    // A table that lacks a needed function is dropped, so the later code need only test the
    // pointer. Both extensions are optional, and init succeeds without them.
    bool init()
    {
        if (host_ && host_->get_extension)
            log_ = static_cast<const clap_host_log_t*>(host_->get_extension(host_, CLAP_EXT_LOG));
        if (log_ && !log_->log)
            log_ = nullptr;
        if (host_ && host_->get_extension)
            threadCheck_ = static_cast<const clap_host_thread_check_t*>(
                host_->get_extension(host_, CLAP_EXT_THREAD_CHECK));
        if (threadCheck_ && (!threadCheck_->is_main_thread || !threadCheck_->is_audio_thread))
            threadCheck_ = nullptr;
        return true;
    }

    // With the host's thread check, calls on the wrong thread are refused, so a host that mixes
    // up its threads is caught by its own tests.
    bool onMainThread() const
    {
        // A host without the thread-check extension passes every check, here and in onAudioThread.
        if (!threadCheck_ || threadCheck_->is_main_thread(host_))
            return true;
        log(CLAP_LOG_HOST_MISBEHAVING, "main-thread call made from another thread");
        return false;
    }

    bool onAudioThread() const
    {
        if (!threadCheck_ || threadCheck_->is_audio_thread(host_))
            return true;
        log(CLAP_LOG_HOST_MISBEHAVING, "audio-thread call made from another thread");
        return false;
    }

    void log(clap_log_severity severity, const char* message) const
    {
        if (log_)
            log_->log(host_, severity, message);
    }

    bool activate(double rate, uint32_t minFrames, uint32_t maxFrames)
    {
        // Written as !(rate > 0.0) so that NaN is refused along with zero and negative rates;
        // isfinite then refuses infinity. A second activate without a deactivate between them
        // fails as well.
        if (!onMainThread() || active_ || !(rate > 0.0) || !std::isfinite(rate) ||
            minFrames > maxFrames || maxFrames == 0)
            return false;
        sampleRate_ = rate;
        // The envelope falls by this much per frame: 1/960 at 48 kHz. The lower bound of one frame
        // keeps the step from exceeding 1 at very low rates.
        releaseStep_ = 1.0 / std::max(1.0, kReleaseSeconds * rate);
        voices_ = {};
        active_ = true;
        return true;
    }

    // The tables are static and shared by all instances, so the pointers do not depend on this
    // object's lifetime. Unknown ids answer null, which tells the host that the extension is not
    // supported.
    const void* extension(const char* id) const
    {
        if (!id)
            return nullptr;
        if (!std::strcmp(id, CLAP_EXT_AUDIO_PORTS))
            return &kAudioPorts;
        if (!std::strcmp(id, CLAP_EXT_NOTE_PORTS))
            return &kNotePorts;
        if (!std::strcmp(id, CLAP_EXT_PARAMS))
            return &kParams;
        if (!std::strcmp(id, CLAP_EXT_STATE))
            return &kState;
        return nullptr;
    }

    // --- ports ------------------------------------------------------------------------------

    static const clap_plugin_audio_ports_t kAudioPorts;
    static const clap_plugin_note_ports_t kNotePorts;

    static uint32_t audioPortCount(const clap_plugin_t*, bool isInput) { return isInput ? 0 : 1; }

    static bool audioPortGet(const clap_plugin_t*, uint32_t index, bool isInput,
                             clap_audio_port_info_t* info)
    {
        if (isInput || index != 0 || !info)
            return false;
        *info = {};
        info->id = 0;
        std::snprintf(info->name, sizeof info->name, "%s", "Main Out");
        info->flags = CLAP_AUDIO_PORT_IS_MAIN;
        info->channel_count = 2;
        info->port_type = CLAP_PORT_STEREO;
        // There is no audio input, so the output has no port to share a buffer with.
        info->in_place_pair = CLAP_INVALID_ID;
        return true;
    }

    static uint32_t notePortCount(const clap_plugin_t*, bool isInput) { return isInput ? 1 : 0; }

    static bool notePortGet(const clap_plugin_t*, uint32_t index, bool isInput,
                            clap_note_port_info_t* info)
    {
        if (!isInput || index != 0 || !info)
            return false;
        *info = {};
        info->id = 0;
        info->supported_dialects = CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI;
        info->preferred_dialect = CLAP_NOTE_DIALECT_CLAP;
        std::snprintf(info->name, sizeof info->name, "%s", "Note Input");
        return true;
    }

    // --- parameters ---------------------------------------------------------------------------

    static const clap_plugin_params_t kParams;

    // Must agree with the index check and the branches in paramInfo.
    static uint32_t paramCount(const clap_plugin_t*) { return 2; }

    static bool paramInfo(const clap_plugin_t*, uint32_t index, clap_param_info_t* info)
    {
        if (!info || index > 1)
            return false;
        *info = {};
        if (index == 0)
        {
            info->id = kGainId;
            info->flags = CLAP_PARAM_IS_AUTOMATABLE;
            std::snprintf(info->name, sizeof info->name, "%s", "Gain");
            info->min_value = kGainMinDb;
            info->max_value = kGainMaxDb;
            info->default_value = kGainDefaultDb;
        }
        else
        {
            info->id = kOctaveId;
            // Stepped tells the host that only whole values count; applyParam rounds whatever
            // arrives to match.
            info->flags = CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_STEPPED;
            std::snprintf(info->name, sizeof info->name, "%s", "Octave");
            info->min_value = kOctaveMin;
            info->max_value = kOctaveMax;
            info->default_value = 0.0;
        }
        return true;
    }

    // Reads the atomics, so it can run on the main thread while process changes them. An unknown
    // id leaves *out untouched.
    static bool paramValue(const clap_plugin_t* p, clap_id id, double* out)
    {
        if (!out)
            return false;
        if (id == kGainId)
            *out = self(p)->gainDb_.load();
        else if (id == kOctaveId)
            *out = self(p)->octave_.load();
        else
            return false;
        return true;
    }

    static bool paramValueToText(const clap_plugin_t*, clap_id id, double value, char* out,
                                 uint32_t capacity)
    {
        // Refuses NaN and infinity here, because lround has no meaningful result for them.
        if (!out || capacity == 0 || !std::isfinite(value))
            return false;
        // Stays -1 for an unknown id, so the last line answers false.
        int written = -1;
        if (id == kGainId)
            written =
                std::snprintf(out, capacity, "%.1f dB", std::clamp(value, kGainMinDb, kGainMaxDb));
        else if (id == kOctaveId)
        {
            // Rounded after clamping: 1.6 shows as "+2", 5 also as "+2", and 0 as "0" without a
            // sign.
            const int octave = int(std::lround(std::clamp(value, kOctaveMin, kOctaveMax)));
            written = std::snprintf(out, capacity, octave > 0 ? "+%d" : "%d", octave);
        }
        // snprintf returns the length it wanted, without the terminator. A result that does not
        // fit counts as failure: "+2" needs a capacity of at least 3.
        return written >= 0 && uint32_t(written) < capacity;
    }

    // Gain accepts "-6", "-6.0 dB" or "-6dB" and clamps to its range; Octave takes a whole
    // number in range, with an optional sign.
    static bool paramTextToValue(const clap_plugin_t*, clap_id id, const char* text, double* out)
    {
        if (!text || !out)
            return false;
        char* end = nullptr;
        // strtod sets errno on a range error but never clears it, so an old value would look like
        // a failure. With it cleared, "1e999" is refused by the errno test.
        errno = 0;
        const double v = std::strtod(text, &end);
        // end equals text when no number was found, as with an empty string or "abc".
        if (end == text || errno != 0 || !std::isfinite(v))
            return false;
        while (*end == ' ')
            ++end;
        if (id == kGainId)
        {
            // end[1] is read only after end[0] matched a letter, so the test cannot run past the
            // terminator. A lone "d" is not consumed and fails the end-of-text check: "-6d" is
            // refused, "-6dB" gives -6 and "12 dB" gives 6.
            if ((end[0] == 'd' || end[0] == 'D') && (end[1] == 'b' || end[1] == 'B'))
                end += 2;
            while (*end == ' ')
                ++end;
            if (*end != '\0')
                return false;
            *out = std::clamp(v, kGainMinDb, kGainMaxDb);
            return true;
        }
        if (id == kOctaveId)
        {
            // Unlike Gain, nothing is clamped or rounded: "1.5" and "3" are both refused, while
            // "+1" and "-2 " are accepted.
            if (*end != '\0' || v != std::floor(v) || v < kOctaveMin || v > kOctaveMax)
                return false;
            *out = v;
            return true;
        }
        return false;
    }

    // Lets parameters change while no process call runs. Only core parameter values are applied;
    // event times are ignored, since there is no audio to place them in. The cast works because
    // the event header is the first member of each CLAP event struct.
    static void paramFlush(const clap_plugin_t* p, const clap_input_events_t* in,
                           const clap_output_events_t*)
    {
        if (!in || !in->size || !in->get)
            return;
        const uint32_t n = in->size(in);
        for (uint32_t i = 0; i < n; ++i)
            if (const clap_event_header_t* h = in->get(in, i);
                h && h->space_id == CLAP_CORE_EVENT_SPACE_ID && h->type == CLAP_EVENT_PARAM_VALUE)
                self(p)->applyParam(*reinterpret_cast<const clap_event_param_value_t*>(h));
    }

    void applyParam(const clap_event_param_value_t& e)
    {
        // Clamping would let NaN through, and it would then reach every rendered sample.
        if (!std::isfinite(e.value))
            return;
        if (e.param_id == kGainId)
            gainDb_.store(std::clamp(e.value, kGainMinDb, kGainMaxDb));
        else if (e.param_id == kOctaveId)
            octave_.store(std::round(std::clamp(e.value, kOctaveMin, kOctaveMax)));
    }

    // --- state --------------------------------------------------------------------------------

    static const clap_plugin_state_t kState;

    static bool stateSave(const clap_plugin_t* p, const clap_ostream_t* stream)
    {
        if (!stream || !stream->write || !self(p)->onMainThread())
            return false;
        std::array<uint8_t, kStateSize> bytes{};
        std::memcpy(bytes.data(), "SNTS", 4);
        putLittle(bytes.data() + 4, kStateVersion, 4);
        uint64_t gainBits = 0;
        const double gain = self(p)->gainDb_.load();
        // Copies the bits of the double into an integer, so putLittle can write them in a fixed
        // byte order.
        std::memcpy(&gainBits, &gain, sizeof gain);
        putLittle(bytes.data() + 8, gainBits, 8);
        // Going through int32_t keeps negative octaves: -1 becomes 0xFFFFFFFF, which stateLoad
        // turns back into -1.
        putLittle(bytes.data() + 16, uint32_t(int32_t(self(p)->octave_.load())), 4);
        size_t done = 0;
        while (done < bytes.size())
        {
            // The stream may take fewer bytes than offered, so the loop goes on from where it
            // stopped. Zero or an error ends the save, as does a count larger than the offer,
            // which would push done past the record.
            const int64_t n = stream->write(stream, bytes.data() + done, bytes.size() - done);
            if (n <= 0 || uint64_t(n) > bytes.size() - done)
                return false;
            done += size_t(n);
        }
        return true;
    }

    // Every field is checked before anything is stored, so a refused record leaves the current
    // sound as it was.
    static bool stateLoad(const clap_plugin_t* p, const clap_istream_t* stream)
    {
        if (!stream || !stream->read || !self(p)->onMainThread())
            return false;
        // Read one byte more than a record holds, so an over-long stream is noticed.
        std::array<uint8_t, kStateSize + 1> bytes{};
        size_t got = 0;
        while (got < bytes.size())
        {
            // Reads may come in pieces, and 0 marks the end of the stream. A good record gives 20
            // bytes and then 0; a longer one fills all 21 bytes and fails the size check below.
            const int64_t n = stream->read(stream, bytes.data() + got, bytes.size() - got);
            if (n < 0 || uint64_t(n) > bytes.size() - got)
                return false;
            if (n == 0)
                break;
            got += size_t(n);
        }
        SinePlugin* s = self(p);
        if (got != kStateSize)
            return s->rejectState("state has the wrong size");
        if (std::memcmp(bytes.data(), "SNTS", 4) != 0)
            return s->rejectState("state does not start with SNTS");
        if (getLittle(bytes.data() + 4, 4) != kStateVersion)
            return s->rejectState("state has an unknown version");
        const uint64_t gainBits = getLittle(bytes.data() + 8, 8);
        double gain = 0.0;
        std::memcpy(&gain, &gainBits, sizeof gain);
        const auto octave = int32_t(uint32_t(getLittle(bytes.data() + 16, 4)));
        // Out-of-range values are refused here, not clamped as in applyParam. The limits
        // themselves are allowed, and isfinite catches NaN, which would pass both comparisons.
        if (!std::isfinite(gain) || gain < kGainMinDb || gain > kGainMaxDb)
            return s->rejectState("state gain is out of range");
        if (octave < int32_t(kOctaveMin) || octave > int32_t(kOctaveMax))
            return s->rejectState("state octave is out of range");
        // The late variant also answers true at this point, although the old values are still in
        // force.
        if (hasFault(SineTestFault::LateState))
            s->applyLate(gain, double(octave));
        else
        {
            s->gainDb_.store(gain);
            s->octave_.store(double(octave));
        }
        return true;
    }

    // Joins the thread applying a loaded record, when there is one.
    void finishLoads()
    {
        // A thread that was never started or is already joined is not joinable, and joining it
        // would throw.
        if (loader_.joinable())
            loader_.join();
    }

    // The record lands only once a process call has run since the load (or after 500 ms when
    // none comes). A host that waits for the request that follows has it in its first block
    // however the threads are scheduled; one that starts processing at once plays the old record
    // there (unless it takes over 500 ms to get to its first block).
    void applyLate(double gain, double octave)
    {
        // Assigning to a thread that is still joinable ends the program. Waiting also keeps the
        // order of loads: an older record cannot land after a newer one.
        finishLoads();
        // Cleared before the worker starts, so only a process call made after this load can
        // release it.
        processedSinceLoad_.store(false);
        loader_ = std::thread(
            [this, gain, octave]
            {
                const auto giveUp =
                    std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
                while (!processedSinceLoad_.load() && std::chrono::steady_clock::now() < giveUp)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                // Both values are stored before the request, so they are in place by the time the
                // host reacts to it.
                gainDb_.store(gain);
                octave_.store(octave);
                if (host_ && host_->request_callback)
                    host_->request_callback(host_);
            });
    }

    // Always answers false, so stateLoad can log the reason and fail in one statement.
    bool rejectState(const char* why) const
    {
        log(CLAP_LOG_ERROR, why);
        return false;
    }

    // Writes the lowest bytes of value, least significant first: 1 over 4 bytes becomes 01 00 00
    // 00.
    static void putLittle(uint8_t* at, uint64_t value, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            at[i] = uint8_t(value >> (8 * i));
    }

    static uint64_t getLittle(const uint8_t* at, int bytes)
    {
        uint64_t v = 0;
        // Widened before the shift, because a byte promotes to int, which is too narrow for shifts
        // of up to 56 bits.
        for (int i = 0; i < bytes; ++i)
            v |= uint64_t(at[i]) << (8 * i);
        return v;
    }

    // --- audio thread -------------------------------------------------------------------------

    clap_process_status process(const clap_process_t* process)
    {
        // All checks come before the first write, so a refused call leaves the buffers untouched.
        // The order matters too: process is tested for null before its fields are read.
        if (!active_ || !processing_ || !onAudioThread() || !process ||
            process->audio_outputs_count < 1 || !process->audio_outputs)
            return CLAP_PROCESS_ERROR;
        const clap_audio_buffer_t& out = process->audio_outputs[0];
        if (out.channel_count < 2 || !out.data32 || !out.data32[0] || !out.data32[1])
            return CLAP_PROCESS_ERROR;
        const uint32_t frames = process->frames_count;
        float* left = out.data32[0];
        float* right = out.data32[1];
        // render adds each voice to what is there, so the block has to start from silence.
        std::fill(left, left + frames, 0.0f);
        std::fill(right, right + frames, 0.0f);
        // Kept in a member so that pushNoteEnd and pushGesture can reach the host's queue from
        // deep inside; cleared again before returning, as the pointer belongs to this call.
        outEvents_ = process->out_events;
        if (hasFault(SineTestFault::LateState))
            processedSinceLoad_.store(true);

        const clap_input_events_t* in = process->in_events;
        const uint32_t eventCount = (in && in->size && in->get) ? in->size(in) : 0;
        uint32_t done = 0;
        for (uint32_t i = 0; i < eventCount; ++i)
        {
            const clap_event_header_t* h = in->get(in, i);
            if (!h)
                continue;
            // An event timed past the block is applied at its end, which keeps render inside the
            // buffers.
            const uint32_t at = std::min(h->time, frames);
            // The block is cut at each event. With 512 frames and events at 100 and 300, render
            // runs over 0..100, 100..300 and 300..512. Events at the same time are handled
            // together, with no empty segment between them.
            if (at > done)
            {
                render(left, right, done, at);
                done = at;
            }
            // Handled after the audio before it is rendered, so a note or parameter change takes
            // effect exactly at its frame.
            handleEvent(*h, at);
        }
        if (done < frames)
            render(left, right, done, frames);

        // Spoils one sample in the middle of the right channel, frame 256 of 512; the left channel
        // stays finite.
        if (hasFault(SineTestFault::Nonfinite) && frames > 0)
            right[frames / 2] = std::numeric_limits<float>::quiet_NaN();
        // Two frames are needed for the times to differ: in a block of 512 the first event says
        // 511 and the second 0.
        if (hasFault(SineTestFault::EventsOutOfOrder) && frames > 1)
        {
            pushGesture(CLAP_EVENT_PARAM_GESTURE_BEGIN, frames - 1);
            pushGesture(CLAP_EVENT_PARAM_GESTURE_END, 0);
        }
        outEvents_ = nullptr;
        // The ProcessError variant has rendered its block in full by now; only the answer differs.
        // Otherwise the answer is always to continue, even when no voice is sounding.
        return hasFault(SineTestFault::ProcessError) ? CLAP_PROCESS_ERROR : CLAP_PROCESS_CONTINUE;
    }

    void handleEvent(const clap_event_header_t& h, uint32_t at)
    {
        // Event type numbers have their CLAP meaning only in the core space; in another space the
        // same number can mean something else.
        if (h.space_id != CLAP_CORE_EVENT_SPACE_ID)
            return;
        switch (h.type)
        {
        case CLAP_EVENT_NOTE_ON:
        {
            const auto& e = reinterpret_cast<const clap_event_note_t&>(h);
            startNote(e.note_id, e.port_index, e.channel, e.key, e.velocity, at);
            break;
        }
        case CLAP_EVENT_NOTE_OFF:
        case CLAP_EVENT_NOTE_CHOKE:
        {
            // Note on, off and choke share one struct, and the header type tells them apart.
            const auto& e = reinterpret_cast<const clap_event_note_t&>(h);
            endNotes(e.note_id, e.port_index, e.channel, e.key, h.type == CLAP_EVENT_NOTE_CHOKE,
                     at);
            break;
        }
        case CLAP_EVENT_PARAM_VALUE:
            applyParam(reinterpret_cast<const clap_event_param_value_t&>(h));
            break;
        case CLAP_EVENT_MIDI:
        {
            const auto& e = reinterpret_cast<const clap_event_midi_t&>(h);
            // The high four bits are the message and the low four the channel: 0x93 is a note on
            // for channel 3, counted from 0.
            const int status = e.data[0] & 0xF0;
            const auto channel = int16_t(e.data[0] & 0x0F);
            const auto key = int16_t(e.data[1] & 0x7F);
            const int velocity = e.data[2] & 0x7F;
            // In MIDI a note on with velocity 0 means note off, so it falls to the branch below.
            // The id -1 leaves port, channel and key to identify the note.
            if (status == 0x90 && velocity > 0)
                startNote(-1, int16_t(e.port_index), channel, key, velocity / 127.0, at);
            else if (status == 0x80 || status == 0x90)
                endNotes(-1, int16_t(e.port_index), channel, key, false, at);
            break;
        }
        default:
            break;
        }
    }

    void startNote(int32_t noteId, int16_t port, int16_t channel, int16_t key, double velocity,
                   uint32_t at)
    {
        // The wildcard -1 is valid when ending notes but not when starting one, which needs a
        // definite key and channel.
        if (key < 0 || key > 127 || channel < 0 || channel > 15)
            return;
        Voice* slot = nullptr;
        // A repeated key gets a voice of its own; the one already sounding is not restarted.
        for (auto& v : voices_)
            if (!v.active)
            {
                slot = &v;
                break;
            }
        if (!slot)
        {
            // All slots are active here, so the smallest age is the note started first, whether
            // held or releasing.
            slot = &*std::min_element(voices_.begin(), voices_.end(),
                                      [](const Voice& a, const Voice& b) { return a.age < b.age; });
            // Must come before the slot is overwritten, because the event carries the old note's
            // ids.
            pushNoteEnd(*slot, at);
        }
        *slot = Voice{};
        // The slot was just reset, so phase starts at 0 and releasing is false. The envelope
        // starts at full level, as there is no attack.
        slot->active = true;
        slot->noteId = noteId;
        slot->port = port;
        slot->channel = channel;
        slot->key = key;
        slot->velocity = std::clamp(velocity, 0.0, 1.0);
        slot->envelope = 1.0;
        // The counter is not set back by activate or reset, so a later note has the larger age.
        slot->age = nextAge_++;
    }

    // Releases (or, for a choke, silences at once) every voice the event matches; -1 matches all.
    void endNotes(int32_t noteId, int16_t port, int16_t channel, int16_t key, bool choke,
                  uint32_t at)
    {
        for (auto& v : voices_)
        {
            // A second note off does not disturb a release in progress, but a choke cuts it short.
            if (!v.active || (v.releasing && !choke))
                continue;
            // A field matches when the event has -1 or the same value. An event with note id 7 and
            // -1 elsewhere ends just the voices with id 7; key 60 with note id -1 ends every voice
            // on that key that fits the port and channel.
            if ((noteId != -1 && v.noteId != noteId) || (port != -1 && v.port != port) ||
                (channel != -1 && v.channel != channel) || (key != -1 && v.key != key))
                continue;
            if (choke)
            {
                // A choked voice reports its end now; a released one does so from render, once its
                // fade is over.
                pushNoteEnd(v, at);
                v.active = false;
            }
            else
                v.releasing = true;
        }
    }

    // Adds the frames from..to-1 of every active voice to both channels. Phase and envelope live
    // in the voice, so the next segment carries on without a click.
    void render(float* left, float* right, uint32_t from, uint32_t to)
    {
        // Read once per segment, which is enough because parameter events split the block. Relaxed
        // order will do, since each value stands alone and guards no other data.
        const double gain = kVoiceLevel * dbToGain(gainDb_.load(std::memory_order_relaxed));
        const double octave = octave_.load(std::memory_order_relaxed);
        for (auto& v : voices_)
        {
            if (!v.active)
                continue;
            // Equal temperament: key 69 gives 440 Hz, and key 57 with Octave +1 gives exp2(-1 + 1)
            // * 440 = 440 Hz too.
            const double hz = 440.0 * std::exp2((v.key - 69) / 12.0 + octave);
            const double step = hz / sampleRate_;
            const double level = gain * v.velocity;
            uint32_t i = from;
            for (; i < to; ++i)
            {
                if (v.releasing)
                {
                    // Lowered before the sample is computed, so the first release frame at 48 kHz
                    // has the level 959/960. Leaving the loop early is what marks the voice as
                    // finished.
                    v.envelope -= releaseStep_;
                    if (v.envelope <= 0.0)
                        break;
                }
                const auto s =
                    float(level * v.envelope * std::sin(2.0 * std::numbers::pi * v.phase));
                left[i] += s;
                right[i] += s;
                v.phase += step;
                // Keeps the phase in 0..1 so precision does not fade on long notes. floor also
                // covers steps above 1: key 127 with Octave +2 is about 50175 Hz, a step of 1.045
                // at 48 kHz.
                v.phase -= std::floor(v.phase);
            }
            // True only when the release ran out, which also means that to is at least 1 and to -
            // 1 cannot wrap.
            if (i < to)
            {
                // Voices end inside the segment; their end events carry the segment's last frame
                // so that events stay in time order across voices.
                pushNoteEnd(v, to - 1);
                v.active = false;
            }
        }
    }

    // Tells the host that the voice is gone, so it can drop what it keeps for that note. With no
    // output queue the event is skipped and the voice ends all the same.
    void pushNoteEnd(const Voice& v, uint32_t at)
    {
        if (!outEvents_ || !outEvents_->try_push)
            return;
        clap_event_note_t e{};
        e.header.size = sizeof e;
        e.header.time = at;
        e.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
        e.header.type = CLAP_EVENT_NOTE_END;
        e.note_id = v.noteId;
        e.port_index = v.port;
        e.channel = v.channel;
        e.key = v.key;
        outEvents_->try_push(outEvents_, &e.header);
    }

    // Used only by the EventsOutOfOrder variant. The begin and end gestures name a real parameter,
    // so their times are the one thing wrong with them.
    void pushGesture(uint16_t type, uint32_t at)
    {
        if (!outEvents_ || !outEvents_->try_push)
            return;
        clap_event_param_gesture_t e{};
        e.header.size = sizeof e;
        e.header.time = at;
        e.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
        e.header.type = type;
        e.param_id = kGainId;
        outEvents_->try_push(outEvents_, &e.header);
    }

    // The struct handed to the host. It lives inside the object, so the host's pointer is valid
    // until destroy.
    clap_plugin_t plugin_{};
    const clap_host_t* host_ = nullptr;
    const clap_host_log_t* log_ = nullptr;
    const clap_host_thread_check_t* threadCheck_ = nullptr;
    // process needs both flags: active_ comes from activate, processing_ from start_processing,
    // which in turn requires active_.
    bool active_ = false;
    bool processing_ = false;
    // Placeholder values; process cannot run before activate has set both for the real rate.
    double sampleRate_ = 48000.0;
    double releaseStep_ = 0.0;
    // Shared between the main thread (queries and state), the audio thread (events and rendering)
    // and the late loader, hence atomic.
    std::atomic<double> gainDb_{kGainDefaultDb};
    std::atomic<double> octave_{0.0};
    std::array<Voice, kMaxVoices> voices_{};
    uint64_t nextAge_ = 0;
    const clap_output_events_t* outEvents_ = nullptr; // set only during process
    std::thread loader_;                              // applies the last loaded record (LateState)
    // Cleared by applyLate and set by process, in the LateState variant alone.
    std::atomic<bool> processedSinceLoad_{false};
};

// The entries are matched by position to the members of the CLAP structs, so their order here must
// not change.
const clap_plugin_audio_ports_t SinePlugin::kAudioPorts = {SinePlugin::audioPortCount,
                                                           SinePlugin::audioPortGet};
const clap_plugin_note_ports_t SinePlugin::kNotePorts = {SinePlugin::notePortCount,
                                                         SinePlugin::notePortGet};
const clap_plugin_params_t SinePlugin::kParams = {
    SinePlugin::paramCount,       SinePlugin::paramInfo,        SinePlugin::paramValue,
    SinePlugin::paramValueToText, SinePlugin::paramTextToValue, SinePlugin::paramFlush};
const clap_plugin_state_t SinePlugin::kState = {SinePlugin::stateSave, SinePlugin::stateLoad};

// --- factory and entry ------------------------------------------------------------------------

uint32_t factoryCount(const clap_plugin_factory_t*)
{
    return 1;
}

const clap_plugin_descriptor_t* factoryDescriptor(const clap_plugin_factory_t*, uint32_t index)
{
    return index == 0 ? &kDescriptor : nullptr;
}

// Answers null unless the host's CLAP version is compatible and the id matches exactly. In the
// BadDescriptor variant the descriptor's id is null, so it is tested before strcmp and no instance
// can be made.
const clap_plugin_t* factoryCreate(const clap_plugin_factory_t*, const clap_host_t* host,
                                   const char* id)
{
    if (!host || !id || !kDescriptor.id || std::strcmp(id, kDescriptor.id) != 0 ||
        !clap_version_is_compatible(host->clap_version))
        return nullptr;
    // Ownership passes to the host, which gives the instance back through its destroy function.
    return (new SinePlugin(host))->clapPlugin();
}

const clap_plugin_factory_t kFactory = {factoryCount, factoryDescriptor, factoryCreate};

// There is no global state to set up, so only a missing path makes this fail; entryDeinit likewise
// has nothing to undo.
bool entryInit(const char* path)
{
    return path != nullptr;
}

void entryDeinit() {}

// Any id other than the plug-in factory's answers null, as does every id in the NullFactory
// variant.
const void* entryGetFactory(const char* id)
{
    if (hasFault(SineTestFault::NullFactory))
        return nullptr;
    return id && !std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) ? &kFactory : nullptr;
}

} // namespace

// Hosts look this symbol up by name after loading the library, so it needs C linkage, export and
// exactly this name.
extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry = {CLAP_VERSION_INIT, entryInit,
                                                               entryDeinit, entryGetFactory};

// The CLAP back end of plugin-host: loads a .clap library, lists its plug-ins and drives one
// instance through the lifecycle create -> init -> activate -> start_processing -> process* ->
// stop_processing -> deactivate -> destroy, checking the plug-in's side of the contract at each
// step. Every violation becomes a HostError with one line naming the call that failed.

#include "PluginModule.h"

#include "clap-host/ClapEventLists.h"
#include "clap-host/ClapHost.h"
#include "clap-host/ClapLibrary.h"
#include "clap-host/ClapStreams.h"

#include <clap/clap.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <thread>
#include <unordered_map>

namespace plugin_host
{

namespace
{

using clap::ClapHost;
using clap::ClapLibrary;
using clap::printable;

// A plug-in's fixed-size text field, read only up to its capacity even when the plug-in forgot
// the terminating zero.
std::string fixedText(const char* chars, size_t capacity)
{
    // strnlen stops at the capacity, and the std::string copy supplies the terminating zero that
    // c_str() needs.
    return printable(std::string(chars, strnlen(chars, capacity)).c_str());
}

std::string quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

std::string versionText(const clap_version_t& v)
{
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." +
           std::to_string(v.revision);
}

// Rounds to the nearest integer and clamps to 0..127: 63.5 gives 64 and 300 gives 127. NaN and
// infinities give 0, since lround has no defined result for them.
uint8_t midiByte(double value)
{
    return std::isfinite(value) ? uint8_t(std::clamp(std::lround(value), 0L, 127L)) : 0;
}

// One plug-in instance and its place in the lifecycle. active_ and processing_ record which steps
// succeeded, so stopAndDeactivate() undoes just those, whether called from activate(),
// deactivate() or the destructor. The port layout, note dialect and cookies are read at activation
// and reused by each process() call.
class ClapInstance final : public PluginInstance
{
  public:
    ClapInstance(std::shared_ptr<ClapLibrary> library, const std::string& id)
        : library_(std::move(library))
    {
        const clap_plugin_factory_t& factory = library_->factory();
        // The plug-in receives the host record here, so host_ must be fully built first; the
        // member order at the end of the class ensures that.
        plugin_ = factory.create_plugin(&factory, host_.clapHost(), id.c_str());
        if (!plugin_)
            throw HostError("clap_plugin_factory.create_plugin(" + quoted(id) + ") returned null");
        // Checked before the other functions because the error path below needs destroy to free
        // the plug-in.
        if (!plugin_->destroy)
        {
            plugin_ = nullptr; // cannot be freed; leaked rather than crashing
            throw HostError("plug-in " + quoted(id) + " has a null destroy function");
        }
        // A constructor that throws gets no destructor call, so a failure in here has to destroy
        // the plug-in itself.
        try
        {
            // Checking the whole record once lets the later methods call these functions without
            // null tests.
            if (!plugin_->init || !plugin_->activate || !plugin_->deactivate ||
                !plugin_->start_processing || !plugin_->stop_processing || !plugin_->reset ||
                !plugin_->process || !plugin_->get_extension || !plugin_->on_main_thread)
                throw HostError("plug-in " + quoted(id) +
                                " has a null function in its clap_plugin record");
            // init comes before the extension queries, because CLAP allows get_extension only from
            // init onwards.
            if (!plugin_->init(plugin_))
                throw HostError("clap_plugin.init returned false for " + quoted(id));
            queryExtensions();
        }
        catch (...)
        {
            // CLAP wants destroy called even after init returned false.
            plugin_->destroy(plugin_);
            plugin_ = nullptr;
            throw;
        }
        // Serves callbacks requested during creation and init before the caller gets the instance.
        runMainThreadCallbacks();
    }

    ~ClapInstance() override
    {
        if (!plugin_)
            return;
        // CLAP allows destroy only on a deactivated plug-in, so processing and activation are
        // ended first.
        stopAndDeactivate();
        plugin_->destroy(plugin_);
    }

    ClapInstance(const ClapInstance&) = delete;
    ClapInstance& operator=(const ClapInstance&) = delete;

    // Asks the plug-in afresh on each call. A plug-in without the audio-ports extension has no
    // outputs, which is not an error; a get that fails for an index below the reported count is.
    std::vector<AudioPortInfo> audioOutputs() override
    {
        std::vector<AudioPortInfo> ports;
        if (!audioPorts_)
            return ports;
        // The false argument selects output ports; the same call with true would count inputs.
        const uint32_t count = audioPorts_->count(plugin_, false);
        for (uint32_t i = 0; i < count; ++i)
        {
            // Zeroed first, so a field that the plug-in leaves unset reads as 0 or as empty text.
            clap_audio_port_info_t info{};
            if (!audioPorts_->get(plugin_, i, false, &info))
                throw HostError("clap_plugin_audio_ports.get(" + std::to_string(i) +
                                ", output) returned false although count is " +
                                std::to_string(count));
            AudioPortInfo port;
            port.id = info.id;
            port.name = fixedText(info.name, sizeof info.name);
            port.channelCount = info.channel_count;
            port.isMain = (info.flags & CLAP_AUDIO_PORT_IS_MAIN) != 0;
            ports.push_back(std::move(port));
        }
        return ports;
    }

    std::vector<NotePortInfo> noteInputs() override
    {
        std::vector<NotePortInfo> ports;
        for (const auto& info : rawNoteInputs())
            ports.push_back({info.id, fixedText(info.name, sizeof info.name)});
        return ports;
    }

    // Describes the parameters in the plug-in's own units, from min_value to max_value. Text
    // fields go through fixedText() because their terminator is not relied on.
    std::vector<ParamInfo> params() override
    {
        std::vector<ParamInfo> result;
        for (const auto& info : rawParams())
        {
            ParamInfo p;
            p.id = info.id;
            p.name = fixedText(info.name, sizeof info.name);
            p.module = fixedText(info.module, sizeof info.module);
            p.minValue = info.min_value;
            p.maxValue = info.max_value;
            p.defaultValue = info.default_value;
            p.stepped = (info.flags & CLAP_PARAM_IS_STEPPED) != 0;
            p.automatable = (info.flags & CLAP_PARAM_IS_AUTOMATABLE) != 0;
            char text[CLAP_NAME_SIZE] = {};
            // The default's text is optional: when the plug-in cannot format the value,
            // defaultText stays unset and the parameter is still listed.
            if (params_->value_to_text(plugin_, info.id, info.default_value, text, sizeof text))
                p.defaultText = fixedText(text, sizeof text);
            result.push_back(std::move(p));
        }
        return result;
    }

    // Brings the plug-in to the processing state. It may be called on an active instance, which is
    // first taken down. If a step fails, the instance is left inactive, and process() refuses to
    // run until a later activate() succeeds.
    void activate(double sampleRate, uint32_t maxFrames) override
    {
        stopAndDeactivate();
        // Written as !(rate > 0.0) so that NaN is refused along with zero and negative rates;
        // isfinite then catches infinity.
        if (!(sampleRate > 0.0) || !std::isfinite(sampleRate))
            throw HostError("cannot activate at a sample rate of " + std::to_string(sampleRate));
        if (maxFrames == 0)
            throw HostError("cannot activate with a maximum block of 0 frames");

        // Ports, note dialect and parameter cookies cannot change while the plug-in is active.
        outputs_ = audioOutputs();
        // The buffer records and channel pointer tables get their size here, so bindOutputs() only
        // has to fill in addresses for each block.
        buffers_.assign(outputs_.size(), clap_audio_buffer_t{});
        channels_.assign(outputs_.size(), {});
        for (size_t p = 0; p < outputs_.size(); ++p)
            channels_[p].assign(outputs_[p].channelCount, nullptr);
        const auto notePorts = rawNoteInputs();
        // MIDI notes are used only if the first port offers MIDI and not CLAP. A port with both
        // dialects, with neither, or no port at all gets CLAP note events.
        clapNotes_ = notePorts.empty() ||
                     (notePorts[0].supported_dialects & CLAP_NOTE_DIALECT_CLAP) ||
                     !(notePorts[0].supported_dialects & CLAP_NOTE_DIALECT_MIDI);
        // Cookies belong to the plug-in and may have changed since the last activation, so none of
        // the old ones is kept.
        cookies_.clear();
        for (const auto& info : rawParams())
            cookies_[info.id] = info.cookie;
        inEvents_.reserve(256);

        // The plug-in is promised blocks of 1 to maxFrames frames. process() keeps that promise by
        // refusing longer blocks and by returning before the call when frames is 0.
        if (!plugin_->activate(plugin_, sampleRate, 1, maxFrames))
            throw HostError("clap_plugin.activate(" + std::to_string(sampleRate) + ", 1, " +
                            std::to_string(maxFrames) + ") returned false");
        // Set only after success, so a plug-in that refused activation is not deactivated later.
        active_ = true;
        maxFrames_ = maxFrames;
        bool started = false;
        {
            // CLAP makes start_processing an audio-thread call. The scope covers that call alone
            // and has ended before any main-thread function runs.
            ClapHost::AudioScope audio(host_);
            started = plugin_->start_processing(plugin_);
        }
        if (!started)
        {
            // processing_ is still false here, so this calls deactivate without stop_processing.
            stopAndDeactivate();
            throw HostError("clap_plugin.start_processing returned false");
        }
        processing_ = true;
        runMainThreadCallbacks();
    }

    // On an inactive instance this only serves pending callbacks.
    void deactivate() override
    {
        stopAndDeactivate();
        runMainThreadCallbacks();
    }

    // Renders one block: binds the caller's buffers, translates the events, calls the plug-in,
    // then checks its status and output events. Errors throw but leave processing_ set, so the
    // destructor still stops and deactivates the plug-in.
    void process(const std::vector<InputEvent>& events, uint32_t frames,
                 OutputBuffers& outputs) override
    {
        if (!processing_)
            throw HostError("process called on a plug-in that is not activated");
        if (frames > maxFrames_)
            throw HostError("block of " + std::to_string(frames) +
                            " frames exceeds the activated maximum of " +
                            std::to_string(maxFrames_));
        // Both steps come before the return for 0 frames, so even an empty block has its buffers
        // checked and its masks cleared, and an event in it is refused.
        bindOutputs(outputs);
        buildInputEvents(events, frames);
        if (frames == 0)
            return;

        clap_process_t process{};
        // Counts the frames of all earlier blocks: with blocks of 256 the third one starts at 512.
        // It runs on across a new activation.
        process.steady_time = steadyTime_;
        process.frames_count = frames;
        process.transport = nullptr; // free-running: no timeline
        process.audio_inputs = nullptr;
        process.audio_inputs_count = 0;
        // data() of an empty vector need not be null, so a plug-in without outputs is given an
        // explicit null.
        process.audio_outputs = buffers_.empty() ? nullptr : buffers_.data();
        process.audio_outputs_count = uint32_t(buffers_.size());
        process.in_events = inEvents_.list();
        process.out_events = outEvents_.list();
        // The output list is begun for this block before the plug-in can push to it; violation()
        // is asked after the call.
        outEvents_.begin(frames);

        // Starts as an error and is declared outside the scope, so the checks below run after the
        // audio-thread scope has closed.
        clap_process_status status = CLAP_PROCESS_ERROR;
        {
            ClapHost::AudioScope audio(host_);
            status = plugin_->process(plugin_, &process);
        }
        steadyTime_ += frames;
        if (status == CLAP_PROCESS_ERROR)
            throw HostError("clap_plugin.process returned CLAP_PROCESS_ERROR");
        // Valid statuses run from CLAP_PROCESS_ERROR (0) to CLAP_PROCESS_SLEEP (4), so -1 or 7 is
        // refused.
        if (status < CLAP_PROCESS_ERROR || status > CLAP_PROCESS_SLEEP)
            throw HostError("clap_plugin.process returned the unknown status " +
                            std::to_string(status));
        if (std::string violation = outEvents_.violation(); !violation.empty())
            throw HostError(violation);
        // Masks reach the caller only after a block that passed the checks; a port whose mask the
        // plug-in left alone reports 0, meaning no channel is marked constant.
        for (size_t p = 0; p < buffers_.size(); ++p)
            outputs.constantMasks[p] = buffers_[p].constant_mask;
        runMainThreadCallbacks();
    }

    std::vector<uint8_t> saveState() override
    {
        if (!state_)
            throw HostError("plug-in has no " + std::string(CLAP_EXT_STATE) + " extension");
        clap::MemoryOStream stream;
        // Discards an earlier error, so that reason() reports only what is logged from here on.
        host_.takeLastError();
        const bool ok = state_->save(plugin_, stream.stream());
        // Runs before the result is tested, so requests made while saving are served on failure
        // too.
        runMainThreadCallbacks();
        if (!ok)
            throw HostError("clap_plugin_state.save returned false" + reason());
        return stream.take();
    }

    // Hands the bytes to the plug-in. Success means only that load returned true; a plug-in that
    // finishes its load later needs awaitStateLoad() afterwards.
    void loadState(const std::vector<uint8_t>& bytes) override
    {
        if (!state_)
            throw HostError("plug-in has no " + std::string(CLAP_EXT_STATE) + " extension");
        clap::MemoryIStream stream(bytes);
        host_.takeLastError();
        // Taken before the load call, so a request made inside load itself already counts as the
        // sign that awaitStateLoad() looks for.
        loadRequestMark_ = host_.callbackRequestCount();
        const bool ok = state_->load(plugin_, stream.stream());
        runMainThreadCallbacks();
        if (!ok)
            throw HostError("clap_plugin_state.load returned false" + reason());
    }

    // Waits in two stages that share one time limit: first for a callback request made since
    // loadState() began, then for a stretch of kLoadQuiet without a new one. It throws when the
    // limit passes in either stage.
    void awaitStateLoad(double boundSeconds) override
    {
        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        const auto bound = std::chrono::duration<double>(boundSeconds);
        const auto boundText = [&]
        {
            // %g prints a limit of 10 as "10", where std::to_string would give "10.000000".
            char text[32];
            std::snprintf(text, sizeof text, "%g", boundSeconds);
            return std::string(text);
        };
        // The load's end: a request made since the load began.
        while (host_.callbackRequestCount() == loadRequestMark_)
        {
            if (Clock::now() - start >= bound)
                throw HostError("the plug-in asked for no main-thread callback within " +
                                boundText() + " s of its state load, so its load may not be done");
            std::this_thread::sleep_for(kLoadPoll);
        }
        // Then every request that follows, until the plug-in has asked for none for a while: a
        // plug-in may ask once when its state is in place and again when it is done with it.
        uint64_t seen = host_.callbackRequestCount();
        // The quiet stretch is measured from the last new request. If that one is seen at 100 ms,
        // the wait ends at about 350 ms.
        auto quietSince = Clock::now();
        for (;;)
        {
            // Callbacks are served in each round, since a plug-in may finish its load inside
            // on_main_thread. Requests it makes there change the count read below and restart the
            // quiet stretch.
            runMainThreadCallbacks();
            const auto now = Clock::now();
            if (const uint64_t count = host_.callbackRequestCount(); count != seen)
            {
                seen = count;
                quietSince = now;
            }
            else if (now - quietSince >= kLoadQuiet)
                return;
            // Tested after the quiet check, so a load that has just gone quiet as time runs out
            // still counts as done.
            if (now - start >= bound)
                throw HostError("the plug-in kept asking for main-thread callbacks for " +
                                boundText() + " s after its state load");
            std::this_thread::sleep_for(kLoadPoll);
        }
    }

    // CLAP parameter values are plain ones, in the range that params() reports, and not scaled to
    // 0..1.
    bool paramsAreNormalised() const override { return false; }

  private:
    // The cast is unchecked, so the caller must pair each identifier with its own struct type. An
    // extension the plug-in lacks comes back as null.
    template <class Extension> const Extension* extension(const char* id)
    {
        return static_cast<const Extension*>(plugin_->get_extension(plugin_, id));
    }

    // Each extension may be absent, and its pointer then stays null for the other methods to test.
    // One that is present but has a null function is refused as a whole. The throw lands in the
    // constructor's catch, which destroys the plug-in.
    void queryExtensions()
    {
        auto incomplete = [](const char* id)
        { return HostError("plug-in extension " + std::string(id) + " has a null function"); };
        audioPorts_ = extension<clap_plugin_audio_ports_t>(CLAP_EXT_AUDIO_PORTS);
        if (audioPorts_ && (!audioPorts_->count || !audioPorts_->get))
            throw incomplete(CLAP_EXT_AUDIO_PORTS);
        notePorts_ = extension<clap_plugin_note_ports_t>(CLAP_EXT_NOTE_PORTS);
        if (notePorts_ && (!notePorts_->count || !notePorts_->get))
            throw incomplete(CLAP_EXT_NOTE_PORTS);
        params_ = extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
        // get_value, text_to_value and flush are required too, although this class does not call
        // them.
        if (params_ && (!params_->count || !params_->get_info || !params_->get_value ||
                        !params_->value_to_text || !params_->text_to_value || !params_->flush))
            throw incomplete(CLAP_EXT_PARAMS);
        state_ = extension<clap_plugin_state_t>(CLAP_EXT_STATE);
        if (state_ && (!state_->save || !state_->load))
            throw incomplete(CLAP_EXT_STATE);
    }

    // The unconverted records: noteInputs() takes ids and names from them, and activate() needs
    // the supported dialects.
    std::vector<clap_note_port_info_t> rawNoteInputs()
    {
        std::vector<clap_note_port_info_t> ports;
        if (!notePorts_)
            return ports;
        const uint32_t count = notePorts_->count(plugin_, true);
        for (uint32_t i = 0; i < count; ++i)
        {
            clap_note_port_info_t info{};
            if (!notePorts_->get(plugin_, i, true, &info))
                throw HostError("clap_plugin_note_ports.get(" + std::to_string(i) +
                                ", input) returned false although count is " +
                                std::to_string(count));
            ports.push_back(info);
        }
        return ports;
    }

    // Shared by params() and activate(). A repeated id is an error because ids are what events
    // address parameters by, and the cookie map could hold only one of the two.
    std::vector<clap_param_info_t> rawParams()
    {
        std::vector<clap_param_info_t> infos;
        if (!params_)
            return infos;
        const uint32_t count = params_->count(plugin_);
        std::set<clap_id> seen;
        for (uint32_t i = 0; i < count; ++i)
        {
            clap_param_info_t info{};
            if (!params_->get_info(plugin_, i, &info))
                throw HostError("clap_plugin_params.get_info(" + std::to_string(i) +
                                ") returned false although count is " + std::to_string(count));
            // insert().second is false when the id was already in the set.
            if (!seen.insert(info.id).second)
                throw HostError("plug-in reports parameter id " + std::to_string(info.id) +
                                " twice");
            infos.push_back(info);
        }
        return infos;
    }

    // Points the CLAP buffers at the caller's memory, so the plug-in writes there directly and
    // nothing is copied. Port and channel counts must match those read at the last activation,
    // because the pointer tables were sized from them.
    void bindOutputs(OutputBuffers& outputs)
    {
        if (outputs.ports.size() != outputs_.size())
            throw HostError("process got buffers for " + std::to_string(outputs.ports.size()) +
                            " output ports; the plug-in has " + std::to_string(outputs_.size()));
        // Cleared before the block runs, so masks from the previous block do not remain if this
        // one fails.
        outputs.constantMasks.assign(outputs_.size(), 0);
        for (size_t p = 0; p < outputs_.size(); ++p)
        {
            const auto& given = outputs.ports[p];
            if (given.size() != outputs_[p].channelCount)
                throw HostError("process got " + std::to_string(given.size()) +
                                " channels for output port " + std::to_string(p) + "; it has " +
                                std::to_string(outputs_[p].channelCount));
            for (size_t c = 0; c < given.size(); ++c)
            {
                if (!given[c])
                    throw HostError("process got a null buffer for output port " +
                                    std::to_string(p));
                channels_[p][c] = given[c];
            }
            clap_audio_buffer_t& b = buffers_[p];
            // This address stays valid through the process call, because the pointer tables are
            // resized only in activate().
            b.data32 = channels_[p].empty() ? nullptr : channels_[p].data();
            // A null data64 leaves 32-bit samples as the only format offered.
            b.data64 = nullptr;
            b.channel_count = uint32_t(given.size());
            b.latency = 0;
            b.constant_mask = 0;
        }
    }

    // Notes go to the first note port (index 0), as CLAP note events when it speaks the CLAP
    // dialect and as MIDI otherwise; controllers always as MIDI.
    void buildInputEvents(const std::vector<InputEvent>& events, uint32_t frames)
    {
        inEvents_.clear();
        // Events must be sorted by frame, and equal frames are allowed. In a block of 256, frames
        // 100, 100, 255 pass, while 100 then 99, or 256, throws.
        uint32_t previous = 0;
        for (const InputEvent& e : events)
        {
            if (e.frame >= frames || e.frame < previous)
                throw HostError("input event at frame " + std::to_string(e.frame) +
                                " is out of order or outside the block of " +
                                std::to_string(frames) + " frames");
            previous = e.frame;
            // Parameter events are exempt because they use neither channel nor key. For the other
            // kinds this check makes the narrowing to uint8_t below lossless.
            if (e.kind != InputEvent::Kind::ParamValue &&
                (e.channel < 0 || e.channel > 15 || e.key < 0 || e.key > 127))
                throw HostError("input event with channel " + std::to_string(e.channel) +
                                " and key " + std::to_string(e.key) + " is outside MIDI's range");
            // Joins the message kind with the channel: 0x90 on channel 3 gives 0x93.
            const auto status = [&](uint8_t kind) { return uint8_t(kind | (e.channel & 0x0F)); };
            switch (e.kind)
            {
            case InputEvent::Kind::NoteOn:
                // CLAP notes keep the note id and the full velocity. The MIDI form has no id and
                // only 7 bits of velocity, and at least 1 is sent, since a MIDI note-on with
                // velocity 0 means note-off: 0.003 scales to 0.381, rounds to 0 and goes out as 1.
                if (clapNotes_)
                    inEvents_.addNote(CLAP_EVENT_NOTE_ON, e.frame, 0, e.channel, e.key, e.noteId,
                                      e.velocity);
                else
                    inEvents_.addMidi(e.frame, 0, status(0x90), uint8_t(e.key),
                                      std::max<uint8_t>(1, midiByte(e.velocity * 127.0)));
                break;
            case InputEvent::Kind::NoteOff:
                // No minimum is needed here, as 0 is a valid release velocity.
                if (clapNotes_)
                    inEvents_.addNote(CLAP_EVENT_NOTE_OFF, e.frame, 0, e.channel, e.key, e.noteId,
                                      e.velocity);
                else
                    inEvents_.addMidi(e.frame, 0, status(0x80), uint8_t(e.key),
                                      midiByte(e.velocity * 127.0));
                break;
            case InputEvent::Kind::ControlChange:
                // For a controller, key carries the controller number. The value is already on the
                // 0..127 scale, unlike note velocities, so it is rounded but not multiplied.
                inEvents_.addMidi(e.frame, 0, status(0xB0), uint8_t(e.key), midiByte(e.value));
                break;
            case InputEvent::Kind::ParamValue:
            {
                // A parameter id not listed at activation is still sent, with a null cookie. CLAP
                // allows that, and the plug-in then has to find the parameter by its id.
                const auto cookie = cookies_.find(e.paramId);
                inEvents_.addParamValue(e.frame, e.paramId,
                                        cookie == cookies_.end() ? nullptr : cookie->second,
                                        e.value);
                break;
            }
            }
        }
    }

    // Undoes start_processing and then activate, the order CLAP requires. Each flag is cleared
    // once its step is undone, so repeated calls do nothing, and a half-finished activation is
    // undone only as far as it got.
    void stopAndDeactivate()
    {
        if (processing_)
        {
            // stop_processing is an audio-thread call in CLAP, while deactivate below belongs to
            // the main thread and so stays outside this scope.
            ClapHost::AudioScope audio(host_);
            plugin_->stop_processing(plugin_);
            processing_ = false;
        }
        if (active_)
        {
            plugin_->deactivate(plugin_);
            active_ = false;
        }
    }

    // The host's main thread is free between calls; answer request_callback there. A plug-in
    // that keeps asking from inside on_main_thread is served a bounded number of times.
    void runMainThreadCallbacks()
    {
        // The round is tested before a request is taken, so after four calls a fifth request is
        // left for the next time this method runs.
        for (int round = 0; round < 4 && host_.takeCallbackRequest(); ++round)
            plugin_->on_main_thread(plugin_);
    }

    // Builds the ending of a state error message. It takes the logged error out of the host, and
    // adds nothing if the plug-in logged none.
    std::string reason()
    {
        const std::string logged = host_.takeLastError();
        return logged.empty() ? std::string() : " (plug-in logged: " + logged + ")";
    }

    std::shared_ptr<ClapLibrary> library_; // outlives the plug-in: released after destroy
    ClapHost host_;                        // outlives the plug-in: it holds the host record
    const clap_plugin_t* plugin_ = nullptr;
    // The extension pointers are null when the plug-in does not offer the extension.
    const clap_plugin_audio_ports_t* audioPorts_ = nullptr;
    const clap_plugin_note_ports_t* notePorts_ = nullptr;
    const clap_plugin_params_t* params_ = nullptr;
    const clap_plugin_state_t* state_ = nullptr;

    // Waiting for a state load: how often the requests are looked at, and how long the plug-in
    // must go without asking before the load counts as done.
    static constexpr std::chrono::milliseconds kLoadPoll{1};
    static constexpr std::chrono::milliseconds kLoadQuiet{250};
    uint64_t loadRequestMark_ = 0; // the request count when the last state load began

    // processing_ is true only while active_ is true too.
    bool active_ = false;
    bool processing_ = false;
    uint32_t maxFrames_ = 0;
    int64_t steadyTime_ = 0;
    bool clapNotes_ = true;
    // The ports as they were at the last activation; process() checks the caller's buffers against
    // these and does not ask the plug-in again.
    std::vector<AudioPortInfo> outputs_;
    std::vector<clap_audio_buffer_t> buffers_;
    // Channel addresses by port. They belong to the caller and are replaced on each process call.
    std::vector<std::vector<float*>> channels_;
    std::unordered_map<clap_id, void*> cookies_;
    clap::InputEventList inEvents_;
    clap::OutputEventList outEvents_;
};

// The list of plug-ins in one library. It is read once at construction and then answers classes()
// and create(). Instances share ownership of the library, so one may outlive this module.
class ClapModule final : public PluginModule
{
  public:
    explicit ClapModule(std::shared_ptr<ClapLibrary> library) : library_(std::move(library))
    {
        enumerate();
    }

    std::string format() const override { return "clap"; }

    std::vector<ClassInfo> classes() override { return classes_; }

    // An empty classId picks the first plug-in listed. The id is looked up in the checked list
    // first, so the factory is not asked for one it did not announce.
    std::unique_ptr<PluginInstance> create(const std::string& classId) override
    {
        // Must come before front(), which is undefined on an empty vector.
        if (classes_.empty())
            throw HostError("the plug-in factory of " + library_->path() + " offers no plug-ins");
        const std::string id = classId.empty() ? classes_.front().id : classId;
        const bool known = std::any_of(classes_.begin(), classes_.end(),
                                       [&](const auto& c) { return c.id == id; });
        if (!known)
            throw HostError("no plug-in with id " + quoted(classId) + " in " + library_->path());
        return std::make_unique<ClapInstance>(library_, id);
    }

  private:
    // Reads and checks every descriptor once; a library with one bad descriptor is refused.
    void enumerate()
    {
        // Limits for counts that come from the library: a garbage count or an unterminated feature
        // list ends in an error, not in a near-endless loop.
        constexpr uint32_t kMostPlugins = 10000;
        constexpr size_t kMostFeatures = 256;
        const clap_plugin_factory_t& factory = library_->factory();
        const uint32_t count = factory.get_plugin_count(&factory);
        if (count > kMostPlugins)
            throw HostError("the plug-in factory reports an implausible " + std::to_string(count) +
                            " plug-ins");
        for (uint32_t i = 0; i < count; ++i)
        {
            const clap_plugin_descriptor_t* d = factory.get_plugin_descriptor(&factory, i);
            const std::string which = "plug-in descriptor " + std::to_string(i);
            if (!d)
                throw HostError("clap_plugin_factory.get_plugin_descriptor(" + std::to_string(i) +
                                ") returned null");
            // The version is checked before the other fields are read, since their layout can be
            // relied on only for a compatible version.
            if (!clap_version_is_compatible(d->clap_version))
                throw HostError(which + " has incompatible CLAP version " +
                                versionText(d->clap_version));
            // Null and empty text are both refused; the id is needed to create the plug-in later.
            if (!d->id || !*d->id)
                throw HostError(which + " has no id");
            if (!d->name || !*d->name)
                throw HostError(which + " (" + quoted(printable(d->id)) + ") has no name");
            ClassInfo info;
            // The id is kept exactly as given because it goes back to create_plugin and must match
            // there. The texts meant for display pass through printable().
            info.id = d->id;
            info.name = printable(d->name);
            info.vendor = d->vendor ? printable(d->vendor) : "";
            info.version = d->version ? printable(d->version) : "";
            // A null list counts as no features; otherwise a null entry ends the list.
            if (d->features)
                for (size_t k = 0; d->features[k]; ++k)
                {
                    // Reached only when the entry at index 256 is not null, so exactly 256
                    // features are accepted and a 257th is refused.
                    if (k == kMostFeatures)
                        throw HostError(which + " has a feature list without an end");
                    info.features.push_back(printable(d->features[k]));
                }
            // create() finds plug-ins by id alone, so two with the same id could not be told
            // apart.
            const bool duplicate = std::any_of(classes_.begin(), classes_.end(),
                                               [&](const auto& c) { return c.id == info.id; });
            if (duplicate)
                throw HostError(which + " repeats the id " + quoted(info.id));
            classes_.push_back(std::move(info));
        }
    }

    std::shared_ptr<ClapLibrary> library_;
    std::vector<ClassInfo> classes_;
};

} // namespace

// Opens the library and checks its descriptors before returning. If that check throws, the shared
// pointer gives up the library on the way out.
std::unique_ptr<PluginModule> openClapModule(const std::string& path)
{
    return std::make_unique<ClapModule>(ClapLibrary::open(path));
}

} // namespace plugin_host

#pragma once

// What a plug-in declares to the framework: its identity, and one plug-in object type.
//
// The framework turns one Plugin into a CLAP plug-in, which the CLAP-to-VST3 wrapper presents
// as a VST3 plug-in from the same library (see ClapFactory.h and Export.h). It owns the host
// protocols, the parameter ids, the event queue, the buffers and the host state; the plug-in object
// only renders.

#include "framework/AudioBuffer.h"
#include "framework/Event.h"
#include "framework/Param.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace framework
{

struct PluginInfo
{
    std::string name;
    std::string vendor;
    std::string version; // also written into the host state
    std::string url;
    std::string manualUrl;
    std::string supportUrl;
    std::string email;

    // CLAP identity.
    std::string clapId; // reverse-domain identifier
    std::string clapDescription;
    std::vector<std::string> clapFeatures; // in order, e.g. "instrument", "synthesizer"

    // VST3 identity.
    std::array<uint8_t, 16> vst3ClassId{};
    std::vector<std::string> vst3SubCategories; // e.g. "Instrument", "Synth"; joined with '|'

    // Layout: one main output of this many channels, no audio input.
    uint32_t outputChannels = 2;
    std::string outputName = "Output";

    // One note input port. CLAP: accepts the CLAP and MIDI dialects and prefers CLAP.
    std::string noteInputName = "Note Input";
    // Deliver MIDI control changes as ControlChange events. VST3 has no raw MIDI input, so
    // there every controller is routed through a hidden parameter mapped with IMidiMapping
    // (see ClapFactory.h).
    bool midiControllers = false;
};

enum class ProcessStatus : uint8_t
{
    Normal,
    Error, // the output of this call is to be discarded
};

// The plug-in object. The framework serialises every call into it with one lock, so none of
// these run at the same time; prepareRestore alone runs beside them. The audio thread never
// waits for that lock: a process call that finds it taken renders silence instead of calling
// process, and a reset it cannot run then runs at the start of the next process call.
class Plugin
{
  public:
    virtual ~Plugin() = default;

    // Main thread, once, right after construction: the parameters in declared order. The
    // plug-in owns them and keeps them alive as long as itself; their order is the order
    // hosts list them in.
    virtual std::vector<Param*> getParams() = 0;

    // Main thread: the host activated the plug-in. Pieces passed to process never exceed
    // maxBlockSize frames.
    virtual bool initialize(float sampleRate, uint32_t maxBlockSize) = 0;

    // After a state restore of an initialized plug-in, once the restored values are in the
    // parameters: brings the plug-in in line with them, at the rate and block size of the last
    // initialize; reset follows. Runs on the audio thread when the restore arrived while
    // processing, and must then not allocate, lock or wait (prepareRestore ran before it, on
    // the main thread); otherwise on the main thread. The default calls initialize.
    virtual void reinitialize(float sampleRate, uint32_t maxBlockSize)
    {
        initialize(sampleRate, maxBlockSize);
    }

    // The host starts processing or asks for a reset, and after the re-initialization that
    // follows a state restore. Audio thread, or the host's main thread. Flush-to-zero is set.
    virtual void reset() = 0;

    // Audio thread. Renders one piece: output has the declared channels, each output.getFrames()
    // long; events are in time order with times relative to the piece (an event at or past
    // the end belongs after the piece's last sample). Parameter values are those as of the
    // piece's start. Flush-to-zero is set. Must not allocate, lock or do I/O.
    virtual ProcessStatus process(AudioBuffer& output, EventList events) = 0;

    // Main thread, before every state restore of an initialized plug-in: plainValues holds
    // every parameter's plain value as it will be once the restore is applied, in declared
    // order. It lets the plug-in compute here, off the audio thread, what reinitialize and
    // reset after the restore need. Runs without the plug-in lock, possibly while process
    // runs: it may only touch state that the audio thread does not use, or hand its results
    // over without locking. A restore may be prepared before an earlier one is applied, and a
    // prepared restore may be superseded and never applied. The default does nothing.
    virtual void prepareRestore(const std::vector<float>& plainValues) { (void)plainValues; }
};

struct PluginRegistration
{
    PluginInfo info;
    // Main thread. Creates a plug-in object with default parameter values.
    std::function<std::unique_ptr<Plugin>()> create;
};

} // namespace framework

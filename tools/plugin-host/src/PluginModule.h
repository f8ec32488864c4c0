#pragma once
// The host's format-neutral view of a plug-in library and its instances.
// ClapModule and Vst3Module implement it; the command-line front (main.cpp) only sees this.
// Everything here runs on the host's one thread; the host plays both main and audio thread.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace plugin_host
{

// A contract violation by the plug-in or an unusable file. The message is one line that the
// front prints as "error: <message>"; the process then exits non-zero.
struct HostError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

struct ClassInfo
{
    std::string id; // CLAP plug-in id, or the VST3 class id as 32 hex digits
    std::string name;
    std::string vendor;
    std::string version;
    std::vector<std::string> features; // CLAP features, or VST3 sub-categories split at '|'
};

struct AudioPortInfo
{
    uint32_t id = 0;
    std::string name;
    uint32_t channelCount = 0;
    bool isMain = false;
};

struct NotePortInfo
{
    uint32_t id = 0;
    std::string name;
};

struct ParamInfo
{
    uint32_t id = 0;
    std::string name;
    std::string module;
    double minValue = 0.0; // plain range as the plug-in reports it (VST3: normalised 0..1)
    double maxValue = 1.0;
    double defaultValue = 0.0;
    std::string defaultText; // the plug-in's own text for the default value
    bool stepped = false;
    bool automatable = true;
    bool hidden = false; // not for hosts to show (e.g. VST3 controller stand-ins)
};

// One timed input event, frame offset counted from the start of the block it is passed with.
struct InputEvent
{
    enum class Kind
    {
        NoteOn,
        NoteOff,
        ControlChange, // MIDI 1.0 controller: key = controller number, value = 0..127
        ParamValue     // id = parameter id, value = plain value (CLAP) or normalised (VST3)
    };
    Kind kind = Kind::NoteOn;
    uint32_t frame = 0;
    int16_t channel = 0;
    int16_t key = 0;
    int32_t noteId = -1;
    double velocity = 0.0; // 0..1 for notes
    uint32_t paramId = 0;
    double value = 0.0;
};

// Output buffers for one block: outputs[port][channel] points at `frames` floats.
struct OutputBuffers
{
    std::vector<std::vector<float*>> ports;
    // Per port, the channels the plug-in marked constant in the block (bit c for channel c): every
    // sample of such a channel equals its first. The instance sets them in every block (its
    // `process` sizes the list to the ports); a plug-in that marks nothing leaves them zero.
    std::vector<uint64_t> constantMasks;
};

class PluginInstance
{
  public:
    virtual ~PluginInstance() = default;

    virtual std::vector<AudioPortInfo> audioOutputs() = 0;
    virtual std::vector<NotePortInfo> noteInputs() = 0;
    virtual std::vector<ParamInfo> params() = 0;

    // Sets up for processing at `sampleRate` with blocks of at most `maxFrames`.
    virtual void activate(double sampleRate, uint32_t maxFrames) = 0;
    // Asks for rendering faster or slower than real time (a bounce) from the next activation:
    // VST3 plug-ins are set up and called in their offline process mode; CLAP plug-ins are
    // told nothing (the format leaves it to an extension this host does not offer).
    virtual void setOffline(bool offline) { (void)offline; }
    virtual void deactivate() = 0;

    // Renders one block; events are sorted by frame and every frame is < frames.
    // Throws HostError on a process error or an output event out of order.
    virtual void process(const std::vector<InputEvent>& events, uint32_t frames,
                         OutputBuffers& outputs) = 0;

    // Whole-state blobs as the plug-in writes them. Throws HostError when the plug-in refuses.
    virtual std::vector<uint8_t> saveState() = 0;
    virtual void loadState(const std::vector<uint8_t>& bytes) = 0;
    // For a plug-in that returns from its state load before the load is done, finishes it on a
    // thread of its own and then asks for a main-thread callback: waits, after loadState, until
    // it has asked (during the load or after it), answering its callbacks, and then until it has
    // stopped asking, so that processing starts on the loaded state. Nothing the plug-in shows
    // before that request tells a finished load from one still running, so the caller chooses
    // to wait. Throws HostError when `boundSeconds` pass first. A format without main-thread
    // callback requests (VST3) has nothing to wait for.
    virtual void awaitStateLoad(double boundSeconds) { (void)boundSeconds; }

    // VST3 takes normalised parameter values; CLAP plain ones. The front converts with this.
    virtual bool paramsAreNormalised() const = 0;
};

class PluginModule
{
  public:
    virtual ~PluginModule() = default;
    virtual std::string format() const = 0; // "clap" or "vst3"
    virtual std::vector<ClassInfo> classes() = 0;
    // Creates an instance of the class with the given id ("" = the first class).
    virtual std::unique_ptr<PluginInstance> create(const std::string& classId) = 0;
};

// Opens a .clap file or a .vst3 bundle (or the .so inside one), chosen by what the path is.
// Throws HostError for a missing or foreign file or a broken entry point.
std::unique_ptr<PluginModule> openPluginModule(const std::string& path);

// Format back ends, each in its own file.
std::unique_ptr<PluginModule> openClapModule(const std::string& path);
std::unique_ptr<PluginModule> openVst3Module(const std::string& path);

} // namespace plugin_host

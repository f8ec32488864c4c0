/*
 * Implements the reference-counted handle around a Synth and the EngineApi calls that forward to
 * it. Creating a handle gives a count of one, each EngineApi copy adds one, and the release that
 * takes the last one deletes the Synth and then the handle. Most methods pass their arguments on
 * unchanged; the exceptions clamp or convert units first, such as integer velocity, integer bend,
 * volume and tempo.
 */
#include "tamsel/api/EngineApi.h"

#include "tamsel/buffers/AudioSpan.h"
#include "tamsel/synth/Synth.h"

#include <algorithm>
#include <new>

namespace sfz
{
// Failures become null because the function is noexcept: an exception that left it would end the
// process.
SynthHandle* synthHandleCreate() noexcept
{
    try
    {
        auto* handle = new SynthHandle;
        try
        {
            handle->synth = new Synth;
        }
        catch (...)
        {
            // The handle holds the Synth by raw pointer and has no destructor of its own, so it
            // has to be freed by hand when building the Synth throws.
            delete handle;
            return nullptr;
        }
        return handle;
    }
    catch (...)
    {
        return nullptr;
    }
}

// Relaxed order is enough, since the caller already holds a reference that keeps the handle alive
// during the call.
SynthHandle* synthHandleAddRef(SynthHandle* handle) noexcept
{
    if (handle)
        handle->references.fetch_add(1, std::memory_order_relaxed);
    return handle;
}

// fetch_sub returns the count before the subtraction. With two holders, the first release reads 2
// and returns, and the second reads 1 and destroys. The acquire-release order makes what other
// threads did with the Synth before their release visible to the thread that deletes it.
void synthHandleRelease(SynthHandle* handle) noexcept
{
    if (!handle || handle->references.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    delete handle->synth;
    delete handle;
}

// Paths come as narrow text in the system's encoding, which the file-system path takes as is.
bool synthLoadFile(SynthHandle* handle, const char* path)
{
    if (!handle || !path)
        return false;
    return handle->synth->loadSfzFile(std::filesystem::path(path));
}

// The text ends at its first zero byte; EngineApi::loadSfzString takes a view with an explicit
// length instead.
bool synthLoadString(SynthHandle* handle, const char* path, const char* text)
{
    if (!handle || !path || !text)
        return false;
    return handle->synth->loadSfzString(std::filesystem::path(path), text);
}

// synthHandleCreate has already swallowed the cause, so a failure of any kind in building the
// Synth appears as bad_alloc. An EngineApi that was constructed therefore has a non-null handle,
// which synth() dereferences without a check.
EngineApi::EngineApi() : handle_(synthHandleCreate())
{
    if (!handle_)
        throw std::bad_alloc();
}

EngineApi::EngineApi(const EngineApi& other) noexcept : handle_(synthHandleAddRef(other.handle_)) {}

EngineApi::~EngineApi()
{
    synthHandleRelease(handle_);
}

// Uses the nothrow form so that running out of memory gives null instead of an exception crossing
// noexcept.
Client* EngineApi::createClient(void* data) noexcept
{
    auto* client = new (std::nothrow) Client;
    if (client)
        client->data = data;
    return client;
}

void EngineApi::setReceiveCallback(Client& client, ReceiveCallback callback) noexcept
{
    client.receive = callback;
}

// Null is accepted, as delete ignores it.
void EngineApi::deleteClient(Client* client) noexcept
{
    delete client;
}

void EngineApi::sendMessage(Client& client, int delay, const char* path, const char* typeTags,
                            const MessageArgument* arguments)
{
    synth().dispatchMessage(client, delay, path, typeTags, arguments);
}

void EngineApi::setBroadcastCallback(ReceiveCallback callback, void* data)
{
    synth().setBroadcastCallback(callback, data);
}

bool EngineApi::loadSfzString(const std::filesystem::path& path, std::string_view text)
{
    return synth().loadSfzString(path, text);
}

// Takes a Scala scale, not an instrument; instruments come in through loadSfzString or
// synthLoadFile.
bool EngineApi::loadFile(const std::filesystem::path& scalaPath)
{
    return synth().loadScalaFile(scalaPath);
}

void EngineApi::loadEqualTemperament()
{
    synth().loadEqualTemperament();
}

void EngineApi::setScalaRootKey(int rootKey)
{
    synth().setScalaRootKey(rootKey);
}

void EngineApi::setTuningFrequency(float frequency)
{
    synth().setTuningFrequency(frequency);
}

void EngineApi::setStretchTuning(float ratio)
{
    synth().setStretchTuning(ratio);
}

bool EngineApi::instrumentFileChanged()
{
    return synth().instrumentFileChanged();
}

bool EngineApi::scalaFileChanged()
{
    return synth().scalaFileChanged();
}

FileWatch EngineApi::instrumentFileWatch() const
{
    return synth().instrumentFileWatch();
}

FileWatch EngineApi::scalaFileWatch() const
{
    return synth().scalaFileWatch();
}

void EngineApi::useScalaScale(ScalaScale& scale) noexcept
{
    synth().useScalaScale(scale);
}

void EngineApi::setSampleRate(float sampleRate)
{
    synth().setSampleRate(sampleRate);
}

void EngineApi::setSamplesPerBlock(int samplesPerBlock)
{
    synth().setSamplesPerBlock(samplesPerBlock);
}

void EngineApi::setNumVoices(int numVoices)
{
    synth().setNumVoices(numVoices);
}

void EngineApi::setPreloadSize(std::uint32_t preloadSize)
{
    synth().setPreloadSize(preloadSize);
}

void EngineApi::setSampleQuality(int mode, int quality)
{
    synth().setSampleQuality(mode, quality);
}

void EngineApi::setOscillatorQuality(int mode, int quality)
{
    synth().setOscillatorQuality(mode, quality);
}

void EngineApi::setSustainCancelsRelease(bool value)
{
    synth().setSustainCancelsRelease(value);
}

void EngineApi::setVolume(float volumeDb)
{
    synth().setVolume(std::clamp(volumeDb, -144.0f, 48.0f));
}

void EngineApi::enableFreewheeling()
{
    synth().enableFreewheeling();
}

void EngineApi::disableFreewheeling()
{
    synth().disableFreewheeling();
}

void EngineApi::allSoundOff()
{
    synth().allSoundOff();
}

int EngineApi::getNumActiveVoices() const
{
    return synth().getNumActiveVoices();
}

// The velocity is passed on as it is, in the 0..1 scale that the integer version produces.
void EngineApi::noteOnFloat(int delay, int noteNumber, float velocity)
{
    synth().noteOn(delay, noteNumber, velocity);
}

void EngineApi::noteOffFloat(int delay, int noteNumber, float velocity)
{
    synth().noteOff(delay, noteNumber, velocity);
}

// Clamping comes before the scaling: 64 gives about 0.504, while 200 is first cut to 127 and plays
// at full velocity.
void EngineApi::noteOn(int delay, int noteNumber, int velocity)
{
    noteOnFloat(delay, noteNumber, float(std::clamp(velocity, 0, 127)) * (1.0f / 127.0f));
}

void EngineApi::noteOff(int delay, int noteNumber, int velocity)
{
    noteOffFloat(delay, noteNumber, float(std::clamp(velocity, 0, 127)) * (1.0f / 127.0f));
}

// ccNumber follows the engine's own numbering, which goes on above the 128 MIDI controllers.
void EngineApi::setParameterFloat(int delay, int ccNumber, float value)
{
    synth().controllerChange(delay, ccNumber, value);
}

void EngineApi::pitchBendFloat(int delay, float bend)
{
    synth().pitchBend(delay, bend);
}

// Dividing by 8191 on both sides keeps the range symmetric and 0 exactly centred. A MIDI bend of
// -8192 is clamped to -8191, so it gives -1 like its neighbour.
void EngineApi::pitchBend(int delay, int bend)
{
    pitchBendFloat(delay, float(std::clamp(bend, -8191, 8191)) * (1.0f / 8191.0f));
}

void EngineApi::channelPressureFloat(int delay, float pressure)
{
    synth().channelAftertouch(delay, pressure);
}

void EngineApi::polyPressureFloat(int delay, int noteNumber, float pressure)
{
    synth().polyAftertouch(delay, noteNumber, pressure);
}

// The Synth takes seconds per beat, so 120 beats per minute becomes 0.5. The tempo must be above
// zero, as it is the divisor.
void EngineApi::setTempo(int delay, float beatsPerMinute)
{
    synth().tempo(delay, 60.0f / beatsPerMinute);
}

void EngineApi::setTimeSignature(int delay, int beatsPerBar, int beatUnit)
{
    synth().timeSignature(delay, beatsPerBar, beatUnit);
}

void EngineApi::setTimePosition(int delay, int bar, double barBeat)
{
    synth().timePosition(delay, bar, barBeat);
}

void EngineApi::setPlaybackState(int delay, int playbackState)
{
    synth().playbackState(delay, playbackState);
}

// Each output is a stereo pair, so two outputs need four pointers in `channels`, each with room
// for numFrames samples.
void EngineApi::renderBlock(float** channels, std::size_t numFrames, int numOutputs)
{
    synth().renderBlock(AudioSpan<float>(channels, std::size_t(2 * numOutputs), numFrames));
}
} // namespace sfz

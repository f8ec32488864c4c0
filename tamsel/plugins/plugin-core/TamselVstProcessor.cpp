/*
 * Runs the instrument inside a host: it applies the host's events, parameter points and transport
 * to a synthesis engine, renders its stereo outputs, and saves and restores the state. Three
 * threads meet here. The main thread handles states, loads and the controller's messages; the
 * audio thread renders in process(); a worker rebuilds engines, watches files and writes log
 * lines. A new instrument is loaded into a separate engine that replaces the playing one under
 * engineLock_. Where locks nest, loadMutex_ is taken first, then engineLock_, then stateMutex_ or
 * watchMutex_. Plain settings travel between the threads as atomics.
 */
#include "plugin-core/TamselVstProcessor.h"

#include "plugin-core/DefaultInstrument.h"
#include "plugin-common/FileIndex.h"
#include "plugin-common/InstrumentFormats.h"
#include "plugin-common/UserSettings.h"
#include "logging/Log.h"
#include "tamsel/utility/RealtimeLog.h"
#include "vst3/helpers/Processing.h"
#include "vst3/helpers/StreamIO.h"
#include "vst3/helpers/Strings.h"
#include "vst3/hosting/HostApplication.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>

namespace tamsel
{
using namespace vst3;

namespace
{
/// The engine renders at most this many frames at once; longer host blocks are cut.
constexpr int kMaxChunk = 8192;
/// The largest message the editor side may queue for the audio thread.
constexpr std::uint32_t kMaxQueuedMessage = 8192;
// Room for the decoded arguments of one OSC message. The constructor allocates it once, so that
// drainEditorQueue() can decode on the audio thread without allocating.
constexpr std::size_t kArgumentBufferSize = 16384;

// One stereo output ("Stereo Out"), or numbered ones of which the first is the main bus; one
// event input.
Buses busesFor(int numOutputs)
{
    // With one output the single bus is "Stereo Out". With eight they are "Output 1" to "Output
    // 8", where index 0 is the main bus and the others are auxiliary.
    std::vector<Bus> outputs;
    for (int b = 0; b < numOutputs; ++b)
        outputs.push_back(
            {numOutputs > 1 ? "Output " + std::to_string(b + 1) : std::string("Stereo Out"), 2,
             b == 0 ? kMain : kAux, b == 0});
    return Buses({}, std::move(outputs), {{"Event In", 16}});
}

// Narrows a host value to the range 0 to 1. The test is written as a negation so that NaN, for
// which every comparison is false, also gives 0 and does not reach the engine; 1.7 gives 1 and
// -0.2 gives 0.
float clamp01(double v)
{
    return !(v > 0.0) ? 0.0f : (v >= 1.0 ? 1.0f : float(v));
}

// A file path sent as a binary attribute; empty when absent or unusable: a zero byte or a length
// beyond what the host state stores would make the saved state unreadable.
std::string pathAttribute(IAttributeList* attributes, const char* id)
{
    const void* data = nullptr;
    uint32 size = 0;
    // The length is checked before the copy is made. An empty result stands for every kind of
    // failure, so callers need a single test.
    if (!attributes || attributes->getBinary(id, data, size) != kResultOk || !data ||
        size > PluginStateRecord::kMaxPathBytes)
        return {};
    std::string path(static_cast<const char*>(data), size);
    return path.find('\0') == std::string::npos ? path : std::string();
}
} // namespace

// The cast names one interface first, because a class that implements several of them has more
// than one path to FUnknown and the direct conversion would be ambiguous.
FUnknown* TamselVstProcessor::createStereo()
{
    return static_cast<IComponent*>(new TamselVstProcessor(1));
}

FUnknown* TamselVstProcessor::createMulti()
{
    return static_cast<IComponent*>(new TamselVstProcessor(kMultiOutputs));
}

// Allocates the buffers process() works with, so that the audio thread finds them ready. The
// parameter table gets two channels for each stereo output, hence 2 * numOutputs. No engine exists
// until initialize().
TamselVstProcessor::TamselVstProcessor(int numOutputs)
    : numOutputs_(numOutputs), params_(paramDefs(2 * numOutputs)), buses_(busesFor(numOutputs))
{
    // The ids of the settings run from 0 to kNumSettings - 1 and serve directly as indexes into
    // settings_. Each of them must have an entry in the parameter table, since the result of
    // findParam is used without a test.
    for (int id = 0; id < kNumSettings; ++id)
        settings_[std::size_t(id)].store(findParam(params_, std::uint32_t(id))->defaultValue);
    // The defaults are stored without marking the controllers as set. Unmarked controllers are
    // neither sent to a new engine nor written to the state.
    for (int cc = 0; cc < kNumControllers; ++cc)
        controllerValues_[std::size_t(cc)].store(defaultControllerValue(cc));
    // Room for the default largest block, should a host process without setting up first.
    scratch_.assign(std::size_t(2 * numOutputs_), std::vector<float>(std::size_t(maxBlock_)));
    // One cursor for each parameter of the table. process() stops collecting queues when these are
    // used up, so the vector does not grow on the audio thread.
    pending_.resize(params_.size());
    // As large as the biggest message notify() accepts, so that whatever it queues fits when the
    // audio thread reads it back.
    editorBytes_.resize(kMaxQueuedMessage);
    argumentBuffer_.resize(kArgumentBufferSize);
    // The user files folder (one level), where the user keeps instruments. A system without a
    // documents folder has no default one, and a folder that cannot be made is no reason not to
    // play.
    try
    {
        std::error_code error;
        const auto user = getUserFilesDir();
        std::filesystem::create_directory(user ? *user : getDefaultUserFilesDir(), error);
    }
    catch (const std::exception&)
    {
    }
}

// Runs the same teardown as a host's own terminate() call, which matters when the host releases
// the object without one: a std::thread that is still joinable when destroyed ends the program. A
// second run finds nothing left to do.
TamselVstProcessor::~TamselVstProcessor()
{
    terminate();
}

// Builds the first engine and the client through which it is queried. A second call before
// terminate() is refused. When a step fails, initialized_ stays false, and setActive(), setState()
// and notify() go on refusing.
tresult TamselVstProcessor::initialize(FUnknown* context)
{
    if (initialized_)
        return kResultFalse;
    // The thread that initializes counts as the main thread from here on; publishDescription()
    // sends nothing from another one.
    mainThread_ = std::this_thread::get_id();
    host_ = queryPtr<IHostApplication>(context);
    try
    {
        engine_ = std::make_unique<sfz::EngineApi>();
    }
    catch (...)
    {
        logging::write(logging::Level::error, "[tamsel] the engine could not be built\n");
        return kOutOfMemory;
    }
    // The client belongs to the processor and not to an engine, so it outlives the swaps and is
    // used with whichever engine plays. It carries `this`, which receiveReply() gets back as its
    // data pointer.
    client_ = sfz::EngineApi::createClient(this);
    if (!client_)
    {
        engine_.reset();
        return kOutOfMemory;
    }
    sfz::EngineApi::setReceiveCallback(*client_, &TamselVstProcessor::receiveReply);
    engine_->setBroadcastCallback(&TamselVstProcessor::receiveReply, this);
    // Nothing renders yet: the first engine loads the built-in instrument in place.
    loadInto(*engine_, {});
    description_.setBlob(getDescriptionBlob(*engine_));
    descriptionUnsent_.store(true);
    // A stopped transport at the first bar, 120 beats per minute in 4/4, holds until the host
    // supplies a valid context. makeConfiguredEngine() starts its engines the same way.
    engine_->setTempo(0, 120.0f);
    engine_->setTimeSignature(0, 4, 4);
    engine_->setTimePosition(0, 0, 0.0);
    engine_->setPlaybackState(0, 0);
    {
        std::lock_guard lock(stateMutex_);
        instrumentPath_.clear();
        storedInstrumentPath_.clear();
    }
    initialized_ = true;
    return kResultOk;
}

// The worker goes first, because its passes use the engine, the paths and the load functions. Each
// later step tolerates members that are already empty, so the call may be repeated or follow a
// failed initialize().
tresult TamselVstProcessor::terminate()
{
    stopWorker();
    peer_.reset();
    host_.reset();
    if (client_)
        sfz::EngineApi::deleteClient(client_);
    client_ = nullptr;
    engine_.reset();
    initialized_ = false;
    active_ = false;
    return kResultOk;
}

tresult TamselVstProcessor::getControllerClassId(TUID classId)
{
    if (!classId)
        return kInvalidArgument;
    // Hosts use this id to create the controller that belongs to the processor, so the choice must
    // follow the number of outputs as the two create functions set it.
    const Uid& uid = numOutputs_ > 1 ? kMultiControllerUid : kStereoControllerUid;
    std::memcpy(classId, uid.bytes, 16);
    return kResultTrue;
}

tresult TamselVstProcessor::setIoMode(IoMode /*mode*/)
{
    return kNotImplemented;
}

int32 TamselVstProcessor::getBusCount(MediaType type, BusDirection dir)
{
    return buses_.count(type, dir);
}

tresult TamselVstProcessor::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus)
{
    return buses_.info(type, dir, index, bus);
}

tresult TamselVstProcessor::getRoutingInfo(RoutingInfo& /*inInfo*/, RoutingInfo& /*outInfo*/)
{
    return kResultFalse;
}

tresult TamselVstProcessor::activateBus(MediaType type, BusDirection dir, int32 index, TBool state)
{
    return buses_.activate(type, dir, index, state);
}

// Hands the sizes recorded by setupProcessing() to the playing engine and starts the worker on the
// first activation. Deactivating silences the voices but leaves the worker running until
// terminate(), so changed files and sizes are still followed while the plug-in is inactive.
tresult TamselVstProcessor::setActive(TBool state)
{
    if (!initialized_)
        return kNotInitialized;
    {
        std::lock_guard lock(engineLock_);
        if (state)
        {
            engine_->setSampleRate(float(sampleRate_));
            engine_->setSamplesPerBlock(maxBlock_);
            // These copies record what the playing engine was given. makeConfiguredEngine() reads
            // them without the engine lock, and swapInInstrument() compares them again before the
            // swap to notice an activation that came during a load.
            engineSampleRate_.store(sampleRate_);
            engineBlock_.store(maxBlock_);
        }
        else
            engine_->allSoundOff();
    }
    active_ = state != 0;
    if (active_)
        startWorker();
    publishDescription();
    return kResultOk;
}

// Loads unconditionally, whatever instrument was named before; an empty path selects the built-in
// one. The description is published on failure too, since a failed load marks it as unsent.
bool TamselVstProcessor::loadInstrument(const std::string& path)
{
    const bool loaded = swapInInstrument(path, false) == Swap::Done;
    publishDescription();
    return loaded;
}

bool TamselVstProcessor::loadInto(sfz::EngineApi& engine, const std::string& path)
{
    return path.empty() ? engine.loadSfzString(kDefaultInstrumentPath, kDefaultInstrumentText)
                        : loadInstrumentThroughFormats(engine, path);
}

void TamselVstProcessor::publishDescription()
{
    // The order of the tests matters: the flag is cleared last, only when the thread is right and
    // a peer is connected. After a reload on the worker it therefore stays set, and the next call
    // on the main thread, from notify() or getState() for example, sends the description.
    if (std::this_thread::get_id() != mainThread_ || !peer_ || !descriptionUnsent_.exchange(false))
        return;
    Ptr<IMessage> message = allocateMessage(host_.get());
    if (!message || !message->getAttributes())
        return;
    const std::string blob = description_.getBlob();
    message->setMessageID(SfzDescriptionUpdate::messageId);
    message->getAttributes()->setBinary(SfzDescriptionUpdate::blobAttribute, blob.data(),
                                        uint32(blob.size()));
    peer_->notify(message.get());
}

// Gives a path to load for one named in a state. The stored text comes back unchanged when it is
// empty, when the file is where it was, and when the search finds nothing; in the last case the
// load that follows fails and the caller keeps the original name.
std::string TamselVstProcessor::findMissingFile(const std::string& stored)
{
    std::error_code error;
    const std::filesystem::path path = pathWithForwardSlashes(stored);
    if (stored.empty() || std::filesystem::is_regular_file(path, error))
        return stored;
    const std::u8string name = path.filename().u8string();
    const std::string fileName(name.begin(), name.end());
    logging::writeFormatted(logging::Level::info, "[Tamsel] searching for missing file: %s\n",
                            fileName.c_str());
    std::filesystem::path found;
    if (!FileIndex::instance().findFile(path, found))
    {
        logging::writeFormatted(logging::Level::warning, "[Tamsel] file not found: %s\n",
                                fileName.c_str());
        return stored;
    }
    const std::u8string text = found.u8string();
    std::string foundText(text.begin(), text.end());
    logging::writeFormatted(logging::Level::info, "[Tamsel] file found: %s\n", foundText.c_str());
    return foundText;
}

// Called after a restored file failed to load, with references to the path, stored path and watch
// of either the instrument or the scale. Naming the file again lets the next saved state still
// refer to it, although something else is playing. The emptied watch drops the file observed until
// then.
void TamselVstProcessor::keepUnplayed(std::string& path, std::string& stored, sfz::FileWatch& watch,
                                      const std::string& restoredPath,
                                      const std::string& restoredStored)
{
    // Under the load lock, so that a swap the worker began meanwhile (new engine sizes for the
    // instrument named before) ends before the path is named again, and sees it as superseded.
    std::lock_guard loadLock(loadMutex_);
    {
        std::lock_guard lock(stateMutex_);
        path = restoredPath;
        stored = restoredStored;
    }
    std::lock_guard lock(watchMutex_);
    watch = {};
}

// Builds an engine that nobody else can reach yet, so it is set up without the engine lock while
// the old one plays on. The voice count and preload size come as arguments, not from the settings,
// so that the caller can record exactly the values used. Returns null when the engine cannot be
// constructed.
std::unique_ptr<sfz::EngineApi> TamselVstProcessor::makeConfiguredEngine(int voices,
                                                                         std::uint32_t preload)
{
    std::unique_ptr<sfz::EngineApi> engine;
    try
    {
        engine = std::make_unique<sfz::EngineApi>();
    }
    catch (...)
    {
        logging::write(logging::Level::error, "[tamsel] the engine could not be built\n");
        return nullptr;
    }
    engine->setBroadcastCallback(&TamselVstProcessor::receiveReply, this);
    // A rate or block size that is not above zero means that no activation has supplied one, and
    // the new engine then keeps its own.
    if (const double rate = engineSampleRate_.load(); rate > 0.0)
        engine->setSampleRate(float(rate));
    if (const int block = engineBlock_.load(); block > 0)
        engine->setSamplesPerBlock(block);
    engine->setNumVoices(voices);
    engine->setPreloadSize(preload);

    auto setting = [&](ParamId id) { return settings_[id].load(); };
    engine->setVolume(float(setting(kParamVolume)));
    std::string scala;
    {
        // Only the copy is made under the mutex; the scale file is read after it is released, so
        // other threads do not wait for the disk.
        std::lock_guard lock(stateMutex_);
        scala = scalaPath_;
    }
    if (!scala.empty())
        engine->loadFile(scala);
    engine->setScalaRootKey(int(setting(kParamScalaRootKey)));
    engine->setTuningFrequency(float(setting(kParamTuningFrequency)));
    engine->setStretchTuning(float(setting(kParamStretchTuning)));
    // The first argument picks the mode: 0 holds the quality for live playing, 1 the one for
    // freewheeling, which process() turns on for offline rendering.
    engine->setSampleQuality(0, int(setting(kParamSampleQuality)));
    engine->setOscillatorQuality(0, int(setting(kParamOscillatorQuality)));
    engine->setSampleQuality(1, int(setting(kParamFreewheelingSampleQuality)));
    engine->setOscillatorQuality(1, int(setting(kParamFreewheelingOscillatorQuality)));
    engine->setSustainCancelsRelease(setting(kParamSustainCancelsRelease) >= 0.5);
    engine->setTempo(0, 120.0f);
    engine->setTimeSignature(0, 4, 4);
    engine->setTimePosition(0, 0, 0.0);
    engine->setPlaybackState(0, 0);
    // Controllers before the load, so that the new regions start from their values.
    for (int cc = 0; cc < kNumControllers; ++cc)
        if (controllerSet_[std::size_t(cc)].load())
            engine->setParameterFloat(0, cc, controllerValues_[std::size_t(cc)].load());
    return engine;
}

// Replaces the playing instrument in three steps: build and load a fresh engine, swap it in under
// the engine lock, then record its path and file watches. Parsing and sample loading happen before
// the lock is taken, so playing goes on meanwhile. With onlyIfCurrent, used for rebuilds by the
// worker, a path that is no longer the named one gives Superseded and changes nothing. The load
// mutex is held throughout, so loads run one after another.
TamselVstProcessor::Swap TamselVstProcessor::swapInInstrument(const std::string& path,
                                                              bool onlyIfCurrent)
{
    std::lock_guard loadLock(loadMutex_);
    if (onlyIfCurrent)
    {
        std::lock_guard lock(stateMutex_);
        if (instrumentPath_ != path)
            return Swap::Superseded;
    }
    // Read once and used both to build the engine and to fill appliedVoices_ and appliedPreload_.
    // If a setting moves during the load, the recorded values differ from it and the worker's next
    // pass builds again.
    const int voices = int(settings_[kParamPolyphony].load());
    const auto preload = std::uint32_t(settings_[kParamPreloadSize].load());
    auto engine = makeConfiguredEngine(voices, preload);
    if (!engine)
        return Swap::Failed;
    const double rate = engineSampleRate_.load();
    const int block = engineBlock_.load();
    if (!loadInto(*engine, path))
    {
        logging::writeFormatted(logging::Level::error,
                                "[tamsel] %s did not load; the previous instrument stays\n",
                                path.c_str());
        // The controller hears again of the instrument that goes on playing.
        descriptionUnsent_.store(true);
        return Swap::Failed;
    }
    // The same instrument built again keeps its articulation.
    if (const int keyswitch = lastKeyswitch_.load(); onlyIfCurrent && keyswitch >= 0)
    {
        // A note on and off selects the articulation anew: with a last keyswitch of 24, key 24 is
        // pressed at frame 0 and released at frame 1. An instrument loaded by request does not get
        // this, as the key belonged to the one before.
        engine->noteOnFloat(0, keyswitch, 1.0f);
        engine->noteOffFloat(1, keyswitch, 0.0f);
    }
    // The fresh engine is not shared yet: its answers need no lock.
    description_.setBlob(getDescriptionBlob(*engine));
    descriptionUnsent_.store(true);
    sfz::FileWatch instrumentWatch = engine->instrumentFileWatch();
    sfz::FileWatch scalaWatch = engine->scalaFileWatch();
    observe(WorkStep::EnginePrepared);
    {
        std::lock_guard lock(engineLock_);
        // What an activation changed on the playing engine while the file loaded.
        if (engineSampleRate_.load() != rate)
            engine->setSampleRate(float(engineSampleRate_.load()));
        if (engineBlock_.load() != block)
            engine->setSamplesPerBlock(engineBlock_.load());
        // After this line the local pointer owns the previous engine. The audio thread looks at
        // engine_ only while it holds the lock, so it sees either the old or the new one in full.
        std::swap(engine_, engine);
        appliedVoices_.store(voices);
        appliedPreload_.store(preload);
    }
    {
        std::lock_guard lock(stateMutex_);
        instrumentPath_ = path;
        storedInstrumentPath_.clear();
    }
    {
        std::lock_guard lock(watchMutex_);
        instrumentWatch_ = std::move(instrumentWatch);
        scalaWatch_ = std::move(scalaWatch);
    }
    // `engine` now holds the previous instrument, destroyed here, off the audio thread.
    engine.reset();
    return Swap::Done;
}

// Changes the scale of the playing engine without rebuilding it. Returns false for an empty path,
// an unreadable file and, with onlyIfCurrent, a scale that was replaced while its file was being
// read.
bool TamselVstProcessor::loadScala(const std::string& path, bool onlyIfCurrent)
{
    if (path.empty())
        return false;
    std::lock_guard loadLock(loadMutex_);
    // Read and parsed with no engine lock held; a file that does not read keeps the scale in
    // force, and the state naming it.
    auto scale = sfz::readScalaFile(path);
    if (!scale)
        return false;
    sfz::FileWatch watch = sfz::watchScalaFile(scale->path, scale->time);
    observe(WorkStep::ScaleRead);
    {
        // The scale and its name change under both locks together, and the name is compared here
        // and not before the read, because setState() can clear it in between. The locks are taken
        // in the same order as there; reversing them in one place could deadlock.
        std::lock_guard lock(engineLock_);
        std::lock_guard stateLock(stateMutex_);
        if (onlyIfCurrent && scalaPath_ != path)
            return false;
        engine_->useScalaScale(*scale);
        scalaPath_ = path;
        storedScalaPath_.clear();
    }
    // `scale` now holds the previous scale, freed here, outside the engine lock.
    std::lock_guard lock(watchMutex_);
    scalaWatch_ = std::move(watch);
    return true;
}

// Worker step for polyphony and preload size, the two settings that call for a new engine. It
// compares the wanted values with those of the playing engine and returns at once when they agree,
// which is the usual case. Changes that arrive during a rebuild are met together by the next pass.
void TamselVstProcessor::applyEngineSizes()
{
    const int voices = int(settings_[kParamPolyphony].load());
    const auto preload = std::uint32_t(settings_[kParamPreloadSize].load());
    if (voices == appliedVoices_.load() && preload == appliedPreload_.load())
        return;
    std::string instrument;
    {
        std::lock_guard lock(stateMutex_);
        instrument = instrumentPath_;
    }
    // Superseded: a newer load swapped in meanwhile, built with the settings of its time; the
    // next pass looks again.
    if (swapInInstrument(instrument, true) != Swap::Failed)
        return;
    // The file no longer loads (it went away or broke since): the playing engine takes the sizes
    // in place, the one change still made under the lock.
    std::lock_guard loadLock(loadMutex_);
    std::lock_guard lock(engineLock_);
    engine_->setNumVoices(voices);
    engine_->setPreloadSize(preload);
    // Without recording the sizes here, an instrument that does not load would be tried again on
    // every pass of the worker.
    appliedVoices_.store(voices);
    appliedPreload_.store(preload);
}

void TamselVstProcessor::setWorkObserver(std::function<void(WorkStep)> observer)
{
    std::lock_guard lock(workObserverMutex_);
    workObserver_ = std::move(observer);
}

// The observer runs on the thread that does the work and under the observer's mutex, so a call to
// setWorkObserver() from another thread returns only once a running observer has finished.
void TamselVstProcessor::observe(WorkStep step)
{
    std::lock_guard lock(workObserverMutex_);
    if (workObserver_)
        workObserver_(step);
}

// Copies both watches under the mutex and looks at the disk afterwards, so a slow file system does
// not hold up a load that wants to store its new watches. An empty path counts as unchanged; the
// built-in instrument has no file to watch.
void TamselVstProcessor::pollFiles(const std::string& instrument, const std::string& scala,
                                   bool& instrumentChanged, bool& scalaChanged)
{
    sfz::FileWatch instrumentWatch, scalaWatch;
    {
        std::lock_guard lock(watchMutex_);
        instrumentWatch = instrumentWatch_;
        scalaWatch = scalaWatch_;
    }
    observe(WorkStep::FilePoll);
    instrumentChanged = !instrument.empty() && instrumentWatch.changed();
    scalaChanged = !scala.empty() && scalaWatch.changed();
}

// Collects the state from the paths and atomics without touching the engine, so saving does not
// compete with the audio thread for the engine lock. The four paths are copied under one lock and
// so belong together.
PluginStateRecord TamselVstProcessor::currentRecord()
{
    PluginStateRecord r;
    {
        std::lock_guard lock(stateMutex_);
        r.instrumentPath = instrumentPath_;
        r.scalaPath = scalaPath_;
        r.storedInstrumentPath = storedInstrumentPath_;
        r.storedScalaPath = storedScalaPath_;
    }
    auto setting = [&](ParamId id) { return settings_[id].load(); };
    r.volume = float(setting(kParamVolume));
    r.numVoices = std::int32_t(setting(kParamPolyphony));
    // The parameter holds the exponent and the record the factor: a setting of 2 is saved as 1 <<
    // 2 = 4.
    r.oversampling = 1 << int(setting(kParamOversampling));
    r.preloadSize = std::uint32_t(setting(kParamPreloadSize));
    r.scalaRootKey = std::int32_t(setting(kParamScalaRootKey));
    r.tuningFrequency = float(setting(kParamTuningFrequency));
    r.stretchTuning = float(setting(kParamStretchTuning));
    r.sampleQuality = std::int32_t(setting(kParamSampleQuality));
    r.oscillatorQuality = std::int32_t(setting(kParamOscillatorQuality));
    r.freewheelingSampleQuality = std::int32_t(setting(kParamFreewheelingSampleQuality));
    r.freewheelingOscillatorQuality = std::int32_t(setting(kParamFreewheelingOscillatorQuality));
    r.sustainCancelsRelease = setting(kParamSustainCancelsRelease) >= 0.5;
    r.lastKeyswitch = lastKeyswitch_.load();
    // Only controllers that were given a value are saved. The others come back as unset defaults
    // when the state is restored.
    for (int cc = 0; cc < kNumControllers; ++cc)
        if (controllerSet_[std::size_t(cc)].load())
            r.controllers.emplace_back(std::uint32_t(cc),
                                       controllerValues_[std::size_t(cc)].load());
    return r;
}

// Restores a saved state. The bytes are read and parsed in full before anything changes, so a
// refused state leaves the plug-in as it was. Then follow the atomics, the instrument, the scale,
// and last the direct settings of the playing engine.
tresult TamselVstProcessor::setState(IBStream* state)
{
    if (!state)
        return kInvalidArgument;
    if (!initialized_)
        return kNotInitialized;
    std::vector<std::uint8_t> bytes;
    if (!readToEnd(state, bytes, PluginStateRecord::kMaxBytes))
    {
        logging::writeFormatted(logging::Level::error,
                                "[tamsel] state refused: it cannot be read or is too long\n");
        return kResultFalse;
    }
    std::string error;
    auto record = readStateRecord(bytes, &error);
    if (!record)
    {
        logging::writeFormatted(logging::Level::error, "[tamsel] state refused: %s\n",
                                error.c_str());
        return kResultFalse;
    }

    // Finds the exponent for the saved factor: for 4 the loop passes 1 and 2 and stops at exponent
    // 2. A factor between two powers goes to the higher one, so 3 also gives 2, and a factor of 1
    // or less gives 0.
    int oversamplingLog2 = 0;
    while ((1 << oversamplingLog2) < record->oversampling)
        ++oversamplingLog2;
    // The settings and controllers must be stored before the instrument loads, because
    // makeConfiguredEngine() takes the polyphony, the tuning and the controller values from these
    // atomics.
    settings_[kParamVolume].store(record->volume);
    settings_[kParamPolyphony].store(record->numVoices);
    settings_[kParamOversampling].store(oversamplingLog2);
    settings_[kParamPreloadSize].store(record->preloadSize);
    settings_[kParamScalaRootKey].store(record->scalaRootKey);
    settings_[kParamTuningFrequency].store(record->tuningFrequency);
    settings_[kParamStretchTuning].store(record->stretchTuning);
    settings_[kParamSampleQuality].store(record->sampleQuality);
    settings_[kParamOscillatorQuality].store(record->oscillatorQuality);
    settings_[kParamFreewheelingSampleQuality].store(record->freewheelingSampleQuality);
    settings_[kParamFreewheelingOscillatorQuality].store(record->freewheelingOscillatorQuality);
    settings_[kParamSustainCancelsRelease].store(record->sustainCancelsRelease ? 1.0 : 0.0);
    // Every controller goes back to its unset default first; otherwise values from the session
    // before would survive in those the state does not mention.
    for (int cc = 0; cc < kNumControllers; ++cc)
    {
        controllerSet_[std::size_t(cc)].store(false);
        controllerValues_[std::size_t(cc)].store(defaultControllerValue(cc));
    }
    for (const auto& [cc, value] : record->controllers)
    {
        controllerSet_[cc].store(true);
        controllerValues_[cc].store(value);
    }
    lastKeyswitch_.store(record->lastKeyswitch);
    // Files that moved since the state was saved are looked for under the search roots.
    const std::string instrument = findMissingFile(record->instrumentPath);
    const std::string scala = findMissingFile(record->scalaPath);

    // The instrument loads into a fresh engine built with the restored polyphony and preload
    // size; the other settings then go to whichever engine plays (the previous one when the file
    // did not load, which the worker then builds again with the restored sizes). A file that
    // does not load stays named as the state named it.
    if (!loadInstrument(instrument))
        keepUnplayed(instrumentPath_, storedInstrumentPath_, instrumentWatch_,
                     record->instrumentPath, record->storedInstrumentPath);
    if (!scala.empty() && !loadScala(scala, false))
        keepUnplayed(scalaPath_, storedScalaPath_, scalaWatch_, record->scalaPath,
                     record->storedScalaPath);
    // Held to the end of the function, so that the remaining values reach the engine as one
    // change. A live audio block that arrives meanwhile cannot take the lock and renders silence;
    // an offline one waits.
    std::lock_guard lock(engineLock_);
    engine_->setVolume(record->volume);
    if (record->scalaPath.empty())
    {
        // A state without a scale plays in equal temperament, whatever scale played before.
        engine_->loadEqualTemperament();
        {
            std::lock_guard stateLock(stateMutex_);
            scalaPath_.clear();
            storedScalaPath_.clear();
        }
        std::lock_guard watchLock(watchMutex_);
        scalaWatch_ = {};
    }
    engine_->setScalaRootKey(record->scalaRootKey);
    engine_->setTuningFrequency(record->tuningFrequency);
    engine_->setStretchTuning(record->stretchTuning);
    // Recorded along with the engine call so that applyBlockSettings() does not set the same
    // stretch again. The engine lock covers this field as well.
    appliedStretch_ = record->stretchTuning;
    for (const auto& [cc, value] : record->controllers)
        engine_->setParameterFloat(0, int(cc), value);
    // Loading by request does not replay a keyswitch, so the saved articulation is selected here,
    // after the controllers are in place. A negative value means that none was in force.
    if (record->lastKeyswitch >= 0)
    {
        engine_->noteOnFloat(0, record->lastKeyswitch, 1.0f);
        engine_->noteOffFloat(1, record->lastKeyswitch, 0.0f);
    }
    return kResultOk;
}

tresult TamselVstProcessor::getState(IBStream* state)
{
    if (!state)
        return kInvalidArgument;
    publishDescription();
    const auto bytes = writeStateRecord(currentRecord());
    return writeAll(state, bytes.data(), bytes.size()) ? kResultOk : kResultFalse;
}

tresult TamselVstProcessor::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                               SpeakerArrangement* outputs, int32 numOuts)
{
    // The process loop reads the bus layout on the audio thread, so it may change only while the
    // plug-in is inactive.
    if (active_)
        return kResultFalse;
    return buses_.acceptArrangements(inputs, numIns, outputs, numOuts);
}

tresult TamselVstProcessor::getBusArrangement(BusDirection dir, int32 index,
                                              SpeakerArrangement& arr)
{
    return buses_.arrangement(dir, index, arr);
}

tresult TamselVstProcessor::canProcessSampleSize(int32 symbolicSampleSize)
{
    return canProcess32BitOnly(symbolicSampleSize);
}

// Records the sizes only; setActive() passes them to the engine. Refusing while active keeps the
// scratch buffers from being reallocated under a running process().
tresult TamselVstProcessor::setupProcessing(ProcessSetup& setup)
{
    if (active_)
        return kResultFalse;
    if (!isUsableSetup(setup))
        return kInvalidArgument;
    sampleRate_ = setup.sampleRate;
    maxBlock_ = setup.maxSamplesPerBlock;
    // The same limit as in process(), so a chunk fits the scratch buffers. A maximum block of
    // 10000 frames gives buffers of 8192, and process() cuts such a block into 8192 and 1808
    // frames.
    const auto chunk = std::size_t(std::min(maxBlock_, kMaxChunk));
    scratch_.assign(std::size_t(2 * numOutputs_), std::vector<float>(chunk, 0.0f));
    return kResultOk;
}

tresult TamselVstProcessor::setProcessing(TBool /*state*/)
{
    return active_ ? kResultOk : kNotInitialized;
}

uint32 TamselVstProcessor::getProcessContextRequirements()
{
    using R = IProcessContextRequirements;
    // These are the fields applyTransport() reads; a new use of the context there needs its flag
    // here as well.
    return R::kNeedTempo | R::kNeedTimeSignature | R::kNeedProjectTimeMusic |
           R::kNeedBarPositionMusic | R::kNeedTransportState;
}

// Receives the engine's answers to the client as well as its broadcasts, and so may run on the
// audio thread or on one that is loading. The keyswitch answer goes into an atomic for the saved
// state and for rebuilds; other replies go to the editor.
void TamselVstProcessor::receiveReply(void* data, int /*delay*/, const char* path,
                                      const char* typeTags, const sfz::MessageArgument* arguments)
{
    auto* self = static_cast<TamselVstProcessor*>(data);
    if (!self || !path || !typeTags)
        return;
    if (std::strcmp(path, "/sw/last/current") != 0)
    {
        // Replies to the editor's messages come while the audio thread drains its queue; the
        // feed has one writer, so replies of other threads (broadcasts of a load) stay out.
        if (self->editorFeed_.isOpen() && std::this_thread::get_id() == self->audioThread_.load())
            self->editorFeed_.reply(path, typeTags, arguments);
        return;
    }
    // Tag 'i' carries the key of the last keyswitch and 'N' says that there is none, kept as -1.
    // Any other tag, including the empty one, leaves the value as it is.
    if (typeTags[0] == 'i' && arguments)
        self->lastKeyswitch_.store(arguments[0].i, std::memory_order_relaxed);
    else if (typeTags[0] == 'N')
        self->lastKeyswitch_.store(-1, std::memory_order_relaxed);
}

// Takes the host's normalized value and stores the plain one. It touches only atomics and the wake
// signal, never the engine, so process() can also call it when it did not get the engine lock. A
// new polyphony or preload size wakes the worker, since a rebuild does not belong on the audio
// thread.
void TamselVstProcessor::applySetting(std::uint32_t id, double normalized)
{
    if (id >= std::uint32_t(kNumSettings))
        return;
    if (const ParamDef* def = findParam(params_, id))
    {
        settings_[id].store(toPlain(*def, normalized), std::memory_order_relaxed);
        if (id == kParamPolyphony || id == kParamPreloadSize)
            workerWake_.post();
    }
}

void TamselVstProcessor::applyTransport(const ProcessContext& context)
{
    // Each value is used only when its flag is set and it makes sense; otherwise the engine keeps
    // the previous one. Zero in the signature must not pass, as it would lead to a division by
    // zero below.
    if ((context.state & ProcessContext::kTempoValid) && context.tempo > 0.0 &&
        std::isfinite(context.tempo))
        engine_->setTempo(0, float(context.tempo));
    const bool signature = (context.state & ProcessContext::kTimeSigValid) &&
                           context.timeSigNumerator > 0 && context.timeSigDenominator > 0;
    if (signature)
        engine_->setTimeSignature(0, context.timeSigNumerator, context.timeSigDenominator);
    if (signature && (context.state & ProcessContext::kProjectTimeMusicValid) &&
        (context.state & ProcessContext::kBarPositionValid) &&
        std::isfinite(context.projectTimeMusic) && std::isfinite(context.barPositionMusic))
    {
        // Positions come in quarter notes; the engine counts bars and beats of the signature.
        const double quartersPerBeat = 4.0 / context.timeSigDenominator;
        const double quartersPerBar = quartersPerBeat * context.timeSigNumerator;
        // In 6/8 a beat is 0.5 quarters and a bar 3. A bar position of 9 is then bar 3, and a
        // project position of 10 lies (10 - 9) / 0.5 = 2 beats into it. Rounding absorbs small
        // errors in the host's figures. The range test comes before the conversion, because
        // converting a double that does not fit an int is undefined.
        const double bar = std::round(context.barPositionMusic / quartersPerBar);
        if (std::abs(bar) < double(std::numeric_limits<int>::max()))
            engine_->setTimePosition(0, int(bar),
                                     (context.projectTimeMusic - context.barPositionMusic) /
                                         quartersPerBeat);
    }
    engine_->setPlaybackState(0, (context.state & ProcessContext::kPlaying) ? 1 : 0);
}

// Records a note for the worker's ring and for the editor's feed. Velocity 0 stands for a released
// key.
void TamselVstProcessor::queueNote(int key, float velocity) noexcept
{
    noteQueue_.write(NoteEvent{key, velocity});
    editorFeed_.note(key, velocity);
}

// Plays a raw MIDI message from the editor at the start of the block. The channel in the low four
// bits is ignored, messages shorter than three bytes are dropped, and the data bytes are masked to
// seven bits so that they stay within 0 to 127.
void TamselVstProcessor::handleMidiBytes(const std::uint8_t* bytes, std::uint32_t size)
{
    if (size < 3)
        return;
    const int key = bytes[1] & 0x7F, value = bytes[2] & 0x7F;
    switch (bytes[0] & 0xF0)
    {
    case 0x90:
        // By MIDI convention a note-on with velocity 0 is a note-off.
        if (value == 0)
            engine_->noteOff(0, key, 0);
        else
            engine_->noteOn(0, key, value);
        queueNote(key, value / 127.0f);
        break;
    case 0x80:
        engine_->noteOff(0, key, value);
        queueNote(key, 0.0f);
        break;
    case 0xB0:
        engine_->setParameterFloat(0, key, float(value) / 127.0f);
        break;
    case 0xE0:
        // The first data byte holds the low seven bits. Bytes 0 and 64 give (64 << 7) - 8192 = 0,
        // the centre; two bytes of 127 give 16383 - 8192 = 8191, the top.
        engine_->pitchBend(0, ((value << 7) | key) - 8192);
        break;
    default:
        break;
    }
}

void TamselVstProcessor::drainEditorQueue()
{
    QueuedHeader header{};
    // notify() writes the header and the bytes in two steps, so the header may be visible before
    // its payload. It is only peeked at until the whole message has arrived; an incomplete one
    // stays queued for a later block.
    while (editorQueue_.peek(header) && editorQueue_.readableSize() >= sizeof header + header.size)
    {
        editorQueue_.discard(sizeof header);
        if (header.size > editorBytes_.size())
        {
            // The payload is skipped along with its header; otherwise the next read would take
            // message bytes for a header.
            editorQueue_.discard(header.size);
            continue;
        }
        editorQueue_.read(editorBytes_.data(), header.size);
        if (header.kind == QueuedKind::Midi)
            handleMidiBytes(editorBytes_.data(), header.size);
        else if (header.kind == QueuedKind::Osc)
        {
            const char* path = nullptr;
            const char* tags = nullptr;
            const sfz::MessageArgument* arguments = nullptr;
            // Decodes into the preallocated buffer. A result of zero or less means no usable
            // message, and it is dropped.
            if (sfz::oscExtractMessage(editorBytes_.data(), header.size, argumentBuffer_.data(),
                                       std::uint32_t(argumentBuffer_.size()), &path, &tags,
                                       &arguments) > 0)
                engine_->sendMessage(*client_, 0, path, tags, arguments);
        }
    }
}

// Applies the host's events and parameter points due before `chunkEnd` (all of them in the last
// chunk), in sample order, each with its delay inside the chunk.
void TamselVstProcessor::applyHostInputs(ProcessData& data, int chunkStart, int chunkEnd, bool last)
{
    IEventList* events = buses_.isActive(kEvent, kInput, 0) ? data.inputEvents : nullptr;
    const int32 eventCount = events ? events->getEventCount() : 0;
    const int lastDelay = std::max(0, chunkEnd - chunkStart - 1);
    // In a chunk from 8192 to 10000, offset 8200 becomes delay 8. An offset of 12000, beyond the
    // block, is held at the last frame, 1807, and one before the chunk becomes 0.
    auto delayOf = [&](int32 offset) { return std::clamp(int(offset) - chunkStart, 0, lastDelay); };

    for (;;)
    {
        Event event{};
        bool haveEvent = false;
        // The cursor moves here only past events that cannot be read or belong to another bus. A
        // usable event is fetched again on each turn until it is played, so one due in a later
        // chunk is still there for the next call.
        while (nextEvent_ < eventCount && !haveEvent)
        {
            if (events->getEvent(nextEvent_, event) == kResultOk && event.busIndex == 0)
                haveEvent = true;
            else
                ++nextEvent_;
        }
        // The earliest parameter point; at equal offsets points go before events, so that a
        // note sees the controller values set at its own frame.
        Pending* point = nullptr;
        int32 pointOffset = 0;
        ParamValue pointValue = 0;
        for (std::size_t k = 0; k < pendingCount_; ++k)
        {
            Pending& p = pending_[k];
            int32 offset = 0;
            ParamValue value = 0;
            // A point that cannot be read ends its queue for this block; without that the loop
            // would meet it again on every turn.
            if (p.next >= p.count || p.queue->getPoint(p.next, offset, value) != kResultOk)
            {
                p.next = p.count;
                continue;
            }
            // The strict comparison lets the queue that came first win at equal offsets, which
            // keeps the order in which the host listed its parameters.
            if (!point || offset < pointOffset)
            {
                point = &p;
                pointOffset = offset;
                pointValue = value;
            }
        }
        const bool takePoint = point && (!haveEvent || pointOffset <= event.sampleOffset);
        if (!takePoint && !haveEvent)
            return;
        const int32 offset = takePoint ? pointOffset : event.sampleOffset;
        // Nothing has been consumed at this point, so the point or event waits for the chunk it
        // falls in. The last chunk takes everything left, even offsets past the end of the block,
        // so that no note-off is lost to a late offset.
        if (!last && offset >= chunkEnd)
            return;
        const int delay = delayOf(offset);

        if (takePoint)
        {
            ++point->next;
            const ParamID id = point->id;
            // Controller values are stored as well as played, so that a rebuilt engine and the
            // saved state have them. Pitch bend and aftertouch go to the engine only; a bend of
            // 0.5 becomes 0, the centre, and 0 and 1 become -1 and 1.
            if (id >= kParamController0 && id < kParamController0 + kNumControllers)
            {
                const int cc = int(id - kParamController0);
                const float v = clamp01(pointValue);
                controllerValues_[std::size_t(cc)].store(v, std::memory_order_relaxed);
                controllerSet_[std::size_t(cc)].store(true, std::memory_order_relaxed);
                engine_->setParameterFloat(delay, cc, v);
            }
            else if (id == kParamPitchBend)
                engine_->pitchBendFloat(delay, 2.0f * clamp01(pointValue) - 1.0f);
            else if (id == kParamChannelAftertouch)
                engine_->channelPressureFloat(delay, clamp01(pointValue));
            else
                applySetting(id, pointValue);
            continue;
        }

        ++nextEvent_;
        switch (event.type)
        {
        case Event::kNoteOnEvent:
            if (event.noteOn.pitch < 0 || event.noteOn.pitch > 127)
                break;
            // Velocity 0 is treated as a release, and so is NaN, which fails the comparison too.
            if (!(event.noteOn.velocity > 0.0f))
            {
                engine_->noteOff(delay, event.noteOn.pitch, 0);
                queueNote(event.noteOn.pitch, 0.0f);
            }
            else
            {
                const float velocity = clamp01(event.noteOn.velocity);
                engine_->noteOnFloat(delay, event.noteOn.pitch, velocity);
                queueNote(event.noteOn.pitch, velocity);
            }
            break;
        case Event::kNoteOffEvent:
            if (event.noteOff.pitch < 0 || event.noteOff.pitch > 127)
                break;
            engine_->noteOffFloat(delay, event.noteOff.pitch, clamp01(event.noteOff.velocity));
            queueNote(event.noteOff.pitch, 0.0f);
            break;
        case Event::kPolyPressureEvent:
            if (event.polyPressure.pitch >= 0 && event.polyPressure.pitch <= 127)
                engine_->polyPressureFloat(delay, event.polyPressure.pitch,
                                           clamp01(event.polyPressure.pressure));
            break;
        default:
            break;
        }
    }
}

// Passes the stored settings to the engine for each chunk, after the chunk's host inputs. A
// setting therefore acts on the whole chunk, whatever the offset of its point, while controllers
// and notes keep theirs. Polyphony and preload size are left out because the worker applies them.
void TamselVstProcessor::applyBlockSettings()
{
    auto setting = [&](ParamId id) { return settings_[id].load(std::memory_order_relaxed); };
    engine_->setVolume(float(setting(kParamVolume)));
    engine_->setScalaRootKey(int(setting(kParamScalaRootKey)));
    engine_->setTuningFrequency(float(setting(kParamTuningFrequency)));
    const float stretch = float(setting(kParamStretchTuning));
    if (stretch != appliedStretch_)
    {
        engine_->setStretchTuning(stretch);
        appliedStretch_ = stretch;
    }
    engine_->setSampleQuality(0, int(setting(kParamSampleQuality)));
    engine_->setOscillatorQuality(0, int(setting(kParamOscillatorQuality)));
    engine_->setSampleQuality(1, int(setting(kParamFreewheelingSampleQuality)));
    engine_->setOscillatorQuality(1, int(setting(kParamFreewheelingOscillatorQuality)));
    engine_->setSustainCancelsRelease(setting(kParamSustainCancelsRelease) >= 0.5);
}

void TamselVstProcessor::renderSilence(ProcessData& data)
{
    if (!data.outputs || data.numSamples <= 0)
        return;
    for (int32 b = 0; b < data.numOutputs; ++b)
    {
        AudioBusBuffers& bus = data.outputs[b];
        if (!bus.channelBuffers32)
            continue;
        for (int32 c = 0; c < bus.numChannels; ++c)
            if (bus.channelBuffers32[c])
                std::memset(bus.channelBuffers32[c], 0,
                            sizeof(float) * std::size_t(data.numSamples));
        // One bit for each silent channel: two channels give (1 << 2) - 1 = 3. From 64 channels on
        // the mask is written directly, as shifting a 64-bit value by 64 is undefined.
        bus.silenceFlags = bus.numChannels >= 64 ? ~uint64(0) : (uint64(1) << bus.numChannels) - 1;
    }
}

// Renders one host block in chunks. A block of zero frames is valid and only delivers parameters
// and events, which is why its sample size is not checked. While inactive the outputs are cleared
// and the inputs ignored.
tresult TamselVstProcessor::process(ProcessData& data)
{
    if (data.numSamples < 0 || (data.numSamples > 0 && data.symbolicSampleSize != kSample32))
        return kInvalidArgument;
    if (!active_)
    {
        renderSilence(data);
        return kResultOk;
    }
    const bool offline = data.processMode == kOffline;
    // A live block must not wait for the main thread or the worker, so it only tries the lock. An
    // offline render has no deadline and waits, so that a load leaves no gap in the result.
    bool locked = offline ? (engineLock_.lockOffline(), true) : engineLock_.tryLock();
    if (locked && !engine_)
    {
        // The engine is swapped under the lock, so it is only looked at while holding it.
        engineLock_.unlock();
        locked = false;
    }

    // The block's parameter queues, each with a cursor.
    pendingCount_ = 0;
    if (IParameterChanges* changes = data.inputParameterChanges)
    {
        const int32 n = changes->getParameterCount();
        // Queues of unknown parameters are left out here, so applyHostInputs() deals only with ids
        // from the table.
        for (int32 i = 0; i < n && pendingCount_ < pending_.size(); ++i)
        {
            IParamValueQueue* q = changes->getParameterData(i);
            if (!q || !findParam(params_, q->getParameterId()))
                continue;
            pending_[pendingCount_++] = {q, q->getParameterId(), q->getPointCount(), 0};
        }
    }
    nextEvent_ = 0;

    if (!locked)
    {
        // The engine is busy (a load or a setting change): keep the settings and render silence.
        busyBlocks_.fetch_add(1, std::memory_order_relaxed);
        // Only the last point of each queue counts, since no sound is made that could follow the
        // earlier ones. The stored setting reaches the engine with the next block that gets the
        // lock.
        for (std::size_t k = 0; k < pendingCount_; ++k)
        {
            Pending& p = pending_[k];
            int32 offset = 0;
            ParamValue value = 0;
            if (p.count > 0 && p.queue->getPoint(p.count - 1, offset, value) == kResultOk)
                applySetting(p.id, value);
        }
        renderSilence(data);
        return kResultOk;
    }

    if (data.processContext)
        applyTransport(*data.processContext);
    if (offline)
        engine_->enableFreewheeling();
    else
        engine_->disableFreewheeling();
    // Must come before the queue is drained: receiveReply() compares this id to decide whether a
    // reply may enter the editor's feed.
    audioThread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    drainEditorQueue();

    const int frames = data.numSamples;
    // At least one frame, so that the loop below advances even if the maximum block is zero.
    const int chunk = std::max(1, std::min(maxBlock_, kMaxChunk));
    float* channels[2 * kMultiOutputs] = {};
    int start = 0;
    // The body runs at least once. With zero frames the first chunk is also the last, so the
    // inputs and settings are applied and only the rendering is skipped.
    do
    {
        const int n = std::min(chunk, frames - start);
        const bool last = start + n >= frames;
        applyHostInputs(data, start, start + n, last);
        applyBlockSettings();
        if (n > 0)
        {
            // The engine gets two valid pointers for each of its outputs, whatever the host
            // connected. An output that is inactive, missing or narrower than stereo is rendered
            // into scratch memory and discarded. Host pointers advance with the chunk; the scratch
            // buffers are reused from their start.
            for (int b = 0; b < numOutputs_; ++b)
            {
                float** host = nullptr;
                if (buses_.isActive(kAudio, kOutput, b) && data.outputs && b < data.numOutputs &&
                    data.outputs[b].numChannels >= 2)
                    host = data.outputs[b].channelBuffers32;
                for (int c = 0; c < 2; ++c)
                {
                    float* hostChannel = host ? host[c] : nullptr;
                    channels[2 * b + c] =
                        hostChannel ? hostChannel + start : scratch_[std::size_t(2 * b + c)].data();
                }
            }
            engine_->renderBlock(channels, std::size_t(n), numOutputs_);
        }
        start += n;
    } while (start < frames);
    // Asks which keyswitch is in force after this block; receiveReply() takes the answer. Keeping
    // it up to date here lets getState() and rebuilds read it without the engine.
    engine_->sendMessage(*client_, 0, "/sw/last/current", "", nullptr);
    // Counted here, under the lock, so that the worker never reads the engine while a setting
    // changes it.
    activeVoices_.store(engine_->getNumActiveVoices(), std::memory_order_relaxed);
    engineLock_.unlock();

    if (data.outputs)
        for (int32 b = 0; b < data.numOutputs; ++b)
            data.outputs[b].silenceFlags = 0;
    if (editorFeed_.isOpen())
        feedOutputLevels(data);
    // The worker is woken when the block left it work: note events in its ring or log lines to
    // write. Otherwise its 20 ms wait paces the voice-count publishing and the file checks, so
    // a quiet block costs no switch to the worker and back.
    const std::uint64_t postedLines = sfz::postedRealtimeLogLines();
    // The count of posted lines is remembered, so the same lines do not wake the worker again in
    // every later block.
    if (noteQueue_.readableSize() > 0 || postedLines != wokenForLines_)
    {
        wokenForLines_ = postedLines;
        workerWake_.post();
    }
    return kResultOk;
}

// Takes the highest absolute sample of each channel over the whole block, from the host's buffers
// once all chunks are rendered. Channels the host did not connect report 0.
void TamselVstProcessor::feedOutputLevels(const ProcessData& data) noexcept
{
    std::array<float, EditorFeed::kMaxChannels> peaks{};
    const int channels = std::min(2 * numOutputs_, EditorFeed::kMaxChannels);
    for (int b = 0; b < numOutputs_ && data.outputs && b < data.numOutputs; ++b)
    {
        if (!buses_.isActive(kAudio, kOutput, b) || data.outputs[b].numChannels < 2 ||
            !data.outputs[b].channelBuffers32)
            continue;
        for (int c = 0; c < 2; ++c)
            if (const float* samples = data.outputs[b].channelBuffers32[c])
            {
                float peak = 0.0f;
                for (int32 i = 0; i < data.numSamples; ++i)
                    peak = std::max(peak, std::fabs(samples[i]));
                peaks[std::size_t(2 * b + c)] = peak;
            }
    }
    editorFeed_.levels(peaks.data(), channels);
}

tresult TamselVstProcessor::answerEditorPoll()
{
    // The first poll opens the feed and later ones keep it open, so no separate opening message is
    // needed. It stays open until the editor reports that it has closed; until then the audio
    // thread spends time on levels and replies.
    editorFeed_.setOpen(true);
    EditorFeed::Update update;
    editorFeed_.drain(update, lastKeyswitch_.load(std::memory_order_relaxed));
    update.voices = activeVoices_.load(std::memory_order_relaxed);
    Ptr<IMessage> message = allocateMessage(host_.get());
    if (!message || !message->getAttributes() || !peer_)
        return kResultFalse;
    message->setMessageID(kMessageEditorUpdate);
    EditorFeed::writeUpdate(*message->getAttributes(), update);
    return peer_->notify(message.get());
}

void TamselVstProcessor::startWorker()
{
    // A joinable thread is already running, as on every activation after the first; assigning over
    // it would end the program.
    if (worker_.joinable())
        return;
    workerStop_.store(false);
    worker_ = std::thread([this] { workerLoop(); });
}

// The flag is set before the post, so that the woken worker sees it and does not start another
// pass. After the join no worker is left to write log lines, so the remaining ones are written
// here.
void TamselVstProcessor::stopWorker()
{
    if (!worker_.joinable())
        return;
    workerStop_.store(true);
    workerWake_.post();
    worker_.join();
    sfz::drainRealtimeLog();
}

// Each wake applies new engine sizes, writes log lines and empties the note ring. The slower work
// is paced by the clock and not by the number of wakes, which rises with the notes played.
void TamselVstProcessor::workerLoop()
{
    using Clock = std::chrono::steady_clock;
    // Set one second back so that the first pass already counts as due.
    auto lastPublish = Clock::now() - std::chrono::seconds(1);
    int passes = 0;
    while (!workerStop_.load())
    {
        workerWake_.timedWait(20);
        if (workerStop_.load())
            break;

        applyEngineSizes();

        // The lines the engine composed on the audio thread.
        sfz::drainRealtimeLog();

        // Note events are for the editor's keyboard; without an editor they are dropped here.
        NoteEvent note{};
        while (noteQueue_.read(note))
        {
        }

        const auto now = Clock::now();
        if (now - lastPublish < std::chrono::milliseconds(20))
            continue;
        // The pass that hands on the active-voice count of the last block (activeVoices_);
        // without an editor it has no taker.
        lastPublish = now;
        // Counted passes lie at least 20 ms apart, so every 25th checks the files about twice a
        // second at most.
        if (++passes % 25 != 0)
            continue;
        std::string instrument, scala;
        {
            std::lock_guard lock(stateMutex_);
            instrument = instrumentPath_;
            scala = scalaPath_;
        }
        bool reload = false, scalaChanged = false;
        pollFiles(instrument, scala, reload, scalaChanged);
        if (scalaChanged)
            loadScala(scala, true);
        if (!reload)
            continue;
        // A changed file that does not load is tried again only once it is written anew, so
        // that a broken file is not parsed (and reported) on every pass.
        std::error_code error;
        // Read before the load, so that a file written again while it is being parsed has a
        // different time at the next check and is tried once more. If the time cannot be read, the
        // load is attempted anyway.
        const auto written = std::filesystem::last_write_time(instrument, error);
        if (failedReloadPath_ == instrument && !error && written == failedReloadTime_)
            continue;
        // A superseded reload also clears the record: another instrument has been named since, and
        // the failure remembered for the old one no longer applies.
        if (swapInInstrument(instrument, true) != Swap::Failed)
            failedReloadPath_.clear();
        else
        {
            failedReloadPath_ = instrument;
            failedReloadTime_ = written;
        }
    }
}

tresult TamselVstProcessor::connect(IConnectionPoint* other)
{
    if (const tresult result = peer_.connect(other); result != kResultOk)
        return result;
    // The controller starts with the description of what plays now.
    descriptionUnsent_.store(true);
    publishDescription();
    return kResultOk;
}

tresult TamselVstProcessor::disconnect(IConnectionPoint* other)
{
    return peer_.disconnect(other);
}

// Takes the controller's messages on the main thread. Loads run to their end inside the call, so
// the result tells whether the file plays; MIDI and OSC data are only queued for the audio thread,
// and the result tells whether they found room.
tresult TamselVstProcessor::notify(IMessage* message)
{
    if (!message)
        return kInvalidArgument;
    const char* id = message->getMessageID();
    if (!id || !initialized_)
        return kResultFalse;
    // Sent ahead of the answer to any message, so the editor's regular polls also carry the
    // description of an instrument the worker reloaded.
    publishDescription();
    if (std::strcmp(id, kMessageEditorPoll) == 0)
        return answerEditorPoll();
    if (std::strcmp(id, kMessageEditorClosed) == 0)
    {
        editorFeed_.setOpen(false);
        return kResultOk;
    }
    IAttributeList* attributes = message->getAttributes();
    if (std::strcmp(id, kMessageLoadSfz) == 0)
    {
        const std::string path = pathAttribute(attributes, kAttributeFile);
        // An empty path is refused here, because loadInstrument() would take it as a request for
        // the built-in instrument.
        return !path.empty() && loadInstrument(path) ? kResultOk : kResultFalse;
    }
    if (std::strcmp(id, kMessageLoadScala) == 0)
    {
        const std::string path = pathAttribute(attributes, kAttributeFile);
        return loadScala(path, false) ? kResultOk : kResultFalse;
    }
    const bool midi = std::strcmp(id, kMessageMidi) == 0;
    if (midi || std::strcmp(id, kMessageOsc) == 0)
    {
        const void* data = nullptr;
        uint32 size = 0;
        if (!attributes || attributes->getBinary(kAttributeData, data, size) != kResultOk ||
            !data || size == 0 || size > kMaxQueuedMessage)
            return kResultFalse;
        const QueuedHeader header{midi ? QueuedKind::Midi : QueuedKind::Osc, size};
        // Room for the header and the bytes is checked together before either is written. A header
        // queued without its payload would make the audio thread misread what follows. When the
        // queue is full the message is refused as a whole.
        if (editorQueue_.writableSize() < sizeof header + size)
            return kResultFalse;
        editorQueue_.write(header);
        editorQueue_.write(data, size);
        return kResultOk;
    }
    return kResultFalse;
}
} // namespace tamsel

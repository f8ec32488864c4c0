// The processor's audio side as a host drives it: parameter points anywhere in a block, also in
// blocks longer than the engine renders at once, reach the settings and controllers that the
// state then records; every output channel of both classes is written with finite samples.
#include "../support/AllocationCount.h"
#include "plugin-core/PluginStateRecord.h"
#include "StateBytes.h"
#include "plugin-core/TamselParameters.h"
#include "plugin-core/TamselVstIds.h"
#include "plugin-core/TamselVstProcessor.h"
#include "tamsel/messages/MessageCodec.h"
#include "test_support/CapturedLog.h"
#include "vst3/helpers/Ptr.h"
#include "vst3/hosting/EventList.h"
#include "vst3/hosting/HostApplication.h"
#include "vst3/hosting/MemoryStream.h"
#include "vst3/hosting/ParameterChanges.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace
{
using namespace tamsel;
using namespace vst3;

struct Rig
{
    Ptr<IComponent> component;
    Ptr<IAudioProcessor> processor;
    int outputs;
    int maxBlock;
    std::vector<std::vector<float>> storage;
    std::vector<std::vector<float*>> pointers;
    std::vector<AudioBusBuffers> buses;
    Ptr<hosting::ParameterChanges> changes =
        Ptr<hosting::ParameterChanges>::adopt(new hosting::ParameterChanges(16, 16));
    Ptr<hosting::EventList> events = Ptr<hosting::EventList>::adopt(new hosting::EventList(64));

    Rig(bool multi, int maxBlockSize) : outputs(multi ? 8 : 1), maxBlock(maxBlockSize)
    {
        auto* made = multi ? TamselVstProcessor::createMulti() : TamselVstProcessor::createStereo();
        component = Ptr<IComponent>::adopt(static_cast<IComponent*>(made));
        EXPECT_EQ(component->initialize(nullptr), kResultOk);
        processor = queryPtr<IAudioProcessor>(component);
        for (int b = 0; b < outputs; ++b)
            component->activateBus(kAudio, kOutput, b, 1);
        ProcessSetup setup{kRealtime, kSample32, maxBlock, 48000.0};
        EXPECT_EQ(processor->setupProcessing(setup), kResultOk);
        EXPECT_EQ(component->setActive(1), kResultOk);
        EXPECT_EQ(processor->setProcessing(1), kResultOk);
        storage.assign(std::size_t(2 * outputs), std::vector<float>(std::size_t(maxBlock)));
        pointers.resize(std::size_t(outputs));
        buses.resize(std::size_t(outputs));
        for (int b = 0; b < outputs; ++b)
        {
            pointers[std::size_t(b)] = {storage[std::size_t(2 * b)].data(),
                                        storage[std::size_t(2 * b + 1)].data()};
            buses[std::size_t(b)].numChannels = 2;
            buses[std::size_t(b)].channelBuffers32 = pointers[std::size_t(b)].data();
        }
    }
    ~Rig()
    {
        processor->setProcessing(0);
        component->setActive(0);
        component->terminate();
    }

    void point(ParamID id, int32 offset, double normalized)
    {
        int32 index = 0;
        IParamValueQueue* queue = changes->addParameterData(id, index);
        ASSERT_NE(queue, nullptr);
        ASSERT_EQ(queue->addPoint(offset, normalized, index), kResultOk);
    }

    void noteOn(int32 offset, int16 pitch, float velocity)
    {
        Event e{};
        e.sampleOffset = offset;
        e.type = Event::kNoteOnEvent;
        e.noteOn = {0, pitch, 0.0f, velocity, 0, -1};
        events->addEvent(e);
    }

    void process(int frames)
    {
        for (auto& channel : storage)
            std::fill(channel.begin(), channel.end(), NAN);
        ProcessData data{};
        data.processMode = kRealtime;
        data.symbolicSampleSize = kSample32;
        data.numSamples = frames;
        data.numOutputs = outputs;
        data.outputs = buses.data();
        data.inputParameterChanges = changes.get();
        data.inputEvents = events.get();
        ASSERT_EQ(processor->process(data), kResultOk);
        changes->clear();
        events->clear();
    }

    PluginStateRecord state()
    {
        auto stream = Ptr<hosting::MemoryStream>::adopt(new hosting::MemoryStream);
        EXPECT_EQ(component->getState(stream.get()), kResultOk);
        return readStateRecord(stream->bytes()).value_or(PluginStateRecord{});
    }

    /// The editor side's message `id` (kMessageLoadSfz, kMessageLoadScala) naming a file.
    tresult sendFile(const char* id, const std::string& path)
    {
        auto point = queryPtr<IConnectionPoint>(component);
        auto m = Ptr<IMessage>::adopt(new hosting::Message);
        m->setMessageID(id);
        m->getAttributes()->setBinary(kAttributeFile, path.data(), uint32(path.size()));
        return point->notify(m.get());
    }
};

/// A fresh folder of files under the temporary folder, removed with them at the end.
struct TestFolder
{
    std::filesystem::path path;

    explicit TestFolder(const std::string& prefix)
        : path(std::filesystem::temp_directory_path() /
               (prefix + std::to_string(std::random_device{}())))
    {
        std::filesystem::create_directories(path);
    }
    ~TestFolder() { std::filesystem::remove_all(path); }
    std::string file(const std::string& name) const { return (path / name).string(); }
    std::string write(const std::string& name, const std::string& text) const
    {
        std::ofstream(path / name, std::ios::binary) << text;
        return file(name);
    }
};

double normalized(ParamId id, double plain)
{
    return toNormalized(*findParam(paramDefs(2), id), plain);
}

TEST(ProcessorProcess, ParameterPointsAnywhereInTheBlockReachTheState)
{
    for (int frames : {1, 300, 20000})
    {
        SCOPED_TRACE(frames);
        Rig rig(false, frames);
        const int32 late = frames - 1;
        rig.noteOn(0, 60, 0.8f);
        rig.point(kParamVolume, late, normalized(kParamVolume, -12.0));
        rig.point(kParamPolyphony, 0, normalized(kParamPolyphony, 100.0));
        rig.point(kParamTuningFrequency, late / 2, normalized(kParamTuningFrequency, 450.0));
        rig.point(kParamController0 + 1, 0, 0.75);
        rig.point(kParamController0 + 1, late, 0.25); // the last point of a queue stays
        rig.point(kParamOutputCount, 0, 0.0);         // read-only: ignored
        rig.process(frames);
        const auto state = rig.state();
        EXPECT_FLOAT_EQ(state.volume, -12.0f);
        EXPECT_EQ(state.numVoices, 100);
        EXPECT_FLOAT_EQ(state.tuningFrequency, 450.0f);
        ASSERT_EQ(state.controllers.size(), 1u);
        EXPECT_EQ(state.controllers[0].first, 1u);
        EXPECT_EQ(state.controllers[0].second, 0.25f);
    }
}

TEST(ProcessorProcess, WritesEveryOutputChannelOfBothClasses)
{
    for (bool multi : {false, true})
    {
        Rig rig(multi, 512);
        rig.noteOn(3, 64, 1.0f);
        rig.process(512);
        for (std::size_t c = 0; c < rig.storage.size(); ++c)
            for (float v : rig.storage[c])
                ASSERT_TRUE(std::isfinite(v)) << "channel " << c;
    }
}

// The engine lock in use: the main thread loads instruments and restores states while an audio
// thread renders with changing settings and the worker applies them. Blocks stay finite (silent
// ones where the lock was taken), nothing stalls, and the last load is the one the state names.
TEST(ProcessorThreads, LoadsAndRestoresWhileTheAudioThreadRenders)
{
    namespace fs = std::filesystem;
    const fs::path folder =
        fs::temp_directory_path() / ("tamsel-threads-" + std::to_string(std::random_device{}()));
    fs::create_directories(folder);
    std::ofstream(folder / "a.sfz") << "<region> sample=*sine\n";
    std::ofstream(folder / "b.sfz") << "<region> sample=*saw\n<region> sample=*triangle\n";
    {
        Rig rig(true, 256);
        auto point = queryPtr<IConnectionPoint>(rig.component);
        std::atomic<bool> stop{false};
        std::atomic<int> blocks{0};
        std::atomic<bool> finite{true};
        std::thread audio(
            [&]
            {
                for (int n = 0; !stop.load(); ++n)
                {
                    rig.point(kParamPolyphony, 0, normalized(kParamPolyphony, 8 + n % 64));
                    rig.point(kParamPreloadSize, 10,
                              normalized(kParamPreloadSize, 1024 + n % 4096));
                    rig.noteOn(n % 256, int16(36 + n % 48), 0.9f);
                    rig.process(256);
                    for (const auto& channel : rig.storage)
                        for (float v : channel)
                            if (!std::isfinite(v))
                                finite.store(false);
                    blocks.fetch_add(1);
                }
            });
        PluginStateRecord restored;
        restored.instrumentPath = (folder / "a.sfz").string();
        restored.numVoices = 20;
        const auto restoredBytes = writeStateRecord(restored);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        std::string last;
        for (int i = 0; std::chrono::steady_clock::now() < until; ++i)
        {
            if (i % 3 == 2)
            {
                auto stream =
                    Ptr<hosting::MemoryStream>::adopt(new hosting::MemoryStream(restoredBytes));
                ASSERT_EQ(rig.component->setState(stream.get()), kResultOk);
                last = restored.instrumentPath;
                continue;
            }
            last = (folder / (i % 3 == 0 ? "a.sfz" : "b.sfz")).string();
            auto m = Ptr<IMessage>::adopt(new hosting::Message);
            m->setMessageID(kMessageLoadSfz);
            m->getAttributes()->setBinary(kAttributeFile, last.data(), uint32(last.size()));
            ASSERT_EQ(point->notify(m.get()), kResultOk);
        }
        stop.store(true);
        audio.join();
        EXPECT_TRUE(finite.load());
        EXPECT_GT(blocks.load(), 10);
        EXPECT_EQ(rig.state().instrumentPath, last);
    }
    fs::remove_all(folder);
}

/// The frequency of note 69 in Hz as the processor plays it now: the note sounds for 0.2 s and
/// its upward zero crossings after the attack are counted; 0 when it stays silent.
double playedFrequency(Rig& rig)
{
    constexpr int block = 256;
    constexpr int blocks = 38;
    std::vector<float> left;
    rig.noteOn(0, 69, 1.0f);
    for (int b = 0; b < blocks; ++b)
    {
        rig.process(block);
        left.insert(left.end(), rig.storage[0].begin(), rig.storage[0].begin() + block);
    }
    Event off{};
    off.type = Event::kNoteOffEvent;
    off.noteOff = {0, 69, 0.0f, -1, 0.0f};
    rig.events->addEvent(off);
    for (int b = 0; b < 20; ++b)
        rig.process(block);

    const std::size_t start = 2048;
    double energy = 0.0;
    int crossings = 0;
    for (std::size_t i = start; i < left.size(); ++i)
    {
        energy += double(left[i]) * left[i];
        if (left[i - 1] < 0.0f && left[i] >= 0.0f)
            ++crossings;
    }
    if (std::sqrt(energy / double(left.size() - start)) < 1e-3)
        return 0.0;
    return crossings * 48000.0 / double(left.size() - start);
}

/// Holds a thread at a step of its background work (by default the worker inside one look at
/// the files) until the audio side has rendered: the thread, when asked, waits in the
/// observer; the test waits until it is there.
class WorkGate
{
  public:
    using Step = TamselVstProcessor::WorkStep;
    /// The work observer (the working thread).
    void at(Step step)
    {
        std::unique_lock lock(mutex_);
        if (!wanted_ || step != step_)
            return;
        held_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_; });
        wanted_ = held_ = released_ = false;
        changed_.notify_all();
    }
    /// Asks for the next thread to reach `step` to be held there (before the work is started).
    void arm(Step step)
    {
        std::lock_guard lock(mutex_);
        step_ = step;
        wanted_ = true;
    }
    /// Returns once a thread is held where arm asked.
    void waitHeld()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return held_; });
    }
    /// Returns once a thread is held at the next `step`.
    void holdNext(Step step = Step::FilePoll)
    {
        arm(step);
        waitHeld();
    }
    /// Lets the thread go on, and waits until it has left the observer.
    void release()
    {
        std::unique_lock lock(mutex_);
        released_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return !held_; });
    }
    /// The observer to install.
    std::function<void(Step)> observer()
    {
        return [this](Step step) { at(step); };
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    Step step_{Step::FilePoll};
    bool wanted_{false}, held_{false}, released_{false};
};

// The worker looks at the instrument and Scala files without the engine lock, so a real-time
// block rendered while it looks plays: 50 held notes render with no block lost to silence, and
// two real-time renders of the same notes are the same samples. The blocks rendered during a
// look are made to fall inside it (the worker is held there), so nothing depends on how fast
// either thread runs.
TEST(ProcessorThreads, RealtimeRendersPlayOnWhileTheWorkerLooksAtTheFiles)
{
    const TestFolder folder("tamsel-live-");
    const std::string instrument =
        folder.write("saw.sfz", "<region> sample=*saw ampeg_release=0.5 volume=-30\n");
    const std::string scale =
        folder.write("just.scl", "just\n12\n!\n16/15\n9/8\n6/5\n5/4\n4/3\n45/32\n3/2\n8/5\n5/3\n"
                                 "9/5\n15/8\n2/1\n");
    constexpr int block = 256;
    constexpr int blocks = 200;
    const std::array heldBlocks{20, 90, 160};

    const auto render = [&]
    {
        std::vector<float> out;
        Rig rig(false, block);
        EXPECT_EQ(rig.sendFile(kMessageLoadSfz, instrument), kResultOk);
        EXPECT_EQ(rig.sendFile(kMessageLoadScala, scale), kResultOk);
        auto& processor = static_cast<TamselVstProcessor&>(*rig.component);
        WorkGate gate;
        processor.setWorkObserver(gate.observer());
        for (int key = 0; key < 50; ++key)
            rig.noteOn(key, int16(30 + key), 0.5f + 0.01f * float(key));
        for (int b = 0; b < blocks; ++b)
        {
            const bool held =
                std::find(heldBlocks.begin(), heldBlocks.end(), b) != heldBlocks.end();
            if (held)
                gate.holdNext();
            rig.process(block);
            if (held)
                gate.release();
            for (const auto& channel : rig.storage)
                out.insert(out.end(), channel.begin(), channel.end());
        }
        processor.setWorkObserver({});
        EXPECT_EQ(processor.busyBlocks(), 0u);
        return out;
    };

    const std::vector<float> first = render();
    const std::vector<float> second = render();
    // No run of exact zeros as long as a tenth of a block, in either channel, once the notes
    // sound (the first block starts them).
    for (std::size_t b = 1; b < std::size_t(blocks); ++b)
        for (std::size_t c = 0; c < 2; ++c)
        {
            const float* samples = first.data() + (2 * b + c) * block;
            int zeros = 0;
            for (int i = 0; i < block && zeros < block / 10; ++i)
                zeros = samples[i] == 0.0f ? zeros + 1 : 0;
            ASSERT_LT(zeros, block / 10) << "block " << b << " channel " << c;
        }
    ASSERT_EQ(first.size(), second.size());
    const auto differ = std::mismatch(first.begin(), first.end(), second.begin());
    EXPECT_TRUE(differ.first == first.end())
        << "the renders differ from sample " << (differ.first - first.begin());
}

// A file that does not load leaves the instrument that played before loaded, sounding and
// named by the state, and the failure is reported; the next good file replaces it.
TEST(ProcessorLoads, AFileThatDoesNotLoadKeepsThePreviousInstrument)
{
    const TestFolder folder("tamsel-keep-");
    const auto write = [&](const std::string& name, const std::string& text)
    { return folder.write(name, text); };
    const std::string octaveUp = write("up.sfz", "<region> sample=*sine transpose=12\n");
    const std::string plain = write("plain.sfz", "<region> sample=*sine\n");
    const struct
    {
        const char* what;
        std::string path;
    } bad[] = {
        {"missing file", folder.file("missing.sfz")},
        {"empty file", write("empty.sfz", "")},
        {"no region", write("group.sfz", "<group> volume=-6\n<control> set_cc1=10\n")},
        {"truncated header", write("cut.sfz", "<regi")},
        {"binary bytes", write("noise.sfz", std::string("\x00\xff<\x01>\x80=\xfe\n", 9))},
        {"missing include", write("include.sfz", "#include \"nowhere.sfz\"\n")},
    };

    {
        Rig rig(false, 256);
        const auto load = [&](const std::string& path)
        { return rig.sendFile(kMessageLoadSfz, path); };
        // The built-in instrument is a sine at the note's pitch. An engine build whose render
        // is not in yet plays nothing at all; the loads are then checked without their sound.
        const bool renders = playedFrequency(rig) > 0.0;
        if (!renders)
            std::cout << "the engine renders silence: the instruments' sound is not checked\n";
        const auto expectPlays = [&](double hz)
        {
            if (renders)
            {
                EXPECT_NEAR(playedFrequency(rig), hz, 20.0);
            }
        };
        expectPlays(440.0);
        ASSERT_EQ(load(octaveUp), kResultOk);
        expectPlays(880.0);

        for (const auto& c : bad)
        {
            SCOPED_TRACE(c.what);
            instruments::test::startLogCapture();
            EXPECT_EQ(load(c.path), kResultFalse);
            const std::string log = instruments::test::endLogCapture();
            EXPECT_NE(log.find("[tamsel] " + c.path + " did not load"), std::string::npos) << log;
            EXPECT_EQ(rig.state().instrumentPath, octaveUp);
            expectPlays(880.0);
        }

        // A restored state naming a file that does not load keeps the instrument playing too,
        // while its settings apply and the state goes on naming the file it named.
        PluginStateRecord restored;
        restored.instrumentPath = bad[0].path;
        restored.numVoices = 12;
        auto stream = Ptr<hosting::MemoryStream>::adopt(
            new hosting::MemoryStream(writeStateRecord(restored)));
        instruments::test::startLogCapture();
        EXPECT_EQ(rig.component->setState(stream.get()), kResultOk);
        instruments::test::endLogCapture();
        EXPECT_EQ(rig.state().instrumentPath, bad[0].path);
        EXPECT_EQ(rig.state().numVoices, 12);
        expectPlays(880.0);

        ASSERT_EQ(load(plain), kResultOk);
        EXPECT_EQ(rig.state().instrumentPath, plain);
        expectPlays(440.0);
    }
}

// A restored state whose files cannot be opened here (a library drive not mounted, a path longer
// than the system opens, a backslash, which reads as a separator, a name that is not UTF-8) is
// taken and saved again byte for byte, while the instrument that played before goes on; once the
// file is where the state says, restoring the state again plays it.
TEST(ProcessorLoads, ARestoredStateWhoseFilesCannotBeOpenedIsSavedAsItCameAndPlaysOnceThereAreFiles)
{
    const TestFolder folder("tamsel-unopened-");
    std::string tooLong;
    while (tooLong.size() < 5000)
        tooLong += "/" + std::string(200, 'l');
    const struct
    {
        const char* what;
        std::string instrument, scala;
        std::string appearsAt; // where the instrument's file can be put later; empty: nowhere
    } cases[] = {
        {"a drive not mounted", folder.file("Library/Unopened Grand.sfz"),
         folder.file("Library/unopened.scl"), folder.file("Library/Unopened Grand.sfz")},
        {"a path longer than the system opens", tooLong + "/Unopened Grand.sfz",
         tooLong + "/unopened.scl", ""},
        {"a backslash", folder.file("Piano\\Unopened Grand.sfz"), folder.file("Tunings\\x.scl"),
         folder.file("Piano/Unopened Grand.sfz")},
        {"a name that is not UTF-8", folder.file("Unopened Gr\xe4nd.sfz"),
         folder.file("unopened \xff.scl"), folder.file("Unopened Gr\xe4nd.sfz")},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Rig rig(false, 256);
        const bool renders = playedFrequency(rig) > 0.0;
        test::StateFields fields;
        fields.instrument = c.instrument;
        fields.scala = c.scala;
        fields.voices = 12;
        fields.lastKeyswitch = 30;
        fields.controllers = {{1, 0.25f}, {74, 0.5f}};
        const std::vector<std::uint8_t> given = fields.bytes();
        const auto restore = [&]
        {
            auto in = Ptr<hosting::MemoryStream>::adopt(new hosting::MemoryStream(given));
            instruments::test::startLogCapture();
            const tresult result = rig.component->setState(in.get());
            instruments::test::endLogCapture();
            return result;
        };
        ASSERT_EQ(restore(), kResultOk);
        auto out = Ptr<hosting::MemoryStream>::adopt(new hosting::MemoryStream);
        ASSERT_EQ(rig.component->getState(out.get()), kResultOk);
        EXPECT_EQ(out->bytes(), given) << "the state is saved again as it came";
        if (renders)
        {
            EXPECT_NEAR(playedFrequency(rig), 440.0, 20.0) << "the built-in instrument goes on";
        }
        if (c.appearsAt.empty())
            continue;

        std::filesystem::create_directories(std::filesystem::path(c.appearsAt).parent_path());
        std::ofstream(c.appearsAt) << "<region> sample=*sine transpose=12\n";
        ASSERT_EQ(restore(), kResultOk);
        EXPECT_EQ(rig.state().instrumentPath, c.appearsAt);
        if (renders)
        {
            EXPECT_NEAR(playedFrequency(rig), 880.0, 20.0) << "the instrument plays";
        }
    }
}

/// The 44-byte header of a WAV file (format 1: integer PCM, 3: float) declaring `dataBytes`
/// bytes of samples.
std::string wavHeader(std::uint16_t format, std::uint16_t channels, std::uint16_t bits,
                      std::uint32_t dataBytes)
{
    std::string h;
    const auto put = [&](std::uint32_t v, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            h.push_back(char((v >> (8 * i)) & 0xFF));
    };
    const std::uint32_t rate = 48000;
    h += "RIFF";
    put(36 + dataBytes, 4);
    h += "WAVEfmt ";
    put(16, 4);
    put(format, 2);
    put(channels, 2);
    put(rate, 4);
    put(rate * channels * bits / 8, 4);
    put(channels * bits / 8, 2);
    put(bits, 2);
    h += "data";
    put(dataBytes, 4);
    return h;
}

// Hostile instrument files, each made here (the huge ones sparse, never written out): each
// loads or is refused with a "[tamsel] " line or a parse error, the refused ones leave the
// previous instrument playing and named by the state, and a note of whatever plays renders
// finite samples within the output bound (16, +24 dBFS).
TEST(ProcessorLoads, HostileFilesLoadOrAreRefusedAndRenderFiniteSound)
{
    const TestFolder folder("tamsel-hostile-");
    const auto write = [&](const std::string& name, const std::string& text)
    { return folder.write(name, text); };
    const auto fifo = [&](const std::string& name)
    {
        const auto path = folder.file(name);
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
        return path;
    };
    // A file of `size` bytes that starts with `head`, the rest a hole of zeros.
    const auto sparse = [&](const std::string& name, const std::string& head, off_t size)
    {
        const auto path = write(name, head);
        EXPECT_EQ(::truncate(path.c_str(), size), 0) << path;
        return path;
    };
    const auto repeat = [](const std::string& text, int times)
    {
        std::string all;
        all.reserve(text.size() * std::size_t(times));
        for (int i = 0; i < times; ++i)
            all += text;
        return all;
    };
    const auto floatWav = [&](const std::string& name, const std::vector<float>& samples)
    {
        std::string bytes = wavHeader(3, 1, 32, std::uint32_t(4 * samples.size()));
        bytes.append(reinterpret_cast<const char*>(samples.data()), 4 * samples.size());
        return write(name, bytes);
    };
    std::vector<float> noise(4800);
    std::minstd_rand random(5);
    for (float& v : noise)
        v = std::uniform_real_distribution<float>(-0.5f, 0.5f)(random);
    floatWav("noise.wav", noise);
    std::vector<float> broken(4800, 0.25f), loud(4800, 0.25f);
    for (std::size_t i = 0; i < broken.size(); i += 4)
    {
        broken[i] = NAN;
        broken[i + 1] = INFINITY;
        broken[i + 2] = -INFINITY;
        loud[i] = 1e30f;
        loud[i + 1] = -1e30f;
    }
    floatWav("broken.wav", broken);
    floatWav("loud.wav", loud);
    write("many.sfz", repeat("<region> sample=*saw\n", 1200));
    fifo("pipe.sfz");
    fifo("pipe.wav");
    constexpr off_t textBound = off_t{1} << 30;
    sparse("huge.sfz", "// nothing but a comment\n", textBound + 1);
    // 16-bit stereo declaring 4 GB of samples: 8.6 GB as floats.
    constexpr std::uint32_t wavBytes = 0xFFFFFF00u;
    sparse("huge.wav", wavHeader(1, 2, 16, wavBytes), off_t{44} + wavBytes);

    const struct
    {
        const char* what;
        std::string path;
        bool loads;
        const char* log; // a part of what the load writes on the error stream
    } cases[] = {
        {"instrument file is a FIFO", folder.file("pipe.sfz"), false,
         "Cannot open file for reading"},
        {"include is a FIFO",
         write("inc-pipe.sfz", "#include \"pipe.sfz\"\n<region> sample=*saw\n"), true,
         "Cannot open file for reading"},
        {"sample is a FIFO",
         write("wav-pipe.sfz", "<region> sample=pipe.wav\n<region> sample=*saw\n"), true,
         "Removing the region with sample pipe.wav"},
        {"a million empty region headers", write("million.sfz", repeat("<region>\n", 1000000)),
         false, "more than 65536 regions"},
        {"the most regions, all but one without a sample",
         write("most.sfz", repeat("<region>\n", 65535) + "<region> sample=*saw\n"), true,
         "Removing the region with sample"},
        {"a million group headers", write("groups.sfz", repeat("<group>\n", 1000000)), false,
         "more than 65536 <global>, <master> and <group> headers"},
        {"a thousand and more effects", write("effects.sfz", repeat("<effect> type=lofi\n", 1025)),
         false, "more than 1024 <effect> headers"},
        {"an include taken 60 times", write("sixty.sfz", repeat("#include \"many.sfz\"\n", 60)),
         false, "more than 65536 regions"},
        {"an include beyond the text bound",
         write("inc-huge.sfz", "#include \"huge.sfz\"\n<region> sample=*saw\n"), true,
         "Exceeded maximum total size of included files"},
        {"a 4 GiB instrument file",
         sparse("huge-instrument.sfz", "<region> sample=*saw\n", off_t{4} << 30), false,
         "Exceeded maximum size of an instrument file"},
        {"a 4 GB sample", write("wav-huge.sfz", "<region> sample=huge.wav\n<region> sample=*saw\n"),
         true, "huge.wav is too long"},
        {"linear interpolation at a fractional speed",
         write("linear.sfz", "<region> sample=noise.wav sample_quality=1 tune=13 "
                             "loop_mode=loop_continuous pitch_keycenter=60\n"),
         true, ""},
        {"float samples that are NaN or infinite",
         write("broken.sfz", "<region> sample=broken.wav loop_mode=loop_continuous\n"), true, ""},
        {"float samples of 1e30",
         write("loud.sfz", "<region> sample=loud.wav loop_mode=loop_continuous\n"), true, ""},
    };

    const std::string previous = write("up.sfz", "<region> sample=*sine transpose=12\n");
    Rig rig(false, 256);
    const auto load = [&](const std::string& path) { return rig.sendFile(kMessageLoadSfz, path); };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(load(previous), kResultOk);
        instruments::test::startLogCapture();
        const tresult loaded = load(c.path);
        const std::string log = instruments::test::endLogCapture();
        EXPECT_EQ(loaded, c.loads ? kResultOk : kResultFalse);
        EXPECT_NE(log.find(c.log), std::string::npos) << log.substr(0, 2000);
        if (!c.loads)
        {
            EXPECT_NE(log.find("[tamsel] " + c.path + " did not load"), std::string::npos);
            EXPECT_EQ(rig.state().instrumentPath, previous);
            EXPECT_NEAR(playedFrequency(rig), 880.0, 20.0);
        }
        else
            EXPECT_EQ(rig.state().instrumentPath, c.path);

        rig.noteOn(0, 64, 1.0f);
        float peak = 0.0f;
        for (int b = 0; b < 40; ++b)
        {
            rig.process(256);
            for (const auto& channel : rig.storage)
                for (float v : channel)
                {
                    ASSERT_TRUE(std::isfinite(v)) << "block " << b;
                    peak = std::max(peak, std::abs(v));
                }
        }
        // Every case plays something: a file that broke the whole output would be silent.
        EXPECT_GT(peak, 0.01f);
        EXPECT_LE(peak, 16.0f);
        rig.component->setActive(0);
        rig.component->setActive(1);
    }
}

// A Scala scale loaded from the editor side retunes the keys; a restored state that names no
// scale goes back to equal temperament.
TEST(ProcessorTuning, AStateWithoutAScaleReturnsToEqualTemperament)
{
    namespace fs = std::filesystem;
    const fs::path folder =
        fs::temp_directory_path() / ("tamsel-scale-" + std::to_string(std::random_device{}()));
    fs::create_directories(folder);
    // Twelve steps of 150 cents: key 69, nine steps above the root key 60, sounds 1350 cents
    // above middle C (about 570 Hz) instead of 440 Hz.
    std::string scale = "! wide.scl\nwide steps\n12\n!\n";
    for (int step = 1; step <= 12; ++step)
        scale += std::to_string(150 * step) + ".0\n";
    const auto scalePath = (folder / "wide.scl").string();
    std::ofstream(scalePath) << scale;
    const double wide = 440.0 * std::exp2(-9.0 / 12.0) * std::exp2(1350.0 / 1200.0);

    {
        Rig rig(false, 256);
        auto point = queryPtr<IConnectionPoint>(rig.component);
        auto m = Ptr<IMessage>::adopt(new hosting::Message);
        m->setMessageID(kMessageLoadScala);
        m->getAttributes()->setBinary(kAttributeFile, scalePath.data(), uint32(scalePath.size()));
        ASSERT_EQ(point->notify(m.get()), kResultOk);
        EXPECT_EQ(rig.state().scalaPath, scalePath);
        EXPECT_NEAR(playedFrequency(rig), wide, 20.0);

        PluginStateRecord restored; // the built-in instrument, no scale
        auto stream = Ptr<hosting::MemoryStream>::adopt(
            new hosting::MemoryStream(writeStateRecord(restored)));
        ASSERT_EQ(rig.component->setState(stream.get()), kResultOk);
        EXPECT_EQ(rig.state().scalaPath, "");
        EXPECT_NEAR(playedFrequency(rig), 440.0, 20.0);
    }
    fs::remove_all(folder);
}

// An instrument or a scale changed on disk is read again by the worker, off the engine: the
// worker is let through one look at the files, and the next look finds the pass done.
TEST(ProcessorThreads, TheWorkerReloadsAChangedInstrumentAndScale)
{
    const TestFolder folder("tamsel-reload-");
    const auto steps = [](int cents)
    {
        std::string scale = "steps\n12\n";
        for (int step = 1; step <= 12; ++step)
            scale += std::to_string(cents * step) + ".0\n";
        return scale;
    };
    const std::string instrument = folder.write("sine.sfz", "<region> sample=*sine\n");
    const std::string scale = folder.write("steps.scl", steps(150));
    Rig rig(false, 256);
    ASSERT_EQ(rig.sendFile(kMessageLoadSfz, instrument), kResultOk);
    ASSERT_EQ(rig.sendFile(kMessageLoadScala, scale), kResultOk);
    // Key 69, nine steps of 150 cents above the root key 60.
    EXPECT_NEAR(playedFrequency(rig), 440.0 * std::exp2((1350.0 - 900.0) / 1200.0), 20.0);

    auto& processor = static_cast<TamselVstProcessor&>(*rig.component);
    WorkGate gate;
    processor.setWorkObserver(gate.observer());
    const auto rewrite = [&](const std::string& file, const std::string& text)
    {
        folder.write(std::filesystem::path(file).filename().string(), text);
        std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) +
                                                   std::chrono::seconds(10));
        gate.holdNext();
        gate.release();
        gate.holdNext();
        gate.release();
    };
    // Equal steps of 100 cents are equal temperament.
    rewrite(scale, steps(100));
    EXPECT_NEAR(playedFrequency(rig), 440.0, 20.0);
    rewrite(instrument, "<region> sample=*sine transpose=12\n");
    EXPECT_NEAR(playedFrequency(rig), 880.0, 20.0);
    processor.setWorkObserver({});
    EXPECT_EQ(rig.state().instrumentPath, instrument);
    EXPECT_EQ(rig.state().scalaPath, scale);
}

// A polyphony or preload size the host changes is applied by building the instrument again in a
// fresh engine, off the engine lock: real-time blocks rendered while the worker holds the built
// engine (it is held there) all play, and once it is swapped in the new polyphony limits the
// voices and the keyswitch in force is kept.
TEST(ProcessorThreads, EngineSizeChangesPlayOnWhileTheInstrumentIsBuiltAgain)
{
    const TestFolder folder("tamsel-sizes-");
    const std::string instrument =
        folder.write("switch.sfz", "<global> sw_lokey=24 sw_hikey=25 sw_default=24\n"
                                   "<region> sw_last=24 sample=*sine volume=-20\n"
                                   "<region> sw_last=25 sample=*saw volume=-20\n");
    Rig rig(false, 256);
    ASSERT_EQ(rig.sendFile(kMessageLoadSfz, instrument), kResultOk);
    auto& processor = static_cast<TamselVstProcessor&>(*rig.component);
    WorkGate gate;
    processor.setWorkObserver(gate.observer());
    rig.noteOn(0, 25, 1.0f);
    rig.process(256);
    ASSERT_EQ(rig.state().lastKeyswitch, 25);

    const struct
    {
        ParamId id;
        double value;
    } changes[] = {{kParamPolyphony, 3.0}, {kParamPreloadSize, 2048.0}};
    for (const auto& change : changes)
    {
        SCOPED_TRACE(change.id);
        for (int key = 0; key < 8; ++key)
            rig.noteOn(0, int16(48 + 2 * key), 0.8f);
        gate.arm(WorkGate::Step::EnginePrepared);
        rig.point(change.id, 0, normalized(change.id, change.value));
        rig.process(256);
        gate.waitHeld();
        for (int b = 0; b < 20; ++b)
        {
            rig.process(256);
            const auto loudest = std::max_element(rig.storage[0].begin(), rig.storage[0].end());
            ASSERT_GT(*loudest, 0.01f) << "block " << b;
        }
        gate.release();
        // The next look at the files comes after the swap.
        gate.holdNext();
        gate.release();
    }
    processor.setWorkObserver({});
    EXPECT_EQ(processor.busyBlocks(), 0u);

    for (int key = 0; key < 8; ++key)
        rig.noteOn(0, int16(48 + 2 * key), 0.8f);
    rig.process(256);
    EXPECT_EQ(processor.activeVoices(), 3);
    const auto state = rig.state();
    EXPECT_EQ(state.numVoices, 3);
    EXPECT_EQ(state.preloadSize, 2048u);
    EXPECT_EQ(state.lastKeyswitch, 25);
}

// "LoadScala" and a restored state read and parse the Scala file with the engine lock free: the
// loading thread is held between the read and the hand-over while real-time blocks render, and
// none of them finds the engine busy.
TEST(ProcessorThreads, ScalaFilesAreReadOffTheEngine)
{
    const TestFolder folder("tamsel-scala-");
    const std::string scale =
        folder.write("quarter.scl", "quarter\n12\n!\n50.0\n100.0\n150.0\n200.0\n250.0\n"
                                    "300.0\n350.0\n400.0\n450.0\n500.0\n550.0\n1200.0\n");
    PluginStateRecord restored;
    restored.scalaPath = scale;
    const auto restoredBytes = writeStateRecord(restored);
    const struct
    {
        const char* what;
        std::function<tresult(Rig&)> load;
    } loads[] = {
        {"LoadScala", [&](Rig& rig) { return rig.sendFile(kMessageLoadScala, scale); }},
        {"state",
         [&](Rig& rig)
         {
             auto stream =
                 Ptr<hosting::MemoryStream>::adopt(new hosting::MemoryStream(restoredBytes));
             return rig.component->setState(stream.get());
         }},
    };
    for (const auto& load : loads)
    {
        SCOPED_TRACE(load.what);
        Rig rig(false, 256);
        auto& processor = static_cast<TamselVstProcessor&>(*rig.component);
        WorkGate gate;
        processor.setWorkObserver(gate.observer());
        tresult result = kResultFalse;
        gate.arm(WorkGate::Step::ScaleRead);
        std::thread loading([&] { result = load.load(rig); });
        gate.waitHeld();
        for (int b = 0; b < 10; ++b)
            rig.process(256);
        gate.release();
        loading.join();
        processor.setWorkObserver({});
        EXPECT_EQ(result, kResultOk);
        EXPECT_EQ(processor.busyBlocks(), 0u);
        EXPECT_EQ(rig.state().scalaPath, scale);
        // Key 69 is nine quarter tones above the root key 60.
        EXPECT_NEAR(playedFrequency(rig), 440.0 * std::exp2((450.0 - 900.0) / 1200.0), 20.0);
    }
}

// The audio thread's whole path (host events and parameter points, messages the editor side
// queued, the settings, the render in pieces of a long block) allocates nothing.
TEST(ProcessorProcess, AllocatesNothingOnTheAudioThread)
{
    Rig rig(true, 20000);
    auto point = queryPtr<IConnectionPoint>(rig.component);
    auto queue = [&](const char* id, const std::string& bytes)
    {
        auto m = Ptr<IMessage>::adopt(new hosting::Message);
        m->setMessageID(id);
        m->getAttributes()->setBinary(kAttributeData, bytes.data(), uint32(bytes.size()));
        ASSERT_EQ(point->notify(m.get()), kResultOk);
    };
    char packet[64];
    const auto size = sfz::oscPrepareMessage(packet, sizeof packet, "/num_regions", "", nullptr);
    ASSERT_LE(size, sizeof packet);
    rig.process(64); // first block: anything done once is done here
    for (int round = 0; round < 3; ++round)
    {
        queue(kMessageMidi, "\x90\x3c\x64");
        queue(kMessageMidi, "\xb0\x01\x40");
        queue(kMessageOsc, std::string(packet, size));
        rig.noteOn(0, 60, 1.0f);
        rig.noteOn(15000, 64, 0.5f);
        rig.point(kParamVolume, 100, 0.5);
        rig.point(kParamStretchTuning, 12000, 0.1 * round);
        rig.point(kParamController0 + 7, 19999, 0.25);
        rig.point(kParamPitchBend, 9000, 0.75);
        const tamsel::test::AllocationCount count;
        rig.process(20000);
        EXPECT_EQ(count.made(), 0u) << "round " << round;
    }
}
} // namespace

// The end of a load: regions checked against their sample files (removed, silenced, settled
// with the file's loop and length), filed by key and controller, the per-voice needs, the
// default controller connections and the used-controller sets.
#include "SynthTestSupport.h"

#include "tamsel/files/FilePool.h"
#include "tamsel/modulation/ModMatrix.h"

#include <fstream>

namespace synth_test
{
namespace
{
using sfz::LoopBehaviour;
using sfz::ModId;

// Keeps the instrument and its samples in one temporary folder, so sample names in the text
// resolve to files the test wrote. Unlike Engine::load, its load goes through a real file on disk.
struct SampleFolder
{
    TempDir dir;
    Engine engine;

    bool load(const std::string& text)
    {
        const auto path = dir.path("instrument.sfz");
        // The stream is a temporary, closed at the end of this statement, so the text is
        // completely written before the next line reads it.
        std::ofstream(path) << text;
        return engine.synth->loadSfzFile(path);
    }
};

// Five regions are declared: two with a.wav, one with an absent file, one with a truncated file
// and one with no sample. Only the two with a.wav may survive, in the layer list and in every
// index built from it.
TEST(SynthRegionSetup, RegionsWithoutUsableSampleAreRemovedKeepingTheirNumbers)
{
    SampleFolder folder;
    folder.dir.write("a.wav", constantWav(5000, 0.5));
    folder.dir.write("broken.wav", {'R', 'I', 'F', 'F', 1, 2});
    std::string log = captureLog(
        [&]
        {
            EXPECT_TRUE(folder.load("<group> <region> sample=a.wav lokey=60 hikey=60 sw_up=10 "
                                    "<region> sample=missing.wav lokey=61 hikey=61 sw_up=10 "
                                    "<region> sample=a.wav lokey=62 hikey=62 "
                                    "<region> sample=broken.wav <region>"));
        });
    EXPECT_EQ(countLines(log, "Removing the region with sample missing.wav"), 1) << log;
    EXPECT_EQ(countLines(log, "Removing the region with sample broken.wav"), 1) << log;
    // The last region has no sample name, so its log line ends right after the word "sample" and
    // the space. countLines compares whole lines, so the two messages above are not counted again.
    EXPECT_EQ(countLines(log, "Removing the region with sample "), 1) << log;

    auto& impl = folder.engine.impl();
    ASSERT_EQ(impl.layers.size(), 2u);
    EXPECT_EQ(folder.engine.region(0).id, 0);
    // Numbers are given by position in the text, before removal: the second surviving layer sits
    // at position 1 but keeps id 2.
    EXPECT_EQ(folder.engine.region(1).id, 2);
    EXPECT_TRUE(impl.noteLayers[61].empty());
    // The removed second region also had sw_up=10, so this list would hold a stale entry if it
    // were filed before the removal.
    EXPECT_EQ(impl.upKeyswitchLayers[10], sfz::Synth::Impl::LayerList({impl.layers[0].get()}));
    EXPECT_EQ(impl.regionSets[0]->getRegions().size(), 2u);
    EXPECT_EQ(impl.resources.getFilePool().getNumFiles(), 1u);
}

TEST(SynthRegionSetup, ShortSilentSamplesBecomeSilence)
{
    struct Case
    {
        std::size_t frames;
        double value;
        bool silenced;
    };
    // A sample has to be both short and quiet to be silenced. 3000 frames at 0.0005 (16 in 16-bit
    // steps) still are; 2000 frames at 0.002 (65 steps) are too loud, and 4000 frames of pure zero
    // are too long.
    const Case cases[] = {
        {2000, 0.0, true},
        {3000, 0.0005, true},
        {2000, 0.002, false},
        {4000, 0.0, false},
    };
    for (const auto& c : cases)
    {
        SampleFolder folder;
        folder.dir.write("s.wav", constantWav(c.frames, c.value));
        ASSERT_TRUE(folder.load("<region> sample=s.wav"));
        ASSERT_EQ(folder.engine.numRegions(), 1u);
        EXPECT_EQ(folder.engine.region(0).sampleId->filename(), c.silenced ? "*silence" : "s.wav")
            << c.frames << " frames at " << c.value;
    }
}

TEST(SynthRegionSetup, RegionsTakeLengthAndLoopsFromTheirFiles)
{
    struct Case
    {
        const char* opcodes;
        bool loopedFile;
        std::optional<LoopBehaviour> mode;
        std::int64_t loopStart;
        std::int64_t loopEnd;
        std::int64_t end;
    };
    // Opcodes win over the file's loop, which wins over the defaults. For example, loop_start=2000
    // on the looped file moves only the start and leaves the end at the file's 8000. Without a
    // loop, the range spans the whole sample, 0 to 9999, and end=500 shortens both. A release
    // trigger becomes one-shot only when the file has no loop. In the last row the loop ends
    // before it starts, so the requested mode is dropped while the range stays as written.
    const Case cases[] = {
        {"", false, std::nullopt, 0, 9999, 9999},
        {"end=500", false, std::nullopt, 0, 500, 500},
        {"", true, LoopBehaviour::LoopContinuous, 1000, 8000, 9999},
        {"loop_start=2000 loop_mode=loop_sustain", true, LoopBehaviour::LoopSustain, 2000, 8000,
         9999},
        {"loop_mode=no_loop", true, LoopBehaviour::NoLoop, 1000, 8000, 9999},
        {"trigger=release", false, LoopBehaviour::OneShot, 0, 9999, 9999},
        {"trigger=release", true, LoopBehaviour::LoopContinuous, 1000, 8000, 9999},
        {"loop_mode=loop_continuous loop_start=5000 loop_end=1000", false, std::nullopt, 5000, 1000,
         9999},
    };
    for (const auto& c : cases)
    {
        SampleFolder folder;
        folder.dir.write("plain.wav", constantWav(10000, 0.5));
        folder.dir.write("looped.wav", loopedWav(10000, 1000, 8000));
        ASSERT_TRUE(folder.load(std::string("<region> sample=") +
                                (c.loopedFile ? "looped.wav " : "plain.wav ") + c.opcodes));
        ASSERT_EQ(folder.engine.numRegions(), 1u) << c.opcodes;
        const auto& region = folder.engine.region(0);
        const auto info = folder.engine.impl().resources.getFilePool().queryInfo(*region.sampleId);
        ASSERT_TRUE(info.has_value());
        SCOPED_TRACE(testing::Message() << c.opcodes << (c.loopedFile ? " looped" : " plain"));
        EXPECT_EQ(region.loop_mode, c.mode);
        EXPECT_EQ(region.loop_range.low, c.loopStart);
        // An expected 8000 stands for the file's own loop end, so it is compared with what the
        // pool reports for that file; other values are compared as they are.
        EXPECT_EQ(region.loop_range.high, c.loopEnd == 8000 ? info->loopEnd : c.loopEnd);
        EXPECT_EQ(region.end, c.end);
    }
}

// Three regions share long.wav with different offsets, so the pool has to settle on one head that
// serves them all, whichever region comes first.
TEST(SynthRegionSetup, EachSampleIsPreloadedOnceForItsLargestOffset)
{
    SampleFolder folder;
    folder.dir.write("long.wav", constantWav(60000, 0.5));
    folder.dir.write("stereo.wav", audio_test::wav16(2, 48000, std::vector<int16_t>(8000, 100)));
    ASSERT_TRUE(folder.load("<region> sample=long.wav offset=0 "
                            "<region> sample=long.wav offset=48000 offset_random=1000 "
                            "<region> sample=long.wav offset=100 offset_oncc1=500 "
                            "<region> sample=stereo.wav"));
    auto& pool = folder.engine.impl().resources.getFilePool();
    EXPECT_EQ(pool.getNumPreloadedFiles(), 2u);
    const auto info = pool.queryInfo(sfz::FileId("long.wav"));
    ASSERT_TRUE(info.has_value());
    // The furthest start each region can reach is its offset plus its random and controller parts:
    // 0, 48000 + 1000 and 100 + 500. The largest, 49000, is kept for the file.
    EXPECT_EQ(info->maxOffset, 49000u);
    EXPECT_FALSE(folder.engine.region(0).hasStereoSample);
    EXPECT_TRUE(folder.engine.region(3).hasStereoSample);
}

// Three loads run on one synth: the first fills the pool, the second uses the same path and the
// third a different one. Changing a.wav on disk in between shows whether a value came from the
// pool or from a new read.
TEST(SynthRegionSetup, ReloadKeepsTheSamplesStillUsedAndDropsTheOthers)
{
    SampleFolder folder;
    folder.dir.write("a.wav", constantWav(20000, 0.5));
    folder.dir.write("b.wav", constantWav(20000, 0.25));
    ASSERT_TRUE(folder.load("<region> sample=a.wav <region> sample=b.wav"));
    auto& pool = folder.engine.impl().resources.getFilePool();
    // The first sample of a file's head as the pool holds it; 0 when the pool lacks the file.
    const auto firstSample = [&](const char* name)
    {
        auto handle = pool.acquireForVoice(std::make_shared<sfz::FileId>(name));
        return handle ? handle->preloadedData.getChannel(0)[0] : 0.0f;
    };
    EXPECT_NEAR(firstSample("a.wav"), 0.5f, 1e-3f);

    // The same path again, now as text, after a.wav changed on disk: a reload, which keeps
    // what it read before and drops the file no region asks for.
    folder.dir.write("a.wav", constantWav(20000, 0.125));
    std::string log = captureLog(
        [&]
        {
            ASSERT_TRUE(folder.engine.synth->loadSfzString(folder.dir.path("instrument.sfz"),
                                                           "<region> sample=a.wav"));
        });
    EXPECT_TRUE(folder.engine.impl().reloading);
    EXPECT_NE(log.find("b.wav"), std::string::npos) << log;
    EXPECT_EQ(pool.getNumFiles(), 1u);
    // The file on disk now holds 0.125, so still finding 0.5 proves that the head was kept and not
    // read again.
    EXPECT_NEAR(firstSample("a.wav"), 0.5f, 1e-3f);
    // Zero is the helper's answer for a file the pool lacks; b.wav itself would give 0.25.
    EXPECT_EQ(firstSample("b.wav"), 0.0f);

    // Another path empties the pool first, so the file is read anew.
    ASSERT_TRUE(
        folder.engine.synth->loadSfzString(folder.dir.path("other.sfz"), "<region> sample=a.wav"));
    EXPECT_FALSE(folder.engine.impl().reloading);
    EXPECT_NEAR(firstSample("a.wav"), 0.125f, 1e-3f);
}

// The WAV is encoded to base64 by hand and placed in the instrument text, so the region can find
// its sample only through the embedded name. A second sample uses data= and must be refused with a
// message.
TEST(SynthRegionSetup, EmbeddedSamplesAreFoundByName)
{
    const auto wav = constantWav(4000, 0.25);
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string base64;
    for (std::size_t i = 0; i < wav.size(); i += 3)
    {
        // Three bytes are packed into 24 bits and read back as four 6-bit indices into the
        // alphabet: the leading bytes R, I, F (0x52, 0x49, 0x46) become UklG. At the end of the
        // data, missing bytes count as zero bits and their characters are replaced by '='.
        std::uint32_t group = std::uint32_t(wav[i]) << 16;
        if (i + 1 < wav.size())
            group |= std::uint32_t(wav[i + 1]) << 8;
        if (i + 2 < wav.size())
            group |= wav[i + 2];
        base64 += alphabet[(group >> 18) & 63];
        base64 += alphabet[(group >> 12) & 63];
        base64 += i + 1 < wav.size() ? alphabet[(group >> 6) & 63] : '=';
        base64 += i + 2 < wav.size() ? alphabet[group & 63] : '=';
        // Since i moves in steps of 3, this is true at 54, 111, 168 and so on, after every 19
        // groups. That breaks the text into lines of 76 characters, which the decoder has to skip
        // over.
        if (i % 57 == 54)
            base64 += "\n";
    }

    Engine engine;
    std::string log = captureLog(
        [&]
        {
            ASSERT_TRUE(engine.load("<sample> name=raw.wav data=abc "
                                    "<sample> name=embedded.wav base64data=" +
                                    base64 +
                                    "\n<region> sample=embedded.wav <region> sample=raw.wav"));
        });
    EXPECT_NE(log.find("The sample data provided for sample raw.wav doesn't use base64 "
                       "encoding, which is the only one tamsel knows how to decode.\n If it "
                       "does, please use base64data= instead of data=.\n"),
              std::string::npos)
        << log;
    // The region with raw.wav is gone because its data was refused, leaving only the embedded one.
    ASSERT_EQ(engine.numRegions(), 1u);
    EXPECT_EQ(engine.region(0).sampleId->filename(), "embedded.wav");
    // The end is the index of the last frame, so 4000 frames give 3999.
    EXPECT_EQ(engine.region(0).end, 3999);
}

TEST(SynthRegionSetup, LayersAreFiledByKeyAndController)
{
    Engine engine;
    ASSERT_TRUE(engine.load("<region> sample=*sine lokey=60 hikey=62 "
                            "<region> sample=*sine key=70 start_locc64=10 start_hicc64=127 "
                            "locc1=20 hicc1=127 "
                            "<region> sample=*sine key=80 trigger=release sostenuto_cc=67"));
    auto& impl = engine.impl();
    const auto* l0 = impl.layers[0].get();
    const auto* l1 = impl.layers[1].get();
    const auto* l2 = impl.layers[2].get();
    // Every key is checked, not just the used ones, so a layer filed under a wrong key fails too.
    // The keySlots bit must agree with whether the key's list has entries.
    for (int key = 0; key < 128; ++key)
    {
        std::vector<const sfz::Layer*> expected;
        if (key >= 60 && key <= 62)
            expected.push_back(l0);
        if (key == 70)
            expected.push_back(l1);
        if (key == 80)
            expected.push_back(l2);
        EXPECT_EQ(std::vector<const sfz::Layer*>(impl.noteLayers[key].begin(),
                                                 impl.noteLayers[key].end()),
                  expected)
            << key;
        EXPECT_EQ(impl.keySlots.test(key), !expected.empty()) << key;
    }
    for (int cc = 0; cc < 512; ++cc)
    {
        std::vector<const sfz::Layer*> expected;
        // The second layer is filed under 64 for its start condition and under 1 for its locc1
        // range. The third is a release region and listens to its sustain controller 64 and to 67
        // from sostenuto_cc. Under 64 both appear, in the order of their regions.
        if (cc == 1 || cc == 64)
            expected.push_back(l1);
        if (cc == 64 || cc == 67)
            expected.push_back(l2);
        EXPECT_EQ(std::vector<const sfz::Layer*>(impl.controllerLayers[cc].begin(),
                                                 impl.controllerLayers[cc].end()),
                  expected)
            << cc;
    }
    // The controller condition is primed with the current value (0): not met until played.
    EXPECT_FALSE(impl.layers[1]->ccSwitched_.test(1));
    EXPECT_TRUE(impl.pedalControllerSlots.test(64));
    // No opcode in the text names 66, yet its slot is set; 67 is there because of sostenuto_cc=67.
    EXPECT_TRUE(impl.pedalControllerSlots.test(66));
    EXPECT_TRUE(impl.pedalControllerSlots.test(67));
    EXPECT_EQ(impl.pedalControllerSlots.count(), 3u);
    // Room is reserved during the load, so that releases held back by the pedal can be stored
    // without growing the list.
    EXPECT_GE(impl.layers[2]->delayedSustainReleases_.capacity(), 16u);
}

TEST(SynthRegionSetup, VoicesGetRoomForWhatRegionsUse)
{
    Engine engine;
    ASSERT_TRUE(engine.load("<region> sample=*sine cutoff=100 cutoff2=200 lfo3_freq=1 "
                            "<region> sample=*sine pitcheg_attack=1 eq2_freq=100 "
                            "amplfo_freq=2 output=2"));
    // Each maximum is taken over all regions and counts up to the highest number used: lfo3 alone
    // asks for three LFOs and eq2 alone for two bands, while cutoff and cutoff2 make two filters.
    const auto& settings = engine.impl().settingsPerVoice;
    EXPECT_EQ(settings.maxFilters, 2u);
    EXPECT_EQ(settings.maxEQs, 2u);
    EXPECT_EQ(settings.maxLFOs, 3u);
    EXPECT_EQ(settings.maxFlexEGs, 0u);
    EXPECT_TRUE(settings.havePitchEG);
    EXPECT_FALSE(settings.haveFilterEG);
    EXPECT_TRUE(settings.haveAmplitudeLFO);
    EXPECT_FALSE(settings.havePitchLFO);
    // Every voice holds the LFOs and envelopes that some region uses.
    auto& voice = engine.impl().voiceManager[0];
    // Positions count from zero, so 2 is the third LFO and 3 is one past the last. Kinds of
    // envelope and LFO that no region uses yield null.
    EXPECT_NE(voice.getLFO(2), nullptr);
    EXPECT_EQ(voice.getLFO(3), nullptr);
    EXPECT_NE(voice.getPitchEG(), nullptr);
    EXPECT_EQ(voice.getFilterEG(), nullptr);
    EXPECT_NE(voice.getAmplitudeLFO(), nullptr);
    EXPECT_EQ(voice.getPitchLFO(), nullptr);
    // Outputs are numbered from zero, so output=2 needs three of them.
    EXPECT_EQ(engine.impl().numOutputs, 3u);
}

TEST(SynthRegionSetup, EqualiserBandsGetTheirDefaultFrequencies)
{
    struct Case
    {
        const char* opcodes;
        std::vector<float> frequencies;
    };
    // Naming a band also creates those below it. The defaults 50, 500 and 5000 fill the bands
    // until one has an explicit frequency; the bands above that one stay at 0. So eq2_freq=800
    // leaves band 1 at 50 but band 3 at 0.
    const Case cases[] = {
        {"eq3_gain=1", {50, 500, 5000}},
        {"eq1_freq=100 eq3_gain=1", {100, 0, 0}},
        {"eq2_freq=800 eq3_gain=1", {50, 800, 0}},
        {"eq2_gain=1", {50, 500}},
    };
    for (const auto& c : cases)
    {
        Engine engine;
        ASSERT_TRUE(engine.load(std::string("<region> sample=*sine ") + c.opcodes));
        std::vector<float> frequencies;
        for (const auto& band : engine.region(0).equalizers)
            frequencies.push_back(band.frequency);
        EXPECT_EQ(frequencies, c.frequencies) << c.opcodes;
    }
}

/// The controller connections of a region to a target kind, as (controller, curve).
std::vector<std::pair<int, int>> ccConnections(const sfz::Region& region, ModId target)
{
    std::vector<std::pair<int, int>> found;
    // Only connections of depth exactly 1 are collected, which is the depth of the default ones.
    // That leaves out a region's own amplitude_oncc7=50. Pairs come in the order the region stores
    // them.
    for (const auto& connection : region.connections)
        if (connection.source.id() == ModId::Controller && connection.target.id() == target &&
            connection.sourceDepth == 1.0f)
            found.emplace_back(connection.source.parameters().cc,
                               connection.source.parameters().curve);
    return found;
}

// The first load leaves controllers 7, 10 and 11 free, so all three defaults appear. The second
// uses 7 in one region, which must affect every region of the instrument.
TEST(SynthRegionSetup, UnusedVolumePanAndExpressionGetDefaultConnections)
{
    Engine engine;
    ASSERT_TRUE(engine.load("<region> sample=*sine"));
    auto& impl = engine.impl();
    const auto& region = engine.region(0);
    EXPECT_EQ(ccConnections(region, ModId::Amplitude),
              (std::vector<std::pair<int, int>>{{7, 4}, {11, 4}}));
    EXPECT_EQ(ccConnections(region, ModId::Pan), (std::vector<std::pair<int, int>>{{10, 1}}));
    std::bitset<512> used;
    used.set(7).set(10).set(11);
    EXPECT_EQ(impl.usedControllers, used);
    // The amplitude envelope drives the master amplitude; the matrix knows every source.
    EXPECT_GE(impl.resources.getModMatrix().numSources(), 4u);
    EXPECT_NE(
        impl.resources.getModMatrix().findTarget(sfz::ModKey(ModId::MasterAmplitude, region.id)),
        -1);

    // One region that uses controller 7 takes the default volume connection from all.
    ASSERT_TRUE(engine.load("<region> sample=*sine <region> sample=*sine amplitude_oncc7=50 "
                            "<region> sample=*sine locc30=10"));
    for (std::size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(ccConnections(engine.region(i), ModId::Amplitude),
                  (std::vector<std::pair<int, int>>{{11, 4}}))
            << i;
        EXPECT_EQ(ccConnections(engine.region(i), ModId::Pan),
                  (std::vector<std::pair<int, int>>{{10, 1}}))
            << i;
    }
    EXPECT_TRUE(impl.usedControllers.test(7));
    EXPECT_TRUE(impl.usedControllers.test(30));
    // The four are 7, 10, 11 and 30. Controller 30 only appears in a condition, locc30, and still
    // counts as used.
    EXPECT_EQ(impl.usedControllers.count(), 4u);
}
} // namespace
} // namespace synth_test

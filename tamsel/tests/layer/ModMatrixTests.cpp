// ModMatrix: registration, connection, visiting and the setters, then the summed modulation a
// voice reads for its targets from generators whose output is known.
#include "tamsel/modulation/ModGenerator.h"
#include "tamsel/modulation/ModMatrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace sfz::test
{
namespace
{
/// Writes value(key, voice) + frame × slope and records every call.
class FakeGenerator : public ModGenerator
{
  public:
    // The log is borrowed and may be null, in which case calls leave no line. Several generators
    // can share one log, which then also shows the order in which the matrix reached them.
    explicit FakeGenerator(std::string name, std::vector<std::string>* log = nullptr)
        : name_(std::move(name)), log_(log)
    {
    }
    void setSampleRate(double sampleRate) override
    {
        // The cast to int keeps the line short: std::to_string of the double 48000.0 would give
        // "48000.000000".
        if (log_)
            log_->push_back(name_ + " rate " + std::to_string(static_cast<int>(sampleRate)));
    }
    void setSamplesPerBlock(unsigned count) override
    {
        if (log_)
            log_->push_back(name_ + " block " + std::to_string(count));
    }
    // The line names the voice and the delay but not the key, so a generator registered under two
    // keys logs two equal lines for one voice start.
    void init(const ModKey&, int voiceId, unsigned delay) override
    {
        if (log_)
            log_->push_back(name_ + " init " + std::to_string(voiceId) + "@" +
                            std::to_string(delay));
    }
    // A negative voice adds nothing, so a source without a voice gives the same values as voice 0.
    // With base 0.5, slope 0.25, N 1 and voice 3, frame 2 is 0.5 + 1 + 30 + 0.5 = 32.
    void generate(const ModKey& key, int voiceId, std::span<float> buffer) override
    {
        ++generated;
        lastVoice = voiceId;
        lastSize = buffer.size();
        for (std::size_t i = 0; i < buffer.size(); ++i)
            buffer[i] = base + static_cast<float>(key.parameters().N) +
                        10.0f * static_cast<float>(voiceId < 0 ? 0 : voiceId) +
                        slope * static_cast<float>(i);
    }

    float base{0.0f};
    float slope{0.0f};
    int generated{0};
    // Starts at -2 because -1 is a value the matrix really passes, for a source that is not tied
    // to a voice.
    int lastVoice{-2};
    std::size_t lastSize{0};

  private:
    std::string name_;
    std::vector<std::string>* log_;
};

// Collects the keys in visiting order and asks to stop once it holds `count` of them.
class StopAfter : public ModMatrix::KeyVisitor
{
  public:
    explicit StopAfter(int count) : count_(count) {}
    bool visit(const ModKey& key) override
    {
        // The key is stored before the count is tested, so the key that ends the visit is in
        // `seen` too. With a count of 2 the first call compares 1 < 2 and goes on, the second
        // compares 2 < 2 and stops.
        seen.push_back(key);
        return static_cast<int>(seen.size()) < count_;
    }
    std::vector<ModKey> seen;

  private:
    int count_;
};

TEST(SfzModMatrix, RegistrationAndVisiting)
{
    ModMatrix matrix;
    FakeGenerator generator("g");
    const ModKey cc7 = ModKey::createCC(7, 0, 0, 0.0f);
    const ModKey lfo = ModKey(ModId::LFO, 2, 1);
    // Differs from `lfo` in its region alone, which is enough to make it a separate source.
    const ModKey lfoOtherRegion = ModKey(ModId::LFO, 3, 1);

    EXPECT_EQ(matrix.registerSource(cc7, &generator), 0);
    EXPECT_EQ(matrix.registerSource(lfo, &generator), 1);
    // Registering a known key again returns its first index and uses up no new one, so the next
    // new key gets 2.
    EXPECT_EQ(matrix.registerSource(cc7, &generator), 0);
    EXPECT_EQ(matrix.registerSource(lfoOtherRegion, &generator), 2);
    EXPECT_EQ(matrix.registerSource(ModKey::createCC(7, 1, 0, 0.0f), &generator), 3);
    // An undefined key and a null generator are both refused with -1. The count of 4 below shows
    // that neither refusal left an entry behind.
    EXPECT_EQ(matrix.registerSource(ModKey{}, &generator), -1);
    EXPECT_EQ(matrix.registerSource(ModKey(ModId::AmpEG, 0), nullptr), -1);
    EXPECT_EQ(matrix.numSources(), 4u);

    EXPECT_EQ(matrix.registerTarget(ModKey(ModId::Volume, 2)), 0);
    EXPECT_EQ(matrix.registerTarget(ModKey(ModId::Pan, 2)), 1);
    EXPECT_EQ(matrix.registerTarget(ModKey(ModId::Volume, 2)), 0);
    EXPECT_EQ(matrix.registerTarget(ModKey{}), -1);

    EXPECT_TRUE(matrix.connect(0, 1, 0.5f));
    // Sources 0 to 3 and targets 0 and 1 exist here, so 4 and 2 are each one past the end. The -1
    // is what a refused registration returns, so connect has to turn it down as well.
    EXPECT_FALSE(matrix.connect(4, 0, 1.0f));
    EXPECT_FALSE(matrix.connect(0, 2, 1.0f));
    EXPECT_FALSE(matrix.connect(-1, 0, 1.0f));

    StopAfter all(100);
    EXPECT_TRUE(matrix.visitSources(all));
    ASSERT_EQ(all.seen.size(), 4u);
    EXPECT_EQ(all.seen[0], cc7);
    EXPECT_EQ(all.seen[2], lfoOtherRegion);
    StopAfter two(2);
    // The result tells whether the visit ran to its end: false here because the visitor stopped it
    // at the second of four keys.
    EXPECT_FALSE(matrix.visitSources(two));
    EXPECT_EQ(two.seen.size(), 2u);

    matrix.clear();
    EXPECT_EQ(matrix.numSources(), 0u);
    EXPECT_EQ(matrix.numTargets(), 0u);
    StopAfter none(1);
    // With no sources the visitor is not called, so even one that would stop at its first key
    // leaves the result true.
    EXPECT_TRUE(matrix.visitSources(none));
    EXPECT_TRUE(none.seen.empty());
    // Indices start again from 0 after clear(), so an index kept from before it may now mean
    // another source.
    EXPECT_EQ(matrix.registerSource(lfo, &generator), 0);
}

TEST(SfzModMatrix, SettersReachGeneratorsOnlyOnChange)
{
    std::vector<std::string> log;
    FakeGenerator a("a", &log), b("b", &log);
    ModMatrix matrix;
    matrix.registerSource(ModKey(ModId::AmpEG, 0), &a);
    matrix.registerSource(ModKey(ModId::PitchEG, 0), &b);

    matrix.setSampleRate(48000.0);
    matrix.setSampleRate(48000.0);
    // NaN compares unequal to everything, itself included, so a test for change alone would let it
    // through. The expected log has no line for it.
    matrix.setSampleRate(std::nan(""));
    matrix.setSamplesPerBlock(256);
    matrix.setSamplesPerBlock(256);
    matrix.setSampleRate(44100.0);
    // Each real change reaches a before b, the order of registration. The repeated 48000 and 256
    // add nothing, which leaves six lines for six calls.
    EXPECT_EQ(log, (std::vector<std::string>{"a rate 48000", "b rate 48000", "a block 256",
                                             "b block 256", "a rate 44100", "b rate 44100"}));
    EXPECT_EQ(matrix.getSampleRate(), 44100.0);
    EXPECT_EQ(matrix.getSamplesPerBlock(), 256u);
}

// Gives each test a matrix with rate and block size already set, and three generators that write
// zeros for voice 0 and N 0 until a test changes base or slope.
struct MatrixFixture : ::testing::Test
{
    static constexpr unsigned block{16};
    ModMatrix matrix;
    FakeGenerator controller{"cc"};
    FakeGenerator lfo{"lfo"};
    FakeGenerator envelope{"eg"};

    void SetUp() override
    {
        matrix.setSampleRate(48000.0);
        matrix.setSamplesPerBlock(block);
    }
};

TEST_F(MatrixFixture, SumsConnectionsWithDepths)
{
    controller.base = 0.5f;
    lfo.slope = 0.25f;
    const int cc = matrix.registerSource(ModKey::createCC(1, 0, 0, 0.0f), &controller);
    const int lfoIndex = matrix.registerSource(ModKey(ModId::LFO, 0, 0), &lfo);
    const int pitch = matrix.registerTarget(ModKey(ModId::Pitch, 0));
    const int unused = matrix.registerTarget(ModKey(ModId::Pan, 0));
    // The last argument is a second depth, scaled by the third argument of beginVoice. With 0.5
    // there, this connection has a depth of 100 + 50 × 0.5 = 125.
    ASSERT_TRUE(matrix.connect(cc, pitch, 100.0f, {}, 50.0f));
    ASSERT_TRUE(matrix.connect(lfoIndex, pitch, 1.0f));
    ASSERT_TRUE(matrix.connect(lfoIndex, pitch, 2.0f)); // updates, does not add
    matrix.init();

    matrix.beginCycle(8);
    matrix.beginVoice(0, 0, 0.5f);
    const float* out = matrix.getModulation(pitch);
    ASSERT_NE(out, nullptr);
    // The controller gives 0.5 × 125 = 62.5 on each frame and the LFO adds 2 × 0.25 × i, so frame
    // 4 is 64.5. Had the second LFO connection been added to the first, the factor would be 3
    // instead of 2.
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(out[i], 0.5f * (100.0f + 50.0f * 0.5f) + 2.0f * 0.25f * i) << i;
    // The generator is handed the length of the cycle, 8, and not the block size of 16.
    EXPECT_EQ(lfo.lastSize, 8u);
    // Null means that there is no modulation to apply. It comes back both for a registered target
    // without connections and for an index that does not exist, so a reader must test the pointer.
    EXPECT_EQ(matrix.getModulation(unused), nullptr);
    EXPECT_EQ(matrix.getModulation(99), nullptr);
    matrix.endVoice();
    matrix.endCycle();
}

// A controller's output is made once in a cycle and reused by its voices, while an envelope's is
// made anew for each voice.
TEST_F(MatrixFixture, SharedSourcesOncePerCyclePerVoiceSourcesPerVoice)
{
    const int cc = matrix.registerSource(ModKey::createCC(1, 0, 0, 0.0f), &controller);
    const int eg = matrix.registerSource(ModKey(ModId::AmpEG, 0), &envelope);
    const int volume = matrix.registerTarget(ModKey(ModId::Volume, 0));
    matrix.connect(cc, volume, 1.0f);
    matrix.connect(eg, volume, 1.0f);
    matrix.init();

    matrix.beginCycle(block);
    for (int voice : {1, 2, 3})
    {
        matrix.beginVoice(voice, 0, 1.0f);
        const float* out = matrix.getModulation(volume);
        ASSERT_NE(out, nullptr);
        EXPECT_FLOAT_EQ(out[0], 10.0f * voice); // the controller sees no voice
        matrix.getModulation(volume);           // a second read reuses the result
        EXPECT_EQ(envelope.lastVoice, voice);
        matrix.endVoice();
    }
    matrix.endCycle();
    // One call for three voices, made with -1 as the voice. The envelope has three calls although
    // each voice read the target twice.
    EXPECT_EQ(controller.generated, 1);
    EXPECT_EQ(controller.lastVoice, -1);
    EXPECT_EQ(envelope.generated, 3);

    matrix.beginCycle(block);
    matrix.beginVoice(1, 0, 1.0f);
    matrix.getModulation(volume);
    // A new cycle drops the shared output, so the first read in it runs the controller again.
    EXPECT_EQ(controller.generated, 2);
}

TEST_F(MatrixFixture, DepthModulationAndMasterAmplitude)
{
    envelope.base = 0.5f;
    lfo.base = 0.25f;
    const int eg = matrix.registerSource(ModKey(ModId::Envelope, 0, 0), &envelope);
    const int lfoIndex = matrix.registerSource(ModKey(ModId::LFO, 0, 0), &lfo);
    const ModKey cutoffKey(ModId::FilCutoff, 0, 0);
    const ModKey depthKey = ModKey::getSourceDepthKey(ModKey(ModId::Envelope, 0, 0), cutoffKey);
    // An undefined key would be refused by registerTarget, and the depth connection below would
    // then have no target.
    ASSERT_TRUE(depthKey.isDefined());
    const int cutoff = matrix.registerTarget(cutoffKey);
    const int depth = matrix.registerTarget(depthKey);
    // The depth of this connection is itself a target. Reading the cutoff therefore needs the
    // modulation of `depthKey`, which the LFO feeds through the next connection.
    matrix.connect(eg, cutoff, 1000.0f, depthKey);
    matrix.connect(lfoIndex, depth, 400.0f);

    const int master = matrix.registerTarget(ModKey(ModId::MasterAmplitude, 0));
    matrix.connect(eg, master, 1.0f);
    matrix.connect(lfoIndex, master, 2.0f);
    matrix.init();

    matrix.beginCycle(4);
    matrix.beginVoice(0, 0, 1.0f);
    // The LFO adds 0.25 × 400 = 100 to the fixed depth of 1000, so the envelope's 0.5 becomes 550.
    EXPECT_FLOAT_EQ(matrix.getModulation(cutoff)[3], 0.5f * (1000.0f + 0.25f * 400.0f));
    // Sources of this target multiply: 0.5 × (0.25 × 2) = 0.25. A sum would give 1.
    EXPECT_FLOAT_EQ(matrix.getModulation(master)[0], 0.5f * (0.25f * 2.0f));
}

// Targets that multiply and have equal connections from shared sources may return one and the same
// block. This holds regions 0 to 2 to the same pointer and region 3, whose depth differs, to
// another.
TEST_F(MatrixFixture, RegionsUnderTheSameControllersShareOneBlockPerCycle)
{
    controller.slope = 0.125f;
    const int cc = matrix.registerSource(ModKey::createCC(7, 0, 0, 0.0f), &controller);
    std::vector<int> amplitudes;
    for (int region = 0; region < 4; ++region)
    {
        amplitudes.push_back(matrix.registerTarget(ModKey(ModId::Amplitude, region)));
        matrix.connect(cc, amplitudes.back(), region == 3 ? 0.5f : 1.0f);
    }
    // The same connection into a target that sums rather than multiplies.
    const int pan = matrix.registerTarget(ModKey(ModId::Pan, 0));
    matrix.connect(cc, pan, 1.0f);
    matrix.init();

    for (int cycle = 0; cycle < 2; ++cycle)
    {
        // The new base shows that a shared block is not carried over into the next cycle.
        controller.base = cycle == 0 ? 0.5f : 0.75f;
        matrix.beginCycle(block);
        for (int region = 0; region < 4; ++region)
        {
            matrix.beginVoice(region, region, 1.0f);
            const float* out = matrix.getModulation(amplitudes[static_cast<std::size_t>(region)]);
            ASSERT_NE(out, nullptr);
            const float depth = region == 3 ? 0.5f : 1.0f;
            // The comparison is exact, which works because all factors are multiples of 1/8 or
            // powers of two. In the first cycle, frame 4 of region 3 is (0.5 + 0.5) × 0.5 = 0.5.
            for (unsigned i = 0; i < block; ++i)
                ASSERT_EQ(out[i],
                          1.0f * ((controller.base + 0.125f * static_cast<float>(i)) * depth))
                    << region << " " << i;
            // Region 0's target is read here from within another region's voice, and for regions 1
            // and 2 it has to be the very block they were given.
            EXPECT_EQ(out == matrix.getModulation(amplitudes[0]), region < 3) << region;
            // The slope makes the frames differ, so the block must not be reported as constant,
            // and its last frame must be read from the end of the block.
            EXPECT_FALSE(matrix.isConstantBlock(amplitudes[static_cast<std::size_t>(region)]));
            EXPECT_EQ(matrix.getModulationAtLastFrame(amplitudes[static_cast<std::size_t>(region)]),
                      out[block - 1]);
            matrix.endVoice();
        }
        matrix.beginVoice(0, 0, 1.0f);
        // A sum starts from 0 where a product starts from 1. Frame 1 of the first cycle is 0.5 +
        // 0.125 = 0.625.
        EXPECT_EQ(matrix.getModulation(pan)[1], 0.0f + (controller.base + 0.125f) * 1.0f);
        matrix.endVoice();
        matrix.endCycle();
    }
    // Ten voice passes over two cycles need just two runs of the controller.
    EXPECT_EQ(controller.generated, 2);
}

TEST_F(MatrixFixture, LongCycleStaysInsideBuffersAndResizeFollows)
{
    const int eg = matrix.registerSource(ModKey(ModId::AmpEG, 0), &envelope);
    const int amplitude = matrix.registerTarget(ModKey(ModId::Amplitude, 0));
    matrix.connect(eg, amplitude, 1.0f);
    matrix.init();

    // Asks for 64 frames where the buffers hold 16. The generator then gets 16, so a caller may
    // read no more than that from the result.
    matrix.beginCycle(block * 4);
    matrix.beginVoice(0, 0, 1.0f);
    ASSERT_NE(matrix.getModulation(amplitude), nullptr);
    EXPECT_EQ(envelope.lastSize, block);

    // The size changes while a cycle and a voice are still open and without another init().
    // Beginning the cycle and the voice again is enough to get 64 frames.
    matrix.setSamplesPerBlock(block * 4);
    matrix.beginCycle(block * 4);
    matrix.beginVoice(0, 0, 1.0f);
    // Set after beginVoice on purpose: the last frame can be 63 only if the envelope runs when its
    // target is read.
    envelope.slope = 1.0f;
    EXPECT_FLOAT_EQ(matrix.getModulation(amplitude)[block * 4 - 1], block * 4 - 1.0f);
}

// The call has to find the sources of one region whatever the stage, so nothing may depend on
// init() having run or on sources being registered in region order.
TEST(SfzModMatrix, VoiceStartReachesOnlyItsRegionsSources)
{
    // Before init, after init, and with a source registered after init.
    for (int stage : {0, 1, 2})
    {
        SCOPED_TRACE(stage);
        std::vector<std::string> log;
        FakeGenerator region0("r0", &log), region1("r1", &log), late("late", &log),
            shared("cc", &log);
        ModMatrix matrix;
        // Region 1 comes first and again last, with region 0 and a controller between, so its
        // sources do not lie side by side. Both use the same generator, hence the two equal lines
        // expected below.
        matrix.registerSource(ModKey(ModId::AmpEG, 1), &region1);
        matrix.registerSource(ModKey(ModId::AmpEG, 0), &region0);
        matrix.registerSource(ModKey::createCC(1, 0, 0, 0.0f), &shared);
        matrix.registerSource(ModKey(ModId::PitchEG, 1), &region1);
        if (stage >= 1)
            matrix.init();
        if (stage == 2)
            matrix.registerSource(ModKey(ModId::FilEG, 1), &late);
        matrix.initVoice(5, 1, 12);
        matrix.initVoice(6, 7, 0); // a region without sources
        std::vector<std::string> expected{"r1 init 5@12", "r1 init 5@12"};
        // The late source follows the two older ones, as it does in registration order.
        if (stage == 2)
            expected.push_back("late init 5@12");
        EXPECT_EQ(log, expected);
    }
}

/// Writes 4 × region + voice + N / 4 + the modulation of the region's LFO-frequency target,
/// when `matrix` is set (as an LFO reads its frequency modulation while it runs).
class RegionGenerator : public ModGenerator
{
  public:
    explicit RegionGenerator(ModMatrix* matrix = nullptr) : matrix_(matrix) {}
    // Region 2, voice 3 and N 1 give 8 + 3 + 0.25 = 11.25. The region is not clamped as the voice
    // is: region -1 without a voice gives -4, the value expected from the shared controller.
    static float valueOf(int region, int voice, int n)
    {
        return 4.0f * static_cast<float>(region) + static_cast<float>(voice < 0 ? 0 : voice) +
               0.25f * static_cast<float>(n);
    }
    // Reads the matrix from inside a call made by the matrix, so the nested result must stay
    // intact while this buffer is filled. A null result counts as no frequency modulation.
    void generate(const ModKey& key, int voiceId, std::span<float> buffer) override
    {
        const float* frequency = matrix_ ? matrix_->getModulation(matrix_->findTarget(
                                               ModKey(ModId::LFOFrequency, key.region(), 0)))
                                         : nullptr;
        for (std::size_t i = 0; i < buffer.size(); ++i)
            buffer[i] = valueOf(key.region(), voiceId, key.parameters().N) +
                        (frequency ? frequency[i] : 0.0f);
    }

  private:
    ModMatrix* matrix_;
};

TEST(SfzModMatrix, ManyRegionsKeepEveryVoicesModulationApart)
{
    constexpr int numRegions = 300;
    constexpr unsigned frames = 32;
    ModMatrix matrix;
    matrix.setSamplesPerBlock(frames);
    RegionGenerator envelopes;
    RegionGenerator lfos(&matrix);
    RegionGenerator controller;
    const int cc = matrix.registerSource(ModKey::createCC(1, 0, 0, 0.0f), &controller);
    for (int r = 0; r < numRegions; ++r)
    {
        const int eg = matrix.registerSource(ModKey(ModId::AmpEG, r), &envelopes);
        const int flex = matrix.registerSource(ModKey(ModId::Envelope, r, 1), &envelopes);
        const int lfo = matrix.registerSource(ModKey(ModId::LFO, r, 2), &lfos);
        const ModKey pitch(ModId::Pitch, r);
        const ModKey depth = ModKey::getSourceDepthKey(ModKey(ModId::LFO, r, 2), pitch);
        matrix.connect(eg, matrix.registerTarget(ModKey(ModId::Volume, r)), 1.0f);
        // The depth is 1 plus the modulation of `depth`, which the flex envelope feeds. Reading a
        // pitch thus runs the LFO, its frequency target and the depth target.
        matrix.connect(lfo, matrix.registerTarget(pitch), 1.0f, depth);
        matrix.connect(flex, matrix.registerTarget(depth), 1.0f);
        matrix.connect(cc, matrix.registerTarget(ModKey(ModId::LFOFrequency, r, 0)), 2.0f);
        matrix.connect(cc, matrix.registerTarget(ModKey(ModId::Pan, r)), 1.0f);
        matrix.registerTarget(ModKey(ModId::Width, r)); // never connected
    }
    matrix.init();

    // For region 17 and voice 3 the LFO gives 71.5 + 2 × -4 = 63.5 and the depth is 1 + 71.25, so
    // the pitch is 63.5 × 72.25 = 4587.875. The volume is 71 and the pan -4.
    const auto expectVoice = [&](int r, int voice, const char* when)
    {
        SCOPED_TRACE(std::string(when) + " region " + std::to_string(r));
        const float egValue = RegionGenerator::valueOf(r, voice, 0);
        const float panValue = RegionGenerator::valueOf(-1, -1, 0);
        const float lfoValue = RegionGenerator::valueOf(r, voice, 2) + 2.0f * panValue;
        const float depthValue = RegionGenerator::valueOf(r, voice, 1);
        const float* volume = matrix.getModulation(matrix.findTarget(ModKey(ModId::Volume, r)));
        const float* pitch = matrix.getModulation(matrix.findTarget(ModKey(ModId::Pitch, r)));
        const float* pan = matrix.getModulation(matrix.findTarget(ModKey(ModId::Pan, r)));
        ASSERT_TRUE(volume && pitch && pan);
        EXPECT_EQ(matrix.getModulation(matrix.findTarget(ModKey(ModId::Width, r))), nullptr);
        for (unsigned i = 0; i < frames; ++i)
        {
            ASSERT_FLOAT_EQ(volume[i], egValue) << i;
            ASSERT_FLOAT_EQ(pitch[i], lfoValue * (1.0f + depthValue)) << i;
            ASSERT_FLOAT_EQ(pan[i], panValue) << i;
        }
    };

    for (int cycle = 0; cycle < 2; ++cycle)
    {
        matrix.beginCycle(frames);
        for (int r : {0, 299, 17, 150})
        {
            // Regions 17 and 150 both come to voice 3 in the first cycle, so a result kept by
            // voice number alone would show up in the wrong region.
            const int voice = r % 7 + cycle;
            matrix.beginVoice(voice, r, 1.0f);
            expectVoice(r, voice, "first read");
            // A read of another region's target inside this voice may find no room, but
            // whatever it returns is that region's value and leaves this voice's own intact.
            const int other = (r + 1) % numRegions;
            // The other region is computed with the current voice number: inside region 17 with
            // voice 3, region 18 gives 72 + 3 = 75. For region 299 the neighbour wraps to 0.
            if (const float* foreign =
                    matrix.getModulation(matrix.findTarget(ModKey(ModId::Volume, other))))
            {
                EXPECT_FLOAT_EQ(foreign[frames - 1], RegionGenerator::valueOf(other, voice, 0));
            }
            expectVoice(r, voice, "second read");
            matrix.endVoice();
        }
        matrix.endCycle();
    }

    // A larger block keeps the results whole.
    matrix.setSamplesPerBlock(frames * 4);
    matrix.beginCycle(frames * 4);
    matrix.beginVoice(3, 42, 1.0f);
    const float* volume = matrix.getModulation(matrix.findTarget(ModKey(ModId::Volume, 42)));
    ASSERT_NE(volume, nullptr);
    // Frame 127 lies past the old 32 frames and must hold 4 × 42 + 3 = 171.
    EXPECT_FLOAT_EQ(volume[frames * 4 - 1], RegionGenerator::valueOf(42, 3, 0));
}
} // namespace
} // namespace sfz::test

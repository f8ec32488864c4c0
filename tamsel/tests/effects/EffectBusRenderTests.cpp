// Effect buses at render time: sends into the inputs, the chain (or a copy) from inputs to
// outputs, and the mix into the main output and the mix, measured on rendered signals.
#include "tamsel/effects/EffectBus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
/// Multiplies by a fixed factor and counts its calls and state resets.
class ScaleEffect final : public sfz::Effect
{
  public:
    explicit ScaleEffect(float factor) : factor_(factor) {}
    void init(double sampleRate) override { sampleRate_ = sampleRate; }
    void setSamplesPerBlock(int samplesPerBlock) override { samplesPerBlock_ = samplesPerBlock; }
    void clear() override { ++clears_; }
    // Overwrites the outputs instead of adding to them. The loop follows the output's channel
    // count, so the inputs need at least as many channels and at least `frames` samples in each.
    void process(sfz::AudioSpan<const float> inputs, sfz::AudioSpan<float> outputs,
                 unsigned frames) override
    {
        ++calls_;
        for (std::size_t c = 0; c < outputs.getNumChannels(); ++c)
            for (unsigned i = 0; i < frames; ++i)
                outputs.getChannel(c)[i] = factor_ * inputs.getChannel(c)[i];
    }

    // Public so that a test can read them through a pointer or reference kept after the bus has
    // taken ownership.
    float factor_;
    double sampleRate_{0.0};
    int samplesPerBlock_{0};
    int clears_{0};
    int calls_{0};
};

// Two sample vectors of equal length. `span()` points into them without copying, so the object
// must outlive the spans it gives out.
struct Stereo
{
    explicit Stereo(std::size_t frames, float left = 0.0f, float right = 0.0f)
        : l(frames, left), r(frames, right)
    {
    }
    sfz::AudioSpan<float> span() { return sfz::AudioSpan<float>({l.data(), r.data()}, l.size()); }
    std::vector<float> l;
    std::vector<float> r;
};

TEST(EffectBusRender, SendsProcessAndMixScaleTheSignal)
{
    struct Case
    {
        std::vector<float> effects; ///< factors of the chain
        float gainToMain;
        float gainToMix;
        float main; ///< expected main output for an input of 1 sent at 0.5
        float mix;
    };
    // Each expected value is send gain times the chain's factors times the output gain. For the
    // third row, 0.5 * 2 * 3 = 3 enters the mix stage, and a main gain of 0.5 makes it 1.5, while
    // a mix gain of 0 leaves nothing there.
    const Case cases[] = {
        {{}, 1.0f, 0.0f, 0.5f, 0.0f},           // no effect: a copy
        {{2.0f}, 1.0f, 0.5f, 1.0f, 0.5f},       // one effect
        {{2.0f, 3.0f}, 0.5f, 0.0f, 1.5f, 0.0f}, // effects in series
        {{2.0f}, 0.0f, 0.0f, 0.0f, 0.0f},       // both gains 0: a copy that reaches nothing
    };
    for (const auto& c : cases)
    {
        sfz::EffectBus bus;
        bus.setSamplesPerBlock(64);
        // Non-owning: the bus holds the effects, and both live until the end of this iteration.
        std::vector<ScaleEffect*> chain;
        for (float factor : c.effects)
        {
            auto effect = std::make_unique<ScaleEffect>(factor);
            chain.push_back(effect.get());
            bus.addEffect(std::move(effect));
        }
        bus.setGainToMain(c.gainToMain);
        bus.setGainToMix(c.gainToMix);

        // The right channel is the negated left, so swapped or merged channels would fail the
        // checks below.
        Stereo voice(64, 1.0f, -1.0f);
        bus.clear(64);
        bus.addToInputs(voice.span(), 0.5f, 64);
        // A send at gain 0 has to leave the sum from the first send unchanged.
        bus.addToInputs(voice.span(), 0.0f, 64);
        bus.process(64);
        // Main starts at 0.25 to show that the bus adds to what is already there; the expectations
        // below carry that offset.
        Stereo main(64, 0.25f, 0.25f), mix(64);
        bus.mixOutputsTo(main.span(), mix.span(), 64);

        for (std::size_t i = 0; i < 64; ++i)
        {
            ASSERT_FLOAT_EQ(main.l[i], 0.25f + c.main) << i;
            ASSERT_FLOAT_EQ(main.r[i], 0.25f - c.main) << i;
            ASSERT_FLOAT_EQ(mix.l[i], c.mix) << i;
            ASSERT_FLOAT_EQ(mix.r[i], -c.mix) << i;
        }
        // With both gains at 0 the chain is expected not to run at all, hence zero calls instead
        // of one.
        const bool ran = !c.effects.empty() && (c.gainToMain != 0.0f || c.gainToMix != 0.0f);
        for (const auto* effect : chain)
            EXPECT_EQ(effect->calls_, ran ? 1 : 0);
    }
}

TEST(EffectBusRender, SettingsReachTheEffectsAndClearingForgetsTheBlock)
{
    sfz::EffectBus bus;
    auto owned = std::make_unique<ScaleEffect>(1.0f);
    // Taken before the move; the effect stays at the same address when its `unique_ptr` changes
    // hands.
    ScaleEffect& effect = *owned;
    bus.addEffect(std::move(owned));
    bus.setSampleRate(96000.0);
    bus.setSamplesPerBlock(256);
    EXPECT_EQ(effect.sampleRate_, 96000.0);
    EXPECT_EQ(effect.samplesPerBlock_, 256);
    EXPECT_EQ(bus.getInputs().getNumFrames(), 256u);
    EXPECT_EQ(bus.getOutputs().getNumFrames(), 256u);
    bus.clearEffects();
    EXPECT_EQ(effect.clears_, 1);

    Stereo voice(256, 1.0f, 1.0f);
    bus.addToInputs(voice.span(), 1.0f, 256);
    bus.addToInputs(voice.span(), 1.0f, 256);
    // Two sends of 1 at gain 1 give 2, checked on the last frame to cover the full block.
    EXPECT_EQ(bus.getInputs().getChannel(1)[255], 2.0f) << "sends add up";
    // Clears frames 0 to 127 of 256, so frame 128 is the first to keep its sum of 2.
    bus.clear(128);
    EXPECT_EQ(bus.getInputs().getChannel(0)[127], 0.0f);
    EXPECT_EQ(bus.getInputs().getChannel(0)[128], 2.0f) << "only the block's frames are cleared";
}
} // namespace

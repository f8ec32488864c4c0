// Effect-bus storage: a new bus, and the bus owning and destroying its effects.
#include "tamsel/effects/EffectBus.h"
#include "tamsel/effects/ResonantArray.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
// Appends its number to the caller's vector when destroyed. The vector is held by reference and
// must outlive every effect that writes to it.
class RecordingEffect final : public sfz::Effect
{
  public:
    RecordingEffect(int number, std::vector<int>& destroyed)
        : number_(number), destroyed_(destroyed)
    {
    }
    ~RecordingEffect() override { destroyed_.push_back(number_); }
    void init(double) override {}
    void setSamplesPerBlock(int) override {}
    void clear() override {}
    void process(sfz::AudioSpan<const float>, sfz::AudioSpan<float>, unsigned) override {}

  private:
    int number_;
    std::vector<int>& destroyed_;
};
} // namespace

TEST(EffectBus, NewBusHasZeroStereoBuffersNoEffectAndZeroGains)
{
    sfz::EffectBus bus;
    EXPECT_EQ(bus.numEffects(), 0u);
    // An index past the end of the chain yields null, which holds for index 0 on an empty bus.
    EXPECT_EQ(bus.effectAt(0), nullptr);
    EXPECT_EQ(bus.getGainToMain(), 0.0f);
    EXPECT_EQ(bus.getGainToMix(), 0.0f);
    // The list holds pointers, so the bus's own buffers are examined, not copies. The channel
    // count is asserted first because the loop below reads channels 0 and 1.
    for (auto* buffer : {&bus.getInputs(), &bus.getOutputs()})
    {
        ASSERT_EQ(buffer->getNumChannels(), 2u);
        ASSERT_EQ(buffer->getNumFrames(), 1024u);
        for (std::size_t c = 0; c < 2; ++c)
        {
            for (float sample : buffer->getConstSpan(c))
                ASSERT_EQ(sample, 0.0f);
        }
    }
}

TEST(EffectBus, DestroysItsEffectsInChainOrder)
{
    std::vector<int> destroyed;
    {
        // The inner scope ends the bus's life before the order is checked, while `destroyed` is
        // still alive to receive the numbers.
        sfz::EffectBus bus;
        for (int k = 0; k < 3; ++k)
            bus.addEffect(std::make_unique<RecordingEffect>(k, destroyed));
        EXPECT_EQ(bus.numEffects(), 3u);
        EXPECT_NE(bus.effectAt(2), nullptr);
        EXPECT_TRUE(destroyed.empty());
    }
    EXPECT_EQ(destroyed, (std::vector<int>{0, 1, 2}));
}

TEST(EffectBus, ScalarResonatorBankStartsEmpty)
{
    std::unique_ptr<sfz::fx::ResonantArray> bank = std::make_unique<sfz::fx::ResonantArrayScalar>();
    // The cast is unchecked and valid only because `bank` was created as this type on the line
    // above.
    const auto& scalar = static_cast<const sfz::fx::ResonantArrayScalar&>(*bank);
    EXPECT_EQ(scalar.resonators(), nullptr);
    EXPECT_EQ(scalar.numResonators(), 0u);
}

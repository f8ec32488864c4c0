// The voice-effect adapter and its host configuration: the services an effect reaches through
// the configuration, the adapter's forwarding (defaults, metadata, initialisation, mono paths)
// and the warning for a parameter without a text form.
#include "dsp/StaticTables.h"
#include "dsp/processor/ProcessorImplementations.h"
#include "dsp/processor/ProcessorStorage.h"
#include "utils/Logging.h"

#include <nxa/voice_effects/core/VoiceEffectTemplateBase.h>

#include <gtest/gtest.h>

#include <cmath>

namespace voice_effect_adapter_test
{
using namespace klvn::dsp::processor;
using nxa::basic_blocks::params::ParamMetaData;

// A test effect: doubles its input by float 0, tells its tempo ratio through float 1.
template <typename C> struct ProbeEffect : nxa::voice_effects::core::VoiceEffectTemplateBase<C>
{
    using Config = C;
    bool keytrack{false};
    int inits{0};
    float lastPitchSetUp{0.f};

    ParamMetaData paramAt(int i) const
    {
        if (i == 1)
            return ParamMetaData().withName("Opaque"); // no text form
        return ParamMetaData().withName("Level").asDecibel(-12.f, 12.f, 3.f);
    }
    ParamMetaData intParamAt(int) const
    {
        auto r = this->stereoParamMetaData();
        r.defaultValue = 1.f;
        return r;
    }
    void initVoiceEffect() { ++inits; }
    void setKeytrackPitchEffect(float p) { lastPitchSetUp = p; }
    void processStereo(const float* inL, const float* inR, float* outL, float* outR, float)
    {
        this->updateTempo();
        for (int i = 0; i < C::blockSize; ++i)
        {
            outL[i] = inL[i] * this->getFloatParam(0);
            outR[i] = inR[i] * static_cast<float>(this->tempoRatio);
        }
    }
    void processMonoToMono(const float* in, float* out, float)
    {
        for (int i = 0; i < C::blockSize; ++i)
            out[i] = -in[i];
    }
};

// Type 3's answers (key tracking, mono to stereo by int 1) carried by the probe.
class Probe final : public NXAVoiceEffectShim<3, ProbeEffect<KLVNVFXConfig<1>>>
{
  public:
    using NXAVoiceEffectShim::NXAVoiceEffectShim;
};

struct ProbeSlot
{
    ProcessorStorage storage;
    std::array<float, maxProcessorFloatParams> floats{};
    std::array<int32_t, maxProcessorIntParams> ints{};
    Probe p{nullptr, nullptr, storage, floats.data(), ints.data(), true};
};

TEST(VoiceEffectAdapter, ForwardsToTheEffect)
{
    ProbeSlot s;
    s.p.resetValuesToDefaults();
    EXPECT_EQ(s.ints[0], 1);
    EXPECT_EQ(s.ints[1], 1);
    EXPECT_EQ(s.floats[0], 3.f);
    EXPECT_EQ(s.p.floatParamMetadata[0].name, "Level");
    EXPECT_EQ(s.p.floatParamMetadata[5], ParamMetaData{});
    EXPECT_EQ(s.p.intParamMetadata[1].name, "Stereo");

    // A rate change initialises only after a first init.
    s.p.setSampleRate(48000.0);
    EXPECT_EQ(s.p.inits, 0);
    s.p.init();
    s.p.setSampleRate(44100.0);
    EXPECT_EQ(s.p.inits, 2);
    s.p.setKeytrackPitch(7.f);
    EXPECT_EQ(s.p.lastPitchSetUp, 7.f);
    EXPECT_TRUE(s.p.setKeytrack(true));
    EXPECT_TRUE(s.p.keytrack);

    // Stereo, mono and mono-to-stereo (the stereo block with the input twice); the tempo
    // ratio follows the tempo source.
    const double tempo{180.0};
    s.p.setTempoSource(&tempo);
    s.floats[0] = 2.f;
    std::array<float, processorBlockSize> in{}, l{}, r{};
    in.fill(1.f);
    s.p.processStereo(in.data(), in.data(), l.data(), r.data(), 0.f);
    EXPECT_EQ(l[15], 2.f);
    EXPECT_EQ(r[15], 1.5f);
    s.p.processMonoToMono(in.data(), l.data(), 0.f);
    EXPECT_EQ(l[0], -1.f);
    EXPECT_TRUE(s.p.makesStereoFromMono()); // int 1 > 0
    s.p.processMonoToStereo(in.data(), l.data(), r.data(), 0.f);
    EXPECT_EQ(l[3], 2.f);
}

TEST(VoiceEffectAdapter, WarnsOfParametersWithoutText)
{
    ProbeSlot s;
    const auto before = klvn::getFullLog().size();
    const auto d = s.p.getControlDescription();
    EXPECT_EQ(d.floatControlDescriptions[1].name, "Opaque"); // described all the same
    const auto added = klvn::getFullLog().substr(before);
    EXPECT_NE(added.find("Warning: processor param 1 Opaque does not support string conversion"),
              std::string::npos);
    EXPECT_EQ(added.find("param 0"), std::string::npos);
}

TEST(VoiceEffectAdapter, ConfigurationServices)
{
    klvn::dsp::prepareEngineStaticTables();
    using C = KLVNVFXConfig<2>;
    static_assert(C::blockSize == 32 && KLVNVFXConfig<1>::blockSize == 16);
    ProbeSlot s;
    const Processor* p = &s.p;
    for (const float x : {0.f, 12.f, -24.f, 0.5f, 7.01f, -60.3f, 100.f})
    {
        const double ratio = std::exp2(x / 12.0);
        EXPECT_NEAR(C::noteToPitchRatio(p, x), ratio, ratio * 2e-6) << x;
    }
    EXPECT_EQ(C::noteToPitchRatio(p, NAN), 1.f);
    EXPECT_NEAR(C::dbToLinear(p, -6.f), 0.5011872f, 1e-6);
    // Between whole decibels the table is read linearly: within 0.2 % of the exact level.
    EXPECT_NEAR(C::dbToLinear(p, 2.5f), std::pow(10.f, 2.5f / 20.f), 0.003);
    EXPECT_GT(C::dbToLinear(p, 1e9f), 0.f);
    EXPECT_EQ(C::getTempo(p), 120.0); // no tempo source yet
    s.storage.deactivated[2] = true;
    EXPECT_TRUE(C::getIsDeactivated(p, 2));
    EXPECT_FALSE(C::getIsDeactivated(p, 1));
    s.storage.isTemposynced = true;
    EXPECT_TRUE(C::getIsTemposync(p));
    EXPECT_EQ(C::checkoutBlock(&s.p, 64), nullptr); // no pool
}
} // namespace voice_effect_adapter_test

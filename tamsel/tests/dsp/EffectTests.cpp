/*
 * Checks the effect factory from the outside: opcode lists go in, and the tests judge the returned
 * effects by the audio they write and by the text they log. Most gain checks run through one
 * helper that drives an effect block by block and compares output with input level per channel.
 * The other tests call process directly, to look at state left between blocks and at buffers
 * shared by input and output. Each test registers the standard types on its own factory before it
 * asks for an effect by type.
 */
#include "Measure.h"

#include "tamsel/effects/EffectFactory.h"
#include "tamsel/parser/Opcode.h"
#include "test_support/CapturedLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace sfz;

namespace
{
// Keeps the list's order and any repeated names, which matters because the traces below pick
// members by index.
std::vector<Opcode> opcodes(std::initializer_list<std::pair<const char*, const char*>> list)
{
    std::vector<Opcode> out;
    for (const auto& [name, value] : list)
        out.emplace_back(name, value);
    return out;
}

/// Runs a stereo sine through an effect and returns the gain in dB of each channel.
std::pair<double, double> stereoGain(Effect& effect, float frequency)
{
    constexpr float rate = 48000.0f;
    constexpr std::size_t frames = 24000;
    // Sample rate and block size are set before the first process call, and no block exceeds the
    // 512 announced here.
    effect.init(rate);
    effect.setSamplesPerBlock(512);
    auto left = dsptest::sine(frequency, rate, frames);
    auto right = dsptest::sine(frequency, rate, frames, 0.5f);
    std::vector<float> outLeft(frames), outRight(frames);
    for (std::size_t start = 0; start < frames; start += 512)
    {
        // 24000 is not a multiple of 512: after 46 full blocks the last one has 448 frames, so a
        // short block is exercised too.
        const std::size_t count = std::min<std::size_t>(512, frames - start);
        AudioSpan<const float> in({left.data() + start, right.data() + start}, count);
        AudioSpan<float> out({outLeft.data() + start, outRight.data() + start}, count);
        effect.process(in, out, static_cast<unsigned>(count));
    }
    // Only the second half is measured, from frame 12000 on, so a filter's onset does not colour
    // the result. Each channel is compared with its own input, so an unchanged signal gives a
    // ratio of 1, which is 0 dB.
    auto level = [&](const std::vector<float>& out, const std::vector<float>& in)
    {
        return dsptest::toDb(dsptest::rms(std::span<const float>(out).subspan(frames / 2)) /
                             dsptest::rms(std::span<const float>(in).subspan(frames / 2)));
    };
    return {level(outLeft, left), level(outRight, right)};
}
} // namespace

TEST(EffectFactory, MissingOrUnknownTypesLogAndPassThrough)
{
    EffectFactory factory;
    factory.registerStandardEffectTypes();
    struct Case
    {
        std::vector<Opcode> members;
        std::string log;
    };
    // An absent type and an empty one are told apart: the first has its own message, the second is
    // reported as an unsupported type with an empty name.
    const Case cases[] = {
        {opcodes({{"bus", "fx1"}, {"gain", "-6"}}), "The effect does not specify a type\n"},
        {{}, "The effect does not specify a type\n"},
        {opcodes({{"type", "reverb"}, {"reverb_size", "40"}}), "Unsupported effect type: reverb\n"},
        {opcodes({{"type", ""}}), "Unsupported effect type: \n"},
        {opcodes({{"type", "Gain"}}), "Unsupported effect type: Gain\n"}, // types match exactly
    };
    for (const Case& c : cases)
    {
        instruments::test::CapturedLog capture;
        auto effect = factory.makeEffect(c.members);
        EXPECT_EQ(capture.take(), c.log);
        // Fatal, because the effect is dereferenced next.
        ASSERT_NE(effect, nullptr);
        const auto [left, right] = stereoGain(*effect, 440.0f);
        EXPECT_NEAR(left, 0.0, 1e-6);
        EXPECT_NEAR(right, 0.0, 1e-6);
    }

    // A factory without registered types passes everything through as well.
    EffectFactory empty;
    instruments::test::CapturedLog capture;
    auto effect = empty.makeEffect(opcodes({{"type", "gain"}}));
    EXPECT_EQ(capture.take(), "Unsupported effect type: gain\n");
    EXPECT_NE(effect, nullptr);
}

TEST(EffectFactory, StandardTypesProcessBothChannels)
{
    EffectFactory factory;
    factory.registerStandardEffectTypes();
    struct Case
    {
        std::vector<Opcode> members;
        float probe;
        double expected;
        double tolerance;
    };
    // Expected gains follow from the probe's place on the response. The high-pass is probed two
    // octaves below its cutoff, at 12 dB per octave: -24 dB. At the cutoff a filter without
    // resonance is 3 dB down, and 6 dB of resonance lifts that to +3. The peak is probed at its
    // centre, the shelf far below its corner.
    const Case cases[] = {
        {opcodes({{"type", "gain"}, {"gain", "-6"}}), 440.0f, -6.0, 0.01},
        {opcodes({{"type", "gain"}, {"GAIN", "3.5"}}), 440.0f, 3.5, 0.01},
        {opcodes({{"type", "gain"}, {"gain", "loud"}}), 440.0f, 0.0, 0.01}, // unreadable: default
        {opcodes({{"type", "filter"}, {"filter_type", "hpf_2p"}, {"filter_cutoff", "2000"}}),
         500.0f, -24.0, 1.0},
        {opcodes({{"type", "filter"}, {"filter_cutoff", "500"}}), 500.0f, -3.0, 0.3},
        {opcodes({{"type", "filter"},
                  {"filter_type", "lpf_2p"},
                  {"filter_cutoff", "500"},
                  {"filter_resonance", "6"}}),
         500.0f, 3.0, 0.4},
        {opcodes({{"type", "eq"}, {"eq_freq", "2000"}, {"eq_gain", "-10"}}), 2000.0f, -10.0, 0.3},
        {opcodes({{"type", "eq"}, {"eq_type", "lshelf"}, {"eq_freq", "300"}, {"eq_gain", "8"}}),
         40.0f, 8.0, 0.4},
    };
    for (const Case& c : cases)
    {
        // The first member is the type, so the second one's value names the case better, "hpf_2p"
        // for instance.
        SCOPED_TRACE(c.members.size() > 1 ? c.members[1].value : c.members[0].value);
        instruments::test::CapturedLog capture;
        auto effect = factory.makeEffect(c.members);
        // Holds for the unreadable gain as well: falling back to the default is silent.
        EXPECT_EQ(capture.take(), "");
        const auto [left, right] = stereoGain(*effect, c.probe);
        EXPECT_NEAR(left, c.expected, c.tolerance);
        EXPECT_NEAR(right, c.expected, c.tolerance);
    }
}

TEST(EffectFactory, ClearForgetsTheFilterTail)
{
    EffectFactory factory;
    factory.registerStandardEffectTypes();
    auto effect = factory.makeEffect(
        opcodes({{"type", "filter"}, {"filter_cutoff", "100"}, {"filter_resonance", "20"}}));
    effect->init(48000.0);
    // A constant input of 1 loads the filter's memory. 256 frames are about 5 ms, half a cycle at
    // 100 Hz, so the filter is still far from settled when the input stops.
    std::vector<float> left(256, 1.0f), right(256, 1.0f), outLeft(256), outRight(256);
    effect->process(AudioSpan<const float>({left.data(), right.data()}, 256),
                    AudioSpan<float>({outLeft.data(), outRight.data()}, 256), 256);
    std::fill(left.begin(), left.end(), 0.0f);
    std::fill(right.begin(), right.end(), 0.0f);
    effect->clear();
    effect->process(AudioSpan<const float>({left.data(), right.data()}, 256),
                    AudioSpan<float>({outLeft.data(), outRight.data()}, 256), 256);
    // Exactly zero, with no tolerance: any state surviving clear would sound here. The buffers
    // still held the first block's output, so the second call must also have overwritten them.
    EXPECT_EQ(dsptest::rms(outLeft), 0.0);
    EXPECT_EQ(dsptest::rms(outRight), 0.0);
}

TEST(EffectFactory, EffectsWorkInPlaceAsLaterEffectsOfABusChainDo)
{
    EffectFactory factory;
    factory.registerStandardEffectTypes();
    const std::vector<Opcode> chains[] = {
        opcodes({{"type", "gain"}, {"gain", "-3"}}),
        opcodes({{"type", "filter"}, {"filter_type", "bpf_2p"}, {"filter_cutoff", "700"}}),
        opcodes({{"type", "eq"}, {"eq_freq", "900"}, {"eq_gain", "6"}}),
    };
    for (const auto& members : chains)
    {
        SCOPED_TRACE(members[0].value);
        // Two instances, since a filter carries state: a second run on the same one would not
        // start from the same point.
        auto separate = factory.makeEffect(members);
        auto inPlace = factory.makeEffect(members);
        separate->init(44100.0);
        inPlace->init(44100.0);
        // Different frequencies per channel, so mixed-up channels would show.
        auto left = dsptest::sine(800.0f, 44100.0f, 1000);
        auto right = dsptest::sine(300.0f, 44100.0f, 1000);
        std::vector<float> outLeft(1000), outRight(1000);
        separate->process(AudioSpan<const float>({left.data(), right.data()}, 1000),
                          AudioSpan<float>({outLeft.data(), outRight.data()}, 1000), 1000);
        // Must come after the separate run, because it overwrites the input both runs read.
        inPlace->process(AudioSpan<const float>({left.data(), right.data()}, 1000),
                         AudioSpan<float>({left.data(), right.data()}, 1000), 1000);
        // Compared sample for sample without tolerance.
        EXPECT_EQ(left, outLeft);
        EXPECT_EQ(right, outRight);
    }
}

// A held note's pitch moves through its blocks: a legato glide runs from the old key to the new
// one over the group's glide time, and a smoothed per-note bend travels to its target over the
// part's smoothing time. Both are measured on the rendered tone.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../engine/render_test_support.h"
#include "engine/EngineVoices.h"

using namespace klvn;

namespace
{
constexpr double toneHz{331.0};
constexpr std::size_t window{2400}; // 50 ms

// The tone's frequency in consecutive 50 ms windows of `x`.
std::vector<double> frequencyTrack(const std::vector<float>& x)
{
    std::vector<double> track;
    for (std::size_t at = 0; at + window <= x.size(); at += window)
        track.push_back(test::frequencyOf(std::vector<float>(
            x.begin() + static_cast<long>(at), x.begin() + static_cast<long>(at + window))));
    return track;
}

double cents(double hz, double reference)
{
    return 1200.0 * std::log2(hz / reference);
}

// A looped sine at root 60 in a fresh rig, its note held at key 60.
struct HeldTone
{
    test::RenderRig rig;
    engine::Zone& zone{rig.addZone(0, test::makeSine(toneHz, 0.5f, 1, 2.0))};
    voice::Voice* v{nullptr};

    void loop()
    {
        auto& variant = zone.variantData.variants[0];
        variant.loopActive = true;
        variant.startLoop = 0;
        variant.endLoop = 96000;
    }
    void play()
    {
        loop();
        v = rig.play(zone);
    }
    // Through the engine's MIDI input, as a host's note-on arrives.
    void strike()
    {
        loop();
        zone.mapping.keyboardRange = {0, 127, 0, 0};
        zone.mapping.velocityRange = {0, 127, 0, 0};
        auto& part = *rig.e.patch->parts[0];
        part.groups[0]->rebuildTriggers(part.roundRobin);
        rig.e.onPartConfigurationUpdated();
        rig.e.markTreeChanged();
        rig.e.processMIDI1Message(0, 0x90, 60, 127);
        v = zone.activeVoiceCount > 0 ? zone.voiceWeakPointers[0] : nullptr;
    }
};

// Rises from `from` to `to` cents in a track, monotonically (within 2 cents of noise), taking
// several windows on the way; returns the windows spent between.
int checkTravel(const std::vector<double>& track, double from, double to)
{
    EXPECT_NEAR(cents(track.front(), toneHz), from, 150.0) << "starts near the old pitch";
    EXPECT_NEAR(cents(track.back(), toneHz), to, 0.5) << "ends on the new pitch";
    int between{0};
    for (std::size_t i = 1; i < track.size(); ++i)
    {
        const double c = cents(track[i], toneHz);
        EXPECT_GE(c, cents(track[i - 1], toneHz) - 2.0) << "window " << i;
        between += c > from + 20.0 && c < to - 20.0 ? 1 : 0;
    }
    return between;
}
} // namespace

TEST(VoicePitchMotion, ALegatoGlideTravelsFromTheOldKeyToTheNewOne)
{
    HeldTone t;
    auto& group = *t.rig.e.patch->parts[0]->groups[0];
    group.outputInfo.glideTime = 0.6f;
    t.play();
    ASSERT_NE(t.v, nullptr);
    t.rig.render(300); // 0.1 s at the first key
    t.rig.e.playback->responder.setVoiceKeyPitchLegato(t.v, 0, 72, true);
    ASSERT_TRUE(t.v->glideOn);
    std::vector<float> left;
    t.rig.render(3 * 3000, &left);
    const auto track = frequencyTrack(left);
    const int between = checkTravel(track, 0.0, 1200.0);
    EXPECT_GE(between, 3) << "the pitch glides rather than jumps";
    EXPECT_FALSE(t.v->glideOn) << "the glide ended";
}

TEST(VoicePitchMotion, ASmoothedPerNoteBendTravelsToItsTarget)
{
    HeldTone t;
    auto& config = t.rig.e.patch->parts[0]->configuration;
    config.mpePitchSmoothing = 500; // ms
    config.mpeBendRange = 48;
    t.strike();
    ASSERT_NE(t.v, nullptr);
    ASSERT_GT(t.v->mpeBendSmoother.lengthBlocks, 0.f);
    t.rig.render(300);
    // A quarter of the bend range up: 12 semitones.
    t.rig.e.playback->responder.setVoiceMemberPitchBend(t.v, 8192 + 2048);
    std::vector<float> left;
    t.rig.render(2 * 3000, &left);
    const auto track = frequencyTrack(left);
    const int between = checkTravel(track, 0.0, 1200.0);
    // 0.5 s of travel: about ten 50 ms windows on the way.
    EXPECT_GE(between, 6);
    EXPECT_LE(between, 12);
}

// A rate given to a sounding voice reaches its generators' increments from the next block on:
// at twice the rate it plays the tone's half-frequency copy per sample, as read at 48 kHz.
TEST(VoicePitchMotion, ANewRateOfASoundingVoiceKeepsItsPitch)
{
    HeldTone t;
    t.play();
    ASSERT_NE(t.v, nullptr);
    std::vector<float> before;
    t.rig.render(300, &before);
    EXPECT_NEAR(cents(test::frequencyOf(before, window), toneHz), 0.0, 0.5);
    t.v->setSampleRate(96000.0);
    std::vector<float> after;
    t.rig.render(300, &after);
    EXPECT_NEAR(cents(test::frequencyOf(after, 16), toneHz / 2.0), 0.0, 0.5);
}

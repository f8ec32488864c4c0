// Voices finished side by side in the lanes give their sends the same frames, to the bit, as the
// same voices rendering one by one: twin voices of each region start together; one of each pair
// renders alone into one pair of sends, the other through the lanes into another, block after
// block of varying lengths, while filters glide, envelopes decay and end, and controllers move.
#include "VoiceFixture.h"

#include "tamsel/voice/VoiceLanes.h"

#include <array>

namespace voice_test
{
namespace
{
/// One voice of a case: its region's opcodes, note and velocity.
struct LaneVoice
{
    OpcodeList opcodes;
    int note;
    float velocity;
};

struct LaneCase
{
    const char* name;
    std::vector<LaneVoice> voices;
    /// How many of the lane twins join the lanes in the first block.
    std::size_t joining;
    std::size_t numSends{2};
    /// The lane twins start before the voices that render alone (so that, of voices whose
    /// envelopes are in one state, the first is one of the lanes').
    bool lanedFirst{false};
    /// Each voice sends with gains of its own, and every third to one bus fewer (as voices
    /// of regions on other outputs or with other effect levels), in place of the same sends.
    bool sendsPerVoice{false};
};

class VoiceLanesTest : public VoiceTest, public testing::WithParamInterface<LaneCase>
{
};

/// A piano-like region: a low pass whose cutoff the filter envelope sweeps, a decaying level.
OpcodeList pianoLike(const char* cutoff)
{
    return {{"sample", "mono.wav"},   {"loop_mode", "loop_continuous"},
            {"sample_quality", "2"},  {"fil_type", "lpf_2p"},
            {"cutoff", cutoff},       {"resonance", "3"},
            {"fil_veltrack", "2400"}, {"fileg_attack", "0.004"},
            {"fileg_decay", "0.08"},  {"fileg_sustain", "30"},
            {"fileg_depth", "3600"},  {"ampeg_decay", "0.2"},
            {"ampeg_sustain", "40"},  {"ampeg_release", "0.01"},
            {"volume", "-3.3"}};
}

/// An organ-like region: a held level (no attack, full sustain) under a volume LFO, with
/// `extra` opcodes.
OpcodeList organLike(std::initializer_list<std::pair<std::string, std::string>> extra = {})
{
    OpcodeList opcodes{{"sample", "mono.wav"}, {"loop_mode", "loop_continuous"},
                       {"cutoff", "1200"},     {"amplfo_freq", "4"},
                       {"amplfo_depth", "3"},  {"ampeg_sustain", "100"}};
    opcodes.insert(opcodes.end(), extra.begin(), extra.end());
    return opcodes;
}

TEST_P(VoiceLanesTest, SendsGetTheFramesOfVoicesRenderedAlone)
{
    ASSERT_TRUE(sfz::VoiceLanes::supported()) << "the processor has no AVX";
    writeSample("mono.wav", {sineCycles(440.0, 48000, 48000)});
    writeSample("stereo.wav", {sineCycles(440.0, 48000, 48000), sineCycles(660.0, 48000, 48000)});
    const LaneCase& c = GetParam();
    setNumVoices(static_cast<int>(2 * c.voices.size()));
    controller(7, 0.8f);
    controller(21, 0.6f);
    controller(10, 0.3f);
    controller(11, 1.0f);
    // Every layer (and its sample's head) before the first voice holds one.
    std::vector<sfz::Layer*> regions;
    for (const LaneVoice& v : c.voices)
        regions.push_back(&makeLayer(v.opcodes, true));
    std::vector<sfz::Voice*> alone, laned;
    for (int pass = 0; pass < (c.lanedFirst ? 2 : 1); ++pass)
        for (std::size_t k = 0; k < c.voices.size(); ++k)
        {
            const LaneVoice& v = c.voices[k];
            if (!c.lanedFirst || pass == 1)
                alone.push_back(noteOn(*regions[k], v.note, v.velocity));
            if (!c.lanedFirst || pass == 0)
                laned.push_back(noteOn(*regions[k], v.note, v.velocity));
        }
    for (const sfz::Voice* voice : alone)
        ASSERT_NE(voice, nullptr);
    for (const sfz::Voice* voice : laned)
        ASSERT_NE(voice, nullptr);

    sfz::VoiceLanes lanes;
    lanes.setSamplesPerBlock(blockSize);
    constexpr std::array<float, 5> gains{1.0f, 0.35f, 0.5f, 0.25f, 2.0f};
    using Pairs = std::vector<std::array<std::vector<float>, 2>>;
    Pairs aloneSends(c.numSends), lanedSends(c.numSends);
    std::vector<float> left(blockSize), right(blockSize);
    sfz::ModMatrix& matrix = resources.getModMatrix();
    sfz::MidiState& midi = resources.getMidiState();
    // Whole blocks, and lengths that leave runs shorter than a vector.
    constexpr std::array<std::size_t, 5> lengths{256, 173, 64, 7, 250};
    float peak = 0.0f;
    for (int block = 0; block < 60; ++block)
    {
        const std::size_t n = lengths[static_cast<std::size_t>(block) % lengths.size()];
        if (block % 5 == 3)
            controller(10, static_cast<float>(block % 7) / 7.0f, 11);
        if (block % 4 == 1)
            controller(21, static_cast<float>(block % 6) / 6.0f, 3);
        if (block == 25)
            for (const LaneVoice& v : c.voices)
                noteOff(v.note, 30);
        for (Pairs* pairs : {&aloneSends, &lanedSends})
            for (auto& pair : *pairs)
                for (auto& channel : pair)
                    channel.assign(blockSize, 0.0f);
        // The sends of the case's voice `k` (one of each twin pair).
        auto sendsOf = [&](Pairs& pairs, std::size_t k)
        {
            std::vector<sfz::VoiceSend> sends;
            const std::size_t count =
                c.sendsPerVoice && k % 3 == 2 ? pairs.size() - 1 : pairs.size();
            for (std::size_t s = 0; s < count; ++s)
                sends.push_back({pairs[s][0].data(), pairs[s][1].data(),
                                 gains[(s + (c.sendsPerVoice ? k / 2 : 0)) % gains.size()]});
            return sends;
        };
        const sfz::AudioSpan<float> scratch({left.data(), right.data()}, n);

        matrix.beginCycle(static_cast<unsigned>(n));
        manager.prepareAmplitudeEnvelopes(n);
        for (std::size_t k = 0; k < alone.size(); ++k)
        {
            sfz::Voice* voice = alone[k];
            if (voice->isFree())
                continue;
            matrix.beginVoice(voice->getId(), voice->getRegion()->id,
                              voice->getTriggerEvent().value);
            voice->renderBlock(scratch, sendsOf(aloneSends, k));
            matrix.endVoice();
            if (voice->toBeCleanedUp())
                voice->reset();
        }
        std::size_t joined = 0;
        for (std::size_t k = 0; k < laned.size(); ++k)
        {
            sfz::Voice* voice = laned[k];
            if (voice->isFree())
                continue;
            matrix.beginVoice(voice->getId(), voice->getRegion()->id,
                              voice->getTriggerEvent().value);
            const bool inLanes = voice->renderBlock(scratch, sendsOf(lanedSends, k), lanes);
            matrix.endVoice();
            joined += inLanes ? 1 : 0;
            if (!inLanes && voice->toBeCleanedUp())
                voice->reset();
            if (lanes.full())
                lanes.finish();
        }
        lanes.finish();
        matrix.endCycle();
        midi.advanceClock(static_cast<int>(n));
        // The block's average envelope (which voice stealing reads) is the same too.
        for (std::size_t k = 0; k < alone.size(); ++k)
            ASSERT_EQ(std::bit_cast<std::uint32_t>(laned[k]->averageEnvelope()),
                      std::bit_cast<std::uint32_t>(alone[k]->averageEnvelope()))
                << "voice " << k << ", block " << block;
        if (block == 0)
        {
            EXPECT_EQ(joined, c.joining);
        }

        for (std::size_t k = 0; k < c.numSends; ++k)
            for (std::size_t channel = 0; channel < 2; ++channel)
                for (std::size_t i = 0; i < blockSize; ++i)
                {
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(lanedSends[k][channel][i]),
                              std::bit_cast<std::uint32_t>(aloneSends[k][channel][i]))
                        << "send " << k << ", channel " << channel << ", block " << block
                        << ", frame " << i << ": " << lanedSends[k][channel][i] << " against "
                        << aloneSends[k][channel][i];
                    peak = std::max(peak, std::abs(aloneSends[k][channel][i]));
                }
    }
    EXPECT_GT(peak, 0.01f);
    // The releases ended every voice, and the lanes reset their own.
    for (const sfz::Voice* voice : laned)
        EXPECT_TRUE(voice->isFree());
}

const LaneCase laneCases[] = {
    {"a chord whose filters glide alike, in one group and across groups",
     {{pianoLike("400"), 48, 0.9f},
      {pianoLike("400"), 50, 0.9f},
      {pianoLike("800"), 52, 0.9f},
      {pianoLike("400"), 53, 0.9f},
      {pianoLike("400"), 55, 0.9f},
      {pianoLike("800"), 57, 0.9f},
      {pianoLike("800"), 59, 0.9f},
      {pianoLike("400"), 60, 0.5f},
      {pianoLike("400"), 62, 0.9f},
      {pianoLike("800"), 64, 0.9f},
      {pianoLike("400"), 65, 0.9f},
      {pianoLike("400"), 67, 0.9f}},
     12},
    {"six gliding low passes at different notes and velocities",
     {{pianoLike("400"), 48, 0.9f},
      {pianoLike("800"), 55, 0.5f},
      {pianoLike("300"), 60, 0.7f},
      {pianoLike("1200"), 64, 1.0f},
      {pianoLike("500"), 67, 0.3f},
      {pianoLike("900"), 72, 0.6f}},
     6},
    {"voices that render alone between voices in the lanes",
     {{pianoLike("400"), 48, 0.9f},
      {{{"sample", "stereo.wav"}, {"cutoff", "700"}, {"loop_mode", "loop_continuous"}}, 50, 0.8f},
      {pianoLike("600"), 52, 0.7f},
      {{{"sample", "mono.wav"},
        {"cutoff", "900"},
        {"loop_mode", "loop_continuous"},
        {"eq1_freq", "900"},
        {"eq1_gain", "6"}},
       53,
       0.8f},
      {{{"sample", "mono.wav"}, {"fil_type", "lpf_1p"}, {"cutoff", "500"}}, 55, 0.6f},
      {pianoLike("700"), 57, 0.5f},
      {{{"sample", "mono.wav"}, {"loop_mode", "loop_continuous"}}, 59, 0.5f}},
     3},
    {"held levels, a steady controller pan and the other two-pole shapes",
     {{{{"sample", "mono.wav"},
        {"loop_mode", "loop_continuous"},
        {"fil_type", "hpf_2p"},
        {"cutoff", "300"},
        {"volume", "2.5"},
        {"pan_oncc20", "40"}},
       60,
       0.8f},
      {{{"sample", "mono.wav"},
        {"loop_mode", "loop_continuous"},
        {"fil_type", "bpf_2p"},
        {"cutoff", "600"},
        {"pan", "-70"}},
       62,
       0.8f},
      {{{"sample", "*saw"}, {"fil_type", "peq"}, {"cutoff", "2000"}, {"fil_gain", "9"}}, 64, 0.9f},
      {{{"sample", "mono.wav"},
        {"loop_mode", "loop_continuous"},
        {"fil_type", "brf_2p"},
        {"cutoff", "440"},
        {"ampeg_attack", "0.02"}},
       65,
       0.7f},
      {{{"sample", "mono.wav"},
        {"loop_mode", "loop_continuous"},
        {"fil_type", "lsh"},
        {"cutoff", "250"},
        {"fil_gain", "-6"}},
       67,
       0.7f}},
     5},
    {"volume modulations, moving and steady",
     {{{{"sample", "mono.wav"},
        {"cutoff", "900"},
        {"loop_mode", "loop_continuous"},
        {"amplfo_freq", "5"},
        {"amplfo_depth", "4"}},
       53,
       0.8f},
      {{{"sample", "mono.wav"},
        {"cutoff", "700"},
        {"loop_mode", "loop_continuous"},
        {"volume_oncc21", "-9"}},
       55,
       0.7f},
      {{{"sample", "mono.wav"},
        {"cutoff", "1500"},
        {"loop_mode", "loop_continuous"},
        {"amplfo_freq", "3"},
        {"amplfo_depth", "2"},
        {"ampeg_decay", "0.3"},
        {"ampeg_sustain", "50"}},
       57,
       0.9f}},
     3},
    {"a held chord under one volume LFO: equal gains, another velocity, an amplitude factor",
     {{organLike(), 48, 0.8f},
      {organLike(), 52, 0.8f},
      {organLike(), 55, 0.5f},
      {organLike(), 60, 0.8f},
      {organLike({{"amplitude_oncc11", "60"}}), 64, 0.8f},
      {organLike({{"amplitude_oncc11", "60"}}), 67, 0.8f}},
     6},
    // Voices whose amplitude envelopes are in one state read one block; one under a volume
    // modulation writes its gains over its own block, which no other voice may be reading.
    {"one decay under a volume LFO and without, the lanes' voices first",
     {{organLike({{"ampeg_decay", "0.2"}, {"ampeg_sustain", "40"}, {"ampeg_release", "0.01"}}), 60,
       0.8f},
      {organLike({{"ampeg_decay", "0.2"}, {"ampeg_sustain", "40"}, {"ampeg_release", "0.01"}}), 64,
       0.8f},
      {pianoLike("600"), 67, 0.8f},
      {pianoLike("600"), 69, 0.6f}},
     4,
     2,
     true},
    {"more sends than the lanes take",
     {{pianoLike("400"), 48, 0.9f}, {pianoLike("800"), 55, 0.5f}},
     0,
     5},
    {"voices whose sends differ from the voice's before, in both groups",
     {{pianoLike("400"), 48, 0.9f},
      {pianoLike("400"), 50, 0.9f},
      {pianoLike("800"), 52, 0.9f},
      {pianoLike("400"), 53, 0.9f},
      {pianoLike("400"), 55, 0.7f},
      {pianoLike("800"), 57, 0.9f},
      {pianoLike("800"), 59, 0.9f},
      {pianoLike("400"), 60, 0.5f},
      {pianoLike("400"), 62, 0.9f},
      {pianoLike("800"), 64, 0.9f}},
     10,
     3,
     false,
     true},
};

INSTANTIATE_TEST_SUITE_P(Cases, VoiceLanesTest, testing::ValuesIn(laneCases), caseName<LaneCase>);
} // namespace
} // namespace voice_test

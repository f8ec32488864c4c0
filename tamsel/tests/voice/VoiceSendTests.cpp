// A voice that adds its output straight into effect-bus sends gives, in every send, the frames
// it writes into a span times the send's gain: two voices of one region start together, one
// renders into a span and the other into two sends, block after block, while controllers, bend
// and modulation move.
#include "VoiceFixture.h"

#include <array>

namespace voice_test
{
namespace
{
// One row of the table below: the opcodes build the region under test, and the name tells the rows
// apart.
struct SendCase
{
    const char* name;
    OpcodeList opcodes;
};

class VoiceSendTest : public VoiceTest, public testing::WithParamInterface<SendCase>
{
};

// Both voices render the same block from the same controller and modulation state, so the span
// voice's output serves as the expected value for the sending voice.
TEST_P(VoiceSendTest, SendsReceiveTheRenderedFramesTimesTheirGain)
{
    const auto tone = sineCycles(480.0, 48000, 48000);
    // Both files are written before the layer is made, since the opcodes name them.
    writeSample("mono.wav", {tone});
    writeSample("stereo.wav", {tone, sineCycles(720.0, 48000, 48000, 0.3f)});
    sfz::Layer& layer = makeLayer(GetParam().opcodes, true);
    controller(7, 0.8f);
    controller(10, 0.5f);
    controller(11, 1.0f);
    // Note, velocity and starting controllers must match for the two voices, or their frames would
    // differ for reasons unrelated to sends.
    sfz::Voice* spanVoice = noteOn(layer, 64, 0.8f);
    sfz::Voice* sendVoice = noteOn(layer, 64, 0.8f);
    ASSERT_NE(spanVoice, nullptr);
    ASSERT_NE(sendVoice, nullptr);

    // Unit gain shows the plain frames; 0.35 has no exact float form, so its products also check
    // rounding.
    constexpr std::array<float, 2> gains{1.0f, 0.35f};
    std::vector<float> spanLeft(blockSize), spanRight(blockSize);
    // The sending voice still needs an output span; what lands in it is not compared.
    std::vector<float> scratchLeft(blockSize), scratchRight(blockSize);
    std::array<std::vector<float>, 2> sendLeft{}, sendRight{};
    sfz::ModMatrix& matrix = resources.getModMatrix();
    sfz::MidiState& midi = resources.getMidiState();
    float spanPeak = 0.0f;
    for (int block = 0; block < 40; ++block)
    {
        // Something moves in most blocks: pan, volume, bend; some blocks hold still.
        if (block % 3 == 1)
        {
            controller(10, static_cast<float>(block % 7) / 7.0f, 17);
            controller(7, 0.5f + static_cast<float>(block % 5) / 10.0f, 90);
            controller(21, static_cast<float>(block % 4) / 4.0f, 200);
        }
        // Bend runs from -0.4 (block 18) to about 0.49 (block 26).
        if (block % 4 == 2)
            midi.recordPitchBend(33, static_cast<float>(block % 9) / 9.0f - 0.4f);
        // Blocks 30 to 39 compare the voices after the note-off.
        if (block == 30)
            noteOff(64, 100);
        // Sends are added to, so without clearing, each block would also hold the sum of earlier
        // ones.
        for (auto& s : sendLeft)
            s.assign(blockSize, 0.0f);
        for (auto& s : sendRight)
            s.assign(blockSize, 0.0f);
        std::array<sfz::VoiceSend, 2> sends{};
        // Pointers are taken after the assigns, because in block 0 the vectors are empty until
        // then.
        for (std::size_t k = 0; k < sends.size(); ++k)
            sends[k] = {sendLeft[k].data(), sendRight[k].data(), gains[k]};

        // One cycle encloses both voices, each in its own beginVoice/endVoice pair, with the
        // velocity given at note-on.
        matrix.beginCycle(blockSize);
        matrix.beginVoice(spanVoice->getId(), layer.getRegion().id, 0.8f);
        spanVoice->renderBlock(
            sfz::AudioSpan<float>({spanLeft.data(), spanRight.data()}, blockSize));
        matrix.endVoice();
        matrix.beginVoice(sendVoice->getId(), layer.getRegion().id, 0.8f);
        sendVoice->renderBlock(
            sfz::AudioSpan<float>({scratchLeft.data(), scratchRight.data()}, blockSize), sends);
        matrix.endVoice();
        matrix.endCycle();
        // The clock moves once, after both renders; moving it between them would give the voices
        // different event times.
        midi.advanceClock(blockSize);

        for (std::size_t k = 0; k < sends.size(); ++k)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                // Equality is exact, with no tolerance: a span frame of 0.5 must give 0.5 in send
                // 0 and 0.5f * 0.35f in send 1.
                ASSERT_EQ(sendLeft[k][i], 0.0f + spanLeft[i] * gains[k])
                    << "send " << k << ", block " << block << ", frame " << i;
                ASSERT_EQ(sendRight[k][i], 0.0f + spanRight[i] * gains[k])
                    << "send " << k << ", block " << block << ", frame " << i;
            }
        }
        for (float v : spanLeft)
            spanPeak = std::max(spanPeak, std::abs(v));
    }
    // Two silent voices would pass every comparison above, so the left channel must have been
    // audible at some point.
    EXPECT_GT(spanPeak, 0.05f);
}

// The rows vary source (mono, stereo, generator), sample quality and modulation.
const SendCase sendCases[] = {
    {"mono held", {{"sample", "mono.wav"}, {"loop_mode", "loop_continuous"}, {"tune", "13"}}},
    {"mono linear, panned by a controller",
     {{"sample", "mono.wav"},
      {"sample_quality", "1"},
      {"loop_mode", "loop_continuous"},
      {"pan_oncc20", "60"},
      {"ampeg_attack", "0.05"}}},
    {"mono 8-point sinc, pitch LFO",
     {{"sample", "mono.wav"},
      {"sample_quality", "2"},
      {"loop_mode", "loop_continuous"},
      {"pitchlfo_freq", "6"},
      {"pitchlfo_depth", "40"}}},
    {"mono 12-point sinc, filter and EQ",
     {{"sample", "mono.wav"},
      {"sample_quality", "3"},
      {"cutoff", "1500"},
      {"resonance", "4"},
      {"eq1_freq", "900"},
      {"eq1_gain", "6"}}},
    {"stereo, width and position",
     {{"sample", "stereo.wav"}, {"width", "40"}, {"position", "30"}, {"pan", "-20"}}},
    {"stereo nearest, amplitude LFO and volume controller",
     {{"sample", "stereo.wav"},
      {"sample_quality", "0"},
      {"amplfo_freq", "4"},
      {"amplfo_depth", "3"},
      {"volume_oncc21", "-12"}}},
    {"generator unison",
     {{"sample", "*saw"}, {"oscillator_multi", "3"}, {"oscillator_detune", "9"}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, VoiceSendTest, testing::ValuesIn(sendCases), caseName<SendCase>);
} // namespace
} // namespace voice_test

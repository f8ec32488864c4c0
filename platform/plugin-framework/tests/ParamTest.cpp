/*
 * Pins down the value rules beneath the plug-in wrappers: how parameters clamp, modulate and
 * convert to text, how numbers are parsed and printed, how parameters are looked up, and how
 * events are made and queued. Most tests run a table of inputs and expected results, with the
 * input streamed into the failure message where it helps. The parameters come from a fresh
 * RecordingPlugin per test, so values set in one test do not reach the next.
 */
#include "RecordingPlugin.h"

#include "framework/ParamMap.h"
#include "framework/Text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace framework;

// The plain ranges follow from the table: noiseGain runs from 0 to 30, so 15 gives 0.5, and 99 is
// clamped to 30 and gives 1.0. The on/off parameter snaps to an end, 0.3 to 0 and 0.6 to 1.
TEST(Param, NormalisationClampsOutOfRangeValues)
{
    fwtest::RecordingPlugin p;
    struct Case
    {
        const Param* param;
        double plain;
        double normalized;
    } cases[] = {
        {&p.volume, 0.8, 0.8},     {&p.volume, 1.5, 1.0},     {&p.volume, -3.0, 0.0},
        {&p.noiseGain, 15.0, 0.5}, {&p.noiseGain, 99.0, 1.0}, {&p.mlp, 1.0, 1.0},
        {&p.mlp, 0.3, 0.0},
    };
    for (const Case& c : cases)
    {
        EXPECT_NEAR(c.param->toNormalized(c.plain), c.normalized, 1e-7)
            << c.param->getId() << " " << c.plain;
    }
    EXPECT_DOUBLE_EQ(p.noiseGain.fromNormalized(2.0), 30.0);
    EXPECT_DOUBLE_EQ(p.noiseGain.fromNormalized(-1.0), 0.0);
    // NaN passes through ordinary comparisons unnoticed, so it needs its own rule: it gives the
    // minimum.
    EXPECT_DOUBLE_EQ(p.noiseGain.fromNormalized(std::nan("")), 0.0);
    EXPECT_DOUBLE_EQ(p.mlp.fromNormalized(0.6), 1.0);
}

TEST(Param, WritesClampAndIgnoreNonFiniteValues)
{
    fwtest::RecordingPlugin p;
    p.volume.setBaseValue(7.0f);
    EXPECT_EQ(p.volume.value(), 1.0f);
    // Both writes must leave the 1.0 from the clamped write above; infinity is ignored, not
    // clamped to the maximum.
    p.volume.setBaseValue(std::numeric_limits<float>::quiet_NaN());
    p.volume.setBaseValue(std::numeric_limits<float>::infinity());
    EXPECT_EQ(p.volume.baseValue(), 1.0f);

    p.volume.setBaseValue(0.5f);
    // Modulation is an offset on top of the base value: 0.5 + 0.25 gives 0.75 while the base stays
    // 0.5. The sum is clamped, so 0.5 + 2.0 gives 1.0.
    p.volume.setModulation(0.25f);
    EXPECT_FLOAT_EQ(p.volume.value(), 0.75f);
    EXPECT_EQ(p.volume.baseValue(), 0.5f);
    p.volume.setModulation(2.0f);
    EXPECT_EQ(p.volume.value(), 1.0f);

    p.mlp.setModulation(1.0f); // on/off parameters are not modulated
    EXPECT_FALSE(p.mlp.isOn());
    p.mlp.setBaseValue(0.7f);
    EXPECT_EQ(p.mlp.baseValue(), 1.0f);
}

TEST(Param, ShownTextIsValueTextAndUnit)
{
    fwtest::RecordingPlugin p;
    EXPECT_EQ(p.volume.textFor(0.8f), "80 %");
    EXPECT_EQ(p.noiseGain.textFor(1.0f), "1.0\xC3\x97");
    EXPECT_EQ(p.mlp.textFor(1.0f), "On");
    EXPECT_EQ(p.mlp.textFor(0.0f), "Off");

    // The framework's default conversions.
    FloatParam plain("gain", "Gain", -10.0f, 10.0f, 0.0f, {" dB", {}, {}});
    EXPECT_EQ(plain.textFor(1.5f), "1.50 dB");
    // The unit and the spaces around the text are optional on input, so text shown to the user can
    // be read back.
    EXPECT_EQ(plain.valueFromText(" 2.5 dB "), 2.5f);
    EXPECT_EQ(plain.valueFromText("-3"), -3.0f);
    EXPECT_EQ(plain.valueFromText("loud"), std::nullopt);

    struct Case
    {
        const char* text;
        std::optional<float> value;
    } bools[] = {{"On", 1.0f}, {" off ", 0.0f},         {"TRUE", 1.0f},
                 {"0", 0.0f},  {"maybe", std::nullopt}, {"", std::nullopt}};
    for (const Case& c : bools)
        EXPECT_EQ(p.mlp.valueFromText(c.text), c.value) << c.text;
}

// Surrounding space is refused here, as "1 " shows, so valueFromText has to strip it before the
// number is parsed. A number too large for float, such as 1e999, gives no value instead of
// infinity.
TEST(Text, ParseFloatReadsWholeDecimalNumbersOnly)
{
    struct Case
    {
        const char* text;
        std::optional<float> value;
    } cases[] = {
        {"12", 12.0f}, {"-1.5", -1.5f}, {"+3", 3.0f},  {"1e3", 1000.0f}, {".5", 0.5f},
        {"abc", {}},   {"", {}},        {"1 ", {}},    {"inf", {}},      {"nan", {}},
        {"-inf", {}},  {"+-1", {}},     {"1e999", {}}, {"12abc", {}},    {"+", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text::parseFloat(c.text), c.value) << '"' << c.text << '"';
}

// Whole numbers get ".0" so that they still read as floats, while 1e+20 is left alone because its
// exponent already marks it. JSON has no NaN or infinity, hence null.
TEST(Text, FloatToJsonIsShortestWithDecimalPoint)
{
    struct Case
    {
        float value;
        const char* text;
    } cases[] = {
        {1.0f, "1.0"},
        {0.8f, "0.8"},
        {0.0f, "0.0"},
        {-2.0f, "-2.0"},
        {0.1f, "0.1"},
        {1e20f, "1e+20"},
        {30.0f, "30.0"},
        {std::numeric_limits<float>::quiet_NaN(), "null"},
        {-std::numeric_limits<float>::infinity(), "null"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text::floatToJson(c.value), c.text);
}

TEST(Text, FixedBuffersAreCutAtCharacterBoundaries)
{
    // Room for four bytes and the terminator.
    char out[5];
    text::copyTruncated("1.0\xC3\x97", out, sizeof out); // the sign needs two bytes, one is left
    EXPECT_STREQ(out, "1.0");
    text::copyTruncated("abc", out, sizeof out);
    EXPECT_STREQ(out, "abc");
}

TEST(ParamMap, KeepsDeclaredOrderAndFindsIds)
{
    fwtest::RecordingPlugin p;
    ParamMap map(p.getParams());
    ASSERT_EQ(map.size(), 6u);
    EXPECT_EQ(map[0].getId(), "volume");
    EXPECT_EQ(map[5].getId(), "noise_gain");
    for (std::size_t i = 0; i < map.size(); ++i)
    {
        // Both lookups must lead back to the same position, and host ids must stay below the range
        // that the framework reserves.
        EXPECT_EQ(map.indexOfHostId(map.hostId(i)), i);
        EXPECT_EQ(map.indexOfId(map[i].getId()), i);
        EXPECT_LT(map.hostId(i), ParamMap::kReservedIdBase);
    }
    EXPECT_EQ(map.indexOfId("nope"), std::nullopt);
    EXPECT_EQ(map.indexOfHostId(12345), std::nullopt);

    std::vector<std::string> order;
    // getIdOrder() yields positions in the map, sorted by id, and leaves the declared order as it
    // was.
    for (const std::size_t i : map.getIdOrder())
        order.push_back(map[i].getId());
    EXPECT_EQ(order, (std::vector<std::string>{"mlp", "noise_enable", "noise_gain", "speaker",
                                               "trem_depth", "volume"}));

    // The clash is in the id alone; the name and even the parameter type differ.
    BoolParam again("volume", "Again", false);
    EXPECT_THROW(ParamMap(std::vector<Param*>{&p.volume, &again}), std::invalid_argument);
    EXPECT_THROW(ParamMap(std::vector<Param*>{nullptr}), std::invalid_argument);
}

// The low half of the status byte is the channel and data bytes are divided by 127, so 0x91, 60,
// 127 is a note-on on channel 1 at velocity 1.0. A note-on with velocity 0 counts as a note-off,
// as MIDI defines it. Pitch bend (0xE0) and program change (0xC0) are refused.
TEST(Event, MidiMessagesBecomeEvents)
{
    struct Case
    {
        uint8_t data[3];
        bool ok;
        Event event;
    } cases[] = {
        {{0x91, 60, 127}, true, Event::noteOn(7, 1, 60, 1.0f)},
        {{0x90, 60, 0}, true, Event::noteOff(7, 0, 60, 0.0f)},
        {{0x85, 61, 64}, true, Event::noteOff(7, 5, 61, 64.0f / 127.0f)},
        {{0xB0, 64, 64}, true, Event::controlChange(7, 0, 64, 64.0f / 127.0f)},
        {{0xBF, 64, 63}, true, Event::controlChange(7, 15, 64, 63.0f / 127.0f)},
        {{0xE0, 0, 64}, false, {}},
        {{0xC0, 5, 0}, false, {}},
    };
    for (const Case& c : cases)
    {
        Event e;
        ASSERT_EQ(Event::fromMidi(7, c.data, e), c.ok) << int(c.data[0]);
        if (c.ok)
        {
            EXPECT_EQ(e, c.event) << int(c.data[0]);
        }
    }
}

TEST(EventQueue, KeepsTimeOrderAndNoteOffsWhenFull)
{
    EventQueue q(4);
    q.push(Event::noteOn(10, 0, 1, 1.0f));
    q.push(Event::noteOn(5, 0, 2, 1.0f));
    q.push(Event::noteOff(10, 0, 3));
    q.push(Event::noteOn(0, 0, 4, 1.0f));
    ASSERT_EQ(q.size(), 4u);
    EXPECT_EQ(q[0].number, 4);
    EXPECT_EQ(q[1].number, 2);
    EXPECT_EQ(q[2].number, 1); // equal times keep arrival order
    EXPECT_EQ(q[3].number, 3);

    q.push(Event::noteOn(20, 0, 5, 1.0f)); // dropped
    // "Newest" goes by event time, not arrival: number 1 at time 10 gives way, although number 4
    // at time 0 was pushed later. The evicted note-on counts as dropped too, which makes two.
    // Losing the note-off instead could leave a note sounding.
    q.push(Event::noteOff(30, 0, 6));      // replaces the newest note-on
    ASSERT_EQ(q.size(), 4u);
    EXPECT_EQ(q.dropped(), 2u);
    EXPECT_EQ(q[0].number, 4);
    EXPECT_EQ(q[1].number, 2);
    EXPECT_EQ(q[2].number, 3);
    EXPECT_EQ(q[3].number, 6);
}

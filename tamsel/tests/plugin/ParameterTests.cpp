// The parameter table and its conversions, as the controllers answer them to a host: plain and
// normalised values, texts both ways, step counts and flags, and the MIDI mapping.
#include "plugin-core/TamselParameters.h"
#include "plugin-core/TamselVstController.h"
#include "vst3/helpers/Ptr.h"
#include "vst3/helpers/Strings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

namespace
{
using namespace tamsel;
using vst3::ParameterInfo;

// Makes a controller of either kind and initializes it, as a host does before asking for
// parameters. A failed initialization is reported but the controller is still returned.
vst3::Ptr<vst3::IEditController> makeController(bool multi)
{
    auto* made = multi ? TamselVstController::createMulti() : TamselVstController::createStereo();
    auto controller =
        vst3::Ptr<vst3::IEditController>::adopt(static_cast<vst3::IEditController*>(made));
    EXPECT_EQ(controller->initialize(nullptr), vst3::kResultOk);
    return controller;
}

// One value in its three forms; the test converts between them in both directions.
struct ConversionCase
{
    std::uint32_t id;
    double plain;
    double normalized;
    const char* text;
};

TEST(Parameters, ConvertBetweenPlainNormalisedAndText)
{
    // Most rows follow (plain - lowest) / (highest - lowest). Volume runs from -60 to 6, so 0 dB
    // lies at 60 / 66; polyphony runs from 1 to 256, so 64 voices lie at 63 / 255. Oversampling
    // stores a power of two: plain 2 reads "4x" and lies at 2 / 3.
    const ConversionCase cases[] = {
        {kParamVolume, -60.0, 0.0, "-60.0"},
        {kParamVolume, 0.0, 60.0 / 66.0, "0.0"},
        {kParamVolume, 6.0, 1.0, "6.0"},
        {kParamPolyphony, 1.0, 0.0, "1"},
        {kParamPolyphony, 64.0, 63.0 / 255.0, "64"},
        {kParamPolyphony, 256.0, 1.0, "256"},
        {kParamOversampling, 2.0, 2.0 / 3.0, "4x"},
        {kParamPreloadSize, 8192.0, (8192.0 - 1024.0) / 64512.0, "8192"},
        {kParamScalaRootKey, 60.0, 60.0 / 127.0, "60"},
        {kParamTuningFrequency, 440.0, 0.7, "440.0"},
        {kParamStretchTuning, 0.5, 0.5, "0.500"},
        {kParamSampleQuality, 10.0, 1.0, "10"},
        {kParamFreewheelingOscillatorQuality, 3.0, 1.0, "3"},
        {kParamSustainCancelsRelease, 1.0, 1.0, "On"},
        {kParamPitchBend, 0.0, 0.5, "0.000"},
        {kParamController0 + 7, 1.0, 1.0, "1.000"},
    };
    auto controller = makeController(false);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        EXPECT_NEAR(controller->plainParamToNormalized(c.id, c.plain), c.normalized, 1e-12);
        EXPECT_NEAR(controller->normalizedParamToPlain(c.id, c.normalized), c.plain, 1e-9);
        vst3::String128 text{};
        ASSERT_EQ(controller->getParamStringByValue(c.id, c.normalized, text), vst3::kResultOk);
        EXPECT_EQ(vst3::fromString128(text), c.text);
        // Starts outside the range 0 to 1, so a call that reports success without writing a value
        // fails the comparison.
        vst3::ParamValue back = -1;
        ASSERT_EQ(controller->getParamValueByString(c.id, text, back), vst3::kResultOk);
        // The text is rounded, so the way back is less exact. One decimal of volume can be off by
        // 0.05 dB, which is 0.05 / 66 or about 0.0008 normalised, still within the tolerance.
        EXPECT_NEAR(back, c.normalized, 1e-3);
    }
}

TEST(Parameters, IntegerValuesSnapToWholeStepsAndOutOfRangeValuesClamp)
{
    const ParamDef& voices = *findParam(paramDefs(2), kParamPolyphony);
    EXPECT_EQ(toPlain(voices, 0.5), 129.0); // 1 + 127.5, rounded
    // 0.49 of one step gives 1.49 voices, which rounds down to 1.
    EXPECT_EQ(toPlain(voices, 1.0 / 255.0 * 0.49), 1.0);
    EXPECT_EQ(toPlain(voices, 2.0), 256.0);
    EXPECT_EQ(toPlain(voices, -1.0), 1.0);
    // Not-a-number passes through ordinary comparisons unnoticed, so it has a fixed result of its
    // own: the lowest value.
    EXPECT_EQ(toPlain(voices, std::numeric_limits<double>::quiet_NaN()), 1.0);
    EXPECT_EQ(toNormalized(voices, 1000.0), 1.0);
    // The plain value snaps as well: 64.4 becomes 64 before it is scaled, giving 63 / 255.
    EXPECT_DOUBLE_EQ(toNormalized(voices, 64.4), 63.0 / 255.0);
    const ParamDef& volume = *findParam(paramDefs(2), kParamVolume);
    EXPECT_EQ(toNormalized(volume, -100.0), 0.0);
}

TEST(Parameters, ReadTextsWithTheirUnitsAndRefuseOthers)
{
    const auto defs = paramDefs(2);
    const ParamDef& volume = *findParam(defs, kParamVolume);
    // Spaces around the text and before the unit are accepted, and the result is normalised: (-6 +
    // 60) / 66 = 54 / 66.
    EXPECT_NEAR(*parseValue(volume, " -6 dB "), 54.0 / 66.0, 1e-12);
    EXPECT_FALSE(parseValue(volume, "-6 Hz"));
    EXPECT_FALSE(parseValue(volume, "loud"));
    EXPECT_FALSE(parseValue(volume, ""));
    // Common number parsers read "nan" as a number, so it needs its own refusal.
    EXPECT_FALSE(parseValue(volume, "nan"));
    const ParamDef& oversampling = *findParam(defs, kParamOversampling);
    // The factors are powers of two, so 3 has no step. "8x" is plain 3, the top of the range,
    // hence 1.0.
    EXPECT_FALSE(parseValue(oversampling, "3x"));
    EXPECT_EQ(*parseValue(oversampling, "8x"), 1.0);
    const ParamDef& sustain = *findParam(defs, kParamSustainCancelsRelease);
    EXPECT_EQ(*parseValue(sustain, "Off"), 0.0);
}

TEST(Parameters, ListEverySettingControllerAndMeterOnceWithItsFlags)
{
    for (bool multi : {false, true})
    {
        SCOPED_TRACE(multi ? "multi" : "stereo");
        auto controller = makeController(multi);
        const int count = controller->getParameterCount();
        EXPECT_EQ(count, kNumSettings + 3 + kNumOutputLevels + kNumControllers);
        std::set<std::uint32_t> ids;
        for (int i = 0; i < count; ++i)
        {
            ParameterInfo info{};
            ASSERT_EQ(controller->getParameterInfo(i, info), vst3::kResultOk);
            // insert reports false for an id already in the set, which catches two parameters
            // sharing one id.
            EXPECT_TRUE(ids.insert(info.id).second) << info.id;
            // The table is built for the controller's channel count, 16 or 2. The result is
            // dereferenced unchecked, so an id listed by the controller has to be in that table
            // too.
            const ParamDef& def = *findParam(paramDefs(multi ? 16 : 2), info.id);
            // The step count is one less than the number of values: polyphony from 1 to 256 has
            // 255 steps. A continuous parameter reports 0.
            EXPECT_EQ(info.stepCount, def.integer ? int(def.maxValue - def.minValue) : 0);
            EXPECT_DOUBLE_EQ(controller->getParamNormalized(info.id), info.defaultNormalizedValue);
            // The output count and the level meters are reported by the plug-in and not set by the
            // host; the remaining parameters can be automated.
            const bool readOnly =
                info.id == kParamOutputCount ||
                (info.id >= kParamOutputLevel0 && info.id < kParamOutputLevel0 + kNumOutputLevels);
            EXPECT_EQ((info.flags & ParameterInfo::kIsReadOnly) != 0, readOnly) << info.id;
            EXPECT_EQ((info.flags & ParameterInfo::kCanAutomate) != 0, !readOnly) << info.id;
            // Hidden parameters can still be automated, because they receive pitch bend and
            // aftertouch through the MIDI mapping.
            const bool hidden = info.id == kParamPitchBend || info.id == kParamChannelAftertouch;
            EXPECT_EQ((info.flags & ParameterInfo::kIsHidden) != 0, hidden) << info.id;
        }
        ParameterInfo info{};
        // The count itself is the first index past the end.
        EXPECT_EQ(controller->getParameterInfo(count, info), vst3::kInvalidArgument);
        // The plain value counts channels and not buses: eight stereo outputs make 16.
        EXPECT_EQ(controller->normalizedParamToPlain(
                      kParamOutputCount, controller->getParamNormalized(kParamOutputCount)),
                  multi ? 16.0 : 2.0);
        // The engine's own controller defaults.
        EXPECT_NEAR(
            controller->normalizedParamToPlain(
                kParamController0 + 7, controller->getParamNormalized(kParamController0 + 7)),
            100.0 / 127.0, 1e-6);
        // Controllers 10 and 11 start at the middle and at the top, unlike controller 7 with its
        // 100 / 127, so a common default for the whole range would fail here.
        EXPECT_EQ(controller->getParamNormalized(kParamController0 + 10), 0.5);
        EXPECT_EQ(controller->getParamNormalized(kParamController0 + 11), 1.0);
    }
}

TEST(Parameters, MapMidiControllersAftertouchAndPitchBend)
{
    auto controller = makeController(false);
    auto mapping = vst3::queryPtr<vst3::IMidiMapping>(controller);
    ASSERT_TRUE(mapping);
    struct Case
    {
        vst3::int32 bus;
        vst3::int16 channel;
        vst3::CtrlNumber number;
        bool mapped;
        vst3::ParamID id;
    };
    // Bus 0 with channels 0 to 15 is mapped, and the channel does not change the parameter. Bus 1,
    // channel 16, a negative number and program change are refused; the id in those rows is a
    // filler that is not compared.
    const Case cases[] = {
        {0, 0, 7, true, kParamController0 + 7},
        {0, 15, 127, true, kParamController0 + 127},
        {0, 3, vst3::kAfterTouch, true, kParamChannelAftertouch},
        {0, 3, vst3::kPitchBend, true, kParamPitchBend},
        {0, 0, vst3::kCtrlProgramChange, false, 0},
        {1, 0, 7, false, 0},
        {0, 16, 7, false, 0},
        {0, 0, -1, false, 0},
    };
    for (const auto& c : cases)
    {
        // Set anew for each row, so an id left over from the row before cannot pass for a fresh
        // answer.
        vst3::ParamID id = 0xFFFF;
        const auto r = mapping->getMidiControllerAssignment(c.bus, c.channel, c.number, id);
        EXPECT_EQ(r == vst3::kResultTrue, c.mapped) << c.number;
        if (c.mapped)
        {
            EXPECT_EQ(id, c.id) << c.number;
        }
    }
}
} // namespace

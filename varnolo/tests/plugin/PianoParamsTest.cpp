// The six parameters as hosts see them: ids, names, ranges, defaults, order and the text shown
// for a value and read back from typed text.

#include "PianoParams.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace varnolo
{
namespace
{

TEST(PianoParams, DeclaredInOrderWithTheirRangesAndDefaults)
{
    // Rows are matched with the parameters by index, so a changed order fails even when each
    // parameter is right in itself.
    struct Expected
    {
        const char* id;
        const char* name;
        framework::ParamKind kind;
        float min, max, def;
    };
    const Expected expected[] = {
        {"volume", "Volume", framework::ParamKind::Float, 0.0f, 1.0f, 0.8f},
        {"trem_depth", "Tremolo Depth", framework::ParamKind::Float, 0.0f, 1.0f, 0.5f},
        {"speaker", "Speaker Character", framework::ParamKind::Float, 0.0f, 1.0f, 0.0f},
        {"mlp", "MLP Corrections", framework::ParamKind::Bool, 0.0f, 1.0f, 0.0f},
        {"noise_enable", "Authentic Noise", framework::ParamKind::Bool, 0.0f, 1.0f, 0.0f},
        {"noise_gain", "Noise Level", framework::ParamKind::Float, 0.0f, 30.0f, 1.0f},
    };
    PianoParams params;
    const std::vector<framework::Param*> all = params.all();
    // Stops the test here on a different count, since the loop would otherwise index past the end
    // of the table.
    ASSERT_EQ(all.size(), std::size(expected));
    for (size_t i = 0; i < all.size(); ++i)
    {
        SCOPED_TRACE(expected[i].id);
        const framework::Param& p = *all[i];
        EXPECT_EQ(p.getId(), expected[i].id);
        EXPECT_EQ(p.getName(), expected[i].name);
        EXPECT_EQ(p.getKind(), expected[i].kind);
        EXPECT_EQ(p.minValue(), expected[i].min);
        EXPECT_EQ(p.maxValue(), expected[i].max);
        EXPECT_EQ(p.defaultValue(), expected[i].def);
        // A new object must already stand at its defaults, before anything sets them.
        EXPECT_EQ(p.value(), expected[i].def);
    }
}

// Percentages are rounded to whole numbers, so 0.126 shows as 13 %, and the noise level to one
// decimal, so 2.46 shows as 2.5. The bytes C3 97 are the UTF-8 form of the multiplication sign.
TEST(PianoParams, ValueToText)
{
    PianoParams params;
    struct Case
    {
        // Refers to a member of the params object above, which must therefore outlive the table.
        framework::Param& param;
        float value;
        const char* shown;
    };
    const Case cases[] = {
        {params.volume, 0.8f, "80 %"},
        {params.volume, 0.0f, "0 %"},
        {params.volume, 1.0f, "100 %"},
        {params.tremDepth, 0.5f, "50 %"},
        {params.tremDepth, 0.333f, "33 %"},
        {params.speaker, 0.126f, "13 %"},
        {params.mlp, 1.0f, "On"},
        {params.mlp, 0.0f, "Off"},
        {params.noiseEnable, 1.0f, "On"},
        {params.noiseGain, 1.0f, "1.0\xC3\x97"},
        {params.noiseGain, 2.46f, "2.5\xC3\x97"},
        {params.noiseGain, 30.0f, "30.0\xC3\x97"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.param.textFor(c.value), c.shown) << c.param.getId() << " " << c.value;
}

// An empty optional stands for text the reader refuses. The order of trimming shows in the noise
// cases: blanks go first and then the signs, so a blank between the number and its sign is left
// over and the text is refused.
TEST(PianoParams, TextToValue)
{
    PianoParams params;
    struct Case
    {
        framework::Param& param;
        const char* text;
        std::optional<float> value;
    };
    const Case cases[] = {
        // Percent reader: trailing "%" and blanks go, the rest is a number divided by 100.
        {params.volume, "80 %", 0.8f},
        {params.volume, "80", 0.8f},
        {params.volume, "50%%  ", 0.5f},
        {params.tremDepth, "12.5%", 0.125f},
        {params.speaker, "-20 %", -0.2f}, // clamped only when normalised
        {params.volume, "abc", std::nullopt},
        {params.volume, "% ", std::nullopt},
        {params.volume, "", std::nullopt},
        // Noise reader: blanks trimmed at both ends, trailing "×" dropped.
        {params.noiseGain, " 2.5\xC3\x97", 2.5f},
        {params.noiseGain, "2.5\xC3\x97\xC3\x97 ", 2.5f},
        {params.noiseGain, "7", 7.0f},
        {params.noiseGain, "1 \xC3\x97", std::nullopt},
        {params.noiseGain, "x", std::nullopt},
        // On/off switches use the framework's reader.
        {params.mlp, "On", 1.0f},
        {params.mlp, "off", 0.0f},
        {params.noiseEnable, "true", 1.0f},
        {params.noiseEnable, "maybe", std::nullopt},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.param.getId()) + " \"" + c.text + "\"");
        const std::optional<float> v = c.param.valueFromText(c.text);
        // Once both sides agree on whether there is a value, checking v alone is enough to read
        // the two of them.
        ASSERT_EQ(v.has_value(), c.value.has_value());
        if (v)
        {
            // Allows for rounding, since dividing by 100 needn't give exactly the float written in
            // the table.
            EXPECT_FLOAT_EQ(*v, *c.value);
        }
    }
}

// Holds only for values that the shown precision can express: 0.07 becomes "7 %" and comes back,
// whereas 0.333 would come back as 0.33. The noise values have at most one decimal for the same
// reason.
TEST(PianoParams, ShownTextReadsBackAsTheValue)
{
    PianoParams params;
    for (float v : {0.0f, 0.07f, 0.5f, 0.8f, 1.0f})
        EXPECT_FLOAT_EQ(*params.volume.valueFromText(params.volume.textFor(v)), v);
    for (float v : {0.0f, 1.0f, 12.3f, 30.0f})
        EXPECT_FLOAT_EQ(*params.noiseGain.valueFromText(params.noiseGain.textFor(v)), v);
    EXPECT_EQ(params.mlp.valueFromText(params.mlp.textFor(1.0f)), 1.0f);
}

// Typed text such as "-20 %" is read as -0.2, outside the range, so this later step has to bring
// it back to the nearest end.
TEST(PianoParams, OutOfRangeValuesAreClampedWhenNormalised)
{
    PianoParams params;
    EXPECT_EQ(params.volume.toNormalized(1.7), 1.0);
    EXPECT_EQ(params.speaker.toNormalized(-0.2), 0.0);
    EXPECT_EQ(params.noiseGain.toNormalized(45.0), 1.0);
    // The scale is linear over 0 to 30, so 3 lies at a tenth.
    EXPECT_DOUBLE_EQ(params.noiseGain.toNormalized(3.0), 0.1);
    // A value set directly is held to the range as well: -4 reads back as the minimum.
    params.noiseGain.setBaseValue(-4.0f);
    EXPECT_EQ(params.noiseGain.value(), 0.0f);
}

} // namespace
} // namespace varnolo

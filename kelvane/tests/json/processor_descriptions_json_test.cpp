// What the editor is told about processors: the menu list (order, placeholders left out, its
// JSON form), a slot's control description with hostile parameter counts, and the five-element
// slot payload.
#include <gtest/gtest.h>

#include "../support/error_text.h"
#include "../support/json_text.h"

#include <stdexcept>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include <tao/json/to_string.hpp>
#include <tao/json/value.hpp>

#include "dsp/processor/ProcessorRegistry.h"
#include "json/ProcessorDescriptionsJson.h"
#include "json_records/ProcessorStorageJson.h"

using klvn::test::errorOf;
namespace
{
using namespace klvn::json;
using klvn::dsp::processor::ProcessorControlDescription;
using klvn::dsp::processor::ProcessorDescription;
using klvn::dsp::processor::ProcessorStorage;
using klvn::test::viaText;
using tao::json::value;

ProcessorControlDescription tremoloDescription()
{
    ProcessorControlDescription d;
    d.type = 18;
    d.typeDisplayName = "Tremolo";
    d.typeShortName = "TRML";
    d.supportsKeytrack = true;
    d.supportsTemposync = true;
    d.numFloatParams = 4;
    d.floatControlDescriptions[0] = d.floatControlDescriptions[0].withName("Rate");
    d.numIntParams = 3;
    d.intControlDescriptions[4] = d.intControlDescriptions[4].withName("Shape");
    return d;
}
} // namespace

TEST(ProcessorDescriptions, MenuListOrderAndItsJsonForm)
{
    const auto list = klvn::dsp::processor::getAllProcessorDescriptions();
    ASSERT_EQ(list.size(), 52u);
    EXPECT_EQ(list[0].displayName, "None");
    EXPECT_EQ(list[1].displayName, "FM Filter") << "then by group: Audio Rate Mod first";
    EXPECT_EQ(list[5].displayName, "Ring Mod");
    EXPECT_EQ(list.back().displayGroup, "Utility");
    std::size_t groupOnly = 0, cutoffWarp = 0, fastSvf = 0;
    for (std::size_t i = 0; i < list.size(); ++i)
    {
        EXPECT_NE(list[i].id, 4);
        EXPECT_NE(list[i].id, 17);
        groupOnly += list[i].groupOnly ? 1 : 0;
        if (list[i].displayName == "Cutoff Warp")
            cutoffWarp = i;
        if (list[i].displayName == "Fast SVF")
            fastSvf = i;
    }
    EXPECT_EQ(groupOnly, 3u);
    EXPECT_LT(cutoffWarp, fastSvf);

    const auto written = processorDescriptionsToJson(list);
    EXPECT_FALSE(written.get_array()[0].get_object().contains("shortName"));
    std::vector<ProcessorDescription> back{ProcessorDescription{}};
    processorDescriptionsFromJson(viaText(written), back);
    ASSERT_EQ(back.size(), 53u) << "appended";
    for (std::size_t i = 0; i < list.size(); ++i)
    {
        EXPECT_EQ(back[i + 1].id, list[i].id);
        EXPECT_EQ(back[i + 1].streamingName, list[i].streamingName);
        EXPECT_EQ(back[i + 1].displayName, list[i].displayName);
        EXPECT_EQ(back[i + 1].displayGroup, list[i].displayGroup);
        EXPECT_EQ(back[i + 1].groupOnly, list[i].groupOnly);
        EXPECT_EQ(back[i + 1].shortName, "ERR") << "not carried";
    }

    std::vector<ProcessorDescription> sparse;
    processorDescriptionsFromJson(value::array({value{{"id", 5}}}), sparse);
    ASSERT_EQ(sparse.size(), 1u);
    EXPECT_EQ(sparse[0].id, 5);
    EXPECT_EQ(sparse[0].displayName, "ERROR");
    EXPECT_FALSE(sparse[0].groupOnly);
    EXPECT_EQ(errorOf([&] { processorDescriptionsFromJson(value::object({}), sparse); }),
              "bad_variant_access");
    EXPECT_EQ(
        errorOf(
            [&] {
                processorDescriptionsFromJson(value::array({value{{"displayName", 1}}}), sparse);
            }),
        "invalid json type 'signed' for conversion to std::string");
}

TEST(ProcessorControlDescriptionJson, RoundTripsAndKeepsWhatIsAbsent)
{
    const auto rich = tremoloDescription();
    const auto written = processorControlDescriptionToJson(rich);
    EXPECT_EQ(written.get_object().size(), 8u);
    EXPECT_EQ(written.at("floatControlDescriptions").get_array().size(), 9u);
    EXPECT_EQ(written.at("intControlDescriptions").get_array().size(), 5u);

    ProcessorControlDescription back;
    processorControlDescriptionFromJson(viaText(written), back);
    EXPECT_EQ(back.type, 18);
    EXPECT_EQ(back.typeDisplayName, "Tremolo");
    EXPECT_EQ(back.typeShortName, "None") << "not carried";
    EXPECT_TRUE(back.supportsKeytrack);
    EXPECT_TRUE(back.supportsTemposync);
    EXPECT_EQ(back.numFloatParams, 4);
    EXPECT_EQ(back.numIntParams, 3);
    EXPECT_EQ(back.floatControlDescriptions[0].name, "Rate");
    EXPECT_EQ(back.intControlDescriptions[4].name, "Shape");

    auto kept = rich;
    processorControlDescriptionFromJson(value::object({}), kept);
    EXPECT_EQ(kept.type, 0) << "an absent type is none";
    EXPECT_EQ(kept.typeDisplayName, "Tremolo");
    EXPECT_EQ(kept.numFloatParams, 4);
    EXPECT_TRUE(kept.supportsKeytrack);

    auto shorter = rich;
    processorControlDescriptionFromJson(
        value{{"floatControlDescriptions", value::array({value{{"n", "Depth"}}})}}, shorter);
    EXPECT_EQ(shorter.floatControlDescriptions[0].name, "Depth");
    EXPECT_EQ(shorter.intControlDescriptions[4].name, "Shape");
}

TEST(ProcessorControlDescriptionJson, CountsBeyondTheArraysReadAsZeroAndFailuresChangeNothing)
{
    const struct
    {
        value doc;
        int32_t floats, ints;
    } counts[] = {{value{{"numFloatParams", 9}, {"numIntParams", 5}}, 9, 5},
                  {value{{"numFloatParams", 10}, {"numIntParams", 6}}, 0, 0},
                  {value{{"numFloatParams", -1}, {"numIntParams", -1}}, 0, 0},
                  {value{{"numFloatParams", 4294967306.0}}, 0, 3}};
    for (const auto& c : counts)
    {
        auto d = tremoloDescription();
        processorControlDescriptionFromJson(c.doc, d);
        EXPECT_EQ(d.numFloatParams, c.floats) << tao::json::to_string(c.doc);
        EXPECT_EQ(d.numIntParams, c.ints) << tao::json::to_string(c.doc);
    }

    const value failing[] = {value::array({}), value{{"typeDisplayName", 3}},
                             value{{"type", 5}, {"floatControlDescriptions", value::object({})}},
                             value{{"type", 5}, {"supportsKeytrack", 1}}};
    for (const auto& doc : failing)
    {
        auto d = tremoloDescription();
        EXPECT_NE(errorOf([&] { processorControlDescriptionFromJson(doc, d); }), "")
            << tao::json::to_string(doc);
        EXPECT_EQ(d.type, 18) << tao::json::to_string(doc);
        EXPECT_EQ(d.typeDisplayName, "Tremolo");
    }
}

TEST(ProcessorSlotPayloadJson, FiveElementsReadIntoAFreshPayload)
{
    ProcessorStorage storage;
    storage.type = 18;
    storage.floatParams[1] = 0.5f;
    storage.streamingVersion = 1;
    const ProcessorSlotPayload sent{true, 2, true, tremoloDescription(), storage};
    const auto written = processorSlotPayloadToJson(sent);
    ASSERT_EQ(written.get_array().size(), 5u);

    ProcessorSlotPayload back;
    processorSlotPayloadFromJson(viaText(written), back);
    EXPECT_TRUE(std::get<0>(back));
    EXPECT_EQ(std::get<1>(back), 2);
    EXPECT_TRUE(std::get<2>(back));
    EXPECT_EQ(std::get<3>(back).typeDisplayName, "Tremolo");
    EXPECT_EQ(std::get<4>(back).type, 18);
    EXPECT_EQ(std::get<4>(back).floatParams[1], 0.5f);

    auto four = written.get_array();
    four.pop_back();
    ProcessorSlotPayload untouched = sent;
    EXPECT_EQ(errorOf([&] { processorSlotPayloadFromJson(value(four), untouched); }),
              "array size mismatch for type std::tuple<bool, int, bool, "
              "klvn::dsp::processor::ProcessorControlDescription, "
              "klvn::dsp::processor::ProcessorStorage> -- expected 5 received 4");
    auto badFlag = written.get_array();
    badFlag[2] = 1;
    EXPECT_EQ(errorOf([&] { processorSlotPayloadFromJson(value(badFlag), untouched); }),
              "bad_variant_access");
    auto badStorage = written.get_array();
    badStorage[4] = value{{"type", "tremolo"}};
    EXPECT_EQ(errorOf([&] { processorSlotPayloadFromJson(value(badStorage), untouched); }),
              "JSON object key \"floatParams\" not found");
    EXPECT_EQ(std::get<1>(untouched), 2) << "a failed read leaves the payload as it was";
    EXPECT_EQ(std::get<3>(untouched).typeDisplayName, "Tremolo");
}

// The parameter description carried by editor messages and in-process streams.
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>
#include <variant>

#include <tao/json/from_string.hpp>
#include <tao/json/to_string.hpp>
#include <tao/json/value.hpp>

#include "json_records/ParamMetaDataJson.h"

namespace
{
using klvn::json::paramMetaDataFromJson;
using klvn::json::paramMetaDataToJson;
using nxa::basic_blocks::params::ParamMetaData;
using tao::json::value;

ParamMetaData readMetaData(const std::string& json, ParamMetaData md = {})
{
    paramMetaDataFromJson(tao::json::from_string(json), md);
    return md;
}

TEST(ParamMetaDataJson, FreshRecordWritesEveryKey)
{
    const auto v = paramMetaDataToJson(ParamMetaData{});
    EXPECT_EQ(v.get_object().size(), 35u);
    EXPECT_EQ(tao::json::to_string(v),
              R"({"ab":false,"asc":0.0,"asd":false,"asdp":-1,"asr":0.0,"asu":"","asw":0,)"
              R"("cval":[],"de":false,"dep":2,"df":0.0,"discv":[],"dsc":0,"enb":true,"ex":false,)"
              R"("ftr":0,"mn":0.0,"mx":1.0,"n":"","onum":false,"qt":0,"qtp":0.0,"sn":"",)"
              R"("ssc":false,"svA":0.0,"svB":0.0,"svC":0.0,"svD":0.0,"t":0,"ts":false,)"
              R"("tsf":0,"tsm":1.0,"tsz":false,"unit":"","usep":" "})");
    EXPECT_EQ(v.at("ftr").type(), tao::json::type::UNSIGNED);
}

TEST(ParamMetaDataJson, RoundTripKeepsEveryCarriedMember)
{
    ParamMetaData md = ParamMetaData{}
                           .withName("Cutoff")
                           .withBounds(-60.f, 70.f)
                           .withUnitText("semitones")
                           .withValueLabel("Off", -60.f, 0.01f)
                           .withDiscreteValueList({{0, "LP"}, {3, "HP"}}, false);
    md.type = ParamMetaData::INTEGER;
    md.shortName = "Cut";
    md.defaultValue = 3.5f;
    md.allowsTemposync = md.allowsExtension = md.allowsDeactivation = md.allowsAbsolute = true;
    md.enabled = false;
    md.syncFactor = 0.5f;
    md.syncLengthStyle = 1;
    md.syncFirstStepIsZero = md.hasTextForm = md.ordinalSuffix = md.altDisplayForInput = true;
    md.displayFormula = ParamMetaData::NOTE_NAME;
    md.unitSeparator = "";
    md.snapMode = 2;
    md.snapParam = 12.f;
    md.decimals = 4;
    md.featureBits = 0x8000'0000'0000'0018ULL;
    md.svA = 1.f, md.svB = 2.f, md.svC = -3.f, md.svD = 0.25f;
    md.altDisplayWhen = 2;
    md.altDisplayThreshold = 1e-9;
    md.altDisplayFactor = 1000.0;
    md.altDisplayUnit = "kHz";
    md.altDisplayDecimals = 1;

    const auto text = tao::json::to_string(paramMetaDataToJson(md));
    EXPECT_EQ(readMetaData(text), md);

    // Members the form does not carry come back at their defaults.
    auto extra = md;
    extra.extraText = "third";
    extra.extensionScale = 4.f;
    extra.extensionOffset = 1.f;
    extra.polarity = 3;
    EXPECT_EQ(readMetaData(tao::json::to_string(paramMetaDataToJson(extra))), md);
}

TEST(ParamMetaDataJson, AbsentKeysKeepTheirMembersButEnabledTurnsOn)
{
    EXPECT_EQ(readMetaData("{}"), ParamMetaData{});

    ParamMetaData held = ParamMetaData{}.withName("Held");
    held.enabled = false;
    held.decimals = 5;
    const auto back = readMetaData(R"({"mx":2})", held);
    EXPECT_EQ(back.name, "Held");
    EXPECT_EQ(back.decimals, 5);
    EXPECT_EQ(back.maximum, 2.f);
    EXPECT_TRUE(back.enabled);
    EXPECT_FALSE(readMetaData(R"({"enb":false})").enabled);
}

TEST(ParamMetaDataJson, NumbersFollowTheNumberRule)
{
    EXPECT_EQ(readMetaData(R"({"ftr":-1})").featureBits, std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(readMetaData(R"({"ftr":3.9})").featureBits, 3u);
    EXPECT_EQ(readMetaData(R"({"dep":2.7})").decimals, 2);
    EXPECT_EQ(readMetaData(R"({"mn":5})").minimum, 5.f);
    EXPECT_EQ(readMetaData(R"({"t":1})").type, ParamMetaData::INTEGER);
    EXPECT_EQ(readMetaData(R"({"asc":0.1})").altDisplayThreshold, 0.1) << "kept as a double";
    EXPECT_EQ(readMetaData(R"({"ftr":-2.5})").featureBits, std::numeric_limits<uint64_t>::max() - 1)
        << "truncated, then the low 64 bits";
    EXPECT_THROW(readMetaData(R"({"mx":1e300})"), std::logic_error);
}

TEST(ParamMetaDataJson, LabelListsAppendAndLaterLabelsWin)
{
    const auto md =
        readMetaData(R"({"cval":[["lo",0,0.1],["hi",1,0.2]],"discv":[[1,"a"],[1,"b"],[2,"c"]]})");
    ASSERT_EQ(md.specialValueLabels.size(), 2u);
    EXPECT_EQ(md.specialValueLabels[1].label, "hi");
    EXPECT_EQ(md.specialValueLabels[1].value, 1.f);
    EXPECT_EQ(md.specialValueLabels[1].tolerance, 0.2f);
    EXPECT_EQ(md.discreteLabels, (std::map<int32_t, std::string>{{1, "b"}, {2, "c"}}));
}

TEST(ParamMetaDataJson, MalformedValuesRaiseAndLeaveTheRecordAlone)
{
    const ParamMetaData before = ParamMetaData{}.withName("Before").withValueLabel("x", 0.f, 0.f);
    const auto expectError = [&](const char* json, const char* text)
    {
        auto md = before;
        try
        {
            paramMetaDataFromJson(tao::json::from_string(json), md);
            ADD_FAILURE() << json;
        }
        catch (const std::exception& e)
        {
            EXPECT_STREQ(e.what(), text) << json;
        }
        EXPECT_EQ(md, before) << json;
    };
    expectError(R"({"n":"ok","cval":[["lo",0]]})",
                "array size mismatch for type std::tuple<std::basic_string<char>, float, float> "
                "-- expected 3 received 2");
    expectError(R"({"discv":[[1,"a"],[2]]})",
                "array size mismatch for type std::pair<int, std::basic_string<char>> -- "
                "expected 2 received 1");
    expectError(R"({"n":5})", "invalid json type 'unsigned' for conversion to std::string");
    expectError(R"({"dep":"2"})", "invalid json type 'string' for conversion to number");

    for (const char* json : {"[]", R"({"ts":1})", R"({"cval":{}})", R"({"discv":[5]})"})
    {
        auto md = before;
        EXPECT_THROW(paramMetaDataFromJson(tao::json::from_string(json), md),
                     std::bad_variant_access)
            << json;
        EXPECT_EQ(md, before) << json;
    }
}
} // namespace

// The matrix metadata payload of engine-to-client messages 10 and 12.
#include <gtest/gtest.h>

#include <stdexcept>
#include <variant>

#include <tao/json/from_string.hpp>
#include <tao/json/msgpack/from_string.hpp>
#include <tao/json/msgpack/to_string.hpp>
#include <tao/json/to_string.hpp>
#include <tao/json/value.hpp>
#include <tao/json/contrib/traits.hpp>

#include "json/MatrixMetadataJson.h"

namespace
{
using namespace klvn::json;
using namespace klvn::modulation::shared;
using tao::json::value;

// Fills each of the five elements with at least one entry, so that a list that is dropped or
// misplaced changes the result.
MatrixMetadata sample()
{
    MatrixMetadata m;
    // The names are references into the tuple, so the assignments and push_backs below fill m
    // itself.
    auto& [flag, sources, targets, curves, codes] = m;
    flag = true;
    // Used twice, as a source and as the key of the code entry at the end, so both places must
    // write the same identifier.
    const SourceIdentifier lfo{fourCharCode("zlfo"), fourCharCode("outp"), 1};
    sources.push_back({lfo, {"LFO", "LFO 2"}});
    sources.push_back({{fourCharCode("zmac"), fourCharCode("mcro"), 15}, {"Macros", ""}});
    targets.push_back({{fourCharCode("proc"), fourCharCode("mix "), 3},
                       {"P4", "Mix", "P4", "Mix"},
                       -1,
                       true,
                       false});
    curves.push_back({fourCharCode("unip"), {"", "Unipolar"}});
    codes.push_back({lfo, 2});
    return m;
}

TEST(MatrixMetadataJson, IdentifierIsAnObjectOfUnsignedCodes)
{
    // A four-character code puts its first character in the highest byte: "proc" is 0x70726F63,
    // which is 1886547811. The blank that ends "mix " counts as a character too.
    const auto v = targetIdentifierToJson({fourCharCode("proc"), fourCharCode("mix "), 3});
    EXPECT_EQ(tao::json::to_string(v), R"({"g":1886547811,"i":3,"t":1835628576})");
    // The type is checked apart from the text, because a signed 3 and an unsigned 3 print alike.
    EXPECT_EQ(v.at("g").type(), tao::json::type::UNSIGNED);
    // The highest 32-bit index must stay 4294967295 and not turn into -1.
    EXPECT_EQ(sourceIdentifierToJson({0, 0, 0xFFFFFFFFu}).at("i"), value(uint64_t{4294967295u}));
}

TEST(MatrixMetadataJson, PayloadIsFiveArraysInElementOrder)
{
    // The elements have no keys, so position alone gives them meaning. Each list entry is itself
    // an array: an identifier or code first, then its texts or number, and for a target also -1
    // and two flags.
    EXPECT_EQ(tao::json::to_string(matrixMetadataToJson(sample())),
              "[true,"
              R"([[{"g":2053924463,"i":1,"t":1869968496},["LFO","LFO 2"]],)"
              R"([{"g":2053988707,"i":15,"t":1835233903},["Macros",""]]],)"
              R"([[{"g":1886547811,"i":3,"t":1835628576},["P4","Mix","P4","Mix"],-1,true,false]],)"
              R"([[1970170224,["","Unipolar"]]],)"
              R"([[{"g":2053924463,"i":1,"t":1869968496},2]]])");

    MatrixMetadata empty;
    // Empty lists are still written as [], which keeps the later elements in their places.
    std::get<0>(empty) = true;
    EXPECT_EQ(tao::json::to_string(matrixMetadataToJson(empty)), "[true,[],[],[],[]]");
}

TEST(MatrixMetadataJson, GenericConversionsAgreeAndReadBack)
{
    // The messaging layer converts payloads through the value traits; both forms must match.
    const auto m = sample();
    EXPECT_EQ(value(m), matrixMetadataToJson(m));
    EXPECT_EQ(value(m).as<MatrixMetadata>(), m);
}

TEST(MatrixMetadataJson, EditorReaderTakesTextAndMsgpackAndRefusesShortEntries)
{
    const auto written = matrixMetadataToJson(sample());
    // Both round trips rebuild the tree from bytes, so the reader meets the number kinds each
    // parser chooses, not the ones the writer set.
    for (const auto& arrived :
         {tao::json::from_string(tao::json::to_string(written)),
          tao::json::msgpack::from_string(tao::json::msgpack::to_string(written))})
    {
        MatrixMetadata read;
        matrixMetadataFromJson(arrived, read);
        EXPECT_EQ(read, sample());
    }

    // A target entry without its second flag, and a source whose texts are not a pair.
    auto shortTarget = written;
    // Index 2 is the target list and 0 its first entry, which shrinks from five items to four.
    shortTarget.get_array()[2].get_array()[0].get_array().pop_back();
    auto shortTexts = written;
    // Index 1 is the source list; item 1 of its first entry is the text pair, left here with a
    // single text.
    shortTexts.get_array()[1].get_array()[0].get_array()[1].get_array().pop_back();
    for (const auto& bad : {shortTarget, shortTexts})
    {
        auto kept = sample();
        // A try block instead of EXPECT_THROW, because the message is examined as well as the
        // type.
        try
        {
            matrixMetadataFromJson(bad, kept);
            ADD_FAILURE() << "accepted";
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_NE(std::string(e.what()).find("array size mismatch"), std::string::npos);
        }
        EXPECT_EQ(kept, sample());
    }
    MatrixMetadata kept = sample();
    // The array has the right length of five, so the size check passes and the failure comes from
    // finding numbers where lists belong.
    EXPECT_THROW(matrixMetadataFromJson(value::array({true, 1, 2, 3, 4}), kept),
                 std::bad_variant_access);
    EXPECT_EQ(kept, sample());
}

TEST(MatrixMetadataJson, IdentifierReaderReadsThePresentKeys)
{
    // The default index is 0, which is what the missing "i" leaves in place.
    SourceIdentifier fresh;
    sourceIdentifierFromJson(tao::json::from_string(R"({"g": 5, "t": 6})"), fresh);
    EXPECT_EQ(fresh, (SourceIdentifier{5, 6, 0})) << "an absent key keeps its member";

    SourceIdentifier id{1, 2, 3};
    EXPECT_THROW(sourceIdentifierFromJson(value::array({5, 6, 7}), id), std::bad_variant_access);
    // "g" is valid here and "i" is not, so the unchanged id below shows that the 5 was not stored
    // before the failure.
    EXPECT_THROW(sourceIdentifierFromJson(tao::json::from_string(R"({"g": 5, "i": "x"})"), id),
                 std::logic_error);
    EXPECT_EQ(id, (SourceIdentifier{1, 2, 3})) << "a failed read changes nothing";
}
} // namespace

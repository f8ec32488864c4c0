// The lead zone's matrix as the editor receives it: the metadata (message 10) in its encoded
// order with the zone's processor and macro texts, then the rows annotated with their targets'
// descriptions, and the metadata sent again after the edits that rename sources.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Patch.h"
#include "modulation/ModulationCurves.h"
#include "selection_test_support.h"

using namespace klvn;
using namespace klvn::test;
using modulation::shared::fourCharCode;
using tao::json::value;

namespace
{
// All three parts of the encoded id must match. The codes are numbers in the JSON, so the two
// texts go through fourCharCode first, and a blank in a text such as "fp 0" counts.
bool isId(const value& id, const char* gid, const char* tid, std::uint64_t index)
{
    return id.at("g").as<std::uint64_t>() == fourCharCode(gid) &&
           id.at("t").as<std::uint64_t>() == fourCharCode(tid) &&
           id.at("i").as<std::uint64_t>() == index;
}
// Unpacks a four-character code, highest byte first: 0x66702030 becomes 'f', 'p', ' ', '0', which
// is "fp 0". The casts to char drop the higher bits, so the shifts need no mask.
std::string codeOf(const value& id)
{
    const auto c = id.at("t").as<std::uint32_t>();
    return {static_cast<char>(c >> 24), static_cast<char>(c >> 16), static_cast<char>(c >> 8),
            static_cast<char>(c)};
}
} // namespace

// The fixture's groups hang in part 0 without links; the metadata reaches the engine's registries
// and the part's macros through them.
struct ZoneMatrixFixture : SelectionFixture
{
    // Sets both links for the one zone asked for: group to part, then zone to group. Other zones
    // of the group stay unlinked, and the part is fixed at 0 whatever the group.
    engine::Zone& linkedZone(int g, int z)
    {
        group(g).parentPart = e().patch->parts[0].get();
        zone(g, z).parentGroup = &group(g);
        return zone(g, z);
    }
};

TEST_F(ZoneMatrixFixture, ZoneMatrixMetadataGoesOutBeforeTheRowsInTheEditorsOrder)
{
    auto& z = linkedZone(2, 1);
    // Slot 0 has to be filled before the send; the checks below compare the sent parameter name
    // with the description this call leaves in the zone.
    z.setProcessorType(0, 1);
    // The names run against the index order on purpose: sorted by name, "Alpha" (4) would come
    // before "Zither" (3), and the order check at the end would fail.
    auto& macros = e().partMacros[0];
    macros[3].name = "Zither";
    macros[4].name = "Alpha";
    macros[2].mode = engine::Macro::BIPOLAR;
    z.miscSourceStorage.randoms[0].style =
        static_cast<modulation::modulators::RandomStorage::Style>(5);
    // Makes the zone that is sent below the selected lead zone too, with its group as lead group.
    select({{0, 2, 1}}, {{0, 2, -1}}, {0, 2, 1}, {0, 2, -1});
    sm().sendLeadZoneData(e(), 0, 2, 1);

    const auto ids = sentIds();
    // Finds the first message 10. The two assertions must come before the dereference, since they
    // stop the test when there is no such message or nothing follows it.
    const auto at10 = std::find(ids.begin(), ids.end(), 10);
    ASSERT_NE(at10, ids.end());
    ASSERT_NE(at10 + 1, ids.end());
    EXPECT_EQ(*(at10 + 1), 11) << "the rows follow the metadata";
    const auto sent = client.withId(10);
    ASSERT_EQ(sent.size(), 1u);
    // A reference into the recorded message, so "sent" has to stay alive while md, sources and
    // targets are used. The five entries are a flag, the sources, the targets, the curves and the
    // polarities.
    const auto& md = sent[0].object.get_array();
    ASSERT_EQ(md.size(), 5u);
    EXPECT_EQ(md[0], value(true));
    const auto& sources = md[1].get_array();
    const auto& targets = md[2].get_array();
    EXPECT_EQ(sources.size(), e().endpoints.voiceModSources.size());
    EXPECT_EQ(targets.size(), e().endpoints.voiceModTargets.size());
    EXPECT_EQ(md[3].get_array().size(), modulation::ModulationCurves::registry().curveOrder.size());

    // Slot 0's targets by code, with the filter's texts; its mix and level after the parameters.
    std::vector<std::string> slotCodes;
    std::string firstParamName, slotPath;
    for (const auto& t : targets)
    {
        const auto& a = t.get_array();
        // A target is an array with its id first, the pair of path and name second, and the
        // enabled flag at index 3. Anything but processor slot 0 is skipped.
        if (a.at(0).at("g").as<std::uint64_t>() != fourCharCode("proc") ||
            a.at(0).at("i").as<std::uint64_t>() != 0)
            continue;
        slotCodes.push_back(codeOf(a.at(0)));
        if (slotCodes.back() == "fp 0")
        {
            firstParamName = a.at(1).at(1).get_string();
            slotPath = a.at(1).at(0).get_string();
            EXPECT_TRUE(a.at(3).get_boolean()) << "a filled slot offers its parameters";
        }
    }
    // Comparing the whole list checks order as well as content: nine parameters, then the two slot
    // targets. Codes are four characters long, hence the blank in "mix ".
    EXPECT_EQ(slotCodes, (std::vector<std::string>{"fp 0", "fp 1", "fp 2", "fp 3", "fp 4", "fp 5",
                                                   "fp 6", "fp 7", "fp 8", "mix ", "oldb"}));
    EXPECT_EQ(firstParamName, z.processorDescription[0].floatControlDescriptions[0].name);
    // rfind from position 0 matches at the very start or not at all, so this is a prefix test.
    EXPECT_EQ(slotPath.rfind("P1 ", 0), 0u) << slotPath;

    // The macros keep their index order whatever their names, and carry the part's names.
    std::vector<std::uint64_t> macroOrder;
    for (const auto& s : sources)
    {
        const auto& a = s.get_array();
        if (a.at(0).at("g").as<std::uint64_t>() != fourCharCode("zmac"))
            continue;
        macroOrder.push_back(a.at(0).at("i").as<std::uint64_t>());
        if (macroOrder.back() == 3)
        {
            EXPECT_EQ(a.at(1).at(1), value("Zither"));
        }
        if (macroOrder.back() == 4)
        {
            EXPECT_EQ(a.at(1).at(1), value("Alpha"));
        }
    }
    // Asserted first because the loop below indexes 16 entries.
    ASSERT_EQ(macroOrder.size(), 16u);
    for (std::uint64_t k = 0; k < 16; ++k)
        EXPECT_EQ(macroOrder[k], k);

    // Polarities: the bipolar macro (1) and the negative random source (2) are listed; a
    // unipolar macro is not.
    int bipolarMacro{-1}, negativeRandom{-1};
    // -1 means "not listed", so a source missing from the array fails the checks after the loop.
    for (const auto& p : md[4].get_array())
    {
        const auto& a = p.get_array();
        EXPECT_FALSE(isId(a.at(0), "zmac", "mcro", 3));
        if (isId(a.at(0), "zmac", "mcro", 2))
            bipolarMacro = a.at(1).as<int>();
        if (isId(a.at(0), "zrng", "rnds", 0))
            negativeRandom = a.at(1).as<int>();
    }
    EXPECT_EQ(bipolarMacro, 1);
    EXPECT_EQ(negativeRandom, 2);
}

TEST_F(ZoneMatrixFixture, TheLeadZonesRowsGoOutAnnotatedAndStayUnannotated)
{
    auto& z = linkedZone(2, 1);
    z.setProcessorType(0, 1);
    // A value to recognise: it must come back as the base value of row 0, which targets this
    // parameter.
    z.processorStorage[0].floatParams[0] = -7.f;
    // Envelope 1 is synced because row 1 targets the attack with index 1; its "ts" flag is checked
    // below.
    z.egStorage[1].tsync = true;
    // A reference to the zone's own rows, so the writes below reach the zone and the last loop
    // inspects what it really stores.
    auto& rows = z.routingTable.routes;
    const auto lfo =
        modulation::shared::SourceIdentifier{fourCharCode("znlf"), fourCharCode("outp"), 0};
    rows[0].source = lfo;
    rows[0].target = {fourCharCode("proc"), fourCharCode("fp 0"), 0};
    rows[1].source = lfo;
    rows[1].target = {fourCharCode("envg"), fourCharCode("atck"), 1};
    rows[2].source = lfo;
    // A row that modulates the depth of row 0. Its base value is therefore rows[0].depth, 0.5, and
    // its name is "Row 1" since names count from one.
    rows[2].target = {fourCharCode("self"), fourCharCode("dpth"), 0};
    rows[3].source = lfo;
    // An id that matches no known target; the row must still go out, under the plain name
    // "Target".
    rows[3].target = {fourCharCode("nope"), fourCharCode("nope"), 0};
    rows[0].depth = 0.5f;
    select({{0, 2, 1}}, {{0, 2, -1}}, {0, 2, 1}, {0, 2, -1});
    sm().sendLeadZoneData(e(), 0, 2, 1);

    const auto tables = client.withId(11);
    ASSERT_EQ(tables.size(), 1u);
    const auto& routes = tables[0].object.at("routes").get_array();
    // Uses EXPECT because ASSERT returns without a value, which a lambda returning a reference
    // cannot do. When the payload is missing, the row itself is returned so that the reference
    // stays valid.
    const auto payload = [&](std::size_t r) -> const value&
    {
        const auto* p = routes.at(r).find("extraPayload");
        EXPECT_NE(p, nullptr) << "row " << r;
        return p ? *p : routes.at(r);
    };
    const auto& cutoff = payload(0);
    EXPECT_EQ(cutoff.at("targetMetadata").at("n"),
              value(z.processorDescription[0].floatControlDescriptions[0].name));
    EXPECT_FLOAT_EQ(cutoff.at("targetBaseValue").as<float>(), -7.f);
    EXPECT_EQ(payload(1).at("targetMetadata").at("n"), value("Attack"));
    EXPECT_EQ(payload(1).at("targetFS").at("ts"), value(true)) << "a synced envelope's time";
    EXPECT_EQ(payload(2).at("targetMetadata").at("n"), value("Row 1"));
    EXPECT_FLOAT_EQ(payload(2).at("targetBaseValue").as<float>(), 0.5f);
    EXPECT_EQ(payload(3).at("targetMetadata").at("n"), value("Target"));
    // The annotations belong to the message alone. If the send wrote them into the zone's rows,
    // this would find them.
    for (const auto& r : rows)
        EXPECT_FALSE(r.extraPayload.has_value()) << "the zone keeps its rows as stored";
}

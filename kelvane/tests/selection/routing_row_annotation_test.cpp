// Annotating routing rows for the editor before a routing table is sent.
#include <gtest/gtest.h>

#include "modulation/GroupMatrixConfig.h"
#include "selection/RoutingRowAnnotation.h"
#include "selection_test_support.h"
#include "voice/modulation/MatrixConfig.h"

using namespace klvn;
using namespace klvn::test;
using modulation::shared::fourCharCode;
using modulation::shared::TargetIdentifier;
using nxa::basic_blocks::params::ParamMetaData;

namespace
{
// A matrix that knows one target.
struct FakeMatrix
{
    TargetIdentifier known{fourCharCode("zmap"), fourCharCode("ampl"), 0};

    bool knowsTarget(const TargetIdentifier& t) const { return t == known; }
    ParamMetaData targetMetadata(const TargetIdentifier&) const
    {
        return ParamMetaData().withName("Amplitude");
    }
    float targetBaseValue(const TargetIdentifier&) const { return 0.8f; }
    modulation::shared::TargetFeatureFlags targetFeatureFlags(const TargetIdentifier&) const
    {
        modulation::shared::TargetFeatureFlags f;
        f.ts = true;
        return f;
    }
};

ParamMetaData percentNamed(const char* name)
{
    return ParamMetaData().asPercent().withName(name);
}
} // namespace

TEST_F(SelectionFixture, ZoneRowsDescribeTheirTargets)
{
    select({{0, 2, 0}}, {}, {0, 2, 0}, {});
    voice::modulation::VoiceRoutingTable table;
    table.routes[0].depth = 0.5f;
    table.routes[4].target = TargetIdentifier{fourCharCode("self"), 0, 0};
    table.routes[5].target = FakeMatrix{}.known;
    table.routes[6].target = TargetIdentifier{fourCharCode("nope"), 1, 0};
    table.routes[7].target = TargetIdentifier{fourCharCode("self"), 0, 40}; // names no row
    table.routes[8].target = TargetIdentifier{fourCharCode("gelf"), 0, 0};  // the other kind's code

    sm().annotateRoutingRows(e(), true, FakeMatrix{}, table);

    const auto& depth = *table.routes[4].extraPayload;
    EXPECT_EQ(depth.targetBaseValue, 0.5f);
    EXPECT_EQ(depth.targetMetadata, percentNamed("Row 1"));
    const auto& known = *table.routes[5].extraPayload;
    EXPECT_EQ(known.targetBaseValue, 0.8f);
    EXPECT_EQ(known.targetMetadata.name, "Amplitude");
    EXPECT_TRUE(known.targetFS.ts);
    for (int r : {0, 6, 7, 8})
    {
        const auto& p = *table.routes[static_cast<std::size_t>(r)].extraPayload;
        EXPECT_EQ(p.targetMetadata, percentNamed("Target")) << "row " << r;
        EXPECT_EQ(p.targetBaseValue, 0.f) << "row " << r;
        EXPECT_EQ(p.targetFS, modulation::shared::TargetFeatureFlags{}) << "row " << r;
    }
    for (const auto& row : table.routes)
        EXPECT_TRUE(row.extraPayload->selC) << "only the lead selected";

    selection::clearRoutingRowAnnotations(table);
    for (const auto& row : table.routes)
        EXPECT_FALSE(row.extraPayload.has_value());
}

TEST_F(SelectionFixture, GroupRowsUseTheGroupDepthCode)
{
    select({}, {{0, 0, -1}}, {}, {0, 0, -1});
    modulation::GroupRoutingTable table;
    table.routes[17].depth = -0.25f;
    table.routes[2].target = TargetIdentifier{fourCharCode("gelf"), 0, 17};
    table.routes[3].target = TargetIdentifier{fourCharCode("self"), 0, 17};

    sm().annotateRoutingRows(e(), false, FakeMatrix{}, table);

    EXPECT_EQ(table.routes[2].extraPayload->targetMetadata, percentNamed("Row 18"));
    EXPECT_EQ(table.routes[2].extraPayload->targetBaseValue, -0.25f);
    EXPECT_EQ(table.routes[3].extraPayload->targetMetadata, percentNamed("Target"));
}

// The routing matrix runtime: the binding survey, row evaluation to exact target values, lags,
// depth targets, unbound endpoints and the identifier maps behind them.
#include <gtest/gtest.h>

#include <cfloat>
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <nxa/basic_blocks/mod_matrix/FixedMap.h>

#include "modulation/GroupMatrix.h"
#include "modulation/ModulationCurves.h"

using namespace klvn::modulation;
using shared::fourCharCode;
using Routing = GroupRoutingTable::Routing;

namespace
{
// The same text and index always give an equal identifier, so a test can rebuild an id at any
// point instead of keeping it.
shared::SourceIdentifier src(const char* t, uint32_t i = 0)
{
    return {fourCharCode("test"), fourCharCode(t), i};
}
shared::TargetIdentifier tgt(const char* t, uint32_t i = 0)
{
    return {fourCharCode("tgtg"), fourCharCode(t), i};
}
// The index is the position of the row whose depth is modulated, not of the row doing it:
// depthOf(0) acts on routes[0]. Moving rows in the table therefore changes what such a target
// means.
shared::TargetIdentifier depthOf(uint32_t row)
{
    return {fourCharCode("gelf"), fourCharCode("dpth"), row};
}

// Via, curve, lag and the active flag keep their defaults, so the row is active and unshaped
// unless a test changes it. Mode 0 adds to the base value and mode 1 scales it.
Routing row(shared::SourceIdentifier s, shared::TargetIdentifier t, float depth, int16_t mode = 0)
{
    Routing r;
    r.source = s;
    r.target = t;
    r.depth = depth;
    r.applicationMode = mode;
    return r;
}

// Sources "srcA" = 0.5, "srcB" = -1, "zero" = 0, "one " = 1; targets "tA", "tB" with base
// values 0.25 and 2 (the latter in the range 0..4), "tC" unbounded with base -0.5.
struct Rig
{
    // The matrix is given the addresses of these floats and reads them at each evaluation. A test
    // can change one between blocks without binding again, but the rig has to stay where it is
    // while the matrix is in use.
    float a{0.5f}, b{-1.f}, zero{0.f}, one{1.f};
    float baseA{0.25f}, baseB{2.f}, baseC{-0.5f};
    GroupRoutingTable table;
    GroupMatrix m;

    // Drops the old bindings, offers the sources, prepares the rows against them, then attaches
    // the base values and runs the given number of blocks. Sources come before prepare because
    // that is where rows are matched to them. Starting with unbindAll lets a test call this again
    // after editing the table.
    void bindAndRun(int blocks = 1)
    {
        m.unbindAll();
        m.bindSource(src("srcA"), &a);
        m.bindSource(src("srcB"), &b);
        m.bindSource(src("zero"), &zero);
        m.bindSource(src("one "), &one);
        m.prepare(table, 48000.0, 16);
        m.bindBaseValue(tgt("tA"), &baseA);
        m.bindBaseValue(tgt("tB"), &baseB, {0.f, 4.f});
        m.bindBaseValue(tgt("tC"), &baseC);
        for (int i = 0; i < blocks; ++i)
            m.evaluate();
    }
    // Works for targeted and untargeted ids alike: valuePointer gives the modulated slot if a row
    // feeds the target, and otherwise the base pointer passed in.
    float value(const shared::TargetIdentifier& t, const float* base) const
    {
        return *m.valuePointer(t, base);
    }
};
} // namespace

TEST(RoutingMatrix, RowsEvaluateToTheirTargetValues)
{
    // The shaping tables must be filled before a row with a curve runs, as the x3 case does.
    ModulationCurves::initializeCurves();
    // Each case states all three targets, so a row that leaks into a target it does not name is
    // caught as well.
    struct Case
    {
        std::string what;
        std::vector<Routing> rows;
        float expectA, expectB, expectC;
    };
    // These helpers take the row by value and return the changed copy, so they can be nested
    // around row() inside the table below.
    auto withVia = [](Routing r, shared::SourceIdentifier via)
    {
        r.sourceVia = via;
        return r;
    };
    auto withCurve = [](Routing r, const char* c)
    {
        r.curve = fourCharCode(c);
        return r;
    };
    auto inactive = [](Routing r)
    {
        r.active = false;
        return r;
    };
    // Additive rows give base + source * via * depth: 0.25 + 0.5 * -1 = -0.25 with a via, and the
    // x3 curve cubes the product -0.5 to -0.125. With a range the sum is clamped, so 2 + 10 ends
    // at 4. The multiplicative factors fit 1 - depth * (1 - source) for a positive depth, 0.75 at
    // 0.5 and 0.5, and 1 + depth * source for a negative one. The depth row lifts row 0's depth
    // from 1 to 2 before that row runs, hence 0.25 + 2 * 0.5.
    const Case cases[] = {
        {"additive", {row(src("srcA"), tgt("tA"), 0.5f)}, 0.5f, 2.f, -0.5f},
        {"two rows add up",
         {row(src("srcA"), tgt("tA"), 1.f), row(src("srcB"), tgt("tA"), 0.25f)},
         0.5f,
         2.f,
         -0.5f},
        {"negative result on an unbounded target",
         {row(src("srcB"), tgt("tC"), 2.f)},
         0.25f,
         2.f,
         -2.5f},
        {"via multiplies",
         {withVia(row(src("srcA"), tgt("tA"), 1.f), src("srcB"))},
         -0.25f,
         2.f,
         -0.5f},
        {"curve shapes source times via",
         {withCurve(withVia(row(src("srcA"), tgt("tA"), 1.f), src("srcB")), "x3  ")},
         0.25f - 0.125f,
         2.f,
         -0.5f},
        {"clamped to the range", {row(src("one "), tgt("tB"), 10.f)}, 0.25f, 4.f, -0.5f},
        {"multiplicative depth 1 source 0 gives factor 0",
         {row(src("zero"), tgt("tB"), 1.f, 1)},
         0.25f,
         0.f,
         -0.5f},
        {"multiplicative depth -1 source 1 gives factor 0",
         {row(src("one "), tgt("tB"), -1.f, 1)},
         0.25f,
         0.f,
         -0.5f},
        {"multiplicative depth 0.5 source 0.5 in range",
         {row(src("srcA"), tgt("tB"), 0.5f, 1)},
         0.25f,
         2.f * 0.75f,
         -0.5f},
        {"multiplicative unbounded scales the value",
         {row(src("srcA"), tgt("tC"), 0.5f, 1)},
         0.25f,
         2.f,
         -0.5f * 0.75f},
        {"mode 2 leaves the base", {row(src("srcA"), tgt("tA"), 1.f, 2)}, 0.25f, 2.f, -0.5f},
        {"inactive row", {inactive(row(src("srcA"), tgt("tA"), 1.f))}, 0.25f, 2.f, -0.5f},
        {"unbound source takes no part", {row(src("nope"), tgt("tA"), 1.f)}, 0.25f, 2.f, -0.5f},
        {"unknown curve applies none",
         {withCurve(row(src("srcA"), tgt("tA"), 1.f), "xxxx")},
         0.75f,
         2.f,
         -0.5f},
        {"a depth row runs first and modulates the later row",
         {row(src("srcA"), tgt("tA"), 1.f), row(src("one "), depthOf(0), 1.f)},
         0.25f + 2.f * 0.5f,
         2.f,
         -0.5f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Rig rig;
        // Rows keep their position from the case, which is what lets depthOf(0) name the first
        // one.
        for (std::size_t i = 0; i < c.rows.size(); ++i)
            rig.table.routes[i] = c.rows[i];
        rig.bindAndRun();
        EXPECT_FLOAT_EQ(rig.value(tgt("tA"), &rig.baseA), c.expectA);
        EXPECT_FLOAT_EQ(rig.value(tgt("tB"), &rig.baseB), c.expectB);
        EXPECT_FLOAT_EQ(rig.value(tgt("tC"), &rig.baseC), c.expectC);
    }
}

// Holding a state and modulating a target are separate things: a row with only a target is
// prepared, but its target still counts as untargeted.
TEST(RoutingMatrix, UntargetedValuesReadTheirBaseAndRowsWithoutEndpointsTakeNoState)
{
    Rig rig;
    rig.table.routes[0].target = tgt("tA"); // a target without a source: a state, no effect
    rig.table.routes[3] = row(src("srcA"), tgt("tB"), 1.f);
    rig.bindAndRun();
    // Rows 0 and 3 are counted; the empty rows between and after them are not.
    EXPECT_EQ(rig.m.preparedCount, 2u);
    // Pointers are compared here, not values: an untargeted id must lead to the base itself, so
    // later changes of the base are seen without an evaluation.
    EXPECT_EQ(rig.m.valuePointer(tgt("tA"), &rig.baseA), &rig.baseA);
    EXPECT_FALSE(rig.m.isTargeted(tgt("tA")));
    EXPECT_FLOAT_EQ(rig.value(tgt("tB"), &rig.baseB), 2.5f);
    // Re-preparing with fewer rows leaves no stale state in the evaluation.
    rig.table.reset();
    // tB had a slot of its own after the first run. After this one its pointer leads back to the
    // base, so a reader has to fetch pointers again after each binding.
    rig.bindAndRun();
    EXPECT_EQ(rig.m.preparedCount, 0u);
    EXPECT_EQ(rig.m.valuePointer(tgt("tB"), &rig.baseB), &rig.baseB);
}

// An edit re-binds a matrix that has run: every target then reads what its new rows give,
// a target that lost its last row its base value, whether the rows are bound through the
// value maps (a group's edit) or by code (a voice start, a group waking).
TEST(RoutingMatrix, ARebindingAfterAnEditLeavesNoStaleSum)
{
    // Before the edit: tA 0.25 + 0.5 = 0.75, tB 2 - 0.25 = 1.75, tC -0.5 + 1 = 0.5.
    const std::vector<Routing> before{row(src("srcA"), tgt("tA"), 1.f),
                                      row(src("srcB"), tgt("tB"), 0.25f),
                                      row(src("one "), tgt("tC"), 1.f)};
    struct Case
    {
        std::string what;
        std::function<void(GroupRoutingTable&)> edit;
        float expectA, expectB, expectC;
    };
    // Expected values follow from the sums above. Re-targeting row 1 onto tA gives 0.75 - 0.25 =
    // 0.5 and returns tB to 2; sending the last row to tB gives 1.75 + 1 = 2.75 and returns tC to
    // -0.5; the added row lifts tC by 0.5 to 1. The rotation changes no sum, only the order in
    // which the rows name their targets, and so which slot each target gets.
    const Case cases[] = {
        {"the first row removed", [](auto& t) { t.routes[0] = Routing{}; }, 0.25f, 1.75f, 0.5f},
        {"the first two rows removed", [](auto& t) { t.routes[0] = t.routes[1] = Routing{}; },
         0.25f, 2.f, 0.5f},
        {"every row removed", [](auto& t) { t.reset(); }, 0.25f, 2.f, -0.5f},
        {"a row re-targeted onto another row's target",
         [](auto& t) { t.routes[1].target = tgt("tA"); }, 0.5f, 2.f, 0.5f},
        {"the last row re-targeted", [](auto& t) { t.routes[2].target = tgt("tB"); }, 0.75f, 2.75f,
         -0.5f},
        {"a row added", [](auto& t) { t.routes[3] = row(src("srcA"), tgt("tC"), 1.f); }, 0.75f,
         1.75f, 1.f},
        {"the first row moved last",
         [](auto& t) { std::rotate(t.routes.begin(), t.routes.begin() + 1, t.routes.end()); },
         0.75f, 1.75f, 0.5f},
    };
    for (const bool byCode : {false, true})
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.what + (byCode ? " (by code)" : " (maps)"));
            Rig rig;
            for (std::size_t i = 0; i < before.size(); ++i)
                rig.table.routes[i] = before[i];
            // Filled again by each bind, since an edit can move a target to another slot or back
            // to its base.
            const float *readA{nullptr}, *readB{nullptr}, *readC{nullptr};
            auto bind = [&]
            {
                if (!byCode)
                {
                    // Two blocks, because a slot that kept its sum from one block to the next
                    // would still look right after one: tA would read 1.25 instead of 0.75 after
                    // the second.
                    rig.bindAndRun(2);
                    readA = rig.m.valuePointer(tgt("tA"), &rig.baseA);
                    readB = rig.m.valuePointer(tgt("tB"), &rig.baseB);
                    readC = rig.m.valuePointer(tgt("tC"), &rig.baseC);
                    return;
                }
                // The path by code has no unbindAll before it, so prepareRows itself has to clear
                // what the previous binding left in the slots.
                rig.m.prepareRows(rig.table, 48000.0, 16,
                                  [&](const shared::SourceIdentifier& id) -> const float*
                                  {
                                      for (auto [name, at] :
                                           {std::pair{"srcA", &rig.a}, std::pair{"srcB", &rig.b},
                                            std::pair{"one ", &rig.one}})
                                          if (id == src(name))
                                              return at;
                                      // A null result means the source is not bound, and its row
                                      // then takes no part.
                                      return nullptr;
                                  });
                // All the base values are bound before the first pointer is asked for. The binder
                // is used only inside this callback, while the pointers taken from it are read
                // after the evaluations.
                rig.m.attachTargetsByCode(
                    [&](auto& binder)
                    {
                        binder.bindBaseValue(tgt("tA"), &rig.baseA);
                        binder.bindBaseValue(tgt("tB"), &rig.baseB, {0.f, 4.f});
                        binder.bindBaseValue(tgt("tC"), &rig.baseC);
                        readA = binder.valuePointer(tgt("tA"), &rig.baseA);
                        readB = binder.valuePointer(tgt("tB"), &rig.baseB);
                        readC = binder.valuePointer(tgt("tC"), &rig.baseC);
                    });
                rig.m.evaluate();
                rig.m.evaluate();
            };
            bind();
            // Confirms that the slots held real sums before the edit; without that, a stale value
            // could not be told from one that was never written.
            ASSERT_FLOAT_EQ(*readA, 0.75f);
            ASSERT_FLOAT_EQ(*readB, 1.75f);
            ASSERT_FLOAT_EQ(*readC, 0.5f);
            // Changes the table alone. The matrix follows only at the next bind.
            c.edit(rig.table);
            bind();
            EXPECT_FLOAT_EQ(*readA, c.expectA);
            EXPECT_FLOAT_EQ(*readB, c.expectB);
            EXPECT_FLOAT_EQ(*readC, c.expectC);
            // Whatever the edit left, no slot holds a sum that no row makes any more: the
            // slots no target reads are zero.
            for (const float& v : rig.m.modulatedValues)
                if (&v != readA && &v != readB && &v != readC)
                    EXPECT_EQ(v, 0.f) << "slot " << (&v - rig.m.modulatedValues.data());
        }
}

TEST(RoutingMatrix, LagsGlideFromThePresentValue)
{
    // 100 ms at 48 kHz in 16-sample blocks is 300 blocks.
    for (const bool exponential : {false, true})
    {
        SCOPED_TRACE(exponential ? "one-pole" : "linear");
        Rig rig;
        // tC starts at -0.5 + 0.5 = 0 and heads for 1 once the source is raised to 1.5, so the
        // value read is also the share of the step covered so far. Being unbounded, tC lets no
        // clamp hide part of the glide.
        auto r = row(src("srcA"), tgt("tC"), 1.f);
        r.sourceLagMS = 100;
        r.sourceLagExp = exponential;
        rig.table.routes[0] = r;
        rig.bindAndRun();
        // A fresh row starts at the present source value: no glide from zero.
        EXPECT_FLOAT_EQ(rig.value(tgt("tC"), &rig.baseC), 0.f);
        // Changed through the bound address. Binding again here would make the row fresh and skip
        // the glide.
        rig.a = 1.5f;
        // Starts at 1 to count the evaluation on the next line.
        int blocks{1};
        rig.m.evaluate();
        if (!exponential)
        {
            EXPECT_NEAR(rig.value(tgt("tC"), &rig.baseC), 1.f / 300.f, 1e-6f);
            // The upper bound ends the loop if the value never arrives; the count then fails the
            // check below. One block of tolerance there covers rounding over 300 small additions.
            while (rig.value(tgt("tC"), &rig.baseC) < 1.f && blocks < 1000)
            {
                rig.m.evaluate();
                ++blocks;
            }
            EXPECT_NEAR(blocks, 300, 1);
        }
        else
        {
            // The share of the distance left after one block. It is about 0.979, so the first
            // block covers about 0.021 of the step, against 0.0033 for the linear lag.
            const float f = std::exp(-2.f * static_cast<float>(M_PI) / 300.f);
            EXPECT_NEAR(rig.value(tgt("tC"), &rig.baseC), 1.f - f, 1e-5f);
            for (; blocks < 300; ++blocks)
                rig.m.evaluate();
            // After 300 blocks the lag has covered 1 - e^(-2 pi) of the step.
            EXPECT_NEAR(rig.value(tgt("tC"), &rig.baseC),
                        1.f - std::exp(-2.f * static_cast<float>(M_PI)), 1e-3f);
        }
    }
}

// Indexes are handed out only to targets of rows that have a source, so they stay dense: x takes
// 0, w takes 1, and the skipped y and z leave no gap.
TEST(MatrixBindingSets, SurveyIndexesDistinctTargetsInRowOrder)
{
    GroupRoutingTable t;
    t.routes[0] = row(src("a"), tgt("x"), 1.f);
    t.routes[1] = row(src("b"), tgt("x"), 1.f); // same target: same index
    t.routes[2].target = tgt("y");              // no source: nothing
    t.routes[3].sourceVia = src("v");           // via without source: nothing
    t.routes[3].target = tgt("z");
    t.routes[4] = row(src("c"), tgt("w"), 1.f);
    t.routes[4].sourceVia = src("v2");
    t.routes[4].active = false; // inactive rows are surveyed all the same
    MatrixBindingSets sets;
    surveyRoutingRows(sets, t.routes);
    EXPECT_EQ(sets.targetIndex.find(tgt("x"))->value, 0);
    EXPECT_EQ(sets.targetIndex.find(tgt("w"))->value, 1);
    EXPECT_FALSE(sets.usedTargets.contains(tgt("y")));
    EXPECT_FALSE(sets.usedTargets.contains(tgt("z")));
    EXPECT_FALSE(sets.usedSources.contains(src("v")));
    EXPECT_TRUE(sets.usedSources.contains(src("v2")));
    // The four are a, b, c and v2. The via v is missing because its row has no main source.
    EXPECT_EQ(sets.usedSources.size(), 4u);
    // An unknown curve code yields null, so a caller must test the result before using it.
    EXPECT_EQ(lookupCurve(fourCharCode("none")), nullptr);
}

TEST(MatrixBindingSets, FixedMapStaysInlineForAMatrixAndGrowsPastThreeQuarters)
{
    nxa::basic_blocks::mod_matrix::FixedMap<shared::TargetIdentifier, int64_t, 32> map;
    // 24 entries are exactly three quarters of 32 and still fit: inserting the last of them
    // compares 32 * 3 = 96 with 23 * 4 + 4 = 96, which is not less.
    for (uint32_t i = 0; i < 24; ++i)
        map.insertOrFind(tgt("grow", i)) = i;
    EXPECT_FALSE(map.usesHeap());
    map.insertOrFind(tgt("grow", 24)) = 24; // 32 * 3 < 24 * 4 + 4: grows before inserting
    EXPECT_TRUE(map.usesHeap());
    EXPECT_EQ(map.currentCapacity(), 64u);
    // Growing must carry over the entries already stored, so all 25 are looked up again.
    for (uint32_t i = 0; i < 25; ++i)
        ASSERT_EQ(map.find(tgt("grow", i))->value, i);
    // An absent key gives null, so the other lookups here may dereference only because their key
    // was inserted.
    EXPECT_EQ(map.find(tgt("grow", 99)), nullptr);
    map.clear();
    EXPECT_EQ(map.size(), 0u);
    EXPECT_FALSE(map.contains(tgt("grow", 3)));
}

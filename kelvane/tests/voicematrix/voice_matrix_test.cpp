// The voice modulation matrix: the runtime matrix's evaluation rules, the voice endpoint
// registry, binding by code at voice start, and modulation heard in rendered voices (vibrato
// from an LFO row, level from an envelope row and from a macro), with no allocation at voice
// start.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <limits>
#include <utility>
#include <cfloat>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>

#include "../engine/render_test_support.h"
#include "../support/audio_allocation_counter.h"
#include "modulation/ModulationCurves.h"
#include "test_support/CapturedLog.h"
#include "utils/Logging.h"
#include "engine/VoiceMatrixEndpoints.h"
#include "engine/EngineVoices.h"

using namespace klvn;
using modulation::shared::fourCharCode;
using modulation::shared::SourceIdentifier;
using modulation::shared::TargetIdentifier;
using voice::modulation::MatrixEndpoints;
using voice::modulation::VoiceMatrix;
using Routing = voice::modulation::VoiceRoutingTable::Routing;
using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;

namespace
{
SourceIdentifier src(const char* g, const char* t, std::uint32_t i = 0)
{
    return {fourCharCode(g), fourCharCode(t), i};
}
TargetIdentifier tgt(const char* g, const char* t, std::uint32_t i = 0)
{
    return {fourCharCode(g), fourCharCode(t), i};
}
Routing row(SourceIdentifier s, TargetIdentifier t, float depth, std::int16_t mode = 0)
{
    Routing r;
    r.source = s;
    r.target = t;
    r.depth = depth;
    r.applicationMode = mode;
    return r;
}
ParamMetaData range(float lo, float hi, bool scales = true)
{
    ParamMetaData m;
    m.minimum = lo;
    m.maximum = hi;
    m.featureBits = scales ? 1u : 0u;
    return m;
}

// A zone over `s` in a new group of part 0 that every key plays.
engine::Zone& addPlayable(test::RenderRig& rig, std::shared_ptr<sample::Sample> s)
{
    auto& z = rig.addZone(0, std::move(s));
    z.mapping.keyboardRange = {0, 127, 0, 0};
    return z;
}

// A matrix with sources "zero", "one ", "qrtr" (0.25) and "vari" (free), and targets "tA" and
// "tB" whose base values and ranges a case sets.
struct MatrixRig
{
    float zero{0.f}, one{1.f}, quarter{0.25f}, variable{0.f};
    float baseA{0.f}, baseB{0.f};
    ParamMetaData mdA{range(-1.f, 1.f)}, mdB{range(0.f, 1.f)};
    const float* readA{nullptr};
    const float* readB{nullptr};
    voice::modulation::VoiceRoutingTable table;
    VoiceMatrix m;

    void bind()
    {
        m.attachSourceValue(src("test", "zero"), &zero);
        m.attachSourceValue(src("test", "one "), &one);
        m.attachSourceValue(src("test", "qrtr"), &quarter);
        m.attachSourceValue(src("test", "vari"), &variable);
        m.prepare(table, 48000.0, 16);
        m.attachTargetBaseValue(static_cast<const void*>(nullptr), tgt("test", "tA"), &baseA,
                                &baseA, &readA, &mdA);
        m.attachTargetBaseValue(static_cast<const void*>(nullptr), tgt("test", "tB"), &baseB,
                                &baseB, &readB, &mdB);
        m.process();
    }
};
} // namespace

TEST(RuntimeMatrix, RowsApplyByModeRangeAndOrder)
{
    modulation::ModulationCurves::initializeCurves();
    struct Case
    {
        std::string what;
        std::vector<std::pair<std::size_t, Routing>> rows;
        float baseA, baseB;
        bool bScales;
        float expectA, expectB;
    };
    auto via = [](Routing r, SourceIdentifier v)
    {
        r.sourceVia = v;
        return r;
    };
    auto curve = [](Routing r, const char* c)
    {
        r.curve = fourCharCode(c);
        return r;
    };
    const auto tA = tgt("test", "tA");
    const auto tB = tgt("test", "tB");
    const auto one = src("test", "one ");
    const auto zero = src("test", "zero");
    const auto quarter = src("test", "qrtr");
    const Case cases[] = {
        {"additive takes the target's range",
         {{0, row(quarter, tA, 1.f)}},
         0.f,
         0.f,
         true,
         0.5f,
         0.f},
        {"scaling d 0.5 source 0 halves the top",
         {{0, row(zero, tB, 0.5f, 1)}},
         0.f,
         1.f,
         true,
         0.f,
         0.5f},
        {"scaling d 0.5 source 1 leaves it",
         {{0, row(one, tB, 0.5f, 1)}},
         0.f,
         1.f,
         true,
         0.f,
         1.f},
        {"scaling d -0.5 source 1 halves",
         {{0, row(one, tB, -0.5f, 1)}},
         0.f,
         1.f,
         true,
         0.f,
         0.5f},
        {"scaling d -0.5 source 0 leaves it",
         {{0, row(zero, tB, -0.5f, 1)}},
         0.f,
         1.f,
         true,
         0.f,
         1.f},
        {"a target that does not scale adds",
         {{0, row(quarter, tB, 0.5f, 1)}},
         0.f,
         0.5f,
         false,
         0.f,
         0.625f},
        {"mode 2 applies nothing but clamps",
         {{0, row(one, tB, 1.f, 2)}},
         0.f,
         2.f,
         true,
         0.f,
         1.f},
        {"two rows clamp after each",
         {{0, row(one, tB, 0.5f)}, {1, row(one, tB, -0.5f)}},
         0.f,
         0.8f,
         true,
         0.f,
         0.5f},
        {"a via of 0 contributes nothing",
         {{0, via(row(one, tA, 1.f), zero)}},
         0.1f,
         0.f,
         true,
         0.1f,
         0.f},
        {"an unknown curve runs without one",
         {{0, curve(row(quarter, tA, 1.f), "????")}},
         0.f,
         0.f,
         true,
         0.5f,
         0.f},
        {"an unbound source leaves the row out",
         {{0, row(src("test", "nope"), tA, 1.f)}},
         0.2f,
         0.f,
         true,
         0.2f,
         0.f},
        {"an unbound via leaves the row out",
         {{0, via(row(one, tA, 1.f), src("test", "nope"))}},
         0.2f,
         0.f,
         true,
         0.2f,
         0.f},
        // Row 1 drives the depth of row 2, which runs after it although it comes later.
        {"depth rows run first",
         {{1, row(one, tgt("self", "dpth", 2), 0.25f)}, {2, row(quarter, tA, 0.5f)}},
         0.f,
         0.f,
         true,
         0.375f,
         0.f},
        // A modulated depth may go below zero.
        {"a modulated depth may turn negative",
         {{1, row(one, tgt("self", "dpth", 2), -1.f)}, {2, row(quarter, tA, 0.5f)}},
         0.f,
         0.f,
         true,
         -0.25f,
         0.f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        MatrixRig rig;
        rig.baseA = c.baseA;
        rig.baseB = c.baseB;
        rig.mdB = range(0.f, 1.f, c.bScales);
        for (const auto& [k, r] : c.rows)
            rig.table.routes[k] = r;
        rig.bind();
        EXPECT_FLOAT_EQ(*rig.readA, c.expectA);
        EXPECT_FLOAT_EQ(*rig.readB, c.expectB);
        // The stored values never change.
        EXPECT_EQ(rig.baseA, c.baseA);
        EXPECT_EQ(rig.baseB, c.baseB);
    }
}

TEST(RuntimeMatrix, InactiveRowsHoldTheirSlotAndActivationNeedsNoRebind)
{
    MatrixRig rig;
    rig.baseA = 0.1f;
    rig.table.routes[0] = row(src("test", "one "), tgt("test", "tA"), 0.25f);
    rig.table.routes[0].active = false;
    rig.bind();
    EXPECT_EQ(rig.readA, &rig.m.modulatedValues[0]);
    EXPECT_EQ(rig.readB, &rig.baseB); // no row names it
    EXPECT_FLOAT_EQ(*rig.readA, 0.1f);
    rig.table.routes[0].active = true;
    rig.m.process();
    EXPECT_FLOAT_EQ(*rig.readA, 0.6f);
    rig.table.routes[0].depth = -0.25f; // depth is read live as well
    rig.m.process();
    EXPECT_FLOAT_EQ(*rig.readA, -0.4f);
    // A non-finite source keeps the target at its previous value instead of poisoning it.
    rig.one = std::nanf("");
    rig.m.process();
    EXPECT_FLOAT_EQ(*rig.readA, 0.1f);
}

// A row at depth 0 adds a zero of some sign, or a value that is not finite, which the slot
// refuses; one without a lag may be passed by only where that leaves every bit of its slot as
// the row would (a negative zero turned positive, a start out of the range clamped). The
// reference is the same rows with the depth-0 row lagged: a lag of a source that does not move
// keeps its sign and whether it is finite, and a lagged row is always evaluated. An edit of the
// depth makes the row count again.
TEST(RuntimeMatrix, RowsAtDepthZeroGiveTheSlotsBitForBitAndCountAgainAfterAnEdit)
{
    const auto tA = tgt("test", "tA");
    const auto vari = src("test", "vari");
    const auto one = src("test", "one ");
    const auto quarter = src("test", "qrtr");
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::nanf("");
    enum class Place
    {
        alone,
        afterARow,
        beforeARow
    };
    const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
    int compared{0};
    for (const Place place : {Place::alone, Place::afterARow, Place::beforeARow})
        for (const float base : {0.3f, 0.f, -0.f, 2.f, -3.f, nan})
            for (const float source : {0.5f, -0.5f, 0.f, -0.f, inf, -inf, nan})
                for (const float depth : {0.f, -0.f})
                    for (const float otherDepth : {0.25f, -0.f})
                    {
                        const auto rigFor = [&](bool lagged)
                        {
                            auto rig = std::make_unique<MatrixRig>();
                            rig->baseA = base;
                            rig->variable = source;
                            Routing zeroRow = row(vari, tA, depth);
                            if (lagged)
                                zeroRow.sourceLagMS = 5;
                            const Routing other =
                                row(place == Place::beforeARow ? quarter : one, tA, otherDepth);
                            if (place == Place::afterARow)
                                rig->table.routes[0] = other;
                            rig->table.routes[place == Place::afterARow ? 1 : 0] = zeroRow;
                            if (place == Place::beforeARow)
                                rig->table.routes[1] = other;
                            rig->bind();
                            rig->m.process();
                            return rig;
                        };
                        const auto passed = rigFor(false);
                        const auto evaluated = rigFor(true);
                        ASSERT_EQ(passed->readA, &passed->m.modulatedValues[0]);
                        EXPECT_EQ(bits(*passed->readA), bits(*evaluated->readA))
                            << "place " << static_cast<int>(place) << " base " << base << " source "
                            << source << " depth " << depth << " other " << otherDepth;
                        ++compared;
                    }
    EXPECT_EQ(compared, 3 * 6 * 7 * 2 * 2);

    // A matrix that follows a count of edits takes the new depth when the count moves.
    MatrixRig rig;
    std::uint64_t edits{1};
    rig.m.followRowEdits(&edits);
    rig.baseA = 0.1f;
    rig.variable = 0.5f;
    rig.table.routes[0] = row(vari, tA, 0.f);
    rig.bind();
    EXPECT_FLOAT_EQ(*rig.readA, 0.1f);
    rig.table.routes[0].depth = 0.5f;
    ++edits;
    rig.m.process();
    EXPECT_FLOAT_EQ(*rig.readA, 0.6f); // 0.1 + 0.5 x range 2 x 0.5
    rig.table.routes[0].depth = 0.f;
    ++edits;
    rig.m.process();
    EXPECT_FLOAT_EQ(*rig.readA, 0.1f);
}

TEST(RuntimeMatrix, LagsFollowTheirLengthAndShape)
{
    // 100 ms at 48 kHz in blocks of 16 is 300 blocks.
    struct Case
    {
        std::int16_t ms;
        bool exponential;
    };
    for (const auto& c : {Case{100, false}, Case{100, true}, Case{-5, false}})
    {
        SCOPED_TRACE(::testing::Message() << c.ms << (c.exponential ? " exp" : " lin"));
        MatrixRig rig;
        auto r = row(src("test", "vari"), tgt("test", "tB"), 1.f);
        r.sourceLagMS = c.ms;
        r.sourceLagExp = c.exponential;
        rig.table.routes[0] = r;
        rig.bind();
        EXPECT_FLOAT_EQ(*rig.readB, 0.f);
        rig.variable = 1.f;
        rig.m.process();
        if (c.ms < 0)
        {
            EXPECT_FLOAT_EQ(*rig.readB, 1.f);
            continue;
        }
        if (c.exponential)
        {
            const double a = 1.0 - std::exp(-2.0 * std::numbers::pi / 300.0);
            EXPECT_NEAR(*rig.readB, a, 1e-6);
            continue;
        }
        EXPECT_NEAR(*rig.readB, 1.0 / 300.0, 1e-6);
        int blocks{1};
        while (*rig.readB < 1.f && blocks < 400)
        {
            rig.m.process();
            ++blocks;
        }
        EXPECT_NEAR(blocks, 300, 1);
        EXPECT_EQ(*rig.readB, 1.f); // lands exactly
    }
}

TEST(RuntimeMatrix, EndpointMapsAndHashFollowTheIdentifierRules)
{
    using modulation::shared::endpointIdentifierHash;
    EXPECT_NE(endpointIdentifierHash(1, 2, 3), endpointIdentifierHash(1, 2, 4));
    // FNV-1a of four zero bytes, shifted and combined.
    std::uint64_t h{0xCBF29CE484222325ull};
    for (int b = 0; b < 4; ++b)
        h = (h ^ 0u) * 0x100000001B3ull;
    EXPECT_EQ(endpointIdentifierHash(0, 0, 0), h ^ (h << 2) ^ (h << 5));
    // The growth check runs first even for a key already present.
    nxa::basic_blocks::mod_matrix::FixedMap<TargetIdentifier, int, 32> map;
    for (std::uint32_t i = 0; i < 24; ++i)
        map.insertOrFind(tgt("grow", "test", i)) = static_cast<int>(i);
    EXPECT_FALSE(map.usesHeap());
    map.insertOrFind(tgt("grow", "test", 3));
    EXPECT_EQ(map.currentCapacity(), 64u);
    EXPECT_EQ(map.find(tgt("grow", "test", 3))->value, 3);
}

// ---- Registry ----------------------------------------------------------------------------------

TEST(VoiceEndpoints, RegistryTextsKindsAndPolarities)
{
    test::RenderRig rig;
    auto& e = rig.e;
    EXPECT_EQ(e.endpoints.voiceModSources.size(), 207u);
    EXPECT_EQ(e.endpoints.voiceModTargets.size(), 202u);
    EXPECT_FALSE(e.endpoints.voiceModSources.contains(src("zkap", "mktk")));
    EXPECT_FALSE(e.endpoints.voiceModSources.contains(src("zkap", "mkey")));
    {
        // Neither an endpoints record nor a second engine changes the registry.
        const MatrixEndpoints none;
        test::SandboxedEngine second;
        EXPECT_EQ(second.engine->endpoints.voiceModSources.size(), 207u);
        EXPECT_EQ(second.engine->endpoints.voiceModTargets.size(), 202u);
    }
    EXPECT_EQ(e.endpoints.voiceModSources.size(), 207u);

    auto& zone = addPlayable(rig, test::makeDC(0.5f, 1, 480));
    auto sourceName = [&](const SourceIdentifier& id)
    { return e.endpoints.voiceModSources.at(id).nameFn(zone, id); };
    auto targetText = [&](const TargetIdentifier& id)
    {
        const auto& r = e.endpoints.voiceModTargets.at(id);
        return r.pathFn(zone, id) + "|" + r.nameFn(zone, id);
    };
    EXPECT_EQ(sourceName(src("zncc", "m1cc", 0)), "CC 000");
    EXPECT_EQ(sourceName(src("zncc", "m1cc", 127)), "CC 127");
    EXPECT_EQ(sourceName(src("zneg", "aeg ")), "AEG");
    EXPECT_EQ(sourceName(src("zneg", "eg5 ")), "EG5");
    EXPECT_EQ(sourceName(src("zgeg", "outp", 0)), "GEG 1");
    EXPECT_EQ(sourceName(src("zglf", "outp", 3)), "GLFO 4");
    EXPECT_EQ(sourceName(src("zef", "efsR", 1)), "Envelope Follower B Right");
    EXPECT_EQ(targetText(tgt("envg", "dlay", 0)), "AEG|Delay");
    EXPECT_EQ(targetText(tgt("envg", "erml", 2)), "EG3|Env Times");
    EXPECT_EQ(targetText(tgt("self", "dpth", 9)), "Mod Depth|Row 10");

    // Random names and polarities follow the zone's modes when asked.
    using RandomStyle = modulation::modulators::RandomStorage::Style;
    const std::tuple<RandomStyle, const char*, std::int32_t> styles[]{
        {RandomStyle::u01, "Unipolar", 0}, {RandomStyle::ubp, "Bipolar", 1},
        {RandomStyle::nm, "Normal", 1},    {RandomStyle::hfn, "Half-Normal", 0},
        {RandomStyle::bop, "Boolean+", 0}, {RandomStyle::bon, "Boolean-", 2},
        {RandomStyle::ter, "Ternary", 1}};
    for (const auto& [style, name, polarity] : styles)
    {
        zone.miscSourceStorage.randoms[2].style = style;
        EXPECT_EQ(sourceName(src("zrng", "rnds", 2)), std::string("Rnd C ") + name);
        EXPECT_EQ(engine::voice_endpoints::sourcePolarity(zone, src("zrng", "rnds", 2)), polarity)
            << name;
    }
    zone.miscSourceStorage.randoms[2].style =
        static_cast<modulation::modulators::RandomStorage::Style>(9);
    EXPECT_EQ(sourceName(src("zrng", "rnds", 2)), "Rnd C Unknown");
    EXPECT_EQ(engine::voice_endpoints::sourcePolarity(zone, src("zrng", "rnds", 2)), 0);
    EXPECT_EQ(engine::voice_endpoints::sourcePolarity(zone, src("zmid", "pb11", 0)), 1);
    EXPECT_EQ(engine::voice_endpoints::sourcePolarity(zone, src("zmid", "pb11", 1)), 0);
    // A renamed macro shows its new name.
    e.partMacros[0][3].name = engine::MacroName("Brightness");
    EXPECT_EQ(sourceName(src("zmac", "mcro", 3)), "Brightness");
    e.partMacros[0][3].mode = engine::Macro::BIPOLAR;
    EXPECT_EQ(engine::voice_endpoints::sourcePolarity(zone, src("zmac", "mcro", 3)), 1);
    EXPECT_EQ(voice::modulation::voiceDefaultSourceLags().at(src("zmid", "plyt")), 100);
    EXPECT_FALSE(voice::modulation::voiceDefaultSourceLags().contains(src("zmid", "chat")));

    // LFO targets are named only where the shape has them.
    using Shape = modulation::ModulatorStorage::ModulatorShape;
    struct LfoCase
    {
        Shape shape;
        std::vector<const char*> named;
    };
    const LfoCase lfoCases[] = {
        {Shape::lenv,
         {"ampl", "rtrg", "edly", "eatk", "ehld", "edcy", "esus", "erel", "eash", "edsh", "ersh",
          "erml"}},
        {Shape::step, {"rate", "ampl", "rtrg", "ssmt"}},
        {Shape::mseg, {"rate", "ampl", "rtrg"}},
        {Shape::ltri, {"rate", "ampl", "rtrg", "cdfn", "cang", "cdel", "catk", "crel"}},
    };
    const char* all[] = {"rate", "ampl", "rtrg", "cdfn", "cang", "cdel", "catk",
                         "crel", "ssmt", "edly", "eatk", "ehld", "edcy", "esus",
                         "erel", "eash", "edsh", "ersh", "erml"};
    for (const auto& c : lfoCases)
    {
        zone.modulatorStorage[1].modulatorShape = c.shape;
        for (const char* code : all)
        {
            const auto id = tgt("lfo ", code, 1);
            const bool expectNamed = std::find_if(c.named.begin(), c.named.end(),
                                                  [&](const char* n) {
                                                      return std::string(n) == code;
                                                  }) != c.named.end();
            EXPECT_EQ(!e.endpoints.voiceModTargets.at(id).nameFn(zone, id).empty(), expectNamed)
                << static_cast<int>(c.shape) << " " << code;
            EXPECT_EQ(e.endpoints.voiceModTargets.at(id).kindFn(zone, id),
                      std::string(code) == "ampl");
        }
    }
    // An empty processor slot.
    const auto fp8 = tgt("proc", "fp 8", 1);
    const auto& r = e.endpoints.voiceModTargets.at(fp8);
    EXPECT_EQ(r.pathFn(zone, fp8), "");
    EXPECT_EQ(r.shortPathFn(zone, fp8), "P2.9");
    EXPECT_EQ(r.shortNameFn(zone, fp8), "none");
    EXPECT_FALSE(r.enabledFn(zone, fp8));
    const auto oldb = tgt("proc", "oldb", 1);
    EXPECT_EQ(e.endpoints.voiceModTargets.at(oldb).shortPathFn(zone, oldb), "P2.Out Lvl");
    EXPECT_EQ(e.endpoints.voiceModTargets.at(oldb).kindFn(zone, oldb), 1);
}

// ---- Binding -----------------------------------------------------------------------------------

namespace
{
// Calls `f(id, consumer)` for every target identifier of the endpoint record and its consumer.
template <typename F> void forEachConsumer(const MatrixEndpoints& ep, F&& f)
{
    auto each = [&](const auto& block)
    {
        for (std::size_t i = 0; i < block.ids.size(); ++i)
            f(block.ids[i], block.consumers[i]);
    };
    for (const auto& b : ep.lfo)
        each(b);
    for (const auto& b : ep.eg)
        each(b);
    each(ep.mapping);
    each(ep.output);
    for (const auto& b : ep.processors)
        each(b);
    each(ep.sample);
}

// The consumer pointer the endpoint record holds for `id`, or null when it has none.
const float* const* consumerOf(const MatrixEndpoints& ep, const TargetIdentifier& id)
{
    const float* const* found{nullptr};
    forEachConsumer(ep,
                    [&](const TargetIdentifier& t, const float* const& consumer)
                    {
                        if (!found && t == id)
                            found = &consumer;
                    });
    return found;
}
} // namespace

TEST(VoiceBinding, EveryEndpointBindsByItsCodeAndUnknownCodesBindNothing)
{
    test::RenderRig rig;
    auto& zone = addPlayable(rig, test::makeDC(0.5f, 1, 48000));
    rig.e.noteOn(0, 0, 60, -1, 0.8, 0.f);
    rig.render(1);
    ASSERT_EQ(zone.activeVoiceCount, 1);
    auto& v = *zone.voiceWeakPointers[0];
    ASSERT_NE(v.matrix, nullptr);
    auto& m = *v.matrix;
    auto& ep = *v.endpoints;
    // The shared zero every registered endpoint starts at, where a binding by code binds nothing.
    auto zeroed = std::make_unique<VoiceMatrix>();
    engine::voice_endpoints::attachAllToZero(*zeroed, rig.e);
    const float* sharedZero = zeroed->sourceValues.find(src("zmid", "velo"))->value;
    EXPECT_EQ(*sharedZero, 0.f);

    // A row on any registered source, or on either unregistered key source, reads a value of
    // this voice, its zone, group or part: the one the map binding enters for it.
    auto scratch = std::make_unique<VoiceMatrix>();
    engine::voice_endpoints::attachSourceValues(ep.sources, *scratch, zone, v);
    auto checkSource = [&](const SourceIdentifier& id)
    {
        zone.routingTable.routes[0] = row(id, tgt("zmap", "ptof"), 0.f);
        engine::voice_endpoints::bindVoiceMatrix(ep, m, zone, v);
        const auto* entry = scratch->sourceValues.find(id);
        ASSERT_NE(entry, nullptr);
        EXPECT_NE(m.boundRows[0].sourceValue, sharedZero)
            << id.gid << " " << id.tid << " " << id.index;
        EXPECT_EQ(m.boundRows[0].sourceValue, entry->value)
            << id.gid << " " << id.tid << " " << id.index;
    };
    for (const auto& [id, record] : rig.e.endpoints.voiceModSources)
        checkSource(id);
    checkSource(src("zkap", "mktk"));
    checkSource(src("zkap", "mkey"));
    zone.routingTable.routes[0] = row(src("zmid", "velo"), tgt("zmap", "ptof"), 0.f);
    engine::voice_endpoints::bindVoiceMatrix(ep, m, zone, v);
    EXPECT_EQ(*m.boundRows[0].sourceValue, v.velocity);

    // Every registered target (the row depths aside) hands its consumer the row's slot.
    const std::size_t sourceCount = m.sourceValues.size();
    for (const auto& [id, record] : rig.e.endpoints.voiceModTargets)
    {
        if (id.gid == fourCharCode("self"))
            continue;
        zone.routingTable.routes[0] = row(src("zmid", "velo"), id, 0.f);
        engine::voice_endpoints::bindVoiceMatrix(ep, m, zone, v);
        const auto* consumer = consumerOf(ep, id);
        ASSERT_NE(consumer, nullptr) << id.gid << " " << id.tid;
        EXPECT_EQ(*consumer, &m.modulatedValues[0]) << id.gid << " " << id.tid << " " << id.index;
    }
    // A stale source or target code binds nothing: the row stays out and every consumer reads
    // its stored value.
    zone.routingTable.routes[0] = row(src("zmid", "xxxx"), tgt("zmap", "ptof"), 1.f);
    zone.routingTable.routes[1] = row(src("zmid", "velo"), tgt("zmap", "xxxx"), 1.f);
    engine::voice_endpoints::bindVoiceMatrix(ep, m, zone, v);
    EXPECT_EQ(m.boundRows[0].sourceValue, nullptr);
    zone.mapping.pitchOffset = 3.f;
    m.process();
    EXPECT_EQ(*ep.mapping.consumers[MatrixEndpoints::MappingTarget::ptof], 3.f);
    EXPECT_EQ(ep.mapping.consumers[MatrixEndpoints::MappingTarget::ampl], &zone.mapping.amplitude);
    // 'plsm' reads 1 while no row names it, and 'spos', 'tune', 'fine' read 0.
    EXPECT_EQ(*ep.sample.consumers[MatrixEndpoints::SampleTarget::plsm], 1.f);
    EXPECT_EQ(*ep.sample.consumers[MatrixEndpoints::SampleTarget::tune], 0.f);
    // Binding enters no new identifier.
    EXPECT_EQ(m.sourceValues.size(), sourceCount);
}

TEST(VoiceBinding, LfoKindsFollowTheShapeAtVoiceStartAndAnUnimplementedShapeIsLoggedLater)
{
    test::RenderRig rig;
    auto& zone = addPlayable(rig, test::makeDC(0.5f, 1, 48000));
    using Shape = modulation::ModulatorStorage::ModulatorShape;
    zone.modulatorStorage[1].modulatorShape = Shape::lenv;
    zone.modulatorStorage[2].modulatorShape = Shape::mseg;
    for (std::uint32_t n = 0; n < 3; ++n)
        zone.routingTable.routes[n] = row(src("znlf", "outp", n), tgt("lfo ", "rate", 3), 0.f);
    instruments::test::startLogCapture();
    rig.e.noteOn(0, 0, 60, -1, 0.8, 0.f);
    rig.render(1);
    EXPECT_EQ(instruments::test::endLogCapture(), "") << "the voice start logs nothing";
    // The silent slot's warning waits in the audio-to-serial ring and is logged from there.
    instruments::test::startLogCapture();
    rig.e.messageController->drainAudioToSerialRing();
    const std::string logged = instruments::test::endLogCapture();
    EXPECT_NE(logged.find("Unimplemented modulator shape 9"), std::string::npos) << logged;
    ASSERT_EQ(zone.activeVoiceCount, 1);
    auto& v = *zone.voiceWeakPointers[0];
    const auto& rows = v.matrix->boundRows;
    EXPECT_EQ(rows[1].sourceValue, &v.lfos.slots[1].output);
    EXPECT_EQ(rows[2].sourceValue, &v.endpoints->sources.zeroValue);
    EXPECT_EQ(rows[0].sourceValue, &v.lfos.slots[0].output);
}

namespace
{
// Where `p` points: an offset into `m` or `ep` (which differ between two bindings), else itself.
std::string placeOf(const void* p, const VoiceMatrix& m, const MatrixEndpoints& ep)
{
    const auto* at = static_cast<const char*>(p);
    const auto* mb = reinterpret_cast<const char*>(&m);
    const auto* eb = reinterpret_cast<const char*>(&ep);
    if (at >= mb && at < mb + sizeof(m))
        return "matrix+" + std::to_string(at - mb);
    if (at >= eb && at < eb + sizeof(ep))
        return "endpoints+" + std::to_string(at - eb);
    return std::to_string(reinterpret_cast<std::uintptr_t>(p));
}

} // namespace

// The binding by code at voice start leaves the rows, slots, consumers and first values exactly
// as the map binding (every source entered, `prepare`, every target entered) would, in a slot
// that an earlier voice of another zone bound.
TEST(VoiceBinding, BindingByCodeGivesWhatTheMapBindingGives)
{
    test::RenderRig rig;
    auto& other = addPlayable(rig, test::makeDC(0.5f, 1, 48000));
    other.mapping.keyboardRange = {0, 59, 0, 0};
    other.routingTable.routes[0] = row(src("zmid", "velo"), tgt("proc", "fp 0", 0), 0.5f);
    other.routingTable.routes[1] = row(src("zmid", "modw"), tgt("self", "dpth", 4), 0.5f);
    auto& zone = addPlayable(rig, test::makeDC(0.5f, 2, 48000));
    zone.mapping.keyboardRange = {60, 127, 0, 0};
    zone.setProcessorType(0, 1);
    zone.setProcessorType(1, 5);
    zone.modulatorStorage[2].modulatorShape = modulation::ModulatorStorage::ModulatorShape::mseg;
    zone.mapping.pitchOffset = 0.25f;

    auto withVia = [](Routing r, SourceIdentifier via, std::int16_t lag = 0)
    {
        r.sourceVia = via;
        r.sourceViaLagMS = lag;
        return r;
    };
    auto lagged = [](Routing r, std::int16_t ms, bool exponential)
    {
        r.sourceLagMS = ms;
        r.sourceLagExp = exponential;
        return r;
    };
    auto curved = [](Routing r, const char* c)
    {
        r.curve = fourCharCode(c);
        return r;
    };
    auto inactive = [](Routing r)
    {
        r.active = false;
        return r;
    };
    struct Case
    {
        const char* name;
        std::vector<std::pair<std::size_t, Routing>> rows;
    };
    const std::vector<Case> cases{
        {"none", {}},
        {"mixed",
         {{0, lagged(row(src("znlf", "outp", 0), tgt("zmap", "ptof"), 0.1f), 30, true)},
          {1, withVia(row(src("zneg", "eg2 "), tgt("proc", "fp 0", 0), 0.3f, 1),
                      src("zmid", "velo"), 20)},
          {2, curved(row(src("zmac", "mcro", 3), tgt("zout", "ampl"), -0.2f, 1), "cube")},
          {3, lagged(row(src("zncc", "m1cc", 7), tgt("envg", "atck", 1), 0.4f), 50, false)},
          {4, row(src("znlf", "outp", 2), tgt("lfo ", "rate", 1), 0.5f)},
          {5, row(src("zkap", "ptrk"), tgt("samp", "plsm"), -0.5f, 1)},
          {6, row(src("zmid", "velo"), tgt("zmap", "ptof"), 0.2f)},
          {7, inactive(row(src("zrng", "rnds", 1), tgt("proc", "oldb", 1), 0.3f))},
          {8, row(src("zmid", "modw"), tgt("self", "dpth", 1), 0.25f)},
          {9, row(src("zglf", "outp", 0), tgt("self", "dpth", 6), 0.5f)},
          {10, row(src("zgeg", "outp", 1), tgt("samp", "tune"), 0.5f)},
          {11, row(src("zef", "efsR", 1), tgt("envg", "rtrg", 2), 1.f)},
          {12, row(src("zvsr", "altb"), tgt("proc", "fp 8", 1), 0.5f, 2)},
          {13, row(src("znte", "brit"), tgt("lfo ", "rtrg", 0), 0.5f)},
          {14, row(src("ztsp", "phsr", 2), tgt("self", "dpth", 2), 0.5f)},
          {15, row(src("zmpe", "pres"), tgt("zmap", "pan "), 0.5f)},
          {16, row(src("zneg", "aeg "), tgt("proc", "mix ", 0), 0.5f, 1)},
          {17, row(src("zmid", "kclg"), tgt("zout", "pan "), 0.5f)}}},
        {"stale and unknown",
         {{0, row(src("zmid", "xxxx"), tgt("zmap", "ptof"), 1.f)},
          {1, row(src("zmid", "velo"), tgt("zmap", "xxxx"), 1.f)},
          {2, withVia(row(src("zmid", "velo"), tgt("zmap", "ampl"), 1.f), src("zzzz", "velo"))},
          {3, row(src("zmid", "xxxx"), tgt("self", "dpth", 5), 1.f)},
          {4, row(src("zmid", "velo"), tgt("self", "dpth", 40), 1.f)},
          {5, row(src("znlf", "outp", 9), tgt("zmap", "pan "), 1.f)},
          {6, curved(row(src("zmid", "velo"), tgt("zmap", "pan "), 1.f), "????")}}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        zone.routingTable.reset();
        for (const auto& [k, r] : c.rows)
            zone.routingTable.routes[k] = r;
        zone.onRoutingChanged();
        // An earlier note of the other zone leaves its binding in the slot.
        rig.e.noteOn(0, 0, 40, -1, 0.6, 0.f);
        rig.render(2);
        rig.e.noteOff(0, 0, 40, -1, 0.0);
        other.terminateAllVoices();
        rig.e.noteOn(0, 0, 72, -1, 0.8, 0.f);
        rig.render(1);
        ASSERT_EQ(zone.activeVoiceCount, 1);
        auto& v = *zone.voiceWeakPointers[0];
        auto& m = *v.matrix;
        auto& ep = *v.endpoints;
        engine::voice_endpoints::bindVoiceMatrix(ep, m, zone, v);

        auto reference = std::make_unique<VoiceMatrix>();
        auto referenceEndpoints = std::make_unique<MatrixEndpoints>();
        engine::voice_endpoints::attachAllToZero(*reference, rig.e);
        engine::voice_endpoints::attachSourceValues(ep.sources, *reference, zone, v);
        reference->prepare(zone.routingTable, v.sampleRate, 16);
        engine::voice_endpoints::attachTargetBaseValues(*referenceEndpoints, *reference, zone);
        reference->process();

        for (std::size_t k = 0; k < 18; ++k)
        {
            SCOPED_TRACE(k);
            const auto& a = m.boundRows[k];
            const auto& b = reference->boundRows[k];
            EXPECT_EQ(a.sourceValue, b.sourceValue);
            EXPECT_EQ(a.viaValue, b.viaValue);
            EXPECT_EQ(placeOf(a.depth, m, ep), placeOf(b.depth, *reference, *referenceEndpoints));
            EXPECT_EQ(a.slot, b.slot);
            EXPECT_EQ(a.depthSlot, b.depthSlot);
            EXPECT_EQ(a.range, b.range);
            EXPECT_EQ(a.minimum, b.minimum);
            EXPECT_EQ(a.maximum, b.maximum);
            EXPECT_EQ(a.applicationMode, b.applicationMode);
            EXPECT_EQ(a.curve, b.curve);
            EXPECT_EQ(a.modulatesDepth, b.modulatesDepth);
            EXPECT_EQ(a.sourceLag.mode, b.sourceLag.mode);
            EXPECT_EQ(a.sourceLag.alpha, b.sourceLag.alpha);
            EXPECT_EQ(a.sourceLag.stepCount, b.sourceLag.stepCount);
            EXPECT_EQ(a.viaLag.mode, b.viaLag.mode);
            EXPECT_EQ(a.row, b.row);
        }
        for (std::size_t s = 0; s < 18; ++s)
            EXPECT_EQ(m.modulatedValues[s], reference->modulatedValues[s]) << s;
        std::vector<std::string> ours, theirs;
        forEachConsumer(ep, [&](const TargetIdentifier&, const float* p)
                        { ours.push_back(placeOf(p, m, ep)); });
        forEachConsumer(*referenceEndpoints, [&](const TargetIdentifier&, const float* p)
                        { theirs.push_back(placeOf(p, *reference, *referenceEndpoints)); });
        EXPECT_EQ(ours, theirs);
        rig.e.noteOff(0, 0, 72, -1, 0.0);
        zone.terminateAllVoices();
    }
}

// ---- Rendered modulation -----------------------------------------------------------------------

namespace
{
// Frequencies of consecutive windows of `x`, from rising zero crossings.
std::vector<double> pitchTrack(const std::vector<float>& x, std::size_t window)
{
    std::vector<double> f;
    for (std::size_t at = 0; at + window <= x.size(); at += window)
        f.push_back(test::frequencyOf(std::vector<float>(
            x.begin() + static_cast<long>(at), x.begin() + static_cast<long>(at + window))));
    return f;
}
double levelDb(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    double s{0.0};
    for (std::size_t i = from; i < to; ++i)
        s += static_cast<double>(x[i]) * x[i];
    return 10.0 * std::log10(s / static_cast<double>(to - from) + 1e-30);
}
// A zone over a held DC of 0.5 with one row from macro 1 to `target`, and a note on it.
engine::Zone& playDcWithMacroRow(test::RenderRig& rig, const TargetIdentifier& target, float depth)
{
    auto& zone = addPlayable(rig, test::makeDC(0.5f, 1, 4 * 48000));
    zone.routingTable.routes[0] = row(src("zmac", "mcro", 0), target, depth);
    zone.onRoutingChanged();
    rig.e.noteOn(0, 0, 60, -1, 1.0, 0.f);
    return zone;
}
} // namespace

TEST(VoiceModulation, AnLfoRowOnTuneGivesVibratoOfTheRowsDepthAndTheLfosRate)
{
    test::RenderRig rig;
    auto& zone = addPlayable(rig, test::makeSine(480.0, 0.5f, 1, 4.0));
    auto& lfo = zone.modulatorStorage[0];
    lfo.modulatorShape = modulation::ModulatorStorage::ModulatorShape::lsine;
    lfo.rate = std::log2(4.f); // 4 Hz
    // Tune spans -96..96 semitones: a depth of 1/192 swings one semitone each way.
    zone.routingTable.routes[0] = row(src("znlf", "outp", 0), tgt("zmap", "ptof"), 1.f / 192.f);
    zone.onRoutingChanged();
    rig.e.noteOn(0, 0, 60, -1, 1.0, 0.f);
    std::vector<float> l;
    rig.render(3 * 3000, &l); // 3 s
    const auto track = pitchTrack(std::vector<float>(l.begin() + 4800, l.end()), 480);
    ASSERT_GT(track.size(), 200u);
    const double hi = *std::max_element(track.begin(), track.end());
    const double lo = *std::min_element(track.begin(), track.end());
    EXPECT_NEAR(12.0 * std::log2(hi / 480.0), 1.0, 0.15);
    EXPECT_NEAR(12.0 * std::log2(lo / 480.0), -1.0, 0.15);
    // Rate: the pitch track crosses its centre upwards four times a second.
    int upward{0};
    for (std::size_t i = 1; i < track.size(); ++i)
        if (track[i - 1] < 480.0 && track[i] >= 480.0)
            ++upward;
    const double seconds = static_cast<double>(track.size()) * 480.0 / 48000.0;
    EXPECT_NEAR(upward / seconds, 4.0, 0.4);
}

TEST(VoiceModulation, AnEnvelopeRowMovesTheLevelAsTheEnvelopeRuns)
{
    // EG2 held at sustain 0.5 after a quick attack and decay; the row takes the zone level down
    // 12 dB at full envelope (depth -12/72 of the -36..36 dB range).
    auto levelWith = [](bool modulated)
    {
        test::RenderRig rig;
        auto& zone = addPlayable(rig, test::makeDC(0.5f, 1, 4 * 48000));
        auto& eg2 = zone.egStorage[1];
        eg2.attack = 0.f;
        eg2.decay = 0.1f;
        eg2.sustain = 0.5f;
        if (modulated)
            zone.routingTable.routes[0] =
                row(src("zneg", "eg2 "), tgt("zmap", "ampl"), -12.f / 72.f);
        zone.onRoutingChanged();
        rig.e.noteOn(0, 0, 60, -1, 1.0, 0.f);
        std::vector<float> l;
        rig.render(6000, &l); // 2 s
        return levelDb(l, l.size() - 4800, l.size());
    };
    EXPECT_NEAR(levelWith(true) - levelWith(false), -6.0, 0.3);
}

TEST(VoiceModulation, AMacroRowFollowsHostAutomationWithinOneBlock)
{
    test::RenderRig rig;
    playDcWithMacroRow(rig, tgt("zmap", "ampl"), -24.f / 72.f);
    std::vector<float> l;
    rig.render(1000, &l);
    const double before = levelDb(l, l.size() - 16, l.size());
    rig.e.partMacros[0][0].value = 1.f;
    l.clear();
    rig.render(2, &l);
    // The first block after the change ramps from the old level to 24 dB down at its end.
    EXPECT_NEAR(levelDb(l, 0, 1) - before, 0.0, 3.0);
    EXPECT_NEAR(levelDb(l, 15, 16) - before, -24.0, 0.5);
    EXPECT_NEAR(levelDb(l, 16, 32) - before, -24.0, 0.5);
}

TEST(VoiceModulation, RowsOnPanAndEnvelopeTargetsSoundAndSettingsNoRowNamesFollowEdits)
{
    // Each case's row runs from macro 1: at 0 it leaves the target at its stored setting, at 1
    // it moves it; the voice reads its targets through the same binding either way.
    struct Case
    {
        const char* name;
        TargetIdentifier target;
        float depth;
        double leftChangeDb; // left level with the macro at 1 less at 0, at most
    };
    const Case cases[] = {
        {"output pan hard right", tgt("zout", "pan "), 0.5f, -40.0},
        {"mapping pan hard right", tgt("zmap", "pan "), 0.5f, -40.0},
        {"amplitude envelope sustain halved", tgt("envg", "sust", 0), -0.5f, -3.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto leftLevel = [&](float macro)
        {
            test::RenderRig rig;
            rig.e.partMacros[0][0].value = macro;
            playDcWithMacroRow(rig, c.target, c.depth);
            std::vector<float> l;
            rig.render(1500, &l); // 0.5 s
            return levelDb(l, l.size() - 4800, l.size());
        };
        EXPECT_LT(leftLevel(1.f) - leftLevel(0.f), c.leftChangeDb);
    }

    // A voice whose rows drive its level reads the output pan no row names from the zone as it
    // is edited while the note sounds.
    test::RenderRig rig;
    auto& zone = playDcWithMacroRow(rig, tgt("zmap", "ampl"), -6.f / 72.f);
    std::vector<float> l;
    rig.render(1500, &l);
    const double centred = levelDb(l, l.size() - 4800, l.size());
    zone.outputInfo.pan = 1.f;
    l.clear();
    rig.render(300, &l);
    EXPECT_LT(levelDb(l, l.size() - 4800, l.size()) - centred, -40.0);
}

TEST(VoiceModulation, VoiceStartAndModulatedBlocksAllocateNothing)
{
    test::RenderRig rig;
    auto& zone = addPlayable(rig, test::makeSine(480.0, 0.5f, 1, 4.0));
    zone.modulatorStorage[0].modulatorShape = modulation::ModulatorStorage::ModulatorShape::lsine;
    auto r = row(src("znlf", "outp", 0), tgt("zmap", "ptof"), 0.01f);
    r.sourceLagMS = 20;
    r.sourceVia = src("zmid", "velo");
    zone.routingTable.routes[0] = r;
    zone.routingTable.routes[1] = row(src("zmac", "mcro", 0), tgt("self", "dpth", 0), 0.5f);
    zone.routingTable.routes[2] = row(src("zneg", "eg2 "), tgt("proc", "mix ", 0), 0.5f, 1);
    zone.onRoutingChanged();
    rig.e.noteOn(0, 0, 60, -1, 1.0, 0.f);
    rig.render(20);
    rig.e.noteOff(0, 0, 60, -1, 0.f);
    rig.render(200);
    {
        test::AudioScope audio;
        const int before = test::audioAllocations.load();
        const int locksBefore = test::audioLocks.load();
        for (int i = 0; i < 4; ++i)
        {
            rig.e.noteOn(0, 0, static_cast<std::int16_t>(60 + i), -1, 0.8, 0.f);
            rig.render(20);
            rig.e.noteOff(0, 0, static_cast<std::int16_t>(60 + i), -1, 0.f);
        }
        rig.render(100);
        EXPECT_EQ(test::audioAllocations.load() - before, 0);
        EXPECT_EQ(test::audioLocks.load(), locksBefore);
    }
}

TEST(VoiceModulation, EveryVoiceSlotBindsItsRowsWithoutAllocating)
{
    // One zone whose macro row sets its level, then as many such zones as the engine has voice
    // slots, all started by one note: each slot's matrix binds the row at its voice start on the
    // audio thread, so the whole follows the macro as the one voice does, the slot matrices'
    // value maps stay in their few inline entries and none makes a binding survey. Every slot
    // reads its identifiers from the one shared table, which the bindings leave as the engine
    // registered it.
    auto levels = [](int zones)
    {
        test::RenderRig rig;
        const auto dc = test::makeDC(1.f / 1024.f, 1, 4 * 48000);
        engine::Group* group{nullptr};
        for (int i = 0; i < zones; ++i)
        {
            auto& z = group ? rig.addZoneTo(*group, dc) : addPlayable(rig, dc);
            group = z.parentGroup;
            z.mapping.keyboardRange = {0, 127, 0, 0};
            z.routingTable.routes[0] =
                row(src("zmac", "mcro", 0), tgt("zmap", "ampl"), -24.f / 72.f);
            z.onRoutingChanged();
        }
        rig.e.markTreeChanged();
        std::vector<float> l;
        l.reserve(24 * engine::blockSize);
        std::pair<double, double> result;
        {
            test::AudioScope audio;
            const int before = test::audioAllocations.load();
            rig.e.noteOn(0, 0, 60, -1, 1.0, 0.f);
            rig.render(20, &l);
            result.first = levelDb(l, l.size() - 16, l.size());
            rig.e.partMacros[0][0].value = 1.f;
            l.clear();
            rig.render(4, &l);
            result.second = levelDb(l, l.size() - 16, l.size());
            EXPECT_EQ(test::audioAllocations.load() - before, 0);
        }
        EXPECT_EQ(rig.e.activeVoiceCount.load(), zones);
        int bound{0};
        for (const auto& m : rig.e.playback->matrices)
        {
            EXPECT_FALSE(m->sourceValues.usesHeap() || m->baseValues.usesHeap() ||
                         m->unmodulatedValues.usesHeap());
            EXPECT_FALSE(m->holdsSurvey());
            bound += m->boundRows[0].sourceValue != nullptr;
        }
        EXPECT_GE(bound, zones);
        auto identifiers = [](const MatrixEndpoints& ep)
        {
            std::vector<const TargetIdentifier*> ids;
            forEachConsumer(ep,
                            [&](const TargetIdentifier& id, const float*) { ids.push_back(&id); });
            for (const auto& id : ep.selfMod.ids)
                ids.push_back(&id);
            return ids;
        };
        const auto shared = identifiers(*rig.e.playback->endpoints.front());
        EXPECT_EQ(shared.size(), 184u + 18u);
        for (const auto* id : shared)
            EXPECT_TRUE(rig.e.endpoints.voiceModTargets.contains(*id))
                << id->gid << " " << id->tid << " " << id->index;
        for (const auto& ep : rig.e.playback->endpoints)
        {
            EXPECT_EQ(identifiers(*ep), shared);
            EXPECT_EQ(&ep->sources, &MatrixEndpoints::Sources::instance());
        }
        return result;
    };
    const auto one = levels(1);
    const auto all = levels(static_cast<int>(engine::Engine::maxVoices));
    EXPECT_NEAR(one.second - one.first, -24.0, 0.5);
    EXPECT_NEAR(all.first - one.first, 20.0 * std::log10(512.0), 0.01);
    EXPECT_NEAR(all.second - one.second, 20.0 * std::log10(512.0), 0.01);
}

TEST(VoiceRowsOnLoad, RowsNamingUnknownEndpointsOrCurvesAreResetWithOneWarning)
{
    test::RenderRig rig;
    modulation::ModulationCurves::initializeCurves();
    auto& zone = addPlayable(rig, test::makeDC(0.5f, 1, 480));
    zone.name = "Loaded Zone";
    const auto kept = row(src("zmid", "velo"), tgt("zmap", "ptof"), 0.5f);
    auto& routes = zone.routingTable.routes;
    routes[0] = kept;
    routes[1] = row(src("zkap", "mktk"), tgt("zmap", "ptof"), 1.f); // bound, never registered
    routes[2] = row(src("zmid", "velo"), tgt("zmap", "nope"), 1.f);
    routes[3] = kept;
    routes[3].sourceVia = src("zmid", "nope");
    routes[4] = kept;
    routes[4].curve = fourCharCode("????");
    routes[5].target = tgt("self", "dpth", 3); // registered target alone: kept
    EXPECT_EQ(zone.clearModRowsWithUnknownEndpoints(rig.e), 4);
    EXPECT_EQ(routes[0], kept);
    for (std::size_t k = 1; k <= 4; ++k)
        EXPECT_EQ(routes[k], Routing{}) << k;
    EXPECT_TRUE(routes[5].target.has_value());
    EXPECT_NE(getFullLog().find("Loaded Zone : Cleared 4 mod rows with unknown sources or targets"),
              std::string::npos);
    EXPECT_EQ(zone.clearModRowsWithUnknownEndpoints(rig.e), 0);
}

TEST(VoiceModulation, ThePlayGateHoldsTheSampleAndTheStartTargetPlacesIt)
{
    // A rising ramp: frame i holds i / 48000, so the output over its own slope tells the frame
    // that plays whatever the gain (and whatever the interpolator's delay, which cancels out
    // between two runs).
    auto frameAfterGate = [](float startDepth)
    {
        test::RenderRig rig;
        auto& zone = addPlayable(rig, test::makeSample(48000, 1,
                                                       [](int, std::uint32_t i) {
                                                           return static_cast<float>(i) / 48000.f;
                                                       }));
        zone.routingTable.routes[0] = row(src("zmac", "mcro", 0), tgt("samp", "plsm"), 1.f);
        // Start Pos spans -1..1: depth 0.125 at velocity 1 starts a quarter into the sample.
        zone.routingTable.routes[1] = row(src("zmid", "velo"), tgt("samp", "spos"), startDepth);
        zone.onRoutingChanged();
        rig.e.noteOn(0, 0, 60, -1, 1.0, 0.f);
        std::vector<float> l;
        rig.render(20, &l);
        for (float x : l)
            EXPECT_EQ(x, 0.f); // gate closed: silence
        rig.e.partMacros[0][0].value = 1.f;
        l.clear();
        rig.render(8, &l);
        const std::size_t k = 6 * 16;
        return l[k] / (l[k + 1] - l[k]);
    };
    const double plain = frameAfterGate(0.f);
    // The sample starts when the gate opens, not while it was closed.
    EXPECT_LT(plain, 6 * 16 + 40.0);
    // Frames are counted at the playback increment, so allow 0.5 %.
    EXPECT_NEAR(frameAfterGate(0.125f) - plain, 12000.0, 60.0);
}

TEST(VoiceBinding, CollectingMetadataDescribesTargetsAndBindsNothing)
{
    test::RenderRig rig;
    auto& zone = addPlayable(rig, test::makeDC(0.5f, 1, 480));
    zone.modulatorStorage[2].temposync = true;
    zone.mapping.pan = 0.25f;
    zone.routingTable.routes[0] = row(src("zmid", "velo"), tgt("zmap", "pan "), 1.f);
    const auto before = zone.mapping;
    VoiceMatrix scratch;
    scratch.collectingMetadata = true;
    MatrixEndpoints endpoints;
    scratch.prepare(zone.routingTable, 48000.0, 16);
    engine::voice_endpoints::attachTargetBaseValues(endpoints, scratch, zone);
    EXPECT_EQ(scratch.targetMetadata.size(), 184u); // every target but the 18 row depths
    EXPECT_FLOAT_EQ(scratch.targetEditorBaseValues.at(tgt("zmap", "pan ")), 0.25f);
    EXPECT_EQ(scratch.targetMetadata.at(tgt("zmap", "pan ")).name, "Pan");
    EXPECT_EQ(scratch.targetMetadata.at(tgt("samp", "fine")).name, "Fine Pitch Shift");
    EXPECT_TRUE(scratch.targetFeatures.at(tgt("lfo ", "rate", 2)).ts);
    EXPECT_FALSE(scratch.targetFeatures.at(tgt("lfo ", "ampl", 2)).ts);
    EXPECT_TRUE(scratch.targetFeatures.at(tgt("lfo ", "ampl", 2)).mc);
    // Nothing was bound and nothing stored changed.
    EXPECT_EQ(endpoints.mapping.consumers[MatrixEndpoints::MappingTarget::pan], nullptr);
    EXPECT_EQ(scratch.baseValues.size(), 0u);
    EXPECT_EQ(std::memcmp(&before, &zone.mapping, sizeof(before)), 0);
}

namespace
{
// EG2 settings for the cutoff row; attack 0 and a short decay to sustain 0.5 unless a case says.
struct CutoffEnvelope
{
    float attack{0.f};
    float decay{0.05f};
};

// White noise, one fixed sequence, 4 s.
std::shared_ptr<sample::Sample> fixedNoise()
{
    std::uint32_t seed{12345u};
    return test::makeSample(4 * 48000, 1,
                            [&seed](int, std::uint32_t)
                            {
                                seed = seed * 1664525u + 1013904223u;
                                return static_cast<float>(seed >> 8) / 8388608.f - 1.f;
                            });
}

// `s` through a Fast SVF lowpass at `storedCutoff`, with EG2 on the cutoff by a row that lifts it
// 24 semitones at full envelope when `eg` is given; 2 s at 48 kHz.
std::vector<float> throughLowpass(std::shared_ptr<sample::Sample> s, float storedCutoff,
                                  const CutoffEnvelope* eg)
{
    test::RenderRig rig;
    auto& zone = addPlayable(rig, std::move(s));
    zone.setProcessorType(0, 1);
    auto& st = zone.processorStorage[0];
    st.mix = 1.f;
    st.floatParams[0] = storedCutoff;
    if (eg)
    {
        const auto& md = zone.processorDescription[0].floatControlDescriptions[0];
        auto& eg2 = zone.egStorage[1];
        eg2.attack = eg->attack;
        eg2.decay = eg->decay;
        eg2.sustain = 0.5f;
        zone.routingTable.routes[0] =
            row(src("zneg", "eg2 "), tgt("proc", "fp 0", 0), 24.f / (md.maximum - md.minimum));
    }
    zone.onRoutingChanged();
    rig.e.noteOn(0, 0, 60, -1, 1.0, 0.f);
    std::vector<float> l;
    rig.render(6000, &l);
    return l;
}

// The amplitude envelope's own output over a constant sample with the same attack and decay
// (sustain 0.5): the frames at which the attack peaks and the decay settles show the envelope's
// stage times, which EG2 shares.
std::pair<std::size_t, std::size_t> envelopeStageEnds(const CutoffEnvelope& eg)
{
    test::RenderRig rig;
    auto& zone = addPlayable(rig, test::makeDC(0.5f, 1, 4 * 48000));
    zone.egStorage[0].attack = eg.attack;
    zone.egStorage[0].decay = eg.decay;
    zone.egStorage[0].sustain = 0.5f;
    zone.onRoutingChanged();
    rig.e.noteOn(0, 0, 60, -1, 1.0, 0.f);
    std::vector<float> l;
    rig.render(6000, &l);
    const auto peak = static_cast<std::size_t>(std::max_element(l.begin(), l.end()) - l.begin());
    const float settled = l.back();
    std::size_t settles = l.size() - 1;
    while (settles > peak && std::fabs(l[settles - 1] - settled) < 0.005f * std::fabs(settled))
        --settles;
    return {peak, settles};
}
} // namespace

TEST(VoiceModulation, AnEnvelopeRowOnFilterCutoffSoundsLikeTheCutoffItGives)
{
    // The level of noise after the lowpass follows its cutoff. EG2 holds at sustain 0.5 and its
    // row can lift the cutoff 24 semitones at full envelope, so the modulated filter must sound
    // like one stored 12 semitones higher.
    auto lastHalfSecond = [](const std::vector<float>& l)
    { return levelDb(l, l.size() - 24000, l.size()); };
    const CutoffEnvelope eg;
    const double low = lastHalfSecond(throughLowpass(fixedNoise(), -24.f, nullptr));
    const double high = lastHalfSecond(throughLowpass(fixedNoise(), -12.f, nullptr));
    EXPECT_GT(high - low, 2.0); // the cutoff is heard
    EXPECT_NEAR(lastHalfSecond(throughLowpass(fixedNoise(), -24.f, &eg)), high, 0.3);
}

TEST(VoiceModulation, AnEnvelopeRowOnFilterCutoffRisesAndFallsWithTheEnvelopesStages)
{
    // A 3 kHz sine far above the cutoffs (110 to 440 Hz): its level after the lowpass falls
    // steadily with the cutoff. With a slow attack and decay the cutoff starts at the stored -24,
    // reaches -24 + 24 where the attack peaks and falls to -12 where the decay settles, rising and
    // falling in between; each point is compared with the filter stored at that cutoff.
    const CutoffEnvelope eg{0.6f, 0.6f};
    const auto [peak, settles] = envelopeStageEnds(eg);
    ASSERT_GT(peak, 8192u);
    ASSERT_GT(settles, peak + 8192u);
    ASSERT_LT(settles + 4096u, 6000u * 16u);

    auto tone = [] { return test::makeSine(3000.0, 0.5f, 1, 4.0); };
    const auto modulated = throughLowpass(tone(), -24.f, &eg);
    const auto bottom = throughLowpass(tone(), -24.f, nullptr);
    const auto top = throughLowpass(tone(), 0.f, nullptr);
    const auto sustain = throughLowpass(tone(), -12.f, nullptr);
    constexpr std::size_t window{512}; // 32 periods
    auto at = [&](const std::vector<float>& l, std::size_t end)
    { return levelDb(l, end - window, end); };
    ASSERT_GT(at(top, 2 * window) - at(bottom, 2 * window), 12.0); // the cutoff is heard

    EXPECT_NEAR(at(modulated, window), at(bottom, window), 0.5);
    EXPECT_NEAR(at(modulated, peak), at(top, peak), 0.5);
    EXPECT_NEAR(at(modulated, settles + 2 * window), at(sustain, settles + 2 * window), 0.2);
    double previous = at(modulated, 2 * window);
    for (std::size_t end = 3 * window; end <= peak; end += window)
    {
        const double now = at(modulated, end);
        EXPECT_GT(now, previous - 0.05) << "attack, frame " << end;
        previous = now;
    }
    // The window that holds the peak may still rise a little (the filter lags its cutoff).
    previous = at(modulated, peak + window);
    for (std::size_t end = peak + 2 * window; end <= settles; end += window)
    {
        const double now = at(modulated, end);
        EXPECT_LT(now, previous + 0.05) << "decay, frame " << end;
        previous = now;
    }
    // Half-way through the decay the cutoff still lies clearly above the sustain's.
    EXPECT_GT(at(modulated, (peak + settles) / 2), at(sustain, settles) + 1.0);
}

// The engine's modulation endpoint registries: numbering and section marks while registering,
// unnumbered entries outside, first registration wins, and what a built engine holds.
#include <gtest/gtest.h>

#include "engine/Patch.h"
#include "engine_test_support.h"
#include "modulation/ModulationCurves.h"

using namespace klvn;
using modulation::shared::fourCharCode;
using modulation::shared::SourceIdentifier;
using modulation::shared::TargetIdentifier;

namespace
{
// Both codes are exactly four characters, so a trailing space, as in "pan ", is part of the
// identifier. The index tells apart endpoints that share both codes, such as the rate of LFO 0 and
// of LFO 1.
TargetIdentifier target(const char* gid, const char* tid, std::uint32_t index = 0)
{
    return {fourCharCode(gid), fourCharCode(tid), index};
}
SourceIdentifier source(const char* gid, const char* tid, std::uint32_t index = 0)
{
    return {fourCharCode(gid), fourCharCode(tid), index};
}
// The returned function captures its string by value, because it is stored in a record and called
// long after the argument here has gone. It ignores the zone and the identifier it is given.
modulation::shared::TargetTextFn text(std::string t)
{
    return [t](const engine::Zone&, const TargetIdentifier&) { return t; };
}

// GoogleTest builds a new fixture for each test, so entries added by one test are not in the
// engine of the next.
struct Registries : ::testing::Test
{
    // Only the path "Test" and the name are filled in. The name is what lets a test tell which of
    // two registrations was kept.
    void addVoiceTarget(const TargetIdentifier& id, const std::string& name)
    {
        e.endpoints.storeVoiceModTarget(id, text("Test"), text(name), {}, {}, {}, {});
    }
    void addVoiceSource(const SourceIdentifier& id) { e.endpoints.storeVoiceModSource(id, {}, {}); }

    test::SandboxedEngine engine;
    // Must stay declared after engine: members are initialized in declaration order, and this
    // reference is bound through it.
    engine::Engine& e{*engine.engine};
};

TEST_F(Registries, ABuiltEngineHoldsTheReferenceEndpointsNumberedFromZero)
{
    EXPECT_FALSE(e.endpoints.isRegistering);
    // The zone mapping targets are registered outside a registration.
    for (const char* tid : {"ptof", "pan ", "ampl"})
    {
        // Lookups use at(), which throws for a missing identifier, so an endpoint that was never
        // registered fails the test instead of being inserted as an empty record.
        const auto& r = e.endpoints.voiceModTargets.at(target("zmap", tid));
        EXPECT_EQ(r.order, -1) << tid;
        EXPECT_FALSE(r.startsSection) << tid;
    }
    // Numbered voice endpoints: 4 x 19 LFO targets, 5 x 11 envelope targets, 4 x 11 processor
    // targets, 4 sample targets and the 3 alternation sources: 182 numbers.
    struct Expected
    {
        TargetIdentifier id;
        std::int32_t order;
        bool startsSection;
    };
    // Each block starts where the one before ends: LFO 1 at 19, envelopes at 4 x 19 = 76,
    // processors at 76 + 55 = 131, sample targets at 131 + 44 = 175. A new block or index is not
    // marked by itself: orders 0, 19, 76, 131 and 175 all have startsSection false.
    for (const auto& [id, order, section] :
         {Expected{target("lfo ", "rate", 0), 0, false},
          Expected{target("lfo ", "cdfn", 0), 3, true},
          Expected{target("lfo ", "rate", 1), 19, false},
          Expected{target("envg", "dlay", 0), 76, false},
          Expected{target("envg", "atSH", 0), 82, true},
          Expected{target("envg", "rtrg", 0), 85, true},
          Expected{target("proc", "fp 0", 0), 131, false},
          Expected{target("proc", "mix ", 0), 140, true},
          Expected{target("proc", "oldb", 0), 141, false},
          Expected{target("samp", "spos"), 175, false},
          Expected{target("samp", "plsm"), 176, false}, Expected{target("samp", "tune"), 177, true},
          Expected{target("samp", "fine"), 178, false}})
    {
        const auto& r = e.endpoints.voiceModTargets.at(id);
        EXPECT_EQ(r.order, order);
        EXPECT_EQ(r.startsSection, section) << order;
    }
    // Sources draw from the same counter as targets: the four sample targets take 175 to 178, so
    // the alternation sources take 179 to 181.
    EXPECT_EQ(e.endpoints.voiceModSources.at(source("zvsr", "altr")).order, 179);
    EXPECT_EQ(e.endpoints.voiceModSources.at(source("zvsr", "alt3")).order, 181);
    EXPECT_EQ(e.endpoints.voiceModSources.at(source("znlf", "outp", 0)).order, -1);
    for (const char* tid : {"pan ", "ampl"})
        EXPECT_EQ(e.endpoints.voiceModTargets.at(target("zout", tid)).order, -1);
    EXPECT_EQ(e.endpoints.voiceModTargets.at(target("self", "dpth", 17)).order, -1);
    // 179 of these are the numbered targets (182 numbers less the 3 sources). The other 23 have
    // order -1, among them the zmap, zout and self entries.
    EXPECT_EQ(e.endpoints.voiceModTargets.size(), 202u);
    EXPECT_EQ(e.endpoints.voiceModSources.size(), 207u);
    // The group set comes after the voice set, on the same counter: the group envelopes, LFOs
    // and processor slots are numbered (11, 19 and 11 targets each), sources and the output
    // and row-depth targets are not.
    const auto g0 = e.endpoints.groupModTargets.at(target("genv", "dlay")).order;
    EXPECT_EQ(g0, 182);
    EXPECT_FALSE(e.endpoints.groupModTargets.at(target("genv", "dlay")).startsSection);
    EXPECT_TRUE(e.endpoints.groupModTargets.at(target("genv", "atSH")).startsSection);
    EXPECT_EQ(e.endpoints.groupModTargets.at(target("gout", "pan ")).order, -1);
    EXPECT_EQ(e.endpoints.groupModSources.at(source("grlf", "outp", 0)).order, -1);
    // The counter holds the next number to hand out, not the last one used: 182 + 55 + 76 + 44 =
    // 357.
    EXPECT_EQ(e.endpoints.registrationOrder, g0 + 5 * 11 + 4 * 19 + 4 * 11);
    EXPECT_EQ(e.endpoints.groupModSources.size(), 179u);

    // The fixed-text functions answer with their texts and scaling kind.
    test::addGroupsToFirstPart(e, {1});
    const auto& zone = *e.patch->parts[0]->groups[0]->zones[0];
    const auto id = target("zmap", "ampl");
    const auto& amplitude = e.endpoints.voiceModTargets.at(id);
    EXPECT_EQ(amplitude.pathFn(zone, id), "Zone");
    EXPECT_EQ(amplitude.nameFn(zone, id), "Amplitude");
    EXPECT_EQ(amplitude.kindFn(zone, id), 1);
    EXPECT_TRUE(amplitude.enabledFn(zone, id));
    // The pan record is asked with the amplitude identifier and still answers 0, so the kind comes
    // from the record, not from the identifier passed in.
    EXPECT_EQ(e.endpoints.voiceModTargets.at(target("zmap", "pan ")).kindFn(zone, id), 0);
    // A text that was not supplied leaves an empty function, which tests false. Callers have to
    // check for it before calling.
    EXPECT_FALSE(amplitude.shortPathFn);
    EXPECT_FALSE(amplitude.shortNameFn);
    // The index counts from 0 but the displayed name counts from 1, so index 2 reads "GLFO 3".
    EXPECT_EQ(e.endpoints.groupModSources.at(source("grlf", "outp", 2))
                  .nameFn(*e.patch->parts[0]->groups[0], source("grlf", "outp", 2)),
              "GLFO 3");
}

TEST_F(Registries, OutsideARegistrationEntriesAreUnnumberedAndUnmarked)
{
    // Building the engine has already used up numbers, so the tests compare with the counter's
    // value at their start instead of fixed numbers.
    const auto before = e.endpoints.registrationOrder;
    addVoiceTarget(target("test", "out "), "Outside");
    addVoiceSource(source("test", "outs"));
    e.endpoints.addGroupModTarget(target("test", "gout"), {}, {}, {}, {}, {}, {});
    EXPECT_EQ(e.endpoints.voiceModTargets.at(target("test", "out ")).order, -1);
    EXPECT_FALSE(e.endpoints.voiceModTargets.at(target("test", "out ")).startsSection);
    EXPECT_EQ(e.endpoints.voiceModSources.at(source("test", "outs")).order, -1);
    EXPECT_EQ(e.endpoints.groupModTargets.at(target("test", "gout")).order, -1);
    EXPECT_EQ(e.endpoints.registrationOrder, before);

    // Marking outside a registration marks nothing either.
    engine::EndpointRegistries::RegistrationGuard none(nullptr);
    // This guard has no engine and lives to the end of the test, around the real registration
    // below. Its mark must not carry over to the first target registered there.
    none.markChanged();
    {
        // The registration lasts as long as the guard, so the inner braces decide which entries
        // get numbers.
        engine::EndpointRegistries::RegistrationGuard guard(&e);
        addVoiceTarget(target("test", "in  "), "Inside");
    }
    EXPECT_FALSE(e.endpoints.voiceModTargets.at(target("test", "in  ")).startsSection);
    EXPECT_EQ(e.endpoints.voiceModTargets.at(target("test", "in  ")).order, before);
    EXPECT_FALSE(e.endpoints.isRegistering);
}

TEST_F(Registries, ASourceUsesUpTheSectionMarkAndARepeatKeepsTheFirstRecord)
{
    const auto base = e.endpoints.registrationOrder;
    {
        engine::EndpointRegistries::RegistrationGuard guard(&e);
        guard.markChanged();
        // Numbers handed out from here: "src " base, "afts" base + 1, "sect" base + 2, the
        // repeated "afts" base + 3, "next" base + 4. The source takes the first mark although it
        // has no section flag to show, so "afts" stays unmarked.
        addVoiceSource(source("test", "src "));
        addVoiceTarget(target("test", "afts"), "After source");
        guard.markChanged();
        addVoiceTarget(target("test", "sect"), "Section");
        addVoiceTarget(target("test", "afts"), "Second registration");
        addVoiceTarget(target("test", "next"), "Next");
    }
    EXPECT_EQ(e.endpoints.voiceModSources.at(source("test", "src ")).order, base);
    const auto& afterSource = e.endpoints.voiceModTargets.at(target("test", "afts"));
    EXPECT_EQ(afterSource.order, base + 1);
    EXPECT_FALSE(afterSource.startsSection);
    test::addGroupsToFirstPart(e, {1});
    EXPECT_EQ(afterSource.nameFn(*e.patch->parts[0]->groups[0]->zones[0], target("test", "afts")),
              "After source");
    EXPECT_TRUE(e.endpoints.voiceModTargets.at(target("test", "sect")).startsSection);
    // The repeat used up a number all the same.
    EXPECT_EQ(e.endpoints.voiceModTargets.at(target("test", "next")).order, base + 4);
    EXPECT_FALSE(e.endpoints.voiceModTargets.at(target("test", "next")).startsSection);
}

TEST(ModulationCurves, ARepeatedIdIsListedAgainButKeepsItsFirstEntries)
{
    using modulation::ModulationCurves;
    // A local registry keeps these made-up curves out of the one all engines share.
    ModulationCurves::Registry r;
    const auto id = fourCharCode("test");
    ModulationCurves::registerCurve(r, id, "", "First", {0, 1, 2}, [](float x) { return 2.f * x; });
    ModulationCurves::registerCurve(r, fourCharCode("othr"), "Group", "Other", {0, 0, 0},
                                    [](float x) { return x; });
    ModulationCurves::registerCurve(r, id, "Group", "Second", {2, 2, 2},
                                    [](float x) { return -x; });
    EXPECT_EQ(r.curveOrder, (std::vector<std::uint32_t>{id, fourCharCode("othr"), id}));
    EXPECT_EQ(r.names.at(id), (ModulationCurves::CurveNames{"", "First"}));
    // The first function gives 2 x 0.25 = 0.5; the second would have given -0.25.
    EXPECT_EQ(r.functions.at(id)(0.25f), 0.5f);
    EXPECT_EQ(r.polarities.at(id), (ModulationCurves::Polarities{0, 1, 2}));
    EXPECT_EQ(r.names.size(), 2u);
}

TEST(ModulationCurves, EnginesShareOneRegistryFilledOnce)
{
    test::SandboxedEngine first;
    // This has to be a copy. A reference would compare the shared registry with itself below, and
    // curves listed a second time by the second engine would go unnoticed.
    const auto registered = modulation::ModulationCurves::registry().curveOrder;
    ASSERT_FALSE(registered.empty());
    test::SandboxedEngine second;
    EXPECT_EQ(modulation::ModulationCurves::registry().curveOrder, registered);
    const auto& cube = modulation::ModulationCurves::registry().functions.at(fourCharCode("x3  "));
    EXPECT_FLOAT_EQ(cube(-0.5f), -0.125f);
}

TEST(EndpointIdentifierHash, AllThreeValuesCount)
{
    const modulation::shared::EndpointIdentifierHash hash;
    const auto base = target("samp", "tune", 0);
    // Each of these three lines changes one field of base, so a hash that left that field out
    // would fail on exactly one of them.
    EXPECT_NE(hash(base), hash(target("samp", "tune", 1)));
    EXPECT_NE(hash(base), hash(target("samp", "fine", 0)));
    EXPECT_NE(hash(base), hash(target("zmap", "tune", 0)));
    // Sources and targets with equal values hash alike. They cannot be confused, as they are kept
    // in separate registries.
    EXPECT_EQ(hash(base), hash(source("samp", "tune", 0)));
}
} // namespace

// The editor metadata of the group and zone matrices: every registered endpoint listed with
// the owner's present texts, sorted (processor slots by code, macros by index, registered order
// within a path, natural order otherwise), the curves in table order, and only non-zero
// polarities.
#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "../engine/render_test_support.h"
#include "modulation/GroupMatrixEndpoints.h"
#include "modulation/MatrixMetadataBuilder.h"
#include "modulation/ModEndpointRecords.h"

using namespace klvn;
using modulation::MatrixMetadata;
using modulation::shared::fourCharCode;
using modulation::shared::SourceIdentifier;
using modulation::shared::TargetIdentifier;

namespace matrix_metadata_test
{
SourceIdentifier source(const char* gid, const char* tid, std::uint32_t index = 0)
{
    return {fourCharCode(gid), fourCharCode(tid), index};
}
TargetIdentifier target(const char* gid, const char* tid, std::uint32_t index = 0)
{
    return {fourCharCode(gid), fourCharCode(tid), index};
}

// The metadata is a plain tuple read by position: 0 is a flag, 1 the sources, 2 the targets, 3 the
// curves, 4 the polarities. A change to that order must be followed in each `std::get` of these
// tests. The result is a reference into `m`, so `m` has to outlive it.
const auto& sourcesOf(const MatrixMetadata& m)
{
    return std::get<1>(m);
}
const auto& targetsOf(const MatrixMetadata& m)
{
    return std::get<2>(m);
}

// Works for both lists because `std::get<0>` reads the identifier of a source pair as well as of a
// target tuple. An absent id gives -1, so a caller that casts the result to an index relies on the
// id being listed.
template <typename Entries, typename Id>
std::ptrdiff_t positionOf(const Entries& list, const Id& id)
{
    const auto it =
        std::find_if(list.begin(), list.end(), [&](const auto& e) { return std::get<0>(e) == id; });
    return it == list.end() ? -1 : it - list.begin();
}

// The positions of `ids` in `list` rise in the order given.
template <typename Entries, typename Id>
void expectInOrder(const Entries& list, const std::vector<Id>& ids)
{
    // Writing the bound as `i + 1 < size` keeps an empty list from wrapping the unsigned size.
    // Lists of no or one id pass without any check. Other entries may stand between two ids, since
    // their relative order is all that is compared.
    for (std::size_t i = 0; i + 1 < ids.size(); ++i)
    {
        const auto a = positionOf(list, ids[i]);
        const auto b = positionOf(list, ids[i + 1]);
        // A missing first id stops this helper, but not the test that called it. A missing second
        // id needs no check of its own: its position is -1, which the comparison below rejects.
        ASSERT_GE(a, 0) << i;
        EXPECT_LT(a, b) << "entry " << i << " then " << i + 1;
    }
}

struct GroupMetadata : ::testing::Test
{
    // The group is reached through the zone the rig has just added, so both references point at
    // objects that belong to the rig's engine.
    GroupMetadata()
        : zone(rig.addZone(0, test::makeSine(1000.0, 0.25f, 2))), group(*zone.parentGroup)
    {
    }
    // Computes the metadata anew from the group's present state, so a test can change the group
    // and call this again to see the effect.
    MatrixMetadata build() const
    {
        return modulation::GroupMatrixEndpoints::buildMetadata(group, rig.e);
    }
    // Must stay ahead of the two references: members are initialised in declaration order, and
    // `zone` is bound from `rig`, then `group` from `zone`.
    test::RenderRig rig;
    engine::Zone& zone;
    engine::Group& group;
};

TEST_F(GroupMetadata, ListsEveryEndpointSortedWithItsTexts)
{
    const auto m = build();
    EXPECT_TRUE(std::get<0>(m));
    const auto& targets = targetsOf(m);
    const auto& sources = sourcesOf(m);
    // The exact counts catch an endpoint that was added or lost, which the order checks below
    // can't notice because they look up chosen ids.
    EXPECT_EQ(targets.size(), 195u);
    EXPECT_EQ(sources.size(), 179u);
    const auto& curves = std::get<3>(m);
    // Fatal on a mismatch, because the lines below read the front, the sixth and the last entry.
    ASSERT_EQ(curves.size(), 28u);
    EXPECT_EQ(curves.front().first, fourCharCode("x2  "));
    // The outer parentheses keep the comma between the template arguments from splitting the
    // macro's arguments.
    EXPECT_EQ(curves[5].second, (std::pair<std::string, std::string>{"Rectifiers", "|x|"}));
    EXPECT_EQ(curves.back().first, fourCharCode("f01L"));

    // Empty processor slots still list all eleven targets, fp 0 .. fp 8, mix, oldb per slot.
    std::vector<TargetIdentifier> slot2;
    for (const char* tid :
         {"fp 0", "fp 1", "fp 2", "fp 3", "fp 4", "fp 5", "fp 6", "fp 7", "fp 8", "mix ", "oldb"})
        slot2.push_back(target("gprc", tid, 2));
    expectInOrder(targets, slot2);
    // Position 9 of `slot2` is "mix ", after the nine "fp" codes at 0 to 8.
    const auto& mix = targets[static_cast<std::size_t>(positionOf(targets, slot2[9]))];
    // The texts are path, name, short path and short name. With no processor loaded the long ones
    // are empty while the short ones still say something; index 2 shows as P3 because the text
    // counts from one.
    EXPECT_EQ(std::get<1>(mix), std::make_tuple(std::string{}, std::string{}, std::string{"P3.Mix"},
                                                std::string{"none"}));
    // The entry was found in the list although this flag is false, so the flag doesn't filter
    // entries out.
    EXPECT_FALSE(std::get<3>(mix));
    EXPECT_TRUE(std::get<4>(mix)) << "the section mark is carried";

    // Row depths in natural order; the output's Amplitude before Pan; an envelope in
    // registration order; paths by natural order.
    std::vector<TargetIdentifier> rows;
    for (std::uint32_t r = 0; r < 18; ++r)
        rows.push_back(target("gelf", "dpth", r));
    expectInOrder(targets, rows);
    expectInOrder(targets, std::vector{target("gout", "ampl"), target("gout", "pan ")});
    std::vector<TargetIdentifier> eg1;
    for (const char* tid :
         {"dlay", "atck", "hld ", "dcay", "sust", "rels", "atSH", "dcSH", "rlSH", "rtrg", "erml"})
        eg1.push_back(target("genv", tid, 0));
    expectInOrder(targets, eg1);
    // The last target of envelope 0 comes before the first of envelope 4, which shows that targets
    // are grouped by envelope before their own order counts.
    expectInOrder(targets, std::vector{target("genv", "erml", 0), target("genv", "dlay", 4),
                                       target("glfo", "rate", 0), target("gelf", "dpth", 17),
                                       target("gout", "ampl")});
    const auto& erml = targets[static_cast<std::size_t>(positionOf(targets, eg1.back()))];
    EXPECT_EQ(std::get<1>(erml),
              std::make_tuple(std::string{"Group EG 1"}, std::string{"Env Times"},
                              std::string{"GEG1"}, std::string{"Env Times"}));

    // Sources by path then name: controllers numerically, then the rest of the families.
    std::vector<SourceIdentifier> ccs;
    for (std::uint32_t k = 0; k < 128; ++k)
        ccs.push_back(source("gncc", "m1cc", k));
    expectInOrder(sources, ccs);
    // The first three ids show that both channels of index 0 come before index 1; the rest take
    // one id from each family to fix the order of the paths.
    expectInOrder(sources, std::vector{source("gef", "efsL", 0), source("gef", "efsR", 0),
                                       source("gef", "efsL", 1), source("grlf", "outp", 0),
                                       source("greg", "eg1 "), source("gkap", "hkey"),
                                       source("gkap", "apit"), source("gmac", "mcro", 0),
                                       source("gmid", "chat"), source("gncc", "m1cc", 0),
                                       source("gtsp", "phsr", 0), source("grng", "rnds", 0),
                                       source("gvoc", "avgt")});
}

TEST_F(GroupMetadata, MacrosStayInIndexOrderAndTextsFollowTheGroup)
{
    // The names are set against the index: by text "Aardvark" at 4 would come before "Zebra" at 3,
    // so the check on all sixteen passes only if the index decides.
    auto& macros = rig.e.partMacros[0];
    macros[3].name = "Zebra";
    macros[4].name = "Aardvark";
    using Shape = modulation::ModulatorStorage::ModulatorShape;
    // Only the modulator at index 1 is changed, before the build, because the texts are read while
    // the metadata is built.
    group.modulatorStorage[1].modulatorShape = Shape::step;
    const auto m = build();
    std::vector<SourceIdentifier> all;
    for (std::uint32_t k = 0; k < 16; ++k)
        all.push_back(source("gmac", "mcro", k));
    expectInOrder(sourcesOf(m), all);
    const auto& s = sourcesOf(m);
    EXPECT_EQ(s[static_cast<std::size_t>(positionOf(s, all[3]))].second.second, "Zebra");

    const auto& t = targetsOf(m);
    // Returns the whole text tuple by value; the checks below then pick slot 1, the name.
    const auto nameOf = [&](const TargetIdentifier& id)
    { return std::get<1>(t[static_cast<std::size_t>(positionOf(t, id))]); };
    // With the step shape one target is named "Deform" and the other has an empty name, yet both
    // are still listed.
    EXPECT_EQ(std::get<1>(nameOf(target("glfo", "ssmt", 1))), "Deform");
    EXPECT_EQ(std::get<1>(nameOf(target("glfo", "cdfn", 1))), "");
}

TEST_F(GroupMetadata, ThePolarityListHoldsOnlyNonZeroSourcesInListOrder)
{
    using Shape = modulation::ModulatorStorage::ModulatorShape;
    for (auto& lfo : group.modulatorStorage)
        lfo.modulatorShape = Shape::lenv;
    auto m = build();
    // Collected by walking the built source list, so the comparison below checks the order of the
    // polarities as well as their values.
    std::vector<std::pair<SourceIdentifier, std::int32_t>> expected;
    for (const auto& [id, texts] : sourcesOf(m))
        if (id.gid == fourCharCode("gkap") && id.tid != fourCharCode("vcnt"))
            expected.emplace_back(id, 1);
        else if (id == source("gmid", "pb11"))
            expected.emplace_back(id, 1);
    // Keeps the comparison from passing on two empty lists.
    ASSERT_EQ(expected.size(), 7u);
    EXPECT_EQ(std::get<4>(m), expected);

    // The random source was absent from the polarity list above, so its polarity was zero. This
    // style gives it 2 and changes its name too.
    group.miscSourceStorage.randoms[0].style = modulation::modulators::RandomStorage::Style::bon;
    m = build();
    const auto& s = sourcesOf(m);
    EXPECT_EQ(s[static_cast<std::size_t>(positionOf(s, source("grng", "rnds", 0)))].second.second,
              "Rnd A Boolean-");
    const auto& p = std::get<4>(m);
    EXPECT_NE(std::find(p.begin(), p.end(), std::make_pair(source("grng", "rnds", 0), 2)), p.end());
}

// A zone registry filled in the test, as the voice endpoints register theirs.
struct ZoneRegistry
{
    using Targets = std::unordered_map<TargetIdentifier, modulation::shared::ModTargetRecord,
                                       modulation::shared::EndpointIdentifierHash>;
    using Sources = std::unordered_map<SourceIdentifier, modulation::shared::ModSourceRecord,
                                       modulation::shared::EndpointIdentifierHash>;
    // The maps have no useful iteration order, so any order in the result must come from the
    // records and identifiers.
    Targets targets;
    Sources sources;
    // One counter serves targets and sources alike. Unnumbered entries get -1 and don't advance
    // it, so the numbers rise in the order of registration.
    std::int32_t next{0};

    // The closure owns a copy of the text and ignores its arguments, so it gives the same answer
    // for any zone and id.
    static modulation::shared::TargetTextFn text(std::string t)
    {
        return [t](const engine::Zone&, const TargetIdentifier&) { return t; };
    }
    void addTarget(const TargetIdentifier& id, std::string path, std::string name, bool numbered,
                   bool section = false, std::string shortPath = {})
    {
        modulation::shared::ModTargetRecord r;
        r.pathFn = text(std::move(path));
        r.nameFn = text(std::move(name));
        r.kindFn = [](const engine::Zone&, const TargetIdentifier& id)
        { return static_cast<std::int32_t>(id.index % 2); };
        r.enabledFn = [](const engine::Zone&, const TargetIdentifier&) { return true; };
        // An unset function, rather than one that returns an empty text, is what makes the builder
        // fall back to the long path. No short name is ever set here, so that fallback is always
        // in use.
        if (!shortPath.empty())
            r.shortPathFn = text(std::move(shortPath));
        // In the test below "fp 0" to "fp 8" take 0 to 8, "mix " 9, "oldb" 10, "tune" 11, and the
        // sources "altr" and "altb" 12 and 13.
        r.order = numbered ? next++ : -1;
        r.startsSection = section;
        targets.emplace(id, std::move(r));
    }
    void addSource(const SourceIdentifier& id, std::string path, std::string name, bool numbered)
    {
        modulation::shared::ModSourceRecord r;
        r.pathFn = [path](const engine::Zone&, const SourceIdentifier&) { return path; };
        r.nameFn = [name](const engine::Zone&, const SourceIdentifier&) { return name; };
        r.order = numbered ? next++ : -1;
        sources.emplace(id, std::move(r));
    }
};

TEST(ZoneMetadata, SortsByTheZoneRulesAndFallsBackToTheLongTexts)
{
    ZoneRegistry reg;
    // The names run down from "Param 9" to "Param 1", so sorting by text would reverse the slot.
    for (std::uint32_t j = 0; j < 9; ++j)
        reg.addTarget({fourCharCode("proc"), fourCharCode("fp 0") + j, 0}, "P1 Filter",
                      "Param " + std::to_string(9 - j), true);
    reg.addTarget(target("proc", "mix ", 0), "P1 Filter", "Mix", true, true);
    reg.addTarget(target("proc", "oldb", 0), "P1 Filter", "Output Level", true);
    // Unnumbered, so the text has to decide: a plain comparison would put "Row 10" before "Row 2",
    // a natural one doesn't.
    for (std::uint32_t r = 0; r < 18; ++r)
        reg.addTarget(target("self", "dpth", r), "Mod Depth", "Row " + std::to_string(r + 1),
                      false);
    // Registered before "Amplitude" but unnumbered, so it is expected after it by name.
    reg.addTarget(target("zmap", "pan "), "Zone", "Pan", false);
    reg.addTarget(target("zmap", "ampl"), "Zone", "Amplitude", false, false, "Z");
    // By name "Fine" would precede "Pitch Shift"; the numbered entry is expected first all the
    // same.
    reg.addTarget(target("samp", "tune"), "Sample", "Pitch Shift", true, true);
    reg.addTarget(target("samp", "fine"), "sample", "Fine", false);

    reg.addSource(source("zvsr", "gate"), "Voice", "Is Gated", false);
    reg.addSource(source("zvsr", "reld"), "Voice", "Is Released", false);
    // Registered ahead of the two numbered alternates, yet expected behind them.
    reg.addSource(source("zvsr", "alt3"), "Voice/Alternates", "-1/0/1 Rotation", false);
    reg.addSource(source("zvsr", "altr"), "Voice/Alternates", "0/1 Alternate", true);
    reg.addSource(source("zvsr", "altb"), "Voice/Alternates", "+/-1 Alternate", true);
    // Index 2 alone is named "Zz", so a sort by name would move it to the end.
    for (std::uint32_t k = 0; k < 16; ++k)
        reg.addSource(source("zmac", "mcro", k), "Macro", k == 2 ? "Zz" : "Aa", false);
    for (std::uint32_t k = 0; k < 12; ++k)
        reg.addSource(source("zncc", "m1cc", k), "MIDI CCs", "CC " + std::to_string(k), false);

    engine::Zone zone;
    // The last argument supplies the polarity of each source: 1 for two of the alternates, 0 for
    // the rest, which must then stay out of the list.
    const auto m = modulation::buildZoneMatrixMetadata(
        zone, reg.targets, reg.sources,
        [](const engine::Zone&, const SourceIdentifier& id)
        { return id.tid == fourCharCode("altb") || id.tid == fourCharCode("alt3") ? 1 : 0; });
    const auto& t = targetsOf(m);
    std::vector<TargetIdentifier> slot;
    for (std::uint32_t j = 0; j < 9; ++j)
        slot.push_back({fourCharCode("proc"), fourCharCode("fp 0") + j, 0});
    slot.push_back(target("proc", "mix ", 0));
    slot.push_back(target("proc", "oldb", 0));
    expectInOrder(t, slot);
    std::vector<TargetIdentifier> rows;
    for (std::uint32_t r = 0; r < 18; ++r)
        rows.push_back(target("self", "dpth", r));
    expectInOrder(t, rows);
    // Paths in natural order, letter case folded ("sample" and "Sample" compare equal and
    // fall through to the registration order).
    expectInOrder(t, std::vector{target("self", "dpth", 17), target("proc", "fp 0", 0),
                                 target("samp", "tune"), target("samp", "fine"),
                                 target("zmap", "ampl"), target("zmap", "pan ")});
    const auto& amplitude = t[static_cast<std::size_t>(positionOf(t, target("zmap", "ampl")))];
    EXPECT_EQ(std::get<1>(amplitude), std::make_tuple(std::string{"Zone"}, std::string{"Amplitude"},
                                                      std::string{"Z"}, std::string{"Amplitude"}));
    const auto& pan = t[static_cast<std::size_t>(positionOf(t, target("zmap", "pan ")))];
    EXPECT_EQ(std::get<2>(std::get<1>(pan)), "Zone") << "no short path: the path";
    EXPECT_TRUE(std::get<4>(t[static_cast<std::size_t>(positionOf(t, target("samp", "tune")))]));

    const auto& s = sourcesOf(m);
    std::vector<SourceIdentifier> macros;
    for (std::uint32_t k = 0; k < 16; ++k)
        macros.push_back(source("zmac", "mcro", k));
    expectInOrder(s, macros);
    std::vector<SourceIdentifier> ccs;
    for (std::uint32_t k = 0; k < 12; ++k)
        ccs.push_back(source("zncc", "m1cc", k));
    expectInOrder(s, ccs);
    // The numbered alternates keep their registration order, ahead of the unnumbered one.
    expectInOrder(s, std::vector{source("zvsr", "gate"), source("zvsr", "reld"),
                                 source("zvsr", "altr"), source("zvsr", "altb"),
                                 source("zvsr", "alt3")});
    // "altb" comes first because the list follows the sorted sources, although "alt3" was
    // registered earlier.
    EXPECT_EQ(std::get<4>(m), (std::vector<std::pair<SourceIdentifier, std::int32_t>>{
                                  {source("zvsr", "altb"), 1}, {source("zvsr", "alt3"), 1}}));
}

TEST(ZoneMetadata, TheOrderIsStrictForTextsThatOnlyDifferInCase)
{
    // Names equal but for letter case fall through to the hash, so the two orders disagree.
    ZoneRegistry reg;
    // Same path, no number and the same name once case is folded, so none of these can separate
    // the two entries.
    reg.addTarget(target("test", "aaaa"), "Path", "name", false);
    reg.addTarget(target("test", "bbbb"), "Path", "NAME", false);
    engine::Zone zone;
    const auto m = modulation::buildZoneMatrixMetadata(
        zone, reg.targets, reg.sources,
        [](const engine::Zone&, const SourceIdentifier&) { return 0; });
    const auto& t = targetsOf(m);
    ASSERT_EQ(t.size(), 2u);
    // Calls the comparison directly, with the registry's records, on two entries of the built
    // list.
    const auto before = [&](std::size_t a, std::size_t b) {
        return modulation::compareTargetEntries(reg.targets, modulation::zoneSortCodes, t[a], t[b]);
    };
    // Exactly one direction may hold. Two false results would make the entries tie and leave their
    // order to the map's iteration; two true ones would break the strict ordering that sorting
    // requires.
    EXPECT_NE(before(0, 1), before(1, 0));
}
} // namespace matrix_metadata_test

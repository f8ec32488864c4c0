// The group matrix endpoints: what the engine registers (sizes, names, kinds, sections), that
// each family binds by its code to the group value it names, that the binding a note makes when
// it wakes a sleeping group is the one a full rebuild makes, that stored rows naming unknown or
// stale codes are cleared alone, and a part value on the group's level measured on the rendered
// output.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../engine/render_test_support.h"
#include "engine/GroupMatrixIds.h"
#include "modulation/GroupMatrixEndpoints.h"
#include "utils/Logging.h"

using namespace klvn;
using modulation::shared::fourCharCode;
using modulation::shared::SourceIdentifier;
using modulation::shared::TargetIdentifier;
namespace ids = klvn::engine::group_matrix_ids;

namespace
{
// Builds an identifier from a group code, a code within that group and an index. Codes are four
// characters long with spaces as padding, so "eg4 " and "fp 8" must be written exactly so. The
// index stays 0 for codes that do not count anything.
SourceIdentifier source(const char* gid, const char* tid, std::uint32_t index = 0)
{
    return {fourCharCode(gid), fourCharCode(tid), index};
}
TargetIdentifier target(const char* gid, const char* tid, std::uint32_t index = 0)
{
    return {fourCharCode(gid), fourCharCode(tid), index};
}

// One engine with one zone that plays a 1 kHz sine, plus direct references to the zone, its group
// and the first part. The references point into this object's own rig, so a copy would still refer
// to the engine of the original.
struct GroupRig
{
    GroupRig()
        : zone(rig.addZone(0, test::makeSine(1000.0, 0.25f, 2))), group(*zone.parentGroup),
          part(*rig.e.patch->parts[0])
    {
    }
    // Asks the registration for the name and passes the group along, so the text reflects the
    // group's state at the time of the call. The id has to be registered, since the look-up is by
    // at().
    std::string sourceName(const SourceIdentifier& id) const
    {
        return rig.e.endpoints.groupModSources.at(id).nameFn(group, id);
    }
    std::string targetName(const TargetIdentifier& id) const
    {
        return rig.e.endpoints.groupModTargets.at(id).nameFn(group, id);
    }
    // Must stay the first member. Members are initialised in declaration order, and zone, group
    // and part are all taken from the finished rig.
    test::RenderRig rig;
    engine::Zone& zone;
    engine::Group& group;
    engine::Part& part;
};

// Takes the counts from one engine, then builds a loose endpoint set and a second engine and
// counts again. Registration belongs to an engine: the second engine has its own 195 targets and
// the first one's count does not move.
TEST(GroupEndpoints, TheEngineRegistersEveryGroupEndpointOnce)
{
    test::SandboxedEngine first;
    auto& e = *first.engine;
    EXPECT_EQ(e.endpoints.groupModSources.size(), 179u);
    // The count adds up as 2 output targets, 5 envelopes with 11 each, 4 LFOs with 19 each, 4
    // processor slots with 11 each and 18 row depths: 2 + 55 + 76 + 44 + 18 = 195. Adding a target
    // to a family changes it by that family's size.
    EXPECT_EQ(e.endpoints.groupModTargets.size(), 195u);
    // Endpoint sets built without an engine or a second engine leave the registries alone.
    const modulation::GroupMatrixEndpoints loose(nullptr);
    test::SandboxedEngine second;
    EXPECT_EQ(e.endpoints.groupModSources.size(), 179u);
    EXPECT_EQ(e.endpoints.groupModTargets.size(), 195u);
    EXPECT_EQ(second.engine->endpoints.groupModTargets.size(), 195u);

    // The MIDI-key identifiers exist but are never offered.
    EXPECT_FALSE(e.endpoints.groupModSources.contains(loose.sources.keyTrackingSources.ids[6]));
    // The same kind of identifier looked up by its written code, so the absence does not depend on
    // the position in keyTrackingSources.ids.
    EXPECT_FALSE(e.endpoints.groupModSources.contains(source("gkap", "lmky")));
    EXPECT_TRUE(e.endpoints.groupModSources.contains(source("gkap", "vcnt")));

    // Sources are unnumbered; the envelope, LFO and processor targets are numbered in
    // construction order after the zone endpoints, with their section starts.
    EXPECT_EQ(e.endpoints.groupModSources.at(source("grlf", "outp", 1)).order, -1);
    const auto& delay0 = e.endpoints.groupModTargets.at(target("genv", "dlay", 0));
    const auto& delay1 = e.endpoints.groupModTargets.at(target("genv", "dlay", 1));
    // An order of 0 or more marks a numbered target, and -1 an unnumbered one. Index 0 has to come
    // before index 1 for the same code.
    EXPECT_GE(delay0.order, 0);
    EXPECT_LT(delay0.order, delay1.order);
    EXPECT_FALSE(delay0.startsSection);
    for (const char* tid : {"atSH", "rtrg"})
        EXPECT_TRUE(e.endpoints.groupModTargets.at(target("genv", tid, 2)).startsSection) << tid;
    for (const char* tid : {"cdfn", "ssmt", "edly", "eash", "erml"})
        EXPECT_TRUE(e.endpoints.groupModTargets.at(target("glfo", tid, 3)).startsSection) << tid;
    EXPECT_FALSE(e.endpoints.groupModTargets.at(target("glfo", "cang", 3)).startsSection);
    EXPECT_TRUE(e.endpoints.groupModTargets.at(target("gprc", "mix ", 1)).startsSection);
    EXPECT_FALSE(e.endpoints.groupModTargets.at(target("gprc", "oldb", 1)).startsSection);
    // The mix is numbered after the last parameter, although it comes first in the consumer array,
    // at processorTargets[k].values[0]. Numbering and array position are separate orders.
    EXPECT_LT(e.endpoints.groupModTargets.at(target("gprc", "fp 8", 1)).order,
              e.endpoints.groupModTargets.at(target("gprc", "mix ", 1)).order);
    for (const auto& id :
         {target("gout", "pan "), target("gout", "ampl"), target("gelf", "dpth", 17)})
    {
        EXPECT_EQ(e.endpoints.groupModTargets.at(id).order, -1);
        // Output and row depth targets have no short path function at all, so code that shows
        // short paths has to test for one before calling it.
        EXPECT_FALSE(e.endpoints.groupModTargets.at(id).shortPathFn);
    }
}

// The registrations are made once, while the texts and kinds are computed on each call from the
// group passed in. The test therefore edits the group between calls and expects new answers
// without registering anything again.
TEST(GroupEndpoints, NamesKindsAndShortTextsFollowTheGroup)
{
    GroupRig r;
    struct Case
    {
        SourceIdentifier id;
        const char* name;
    };
    // Indexes count from 0, but most names count from 1 or from A: LFO index 3 is "GLFO 4" and
    // phasor index 3 is "Phasor D". Controllers keep their number, padded to three digits, so
    // index 0 is "CC 000".
    for (const auto& c :
         {Case{source("grlf", "outp", 3), "GLFO 4"}, Case{source("gncc", "m1cc", 0), "CC 000"},
          Case{source("gncc", "m1cc", 127), "CC 127"},
          Case{source("gkap", "apit"), "Last Key+PB+Glide"},
          Case{source("gmid", "chat"), "Channel AT"}, Case{source("greg", "eg5 "), "GEG5"},
          Case{source("gtsp", "phsr", 3), "Phasor D"},
          Case{source("gef", "efsR", 1), "Envelope Follower B Right"},
          Case{source("gvoc", "vgct"), "Gated Voices"},
          Case{source("grng", "rnds", 0), "Rnd A Unipolar"}})
        EXPECT_EQ(r.sourceName(c.id), c.name);

    using RandomStyle = modulation::modulators::RandomStorage::Style;
    r.group.miscSourceStorage.randoms[1].style = RandomStyle::bon;
    EXPECT_EQ(r.sourceName(source("grng", "rnds", 1)), "Rnd B Boolean-");
    // A style value outside the named ones must still give a text, here "Unknown", and not fail or
    // index past a table.
    r.group.miscSourceStorage.randoms[1].style = static_cast<RandomStyle>(9);
    EXPECT_EQ(r.sourceName(source("grng", "rnds", 1)), "Rnd B Unknown");
    // Macro names live in the engine under part and macro index. Part 0 is the part that holds the
    // rig's group, so the new name shows up at once.
    r.rig.e.partMacros[0][5].name = "Brightness";
    EXPECT_EQ(r.sourceName(source("gmac", "mcro", 5)), "Brightness");

    const auto& e = r.rig.e;
    const auto ampl = target("gout", "ampl");
    EXPECT_EQ(e.endpoints.groupModTargets.at(ampl).kindFn(r.group, ampl), 1);
    const auto pan = target("gout", "pan ");
    EXPECT_EQ(e.endpoints.groupModTargets.at(pan).kindFn(r.group, pan), 0);
    const auto row = target("gelf", "dpth", 9);
    EXPECT_EQ(r.targetName(row), "Row 10");
    const auto geg = target("genv", "rtrg", 4);
    EXPECT_EQ(e.endpoints.groupModTargets.at(geg).pathFn(r.group, geg), "Group EG 5");
    EXPECT_EQ(e.endpoints.groupModTargets.at(geg).shortPathFn(r.group, geg), "GEG5");
    EXPECT_EQ(r.targetName(geg), "Retrigger");
    const auto lfoAmp = target("glfo", "ampl", 2);
    EXPECT_EQ(e.endpoints.groupModTargets.at(lfoAmp).kindFn(r.group, lfoAmp), 1);
    EXPECT_EQ(e.endpoints.groupModTargets.at(lfoAmp).shortPathFn(r.group, lfoAmp), "GLFO3");

    // LFO target names follow the shape: curve, then envelope, then step.
    using Shape = modulation::ModulatorStorage::ModulatorShape;
    // The storage at index 2 goes with target index 2. A target the current shape does not use has
    // an empty name. "cdfn" and "ssmt" share the text "Deform", but the first has it for the sine
    // and the second for the step shape.
    auto& lfo = r.group.modulatorStorage[2];
    lfo.modulatorShape = Shape::lsine;
    EXPECT_EQ(r.targetName(target("glfo", "cdfn", 2)), "Deform");
    EXPECT_EQ(r.targetName(target("glfo", "edly", 2)), "");
    EXPECT_EQ(r.targetName(target("glfo", "rate", 2)), "Rate");
    lfo.modulatorShape = Shape::lenv;
    EXPECT_EQ(r.targetName(target("glfo", "cdfn", 2)), "");
    EXPECT_EQ(r.targetName(target("glfo", "edly", 2)), "Delay");
    EXPECT_EQ(r.targetName(target("glfo", "rate", 2)), "");
    EXPECT_EQ(r.targetName(target("glfo", "erml", 2)), "Rate Multiplier");
    lfo.modulatorShape = Shape::step;
    EXPECT_EQ(r.targetName(target("glfo", "ssmt", 2)), "Deform");
    EXPECT_EQ(r.targetName(target("glfo", "cdfn", 2)), "");

    // An empty processor slot: no path or name, short texts by slot, not offered.
    struct Slot
    {
        const char* tid;
        const char* shortPath;
        const char* shortName;
        std::int32_t kind;
    };
    // Slot index 1 reads as "P2" and parameter index 0 as ".1", so "fp 8" in that slot is "P2.9".
    // The long texts are empty while the short ones still name the place, and kindFn has to answer
    // without a processor description to go by.
    for (const auto& s : {Slot{"fp 0", "P2.1", "none", 0}, Slot{"fp 8", "P2.9", "none", 0},
                          Slot{"mix ", "P2.Mix", "none", 0}, Slot{"oldb", "P2.Out Lvl", "none", 1}})
    {
        const auto id = target("gprc", s.tid, 1);
        const auto& reg = e.endpoints.groupModTargets.at(id);
        EXPECT_EQ(reg.pathFn(r.group, id), "") << s.tid;
        EXPECT_EQ(reg.nameFn(r.group, id), "") << s.tid;
        EXPECT_EQ(reg.shortPathFn(r.group, id), s.shortPath);
        EXPECT_EQ(reg.shortNameFn(r.group, id), s.shortName);
        EXPECT_EQ(reg.kindFn(r.group, id), s.kind) << s.tid;
        EXPECT_FALSE(reg.enabledFn(r.group, id)) << s.tid;
    }
    // A slot holding a processor with three parameters.
    auto& d = r.group.processorDescription.writable()[1];
    // Only the description is filled in and no processor is created, so the texts, kinds and
    // enabled states that follow come from the description alone.
    d.type = 7;
    d.typeDisplayName = "Test Filter";
    d.typeShortName = "TF";
    d.numFloatParams = 3;
    d.floatControlDescriptions[0].name = "Cutoff";
    d.floatControlDescriptions[0].shortName = "Cut";
    d.floatControlDescriptions[0].featureBits = 1;
    d.floatControlDescriptions[1].name = "Resonance";
    d.floatControlDescriptions[1].featureBits = 1 | 32;
    // Parameter 2 is within numFloatParams but switched off, so it is not offered. Parameter 3
    // lies beyond the count of three and reads like one in an empty slot, "P2.4" and "none".
    d.floatControlDescriptions[2].enabled = false;
    const auto at = [&](const char* tid) { return target("gprc", tid, 1); };
    const auto& fp0 = e.endpoints.groupModTargets.at(at("fp 0"));
    EXPECT_EQ(fp0.pathFn(r.group, at("fp 0")), "P2 Test Filter");
    EXPECT_EQ(fp0.nameFn(r.group, at("fp 0")), "Cutoff");
    EXPECT_EQ(fp0.shortPathFn(r.group, at("fp 0")), "P2.TF");
    EXPECT_EQ(fp0.shortNameFn(r.group, at("fp 0")), "Cut");
    // The kind follows the parameter's featureBits: bit 1 alone gives 3, and bits 1 and 32
    // together give 1, as the next check shows.
    EXPECT_EQ(fp0.kindFn(r.group, at("fp 0")), 3);
    EXPECT_EQ(e.endpoints.groupModTargets.at(at("fp 1")).kindFn(r.group, at("fp 1")), 1);
    // Parameter 1 was given no shortName, so the short text falls back to the full name.
    EXPECT_EQ(e.endpoints.groupModTargets.at(at("fp 1")).shortNameFn(r.group, at("fp 1")),
              "Resonance");
    EXPECT_FALSE(e.endpoints.groupModTargets.at(at("fp 2")).enabledFn(r.group, at("fp 2")));
    EXPECT_EQ(e.endpoints.groupModTargets.at(at("fp 3")).shortPathFn(r.group, at("fp 3")), "P2.4");
    EXPECT_EQ(e.endpoints.groupModTargets.at(at("fp 3")).shortNameFn(r.group, at("fp 3")), "none");
    EXPECT_TRUE(e.endpoints.groupModTargets.at(at("mix ")).enabledFn(r.group, at("mix ")));
    EXPECT_EQ(e.endpoints.groupModTargets.at(at("mix ")).nameFn(r.group, at("mix ")), "Mix");
    EXPECT_EQ(e.endpoints.groupModTargets.at(at("oldb")).shortPathFn(r.group, at("oldb")), "P2.TF");
}

// Checks the polarity numbers: 0 for values from 0 upwards, 1 for both signs and 2 for negative
// values. A source's answer can depend on its storage in the group, so the test changes shapes,
// random styles and macro modes and asks again.
TEST(GroupEndpoints, PolarityFollowsShapesKindsAndMacroModes)
{
    GroupRig r;
    const auto polarity = [&](const SourceIdentifier& id)
    { return modulation::GroupMatrixEndpoints::sourcePolarity(r.group, id); };
    using Shape = modulation::ModulatorStorage::ModulatorShape;
    auto& lfo = r.group.modulatorStorage[0];
    struct ShapeCase
    {
        Shape shape;
        bool unipolar;
        std::int32_t polarity;
    };
    // The unipolar flag belongs to the curve LFO and decides only there: the sine goes from 1 to 0
    // when it is set. The envelope and mseg shapes answer 0 although the flag is off.
    for (const auto& c : {ShapeCase{Shape::step, false, 1}, ShapeCase{Shape::lsine, false, 1},
                          ShapeCase{Shape::lsine, true, 0}, ShapeCase{Shape::lenv, false, 0},
                          ShapeCase{Shape::mseg, false, 0}})
    {
        lfo.modulatorShape = c.shape;
        lfo.curveLfoStorage.unipolar = c.unipolar;
        EXPECT_EQ(polarity(source("grlf", "outp", 0)), c.polarity)
            << static_cast<int>(c.shape) << " " << c.unipolar;
    }
    // A group has four LFOs, so index 4 names none. The answer is 0, and the index must not be
    // used to read storage past the fourth.
    EXPECT_EQ(polarity(source("grlf", "outp", 4)), 0);
    using RandomStyle = modulation::modulators::RandomStorage::Style;
    const std::pair<RandomStyle, std::int32_t> kinds[]{
        {RandomStyle::u01, 0}, {RandomStyle::ubp, 1}, {RandomStyle::nm, 1}, {RandomStyle::hfn, 0},
        {RandomStyle::bop, 0}, {RandomStyle::bon, 2}, {RandomStyle::ter, 1}};
    for (const auto& [style, p] : kinds)
    {
        r.group.miscSourceStorage.randoms[3].style = style;
        EXPECT_EQ(polarity(source("grng", "rnds", 3)), p) << static_cast<int>(style);
    }
    // Only macro 2 is made bipolar. Macro 3 keeps its mode and still answers 0, which shows that
    // the index picks the macro.
    r.rig.e.partMacros[0][2].mode = engine::Macro::BIPOLAR;
    EXPECT_EQ(polarity(source("gmac", "mcro", 2)), 1);
    EXPECT_EQ(polarity(source("gmac", "mcro", 3)), 0);
    EXPECT_EQ(polarity(source("gmid", "pb11")), 1);
    // Pitch bend has a single instance, so index 1 does not name it and gets the 0 of an unknown
    // source, not the 1 of index 0.
    EXPECT_EQ(polarity(source("gmid", "pb11", 1)), 0);
    EXPECT_EQ(polarity(source("gkap", "lkey")), 1);
    EXPECT_EQ(polarity(source("gkap", "vcnt")), 0);
    // A group outside a part has no macros.
    engine::Group loose;
    // Macros are reached through the part. With no parent part there is nothing to read the mode
    // from, so the look-up has to check for that first.
    EXPECT_EQ(modulation::GroupMatrixEndpoints::sourcePolarity(loose, source("gmac", "mcro", 2)),
              0);
}

// One row sends each source to the pan at depth 1, so the pan reads its base plus the source. For
// each case the backing value is set to 0.25 and the pan must rise by 0.25; a source bound to
// another value would not follow.
TEST(GroupEndpoints, EachSourceFamilyReadsTheValueItsCodeNames)
{
    GroupRig r;
    auto& g = r.group;
    using Shape = modulation::ModulatorStorage::ModulatorShape;
    struct Case
    {
        const char* what;
        SourceIdentifier id;
        float* value;
    };
    // LFO 3 needs a shape that runs a modulator, or its source would read zero, as the end of this
    // test shows.
    g.modulatorStorage[2].modulatorShape = Shape::lsine;
    const Case cases[] = {
        {"LFO 3", source("grlf", "outp", 2), &g.slots[2].output},
        {"CC 7", source("gncc", "m1cc", 7), &r.part.midiControllers[7]},
        {"mod wheel", source("gmid", "modw"), &r.part.midiControllers[1]},
        {"channel AT", source("gmid", "chat"), &r.part.channelPressure},
        {"pitch bend", source("gmid", "pb11"), &r.part.smoothedPitchBend},
        {"low pitch", source("gkap", "lpit"), &g.lowestPitch},
        {"last key", source("gkap", "akey"), &g.latestKey},
        {"voice count", source("gkap", "vcnt"), &g.voiceCountValue},
        {"EG 4", source("greg", "eg4 "), &g.envelopes[3].output},
        {"phasor B", source("gtsp", "phsr", 1), &g.phasors.values[1]},
        {"random C", source("grng", "rnds", 2), &g.randomValues[2]},
        {"follower B right", source("gef", "efsR", 1), &g.followers[1].outputs[1]},
        {"macro 9", source("gmac", "mcro", 9), &r.rig.e.partMacros[0][9].value},
        {"any gate", source("gvoc", "avgt"), &g.anyGated},
        {"sounding voices", source("gvoc", "vcnt"), &g.soundingVoices},
        {"gated voices", source("gvoc", "vgct"), &g.gatedVoices},
    };
    auto& row = g.routingTable.routes[0];
    row.target = target("gout", "pan ");
    row.depth = 1.f;
    for (const auto& c : cases)
    {
        row.source = c.id;
        *c.value = 0.25f;
        // The row names a new source on each pass, so it has to be bound again. The rebuild also
        // computes the values, which is why the pan can be read without rendering.
        g.rebuildModulation();
        EXPECT_FLOAT_EQ(*g.panValue, g.outputInfo.pan + 0.25f) << c.what;
        *c.value = 0.f;
    }
    // A slot that runs no modulator reads zero, whatever its last output was.
    g.modulatorStorage[2].modulatorShape = Shape::mseg;
    // A leftover output that must not leak into the matrix once the shape runs no modulator. If
    // the source were still bound to it, the pan would be 0.75 too high.
    g.slots[2].output = 0.75f;
    row.source = source("grlf", "outp", 2);
    g.rebuildModulation();
    EXPECT_FLOAT_EQ(*g.panValue, g.outputInfo.pan);
}

// The reverse check: a fixed source of 0.5 at depth 1 drives one target after another, and the
// pointer the consumer reads must show base plus 0.5 times the target's range. Retrigger targets
// have no stored base and start from 0.
TEST(GroupEndpoints, EachTargetFamilyDrivesTheValueItsCodeNames)
{
    GroupRig r;
    auto& g = r.group;
    auto& ep = g.matrixEndpoints;
    g.randomValues[0] = 0.5f;
    g.egStorage[3].sustain = 0.25f;
    g.modulatorStorage[1].envLfoStorage.rateMul = 1.f;
    g.processorStorage[2].floatParams[4] = 2.f;
    // A parameter's row spans its description's range: 0.5 of 0..10 lifts it by 5.
    g.processorDescription.writable()[2].floatControlDescriptions[4].minimum = 0.f;
    g.processorDescription.writable()[2].floatControlDescriptions[4].maximum = 10.f;
    g.processorStorage[0].mix = 0.25f;
    struct Case
    {
        const char* what;
        TargetIdentifier id;
        // The address of the consumer's pointer, not the pointer itself. A rebuild aims the
        // consumer at another value, so the inner pointer has to be read again after each one.
        const float* const* consumer;
        float expected;
    };
    // Parameter n sits at values[n + 2] behind the mix, so "fp 4" is values[6]. Its stored 2 rises
    // by 0.5 * (10 - 0) to 7. The sustain goes from 0.25 to 0.75 and the rate multiplier from 1 to
    // 1.5, as their range is 1.
    const Case cases[] = {
        {"envelope 4 sustain", target("genv", "sust", 3), &ep.egTargets[3].values[4], 0.75f},
        {"envelope 1 retrigger", target("genv", "rtrg", 0), &ep.egTargets[0].values[9], 0.5f},
        {"LFO 2 rate multiplier", target("glfo", "erml", 1), &ep.lfoTargets[1].values[18], 1.5f},
        {"LFO 4 retrigger", target("glfo", "rtrg", 3), &ep.lfoTargets[3].values[2], 0.5f},
        {"slot 3 parameter 5", target("gprc", "fp 4", 2), &ep.processorTargets[2].values[6], 7.f},
        {"slot 1 mix", target("gprc", "mix ", 0), &ep.processorTargets[0].values[0], 0.75f},
        {"group amplitude", target("gout", "ampl"), &ep.outputTarget.ampP,
         g.outputInfo.amplitude + 0.5f},
    };
    auto& row = g.routingTable.routes[0];
    row.source = source("grng", "rnds", 0);
    row.depth = 1.f;
    for (const auto& c : cases)
    {
        row.target = c.id;
        g.rebuildModulation();
        // Stops before the dereference below, which would crash on a consumer left unbound.
        ASSERT_NE(*c.consumer, nullptr) << c.what;
        EXPECT_FLOAT_EQ(**c.consumer, c.expected) << c.what;
    }
    // Without a row the consumers read the stored values themselves.
    row = {};
    g.rebuildModulation();
    // These compare addresses, not numbers. A target without a row must point straight at the
    // stored value, so that later edits to the storage reach the consumer without a new binding.
    EXPECT_EQ(ep.egTargets[3].values[4], &g.egStorage[3].sustain);
    EXPECT_EQ(ep.processorTargets[2].values[6], &g.processorStorage[2].floatParams[4]);
    // A retrigger has no stored value to fall back on, so its consumer must still point at
    // something that reads 0 and not be null.
    EXPECT_EQ(*ep.lfoTargets[0].values[2], 0.f);
}

// The look-up by code finds, for every registered source and for identifiers the binding leaves
// out, what the map binding binds: with a part, and for a group outside any part.
TEST(GroupBinding, EverySourceFoundByCodeIsTheOneTheMapsBind)
{
    GroupRig r;
    // Has no parent part, so controllers, macros and other part sources have nothing to point at.
    // Both ways of binding must then agree on that as well.
    engine::Group loose;
    std::vector<SourceIdentifier> ids;
    for (const auto& [id, reg] : r.rig.e.endpoints.groupModSources)
        ids.push_back(id);
    ASSERT_EQ(ids.size(), 179u);
    // Identifiers that miss in different ways: codes that exist but are never registered, indexes
    // one past the end (LFO 4, CC 128, follower 2), an index on a code that has only one instance,
    // and unknown codes in either half.
    for (const auto& extra :
         {source("gkap", "lmky"), source("gkap", "amky"), source("grlf", "outp", 4),
          source("gncc", "m1cc", 128), source("greg", "eg1 ", 1), source("gef", "efsL", 2),
          source("gmid", "xxxx"), source("gvoc", "avgt", 1), source("zzzz", "outp")})
        ids.push_back(extra);
    // Adds a slot that runs no modulator, a case the look-up by code has to treat as the maps do.
    r.group.modulatorStorage[1].modulatorShape = modulation::ModulatorStorage::ModulatorShape::mseg;
    for (auto* g : {&r.group, &loose})
    {
        // A row in use, so that the group holds a matrix and binds through its maps.
        g->routingTable.routes[0].source = source("grlf", "outp", 0);
        g->routingTable.routes[0].target = target("gout", "ampl");
        g->rebuildModulation();
        // The matrix exists only while some row is in use, and the loop below reads through it.
        ASSERT_TRUE(g->groupMatrix);
        for (const auto& id : ids)
        {
            // A source missing from the map counts as a null pointer here, so the look-up by code
            // must return null for exactly those identifiers.
            const auto* bound = g->groupMatrix->sourceValues.find(id);
            EXPECT_EQ(
                modulation::GroupMatrixEndpoints::sourceValue(g->matrixEndpoints.sources, id, *g),
                bound ? bound->value : nullptr)
                << (g == &loose ? "loose " : "") << std::hex << id.gid << " " << id.tid << " "
                << id.index;
        }
    }
}

namespace
{
using Routing = modulation::GroupRoutingTable::Routing;

// Sets only the fields that the cases vary most. Lags, via, curve and the active flag keep their
// defaults, and the small helpers in the wake test add them on top.
Routing groupRow(SourceIdentifier s, TargetIdentifier t, float depth, std::int16_t mode = 0)
{
    Routing r;
    r.source = s;
    r.target = t;
    r.depth = depth;
    r.applicationMode = mode;
    return r;
}

// Every value a group target binds as its base, for moving them all after a binding.
std::vector<float*> groupBaseValues(engine::Group& g)
{
    // The pointers lead into the group's own storage, so the list holds only as long as the group
    // does. Retriggers are absent because they have no stored base.
    std::vector<float*> v{&g.outputInfo.amplitude, &g.outputInfo.pan};
    for (auto& p : g.processorStorage)
    {
        v.push_back(&p.mix);
        v.push_back(&p.outputLevel);
        for (auto& f : p.floatParams)
            v.push_back(&f);
    }
    for (auto& e : g.egStorage)
        for (float* f : {&e.delay, &e.attack, &e.hold, &e.decay, &e.sustain, &e.release, &e.aShape,
                         &e.dShape, &e.rShape, &e.rateMul})
            v.push_back(f);
    for (auto& m : g.modulatorStorage)
    {
        auto& c = m.curveLfoStorage;
        auto& e = m.envLfoStorage;
        for (float* f :
             {&m.rate, &m.amplitude, &c.deform, &c.angle, &c.delay, &c.attack, &c.release,
              &m.stepLfoStorage.smooth, &e.delay, &e.attack, &e.hold, &e.decay, &e.sustain,
              &e.release, &e.aShape, &e.dShape, &e.rShape, &e.rateMul})
            v.push_back(f);
    }
    // Depths belong here too, since a row can target the depth of another row through "gelf".
    for (auto& row : g.routingTable.routes)
        v.push_back(&row.depth);
    return v;
}

// A readable account of the group's binding: each record, each consumer (a slot or the value
// it reads), the first values, the values once every base value has moved, the modulator use
// and the slot kinds. Pointers into the matrix show as slot numbers.
std::vector<std::string> bindingOf(engine::Group& g)
{
    // A group without a row in use holds no matrix: its slots read as an unbound matrix's.
    static modulation::GroupMatrix noMatrix;
    // Without a matrix the shared empty one stands in, so the listing keeps the same number of
    // lines and can be compared with one from a bound group.
    auto& m = g.groupMatrix ? *g.groupMatrix : noMatrix;
    auto& ep = g.matrixEndpoints;
    // Turns a pointer into text that can be compared between bindings. Matrix slots and row depths
    // become numbers; other pointers, null included, are printed as addresses. That is enough
    // because the listings compared come from the same group in the same process.
    const auto place = [&m, &g](const float* p) -> std::string
    {
        if (p >= m.modulatedValues.data() && p < m.modulatedValues.data() + 18)
            return "slot " + std::to_string(p - m.modulatedValues.data());
        for (std::size_t k = 0; k < 18; ++k)
            if (p == &g.routingTable.routes[k].depth)
                return "depth of row " + std::to_string(k);
        char text[32];
        std::snprintf(text, sizeof text, "%p", static_cast<const void*>(p));
        return text;
    };
    const auto number = [](double x)
    {
        char text[32];
        // Nine significant digits tell any two different floats apart, so equal text means equal
        // values.
        std::snprintf(text, sizeof text, "%.9g", x);
        return std::string{text};
    };
    std::vector<std::string> out;
    for (std::size_t k = 0; k < 18; ++k)
    {
        const auto& b = m.boundRows[k];
        const auto& sl = b.sourceLag;
        const auto& vl = b.viaLag;
        // The row is given by its distance from the start of the table, or "-" for a record
        // without one. The curve is cast only so that place can print its address; it is never
        // read through that pointer.
        out.push_back(
            "row " + std::to_string(k) + ": " +
            (b.row ? std::to_string(b.row - g.routingTable.routes.data()) : "-") + " src " +
            place(b.sourceValue) + " via " + place(b.viaValue) + " depth " + place(b.depth) +
            " to " + place(b.targetValue) + " slot " + std::to_string(b.slot) + "/" +
            std::to_string(b.depthSlot) + " range " + number(b.range) + " [" + number(b.minimum) +
            ", " + number(b.maximum) + "] mode " + std::to_string(b.applicationMode) + " curve " +
            place(reinterpret_cast<const float*>(b.curve)) + (b.plainCurve ? " plain" : "") +
            (b.modulatesDepth ? " depth-row" : "") + " lags " + std::to_string(sl.mode) + " " +
            number(sl.alpha) + " " + number(sl.stepCount) + " / " + std::to_string(vl.mode) + " " +
            number(vl.alpha) + " " + number(vl.stepCount));
        // The prefix matters: the wake test skips lines starting with "present values" when it
        // compares the listing taken at the note, because those numbers move with the sources.
        out.push_back("present values row " + std::to_string(k) + ": " + number(sl.output) + " " +
                      number(sl.current) + " " + number(vl.output) + " " + number(vl.current));
    }
    // Callers pack two indexes into one number as k * 100 + t, so 305 is slot 3, target 5. With at
    // most 19 targets per slot this stays unambiguous.
    const auto consumer = [&](const char* what, std::size_t i, const float* p)
    { out.push_back(std::string{what} + " " + std::to_string(i) + " reads " + place(p)); };
    consumer("amplitude", 0, ep.outputTarget.ampP);
    consumer("pan", 0, ep.outputTarget.panP);
    // The group keeps its own pointers beside those of the endpoints. Both are listed, since a
    // binding that updated only one of them would otherwise pass.
    consumer("group amplitude", 0, g.amplitudeValue);
    consumer("group pan", 0, g.panValue);
    for (std::size_t k = 0; k < 4; ++k)
        for (std::size_t t = 0; t < 11; ++t)
            consumer("processor target", k * 100 + t, ep.processorTargets[k].values[t]);
    for (std::size_t k = 0; k < 5; ++k)
        for (std::size_t t = 0; t < 11; ++t)
            consumer("envelope target", k * 100 + t, ep.egTargets[k].values[t]);
    for (std::size_t k = 0; k < 4; ++k)
        for (std::size_t t = 0; t < 19; ++t)
            consumer("LFO target", k * 100 + t, ep.lfoTargets[k].values[t]);
    for (std::size_t k = 0; k < 4; ++k)
    {
        consumer("group mix", k, g.mixValue[k]);
        consumer("group level", k, g.levelValue[k]);
        for (std::size_t j = 0; j < 9; ++j)
            consumer("group parameter", k * 100 + j, g.floatParamValue[k][j]);
        consumer("LFO retrigger", k, g.lfoRetriggerValue[k]);
    }
    for (std::size_t k = 0; k < 5; ++k)
        consumer("envelope retrigger", k, g.egRetriggerValue[k]);
    // Taken before any process() call in this function, so it shows the values the binding itself
    // computed.
    std::string first{"present values first"};
    for (const float v : m.modulatedValues)
        first += " " + number(v);
    out.push_back(first);
    // Every base value moves; a slot bound to the wrong value would show it.
    auto bases = groupBaseValues(g);
    std::vector<float> kept;
    for (std::size_t i = 0; i < bases.size(); ++i)
    {
        // The old value is saved to be written back as it was; subtracting the offset again could
        // leave a rounding error. Offsets run from 0.0625 to 0.4375 in a cycle of seven, so
        // neighbouring values move by different amounts and a mix-up between them shows.
        kept.push_back(*bases[i]);
        *bases[i] += 0.0625f * static_cast<float>(1 + i % 7);
    }
    m.process();
    std::string moved{"present values moved"};
    for (const float v : m.modulatedValues)
        moved += " " + number(v);
    out.push_back(moved);
    for (std::size_t i = 0; i < bases.size(); ++i)
        *bases[i] = kept[i];
    // Computes the slots again from the restored values. A listing therefore runs process() twice
    // and is not a pure read of the matrix.
    m.process();
    // Lists which LFOs, envelopes and followers the binding marks as used, whether pitch rows are
    // present, and the kind of each LFO slot. A wake that bound the values but missed a mark would
    // differ here.
    std::string use{"use"};
    for (const bool u : g.lfoUsed)
        use += u ? " L" : " -";
    for (const bool u : g.egUsed)
        use += u ? " E" : " -";
    for (const bool u : g.followerUsed)
        use += u ? " F" : " -";
    use += g.pitchRowsPresent ? " pitch" : " no-pitch";
    for (const auto& slot : g.slots)
        use += " kind " + std::to_string(static_cast<int>(slot.kind));
    out.push_back(use);
    return out;
}
} // namespace

// A note into a sleeping group binds its matrix by code; the binding it gives is the one the full
// rebuild through the value maps gives, for tables from empty to every row, rows added while the
// group slept (with and without the rebuild an edit makes), and a slot retyped while it slept.
TEST(GroupBinding, AWakeBindsWhatTheFullRebuildBinds)
{
    GroupRig r;
    auto& g = r.group;
    using Shape = modulation::ModulatorStorage::ModulatorShape;
    // Slots 0 and 1 get processors of two types, while slots 2 and 3 are given none. Row 16 of the
    // full table aims at slot 3 to cover that case.
    g.setProcessorType(0, 1);
    g.setProcessorType(1, 5);
    g.modulatorStorage[1].modulatorShape = Shape::lsine;
    g.modulatorStorage[2].modulatorShape = Shape::mseg;
    g.modulatorStorage[3].modulatorShape = Shape::lenv;
    g.outputInfo.amplitude = 0.8f;
    g.outputInfo.pan = 0.1f;
    g.processorStorage[0].floatParams[0] = 0.3f;
    g.egStorage[1].attack = 0.2f;
    g.randomValues[1] = 0.4f;
    r.part.midiControllers[7] = 0.6f;

    // These helpers take the row by value and return the changed copy, so they can be nested
    // around groupRow in the tables below.
    const auto lagged = [](Routing row, std::int16_t ms, bool exponential)
    {
        row.sourceLagMS = ms;
        row.sourceLagExp = exponential;
        return row;
    };
    const auto withVia = [](Routing row, SourceIdentifier via, std::int16_t ms = 0)
    {
        row.sourceVia = via;
        row.sourceViaLagMS = ms;
        return row;
    };
    const auto curved = [](Routing row)
    {
        row.curve = fourCharCode("cube");
        return row;
    };
    const auto inactive = [](Routing row)
    {
        row.active = false;
        return row;
    };
    using Rows = std::vector<std::pair<std::size_t, Routing>>;
    // Fills rows 0 to 17, mixing source and target families, application modes 0 to 2, both kinds
    // of lag, a via and an inactive row. Rows 0 and 6 share the amplitude and rows 1 and 17 the
    // pan, so sums on one target are covered. Rows 8, 9 and 14 modulate the depths of earlier rows
    // 1, 6 and 2.
    const Rows every{
        {0, lagged(groupRow(source("grlf", "outp", 1), target("gout", "ampl"), -0.2f), 30, true)},
        {1, withVia(groupRow(source("gncc", "m1cc", 7), target("gout", "pan "), 0.5f),
                    source("gmac", "mcro", 3), 20)},
        {2, curved(groupRow(source("grng", "rnds", 1), target("gprc", "fp 0", 0), 0.3f, 1))},
        {3, lagged(groupRow(source("greg", "eg2 "), target("genv", "atck", 1), 0.4f), 50, false)},
        {4, groupRow(source("grlf", "outp", 2), target("glfo", "rate", 1), 0.5f)},
        {5, groupRow(source("gkap", "lpit"), target("gprc", "mix ", 1), -0.5f, 1)},
        {6, groupRow(source("gmid", "pb11"), target("gout", "ampl"), 0.2f)},
        {7, inactive(groupRow(source("gtsp", "phsr", 2), target("gprc", "oldb", 0), 0.3f))},
        {8, groupRow(source("gmid", "modw"), target("gelf", "dpth", 1), 0.25f)},
        {9, groupRow(source("gvoc", "avgt"), target("gelf", "dpth", 6), 0.5f)},
        {10, groupRow(source("gef", "efsR", 1), target("genv", "rtrg", 2), 1.f)},
        {11, groupRow(source("gmid", "chat"), target("glfo", "rtrg", 0), 0.5f, 1)},
        {12, groupRow(source("gkap", "vcnt"), target("gprc", "fp 8", 1), 0.5f, 1)},
        {13, groupRow(source("grlf", "outp", 3), target("glfo", "erml", 3), 0.5f)},
        {14, groupRow(source("gvoc", "vgct"), target("gelf", "dpth", 2), 0.5f)},
        {15, groupRow(source("gef", "efsL", 0), target("genv", "sust", 4), 0.5f, 2)},
        {16, groupRow(source("greg", "eg1 "), target("gprc", "fp 3", 3), 0.5f, 1)},
        {17, groupRow(source("gkap", "akey"), target("gout", "pan "), 0.5f)}};
    // Rows 0 to 5 each have one bad part: an unknown source, target or via, a source that is never
    // registered, depth index 40 of 18 and LFO index 9 of 4. Row 6 is good and must still bind
    // among them.
    const Rows unknown{{0, groupRow(source("gmid", "xxxx"), target("gout", "ampl"), 1.f)},
                       {1, groupRow(source("gmid", "modw"), target("gout", "xxxx"), 1.f)},
                       {2, withVia(groupRow(source("gmid", "modw"), target("gout", "pan "), 1.f),
                                   source("zzzz", "modw"))},
                       {3, groupRow(source("gkap", "lmky"), target("gelf", "dpth", 5), 1.f)},
                       {4, groupRow(source("gmid", "modw"), target("gelf", "dpth", 40), 1.f)},
                       {5, groupRow(source("grlf", "outp", 9), target("gprc", "mix ", 0), 1.f)},
                       {6, groupRow(source("gmid", "modw"), target("gprc", "fp 0", 0), 1.f)}};
    const auto addRows = [](const Rows& rows)
    {
        // Captures the rows by copy, because the callers pass temporary lists that are gone by the
        // time the returned function runs.
        return [rows](engine::Group& group)
        {
            for (const auto& [k, row] : rows)
                group.routingTable.routes[k] = row;
        };
    };
    struct Case
    {
        const char* what;
        Rows rows;
        // Left empty for the cases that change nothing during the sleep, so it has to be tested
        // before the call.
        std::function<void(engine::Group&)> whileAsleep;
    };
    const Case cases[] = {
        {"no rows", {}, {}},
        {"two rows",
         {{0, groupRow(source("grlf", "outp", 1), target("gout", "ampl"), 0.25f)},
          {1, groupRow(source("gmac", "mcro", 2), target("genv", "dcay", 0), 0.5f)}},
         {}},
        {"every row", every, {}},
        {"unknown and stale codes", unknown, {}},
        {"rows added while asleep, with the edit's rebuild",
         {every.begin(), every.begin() + 4},
         [&](engine::Group& group)
         {
             addRows({every.begin() + 4, every.end()})(group);
             // This case rebuilds while the group is asleep; the next one leaves the new rows for
             // the wake to find. Both have to end in the same binding as a full rebuild.
             group.rebuildModulation();
         }},
        {"rows added while asleep, no rebuild",
         {every.begin(), every.begin() + 2},
         addRows({every.begin() + 2, every.begin() + 12})},
        {"slot 1 retyped while asleep", every,
         [](engine::Group& group) { group.setProcessorType(0, 5); }},
        {"LFO shapes changed while asleep", every,
         [](engine::Group& group)
         {
             group.modulatorStorage[1].modulatorShape = Shape::mseg;
             group.modulatorStorage[2].modulatorShape = Shape::ltri;
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Earlier cases may have retyped slot 0 or changed the LFO shapes, so each case starts
        // from the same set-up and an empty table.
        g.setProcessorType(0, 1);
        g.modulatorStorage[1].modulatorShape = Shape::lsine;
        g.modulatorStorage[2].modulatorShape = Shape::mseg;
        g.routingTable.reset();
        for (const auto& [k, row] : c.rows)
            g.routingTable.routes[k] = row;
        g.rebuildModulation();
        // A note, then the group goes to sleep.
        ASSERT_NE(r.rig.play(r.zone), nullptr);
        r.rig.render(8);
        r.zone.terminateAllVoices();
        // The modulators may run on after the voices end, so blocks are rendered until they stop.
        // The limit of 4000 makes a group that never sleeps fail at the check below and not hang
        // the test.
        for (int b = 0; b < 4000 && g.hasActiveModulators(); ++b)
            r.rig.render(1);
        ASSERT_FALSE(g.hasActiveModulators());
        if (c.whileAsleep)
            c.whileAsleep(g);

        // Read after whileAsleep, because one of the cases does a full rebuild of its own. From
        // here on only the note may act, and it must leave the counter alone.
        const auto rebuilds = g.modulationRebuilds;
        ASSERT_NE(r.rig.play(r.zone), nullptr);
        ASSERT_TRUE(g.hasActiveModulators());
        EXPECT_EQ(g.modulationRebuilds, rebuilds) << "the wake binds without the full rebuild";
        // The note's binding; its values are those of the sources at the wake, before the
        // envelopes started.
        const auto atTheNote = bindingOf(g);
        // Both bindings on the same state, values included.
        g.wakeModulation();
        // Taken with the group in the state it also has for the rebuild that follows, so even the
        // value lines must match, unlike those of the listing at the note.
        const auto woken = bindingOf(g);
        g.rebuildModulation();
        const auto rebuilt = bindingOf(g);
        // The loop indexes the three listings together, so their lengths have to agree first.
        ASSERT_EQ(woken.size(), rebuilt.size());
        ASSERT_EQ(atTheNote.size(), rebuilt.size());
        for (std::size_t i = 0; i < woken.size(); ++i)
        {
            EXPECT_EQ(woken[i], rebuilt[i]);
            // Only the structure is compared for the listing at the note: pointers, slots, ranges,
            // lag settings and use marks. The sources have moved on since then, so the value lines
            // may differ.
            if (!rebuilt[i].starts_with("present values"))
                EXPECT_EQ(atTheNote[i], rebuilt[i]);
        }
        r.zone.terminateAllVoices();
    }
}

// Mixes good and bad rows in one table and checks the bad ones come back as default rows while the
// good ones keep every field. The copies for the comparison have to be taken before the clearing
// call.
TEST(GroupEndpoints, StoredRowsWithUnknownOrStaleCodesAreClearedAlone)
{
    GroupRig r;
    auto& rows = r.group.routingTable.routes;
    using Routing = modulation::GroupRoutingTable::Routing;
    // Good rows of several families, with lags and a curve, that must come through untouched.
    rows[0] = Routing{};
    rows[0].source = source("gmac", "mcro", 4);
    rows[0].sourceVia = source("gef", "efsL", 1);
    rows[0].target = target("glfo", "cdfn", 3);
    rows[0].curve = fourCharCode("trix");
    rows[0].depth = 0.3f;
    rows[0].sourceLagMS = 40;
    rows[1].source = source("gvoc", "avsd");
    rows[1].target = target("gelf", "dpth", 0);
    rows[1].depth = -0.2f;
    // A row that names no source and no target is unset, not unknown. Its depth and inactive flag
    // must survive.
    rows[5].depth = 0.9f; // no endpoints at all
    rows[5].active = false;
    const auto good0 = rows[0];
    const auto good1 = rows[1];
    const auto good5 = rows[5];
    // Stale and unknown codes.
    rows[2].source = source("gkap", "lmky"); // exists, never registered
    rows[2].target = target("gout", "pan ");
    rows[3].source = source("gvst", "anyg"); // an old code
    rows[3].target = target("gout", "ampl");
    rows[4].source = source("grlf", "outp", 0);
    rows[4].target = target("greg", "rtrg", 0); // an old target code
    rows[6].source = source("grlf", "outp", 0);
    // One bad via is enough to clear the row, although its source and target are both valid.
    rows[6].sourceVia = source("grlf", "outp", 4); // index out of range
    rows[6].target = target("gout", "ampl");
    rows[7].source = source("grlf", "outp", 1);
    rows[7].target = target("gout", "ampl");
    // Source and target are valid here too; the unregistered curve id alone gets the row cleared
    // and counted.
    rows[7].curve = fourCharCode("sqrt");

    // Takes the engine as an argument because the registries of known sources and targets belong
    // to it.
    r.group.clearModRowsWithUnknownEndpoints(r.rig.e);
    EXPECT_EQ(rows[0], good0);
    EXPECT_EQ(rows[1], good1);
    EXPECT_EQ(rows[5], good5);
    // Comparing with a fresh Routing shows the row is reset as a whole; a leftover depth or lag
    // would fail. These five rows are the 5 in the log message.
    for (const int k : {2, 3, 4, 6, 7})
        EXPECT_EQ(rows[static_cast<std::size_t>(k)], Routing{}) << k;
    EXPECT_NE(
        getFullLog().find(r.group.name + " : Cleared 5 mod rows with unknown sources or targets"),
        std::string::npos);
}

TEST(GroupEndpoints, AMacroOnTheGroupLevelScalesTheRenderedOutput)
{
    // Macro 1 adds -0.5 x its value to the group's level (applied cubed): at 1 the group plays
    // at 0.5^3 of its dry level, at 0 at its dry level.
    GroupRig r;
    auto& row = r.group.routingTable.routes[0];
    row.source = source("gmac", "mcro", 0);
    row.target = target("gout", "ampl");
    row.depth = -0.5f;
    // Sets the macro, rebuilds so that the new value is in the matrix before the first block, then
    // renders 60 blocks and measures the left output. The note keeps playing between calls, so the
    // three levels come from the same voice.
    const auto levelAt = [&](float macro)
    {
        r.rig.e.partMacros[0][0].value = macro;
        r.group.rebuildModulation();
        std::vector<float> l;
        r.rig.render(60, &l);
        return test::rms(l, l.size() / 2);
    };
    ASSERT_NE(r.rig.play(r.zone), nullptr);
    const double dry = levelAt(0.f);
    // Makes sure there is sound, since the ratios below divide by this level.
    ASSERT_GT(dry, 0.01);
    EXPECT_NEAR(levelAt(1.f) / dry, 0.125, 0.01);
    // Going back to the dry level shows that the modulation never wrote into the stored amplitude.
    EXPECT_NEAR(levelAt(0.f) / dry, 1.0, 0.01);
}

TEST(GroupEndpoints, AMacroOnAGroupLfoRateDoublesTheRenderedTremolo)
{
    // LFO 1 (a sine at 2^3 = 8 Hz) moves the group level by +-0.2; macro 1 adds one octave to
    // the LFO's rate through ('glfo','rate',0), so the tremolo runs at 16 Hz while it is up.
    using Shape = modulation::ModulatorStorage::ModulatorShape;
    // Covering whole cycles makes the level of a window independent of where in the tone it
    // starts. It also gives 1000 levels per second, fine enough to follow a 16 Hz tremolo.
    constexpr std::size_t window{48}; // one cycle of the 1 kHz tone at 48 kHz
    // Measures the tremolo from the audio alone: one RMS level per tone cycle, then the average
    // time between upward crossings of the middle level. Each call builds its own rig, so no LFO
    // phase or voice carries over between the two macro settings.
    const auto tremoloHz = [&](float macro)
    {
        GroupRig r;
        auto& lfo = r.group.modulatorStorage[0];
        lfo.modulatorShape = Shape::lsine;
        lfo.rate = 3.f;
        auto& rows = r.group.routingTable.routes;
        rows[0].source = source("grlf", "outp", 0);
        rows[0].target = target("gout", "ampl");
        rows[0].depth = 0.2f;
        rows[1].source = source("gmac", "mcro", 0);
        rows[1].target = target("glfo", "rate", 0);
        rows[1].depth = 1.f;
        r.rig.e.partMacros[0][0].value = macro;
        r.group.rebuildModulation();
        EXPECT_NE(r.rig.play(r.zone), nullptr);
        std::vector<float> l;
        r.rig.render(3000, &l); // one second
        std::vector<double> levels;
        for (std::size_t w = 0; w + window <= l.size(); w += window)
        {
            double sum{0.0};
            for (std::size_t i = w; i < w + window; ++i)
                sum += static_cast<double>(l[i]) * l[i];
            levels.push_back(std::sqrt(sum / window));
        }
        // Halfway between the highest and lowest level. The first 50 windows, about 50 ms, are
        // left out so that the start of the note does not pull the minimum down.
        const double mid = (*std::max_element(levels.begin() + 50, levels.end()) +
                            *std::min_element(levels.begin() + 50, levels.end())) /
                           2.0;
        std::vector<double> rises;
        // Starts at 51 because it looks back one window and may not reach into the skipped part.
        // The crossing is interpolated: with mid 0.5, a level of 0.4 at window 99 and 0.6 at 100
        // gives 99.5. The divisor cannot be zero, as one level is below mid and the other is not.
        for (std::size_t i = 51; i < levels.size(); ++i)
            if (levels[i - 1] < mid && levels[i] >= mid)
                rises.push_back(static_cast<double>(i - 1) +
                                (mid - levels[i - 1]) / (levels[i] - levels[i - 1]));
        // Too few crossings to average. Returning 0 fails the check by value, and it keeps the
        // code below from reading an empty list or dividing by zero.
        if (rises.size() < 4)
            return 0.0;
        // n crossings enclose n - 1 periods. At 8 Hz a period is 125 windows, and 48000 / (125 *
        // 48) gives 8 again; at 16 Hz it is 62.5 windows, which is why the crossings are
        // interpolated.
        const double periodWindows =
            (rises.back() - rises.front()) / static_cast<double>(rises.size() - 1);
        return 48000.0 / (periodWindows * window);
    };
    EXPECT_NEAR(tremoloHz(0.f), 8.0, 0.2);
    // The tolerance doubles with the rate, so both checks allow the same 2.5 percent.
    EXPECT_NEAR(tremoloHz(1.f), 16.0, 0.4);
}
} // namespace

// The modulation matrix rows' decisions: rows and metadata read from the engine's own writers,
// what a row shows, its menus walked as data, the depth tooltip and type-in, the row layout and
// the messages read back from the engine's queue.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <tao/json/value.hpp>

#include "engine/Engine.h"
#include "json/MatrixMetadataJson.h"
#include "json/RoutingTableJson.h"
#include "messaging/ClientMessageCodec.h"
#include "engine/VoiceMatrixEndpoints.h"

#include "editor-responses/EditorModel.h"
#include "editor-responses/EditorSends.h"
#include "sidebar-logic/ModPaneLogic.h"
#include "engine/Patch.h"
#include "messaging_test_support.h"
#include "modulation_test_support.h"

namespace
{
using klvn::test::QueueRig;
using namespace klvn::ui::app::edit_screen;
using klvn::ui::app::EditorSends;
using klvn::ui::app::MatrixPaneState;
using Entry = klvn::ui::app::MenuItem<RowMenuChoice>;
using Kind = klvn::ui::app::MenuItemKind;
namespace shared = klvn::modulation::shared;
using Client = klvn::messaging::client::ClientToEngineMessageId;

// The array parameters take exactly four characters and the terminator, so a short code such as
// "lfo " has to be padded with a space to compile. The index separates entries that share both
// codes, as with macro 3, whose index is 2.
shared::SourceIdentifier sid(const char (&g)[5], const char (&t)[5], std::uint32_t i = 0)
{
    return {fourCC(g), fourCC(t), i};
}

// The metadata as the response handler keeps it: the engine's writer's lists.
MatrixPaneState paneFrom(const shared::MatrixMetadata& md)
{
    // Going through the engine's writer means these tests notice when writer and editor disagree
    // on the form. The five elements are positional: flag, sources, targets, curves, source codes.
    const auto v = klvn::json::matrixMetadataToJson(md);
    const auto& a = v.get_array();
    MatrixPaneState pane;
    pane.active = a[0].get_boolean();
    pane.sources = a[1].get_array();
    pane.targets = a[2].get_array();
    pane.curves = a[3].get_array();
    pane.sourceCodes = a[4].get_array();
    return pane;
}

const std::uint32_t curveA = fourCC("cuba");
const std::uint32_t curveB = fourCC("cubb");

// Sources "LFO 1" (bipolar) and macro 3 at the top of a path, a nested path and a repeated one;
// targets with and without groups and flags; curves with and without groups.
MatrixMetadata sampleMetadata(const std::string& macroName = "Bright")
{
    // The structured binding is by reference, so each push_back below fills md itself. The order
    // of the entries matters, because the menu tests depend on which paths are neighbours.
    shared::MatrixMetadata md;
    auto& [flag, sources, targets, curves, codes] = md;
    flag = true;
    sources.push_back({sid("lfo ", "sine"), {"", "LFO 1"}});
    sources.push_back({sid("zmac", "mcro", 2), {"Macros", macroName}});
    // The path "MIDI/CC" is followed by "MIDI", then by "Envelopes", then by "MIDI" again. This
    // gives one nested path, one shared parent and one repeat after an interruption.
    sources.push_back({sid("ctrl", "modw"), {"MIDI/CC", "Mod Wheel"}});
    sources.push_back({sid("note", "velo"), {"MIDI", "Velocity"}});
    sources.push_back({sid("envs", "env2"), {"Envelopes", "Env 2"}});
    sources.push_back({sid("mpe ", "pres"), {"MIDI", "Pressure"}});
    // The number after the texts is the flag word, and the four targets cover 0, 3, 2 and 1.
    // Resonance is the one target whose first bool is false, and the tests expect it dimmed in the
    // row and disabled in the menu.
    targets.push_back(
        {{fourCC("zmap"), fourCC("pitc"), 0}, {"", "Pitch", "Zone", "Pitch"}, 0, true, false});
    targets.push_back({{fourCC("proc"), fourCC("cutf"), 0},
                       {"Filter", "Cutoff", "P1", "Cutoff"},
                       3,
                       true,
                       false});
    targets.push_back({{fourCC("proc"), fourCC("reso"), 0},
                       {"Filter", "Resonance", "P1", "Reso"},
                       2,
                       false,
                       true});
    // An ungrouped target is deliberately placed after the "Filter" ones, so that the target menu
    // has to move it above their submenu.
    targets.push_back(
        {{fourCC("outp"), fourCC("ampl"), 0}, {"", "Amplitude", "Out", "Amp"}, 1, true, true});
    curves.push_back({fourCC("lin "), {"", "Linear"}});
    curves.push_back({curveA, {"Cubic", "Cube"}});
    curves.push_back({curveB, {"Cubic", "Cube Root"}});
    // This code of 1 for the LFO is what the polarity and tooltip tests rely on when they expect a
    // bipolar source.
    codes.push_back({sid("lfo ", "sine"), 1});
    // The result is what the editor reads back, not the tuple built above, so every test using
    // this sample also passes through the JSON form.
    return matrixMetadataFromPane(paneFrom(md));
}

EndpointId eid(const char (&g)[5], const char (&t)[5], std::uint32_t i = 0)
{
    return {fourCC(g), fourCC(t), i};
}

// Searches one level only and returns the first match, or null when there is none. The pointer
// refers into the menu, which must stay alive while the entry is used. Where a title occurs twice,
// as "MIDI" does, the tests index the menu instead.
const Entry* find(const Menu& m, const std::string& text)
{
    for (const auto& e : m)
        if (e.text == text)
            return &e;
    return nullptr;
}

// Separators are written as "---" so that one vector comparison checks the order, the titles and
// the dividers of a level together. Submenus show just their title, and their children need a call
// of their own.
std::vector<std::string> texts(const Menu& m)
{
    std::vector<std::string> out;
    for (const auto& e : m)
        out.push_back(e.kind == Kind::Separator ? "---" : e.text);
    return out;
}

// Runs the edit a menu entry carries on a copy of the row, so the caller's row stays as it was and
// can be reused for the next choice. An entry that is missing or carries no change records a
// failure and gives the row back unedited, which lets the rest of the test go on.
RoutingRow applied(RoutingRow row, const Entry* e)
{
    EXPECT_TRUE(e && e->id.change);
    if (e && e->id.change)
        e->id.change->edit(row);
    return row;
}

// Checks both directions against the engine's own reader and writer. The via source is left unset
// in the engine row so that an empty optional is carried across as well.
TEST(ModPaneRows, RowsTravelInTheEnginesFormBothWays)
{
    klvn::json::VoiceRouting engineRow;
    engineRow.active = false;
    engineRow.source = sid("lfo ", "sine");
    engineRow.target = shared::TargetIdentifier{fourCC("proc"), fourCC("cutf"), 1};
    engineRow.curve = curveA;
    engineRow.sourceLagMS = 25;
    engineRow.sourceViaLagExp = false;
    engineRow.applicationMode = 1;
    engineRow.depth = 0.5f;
    shared::RoutingExtraPayload extra;
    extra.selC = true;
    extra.targetMetadata = ParamMetaData{}.asSemitoneRange(-24, 24).withName("Pitch");
    extra.targetBaseValue = 3.f;
    // The two features get opposite values, so a reader that swapped them would fail the checks on
    // temposynced and clampModulation.
    extra.targetFS.ts = true;
    extra.targetFS.mc = false;
    engineRow.extraPayload = extra;

    const auto row = routingRowFromJson(klvn::json::routingToJson(engineRow));
    EXPECT_FALSE(row.active);
    EXPECT_EQ(row.source, eid("lfo ", "sine"));
    EXPECT_FALSE(row.sourceVia);
    EXPECT_EQ(row.target, (EndpointId{fourCC("proc"), fourCC("cutf"), 1}));
    EXPECT_EQ(row.curve, curveA);
    EXPECT_EQ(row.srcLMS, 25);
    EXPECT_FALSE(row.srVLE);
    EXPECT_EQ(row.appm, 1);
    EXPECT_FLOAT_EQ(row.depth, 0.5f);
    ASSERT_TRUE(row.extraPayload);
    EXPECT_EQ(row.extraPayload->targetMetadata, extra.targetMetadata);
    EXPECT_FLOAT_EQ(row.extraPayload->targetBaseValue, 3.f);
    EXPECT_TRUE(row.extraPayload->targetFeatures.temposynced);
    EXPECT_FALSE(row.extraPayload->targetFeatures.clampModulation);

    // What the editor sends reads back in the engine's reader as the row, without the payload.
    klvn::json::VoiceRouting back;
    // The payload describes the target for display and travels from engine to editor only. It is
    // therefore removed from the expected row before the comparison, while every other field has
    // to survive the round trip.
    klvn::json::routingFromJson(routingRowToJson(row), back);
    auto expected = engineRow;
    expected.extraPayload.reset();
    EXPECT_EQ(back, expected);

    // A whole table: missing rows are default rows, the 19th is ignored.
    tao::json::value table{
        {"routes", tao::json::value::array({klvn::json::routingToJson(engineRow)})}};
    // The table holds one route, so row 0 carries the inactive engine row while row 17, the last
    // of the 18, must come out as a default row: active and without a source.
    const auto rows = routingTableFromJson(table);
    EXPECT_FALSE(rows[0].active);
    EXPECT_TRUE(rows[17].active);
    EXPECT_FALSE(rows[17].source);
}

TEST(ModPaneRows, TheEnginesOwnZoneMetadataReadsWhole)
{
    klvn::test::ManualEngine manual;
    // The list has to leave a first group holding a first zone, since both are indexed straight
    // away.
    klvn::test::addGroupsToFirstPart(*manual.engine, {1});
    auto& zone = *manual.engine->patch->parts[0]->groups[0]->zones[0];
    // The zone gets a plain pointer, set before buildMetadata is given the zone. The rig keeps
    // ownership and lives to the end of the test.
    zone.engine = manual.engine.get();
    const auto built = klvn::engine::voice_endpoints::buildMetadata(zone);
    const auto md = matrixMetadataFromPane(paneFrom(built));
    EXPECT_TRUE(md.active);
    EXPECT_EQ(md.sources.size(), std::get<1>(built).size());
    EXPECT_EQ(md.targets.size(), std::get<2>(built).size());
    EXPECT_EQ(md.curves.size(), std::get<3>(built).size());
    // Without this check an empty list would make the menu count below compare 0 with 0 and prove
    // nothing.
    ASSERT_FALSE(md.sources.empty());

    // Every source is offered once in the nested menu.
    std::function<int(const Menu&)> count = [&](const Menu& m)
    {
        // Submenus contribute the sum of their children and each plain item counts 1. Headers and
        // separators count 0, and "Off" is left out because it stands for no source.
        int n = 0;
        for (const auto& e : m)
            n += e.kind == Kind::Submenu ? count(e.children)
                                         : (e.kind == Kind::Item && e.text != "Off");
        return n;
    };
    // The empty row matters here: with a source set, the menu would gain its smoothing submenu,
    // whose time and shape items would be counted as sources.
    EXPECT_EQ(count(sourceMenu(md, RoutingRow{}, false)), static_cast<int>(md.sources.size()));
}

TEST(ModPaneMenus, AChosenSourceStartsWithItsDefaultSmoothing)
{
    // The engine's own zone sources, chosen through the menu by their path and name.
    klvn::test::ManualEngine manual;
    klvn::test::addGroupsToFirstPart(*manual.engine, {1});
    auto& zone = *manual.engine->patch->parts[0]->groups[0]->zones[0];
    zone.engine = manual.engine.get();
    const auto md =
        matrixMetadataFromPane(paneFrom(klvn::engine::voice_endpoints::buildMetadata(zone)));
    // The menu is built once from an empty row and then used for every case, because an entry's
    // edit works on the row it is handed.
    const auto m = sourceMenu(md, RoutingRow{}, false);
    std::function<const Entry*(const Menu&, const std::string&)> findIn =
        [&](const Menu& menu, const std::string& text) -> const Entry*
    {
        // Depth-first search through all submenus, unlike find, since these sources sit at
        // differing depths. Headers with the same text are passed over because just plain items
        // match.
        for (const auto& e : menu)
        {
            if (e.kind == Kind::Item && e.text == text)
                return &e;
            if (e.kind == Kind::Submenu)
                if (const auto* found = findIn(e.children, text))
                    return found;
        }
        return nullptr;
    };
    const std::pair<const char*, int> cases[] = {
        {"Mod Wheel", 25}, {"Poly AT", 100},   {"Pitch Bend", 10}, {"CC 007", 50},
        {"Timbre", 50},    {"Brightness", 10}, {"Velocity", 0},    {"KeyTrack", 0},
    };
    for (const auto& [name, smoothing] : cases)
    {
        const auto* entry = findIn(m, name);
        // A renamed source has to stop the test here, before its null entry is used.
        ASSERT_NE(entry, nullptr) << name;
        RoutingRow row;
        // Both fields start away from the expected results. A source without smoothing, such as
        // Velocity, must then really write 0 over the 500, and the curve flag must be set back to
        // true.
        row.srcLMS = 500;
        row.srcLE = false;
        const auto chosen = applied(row, entry);
        EXPECT_EQ(chosen.srcLMS, smoothing) << name;
        EXPECT_TRUE(chosen.srcLE);
    }
}

TEST(ModPaneRows, WhatARowShows)
{
    const auto md = sampleMetadata();
    const RoutingRow empty;
    // The arguments after the row are its zero-based index, shown counted from 1, and the previous
    // permission for the mode button, which takes effect when the target is not in the metadata.
    const auto blank = rowView(md, empty, 0, false);
    EXPECT_EQ(blank.power, "1");
    EXPECT_EQ(blank.source, "SOURCE");
    EXPECT_EQ(blank.via, "VIA");
    EXPECT_EQ(blank.curve, "-");
    EXPECT_EQ(blank.target, "TARGET");
    EXPECT_EQ(blank.modeGlyph, "add-mod");
    EXPECT_FALSE(blank.showModeButton);
    // A polarity of 0 stands for unipolar and 1 for bipolar, and a row without any source counts
    // as unipolar.
    EXPECT_EQ(rowPolarity(md, empty, false), 0);

    RoutingRow row;
    row.source = eid("zmac", "mcro", 2);
    row.sourceVia = eid("lfo ", "sine");
    row.target = eid("proc", "cutf");
    row.curve = curveB;
    row.appm = 1;
    const auto v = rowView(md, row, 17, false);
    EXPECT_EQ(v.power, "18");
    // The number comes from the macro's index of 2 counted from 1, giving "M3", followed by the
    // name the user gave it.
    EXPECT_EQ(v.source, "M3: Bright");
    EXPECT_EQ(v.via, "LFO 1");
    EXPECT_EQ(v.target, "P1: Cutoff");
    EXPECT_EQ(v.curve, "Cube Root");
    EXPECT_TRUE(v.showModeButton);
    EXPECT_EQ(v.modeGlyph, "mul-mod");
    EXPECT_EQ(rowPolarity(md, row, v.targetAllowsMultiplicative), 0) << "scaling is unipolar";
    row.appm = 0;
    row.curve.reset();
    EXPECT_EQ(rowPolarity(md, row, true), 1) << "a bipolar via makes the row bipolar";

    // A macro with its default name shows the name alone.
    EXPECT_EQ(rowView(sampleMetadata("Macro 3"), row, 0, false).source, "Macro 3");

    // The permission is bit 0 of the flag word: a word of 2 shows no mode button, and a disabled
    // target is dimmed.
    row.target = eid("proc", "reso");
    // True is passed as the previous permission, yet the button must vanish: for a known target
    // its own flag word decides. The word 2 is binary 10, so bit 0 is clear.
    const auto reso = rowView(md, row, 0, true);
    EXPECT_FALSE(reso.showModeButton);
    EXPECT_TRUE(reso.targetDimmed);
    // An unknown target keeps the label and the previous permission.
    row.target = eid("none", "none");
    const auto unknown = rowView(md, row, 0, true);
    EXPECT_EQ(unknown.target, "TARGET");
    EXPECT_TRUE(unknown.showModeButton);
}

TEST(ModPaneRows, AnInconsistentRowOffersToMakeTheSelectionAgree)
{
    const auto md = sampleMetadata();
    RoutingRow row;
    row.extraPayload = RoutingExtra{};
    // Consistency is read from the payload, so the row needs one, even a default one, before it
    // can be marked inconsistent.
    row.extraPayload->selConsistent = false;
    // With nothing chosen, the summary inside the label uses "off" for both source and target and
    // leaves out the via and the curve.
    EXPECT_EQ(rowView(md, row, 0, false).makeConsistentLabel, "Set selected zones to : off to off");
    EXPECT_FALSE(rowView(md, row, 0, false).consistent);
    row.source = eid("zmac", "mcro", 2);
    row.sourceVia = eid("lfo ", "sine");
    row.curve = curveA;
    row.target = eid("outp", "ampl");
    row.active = false;
    // The summary takes the plain names: the macro is "Bright" here, while the row's button would
    // show "M3: Bright". Via, curve and the inactive mark appear because this row has them.
    EXPECT_EQ(rowSummary(md, row), "Bright x LFO 1 through Cube to Amplitude (inactive)");
}

TEST(ModPaneMenus, SourcesNestByPathAndTickTheWayToTheCurrentOne)
{
    const auto md = sampleMetadata();
    RoutingRow row;
    row.source = eid("ctrl", "modw");
    const auto m = sourceMenu(md, row, false);
    // A submenu is shared just by neighbours in the metadata. "Envelopes" comes between the "MIDI"
    // entries, so Pressure opens a second "MIDI" at index 8. The last entry names the current
    // smoothing, which is off because the lag is 0.
    EXPECT_EQ(texts(m),
              (std::vector<std::string>{"Source", "---", "Off", "LFO 1", "---", "Macros", "MIDI",
                                        "Envelopes", "MIDI", "---", "Smoothing (Off)"}));
    EXPECT_FALSE(find(m, "Off")->ticked);
    // Inside the menu a macro is written in full with its own name in brackets, a third form next
    // to those of the row and the summary.
    EXPECT_EQ(find(m, "Macros")->children.at(0).text, "Macro 3 (Bright)");
    // "MIDI" then "MIDI/CC": one submenu holding its nested one; the later "MIDI" is a second one.
    const auto& midi = m[6];
    ASSERT_EQ(midi.kind, Kind::Submenu);
    EXPECT_TRUE(midi.ticked);
    ASSERT_EQ(midi.children.size(), 2u);
    EXPECT_EQ(midi.children[0].text, "CC");
    EXPECT_TRUE(midi.children[0].ticked);
    EXPECT_TRUE(midi.children[0].children.at(0).ticked);
    EXPECT_EQ(midi.children[1].text, "Velocity");
    // The second "MIDI" has the same title but does not hold the current source, so ticking must
    // follow the entries and not the text.
    EXPECT_FALSE(m[8].ticked);
    EXPECT_EQ(m[8].children.at(0).text, "Pressure");

    // Choosing a source resets its smoothing; the via slot stays as it was.
    row.srcLMS = 100;
    // These fields change after the menu was built. The edit still applies to the row passed in,
    // so the via lag of 50 is kept while the source's own lag of 100 is replaced.
    row.srcLE = false;
    row.sourceVia = eid("lfo ", "sine");
    row.srVLMS = 50;
    const auto chosen = applied(row, &m[3]);
    EXPECT_EQ(chosen.source, eid("lfo ", "sine"));
    EXPECT_EQ(chosen.srcLMS, 0) << "an LFO has no default smoothing";
    EXPECT_TRUE(chosen.srcLE);
    EXPECT_EQ(chosen.srVLMS, 50);
    EXPECT_FALSE(applied(row, find(m, "Off")).source);
}

TEST(ModPaneMenus, TheSmoothingSubmenuEditsOnlyItsSlot)
{
    const auto md = sampleMetadata();
    RoutingRow row;
    // The same source fills both slots and the lags differ, 0 against 50, so a menu that read or
    // edited the wrong slot would show up in the title and in the edited fields.
    row.source = eid("ctrl", "modw");
    row.sourceVia = eid("ctrl", "modw");
    row.srVLMS = 50;
    row.srVLE = false;
    // The last argument selects the via slot, for the title, the ticks, the smoothing and the
    // fields the edits write.
    const auto m = sourceMenu(md, row, true);
    EXPECT_EQ(m.front().text, "Source (Via)");
    // The title carries the current time and shape, so this lookup by exact text also proves that
    // both were read from the via fields.
    const auto* smoothing = find(m, "Smoothing (50ms, Lin)");
    ASSERT_TRUE(smoothing);
    EXPECT_EQ(smoothing->children.front().text, "Mod Wheel Smoothing");
    EXPECT_TRUE(find(smoothing->children, "50ms")->ticked);
    EXPECT_TRUE(find(smoothing->children, "Linear")->ticked);
    const auto longer = applied(row, find(smoothing->children, "250ms"));
    EXPECT_EQ(longer.srVLMS, 250);
    EXPECT_EQ(longer.srcLMS, 0);
    EXPECT_TRUE(applied(row, find(smoothing->children, "Exponential")).srVLE);

    // A time that is no choice ticks none but is shown; an empty slot has no submenu.
    row.srVLMS = 75;
    const auto odd = sourceMenu(md, row, true);
    const auto* oddSmoothing = find(odd, "Smoothing (75ms, Lin)");
    ASSERT_TRUE(oddSmoothing);
    // Only "Linear" may be ticked, for the shape. Rounding 75 to a neighbouring choice would tick
    // a time and fail here.
    for (const auto& e : oddSmoothing->children)
    {
        if (e.text != "Linear")
            EXPECT_FALSE(e.ticked) << e.text;
    }
    row.sourceVia.reset();
    const auto noVia = sourceMenu(md, row, true);
    // The last source submenu ends the menu, so the separator that leads to the smoothing entry
    // must be gone too.
    EXPECT_EQ(noVia.back().text, "MIDI") << "no smoothing without a source";
    EXPECT_EQ(noVia.back().children.at(0).text, "Pressure");
}

TEST(ModPaneMenus, CurvesAndTargetsGroupAsTheMetadataSays)
{
    const auto md = sampleMetadata();
    RoutingRow row;
    row.curve = curveB;
    const auto curves = curveMenu(md, row);
    // The grouped curves share one submenu, which is ticked because the current curve lies inside
    // it. The entry "-" clears the curve instead of choosing one.
    EXPECT_EQ(texts(curves),
              (std::vector<std::string>{"Curve", "---", "-", "Linear", "---", "Cubic"}));
    EXPECT_FALSE(curves[2].ticked);
    EXPECT_TRUE(curves[5].ticked);
    EXPECT_EQ(texts(curves[5].children), (std::vector<std::string>{"Cube", "Cube Root"}));
    EXPECT_EQ(applied(row, &curves[5].children[0]).curve, curveA);
    EXPECT_FALSE(applied(row, &curves[2]).curve);
    // A curve change asks for no resend, whereas a target change does, as the cutoff entry below
    // shows.
    EXPECT_FALSE(curves[2].id.change->resend);

    row.target = eid("proc", "cutf");
    const auto targets = targetMenu(md, row);
    // The ungrouped entry after the grouped ones comes above their submenu, after its separator.
    EXPECT_EQ(texts(targets), (std::vector<std::string>{"Target", "---", "Off", "Pitch", "---",
                                                        "Amplitude", "Filter"}));
    const auto& filter = targets[6];
    EXPECT_TRUE(filter.ticked);
    EXPECT_EQ(texts(filter.children),
              (std::vector<std::string>{"Filter", "---", "Cutoff", "---", "Resonance"}));
    EXPECT_FALSE(filter.children[4].enabled);

    // Flags 3 choose scaling at once; flag 2 alone does not; "Off" clears the mode.
    const auto& cutoff = filter.children[2];
    // Cutoff has flags 3, so choosing it on an empty row sets the mode to 1 and reports that
    // scaling is allowed. Resonance has flags 2: bit 0 is clear, the mode stays 0 and scaling is
    // reported as not allowed.
    const auto scaled = applied(RoutingRow{}, &cutoff);
    EXPECT_EQ(scaled.appm, 1);
    EXPECT_TRUE(cutoff.id.change->resend);
    EXPECT_FALSE(cutoff.id.change->refresh);
    EXPECT_EQ(cutoff.id.change->allowsMultiplicative, true);
    EXPECT_EQ(applied(RoutingRow{}, &filter.children[4]).appm, 0);
    EXPECT_EQ(filter.children[4].id.change->allowsMultiplicative, false);
    // The copy starts with mode 1 so that "Off" is seen to clear the mode together with the
    // target. Left behind, the mode would carry over to a row without a target.
    auto withMode = row;
    withMode.appm = 1;
    const auto off = applied(withMode, &targets[2]);
    EXPECT_FALSE(off.target);
    EXPECT_EQ(off.appm, 0);
}

TEST(ModPaneDepth, TooltipShowsTheTargetsUnits)
{
    const auto md = sampleMetadata();
    RoutingRow row;
    EXPECT_EQ(depthTooltip(md, row, rowView(md, row, 0, false)).title,
              "NO SOURCE  \xE2\x86\x92 TARGET");
    // Without a payload there is no metadata to format with, so the tooltip has to say so and mark
    // itself as not taken from the target.
    const auto plain = depthTooltip(md, row, rowView(md, row, 0, false));
    EXPECT_FALSE(plain.fromTarget);
    EXPECT_EQ(plain.rows.at(1).left, "No Metadata");

    row.source = eid("lfo ", "sine");
    row.sourceVia = eid("ctrl", "modw");
    row.target = eid("zmap", "pitc");
    row.depth = 0.25f;
    row.extraPayload = RoutingExtra{};
    // The bounds span 48 semitones and a depth is a fraction of that span, so 0.25 must read as
    // 12.00 semitones.
    row.extraPayload->targetMetadata =
        ParamMetaData{}.withBounds(-24, 24).withLinearDisplay("semitones", 1, 0);
    row.extraPayload->targetBaseValue = 0.f;
    const auto t = depthTooltip(md, row, rowView(md, row, 0, false));
    EXPECT_EQ(t.title, "LFO 1 \xC3\x97 Mod Wheel \xE2\x86\x92 Zone: Pitch");
    ASSERT_EQ(t.rows.size(), 2u);
    EXPECT_EQ(t.rows[0].glyph, "volume");
    EXPECT_EQ(t.rows[0].left, "12.00 semitones");
    // The LFO makes the row bipolar: the modulation swings to both sides, so the base value 0
    // belongs in the centre column.
    EXPECT_EQ(t.rows[1].centre, "0.00 semitones") << "bipolar: base in the middle";
}

TEST(ModPaneDepth, TypedDepthsAreReadInTheTargetsUnitsAndHeldInRange)
{
    RoutingRow row;
    row.extraPayload = RoutingExtra{};
    row.extraPayload->targetMetadata =
        ParamMetaData{}.withBounds(-24, 24).withLinearDisplay("semitones", 1, 0);
    // The typed value is divided by the span of 48: 12 gives 0.25 and -6 gives -0.125. A leading
    // ">" and the unit after the number are accepted.
    EXPECT_FLOAT_EQ(*depthFromTypedText(row, "12").depth, 0.25f);
    EXPECT_FLOAT_EQ(*depthFromTypedText(row, ">-6 semitones").depth, -0.125f);
    const auto tooFar = depthFromTypedText(row, "100");
    // More than the whole span is refused with a message naming the largest depth, and is not cut
    // down to it.
    EXPECT_FALSE(tooFar.depth);
    EXPECT_EQ(tooFar.error, "Maximum depth: 48 semitones");
    EXPECT_FALSE(depthFromTypedText(row, "lots").depth);
    // A target of no range has no depth to read.
    row.extraPayload->targetMetadata = ParamMetaData{}.withBounds(1, 1);
    // Minimum and maximum are equal, so the span is 0 and dividing by it would have no meaning.
    // Even a typed 0 must give no depth.
    EXPECT_FALSE(depthFromTypedText(row, "0").depth);
    // A decibel target whose typed level lies far out is held at full depth.
    row.extraPayload->targetMetadata = ParamMetaData{}.withBounds(0, 1);
    row.extraPayload->targetMetadata.displayFormula = ParamMetaData::CUBIC_DECIBEL;
    row.extraPayload->targetMetadata.svA = 1.f;
    row.extraPayload->targetBaseValue = 0.5f;
    // Unlike the linear target above, which refuses 100, a level this far out is limited to a
    // depth of 1.
    EXPECT_FLOAT_EQ(*depthFromTypedText(row, "60").depth, 1.f);
}

TEST(ModPaneDepth, ThePopupOffersTheModeOnlyWhereTheTargetAllowsIt)
{
    RoutingRow row;
    // The initial text needs the payload's metadata to format the depth. Without a payload the
    // field shows "Error" instead.
    EXPECT_EQ(depthTypeinInitialText(row), "Error");
    EXPECT_TRUE(depthApplicationItems(row, true).empty()) << "no target";
    row.target = eid("proc", "cutf");
    EXPECT_TRUE(depthApplicationItems(row, false).empty());
    // Items appear when two conditions hold together: the row has a target, and the permission
    // passed in is true. The checks above drop one of them at a time.
    const auto items = depthApplicationItems(row, true);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_TRUE(items[1].ticked);
    EXPECT_EQ(applied(row, &items[2]).appm, 1);

    row.depth = 0.25f;
    row.extraPayload = RoutingExtra{};
    row.extraPayload->targetMetadata = ParamMetaData{}.asPercent().withName("Level");
    row.extraPayload->targetBaseValue = 0.5f;
    // The percent range spans 0 to 1, so the depth of 0.25 reads as 25.00 %. The text shows the
    // depth itself and not the base value of 0.5 with the depth added.
    EXPECT_EQ(depthTypeinInitialText(row), "25.00 %");
    EXPECT_EQ(depthTypeinErrorMessage("x", row, "why"),
              "Modulation type in 'x' did not convert to a valid modulation from base value "
              "0.500000 on control Level. \n\nInternal error is [why]");
}

TEST(ModPaneLayout, SixRowsFillTheAreaAndTheRowsKeepTheirColumns)
{
    // Six rows are visible, so 120 / 6 gives 20 per row, and the content is 18 * 20 = 360 high. A
    // height of 125 also gives 20, because the division drops the remainder. The width loses 8
    // pixels.
    const auto l = matrixLayout(500, 120);
    EXPECT_EQ(l.rowHeight, 20);
    EXPECT_EQ(l.contentWidth, 492);
    EXPECT_EQ(l.contentHeight, 360);
    EXPECT_EQ(matrixLayout(500, 125).rowHeight, 20);

    const auto r = rowLayout(492, 19);
    EXPECT_EQ(r.power.w, 17);
    EXPECT_EQ(r.source.x, 20);
    EXPECT_EQ(r.depth.x, 232);
    EXPECT_EQ(r.depth.w, 105);
    // The target takes what is left after the fixed columns: 492 - 424 = 68. At a width of 300
    // nothing is left, and its width must be 0 instead of negative.
    EXPECT_EQ(r.target.x, 424);
    EXPECT_EQ(r.target.w, 68);
    // In a row of 19 the glyph keeps 3 pixels above and below, leaving 13. A row of 12 would leave
    // 6, so there the margin shrinks and the glyph is 10 high.
    EXPECT_EQ(r.sourceTimes.y, 3);
    EXPECT_EQ(r.sourceTimes.h, 13);
    EXPECT_EQ(rowLayout(300, 12).depthArrow.h, 10) << "short rows: glyphs take the full height";
    EXPECT_EQ(rowLayout(300, 19).target.w, 0);
}

TEST(ModPaneMessages, RowEditsReachTheEngineQueueInItsForm)
{
    QueueRig rig;
    RoutingRow row;
    row.source = eid("lfo ", "sine");
    row.depth = -0.5f;
    std::optional<RoutingRow> clipboard;
    // Pasting with an empty clipboard reports the key as not handled and must send nothing, which
    // the count of six messages below confirms.
    EXPECT_FALSE(handleRowKeyCommand(RowKeyCommand::Paste, rig.sends, true, 6, row, clipboard));
    // Copying fills the clipboard and sends nothing. The paste is given an empty row on purpose,
    // so that the source and depth found in the message can have come from the clipboard alone.
    EXPECT_TRUE(handleRowKeyCommand(RowKeyCommand::Copy, rig.sends, true, 2, row, clipboard));
    EXPECT_TRUE(
        handleRowKeyCommand(RowKeyCommand::Paste, rig.sends, true, 6, RoutingRow{}, clipboard));
    // Cutting sends a default row in place of the old one, here for a group, so it uses the other
    // message id and the group form of the row.
    EXPECT_TRUE(handleRowKeyCommand(RowKeyCommand::Cut, rig.sends, false, 3, row, clipboard));
    EXPECT_FALSE(handleRowKeyCommand(RowKeyCommand::Other, rig.sends, false, 3, row, clipboard));
    sendDepthBeginEdit(rig.sends, true, 2);
    sendRowUpdate(rig.sends, true, 2, row, false);
    sendDepthEndEdit(rig.sends);
    sendReorder(rig.sends, false, 4, 8);

    // Takes the queued messages off in the order they were sent: paste, cut, begin edit, row
    // update, end edit, reorder. The indices used below follow that order.
    const auto sent = rig.taken();
    ASSERT_EQ(sent.size(), 6u);
    const auto id = [&](int i) { return sent[i].at("id").as<int>(); };
    const auto obj = [&](int i) -> const tao::json::value& { return sent[i].at("object"); };
    EXPECT_EQ(id(0), static_cast<int>(Client::UpdateZoneRoutingRow));
    EXPECT_EQ(obj(0).at(0).as<int>(), 6);
    EXPECT_TRUE(obj(0).at(2).get_boolean());
    klvn::json::VoiceRouting pasted;
    klvn::json::routingFromJson(obj(0).at(1), pasted);
    EXPECT_EQ(pasted.source, sid("lfo ", "sine"));
    EXPECT_FLOAT_EQ(pasted.depth, -0.5f);
    EXPECT_EQ(id(1), static_cast<int>(Client::UpdateGroupRoutingRow));
    klvn::json::GroupRouting cut;
    klvn::json::routingFromJson(obj(1).at(1), cut);
    // The cut row is read with the group reader and must equal a freshly made group row, so no
    // field of the old row may remain.
    EXPECT_EQ(cut, klvn::json::GroupRouting{});
    EXPECT_EQ(id(2), static_cast<int>(Client::BeginEdit));
    EXPECT_EQ(obj(2), tao::json::value::array({9, true, 2}));
    // The last element of a row update repeats the flag given to sendRowUpdate, false here, while
    // the paste above sent true.
    EXPECT_FALSE(obj(3).at(2).get_boolean());
    EXPECT_EQ(id(4), static_cast<int>(Client::EndEdit));
    EXPECT_EQ(id(5), static_cast<int>(Client::ReorderModRow));
    EXPECT_EQ(obj(5), tao::json::value::array({false, 4, 8, false}));
}

TEST(ModPaneMessages, OnlyRowDragsAreAccepted)
{
    EXPECT_EQ(dragDescription(4), "modrow:4");
    EXPECT_EQ(rowFromDragDescription("modrow:17"), 17);
    // The number must lie from 0 to 17 and fill the rest of the text. This shuts out an empty
    // number, trailing characters, and drags of another kind.
    for (const char* text : {"modrow:18", "modrow:-1", "modrow:", "modrow:3x", "zone:3"})
        EXPECT_FALSE(rowFromDragDescription(text)) << text;
}
} // namespace

// A held voice with a filter and modulation rows renders its sustained blocks through the steady
// block once its matrix's slots stop changing: an envelope on the cutoff holding its sustain, a
// controller on the level, an LFO on the pan at no depth; or, with a tremolo, while an LFO keeps
// moving the zone's level. Each edit made while the note sustains, to a row's source or depth, to
// the filter's or the zone's settings or to the note, must sound exactly as it does through the
// full block, in plain and oversampled groups, mono and stereo. While both envelopes still decay,
// the voice's blocks between edits are moving-target blocks (only the slots of the cutoff, and of
// the level under a tremolo or the pitch under an envelope, move), and each edit must leave them
// for the full block where the full block would sound it.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "../engine/render_test_support.h"
#include "modulation/ModulationShared.h"
#include "voice/modulation/MatrixEndpoints.h"

using namespace klvn;
using modulation::shared::fourCharCode;

namespace steady_modulated_block_test
{
constexpr int blocksBeforeEdit{150};
constexpr int blocksAfterEdit{60};

using Edit = std::function<void(test::RenderRig&, engine::Zone&, voice::Voice&)>;

struct Render
{
    std::vector<float> left;
    std::vector<float> right;
    bool heldSteadyBeforeEdit{false};
    bool heldSteadyAtEnd{false};
    bool movingTargetBeforeEdit{false};
};

void setRow(engine::Zone& z, std::size_t row, const char* sourceGroup, const char* source,
            std::uint32_t sourceIndex, const char* targetGroup, const char* target, float depth)
{
    auto& r = z.routingTable.routes[row];
    r.source = {fourCharCode(sourceGroup), fourCharCode(source), sourceIndex};
    r.target = {fourCharCode(targetGroup), fourCharCode(target), 0};
    r.depth = depth;
}

// The held sine through a lowpass whose cutoff the second envelope moves until it holds its
// sustain, a controller (CC 7) on the output level and the first LFO on the zone's pan at depth
// 0 (and, with the rows' `tremolo`, on the zone's level; with their `pitchEnvelope`, the second
// envelope moves the pitch offset too); the note is struck through the engine, held, and `edit`
// is applied after `blocksBeforeEdit` blocks. With `decaying`, the amplitude envelope and the
// second one are still decaying then, the cutoff (and the pitch) moving in every block.
struct Rows
{
    bool tremolo{false};
    bool pitchEnvelope{false};
};
const Rows sustainRows[]{{false, false}, {true, false}};
const Rows decayRows[]{{false, false}, {true, false}, {false, true}, {true, true}};

// The held sine through a lowpass (cutoff 3, resonance 0.4), its second envelope rising to its
// sustain (0.5) soon after the note starts.
engine::Zone& addFilteredHeldSine(test::RenderRig& rig, int channels, std::int16_t oversample)
{
    auto& zone = test::lowpassOnEveryKey(test::addHeldSine(rig, channels, oversample));
    auto& eg2 = zone.egStorage[1];
    eg2.attack = 0.1f;
    eg2.decay = 0.3f;
    eg2.sustain = 0.5f;
    return zone;
}

// With the zone's rows set: strikes the note (controller 7 at 90), renders `blocksBeforeEdit`
// blocks, notes whether `heldSteady` holds of the voice then, applies `edit` and renders
// `blocksAfterEdit` blocks more.
void playAndEdit(test::RenderRig& rig, engine::Zone& zone, const Edit& edit, Render& out,
                 const std::function<bool(const voice::Voice&)>& heldSteady)
{
    zone.onRoutingChanged();
    rig.e.processMIDI1Message(0, 0xB0, 7, 90);
    rig.e.noteOn(0, 0, 60, -1, 0.8, 0.f);
    auto* v = zone.activeVoiceCount > 0 ? zone.voiceWeakPointers[0] : nullptr;
    if (!v)
        return;
    rig.render(blocksBeforeEdit, &out.left, &out.right);
    out.heldSteadyBeforeEdit = heldSteady(*v);
    out.movingTargetBeforeEdit = v->movingTargetValuesKept;
    if (edit)
        edit(rig, zone, *v);
    rig.render(blocksAfterEdit, &out.left, &out.right);
    out.heldSteadyAtEnd = v->isVoiceAssigned && v->steadyInputsKnown;
}

Render renderHeldNote(bool steadyBlocks, std::int16_t oversample, int channels, const Edit& edit,
                      Rows rows = {}, bool decaying = false)
{
    const bool tremolo = rows.tremolo;
    voice::Voice::steadyBlocksAllowed = steadyBlocks;
    Render out;
    {
        test::RenderRig rig;
        auto& zone = addFilteredHeldSine(rig, channels, oversample);
        if (decaying)
        {
            auto& eg2 = zone.egStorage[1];
            zone.egStorage[0].decay = eg2.decay = 0.9f;
            zone.egStorage[0].sustain = eg2.sustain = 0.1f;
            eg2.attack = 0.f;
        }
        setRow(zone, 0, "zneg", "eg2 ", 0, "proc", "fp 0", 0.1f);
        setRow(zone, 1, "zncc", "m1cc", 7, "zout", "ampl", 0.2f);
        setRow(zone, 2, "znlf", "outp", 0, "zmap", "pan ", 0.f);
        if (tremolo)
            setRow(zone, 3, "znlf", "outp", 0, "zmap", "ampl", 0.05f);
        if (rows.pitchEnvelope)
            setRow(zone, 4, "zneg", "eg2 ", 0, "zmap", "ptof", 0.01f);
        playAndEdit(rig, zone, edit, out,
                    [tremolo](const voice::Voice& v) {
                        return v.steadyInputsKnown && v.steadyBlockModulated &&
                               (v.steadyLevelSlot >= 0) == tremolo;
                    });
    }
    voice::Voice::steadyBlocksAllowed = true;
    return out;
}

// The first frame where the renders differ (0 when their lengths do), or -1.
long firstDifference(const Render& a, const Render& b)
{
    if (a.left.size() != b.left.size())
        return 0;
    for (std::size_t i = 0; i < a.left.size(); ++i)
        if (a.left[i] != b.left[i] || a.right[i] != b.right[i])
            return static_cast<long>(i);
    return -1;
}

enum class Heard
{
    atOnce, // in the block after the edit
    later,
    never, // no slot, setting or input the voice plays changed
};
struct Case
{
    const char* name;
    Edit edit;
    Heard heard{Heard::atOnce};
};

// Edits made while the note is held: to a row's source or depth, to the filter's or the zone's
// settings, and to the note.
const std::vector<Case>& editCases()
{
    static const std::vector<Case> cases{
        {"the controller on the level",
         [](auto& rig, auto&, auto&) { rig.e.processMIDI1Message(0, 0xB0, 7, 30); }},
        {"a controller no row reads",
         [](auto& rig, auto&, auto&) { rig.e.processMIDI1Message(0, 0xB0, 8, 30); }, Heard::never},
        {"the controller row's depth",
         test::settingEdit([](auto&, auto& z) { z.routingTable.routes[1].depth = 0.5f; })},
        {"the controller row switched off",
         test::settingEdit([](auto&, auto& z) { z.routingTable.routes[1].active = false; })},
        {"the LFO row given a depth",
         test::settingEdit([](auto&, auto& z) { z.routingTable.routes[2].depth = 0.3f; })},
        // The matrix reads the envelope's output of the block before.
        {"the envelope's sustain",
         test::settingEdit([](auto&, auto& z) { z.egStorage[1].sustain = 0.2f; }), Heard::later},
        {"the envelope's decay, while it sustains",
         test::settingEdit([](auto&, auto& z) { z.egStorage[1].decay = 0.1f; }), Heard::never},
        {"the cutoff under the row",
         test::settingEdit([](auto&, auto& z) { z.processorStorage[0].floatParams[0] = -5.f; })},
        {"the resonance",
         test::settingEdit([](auto&, auto& z) { z.processorStorage[0].floatParams[2] = 0.8f; })},
        {"the filter's mix",
         test::settingEdit([](auto&, auto& z) { z.processorStorage[0].mix = 0.5f; })},
        {"the filter's level",
         test::settingEdit([](auto&, auto& z) { z.processorStorage[0].outputLevel = 0.3f; })},
        {"the filter's passband",
         test::settingEdit([](auto&, auto& z) { z.processorStorage[0].intParams[1] = 2; })},
        {"the filter switched off",
         test::settingEdit([](auto&, auto& z) { z.processorStorage[0].isActive = false; })},
        {"the processor routing",
         test::settingEdit([](auto&, auto& z) { z.outputInfo.procRouting = 6; })},
        {"zone amplitude", test::settingEdit([](auto&, auto& z) { z.mapping.amplitude = -6.f; })},
        {"zone pitch offset",
         test::settingEdit([](auto&, auto& z) { z.mapping.pitchOffset = 0.5f; })},
        {"output pan", test::settingEdit([](auto&, auto& z) { z.outputInfo.pan = -0.5f; })},
        {"sustain level", test::settingEdit([](auto&, auto& z) { z.egStorage[0].sustain = 0.4f; })},
        {"group muted",
         test::settingEdit([](auto&, auto& z) { z.parentGroup->outputInfo.muted = true; })},
        {"channel pitch bend",
         [](auto&, auto& z, auto&) { z.parentGroup->parentPart->setPitchBendValue(12000); },
         Heard::later},
        {"note expression volume", [](auto&, auto&, auto& v)
         { v.setNoteExpression(voice::Voice::noteExpressionVolume, 0.5f); }},
        {"release", [](auto&, auto&, auto& v) { v.isGated = false; }, Heard::later},
        {"retrigger", [](auto&, auto&, auto& v) { v.envelopeRestartPending = true; }},
    };
    return cases;
}

// The edit is heard in `steady` (against `untouched`) when `heard` says; one never heard leaves
// the voice steady (when the note `endsSteady`).
void expectHeard(const Render& steady, const Render& untouched, Heard heard, bool endsSteady = true)
{
    const long editFrame = blocksBeforeEdit * engine::blockSize;
    const long first = firstDifference(steady, untouched);
    if (heard == Heard::never)
    {
        EXPECT_EQ(first, -1);
        EXPECT_TRUE(steady.heldSteadyAtEnd || !endsSteady);
        return;
    }
    EXPECT_GE(first, editFrame);
    if (heard == Heard::atOnce)
        EXPECT_LT(first, editFrame + engine::blockSize);
}

TEST(SteadyModulatedBlock, EveryEditDuringTheSustainSoundsAsThroughTheFullBlock)
{
    const auto& cases = editCases();
    for (const Rows rows : sustainRows)
        for (const std::int16_t oversample : {std::int16_t{0}, std::int16_t{2}})
            for (const int channels : {1, 2})
            {
                SCOPED_TRACE(::testing::Message()
                             << "tremolo " << rows.tremolo << ", pitch envelope "
                             << rows.pitchEnvelope << ", oversample " << oversample << ", channels "
                             << channels);
                const auto untouched = renderHeldNote(true, oversample, channels, nullptr, rows);
                ASSERT_TRUE(untouched.heldSteadyBeforeEdit);
                ASSERT_GT(test::rms(untouched.left), 1e-3);
                EXPECT_EQ(firstDifference(untouched, renderHeldNote(false, oversample, channels,
                                                                    nullptr, rows)),
                          -1);
                for (const auto& c : cases)
                {
                    SCOPED_TRACE(c.name);
                    const auto steady = renderHeldNote(true, oversample, channels, c.edit, rows);
                    const auto full = renderHeldNote(false, oversample, channels, c.edit, rows);
                    EXPECT_EQ(firstDifference(steady, full), -1);
                    expectHeard(steady, untouched, c.heard);
                }
            }
}

TEST(SteadyModulatedBlock, EveryEditWhileTheCutoffMovesSoundsAsThroughTheFullBlock)
{
    for (const Rows rows : decayRows)
        for (const std::int16_t oversample : {std::int16_t{0}, std::int16_t{2}})
            for (const int channels : {1, 2})
            {
                SCOPED_TRACE(::testing::Message()
                             << "tremolo " << rows.tremolo << ", pitch envelope "
                             << rows.pitchEnvelope << ", oversample " << oversample << ", channels "
                             << channels);
                const auto untouched =
                    renderHeldNote(true, oversample, channels, nullptr, rows, true);
                // The level's and the pitch's slots move beside the cutoff's.
                ASSERT_TRUE(untouched.movingTargetBeforeEdit);
                ASSERT_FALSE(untouched.heldSteadyBeforeEdit);
                ASSERT_GT(test::rms(untouched.left), 1e-3);
                EXPECT_EQ(firstDifference(untouched, renderHeldNote(false, oversample, channels,
                                                                    nullptr, rows, true)),
                          -1);
                for (const auto& c : editCases())
                {
                    SCOPED_TRACE(c.name);
                    EXPECT_EQ(firstDifference(
                                  renderHeldNote(true, oversample, channels, c.edit, rows, true),
                                  renderHeldNote(false, oversample, channels, c.edit, rows, true)),
                              -1);
                }
            }
}

// The held sine through the lowpass (mono) under the rows `setRows` writes; `edit` is applied
// after `blocksBeforeEdit` blocks, and `heldSteady` tells whether the voice took the path under
// test before it.
Render renderUnderRows(bool steadyBlocks, std::int16_t oversample, const Edit& edit,
                       const std::function<void(engine::Zone&)>& setRows,
                       const std::function<bool(const voice::Voice&)>& heldSteady)
{
    voice::Voice::steadyBlocksAllowed = steadyBlocks;
    Render out;
    {
        test::RenderRig rig;
        auto& zone = addFilteredHeldSine(rig, 1, oversample);
        setRows(zone);
        playAndEdit(rig, zone, edit, out, heldSteady);
    }
    voice::Voice::steadyBlocksAllowed = true;
    return out;
}

// Rows 0 and 1: the second envelope on the cutoff, controller 7 on the output level.
void setCutoffAndOutputRows(engine::Zone& zone)
{
    setRow(zone, 0, "zneg", "eg2 ", 0, "proc", "fp 0", 0.1f);
    setRow(zone, 1, "zncc", "m1cc", 7, "zout", "ampl", 0.2f);
}

// Rows that no LFO or phasor moves: the second envelope (holding its sustain) and the brightness
// expression on the cutoff, controller 7 on the output level, velocity through polyphonic
// pressure on the pan. Its steady blocks keep the matrix's inputs and pass the rows by.
Render renderRestingRows(bool steadyBlocks, std::int16_t oversample, const Edit& edit)
{
    return renderUnderRows(
        steadyBlocks, oversample, edit,
        [](engine::Zone& zone)
        {
            setCutoffAndOutputRows(zone);
            setRow(zone, 2, "zmid", "velo", 0, "zmap", "pan ", 0.5f);
            zone.routingTable.routes[2].sourceVia = {fourCharCode("zmid"), fourCharCode("plyt"), 0};
            setRow(zone, 3, "znte", "brit", 0, "proc", "fp 0", 0.05f);
        },
        [](const voice::Voice& v)
        {
            return v.steadyInputsKnown && v.steadyBlockModulated && v.steadyLevelSlot < 0 &&
                   v.matrix->inputsAsKept();
        });
}

// The second envelope on the cutoff, controller 7 on the output level and the first LFO on the
// zone's level alone (a tremolo no other row reads) or, `onPitch`, on its pitch offset alone (a
// vibrato). Its steady blocks keep the matrix's other inputs and run only the LFO and the level's
// or the pitch offset's slot.
Render renderLfoAlone(bool steadyBlocks, std::int16_t oversample, const Edit& edit, bool onPitch)
{
    return renderUnderRows(
        steadyBlocks, oversample, edit,
        [onPitch](engine::Zone& zone)
        {
            setCutoffAndOutputRows(zone);
            setRow(zone, 2, "znlf", "outp", 0, "zmap", onPitch ? "ptof" : "ampl", 0.05f);
            // About 20 Hz, so that a one-shot ends its cycle soon after the edit.
            zone.modulatorStorage[0].rate = 4.3f;
        },
        [onPitch](const voice::Voice& v)
        {
            if (!onPitch)
                return v.steadyInputsKnown && v.steadyLevelSlot >= 0 && v.keptLevelLfo == 0 &&
                       v.matrix->inputsAsKept();
            return v.steadyInputsKnown && v.steadyPitchSlot >= 0 && v.keptPitchLfo == 0 &&
                   v.matrix->inputsAsKeptBut(static_cast<std::size_t>(v.steadyPitchSlot));
        });
}
Render renderTremoloAlone(bool steadyBlocks, std::int16_t oversample, const Edit& edit)
{
    return renderLfoAlone(steadyBlocks, oversample, edit, false);
}
Render renderVibratoAlone(bool steadyBlocks, std::int16_t oversample, const Edit& edit)
{
    return renderLfoAlone(steadyBlocks, oversample, edit, true);
}

// The second envelope decaying on the cutoff, controller 7 on the output level and velocity on
// the pan, with no LFO or phasor: its moving-target blocks keep the matrix's inputs but the
// envelope and evaluate the cutoff's slot alone. With `pitchToo` the envelope moves the zone's
// pitch offset as well (row 3; with `pitchVia`, through velocity as its via), and velocity sets
// the zone's level (row 4): the blocks then follow the cutoff's, the pitch's and the level's
// slots and evaluate the two the envelope moves.
Render renderKeptEnvelopeRows(bool steadyBlocks, std::int16_t oversample, const Edit& edit,
                              bool pitchToo, bool pitchVia = false)
{
    return renderUnderRows(
        steadyBlocks, oversample, edit,
        [pitchToo, pitchVia](engine::Zone& zone)
        {
            auto& eg2 = zone.egStorage[1];
            zone.egStorage[0].decay = eg2.decay = 0.9f;
            zone.egStorage[0].sustain = eg2.sustain = 0.1f;
            eg2.attack = 0.f;
            setCutoffAndOutputRows(zone);
            setRow(zone, 2, "zmid", "velo", 0, "zmap", "pan ", 0.5f);
            if (!pitchToo)
                return;
            setRow(zone, 3, "zneg", "eg2 ", 0, "zmap", "ptof", 0.02f);
            if (pitchVia)
                zone.routingTable.routes[3].sourceVia = {fourCharCode("zmid"), fourCharCode("velo"),
                                                         0};
            setRow(zone, 4, "zmid", "velo", 0, "zmap", "ampl", -0.1f);
        },
        [pitchToo](const voice::Voice& v)
        {
            const auto& slots = v.movingTargetSlots;
            if (!v.movingTargetValuesKept || slots.processorsAlone == pitchToo)
                return false;
            return pitchToo ? slots.pitch >= 0 && slots.level >= 0 &&
                                  v.matrix->inputsAsKeptButSlots(slots.set)
                            : v.matrix->inputsAsKeptBut(static_cast<std::size_t>(slots.processors));
        });
}
// The filter's cutoff under no row, controller 7 on the output level and velocity on the pan,
// with no LFO or phasor, under a decaying amplitude envelope: no row reads a source that moves,
// so its moving-target blocks follow no slot and keep every input of the matrix.
Render renderKeptStillRows(bool steadyBlocks, std::int16_t oversample, const Edit& edit)
{
    return renderUnderRows(
        steadyBlocks, oversample, edit,
        [](engine::Zone& zone)
        {
            zone.egStorage[0].decay = 0.9f;
            zone.egStorage[0].sustain = 0.1f;
            setRow(zone, 1, "zncc", "m1cc", 7, "zout", "ampl", 0.2f);
            setRow(zone, 2, "zmid", "velo", 0, "zmap", "pan ", 0.5f);
        },
        [](const voice::Voice& v)
        {
            return v.movingTargetValuesKept && v.movingTargetSlots.set == 0 &&
                   v.matrix->inputsAsKeptButSlots(0);
        });
}
Render renderKeptCutoffRows(bool steadyBlocks, std::int16_t oversample, const Edit& edit)
{
    return renderKeptEnvelopeRows(steadyBlocks, oversample, edit, false);
}
Render renderKeptCutoffAndPitchRows(bool steadyBlocks, std::int16_t oversample, const Edit& edit)
{
    return renderKeptEnvelopeRows(steadyBlocks, oversample, edit, true);
}
Render renderKeptCutoffAndPitchViaRows(bool steadyBlocks, std::int16_t oversample, const Edit& edit)
{
    return renderKeptEnvelopeRows(steadyBlocks, oversample, edit, true, true);
}

// Each edit of `cases`, in plain and oversampled groups, sounds through `render`'s steady blocks
// as through the full block, and is heard when the case says (`endsSteady`: the note, left as it
// is, holds steady at its end).
template <std::size_t N, typename RenderFunction>
void expectEveryEditFollowed(const Case (&cases)[N], RenderFunction render, bool endsSteady = true)
{
    for (const std::int16_t oversample : {std::int16_t{0}, std::int16_t{2}})
    {
        SCOPED_TRACE(::testing::Message() << "oversample " << oversample);
        const auto untouched = render(true, oversample, nullptr);
        ASSERT_TRUE(untouched.heldSteadyBeforeEdit);
        ASSERT_GT(test::rms(untouched.left), 1e-3);
        EXPECT_EQ(firstDifference(untouched, render(false, oversample, nullptr)), -1);
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            const auto steady = render(true, oversample, c.edit);
            EXPECT_EQ(firstDifference(steady, render(false, oversample, c.edit)), -1);
            expectHeard(steady, untouched, c.heard, endsSteady);
        }
    }
}

// An edit of a row as the editor's message makes it: the row written, the zone's source flags
// taken again, and the engine's tree generation moved on (as after every audio half).
Edit rowEdit(std::function<void(engine::Zone&)> write)
{
    return [write](test::RenderRig& r, engine::Zone& z, voice::Voice&)
    {
        write(z);
        z.onRoutingChanged();
        r.e.markTreeChanged();
    };
}

// Controller 7, which a row reads, and controller 8, which none reads, moved while the note plays.
Case controllerReadCase()
{
    return {"the controller a row reads",
            [](auto& rig, auto&, auto&) { rig.e.processMIDI1Message(0, 0xB0, 7, 30); }};
}
Case controllerUnreadCase()
{
    return {"a controller no row reads",
            [](auto& rig, auto&, auto&) { rig.e.processMIDI1Message(0, 0xB0, 8, 30); },
            Heard::never};
}

// The output gain a moving-target block takes: the zone's level, and the group's silence, which
// another group's solo moves without an edit of this group.
Case outputLevelCase()
{
    return {"the zone's output level",
            test::settingEdit([](auto&, auto& z) { z.outputInfo.amplitude = 0.5f; })};
}
Case otherGroupSoloedCase()
{
    return {"another group soloed", [](auto& rig, auto&, auto&)
            {
                auto& other = rig.addZone(0, test::makeDC(0.f, 1, 4800));
                other.parentGroup->outputInfo.soloed = true;
            }};
}

// An edit of the first LFO's stored settings, written in place.
Edit lfoEdit(std::function<void(modulation::ModulatorStorage&)> write)
{
    return [write](test::RenderRig&, engine::Zone& z, voice::Voice&)
    { write(z.modulatorStorage[0]); };
}

TEST(SteadyModulatedBlock, AHeldNoteWhoseRowsRestFollowsAnEditOfEachInput)
{
    // A steady block passes the matrix by while every input its rows read is the one kept; an
    // edit of any of them must sound as through the full block. Rows the voice bound at its
    // start keep their source, target and curve until the next note (in the full block too).
    const Case cases[] = {
        controllerReadCase(),
        controllerUnreadCase(),
        {"a row's depth",
         test::settingEdit([](auto&, auto& z) { z.routingTable.routes[1].depth = 0.5f; })},
        {"a row switched off",
         test::settingEdit([](auto&, auto& z) { z.routingTable.routes[1].active = false; })},
        {"the pressure a row's via reads",
         [](auto& rig, auto&, auto&) { rig.e.processMIDI1Message(0, 0xA0, 60, 100); },
         Heard::later},
        {"the note expression a row reads",
         [](auto&, auto&, auto& v)
         { v.setNoteExpression(voice::Voice::noteExpressionBrightness, 0.9f); },
         Heard::later},
        {"the cutoff under the rows",
         test::settingEdit([](auto&, auto& z) { z.processorStorage[0].floatParams[0] = -5.f; })},
        {"a row's source", rowEdit([](auto& z) { z.routingTable.routes[1].source->index = 8; }),
         Heard::never},
        {"a row's destination",
         rowEdit([](auto& z) { z.routingTable.routes[1].target->tid = fourCharCode("pan "); }),
         Heard::never},
        {"a row's curve",
         rowEdit([](auto& z) { z.routingTable.routes[0].curve = fourCharCode("d.1 "); }),
         Heard::never},
        {"a row added",
         rowEdit([](auto& z) { setRow(z, 4, "zncc", "m1cc", 7, "zmap", "ptof", 0.5f); }),
         Heard::never},
        {"a row removed", rowEdit([](auto& z) { z.routingTable.routes[1] = {}; })},
    };
    expectEveryEditFollowed(cases, renderRestingRows);
}

TEST(SteadyModulatedBlock, AHeldTremoloOrVibratoAloneFollowsAnEditOfEachInput)
{
    // While the other inputs hold, a steady block runs the LFO from its stored settings and the
    // level's or the pitch offset's slot alone; an edit of any setting the LFO reads, of its row
    // or of the other rows' inputs must sound as through the full block. The LFO's shape and
    // start phase are taken when it starts, and a row's source when the note starts (in the full
    // block too).
    using Storage = modulation::ModulatorStorage;
    const Case cases[] = {
        {"the LFO's rate", lfoEdit([](auto& m) { m.rate = 2.f; }), Heard::later},
        {"the LFO's amplitude", lfoEdit([](auto& m) { m.amplitude = 0.3f; }), Heard::later},
        {"the LFO's deform", lfoEdit([](auto& m) { m.curveLfoStorage.deform = 0.7f; }),
         Heard::later},
        {"the LFO's angle", lfoEdit([](auto& m) { m.curveLfoStorage.angle = 0.5f; }), Heard::later},
        {"the LFO unipolar", lfoEdit([](auto& m) { m.curveLfoStorage.unipolar = true; }),
         Heard::later},
        {"the LFO's envelope on",
         lfoEdit(
             [](auto& m)
             {
                 m.curveLfoStorage.useenv = true;
                 m.curveLfoStorage.attack = 0.3f;
             }),
         Heard::later},
        {"the LFO in tempo sync", lfoEdit([](auto& m) { m.temposync = true; }), Heard::later},
        {"the LFO one-shot",
         lfoEdit([](auto& m) { m.triggerMode = Storage::TriggerMode::OneShot; }), Heard::later},
        {"the LFO's shape",
         lfoEdit([](auto& m) { m.modulatorShape = Storage::ModulatorShape::ltri; }), Heard::never},
        {"the LFO's start phase", lfoEdit([](auto& m) { m.start_phase = 0.5f; }), Heard::never},
        {"the LFO row's depth",
         test::settingEdit([](auto&, auto& z) { z.routingTable.routes[2].depth = 0.5f; })},
        {"the LFO row switched off",
         test::settingEdit([](auto&, auto& z) { z.routingTable.routes[2].active = false; })},
        {"the zone's level", test::settingEdit([](auto&, auto& z) { z.mapping.amplitude = -6.f; })},
        {"the zone's pitch offset",
         test::settingEdit([](auto&, auto& z) { z.mapping.pitchOffset = 0.5f; })},
        {"the controller a row reads",
         [](auto& rig, auto&, auto&) { rig.e.processMIDI1Message(0, 0xB0, 7, 30); }},
        {"the cutoff row's depth",
         test::settingEdit([](auto&, auto& z) { z.routingTable.routes[0].depth = 0.4f; })},
        {"the envelope's sustain",
         test::settingEdit([](auto&, auto& z) { z.egStorage[1].sustain = 0.2f; }), Heard::later},
        // The row keeps the LFO it bound, which stops once no row of the zone names it.
        {"the LFO row's source",
         rowEdit([](auto& z) { z.routingTable.routes[2].source->index = 1; })},
        {"a row added on the LFO",
         rowEdit([](auto& z) { setRow(z, 3, "znlf", "outp", 0, "zmap", "pan ", 0.5f); }),
         Heard::never},
        {"release", [](auto&, auto&, auto& v) { v.isGated = false; }, Heard::later},
    };
    {
        SCOPED_TRACE("tremolo");
        expectEveryEditFollowed(cases, renderTremoloAlone);
    }
    SCOPED_TRACE("vibrato");
    expectEveryEditFollowed(cases, renderVibratoAlone);
}

TEST(SteadyModulatedBlock, AHeldTremoloFollowsItsLfoThroughSyncedAndOneShotSpells)
{
    // Steady blocks run the tremolo's LFO at the step its last block took, asking only the rate:
    // each spell below, written in place while the note holds, changes what that step rests on
    // (the tempo ratio of a synced spell, which a one-shot past its cycle leaves behind when the
    // sync goes off) and must sound as through the full block, the kept path taken again after.
    // The rate is first set to a whole number of octaves, which the sync leaves as it is, so
    // that only the tempo ratio tells the synced step from the free one.
    using Trigger = modulation::ModulatorStorage::TriggerMode;
    const struct
    {
        const char* name;
        bool oneShot;
    } spells[] = {{"a synced spell", false}, {"a synced one-shot past its cycle", true}};
    for (const auto& spell : spells)
        for (const std::int16_t oversample : {std::int16_t{0}, std::int16_t{2}})
        {
            SCOPED_TRACE(::testing::Message() << spell.name << ", oversample " << oversample);
            bool keptAfter{false};
            const Edit edit = [&](test::RenderRig& rig, engine::Zone& z, voice::Voice& v)
            {
                auto& m = z.modulatorStorage[0];
                m.rate = 4.f;
                rig.e.transport.tempo = 150.0;
                m.temposync = true;
                if (spell.oneShot)
                    m.triggerMode = Trigger::OneShot;
                // Over two of the synced cycles, so that a one-shot ends its cycle.
                rig.render(400);
                m.temposync = false;
                rig.render(20);
                m.triggerMode = Trigger::KeyTrigger;
                rig.render(20);
                keptAfter = v.steadyInputsKnown && v.keptLevelLfo == 0 && v.matrix->inputsAsKept();
            };
            const auto steady = renderTremoloAlone(true, oversample, edit);
            ASSERT_TRUE(steady.heldSteadyBeforeEdit);
            EXPECT_TRUE(keptAfter);
            ASSERT_GT(test::rms(steady.left), 1e-3);
            EXPECT_EQ(firstDifference(steady, renderTremoloAlone(false, oversample, edit)), -1);
        }
}

TEST(SteadyModulatedBlock, AHeldTremoloFollowsTheEnvelopeOnTheCutoffWhenItsHeldOutputMoves)
{
    // The kept record leaves out the second envelope's output, which only a full block moves:
    // each way of moving it while the tremolo is kept (its sustain under a row reading the
    // note's pressure, or edited, a retrigger, the release) must sound as through the full
    // block.
    const Case cases[] = {
        {"the pressure on the envelope's sustain",
         [](auto& rig, auto&, auto&) { rig.e.processMIDI1Message(0, 0xA0, 60, 100); },
         Heard::later},
        {"the envelope's sustain",
         test::settingEdit([](auto&, auto& z) { z.egStorage[1].sustain = 0.2f; }), Heard::later},
        {"retrigger", [](auto&, auto&, auto& v) { v.envelopeRestartPending = true; }},
        {"release", [](auto&, auto&, auto& v) { v.isGated = false; }, Heard::later},
    };
    expectEveryEditFollowed(cases,
                            [](bool steadyBlocks, std::int16_t oversample, const Edit& edit)
                            {
                                return renderUnderRows(
                                    steadyBlocks, oversample, edit,
                                    [](engine::Zone& zone)
                                    {
                                        setCutoffAndOutputRows(zone);
                                        setRow(zone, 2, "znlf", "outp", 0, "zmap", "ampl", 0.05f);
                                        setRow(zone, 3, "zmid", "plyt", 0, "envg", "sust", 0.3f);
                                        zone.routingTable.routes[3].target->index = 1;
                                        zone.modulatorStorage[0].rate = 4.3f;
                                    },
                                    [](const voice::Voice& v)
                                    {
                                        return v.steadyInputsKnown && v.steadyLevelSlot >= 0 &&
                                               v.keptLevelLfo == 0 && v.matrix->inputsAsKept();
                                    });
                            });
}

TEST(SteadyModulatedBlock, ATremoloWithTheLevelsOnlyRowsFollowsAnEditOfEachInput)
{
    // With the LFO and controller 7 on the level as the zone's only rows, the kept record holds
    // three inputs (the count of edits, the level's start and the controller), fewer than its
    // compare reads without counting; an edit of any of them, or of the LFO's envelope times
    // (read only while the envelope moves), must sound as through the full block.
    const Case cases[] = {
        {"the controller the level's second row reads",
         [](auto& rig, auto&, auto&) { rig.e.processMIDI1Message(0, 0xB0, 7, 30); }},
        {"the LFO row's depth",
         test::settingEdit([](auto&, auto& z) { z.routingTable.routes[0].depth = 0.5f; })},
        {"the level under the rows",
         test::settingEdit([](auto&, auto& z) { z.mapping.amplitude = -6.f; })},
        {"the LFO's envelope on with a delay",
         lfoEdit(
             [](auto& m)
             {
                 m.curveLfoStorage.useenv = true;
                 m.curveLfoStorage.delay = 0.2f;
             }),
         Heard::later},
    };
    expectEveryEditFollowed(cases,
                            [](bool steadyBlocks, std::int16_t oversample, const Edit& edit)
                            {
                                return renderUnderRows(
                                    steadyBlocks, oversample, edit,
                                    [](engine::Zone& zone)
                                    {
                                        setRow(zone, 0, "znlf", "outp", 0, "zmap", "ampl", 0.05f);
                                        setRow(zone, 1, "zncc", "m1cc", 7, "zmap", "ampl", 0.1f);
                                        zone.modulatorStorage[0].rate = 4.3f;
                                    },
                                    [](const voice::Voice& v)
                                    {
                                        return v.steadyInputsKnown && v.steadyLevelSlot >= 0 &&
                                               v.keptLevelLfo == 0 && v.matrix->inputsAsKept();
                                    });
                            });
}

TEST(SteadyModulatedBlock, AHeldTremoloSoundsAsThroughTheFullBlockWhateverTheLevelRowsForm)
{
    // The kept path works out a plain additive level row from its kept values, and every other
    // form of the level's rows through the rows themselves: each must sound as the full block.
    const struct
    {
        const char* name;
        std::function<void(engine::Zone&)> form;
    } forms[] = {
        {"a plain additive row", [](engine::Zone&) {}},
        {"the row through a curve",
         [](engine::Zone& z) { z.routingTable.routes[2].curve = fourCharCode("x3  "); }},
        {"the row through velocity",
         [](engine::Zone& z) {
             z.routingTable.routes[2].sourceVia = {fourCharCode("zmid"), fourCharCode("velo"), 0};
         }},
        {"a second row on the level",
         [](engine::Zone& z) { setRow(z, 3, "zncc", "m1cc", 1, "zmap", "ampl", 0.1f); }},
    };
    const Edit edits[] = {nullptr,
                          [](auto&, auto& z, auto&) { z.modulatorStorage[0].amplitude = 0.3f; }};
    for (const auto& f : forms)
        for (const std::int16_t oversample : {std::int16_t{0}, std::int16_t{2}})
            for (const auto& edit : edits)
            {
                SCOPED_TRACE(::testing::Message() << f.name << ", oversample " << oversample
                                                  << (edit ? ", the LFO's amplitude edited" : ""));
                const auto render = [&](bool steadyBlocks)
                {
                    return renderUnderRows(
                        steadyBlocks, oversample, edit,
                        [&](engine::Zone& zone)
                        {
                            setCutoffAndOutputRows(zone);
                            setRow(zone, 2, "znlf", "outp", 0, "zmap", "ampl", 0.05f);
                            zone.modulatorStorage[0].rate = 4.3f;
                            f.form(zone);
                        },
                        [](const voice::Voice& v)
                        {
                            return v.steadyInputsKnown && v.steadyLevelSlot >= 0 &&
                                   v.keptLevelLfo == 0 && v.matrix->inputsAsKept();
                        });
                };
                const auto steady = render(true);
                ASSERT_TRUE(steady.heldSteadyBeforeEdit);
                ASSERT_GT(test::rms(steady.left), 1e-3);
                EXPECT_EQ(firstDifference(steady, render(false)), -1);
            }
}

TEST(SteadyModulatedBlock, ADecayingCutoffWithTheOtherInputsKeptFollowsAnEditOfEachInput)
{
    // While the matrix's other inputs are those kept, a moving-target block evaluates the
    // cutoff's slot alone; an edit of any input, setting or of the note must sound as through
    // the full block, and leave the kept path where the full block would sound it.
    const Case cases[] = {
        controllerReadCase(),
        controllerUnreadCase(),
        {"the cutoff row's depth",
         test::settingEdit([](auto&, auto& z) { z.routingTable.routes[0].depth = 0.4f; })},
        {"the cutoff row switched off",
         test::settingEdit([](auto&, auto& z) { z.routingTable.routes[0].active = false; })},
        {"the level row's depth",
         test::settingEdit([](auto&, auto& z) { z.routingTable.routes[1].depth = 0.5f; })},
        {"the pan row switched off",
         test::settingEdit([](auto&, auto& z) { z.routingTable.routes[2].active = false; })},
        {"the cutoff under the rows",
         test::settingEdit([](auto&, auto& z) { z.processorStorage[0].floatParams[0] = -5.f; })},
        {"the envelope's decay",
         test::settingEdit([](auto&, auto& z) { z.egStorage[1].decay = 0.2f; }), Heard::later},
        {"note expression brightness",
         [](auto&, auto&, auto& v)
         { v.setNoteExpression(voice::Voice::noteExpressionBrightness, 0.9f); },
         Heard::never},
        {"release", [](auto&, auto&, auto& v) { v.isGated = false; }, Heard::later},
        outputLevelCase(),
        otherGroupSoloedCase(),
    };
    // The note decays on: it never holds steady.
    expectEveryEditFollowed(cases, renderKeptCutoffRows, false);
}

TEST(SteadyModulatedBlock, ADecayingNoteWhoseRowsReadNothingMovingKeepsEveryInput)
{
    // A moving-target block that follows no slot passes the matrix by while every input it kept
    // holds; an edit of any input, row or setting must sound as through the full block.
    const Case cases[] = {
        controllerReadCase(),
        controllerUnreadCase(),
        {"the level row's depth",
         test::settingEdit([](auto&, auto& z) { z.routingTable.routes[1].depth = 0.5f; })},
        {"the pan row switched off",
         test::settingEdit([](auto&, auto& z) { z.routingTable.routes[2].active = false; })},
        {"the pan row's depth",
         test::settingEdit([](auto&, auto& z) { z.routingTable.routes[2].depth = -0.5f; })},
        {"the cutoff",
         test::settingEdit([](auto&, auto& z) { z.processorStorage[0].floatParams[0] = -5.f; })},
        {"the amplitude envelope's decay",
         test::settingEdit([](auto&, auto& z) { z.egStorage[0].decay = 0.2f; }), Heard::later},
        {"release", [](auto&, auto&, auto& v) { v.isGated = false; }, Heard::later},
        outputLevelCase(),
        otherGroupSoloedCase(),
    };
    expectEveryEditFollowed(cases, renderKeptStillRows, false);
}

TEST(SteadyModulatedBlock, ADecayingCutoffAndPitchWithTheOtherInputsKeptFollowAnEditOfEachInput)
{
    // The envelope moves the cutoff and the pitch offset (directly, or through a via), velocity
    // sets the level: the moving-target blocks follow those three slots alone while the other
    // inputs are those kept, and every edit must sound as through the full block.
    const Case cases[] = {
        controllerReadCase(),
        controllerUnreadCase(),
        {"the cutoff row's depth",
         test::settingEdit([](auto&, auto& z) { z.routingTable.routes[0].depth = 0.4f; })},
        {"the pitch row's depth",
         test::settingEdit([](auto&, auto& z) { z.routingTable.routes[3].depth = 0.1f; })},
        {"the pitch row switched off",
         test::settingEdit([](auto&, auto& z) { z.routingTable.routes[3].active = false; })},
        {"the level row's depth",
         test::settingEdit([](auto&, auto& z) { z.routingTable.routes[4].depth = -0.5f; })},
        {"the zone's pitch offset under the row",
         test::settingEdit([](auto&, auto& z) { z.mapping.pitchOffset = 0.5f; })},
        {"the zone's level under the row",
         test::settingEdit([](auto&, auto& z) { z.mapping.amplitude = -6.f; })},
        {"the envelope's decay",
         test::settingEdit([](auto&, auto& z) { z.egStorage[1].decay = 0.2f; }), Heard::later},
        {"channel pitch bend",
         [](auto&, auto& z, auto&) { z.parentGroup->parentPart->setPitchBendValue(12000); },
         Heard::later},
        {"release", [](auto&, auto&, auto& v) { v.isGated = false; }, Heard::later},
    };
    expectEveryEditFollowed(cases, renderKeptCutoffAndPitchRows, false);
    expectEveryEditFollowed(cases, renderKeptCutoffAndPitchViaRows, false);
}

// A zone LFO that only rows at depth 0 read (on the pitch through the mod wheel, on the cutoff)
// rests: the held note's blocks run without it, and it sounds as the same rows from a controller,
// sample for sample. A lag on such a row, or a depth, keeps the LFO running.
TEST(SteadyModulatedBlock, AnLfoThatOnlyRowsAtDepthZeroReadRests)
{
    struct Rows
    {
        bool lfo; // else controller 7
        float depth;
        std::int16_t lag;
    };
    const auto render = [](Rows rows, bool& lfoRested)
    {
        test::RenderRig rig;
        auto& zone = addFilteredHeldSine(rig, 1, 0);
        const char* group = rows.lfo ? "znlf" : "zncc";
        const char* source = rows.lfo ? "outp" : "m1cc";
        const std::uint32_t index = rows.lfo ? 0 : 7;
        setRow(zone, 0, group, source, index, "zmap", "ptof", rows.depth);
        zone.routingTable.routes[0].sourceVia = {fourCharCode("zmid"), fourCharCode("modw"), 0};
        zone.routingTable.routes[0].sourceLagMS = rows.lag;
        setRow(zone, 1, group, source, index, "proc", "fp 0", 0.f);
        zone.onRoutingChanged();
        rig.e.processMIDI1Message(0, 0xB0, 1, 100);
        rig.e.noteOn(0, 0, 60, -1, 0.8, 0.f);
        auto* v = zone.activeVoiceCount > 0 ? zone.voiceWeakPointers[0] : nullptr;
        Render out;
        rig.render(blocksBeforeEdit, &out.left, &out.right);
        lfoRested = v && (v->restingLfos & 1u) != 0;
        return out;
    };
    bool rested{false};
    const auto controller = render({false, 0.f, 0}, rested);
    ASSERT_GT(test::rms(controller.left), 1e-3);
    const auto atZero = render({true, 0.f, 0}, rested);
    EXPECT_TRUE(rested);
    EXPECT_EQ(firstDifference(atZero, controller), -1);
    render({true, 0.f, 20}, rested);
    EXPECT_FALSE(rested) << "a lag follows the LFO on its own";
    render({true, 0.05f, 0}, rested);
    EXPECT_FALSE(rested);
}

} // namespace steady_modulated_block_test

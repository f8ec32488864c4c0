// The LFO pane's decisions: step rotation and the value messages read back from the engine's
// queue, modulator preset files written and read (and refused), and the plots measured from
// the engine's own modulators.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <tao/json/value.hpp>

#include "engine/Engine.h"
#include "json_records/ModulatorStorageJson.h"
#include "messaging/ClientMessageCodec.h"
#include "modulation/modulators/CurveLFO.h"

#include "editor-responses/EditorSends.h"
#include "sidebar-logic/LfoPaneLogic.h"
#include "messaging_test_support.h"
#include "modulation_test_support.h"

namespace
{
using klvn::test::QueueRig;
using namespace klvn::ui::app::edit_screen;
using klvn::ui::app::EditorSends;
using Client = klvn::messaging::client::ClientToEngineMessageId;
using Shape = ModulatorStorage::ModulatorShape;

// Copies the steps in play so that a test can compare them as a whole. The end iterator is
// computed from usedStepCount, which therefore has to stay within the array.
std::vector<float> used(const ModulatorStorage& s)
{
    return {s.stepLfoStorage.data.begin(), s.stepLfoStorage.data.begin() + usedStepCount(s)};
}

// A shift of -1 brings each value one place forward and wraps the first to the end; +1 undoes it.
// The rig collects what rotateSteps sends, and the later counts hold because taken() hands over
// only what came since the last call.
TEST(StepLfo, RotatingMovesTheUsedStepsOnePlaceWithOneMessageEach)
{
    QueueRig rig;
    ModulatorStorage s;
    s.stepLfoStorage.repeat = 4;
    // The fifth value lies past the count and acts as a marker: a rotation over the whole array
    // would move the 0.9.
    s.stepLfoStorage.data = {0.1f, 0.2f, 0.3f, 0.4f, 0.9f};
    rotateSteps(s, -1, rig.sends, false, 2);
    EXPECT_EQ(used(s), (std::vector<float>{0.2f, 0.3f, 0.4f, 0.1f}));
    EXPECT_EQ(s.stepLfoStorage.data[4], 0.9f) << "steps past the count are left alone";
    const auto sent = rig.taken();
    ASSERT_EQ(sent.size(), 4u);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(sent[i].at("id").as<int>(),
                  static_cast<int>(Client::UpdateZoneOrGroupModStorageFloatValue));
        // Four entries: the flag and the slot given to rotateSteps, a position and the step's new
        // value. The position grows by 4, the size of a float, giving 20, 24, 28 and 32 for steps
        // 0 to 3.
        const auto& o = sent[i].at("object").get_array();
        EXPECT_FALSE(o[0].get_boolean());
        EXPECT_EQ(o[1].as<int>(), 2);
        EXPECT_EQ(o[2].as<int>(), 20 + 4 * i);
        EXPECT_FLOAT_EQ(o[3].as<float>(), s.stepLfoStorage.data[i]);
    }
    rotateSteps(s, +1, rig.sends, false, 2);
    EXPECT_EQ(used(s), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}));
    EXPECT_EQ(rig.taken().size(), 4u);

    // All 32 steps rotate within the array; a count beyond it is held at 32.
    s.stepLfoStorage.repeat = 1000;
    // Each step holds its own index, so a value shows where it came from: after -1, step 0 holds 1
    // and step 31 holds 0.
    for (int i = 0; i < 32; ++i)
        s.stepLfoStorage.data[i] = static_cast<float>(i);
    // The limit of 32 applies to the work, not to the record: 1000 stays stored while 32 steps
    // move and 32 messages go out.
    const auto repeatBefore = s.stepLfoStorage.repeat;
    rotateSteps(s, -1, rig.sends, true, 0);
    EXPECT_EQ(s.stepLfoStorage.data[31], 0.f);
    EXPECT_EQ(s.stepLfoStorage.data[0], 1.f);
    EXPECT_EQ(s.stepLfoStorage.repeat, repeatBefore);
    EXPECT_EQ(rig.taken().size(), 32u);
    s.stepLfoStorage.repeat = 0;
    rotateSteps(s, -1, rig.sends, true, 0);
    EXPECT_TRUE(rig.taken().empty());
}

// Odd text still gives a step: a number outside -1 to 1 goes to the nearer end, text that is no
// number gives 0, and 1e999, too large for a float, ends at the top.
TEST(StepLfo, TypedStepsAreHeldWithinTheRange)
{
    EXPECT_EQ(stepValueFromText("0.5"), 0.5f);
    EXPECT_EQ(stepValueFromText("-7"), -1.f);
    EXPECT_EQ(stepValueFromText("abc"), 0.f);
    EXPECT_EQ(stepValueFromText("1e999"), 1.f);
}

// Members of the step, curve and envelope records are set whatever the shape, so a writer that
// kept only the part in use would fail. Equality is exact, so 0.3f, which has no exact binary
// form, must come through the text unchanged.
TEST(ModulatorPresets, EveryShapeSurvivesAWriteAndARead)
{
    for (int shape = 0; shape <= 9; ++shape)
    {
        ModulatorStorage s;
        s.modulatorShape = static_cast<Shape>(shape);
        s.triggerMode = ModulatorStorage::TriggerMode::OneShot;
        s.rate = 1.5f;
        s.start_phase = 0.25f;
        s.temposync = true;
        s.stepLfoStorage.repeat = 7;
        s.stepLfoStorage.data[6] = -0.75f;
        s.curveLfoStorage.deform = 0.3f;
        s.envLfoStorage.loop = true;
        const auto text = streamModulatorPreset(s);
        ASSERT_TRUE(text.text) << text.error;
        const auto back = unstreamModulatorPreset(*text.text);
        ASSERT_TRUE(back.storage) << shape << ": " << back.error;
        EXPECT_EQ(*back.storage, s) << shape;
    }
}

TEST(ModulatorPresets, TheFileShowsItsVersionsFirstWithThreeSpaces)
{
    const auto text = *streamModulatorPreset(ModulatorStorage{}).text;
    const auto engine = text.find("\"engineStreamVersion\": 539365396");
    const auto modulator = text.find("\"modulatorStreamVersion\": 1");
    // ASSERT guards the order check below: npos is the largest value of its type, so a missing
    // modulator key would satisfy the comparison.
    ASSERT_NE(engine, std::string::npos);
    ASSERT_NE(modulator, std::string::npos);
    EXPECT_LT(engine, modulator);
    EXPECT_EQ(text.substr(0, 6), "[\n   {");
    // The extension is added unless the path already ends in it, in either case. Another extension
    // is kept and followed by it, and a path ending in a slash comes back unchanged.
    EXPECT_EQ(presetPathFor("/p/Wobble"), "/p/Wobble.klmod");
    EXPECT_EQ(presetPathFor("/p/Wobble.KLMOD"), "/p/Wobble.KLMOD");
    EXPECT_EQ(presetPathFor("/p/Wobble.txt"), "/p/Wobble.txt.klmod");
    EXPECT_EQ(presetPathFor("/p/"), "/p/");
}

TEST(ModulatorPresets, ALoadReplacesTheWholeSlotAndSendsIt)
{
    QueueRig rig;
    std::array<ModulatorStorage, numLfoSlots> slots{};
    slots[2].rate = 4.f;
    slots[2].stepLfoStorage.data[0] = 1.f;
    // The first element carries no version, which is accepted. The second names only the shape, so
    // the rate of 4 and the first step of 1 set above must fall back to their defaults.
    const std::string preset = R"([{"anything": 3.5}, {"modulatorShape": {"e": "ltri"}}])";
    // The result is an optional error, so false means that the load succeeded.
    EXPECT_FALSE(loadPresetIntoSlot(preset, 2, slots, rig.sends, false));
    ModulatorStorage expected;
    expected.modulatorShape = Shape::ltri;
    EXPECT_EQ(slots[2], expected) << "nothing of the old settings survives";
    const auto sent = rig.taken();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].at("id").as<int>(),
              static_cast<int>(Client::DoFullModStorageUpdateForGroupsOrZones));
    const auto& o = sent[0].at("object").get_array();
    EXPECT_FALSE(o[0].get_boolean());
    EXPECT_EQ(o[1].as<int>(), 2);
    ModulatorStorage read;
    klvn::json::modulatorStorageFromJson(o[2], read);
    EXPECT_EQ(read, expected);

    // The MISC and AUDIO tabs have no modulator: nothing is read, changed or sent.
    for (const int tab : {miscTab, audioTab})
    {
        // This text could not be parsed, so the missing error shows that the tab is checked before
        // the preset is read.
        EXPECT_FALSE(loadPresetIntoSlot("not even json", tab, slots, rig.sends, true));
        EXPECT_TRUE(rig.taken().empty());
    }
}

TEST(ModulatorPresets, HostileFilesAreRefusedAndChangeNothing)
{
    const std::string record = R"({"modulatorShape": {"e": "lsine"}})";
    const std::string versions = R"({"engineStreamVersion": 539365396})";
    // Each text has a single defect to be refused for: the oversized one is valid JSON followed by
    // maximumPresetBytes spaces. A repeat of 1000 is refused in a file, although rotateSteps copes
    // with it in a record.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"not an array", record},
        {"one element", "[" + versions + "]"},
        {"three elements", "[" + versions + "," + record + "," + record + "]"},
        {"string version", R"([{"engineStreamVersion": "new"}, )" + record + "]"},
        {"record not an object", "[" + versions + ", 3]"},
        {"repeat 0", "[" + versions + R"(, {"stepLfoStorage": {"repeat": 0}}])"},
        {"repeat 1000", "[" + versions + R"(, {"stepLfoStorage": {"repeat": 1000}}])"},
        {"unknown shape", "[" + versions + R"(, {"modulatorShape": {"e": "wobble"}}])"},
        {"unknown trigger", "[" + versions + R"(, {"triggerMode": {"e": "often"}}])"},
        {"wrong member type", "[" + versions + R"(, {"rate": "fast"}])"},
        {"invalid json", "[" + versions},
        {"over 1 MB", "[" + versions + "," + record + "]" + std::string(maximumPresetBytes, ' ')},
    };
    QueueRig rig;
    std::array<ModulatorStorage, numLfoSlots> slots{};
    // Differs from the default, so a slot reset by a failed load would be noticed.
    slots[1].rate = 2.f;
    const auto before = slots;
    for (const auto& [what, text] : cases)
    {
        const auto error = loadPresetIntoSlot(text, 1, slots, rig.sends, true);
        EXPECT_TRUE(error && !error->empty()) << what;
        EXPECT_EQ(slots, before) << what;
        EXPECT_TRUE(rig.taken().empty()) << what;
    }
    const auto sizeError = unstreamModulatorPreset("[{}]").error;
    EXPECT_NE(sizeError.find("expected 2 received 1"), std::string::npos) << sizeError;
}

// Numbers of the right type are pulled to the nearer end, unlike the repeat counts above, which
// refuse the file: rate 1e30 becomes 9, phase -4 becomes 0 and deform 7 becomes 1.
TEST(ModulatorPresets, ValuesOutsideTheirRangesAreHeldWithinThem)
{
    const auto read = unstreamModulatorPreset(
        R"([{}, {"rate": 1e30, "start_phase": -4, "curveLfoStorage": {"deform": 7}}])");
    ASSERT_TRUE(read.storage) << read.error;
    EXPECT_EQ(read.storage->rate, 9.f);
    EXPECT_EQ(read.storage->start_phase, 0.f);
    EXPECT_EQ(read.storage->curveLfoStorage.deform, 1.f);
}

// Crossings of the plot's zero line (y = 0.5) from one side to the other.
int crossings(const PlotPoints& p)
{
    // A point at exactly 0.5 counts as not below, so a curve that comes from larger y and only
    // touches the line adds nothing.
    int n = 0;
    for (std::size_t i = 1; i < p.size(); ++i)
        n += (p[i - 1].second < 0.5f) != (p[i].second < 0.5f);
    return n;
}

TEST(LfoPlots, TheCurvePlotShowsTwoSecondsOfTheShape)
{
    nxa::basic_blocks::dsp::RNG rng;
    klvn::modulation::modulators::CurveLFO lfo(&rng);
    lfo.isDisplay = true;
    ModulatorStorage s;
    s.modulatorShape = Shape::lsine;
    s.rate = 0.f; // 1 Hz
    const auto points = curvePlotPoints(s, lfo);
    ASSERT_EQ(points.size(), 6000u);
    EXPECT_EQ(points.front().first, 0.f);
    EXPECT_FLOAT_EQ(points.back().first, 5999.f / 6000.f);
    // Two cycles of a full-swing sine: four crossings, reaching 5 % from both edges.
    EXPECT_NEAR(crossings(points), 4, 1);
    // y grows downwards, so lo is the top of the curve. The comparison uses y alone; the default
    // order of pairs starts with x and would just find the two ends of the plot.
    const auto [lo, hi] = std::minmax_element(points.begin(), points.end(),
                                              [](auto& a, auto& b) { return a.second < b.second; });
    EXPECT_NEAR(lo->second, 0.05f, 0.01f);
    EXPECT_NEAR(hi->second, 0.95f, 0.01f);

    // Twice the rate, twice the cycles; a unipolar output stays in the upper half.
    s.rate = 1.f;
    // Rate is an exponent of two: 0 is 1 Hz and 1 is 2 Hz, so two seconds hold 4 cycles with two
    // crossings each.
    EXPECT_NEAR(crossings(curvePlotPoints(s, lfo)), 8, 1);
    s.curveLfoStorage.unipolar = true;
    for (const auto& [x, y] : curvePlotPoints(s, lfo))
        ASSERT_LE(y, 0.5f + 1e-4f) << x;
}

TEST(LfoPlots, TheEnvelopePlotHoldsThenReleases)
{
    ModulatorStorage s; // all stage times 0, sustain 1, no loop
    s.envLfoStorage.release = 0.f;
    // The points lie 0.002 apart and leave out both edges: 0.002 + 498 * 0.002 = 0.998. Unlike the
    // curve plot there is no middle line: full level is near y 0.02 and zero level at 1.
    const auto points = envelopePlotPoints(s);
    ASSERT_EQ(points.size(), 499u);
    EXPECT_FLOAT_EQ(points.front().first, 0.002f);
    EXPECT_FLOAT_EQ(points.back().first, 0.998f);
    EXPECT_NEAR(points.front().second, 0.02f, 1e-4f) << "starts at full level";
    // The gate falls at block 2941 of 3000: full level until then, silence soon after.
    const auto fallsAt =
        std::find_if(points.begin(), points.end(), [](auto& p) { return p.second > 0.5f; });
    ASSERT_NE(fallsAt, points.end());
    // 2941 / 3000 is about 0.980, and the tolerance leaves room for two points of the plot.
    EXPECT_NEAR(fallsAt->first, 2941.f / 3000.f, 0.005f);

    // A delay of 0.5 (about 0.22 s) keeps the curve at 0 for about the first 68 %.
    s.envLfoStorage.delay = 0.5f;
    const auto delayed = envelopePlotPoints(s);
    const auto rises =
        std::find_if(delayed.begin(), delayed.end(), [](auto& p) { return p.second < 0.5f; });
    ASSERT_NE(rises, delayed.end());
    EXPECT_NEAR(rises->first, 0.68f, 0.02f);
    EXPECT_NEAR(delayed.front().second, 1.f, 1e-4f);

    // The rate multiplier takes no part.
    auto faster = s;
    faster.envLfoStorage.rateMul = 2.f;
    EXPECT_EQ(envelopePlotPoints(faster), delayed);
}

TEST(LfoPlots, TheStepPreviewShowsOneCycleAtThreePointsAPixel)
{
    ModulatorStorage s;
    s.stepLfoStorage.repeat = 16;
    // Neighbours alternate between the extremes, so each boundary shows as a change and the runs
    // can be counted as steps.
    for (int i = 0; i < 16; ++i)
        s.stepLfoStorage.data[i] = i % 2 ? -1.f : 1.f;
    const auto points = stepPreviewPoints(s, 200, 100);
    // Three points for each of 200 pixels make 600, the last at 599 / 3 = 199.67.
    ASSERT_EQ(points.size(), 600u);
    EXPECT_EQ(points.front().first, 0.0);
    EXPECT_NEAR(points.back().first, 199.67, 0.005);
    // Hard steps: every point sits at the top or bottom, one run per step.
    const auto runs = [](const std::vector<std::pair<double, double>>& p)
    {
        int n = 1;
        for (std::size_t i = 0; i < p.size(); ++i)
        {
            EXPECT_TRUE(std::fabs(p[i].second) < 1e-3 || std::fabs(p[i].second - 100) < 1e-3)
                << i << ": " << p[i].second;
            // Compared exactly, though the check above allows 1e-3, so a step whose level drifted
            // slightly would count as several runs.
            if (i > 0 && p[i].second != p[i - 1].second)
                ++n;
        }
        return n;
    };
    EXPECT_EQ(runs(points), 16);

    s.stepLfoStorage.repeat = 0;
    EXPECT_TRUE(stepPreviewPoints(s, 200, 100).empty());
    // A count beyond the 32 stored steps is held at 32.
    s.stepLfoStorage.repeat = 1000;
    // Refilled because only the first 16 steps were set above; equal neighbours would merge into
    // one run and lower the count.
    for (int i = 0; i < 32; ++i)
        s.stepLfoStorage.data[i] = i % 2 ? -1.f : 1.f;
    EXPECT_EQ(runs(stepPreviewPoints(s, 200, 100)), 32);
}
} // namespace

// The import context: target part, status, undo step, groups and zones, reports, unhandled items
// and the selection at the end; and the setters that turn imported values into zone settings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "../engine/sample_load_test_support.h"
#include "dsp/processor/ProcessorRegistry.h"
#include "engine/Group.h"
#include "engine/Part.h"
#include "engine/Zone.h"
#include "modulation/ModulationShared.h"
#include "sample/Sample.h"
#include "sample/SampleManager.h"
#include "import_support/import_harness.h"
#include "selection/SelectionManager.h"
#include "undo_manager/UndoHistory.h"

namespace
{
using namespace klvn;
using namespace klvn::import_support;
using klvn::test::loading::LoadRig;
using klvn::test::loading::writeSineWav;
using modulation::shared::fourCharCode;
namespace fs = std::filesystem;

// Ids by which the tests pick the context's messages out of what the client received: the list of
// unhandled items, and the status shown while an import runs.
constexpr std::int32_t unhandledId = 1;
constexpr std::int32_t longOperationId = 3;

// A zone outside any part, with its engine set by hand. The caller owns it until addZone takes it
// over.
std::unique_ptr<engine::Zone> newZone(engine::Engine& e)
{
    auto z = std::make_unique<engine::Zone>();
    z->engine = &e;
    return z;
}

struct HarnessTest : ::testing::Test
{
    LoadRig rig;
    engine::Engine& e{rig.e};
};

// The context picks its part when it is constructed. A selection below zero goes to part 0 and one
// past the end to part 15, so 300 gives 15 and never an index outside the patch.
TEST_F(HarnessTest, TargetIsTheSelectedPartClampedIntoRange)
{
    struct Case
    {
        std::int16_t selected;
        int expected;
    };
    for (const auto& c : {Case{-1, 0}, Case{16, 15}, Case{300, 15}, Case{4, 4}})
    {
        e.selectionManager->selectedPart = c.selected;
        // Declared before the context, so the engine stays locked until the context has been
        // destroyed.
        std::lock_guard guard(e.engineMutex);
        ImportContext context(e, "Importing");
        EXPECT_EQ(context.partIndex, c.expected) << c.selected;
        // The context refers to the patch's own part, not a copy, so groups added through it are
        // in the patch at once.
        EXPECT_EQ(&context.part, rig.e.patch->parts[static_cast<std::size_t>(c.expected)].get());
    }
}

TEST_F(HarnessTest, FirstAddedZoneIsSelectedAsLeadWhereverItWent)
{
    // A part other than 0, so that a selection written to the default part would be noticed.
    e.selectionManager->selectedPart = 2;
    bool finished{false};
    rig.call(
        [&]
        {
            ImportContext context(e, "Importing");
            for (int g = 0; g < 4; ++g)
                EXPECT_EQ(context.addGroup(""), g);
            // The first zone goes to the last group on purpose: a lead chosen by lowest group
            // would be {2, 1, 0} instead of the expected {2, 3, 0}.
            context.addZone(3, newZone(e));
            context.addZone(1, newZone(e));
            context.addZone(3, newZone(e));
            // Each pair is the group and the zone's index within that group, in the order of the
            // addZone calls. The third zone is the second one of group 3, hence {3, 1}.
            EXPECT_EQ(context.zonesAdded,
                      (std::vector<std::pair<std::int32_t, std::int32_t>>{{3, 0}, {1, 0}, {3, 1}}));
            finished = context.finish();
        });
    EXPECT_TRUE(finished);
    const auto lead = e.selectionManager->leadZone[2];
    EXPECT_EQ(lead, (engine::ZoneAddress{2, 3, 0}));
    EXPECT_EQ(e.selectionManager->selectedZones[2].size(), 1u);
    // addZone also links the zone to its group; the engine pointer set by newZone must survive the
    // move.
    EXPECT_EQ(rig.part(2).groups[3]->zones[1]->parentGroup, rig.part(2).groups[3].get());
    EXPECT_EQ(rig.part(2).groups[3]->zones[1]->engine, &e);
}

// finish reports failure when no zone was added, but does not take back the groups. That differs
// from an import left by an exception, which removes what it added.
TEST_F(HarnessTest, NoZonesIsAFailureThatLeavesTheEmptyGroupsForUndo)
{
    // Starts true, so the check below passes only if finish really returned false.
    bool finished{true};
    rig.call(
        [&]
        {
            ImportContext context(e, "Importing");
            context.addGroup("");
            context.addGroup("Strings");
            finished = context.finish();
        });
    EXPECT_FALSE(finished);
    ASSERT_EQ(rig.part(0).groups.size(), 2u);
    // An empty name is replaced by a default one; a given name is kept.
    EXPECT_EQ(rig.part(0).groups[0]->name, "New Group");
    EXPECT_EQ(rig.part(0).groups[1]->name, "Strings");
    EXPECT_EQ(rig.part(0).groups[1]->outputInfo.oversample, 1);
    const auto titles = rig.titles();
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_EQ(titles[0], "Import produced no zones");
    EXPECT_EQ(rig.messages()[0], "The importer ran without adding any zones to the part.");

    // The undo step stored before the import brings the part back as it was.
    rig.call([&] { EXPECT_TRUE(e.undoHistory->undo(e)); });
    EXPECT_TRUE(rig.part(0).groups.empty());
}

// Imports into one part in a row share one undo step; a step of another part between them (here
// an import into part 1) starts a new one.
TEST_F(HarnessTest, ImportsIntoOnePartInARowShareOneUndoStep)
{
    // One complete import of a single group with a single zone into the given part. The target
    // follows the selection, so the part is selected before the context is made.
    const auto importInto = [&](std::int16_t part)
    {
        e.selectionManager->selectedPart = part;
        rig.call(
            [&]
            {
                ImportContext context(e, "Importing");
                context.addZone(context.addGroup(""), newZone(e));
                EXPECT_TRUE(context.finish());
            });
    };
    importInto(0);
    importInto(0);
    EXPECT_EQ(rig.part(0).groups.size(), 2u);
    // The second import joins the first one's step, so a single undo removes both groups.
    EXPECT_EQ(e.undoHistory->undoStepCount(), 1u);
    rig.call([&] { EXPECT_TRUE(e.undoHistory->undo(e)); });
    EXPECT_TRUE(rig.part(0).groups.empty());

    importInto(0);
    importInto(1);
    importInto(0);
    // The history was emptied by the undo above. Parts 0, 1, 0 then give three steps, because the
    // import into part 1 keeps the last from joining the first.
    EXPECT_EQ(e.undoHistory->undoStepCount(), 3u);
    rig.call([&] { EXPECT_TRUE(e.undoHistory->undo(e)); });
    // Undo goes back in reverse order: the second import into part 0 goes first and leaves the one
    // made before part 1's, then part 1 is emptied, then part 0.
    EXPECT_EQ(rig.part(0).groups.size(), 1u);
    EXPECT_EQ(rig.part(1).groups.size(), 1u);
    rig.call([&] { EXPECT_TRUE(e.undoHistory->undo(e)); });
    EXPECT_TRUE(rig.part(1).groups.empty());
    rig.call([&] { EXPECT_TRUE(e.undoHistory->undo(e)); });
    EXPECT_TRUE(rig.part(0).groups.empty());
}

// Unhandled items are gathered during the import and leave as one message when it finishes. An
// import that gathered none sends no message, so the client need not deal with an empty list.
TEST_F(HarnessTest, UnhandledItemsAreSentOnceInOrderAndNotAtAllWhenEmpty)
{
    rig.call(
        [&]
        {
            ImportContext context(e, "Importing");
            context.addZone(context.addGroup(""), newZone(e));
            context.finish();
        });
    EXPECT_TRUE(rig.client.withId(unhandledId).empty());

    rig.call(
        [&]
        {
            ImportContext context(e, "Importing");
            context.addZone(context.addGroup(""), newZone(e));
            context.addUnhandled("sfz", "xf_cccurve", "gain");
            context.addUnhandled("sfz", "amp_velcurve_5", "0.5");
            context.finish();
        });
    const auto sent = rig.client.withId(unhandledId);
    ASSERT_EQ(sent.size(), 1u);
    const auto& items = sent[0].object.get_array();
    ASSERT_EQ(items.size(), 2u);
    // Each item is an array of the three strings in the order addUnhandled took them, and the
    // items keep the order of the calls.
    EXPECT_EQ(items[0], (tao::json::value::array({"sfz", "xf_cccurve", "gain"})));
    EXPECT_EQ(items[1], (tao::json::value::array({"sfz", "amp_velcurve_5", "0.5"})));
}

// An import that gives up never calls finish, yet the status must still be ended and the gathered
// warnings sent, or the client would go on showing a running operation.
TEST_F(HarnessTest, StatusEndsAndPendingWarningsAreReportedAlsoWhenTheImportGivesUp)
{
    bool result{true};
    rig.call(
        [&]
        {
            ImportContext context(e, "Loading Multisample 'x.multisample'");
            context.addWarning("GIG", "Dimension collapsed");
            context.addWarning("GIG", "Dimension collapsed");
            context.addWarning("GIG", "Second");
            // failWithError returns false itself, so an importer can report and leave in one
            // return statement.
            result = context.failWithError("GIG Import Error", "Broken");
        });
    EXPECT_FALSE(result);
    // One message opens the status with 1 and the text, one closes it with 0 and an empty text. A
    // second closing message would fail the count.
    const auto status = rig.client.withId(longOperationId);
    ASSERT_EQ(status.size(), 2u);
    EXPECT_EQ(status[0].object,
              (tao::json::value::array({1, "Loading Multisample 'x.multisample'"})));
    EXPECT_EQ(status[1].object, (tao::json::value::array({0, ""})));
    // The error comes before the warnings. The repeated warning is listed once, and the rest are
    // joined by semicolons, each with its format in front.
    EXPECT_EQ(rig.titles(), (std::vector<std::string>{"GIG Import Error", "Import Warnings"}));
    EXPECT_EQ(rig.messages()[1], "GIG: Dimension collapsed; GIG: Second");
}

// The group index is checked at both ends: with one group, 1 is the first index past the end and
// -1 lies before the start. A refused zone must be neither recorded in zonesAdded nor put into the
// existing group.
TEST_F(HarnessTest, ZoneForAGroupThatDoesNotExistIsRefused)
{
    std::lock_guard guard(e.engineMutex);
    ImportContext context(e, "Importing");
    context.addGroup("");
    EXPECT_THROW(context.addZone(1, newZone(e)), KLVNError);
    EXPECT_THROW(context.addZone(-1, newZone(e)), KLVNError);
    EXPECT_TRUE(context.zonesAdded.empty());
    EXPECT_TRUE(context.part.groups[0]->zones.empty());
}

// An exception out of an import (a refused zone, a file error, the zone bound) takes back the
// groups and zones it added, here to a new group and to a group the part had.
TEST_F(HarnessTest, AnImportLeftByAnExceptionLeavesThePartAsItWas)
{
    // This import finishes, so its group and zone belong to the part and must not be touched by
    // the roll back of the next one.
    rig.call(
        [&]
        {
            ImportContext first(e, "Importing");
            first.addZone(first.addGroup("Kept"), newZone(e));
            EXPECT_TRUE(first.finish());
        });
    // The address is kept, not just the name, so the test also fails if the part were rebuilt with
    // an equal but new zone. Other code may still hold pointers to it.
    auto* keptZone = rig.part(0).groups.at(0)->zones.at(0).get();
    rig.call(
        [&]
        {
            try
            {
                // The context is made inside the try block, so its destructor runs while the
                // exception unwinds, before the handler is entered.
                ImportContext context(e, "Importing");
                context.addZone(context.addGroup("Gone"), newZone(e));
                // A zone in the group that was there before: taking back the new group alone would
                // leave this one behind.
                context.addZone(0, newZone(e));
                context.addZone(7, newZone(e)); // no such group: throws
            }
            catch (const KLVNError&)
            {
            }
        });
    ASSERT_EQ(rig.part(0).groups.size(), 1u);
    EXPECT_EQ(rig.part(0).groups[0]->name, "Kept");
    ASSERT_EQ(rig.part(0).groups[0]->zones.size(), 1u);
    EXPECT_EQ(rig.part(0).groups[0]->zones[0].get(), keptZone);
}

// Candidates are tried in order, each as given and then with each suffix added. A file that exists
// but does not load does not end the search.
TEST_F(HarnessTest, FindAndLoadSampleTriesEachCandidateThenItsSuffixes)
{
    const auto dir = rig.file("samples");
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "c");
    fs::create_directories(dir / "d" / "b"); // a folder is never a sample
    std::ofstream(dir / "a" / "b") << "not a sample";
    writeSineWav(dir / "c" / "b.wav", 440.0, 480);
    writeSineWav(dir / "d" / "b.flac", 440.0, 480); // wrong contents for its name: not loadable

    std::optional<SampleID> found;
    std::optional<SampleID> none;
    rig.call(
        [&]
        {
            ImportContext context(e, "Importing");
            // In turn: a/b exists but holds no audio, and has no version with a suffix; d/b is a
            // folder, and d/b.flac holds WAV data; c/b does not exist, but c/b.wav loads. An early
            // stop at the first existing path would give nothing.
            found = context.findAndLoadSample({dir / "a" / "b", dir / "d" / "b", dir / "c" / "b"},
                                              {".wav", ".flac"});
            // With no candidate found the result is an empty optional, not an exception, so the
            // importer can decide what to do about the missing sample.
            none = context.findAndLoadSample({dir / "x"}, {".wav"});
        });
    ASSERT_TRUE(found);
    EXPECT_FALSE(none);
    const auto s = e.sampleManager->getSample(*found);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->path, dir / "c" / "b.wav");
}

// ---- Setters
// -------------------------------------------------------------------------------------

struct SetterTest : HarnessTest
{
    // The members are built in the order of their declaration, lock first, and destroyed in
    // reverse, so the engine is locked for the context's whole life. The zone is never added to a
    // part; the setters work on it directly.
    SetterTest() : guard(e.engineMutex), context(e, "Importing"), zone(newZone(e)) {}
    std::unique_lock<std::mutex> guard;
    ImportContext context;
    std::unique_ptr<engine::Zone> zone;

    // Misuse of a setter, such as a missing required value, is reported under this title. The
    // messages add up over a test, so the count covers the test so far.
    std::size_t softwareErrors()
    {
        std::size_t n{0};
        for (const auto& t : rig.titles())
            n += t == "Software Error";
        return n;
    }
};

TEST_F(SetterTest, MappingWritesEveryValueWithItsDefault)
{
    // Values other than the defaults go in first, to show that the setter overwrites fields the
    // caller left out and does not keep what was there.
    zone->mapping.pitchOffset = 5.f;
    zone->mapping.velocityRange.velStart = 40;
    importZoneMapping(*zone, context, {.rootKey = 60});
    const auto& m = zone->mapping;
    EXPECT_EQ(m.rootKey, 60);
    EXPECT_EQ(m.keyboardRange.keyStart, 60);
    // Without a key range the zone gets the root key and the one above it: root 60 gives 60..61.
    EXPECT_EQ(m.keyboardRange.keyEnd, 61);
    EXPECT_EQ(m.velocityRange.velStart, 0);
    EXPECT_EQ(m.velocityRange.velEnd, 127);
    EXPECT_EQ(m.keyboardRange.fadeStart + m.keyboardRange.fadeEnd + m.velocityRange.fadeStart +
                  m.velocityRange.fadeEnd,
              0);
    EXPECT_FLOAT_EQ(m.tracking, 1.f);
    EXPECT_FLOAT_EQ(m.pitchOffset, 0.f);

    // Both ranges are given the wrong way round and must be stored in order: keys 72..60 become
    // 60..72, velocities 100..20 become 20..100.
    importZoneMapping(*zone, context,
                      {.rootKey = 64,
                       .keyStart = 72,
                       .keyEnd = 60,
                       .velStart = 100,
                       .velEnd = 20,
                       .pitchKeytrack = 0.5f,
                       .tune = -0.25f});
    EXPECT_EQ(m.keyboardRange.keyStart, 60);
    EXPECT_EQ(m.keyboardRange.keyEnd, 72);
    EXPECT_EQ(m.velocityRange.velStart, 20);
    EXPECT_EQ(m.velocityRange.velEnd, 100);
    EXPECT_FLOAT_EQ(m.tracking, 0.5f);
    EXPECT_FLOAT_EQ(m.pitchOffset, -0.25f);

    // A key beyond 8 bits is kept, not wrapped.
    importZoneMapping(*zone, context, {.rootKey = 300});
    // Stored in 8 bits, 300 would turn into 44 and look like a valid key. It is kept here so that
    // clampImportedValues can later bring it to 127.
    EXPECT_EQ(m.rootKey, 300);

    // The root key is the one required value. Without it the whole call is refused, so the start
    // key of 10 must not be written either; comparing the bytes covers each member of the mapping.
    const auto before = zone->mapping;
    importZoneMapping(*zone, context, {.keyStart = 10});
    EXPECT_EQ(std::memcmp(&before, &zone->mapping, sizeof before), 0);
    EXPECT_EQ(softwareErrors(), 1u);
    EXPECT_EQ(rig.messages().back(), "importZoneMapping: rootKey is required");
}

TEST_F(SetterTest, EnvelopeTimesLastWhatTheImportAsked)
{
    // The engine's time scale: a stored value v lasts e^(v * 9.4335641860962 + 0.693147) - 2 ms.
    const auto lastsMs = [](float v)
    { return std::exp(v * 9.4335641860962 + 0.6931471824646) - 2.0; };
    // Worked for 0.1 s: the stored value is (ln(100 + 2) - 0.693147) / 9.43356, about 0.4168, and
    // the function above turns that back into 100 ms. The tolerance is relative, one part in ten
    // thousand, so the shortest time is checked as strictly as the longest.
    for (const double seconds : {0.0009765625, 0.002, 0.1, 1.5, 24.0})
    {
        importZoneEnvelope(*zone, context, 1, {.attack = static_cast<float>(seconds)});
        EXPECT_NEAR(lastsMs(zone->egStorage[1].attack), seconds * 1000.0, seconds * 1000.0 * 1e-4)
            << seconds;
    }
    struct Case
    {
        float seconds;
        float stored;
    };
    // The scale covers 0 to 25 s, as e^(9.43356 + 0.693147) - 2 is 25000 ms. Zero and negative
    // times are stored as 0 and longer ones as 1.
    for (const auto& c : {Case{0.f, 0.f}, Case{-3.f, 0.f}, Case{100.f, 1.f}, Case{1e9f, 1.f}})
    {
        importZoneEnvelope(*zone, context, 0, {.decay = c.seconds});
        EXPECT_EQ(zone->egStorage[0].decay, c.stored) << c.seconds;
    }
    // Just inside the top of the scale: 24.99 s is stored as about 0.99996, so it must not be
    // rounded up to the limit.
    importZoneEnvelope(*zone, context, 0, {.attack = 24.99f});
    EXPECT_LT(zone->egStorage[0].attack, 1.f);
    EXPECT_GT(zone->egStorage[0].attack, 0.9999f);

    // Only the set fields change; sustain and shapes are written as given.
    auto eg = zone->egStorage[2];
    // On success the setter returns the index of the envelope it wrote. The whole storage is then
    // compared with a copy in which two members were changed by hand, so a write to another member
    // would show.
    EXPECT_EQ(importZoneEnvelope(*zone, context, 2, {.sustain = 0.25f, .releaseShape = -0.5f}), 2);
    eg.sustain = 0.25f;
    eg.rShape = -0.5f;
    EXPECT_EQ(zone->egStorage[2], eg);
    // An envelope index the zone does not have is answered with -1.
    EXPECT_EQ(importZoneEnvelope(*zone, context, 5, {.attack = 1.f}), -1);
}

// Values beyond their fields, as a hostile file gives them, are brought into the ranges an edit
// keeps to: the metadata rows' ranges, the processor descriptions', finite row depths.
TEST_F(SetterTest, ImportedValuesAreClampedIntoTheRangesOfTheirFields)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    zone->egStorage[0].sustain = 1e30f;
    zone->egStorage[0].attack = -inf;
    zone->egStorage[1].aShape = nan;
    zone->mapping.amplitude = 720.f;
    zone->mapping.pan = -inf;
    zone->mapping.velocitySens = nan; // no metadata row: only made finite
    zone->mapping.rootKey = 300;
    zone->outputInfo.amplitude = 1e20f;
    zone->variantData.variants[0].pitchOffset = -1e9f;
    zone->modulatorStorage[0].rate = inf;
    // The filter has to be in place before the clamp, because the permitted range of its
    // parameters comes from the description of the processor in that slot.
    importZoneFilter(*zone, context, 0, {.type = 3, .cutoff = 1e30f, .resonance = nan});
    const auto& cutoff = zone->processorDescription[0].floatControlDescriptions[0];
    zone->routingTable.routes[0].depth = inf;
    zone->routingTable.routes[1].depth = -1.25f; // typed depths may pass -1
    zone->routingTable.routes[2].depth = 1e30f;

    clampImportedValues(*zone);
    // Two rules are told apart here. A finite value out of range goes to the nearest end, as 720
    // goes to 36, while one that is not finite has no meaningful nearest end and takes the value
    // of a fresh zone: a pan of -inf becomes the default, not hard left.
    const engine::Zone fresh;
    EXPECT_EQ(zone->egStorage[0].sustain, 1.f);
    EXPECT_EQ(zone->egStorage[0].attack, fresh.egStorage[0].attack);
    EXPECT_EQ(zone->egStorage[1].aShape, fresh.egStorage[1].aShape);
    EXPECT_EQ(zone->mapping.amplitude, 36.f);
    EXPECT_EQ(zone->mapping.pan, fresh.mapping.pan);
    EXPECT_EQ(zone->mapping.velocitySens, fresh.mapping.velocitySens);
    EXPECT_EQ(zone->mapping.rootKey, 127);
    EXPECT_LE(zone->outputInfo.amplitude, 2.f);
    EXPECT_EQ(zone->variantData.variants[0].pitchOffset, -36.f);
    EXPECT_TRUE(std::isfinite(zone->modulatorStorage[0].rate));
    EXPECT_EQ(zone->processorStorage[0].floatParams[0], cutoff.maximum);
    EXPECT_TRUE(std::isfinite(zone->processorStorage[0].floatParams[2]));
    EXPECT_EQ(zone->routingTable.routes[0].depth, 0.f);
    EXPECT_EQ(zone->routingTable.routes[1].depth, -1.25f);
    // Row depths have a wide limit of their own: 1e30 stops at 1000, an infinite depth becomes 0,
    // and the -1.25 of row 1 passes unchanged.
    EXPECT_EQ(zone->routingTable.routes[2].depth, 1000.f);
}

// Unlike the mapping setter, this one leaves fields the caller did not set as they are, so an
// importer can write the sample bounds and the loop in separate calls. It does not switch the
// variant on either.
TEST_F(SetterTest, VariantTakesOnlyTheSetLoopFields)
{
    auto& v = zone->variantData.variants[3];
    v.startSample = 10;
    v.endSample = 900;
    v.loopDirection = 1;
    importZoneVariant(*zone, context, 3,
                      {.loopMode = 2, .startLoop = 100, .endLoop = 800, .loopActive = true});
    EXPECT_EQ(v.loopMode, 2);
    EXPECT_EQ(v.loopDirection, 1);
    EXPECT_EQ(v.startLoop, 100);
    EXPECT_EQ(v.endLoop, 800);
    EXPECT_TRUE(v.loopActive);
    EXPECT_EQ(v.startSample, 10);
    EXPECT_EQ(v.endSample, 900);
    EXPECT_FALSE(v.active);
}

// The table gives, for each imported filter type, the processor, its mode and slope, and whether
// it is silent. Type 0 and types outside 1..20, here 21 and -4, still set up processor 1, but with
// a mix of 0 so that it changes nothing.
TEST_F(SetterTest, FilterKindsChooseProcessorModeAndSlope)
{
    struct Case
    {
        int type;
        int processor;
        int mode;
        int slope;
        bool bypassed;
    };
    const std::vector<Case> cases{
        {0, 1, 0, 0, true},    {1, 1, 0, 0, false},  {2, 1, 0, 0, false},  {3, 5, 0, 1, false},
        {4, 5, 0, 1, false},   {5, 5, 0, 1, false},  {6, 5, 0, 1, false},  {7, 1, 1, 0, false},
        {8, 1, 1, 0, false},   {9, 5, 1, 1, false},  {10, 5, 1, 1, false}, {11, 5, 1, 1, false},
        {12, 5, 1, 1, false},  {13, 1, 2, 0, false}, {14, 1, 2, 0, false}, {15, 5, 2, 1, false},
        {16, 1, 3, 0, false},  {17, 5, 3, 1, false}, {18, 1, 4, 0, false}, {19, 1, 5, 0, false},
        {20, 15, 0, 0, false}, {21, 1, 0, 0, true},  {-4, 1, 0, 0, true}};
    for (const auto& c : cases)
    {
        // The slots 0 to 3 are used in turn, type 6 going to slot 2 and -4 to slot 0. Each slot is
        // thus written several times, so a mode, slope or mix left over from an earlier type would
        // fail the checks.
        const int slot = (c.type & 3);
        const auto [usedSlot, type] = importZoneFilter(
            *zone, context, slot, {.type = c.type, .cutoff = 12.f, .resonance = 0.7f});
        const auto& s = zone->processorStorage[static_cast<std::size_t>(slot)];
        EXPECT_EQ(usedSlot, slot) << c.type;
        EXPECT_EQ(type, c.processor) << c.type;
        EXPECT_EQ(s.type, c.processor) << c.type;
        EXPECT_EQ(s.intParams[1], c.mode) << c.type;
        EXPECT_EQ(s.intParams[2], c.slope) << c.type;
        EXPECT_FLOAT_EQ(s.floatParams[0], 12.f) << c.type;
        EXPECT_FLOAT_EQ(s.floatParams[2], 0.7f) << c.type;
        if (c.bypassed)
            EXPECT_EQ(s.mix, 0.f) << c.type;
        else
            EXPECT_FLOAT_EQ(s.mix, dsp::processor::getProcessorDefaultMix(c.processor)) << c.type;
    }
    // Ties the bare number 5 in the table to a processor's saved name, so a renumbering of the
    // processors is noticed here.
    EXPECT_EQ(dsp::processor::getProcessorStreamingName(5), "dorvelclassic");

    const auto before = zone->processorStorage[0];
    // Zero is a valid type, so a missing one is refused rather than read as 0: the slot in the
    // answer is -1 and the slot in use keeps its processor.
    EXPECT_EQ(importZoneFilter(*zone, context, 0, {.cutoff = 3.f}), (std::pair<int, int>{-1, 0}));
    EXPECT_EQ(zone->processorStorage[0].type, before.type);
    EXPECT_EQ(rig.messages().back(), "importZoneFilter: type is required");
}

// Zones after the first take a filter slot the import built once; each must end as a direct
// retype of its own leaves it, and a zone with a row already aimed somewhere is retyped itself.
TEST_F(SetterTest, EveryZoneOfAnImportGetsTheFilterADirectRetypeGives)
{
    // Compares what a retype sets in one slot: the storage, the remembered key tracking and parts
    // of the description. The description counts because the clamp takes its ranges from there.
    const auto same = [](const engine::Zone& a, const engine::Zone& b, std::size_t s)
    {
        const auto &x = a.processorStorage[s], &y = b.processorStorage[s];
        const auto &dx = a.processorDescription[s], &dy = b.processorDescription[s];
        return x.type == y.type && x.mix == y.mix && x.floatParams == y.floatParams &&
               x.intParams == y.intParams && x.isKeytracked == y.isKeytracked &&
               x.streamingVersion == y.streamingVersion &&
               a.previousIsKeytracked[s] == b.previousIsKeytracked[s] &&
               dx.typeDisplayName == dy.typeDisplayName && dx.numFloatParams == dy.numFloatParams &&
               dx.floatControlDescriptions[0].name == dy.floatControlDescriptions[0].name &&
               dx.floatControlDescriptions[0].maximum == dy.floatControlDescriptions[0].maximum;
    };
    // By the table above these kinds use processors 1, 5 and 15. The context is the same for all
    // three, so a slot built for one kind must not be handed out for another.
    for (const int kind : {2, 4, 20})
    {
        auto direct = newZone(e);
        // The first zone with this kind, for which the context builds the slot that later zones
        // can take.
        importZoneFilter(*zone, context, 1, {.type = kind});
        for (int copy = 0; copy < 2; ++copy)
        {
            auto later = newZone(e);
            // On the second pass a routing row already points into slot 1, which is the case where
            // the zone has to be retyped itself instead of taking the ready slot.
            if (copy == 1)
                later->routingTable.routes[3].target = modulation::shared::TargetIdentifier{
                    fourCharCode("proc"), fourCharCode("fp0"), 1};
            importZoneFilter(*later, context, 1, {.type = kind});
            const auto processor = later->processorStorage[1].type;
            direct->setProcessorType(1, processor);
            // A plain retype knows nothing of the imported kind, so mode and slope are copied over
            // from the imported zone. The comparison therefore proves nothing about these two; the
            // table test does.
            direct->processorStorage[1].intParams[1] = later->processorStorage[1].intParams[1];
            direct->processorStorage[1].intParams[2] = later->processorStorage[1].intParams[2];
            // Without this, two slots that both stayed empty would count as equal.
            EXPECT_NE(processor, 0) << kind;
            EXPECT_TRUE(same(*later, *direct, 1)) << kind << " " << copy;
            // Only the requested slot may be replaced; its neighbour must still be empty.
            EXPECT_EQ(later->processorDescription[0].typeDisplayName, "None") << kind;
            direct = newZone(e);
        }
        zone = newZone(e);
    }
}

// The shape is the required value here. With it the setter returns the index it wrote, and without
// it -1, although a rate was given.
TEST_F(SetterTest, LfoNeedsAShape)
{
    EXPECT_EQ(importZoneLFO(*zone, context, 2, {.shape = 3, .rate = 1.5f}), 2);
    EXPECT_EQ(zone->modulatorStorage[2].modulatorShape,
              modulation::ModulatorStorage::ModulatorShape::ltri);
    EXPECT_FLOAT_EQ(zone->modulatorStorage[2].rate, 1.5f);
    EXPECT_EQ(importZoneLFO(*zone, context, 1, {.rate = 2.f}), -1);
    EXPECT_EQ(rig.messages().back(), "importZoneLFO: shape is required");
}

// Routes fill the free rows from the first one on. The source and target numbers are turned into
// engine identifiers, and the depth is scaled from the unit of the import to a fraction of the
// target's range.
TEST_F(SetterTest, RoutesResolveSourcesAndTargetsAndScaleTheirDepth)
{
    using modulation::shared::SourceIdentifier;
    using modulation::shared::TargetIdentifier;
    // The first three members are what the importer passes, the last three what the row must then
    // hold.
    struct Case
    {
        ImportedSource source;
        ImportedTarget target;
        float depth;
        SourceIdentifier src;
        TargetIdentifier tgt;
        float rowDepth;
    };
    const auto S = [](const char* g, const char* t, std::uint32_t i) {
        return SourceIdentifier{fourCharCode(g), fourCharCode(t), i};
    };
    const auto T = [](const char* g, const char* t, std::uint32_t i) {
        return TargetIdentifier{fourCharCode(g), fourCharCode(t), i};
    };
    // The divisor depends on the target: 72 for the level, so 72 gives 1; 130 for the filter's
    // first parameter, so 13 gives 0.1; 192 for the pitch; 2 for the pan. Envelope and resonance
    // depths stay as given. The pair {1, 7} and {2, 0, 9} resolves to empty identifiers, which is
    // no error and still uses up a row.
    const std::vector<Case> cases{
        {{3, 0}, {4, 0, 0}, 72.f, S("zmid", "velo", 0), T("zmap", "ampl", 0), 1.f},
        {{0, 2}, filterTarget(0, 0), 13.f, S("znlf", "outp", 2), T("proc", "fp 0", 0), 0.1f},
        {{1, 1}, filterTarget(2, 1), 0.5f, S("zneg", "eg2 ", 0), T("proc", "fp 2", 2), 0.5f},
        {{2, 74}, {0, 0, 0}, 12.f, S("zncc", "m1cc", 74), T("zmap", "ptof", 0), 12.f / 192.f},
        {{9, 0}, {3, 0, 0}, 1.f, S("zmid", "ktrk", 0), T("zmap", "pan ", 0), 0.5f},
        {{8, 0}, {2, 1, 3}, 0.25f, S("zmid", "pb11", 0), T("envg", "dcay", 1), 0.25f},
        {{1, 7}, {2, 0, 9}, 1.f, SourceIdentifier{}, TargetIdentifier{}, 1.f},
        {{7, 0}, {1, 3, 1}, 26.f, S("zmid", "modw", 0), T("proc", "fp 1", 3), 0.2f},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        const auto& c = cases[i];
        const int row = addImportedModRoute(
            *zone, context, {.source = c.source, .target = c.target, .depth = c.depth});
        // The loop goes on to read row i, so a route placed elsewhere must stop the test here.
        ASSERT_EQ(row, static_cast<int>(i));
        const auto& r = zone->routingTable.routes[i];
        EXPECT_EQ(r.source, c.src) << i;
        EXPECT_EQ(r.target, c.tgt) << i;
        EXPECT_FLOAT_EQ(r.depth, c.rowDepth) << i;
        EXPECT_FALSE(r.sourceVia) << i;
        EXPECT_TRUE(r.active) << i;
    }
    // Checked before the bad routes below, whose own reports would add to this count.
    EXPECT_EQ(softwareErrors(), 0u);

    // A bad source leaves the row free; a bad via drops only the via.
    EXPECT_EQ(addImportedModRoute(*zone, context, {.source = {2, 200}, .target = {4, 0, 0}}), -1);
    EXPECT_EQ(rig.messages().back(), "addImportedModRoute: could not resolve source");
    EXPECT_EQ(addImportedModRoute(*zone, context, {.source = {12, 0}, .target = {4, 0, 0}}), -1);
    // The eight cases filled rows 0 to 7, so row 8 is the next free one and must still equal a new
    // row after two refusals.
    EXPECT_EQ(zone->routingTable.routes[8], decltype(zone->routingTable)::Routing{});
    // This route lands in row 8, which shows that the refused ones used none. The route is kept
    // without its via, and the curve and the inactive state still arrive.
    const int viaRow = addImportedModRoute(*zone, context,
                                           {.source = {3, 0},
                                            .via = ImportedSource{2, 200},
                                            .curve = 7,
                                            .target = {4, 0, 0},
                                            .depth = 36.f,
                                            .active = false});
    EXPECT_EQ(viaRow, 8);
    EXPECT_EQ(rig.messages().back(), "addImportedModRoute: could not resolve via");
    EXPECT_FALSE(zone->routingTable.routes[8].sourceVia);
    EXPECT_EQ(zone->routingTable.routes[8].curve, 7u);
    EXPECT_FALSE(zone->routingTable.routes[8].active);

    // Adds the same route until no row is left. The loop ends only because a full table is
    // answered with a negative number rather than by overwriting a row.
    while (
        addImportedModRoute(
            *zone, context,
            {.source = {3, 0}, .via = ImportedSource{7, 0}, .target = {0, 0, 0}, .depth = 1.f}) >=
        0)
    {
    }
    // Row 17 was filled by the loop, so its via shows that a valid second source is resolved like
    // a first one.
    EXPECT_EQ(zone->routingTable.routes[17].sourceVia, S("zmid", "modw", 0));
    EXPECT_EQ(rig.messages().back(), "addImportedModRoute: no free routing row available");
}
} // namespace

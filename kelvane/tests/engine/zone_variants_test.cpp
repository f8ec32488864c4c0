/*
 * Exercises a zone's variant slots without an engine or audio: which variant plays next, how
 * markers and loop regions are clamped, how slots shift on insert and delete, and how mode numbers
 * map to text. The helpers build zones by writing variant records and sample pointers directly,
 * and both halves of a slot must agree for the zone to act on it. Picks depend on state kept in
 * the zone and in the random generator, so the order of calls within a test matters. Fixed seeds
 * make the random tests repeatable, and comparing the generator's state shows whether a number was
 * drawn.
 */
#include "engine/Zone.h"
#include "sample/Sample.h"

#include <nxa/basic_blocks/dsp/RNG.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace
{
using klvn::SampleID;
using klvn::engine::Zone;
using klvn::sample::Sample;
using nxa::basic_blocks::dsp::RNG;
using Variant = Zone::SingleVariant;

// Added to an ordinary frame position, these extremes overflow a signed 64-bit sum, so they show
// that limits are applied without forming such a sum.
constexpr int64_t i64max = std::numeric_limits<int64_t>::max();
constexpr int64_t i64min = std::numeric_limits<int64_t>::min();

// Variant playback modes.
constexpr int16_t frr{0}, truerand{1}, truenorep{2}, randcyc{3}, unison{4};

// Gives a 32-character identity that differs in its last character: 0 ends in 'a', 9 in 'j'. The
// copy includes the terminator, 33 bytes in all, so the md5 buffer must hold at least that many.
SampleID idFor(int n)
{
    SampleID id;
    const std::string text = std::string(31, '0') + static_cast<char>('a' + n);
    std::memcpy(id.md5.data(), text.c_str(), text.size() + 1);
    return id;
}

// Sets just the length, the missing flag and the loop the sample states. No audio is filled in,
// which is enough because marker and region limits are worked out from frame counts.
std::shared_ptr<Sample> makeSample(uint32_t frames, bool loop = false, uint32_t loopStart = 0,
                                   uint32_t loopEnd = 0, bool missing = false)
{
    auto s = std::make_shared<Sample>();
    s->frameCount = frames;
    s->isMissing = missing;
    s->meta.loopPresent = loop;
    s->meta.loopStart = loopStart;
    s->meta.loopEnd = loopEnd;
    return s;
}

/// A variant that plays the whole of a sample of `frames` frames.
Variant wholeSample(int n, int64_t frames)
{
    // The loop fields keep their defaults: no active loop, with loop start and end at -1, which
    // the region action table relies on. The number n affects the identity alone.
    Variant v;
    v.active = true;
    v.sampleID = idFor(n);
    v.startSample = 0;
    v.endSample = frames;
    return v;
}

/// A zone whose first `count` variants are active, each with its own sample of `frames` frames.
void fill(Zone& z, int count, uint32_t frames = 100)
{
    // Writes the first count slots and nothing else. The playback mode, the last played variant
    // and any random cycle in progress survive a second call, which the refill test below depends
    // on. A zone has 16 slots, so count must not exceed 16.
    for (int i = 0; i < count; ++i)
    {
        z.variantData.variants[static_cast<std::size_t>(i)] = wholeSample(i, frames);
        z.samplePointers[static_cast<std::size_t>(i)] = makeSample(frames);
    }
}

/// The fields markers and region actions touch.
auto regionOf(const Variant& v)
{
    // Identity and amplitude are left out, so two variants with different samples compare equal
    // when their regions match.
    return std::tuple(v.active, v.startSample, v.endSample, v.startLoop, v.endLoop, v.loopActive,
                      v.loopFade, v.loopMode, v.loopDirection, v.loopCountWhenCounted, v.loopCurve);
}

// Each pick advances the zone, so a second call carries on where the first stopped instead of
// starting a new sequence.
std::vector<int> picks(Zone& z, RNG& rng, int n)
{
    std::vector<int> out;
    for (int i = 0; i < n; ++i)
        out.push_back(z.pickNextVariant(rng));
    return out;
}

// ---- Choosing the variant
// ------------------------------------------------------------------------

TEST(VariantPick, EmptyAndSingleZones)
{
    RNG rng;
    Zone empty;
    // With nothing to play the result is -1, and the last played variant stays at -1 too, so an
    // empty pick leaves no trace for the next one.
    EXPECT_EQ(empty.pickNextVariant(rng), -1);
    EXPECT_EQ(empty.lastPlayedVariant, -1);

    Zone single;
    fill(single, 1);
    single.variantData.variantPlaybackMode = truerand;
    EXPECT_EQ(picks(single, rng, 3), (std::vector<int>{0, 0, 0}));
    // A fresh generator has state 1. Finding it unchanged shows that a single variant is chosen
    // without a draw, even in true random mode.
    EXPECT_EQ(rng.state, 1u);
}

TEST(VariantPick, RoundRobinAndUnison)
{
    RNG rng;
    Zone z;
    fill(z, 3);
    // Seven picks over three variants wrap twice, and the seventh lands on 6 % 3 = 0, which is
    // then remembered as the last played.
    EXPECT_EQ(picks(z, rng, 7), (std::vector<int>{0, 1, 2, 0, 1, 2, 0}));
    EXPECT_EQ(z.lastPlayedVariant, 0);

    z.variantData.variantPlaybackMode = unison;
    EXPECT_EQ(picks(z, rng, 3), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(rng.state, 1u); // neither mode draws
}

TEST(VariantPick, TwoVariantsAlternateWithoutDrawingExceptInTrueRandom)
{
    // Mode 9 is no known mode, yet two variants still alternate in it. With three variants an
    // unknown mode repeats the last one instead, as a later test shows, so the two-variant case
    // has to be decided before the mode is looked at.
    for (int16_t mode : {frr, truenorep, randcyc, int16_t{9}})
    {
        RNG rng;
        rng.seed(777);
        Zone z;
        fill(z, 2);
        z.variantData.variantPlaybackMode = mode;
        EXPECT_EQ(picks(z, rng, 5), (std::vector<int>{0, 1, 0, 1, 0})) << mode;
        EXPECT_EQ(rng.state, RNG::stateFromSeed(777)) << mode;
    }
    RNG rng;
    rng.seed(777);
    Zone z;
    fill(z, 2);
    z.variantData.variantPlaybackMode = truerand;
    // 64 picks are enough for both variants to turn up with this seed, while the changed state
    // proves that true random does draw for two variants.
    const auto seen = picks(z, rng, 64);
    EXPECT_NE(rng.state, RNG::stateFromSeed(777));
    EXPECT_EQ(std::set<int>(seen.begin(), seen.end()), (std::set<int>{0, 1}));
}

TEST(VariantPick, OnlyTheLeadingRunOfActiveVariantsTakesPart)
{
    RNG rng;
    rng.seed(5);
    Zone z;
    fill(z, 4);
    // Variant 3 stays active behind the gap. The count is 2 and not 3, because counting stops at
    // the first inactive slot.
    z.variantData.variants[2].active = false;
    EXPECT_EQ(z.activeVariantCount(), 2);
    EXPECT_EQ(picks(z, rng, 4), (std::vector<int>{0, 1, 0, 1}));
    // Repeated in true random mode, as a draw over all 16 slots or over all active ones could
    // return 3.
    z.variantData.variantPlaybackMode = truerand;
    const auto seen = picks(z, rng, 200);
    EXPECT_EQ(std::set<int>(seen.begin(), seen.end()), (std::set<int>{0, 1}));
}

TEST(VariantPick, RandomModesStayInRangeAndNoRepeatNeverRepeats)
{
    RNG rng;
    rng.seed(20261217);
    Zone z;
    fill(z, 4);
    z.variantData.variantPlaybackMode = truerand;
    auto seen = picks(z, rng, 400);
    EXPECT_EQ(std::set<int>(seen.begin(), seen.end()), (std::set<int>{0, 1, 2, 3}));
    EXPECT_TRUE(std::adjacent_find(seen.begin(), seen.end()) != seen.end())
        << "true random repeats now and then";

    // Read before the mode changes, since the next picks overwrite it. The no-repeat rule looks at
    // the last played variant whichever mode chose it, so it also holds across the switch.
    const int lastRandom = z.lastPlayedVariant;
    z.variantData.variantPlaybackMode = truenorep;
    seen = picks(z, rng, 400);
    EXPECT_EQ(std::set<int>(seen.begin(), seen.end()), (std::set<int>{0, 1, 2, 3}));
    EXPECT_TRUE(std::adjacent_find(seen.begin(), seen.end()) == seen.end());
    EXPECT_NE(seen.front(), lastRandom) << "the first pick differs from the one before it too";
}

TEST(VariantPick, RandomCyclesArePermutationsThatNeverRestartWithTheLastVariant)
{
    // Counts start at 3 because two variants simply alternate, and 16 fills the zone's slots
    // completely.
    for (int count : {3, 4, 7, 16})
    {
        RNG rng;
        rng.seed(static_cast<uint64_t>(count) * 1000 + 1);
        Zone z;
        fill(z, count);
        z.variantData.variantPlaybackMode = randcyc;
        std::set<std::vector<int>> orders;
        // -1 matches no variant, so the first cycle may begin with any of them.
        int previousLast = -1;
        for (int cycle = 0; cycle < 100; ++cycle)
        {
            // Taking exactly count picks from a fresh zone keeps this window aligned with the
            // zone's cycles. One extra pick anywhere would make the window straddle two cycles and
            // break the permutation check.
            const auto c = picks(z, rng, count);
            auto sorted = c;
            std::sort(sorted.begin(), sorted.end());
            for (int i = 0; i < count; ++i)
                ASSERT_EQ(sorted[static_cast<std::size_t>(i)], i) << "count " << count;
            // After a cycle such as 2, 0, 1 the next may not begin with 1, otherwise the same
            // variant would play twice in a row across the boundary.
            ASSERT_NE(c.front(), previousLast) << "count " << count << " cycle " << cycle;
            previousLast = c.back();
            orders.insert(c);
        }
        // A fixed order such as 0, 1, 2 would pass both checks above, so at least two different
        // orders must appear in the 100 cycles.
        EXPECT_GT(orders.size(), 1u) << "cycles are shuffled, count " << count;
    }
}

TEST(VariantPick, RandomCycleRefillsWhenTheVariantCountChanges)
{
    RNG rng;
    rng.seed(99);
    Zone z;
    fill(z, 4);
    z.variantData.variantPlaybackMode = randcyc;
    picks(z, rng, 2); // half a cycle of four
    // Two variants of the old cycle are still unplayed here. The changed count discards them and
    // starts a full cycle of five, so the next five picks hold each of 0 to 4 once, including the
    // new variant 4.
    fill(z, 5);
    auto c = picks(z, rng, 5);
    std::sort(c.begin(), c.end());
    EXPECT_EQ(c, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(VariantPick, UnknownModeKeepsTheLastVariant)
{
    RNG rng;
    Zone z;
    fill(z, 3);
    picks(z, rng, 2); // 0, 1
    z.variantData.variantPlaybackMode = 5;
    // The last pick was 1 and stays so. Mode 5 is one past unison, the highest known mode, and
    // causes neither a step nor a draw.
    EXPECT_EQ(picks(z, rng, 3), (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(rng.state, 1u);
}

// ---- Markers
// ---------------------------------------------------------------------------------------

TEST(VariantMarker, MovesAreKeptInsideTheSampleAndClearOfTheOtherMarkers)
{
    constexpr int64_t L = 100;
    const auto variant =
        [](int64_t start, int64_t end, bool loop, int64_t ls, int64_t le, int64_t fade)
    {
        Variant v = wholeSample(0, L);
        v.startSample = start;
        v.endSample = end;
        v.loopActive = loop;
        v.startLoop = ls;
        v.endLoop = le;
        v.loopFade = fade;
        return v;
    };
    struct Case
    {
        const char* what;
        Variant v;
        int32_t marker;
        int64_t delta;
        bool moved;
        int64_t value; // the marker's value afterwards
    };
    // The loop positions are set but the loop is off, so they must not limit the start: it may
    // pass 20 and go up to 84.
    const Variant plain = variant(0, L, false, 20, 80, 0);
    const Variant looped = variant(0, L, true, 20, 80, 0);
    // The crossfade takes the frames just before the loop start, here 10 to 20. So the sample
    // start may go up to 10, the loop start may range from 0 + 10 to 80 - 10 = 70, and the loop
    // end may come down to 20 + 10 = 30.
    const Variant faded = variant(0, L, true, 20, 80, 10);
    // Start and end stay 16 frames apart where there is room: 100 - 16 = 84 for the start, 30 + 16
    // = 46 for the end. In the region 5 to 12 the limit 12 - 16 is negative and becomes 0, so a
    // positive delta moves the start back from 5 to 0. The crossfade takes the smaller of the room
    // before the loop and the loop's length: 20 against 60 gives 20, 50 against 30 gives 30.
    const Case cases[] = {
        {"start stops 16 before the end", plain, 0, 1000, true, 84},
        {"start stops at 0", variant(30, L, false, 20, 80, 0), 0, -1000, true, 0},
        {"start of a short region stays at 0", variant(5, 12, false, 0, 0, 0), 0, 3, true, 0},
        {"start stops before the crossfade", faded, 0, 1000, true, 10},
        {"start at its limit does not move", variant(84, L, false, 20, 80, 0), 0, 1, false, 84},
        {"end stops 16 after a start of 0", plain, 1, -1000, true, 16},
        {"end stops 16 after the start", variant(30, L, false, 20, 80, 0), 1, -1000, true, 46},
        {"end stops at the sample's end", variant(0, 50, false, 20, 80, 0), 1, 1000, true, L},
        {"loop start needs an active loop", plain, 2, 5, false, 20},
        {"loop end needs an active loop", plain, 3, 5, false, 80},
        {"crossfade needs an active loop", plain, 4, 5, false, 0},
        {"loop start stops at the loop end", looped, 2, 1000, true, 80},
        {"loop start stops at the start", looped, 2, -1000, true, 0},
        {"loop start keeps the crossfade inside the loop", faded, 2, 1000, true, 70},
        {"loop start keeps the crossfade after the start", faded, 2, -1000, true, 10},
        {"loop end stops at the loop start", looped, 3, -1000, true, 20},
        {"loop end stops at the sample's end", looped, 3, 1000, true, L},
        {"loop end keeps the crossfade inside the loop", faded, 3, -1000, true, 30},
        {"crossfade is limited by the stretch before the loop", looped, 4, 1000, true, 20},
        {"crossfade is limited by the loop length", variant(0, L, true, 50, 80, 0), 4, 1000, true,
         30},
        {"crossfade is not negative", faded, 4, -1000, true, 0},
        {"no delta", plain, 0, 0, false, 0},
        {"unknown marker", plain, 5, 10, false, 0},
        {"negative marker", plain, -1, 10, false, 0},
        {"huge delta on the start", plain, 0, i64max, true, 84},
        {"huge delta on the end", plain, 1, i64min, true, 16},
        {"huge delta on the loop end", looped, 3, i64max, true, L},
        {"huge delta on the crossfade", faded, 4, i64min, true, 0},
        {"huge stored start", variant(i64max, L, false, 0, 0, 0), 1, -1, false, L},
        // A loop start before the start leaves no room for a crossfade.
        {"huge stored loop", variant(0, L, true, i64min, i64max, i64max), 4, 1, true, 0},
    };
    for (const auto& c : cases)
    {
        auto v = c.v;
        EXPECT_EQ(v.shiftMarker(c.marker, c.delta, L), c.moved) << c.what;
        // The order follows the marker numbers 0 to 4, so a marker can index this array directly.
        // The array of originals below must keep the same order.
        const int64_t fields[] = {v.startSample, v.endSample, v.startLoop, v.endLoop, v.loopFade};
        // An unknown marker has no field of its own, so the start is checked in its place, and the
        // loop below covers the other four.
        const int32_t shown = c.marker >= 0 && c.marker <= 4 ? c.marker : 0;
        EXPECT_EQ(fields[shown], c.value) << c.what;
        // Nothing but the moved marker changes.
        const int64_t original[] = {c.v.startSample, c.v.endSample, c.v.startLoop, c.v.endLoop,
                                    c.v.loopFade};
        for (int i = 0; i < 5; ++i)
            if (i != shown)
            {
                EXPECT_EQ(fields[i], original[i]) << c.what << " field " << i;
            }
    }
}

TEST(VariantMarker, ZoneMovesOneOrEveryVariantThatHoldsASample)
{
    Zone z;
    fill(z, 3);
    // The variant's own end remains at 100, beyond this 50-frame sample, so the two limits differ.
    z.samplePointers[1] = makeSample(50);            // each variant uses its own sample's length
    z.samplePointers[2].reset();                     // active but without a sample
    z.variantData.variants[4] = wholeSample(4, 100); // after the gap at 3
    z.samplePointers[4] = makeSample(100);

    // Single-variant calls are refused in turn for a slot without a sample, an inactive slot, an
    // index just past the end and the largest possible index.
    EXPECT_FALSE(z.shiftVariantMarker(0, 1000, 2, false));
    EXPECT_FALSE(z.shiftVariantMarker(0, 1000, 3, false));
    EXPECT_FALSE(z.shiftVariantMarker(0, 1000, 16, false));
    EXPECT_FALSE(z.shiftVariantMarker(0, 1000, std::numeric_limits<uint64_t>::max(), false));
    // The index is checked even when all variants are to move, so a bad one moves nothing.
    EXPECT_FALSE(z.shiftVariantMarker(0, 1000, 16, true));
    EXPECT_TRUE(z.shiftVariantMarker(0, 1000, 0, false));
    EXPECT_EQ(z.variantData.variants[0].startSample, 84);
    EXPECT_EQ(z.variantData.variants[1].startSample, 0);

    // Variant 0 is already at its limit, but the call still reports true because variant 1 moves.
    EXPECT_TRUE(z.shiftVariantMarker(0, 1000, 0, true));
    EXPECT_EQ(z.variantData.variants[0].startSample, 84);
    // The limit comes from the shorter of the variant's end and its sample: 50 - 16 = 34, not 100
    // - 16 = 84.
    EXPECT_EQ(z.variantData.variants[1].startSample, 34);
    EXPECT_EQ(z.variantData.variants[2].startSample, 0);
    // This slot is active and has a sample, but it lies behind the gap at 3 and takes no part.
    EXPECT_EQ(z.variantData.variants[4].startSample, 0);
    EXPECT_FALSE(z.shiftVariantMarker(0, 1000, 0, true)) << "nothing left to move";
}

// ---- Region actions
// --------------------------------------------------------------------------------

TEST(VariantRegionAction, ActionsOnOneVariant)
{
    constexpr int64_t L = 100;
    const Variant::SampleLoop noLoop{};
    const auto looped = [](int64_t ls, int64_t le, int64_t fade)
    {
        Variant v = wholeSample(0, L);
        v.loopActive = true;
        v.startLoop = ls;
        v.endLoop = le;
        v.loopFade = fade;
        return v;
    };

    // 0: the sample's own loop, widened to 16 frames inside the sample.
    {
        Variant v = wholeSample(0, L);
        // Action 0 reads the loop given as the last argument and not the source variant. The loop
        // 2 to 5 is only 3 frames long, so its start drops to 0 and its end rises to 16.
        EXPECT_TRUE(v.applyRegionAction(v, 0, L, {true, 2, 5}));
        EXPECT_TRUE(v.loopActive);
        EXPECT_EQ(v.startLoop, 0);
        EXPECT_EQ(v.endLoop, 16);
        // The result tells whether something changed, not whether the action was valid.
        EXPECT_FALSE(v.applyRegionAction(v, 0, L, {true, 2, 5})) << "already so";

        Variant tail = wholeSample(0, L);
        // The end is first cut from 200 to 100. That leaves 10 frames from 90, so the start moves
        // back to 84 to make 16.
        EXPECT_TRUE(tail.applyRegionAction(tail, 0, L, {true, 90, 200}));
        EXPECT_EQ(tail.startLoop, 84);
        EXPECT_EQ(tail.endLoop, L);

        // A sample shorter than 16 frames can't hold the minimum, so the loop covers all 10 of its
        // frames.
        Variant tiny = wholeSample(0, 10);
        EXPECT_TRUE(tiny.applyRegionAction(tiny, 0, 10, {true, 3, 4}));
        EXPECT_EQ(tiny.startLoop, 0);
        EXPECT_EQ(tiny.endLoop, 10);

        Variant faded = looped(20, 80, 40); // the crossfade is cut to the room before the loop
        EXPECT_TRUE(faded.applyRegionAction(faded, 0, L, {true, 10, 90}));
        EXPECT_EQ(faded.loopFade, 10);

        Variant none = wholeSample(0, L);
        // A sample that states no loop leaves the variant as it was and doesn't switch an existing
        // setting.
        EXPECT_FALSE(none.applyRegionAction(none, 0, L, noLoop));
        EXPECT_EQ(regionOf(none), regionOf(wholeSample(0, L)));
    }
    // 1: the loop settings of the source.
    {
        Variant source = looped(10, 50, 30);
        source.loopMode = 2;
        source.loopDirection = 1;
        source.loopCountWhenCounted = 3;
        source.loopCurve = 0.5f;
        source.startSample = 7; // not copied
        Variant v = wholeSample(1, L);
        EXPECT_TRUE(v.applyRegionAction(source, 1, L, noLoop));
        EXPECT_TRUE(v.loopActive);
        EXPECT_EQ(v.loopMode, 2);
        EXPECT_EQ(v.loopDirection, 1);
        EXPECT_EQ(v.loopCountWhenCounted, 3);
        EXPECT_EQ(v.loopCurve, 0.5f);
        EXPECT_EQ(v.startLoop, 10);
        EXPECT_EQ(v.endLoop, 50);
        // The source's crossfade of 30 is cut to the room in front of the loop, measured from this
        // variant's own start: 10 - 0 = 10. Measured from the source's start it would be 10 - 7 =
        // 3.
        EXPECT_EQ(v.loopFade, 10);
        EXPECT_EQ(v.startSample, 0);
        EXPECT_FALSE(v.applyRegionAction(source, 1, L, noLoop));

        Variant shortSample = wholeSample(1, 40); // the source loop is cut to this sample
        EXPECT_TRUE(shortSample.applyRegionAction(source, 1, 40, noLoop));
        EXPECT_EQ(shortSample.startLoop, 10);
        EXPECT_EQ(shortSample.endLoop, 40);
    }
    // 2 and 3: the source's start and end, kept inside this variant's sample.
    {
        struct Case
        {
            Variant v;
            int32_t action;
            int64_t sourceValue;
            int64_t start, end;
        };
        // The limits match those of the markers: a start of 90 stops at 84, a start of 50 stops at
        // 20 - 10 = 10 ahead of the crossfade, and an end of 5 is raised to 16.
        for (const auto& c : {
                 Case{wholeSample(0, L), 2, 90, 84, L},
                 Case{wholeSample(0, L), 2, -5, 0, L},
                 Case{looped(20, 80, 10), 2, 50, 10, L},
                 Case{wholeSample(0, L), 3, 5, 0, 16},
                 Case{wholeSample(0, L), 3, 1000, 0, L},
                 Case{wholeSample(0, L), 3, i64min, 0, 16},
             })
        {
            Variant source = wholeSample(1, L);
            // Both fields get the value so that one table serves action 2, which takes the start,
            // and action 3, which takes the end.
            source.startSample = source.endSample = c.sourceValue;
            auto v = c.v;
            v.applyRegionAction(source, c.action, L, noLoop);
            EXPECT_EQ(v.startSample, c.start) << c.action << " from " << c.sourceValue;
            EXPECT_EQ(v.endSample, c.end) << c.action << " from " << c.sourceValue;
        }
    }
    // 4 to 7: the loop start or end one frame earlier or later.
    {
        struct Case
        {
            Variant v;
            int32_t action;
            bool moved;
            int64_t startLoop, endLoop;
        };
        // The 16-frame minimum of action 0 doesn't apply to single steps: a loop may shrink to
        // nothing, as at 20 to 20, but its ends may not cross. A loop of 20 to 30 with a crossfade
        // of 10 can't lose a frame at its end, since the crossfade must fit in the loop. Actions 8
        // and -1 are unknown and change nothing.
        for (const auto& c : {
                 Case{looped(20, 80, 0), 4, true, 19, 80},
                 Case{looped(20, 80, 0), 5, true, 21, 80},
                 Case{looped(20, 80, 0), 6, true, 20, 79},
                 Case{looped(20, 80, 0), 7, true, 20, 81},
                 Case{looped(0, 80, 0), 4, false, 0, 80},
                 Case{looped(20, 20, 0), 5, false, 20, 20},
                 Case{looped(20, 20, 0), 6, false, 20, 20},
                 Case{looped(20, L, 0), 7, false, 20, L},
                 Case{looped(10, 80, 10), 4, false, 10, 80}, // the crossfade needs the room
                 Case{looped(20, 30, 10), 6, false, 20, 30},
                 Case{wholeSample(0, L), 5, false, -1, -1}, // no loop
                 Case{looped(20, 80, 0), 8, false, 20, 80},
                 Case{looped(20, 80, 0), -1, false, 20, 80},
             })
        {
            auto v = c.v;
            EXPECT_EQ(v.applyRegionAction(v, c.action, L, noLoop), c.moved) << c.action;
            EXPECT_EQ(v.startLoop, c.startLoop) << c.action;
            EXPECT_EQ(v.endLoop, c.endLoop) << c.action;
        }
    }
}

TEST(VariantRegionAction, ZoneRunsEachVariantWithItsOwnSample)
{
    Zone z;
    fill(z, 3);
    z.samplePointers[0] = makeSample(100, true, 10, 90);
    z.samplePointers[1] = makeSample(60, true, 20, 40);
    z.samplePointers[2] = makeSample(100); // states no loop
    EXPECT_FALSE(z.applyVariantRegionAction(Variant{}, 0, 2, false));
    EXPECT_FALSE(z.applyVariantRegionAction(Variant{}, 0, 16, false));
    EXPECT_FALSE(z.applyVariantRegionAction(Variant{}, 0, 16, true));
    // One changed variant is enough for true; variant 2, whose sample states no loop, doesn't turn
    // the result to false.
    EXPECT_TRUE(z.applyVariantRegionAction(Variant{}, 0, 0, true));
    EXPECT_EQ(z.variantData.variants[0].startLoop, 10);
    EXPECT_EQ(z.variantData.variants[0].endLoop, 90);
    EXPECT_EQ(z.variantData.variants[1].startLoop, 20);
    EXPECT_EQ(z.variantData.variants[1].endLoop, 40);
    EXPECT_FALSE(z.variantData.variants[2].loopActive);

    // Copying variant 0's loop onto every variant, the source being the zone's own variant 0.
    z.variantData.variants[0].loopMode = 1;
    // The source is a reference into the array being changed, so it is also the first target. Its
    // loop of 10 to 90 fits its own 100-frame sample and survives that step, which is why variant
    // 2 can still receive the end of 90 afterwards.
    EXPECT_TRUE(z.applyVariantRegionAction(z.variantData.variants[0], 1, 0, true));
    for (std::size_t i = 0; i < 3; ++i)
    {
        EXPECT_TRUE(z.variantData.variants[i].loopActive) << i;
        EXPECT_EQ(z.variantData.variants[i].loopMode, 1) << i;
        EXPECT_EQ(z.variantData.variants[i].startLoop, 10) << i;
    }
    EXPECT_EQ(z.variantData.variants[1].endLoop, 60) << "cut to its 60-frame sample";
    EXPECT_EQ(z.variantData.variants[2].endLoop, 90);
}

// ---- Insert, delete, missing samples
// ---------------------------------------------------------------

TEST(VariantSlots, DeleteMovesLaterVariantsAndTheirSamplesDown)
{
    Zone z;
    fill(z, 5);
    z.activeVoiceCount = 1; // a sounding voice plays the slots that move: it ends
    // These copies are taken first because the delete moves the pointers between slots.
    const auto third = z.samplePointers[3];
    const auto fifth = z.samplePointers[4];
    // The removed sample is handed back to the caller, who then decides when that reference is let
    // go.
    const auto removed = z.deleteVariant(3);
    EXPECT_TRUE(z.terminateAll);
    z.activeVoiceCount = 0;
    EXPECT_EQ(removed, third);
    EXPECT_EQ(z.activeVariantCount(), 4);
    EXPECT_EQ(z.variantData.variants[3].sampleID.md5, idFor(4).md5);
    EXPECT_EQ(z.samplePointers[3], fifth);
    EXPECT_FALSE(z.variantData.variants[4].active);
    const auto& last = z.variantData.variants[15];
    // The slot freed at the end is reset to an empty record. Its identity begins with '!', a text
    // that identityNamesSample rejects, so it can't be taken for a sample.
    EXPECT_EQ(last.sampleID.md5[0], '!');
    EXPECT_EQ(regionOf(last), regionOf(Variant{}));
    EXPECT_EQ(last.amplitude, 1.f);
    EXPECT_EQ(z.samplePointers[15], nullptr);

    Zone full;
    fill(full, 16);
    full.deleteVariant(0);
    EXPECT_EQ(full.activeVariantCount(), 15);
    EXPECT_EQ(full.samplePointers[15], nullptr);
    EXPECT_FALSE(full.terminateAll) << "no voice sounds: the next note is kept";

    Zone untouched;
    fill(untouched, 2);
    // An index outside 0 to 15 returns null and leaves the variants and the terminate flag alone.
    EXPECT_EQ(untouched.deleteVariant(16), nullptr);
    EXPECT_EQ(untouched.deleteVariant(-1), nullptr);
    EXPECT_FALSE(untouched.terminateAll);
    EXPECT_EQ(untouched.activeVariantCount(), 2);
}

TEST(VariantSlots, InsertMovesLaterVariantsUpAndDropsTheLastSlot)
{
    Zone z;
    fill(z, 3);
    z.activeVoiceCount = 1;
    const auto second = z.samplePointers[1];
    const auto added = makeSample(200);
    EXPECT_TRUE(z.insertVariant(1, wholeSample(9, 200), added));
    EXPECT_TRUE(z.terminateAll);
    z.activeVoiceCount = 0;
    EXPECT_EQ(z.activeVariantCount(), 4);
    EXPECT_EQ(z.variantData.variants[1].sampleID.md5, idFor(9).md5);
    EXPECT_EQ(z.samplePointers[1], added);
    EXPECT_EQ(z.variantData.variants[2].sampleID.md5, idFor(1).md5);
    EXPECT_EQ(z.samplePointers[2], second);

    // In a full zone both positions push out the old slot 15. At 14 the old slot 14 moves up into
    // 15, while at 15 nothing moves and the slot is replaced.
    for (uint64_t at : {14u, 15u})
    {
        Zone full;
        fill(full, 16);
        const auto last = full.samplePointers[15];
        const auto at14 = full.samplePointers[14];
        // Receives the sample pushed out of the last slot, so the caller holds it after the insert
        // returns.
        std::shared_ptr<Sample> released;
        EXPECT_TRUE(full.insertVariant(at, wholeSample(20, 200), added, &released));
        EXPECT_FALSE(full.terminateAll) << "no voice sounds: the next note is kept";
        EXPECT_EQ(released, last) << at;
        EXPECT_EQ(full.samplePointers[at], added) << at;
        if (at == 14)
        {
            EXPECT_EQ(full.samplePointers[15], at14);
        }
    }
}

TEST(VariantSlots, InsertKeepsASampleOnlyForAnIdentityThatNamesOne)
{
    for (const char* text : {"!", "x0123", "a", ""})
    {
        Zone z;
        Variant v = wholeSample(0, 100);
        // Clears the 32 characters written by idFor. The copy below adds no terminator, so without
        // this the old characters would follow the short text.
        std::memset(v.sampleID.md5.data(), 0, v.sampleID.md5.size());
        std::memcpy(v.sampleID.md5.data(), text, std::strlen(text));
        EXPECT_FALSE(Zone::identityNamesSample(v.sampleID)) << text;
        // False doesn't mean that the insert was refused: the record goes in, but the sample
        // passed with it is dropped because the identity names none.
        EXPECT_FALSE(z.insertVariant(0, v, makeSample(100))) << text;
        EXPECT_TRUE(z.variantData.variants[0].active) << "the record is stored";
        EXPECT_EQ(z.samplePointers[0], nullptr) << text;
    }
    EXPECT_TRUE(Zone::identityNamesSample(idFor(0)));

    Zone z; // no sample found for the identity
    EXPECT_FALSE(z.insertVariant(0, wholeSample(0, 100), nullptr));

    Zone refused;
    fill(refused, 2);
    // Here false does mean refused: the index is past the last slot, so no record is stored and no
    // voices are told to end.
    EXPECT_FALSE(refused.insertVariant(16, wholeSample(5, 100), makeSample(100)));
    EXPECT_FALSE(refused.terminateAll);
    EXPECT_EQ(refused.activeVariantCount(), 2);
}

TEST(VariantSlots, MissingSampleCountCountsPlaceholdersOfLeadingVariants)
{
    Zone z;
    fill(z, 6);
    z.samplePointers[1] = makeSample(100, false, 0, 0, true);
    z.samplePointers[3] = makeSample(100, false, 0, 0, true);
    // An empty pointer is not a placeholder and isn't counted, yet the slot is still active and
    // doesn't end the leading run. Slots 1 and 3 therefore give 2.
    z.samplePointers[2].reset();
    z.variantData.variants[4].active = false;
    z.samplePointers[5] = makeSample(100, false, 0, 0, true); // after the gap
    EXPECT_EQ(z.missingSampleCount(), 2);
    EXPECT_EQ(Zone{}.missingSampleCount(), 0);
}

// ---- Stream names
// -----------------------------------------------------------------------------------

TEST(VariantNames, EveryValueReadsBackAndUnknownTextsReadAsZero)
{
    // The position in this list is the mode's number, so a changed order here or in the zone would
    // make stored names read back as another mode.
    const std::array<const char*, 5> modes{"frr", "truerand", "truenorep", "randcyc", "unison"};
    for (int16_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(Zone::toStringVariantPlaybackMode(i), modes[static_cast<std::size_t>(i)]);
        EXPECT_EQ(Zone::fromStringVariantPlaybackMode(modes[static_cast<std::size_t>(i)]), i);
    }
    EXPECT_EQ(Zone::fromStringVariantPlaybackMode("shuffle"), 0);
    EXPECT_EQ(Zone::fromStringVariantPlaybackMode(""), 0);
    // Numbers out of range on either side fall back to the name of mode 0, just as unknown texts
    // read as 0.
    EXPECT_EQ(Zone::toStringVariantPlaybackMode(5), "frr");
    EXPECT_EQ(Zone::toStringVariantPlaybackMode(-1), "frr");

    EXPECT_EQ(Zone::toStringPlayMode(1), "onrelease");
    EXPECT_EQ(Zone::fromStringPlayMode("onrelease"), 1);
    EXPECT_EQ(Zone::toStringPlayMode(2), "normal");
    EXPECT_EQ(Zone::toStringLoopMode(2), "for_count");
    EXPECT_EQ(Zone::fromStringLoopMode("while_gated"), 1);
    // Names are matched with case, so this spelling counts as unknown and reads as 0.
    EXPECT_EQ(Zone::fromStringLoopMode("WHILE_GATED"), 0);
    EXPECT_EQ(Zone::toStringLoopDirection(1), "alternate");
    EXPECT_EQ(Zone::fromStringLoopDirection("alternate"), 1);
    EXPECT_EQ(Zone::toStringLoopDirection(7), "forward");
}
} // namespace

// Polyphony groups, the timer range and the stealing policies over plain voice records.
#include "tamsel/utility/RealtimeLog.h"
#include "tamsel/voice/PolyphonyGroup.h"
#include "tamsel/voice/StealingPolicy.h"
#include "test_support/CapturedLog.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace sfz::test
{
namespace
{
// A voice reduced to the four answers that the groups and policies ask for, each read from a plain
// field a test can change at any time.
struct FakeVoice : VoiceView
{
    enum State
    {
        Idle,
        Playing,
        Released
    };
    FakeVoice(State s, std::int64_t start, float level) : state(s), start(start), level(level) {}
    bool isFree() const noexcept override { return state == Idle; }
    bool releasedOrDying() const noexcept override { return state == Released; }
    std::int64_t startTime() const noexcept override { return start; }
    float averageEnvelope() const noexcept override { return level; }
    State state;
    std::int64_t start;
    float level;
};

// The pointers lead into `voices`, so the vector must not grow or move while the list is in use.
std::vector<VoiceView*> views(std::vector<FakeVoice>& voices)
{
    std::vector<VoiceView*> result;
    for (auto& voice : voices)
        result.push_back(&voice);
    return result;
}

// Compares addresses, not contents, so equal records stay distinguishable. A null choice matches
// no element and gives -1.
int indexOf(const std::vector<FakeVoice>& voices, const VoiceView* chosen)
{
    for (std::size_t i = 0; i < voices.size(); ++i)
        if (&voices[i] == chosen)
            return static_cast<int>(i);
    return -1;
}

TEST(SfzVoiceStealing, PoliciesTable)
{
    using S = FakeVoice::State;
    struct Case
    {
        std::vector<FakeVoice> voices;
        // Indexed by the algorithm number that is passed to makeStealingPolicy.
        int expected[3]; // first, oldest, envelope and age
    };
    // With equal start times the voice earlier in the list wins: in the third case 1 and 2 both
    // start at 10 and 1 is taken. In the fourth, voices 1 and 2 are quiet, and 2 is chosen because
    // it started at 20 and not at 40.
    std::vector<Case> cases = {
        // An idle voice always wins, whatever the policy.
        {{{S::Released, 0, 0.f}, {S::Idle, 5, 0.f}, {S::Idle, 1, 0.f}}, {1, 1, 1}},
        // Only released voices may be taken; playing ones never.
        {{{S::Playing, 0, 0.f},
          {S::Released, 30, 0.9f},
          {S::Released, 10, 0.8f},
          {S::Released, 20, 0.1f}},
         {1, 2, 3}},
        // Every candidate equally loud: envelope and age falls back on age.
        {{{S::Released, 30, 0.5f}, {S::Released, 10, 0.5f}, {S::Released, 10, 0.5f}}, {0, 1, 1}},
        // Two quiet ones: the older of them.
        {{{S::Released, 5, 1.0f}, {S::Released, 40, 0.0f}, {S::Released, 20, 0.05f}}, {0, 0, 2}},
        {{{S::Playing, 0, 0.f}, {S::Playing, 1, 0.f}}, {-1, -1, -1}},
        {{}, {-1, -1, -1}},
    };
    for (std::size_t c = 0; c < cases.size(); ++c)
    {
        for (int algorithm = 0; algorithm < 3; ++algorithm)
        {
            auto policy = makeStealingPolicy(algorithm);
            auto list = views(cases[c].voices);
            EXPECT_EQ(indexOf(cases[c].voices, findFreeVoice(list, *policy)),
                      cases[c].expected[algorithm])
                << "case " << c << " algorithm " << algorithm;
        }
    }
    // The cases without a voice to take leave messages in the log. They are drained here so that
    // they do not turn up in a later test.
    drainRealtimeLog();
}

TEST(SfzVoiceStealing, UnknownAlgorithmIsOldestAndManyCandidatesAreAllSeen)
{
    std::vector<FakeVoice> voices;
    for (int i = 0; i < 700; ++i)
        voices.emplace_back(FakeVoice::Released, 1000 - (i == 555 ? 999 : i % 100), 1.0f);
    auto list = views(voices);
    auto policy = makeStealingPolicy(7);
    EXPECT_EQ(indexOf(voices, findFreeVoice(list, *policy)), 555);
    EXPECT_EQ(indexOf(voices, findFreeVoice(list, *makeStealingPolicy(1))), 555);
    // Voice 600 starts at 1000, as late as any, so age would not pick it; only its level can. The
    // list holds pointers and need not be built again.
    voices[600].level = 0.0f;
    EXPECT_EQ(indexOf(voices, findFreeVoice(list, *makeStealingPolicy(2))), 600);
}

TEST(SfzVoiceStealing, HardPolyphonyIsLogged)
{
    // Empties the log first, so that the count of 1 below belongs to this test's own call.
    drainRealtimeLog();
    std::vector<FakeVoice> voices{{FakeVoice::Playing, 0, 1.0f}};
    auto list = views(voices);
    auto policy = makeStealingPolicy(0);
    instruments::test::startLogCapture();
    EXPECT_EQ(findFreeVoice(list, *policy), nullptr);
    // The capture is still running here because draining is the step that writes the queued
    // message out.
    EXPECT_EQ(drainRealtimeLog(), 1u);
    EXPECT_EQ(instruments::test::endLogCapture(), "Engine hard polyphony reached\n");
}

TEST(SfzPolyphonyGroup, VoicesJoinOnceAndLeave)
{
    PolyphonyGroup group;
    EXPECT_EQ(group.getPolyphonyLimit(), 256);
    EXPECT_EQ(group.getActiveVoices().capacity(), PolyphonyGroup::capacity);
    FakeVoice a(FakeVoice::Playing, 100, 1.0f), b(FakeVoice::Released, 200, 1.0f);
    group.registerVoice(&a);
    group.registerVoice(&b);
    group.registerVoice(&a);
    EXPECT_EQ(group.getActiveVoices().size(), 2u);
    // The released voice stays listed, but it is not counted as playing and its later start of 200
    // does not become the latest start.
    EXPECT_EQ(group.numPlayingVoices(), 1);
    EXPECT_EQ(group.latestStartTime(), 100);
    group.removeVoice(&a);
    // Removing a voice that has already left changes nothing.
    group.removeVoice(&a);
    EXPECT_EQ(group.getActiveVoices(), (std::vector<const VoiceView*>{&b}));

    // Past its room the group stops listing voices instead of allocating.
    std::vector<FakeVoice> many(300, FakeVoice(FakeVoice::Playing, 0, 1.0f));
    for (auto& voice : many)
        group.registerVoice(&voice);
    EXPECT_EQ(group.getActiveVoices().size(), PolyphonyGroup::capacity);
    // An unchanged capacity shows that the vector did not reallocate.
    EXPECT_EQ(group.getActiveVoices().capacity(), PolyphonyGroup::capacity);
    group.clear();
    EXPECT_TRUE(group.getActiveVoices().empty());
    // Clearing also forgets the latest start, which the timer range relies on.
    EXPECT_FALSE(group.hasLatestStart());
}

TEST(SfzPolyphonyGroup, TimerRange)
{
    PolyphonyGroup group;
    const float rate = 1000.0f;
    // Without a group, or with one in which no voice has started, there is no elapsed time to test
    // and the range counts as met.
    EXPECT_TRUE(withinTimerRange(nullptr, 0, rate, 1.0f, 2.0f));
    EXPECT_TRUE(withinTimerRange(&group, 0, rate, 1.0f, 2.0f));
    FakeVoice voice(FakeVoice::Playing, 5000, 1.0f);
    group.registerVoice(&voice);
    struct Case
    {
        std::int64_t time;
        float low, high;
        bool inside;
    };
    // The time since the latest start is divided by the rate, and the range includes its low end
    // but not its high end. With a start at 5000, 5999 gives 0.999 s and is outside, 6000 gives 1
    // s and is inside, and 7000 gives 2 s and is outside again.
    for (const Case& c :
         {Case{5999, 1.0f, 2.0f, false}, Case{6000, 1.0f, 2.0f, true}, Case{6999, 1.0f, 2.0f, true},
          Case{7000, 1.0f, 2.0f, false}, Case{5000, 0.0f, std::numeric_limits<float>::max(), true},
          // An earlier time wraps to a very long elapsed time.
          Case{4999, 0.0f, 1.0f, false}})
        EXPECT_EQ(withinTimerRange(&group, c.time, rate, c.low, c.high), c.inside) << c.time;
}
} // namespace
} // namespace sfz::test

namespace sfz::test
{
namespace
{
TEST(SfzPolyphonyGroup, TableByUnsignedNumber)
{
    PolyphonyGroups groups;
    EXPECT_EQ(groups.find(0), nullptr);
    // The reference is kept while more groups are added, so the table must not move its groups.
    PolyphonyGroup& first = groups.ensure(7);
    groups.setPolyphony(7, 3);
    groups.ensure(7); // an existing group keeps its limit
    EXPECT_EQ(groups.find(7)->getPolyphonyLimit(), 3);
    EXPECT_EQ(groups.find(7), &first);

    // A negative region group reaches the table as its unsigned 32-bit value.
    const std::int64_t regionGroup = -1;
    // Setting a limit creates the group if it is missing. The cast turns -1 into 4294967295, which
    // stays apart from group 0.
    groups.setPolyphony(static_cast<std::uint32_t>(regionGroup), 2);
    groups.ensure(0);
    ASSERT_NE(groups.find(0xffffffffu), nullptr);
    EXPECT_EQ(groups.find(0xffffffffu)->getPolyphonyLimit(), 2);
    EXPECT_EQ(groups.find(0)->getPolyphonyLimit(), PolyphonyGroup::defaultLimit);
    EXPECT_EQ(groups.find(7), &first); // addresses stay as groups are added
    EXPECT_EQ(groups.size(), 3u);

    FakeVoice voice(FakeVoice::Playing, 1, 1.0f);
    first.registerVoice(&voice);
    // Empties the groups but keeps them and their limits, whereas clear() below removes the
    // groups, so `first` is not used after it.
    groups.clearVoices();
    EXPECT_TRUE(first.getActiveVoices().empty());
    EXPECT_EQ(first.getPolyphonyLimit(), 3);
    groups.clear();
    EXPECT_EQ(groups.find(7), nullptr);
}
} // namespace
} // namespace sfz::test

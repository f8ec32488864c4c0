// The processor's feed for the editor: the audio thread's writes allocate nothing and stop at
// the rings' size, a drain hands on what came once, and a malformed update is refused.
#include "../support/AllocationCount.h"
#include "plugin-core/EditorFeed.h"
#include "vst3/hosting/HostApplication.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
using namespace tamsel;

// Feeds far more than one update can hold, then drains it. The oldest notes survive and later ones
// are dropped, which is why the first two notes of the loop come out first.
TEST(EditorFeed, AudioThreadWritesAllocateNothingAndDropWhatDoesNotFit)
{
    EditorFeed feed;
    feed.note(60, 1.0f);
    EditorFeed::Update update;
    feed.drain(update, -1);
    EXPECT_TRUE(update.notes.empty()) << "nothing is kept while no editor is open";

    feed.setOpen(true);
    // Peaks gather between drains as the largest absolute value for each channel: 0.5 then 0.75
    // gives 0.75, NaN then 0.1 gives 0.1, and -0.25 then 0 gives 0.25.
    const float peaks[3] = {0.5f, std::numeric_limits<float>::quiet_NaN(), -0.25f};
    const float louder[3] = {0.75f, 0.1f, 0.0f};
    sfz::MessageArgument argument{};
    argument.i = 12;
    {
        // The braces end the count before the drain, whose update holds vectors that may allocate.
        test::AllocationCount count;
        for (int i = 0; i < 4 * int(EditorFeed::kMaxNotesPerUpdate); ++i)
            feed.note(i % 128, i % 2 ? 0.0f : 0.5f);
        feed.note(200, 1.0f);
        feed.levels(peaks, 3);
        feed.levels(louder, 3);
        // The path alone is 12 bytes, so 10000 replies come to more than the 65536 the ring holds.
        for (int i = 0; i < 10000; ++i)
            feed.reply("/num_regions", "i", &argument);
        EXPECT_EQ(count.made(), 0u);
    }
    feed.drain(update, 5);
    ASSERT_EQ(update.notes.size(), EditorFeed::kMaxNotesPerUpdate);
    EXPECT_EQ(update.notes[0].key, 0);
    EXPECT_EQ(update.notes[1].velocity, 0.0f);
    EXPECT_EQ(update.channels, 3);
    EXPECT_EQ(update.levels[0], 0.75f);
    EXPECT_EQ(update.levels[1], 0.1f) << "a NaN peak counts as silence";
    EXPECT_EQ(update.levels[2], 0.25f);
    EXPECT_LE(update.replies.size(), 65536u + 64) << "the ring's 64 KiB and the keyswitch's reply";
    EXPECT_GT(update.replies.size(), 1000u);

    // A second drain has only what came since, and the keyswitch only when it changed.
    EditorFeed::Update next;
    // The drain above took the peaks as well, so the levels start from 0 again. The keyswitch is
    // still 5 and makes no reply.
    feed.drain(next, 5);
    EXPECT_TRUE(next.notes.empty());
    EXPECT_EQ(next.levels[0], 0.0f);
    EXPECT_TRUE(next.replies.empty());
    // Going from 5 to -1 is a change, so a reply comes although nothing was written in between.
    feed.drain(next, -1);
    EXPECT_FALSE(next.replies.empty());

    feed.setOpen(false);
    feed.note(61, 1.0f);
    feed.setOpen(true);
    feed.drain(next, -1);
    EXPECT_TRUE(next.notes.empty()) << "what came before an editor opened is not handed to it";
}

TEST(EditorFeed, UpdatesRoundTripAndMalformedOnesAreRefused)
{
    EditorFeed::Update update;
    update.notes = {{60, 0.5f}, {61, 0.0f}};
    update.channels = 2;
    update.levels[0] = 0.25f;
    update.voices = 3;
    // A reply is stored as a four-byte length followed by that many bytes: 4 + 4 makes the 8 bytes
    // here.
    std::uint32_t size = 4;
    update.replies.resize(8);
    std::memcpy(update.replies.data(), &size, 4);
    auto attributes =
        vst3::Ptr<vst3::hosting::AttributeList>::adopt(new vst3::hosting::AttributeList);
    EditorFeed::writeUpdate(*attributes, update);
    EditorFeed::Update read;
    ASSERT_TRUE(EditorFeed::readUpdate(*attributes, read));
    EXPECT_EQ(read.notes.size(), 2u);
    EXPECT_EQ(read.notes[0].key, 60);
    EXPECT_EQ(read.channels, 2);
    EXPECT_EQ(read.levels[0], 0.25f);
    EXPECT_EQ(read.voices, 3);
    EXPECT_EQ(read.replies, update.replies);

    struct Case
    {
        const char* attribute;
        std::vector<std::uint8_t> bytes;
    };
    // The length says 100 in little-endian order, but two bytes follow it.
    const std::uint8_t longReply[] = {100, 0, 0, 0, 1, 2};
    // The sizes that must be refused: a broken note record, 17 levels where there are 16 outputs,
    // a reply longer than its data, and three bytes that cannot hold a length.
    const Case cases[] = {
        {kAttributeNotes, std::vector<std::uint8_t>(7)},
        {kAttributeLevels, std::vector<std::uint8_t>(17 * sizeof(float))},
        {kAttributeReplies, std::vector<std::uint8_t>(std::begin(longReply), std::end(longReply))},
        {kAttributeReplies, std::vector<std::uint8_t>(3)},
    };
    for (const auto& c : cases)
    {
        auto bad = vst3::Ptr<vst3::hosting::AttributeList>::adopt(new vst3::hosting::AttributeList);
        EditorFeed::writeUpdate(*bad, update);
        // Replaces one attribute of an otherwise valid update, so the refusal can come from that
        // one alone.
        bad->setBinary(c.attribute, c.bytes.data(), vst3::uint32(c.bytes.size()));
        EditorFeed::Update untouched;
        EXPECT_FALSE(EditorFeed::readUpdate(*bad, untouched))
            << c.attribute << " " << c.bytes.size();
        // The notes are valid in the reply cases, yet none may reach the caller from a refused
        // update.
        EXPECT_TRUE(untouched.notes.empty());
    }
    auto missing = vst3::Ptr<vst3::hosting::AttributeList>::adopt(new vst3::hosting::AttributeList);
    EXPECT_FALSE(EditorFeed::readUpdate(*missing, read));
}
} // namespace

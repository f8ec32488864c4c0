// Idle collection: streamed data comes back 5 s after the last release (the clock is moved
// forward instead of waiting), never while a voice holds the file, and never beyond the room of
// the disposal list.
#include "FilePoolFixture.h"

#include "tamsel/buffers/Buffer.h"
#include "tamsel/utility/Clock.h"

using namespace filepool_test;
using sfz::FileData;

namespace
{
// In nanoseconds, the unit handed to advanceClockForTesting, so 4 * second moves the clock by four
// seconds.
constexpr int64_t second = 1000000000;

/// Streams the file to completion through one voice and returns its entry.
FileData* streamOnce(sfz::FilePool& pool, const std::shared_ptr<sfz::FileId>& file)
{
    // The handle lives only in this function, so the file counts as released when it returns. The
    // raw pointer stays usable because the pool's entry outlives the handle, until the pool drops
    // the file.
    auto handle = pool.acquireForVoice(file);
    if (!handle)
        return nullptr;
    // Without this wait the state could still be on its way to Complete, and the helper would
    // return null.
    pool.waitForPendingLoads();
    return handle->state.load() == FileData::Complete ? handle.get() : nullptr;
}
} // namespace

TEST_F(FilePoolTest, StreamedDataComesBackFiveSecondsAfterTheLastRelease)
{
    write("a.wav", rampWav(200000, 2));
    const auto file = id("a.wav");
    ASSERT_TRUE(pool.preloadHead(*file, 0));
    // Counted after the head is loaded, so coming back to this number later means the streamed
    // channels are gone while the head is still held.
    const auto buffersBefore = sfz::BufferCounter::counter().getNumBuffers();
    FileData* data = streamOnce(pool, file);
    ASSERT_NE(data, nullptr);
    EXPECT_GT(sfz::BufferCounter::counter().getNumBuffers(), buffersBefore);

    // Checked at 0 s and at 4 s after the release, both short of the 5 s limit.
    pool.collectIdleData();
    EXPECT_EQ(data->state.load(), FileData::Complete);
    sfz::advanceClockForTesting(4 * second);
    pool.collectIdleData();
    EXPECT_EQ(data->state.load(), FileData::Complete);

    // 4 s + 1 s reaches the limit exactly. The collection is repeated inside the wait, so the test
    // doesn't depend on the first call doing the work.
    sfz::advanceClockForTesting(1 * second);
    ASSERT_TRUE(eventually(
        [&]
        {
            pool.collectIdleData();
            return data->state.load() == FileData::Preloaded;
        }));
    // With the count back at 0, readFrame stops at the head and no longer reaches into the emptied
    // streamed data.
    EXPECT_EQ(data->framesReady.load(), 0u);
    EXPECT_TRUE(data->streamedData.empty());
    EXPECT_EQ(data->preloadedData.getNumFrames(), 8192u); // the head stays
    // The disposal thread frees the streamed channels.
    EXPECT_TRUE(
        eventually([&] { return sfz::BufferCounter::counter().getNumBuffers() == buffersBefore; }));

    // A later voice streams the file again.
    auto handle = pool.acquireForVoice(file);
    pool.waitForPendingLoads();
    EXPECT_EQ(data->state.load(), FileData::Complete);
    EXPECT_EQ(data->framesReady.load(), 200000u);
    float value = 0.0f;
    // Frame 199999 is far past the 8192-frame head, so −200000 can only come from the second
    // streaming.
    EXPECT_TRUE(readFrame(*data, 199999, 1, value));
    EXPECT_EQ(value, rampValue(199999, 1));
}

TEST_F(FilePoolTest, HeldFileIsNeverCollected)
{
    write("held.wav", rampWav(30000, 1));
    const auto file = id("held.wav");
    ASSERT_TRUE(pool.preloadHead(*file, 0));
    auto handle = pool.acquireForVoice(file);
    pool.waitForPendingLoads();
    ASSERT_EQ(handle->state.load(), FileData::Complete);
    for (int round = 0; round < 3; ++round)
    {
        // Three rounds add up to 180 s, far beyond the limit, but the handle is still held.
        sfz::advanceClockForTesting(60 * second);
        pool.collectIdleData();
        EXPECT_EQ(handle->state.load(), FileData::Complete);
    }
    // Released, the clock counts from the release.
    FileData* data = handle.get();
    // The pointer is taken before the reset, since the handle gives no access to the entry
    // afterwards.
    handle.reset();
    pool.collectIdleData();
    EXPECT_EQ(data->state.load(), FileData::Complete);
    sfz::advanceClockForTesting(5 * second);
    ASSERT_TRUE(eventually(
        [&]
        {
            pool.collectIdleData();
            return data->state.load() == FileData::Preloaded;
        }));
}

TEST_F(FilePoolTest, FullDisposalListLeavesTheRestForALaterRound)
{
    // One more than the 256 entries that a single round hands over.
    constexpr int count = 257;
    std::vector<FileData*> entries;
    for (int k = 0; k < count; ++k)
    {
        const std::string name = "f" + std::to_string(k) + ".wav";
        // Even 64 frames, which the head covers completely, are streamed to Complete, so each
        // short file gives one entry to collect.
        write(name, rampWav(64, 1));
        ASSERT_TRUE(pool.preloadHead(sfz::FileId(name), 0));
    }
    for (int k = 0; k < count; ++k)
    {
        FileData* data = streamOnce(pool, id("f" + std::to_string(k) + ".wav"));
        ASSERT_NE(data, nullptr);
        entries.push_back(data);
    }
    // Counted from the last release; the earlier files have been idle at least as long, so all 257
    // are due.
    sfz::advanceClockForTesting(6 * second);
    pool.collectIdleData();
    auto collected = [&]
    {
        return std::count_if(entries.begin(), entries.end(),
                             [](FileData* data)
                             { return data->state.load() == FileData::Preloaded; });
    };
    // 257 due minus 256 taken leaves one entry at Complete, untouched rather than lost.
    EXPECT_EQ(collected(), 256);
    ASSERT_TRUE(eventually(
        [&]
        {
            pool.collectIdleData();
            return collected() == count;
        }));
}

TEST_F(FilePoolTest, DroppedFilesLeaveTheStreamedList)
{
    write("a.wav", rampWav(3000, 1));
    ASSERT_TRUE(pool.preloadHead(sfz::FileId("a.wav"), 0));
    {
        // The identity ends with this block, so the test holds neither it nor a handle when the
        // files are dropped.
        const auto file = id("a.wav");
        ASSERT_NE(streamOnce(pool, file), nullptr);
    }
    // Nothing asks for a.wav between the scan's start and the drop, so the entry goes although it
    // was streamed.
    pool.beginReuseScan();
    captureLog([&] { pool.dropUnrequestedFiles(); });
    EXPECT_EQ(pool.getNumFiles(), 0u);
    sfz::advanceClockForTesting(6 * second);
    pool.collectIdleData(); // nothing left to look up
    EXPECT_EQ(pool.getNumFiles(), 0u);
}

// Streaming: a voice plays a file much longer than its head while loader threads stream the
// rest, and files that change on disk before or while they stream.
#include "FilePoolFixture.h"

#include <atomic>
#include <random>
#include <thread>
#include <vector>

using namespace filepool_test;
using sfz::FileData;

namespace
{
/// Plays every frame of every channel in order, in blocks of random size, waiting for frames
/// that are neither in the head nor streamed yet. Returns the first frame whose value differs
/// from `expected` (frame, channel), or `frames` when all match.
template <class Expected>
std::size_t playThrough(const FileData& data, std::size_t frames, std::size_t channels,
                        unsigned seed, Expected&& expected)
{
    // A fixed seed repeats the same block sizes from run to run, so a failure can be reproduced.
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> blockSize(1, 3000);
    std::size_t position = 0;
    while (position < frames)
    {
        const std::size_t end = std::min(frames, position + blockSize(random));
        for (; position < end; ++position)
        {
            for (std::size_t c = 0; c < channels; ++c)
            {
                float value = 0.0f;
                // A frame that doesn't arrive within the 20 s limit ends the run just like a wrong
                // value, so callers need only compare the result with the frame count.
                if (!eventually([&] { return readFrame(data, position, c, value); }))
                    return position;
                if (value != expected(position, c))
                    return position;
            }
        }
    }
    return frames;
}
} // namespace

// One streaming setup. The head is expected to hold offset + preloadSize frames, for example 20000
// + 8192 = 28192 in the last case below.
struct StreamCase
{
    unsigned channels;
    bool reversed;
    uint32_t preloadSize;
    uint32_t offset;
};

class StreamEveryFrame : public FilePoolTest, public testing::WithParamInterface<StreamCase>
{
};

TEST_P(StreamEveryFrame, InOrderAtRandomBlockSizes)
{
    const auto param = GetParam();
    // Much longer than the largest head used here, and the ramp's values up to 250000 are still
    // exact in a float, so they can be compared with ==.
    constexpr std::size_t frames = 250000;
    write("ramp.wav", rampWav(frames, param.channels));
    // Set before the preload, so the head is read at this size from the start.
    pool.setPreloadSize(param.preloadSize);
    const auto file = id("ramp.wav", param.reversed);
    ASSERT_TRUE(pool.preloadHead(*file, param.offset));

    auto handle = pool.acquireForVoice(file);
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle->preloadedData.getNumFrames(), param.offset + param.preloadSize);
    // Playing starts without waiting for the loads, so the voice crosses from the head into data
    // that may still be arriving. In a reversed file frame i is the file's frame 249999 − i, so
    // channel 0 starts at 250000.
    const std::size_t reached =
        playThrough(*handle.get(), frames, param.channels, 7,
                    [&](std::size_t i, std::size_t c)
                    { return param.reversed ? rampValue(frames - 1 - i, c) : rampValue(i, c); });
    EXPECT_EQ(reached, frames);

    pool.waitForPendingLoads();
    EXPECT_EQ(handle->state.load(), FileData::Complete);
    EXPECT_EQ(handle->framesReady.load(), frames);
    // The streamed data covers the file from frame 0, not just the part after the head. That is
    // why readFrame can use the same index for both.
    EXPECT_EQ(handle->streamedData.getNumFrames(), frames);
    EXPECT_EQ(handle->streamedData.getChannel(0)[frames], 0.0f); // padding after the last frame
}

// Heads of 64 and 256 frames make the voice depend on the stream almost at once; the last case
// combines reversal with an offset.
INSTANTIATE_TEST_SUITE_P(Files, StreamEveryFrame,
                         testing::Values(StreamCase{1, false, 8192, 0}, StreamCase{2, false, 64, 0},
                                         StreamCase{2, true, 256, 0},
                                         StreamCase{1, true, 8192, 20000}));

TEST_F(FilePoolTest, VoicesOnOneFileStreamItOnceHoweverManyStart)
{
    // More voices than the request queue holds start at once: one request serves them all, so
    // none is refused, whatever the dispatch thread has taken meanwhile.
    write("a.wav", rampWav(40000, 2));
    const auto file = id("a.wav");
    ASSERT_TRUE(pool.preloadHead(*file, 0));
    // 44 more than the queue holds, so one queued request per voice would overflow it if the
    // dispatch thread fell behind.
    const std::size_t count = sfz::FilePool::requestCapacity + 44;
    std::vector<sfz::FileDataHandle> voices;
    for (std::size_t k = 0; k < count; ++k)
    {
        voices.push_back(pool.acquireForVoice(file));
        ASSERT_TRUE(voices.back()) << k;
    }
    // Every voice counts as a reader, although they share one entry and one stream.
    EXPECT_EQ(voices[0]->readerCount.load(), static_cast<int32_t>(count));
    pool.waitForPendingLoads();
    ASSERT_EQ(voices[0]->state.load(), FileData::Complete);
    // The mark that kept the other voices from queuing requests is taken back once the stream is
    // done.
    EXPECT_FALSE(voices[0]->streamRequested.load());
    EXPECT_EQ(voices[0]->framesReady.load(), 40000u);
    // Played through another voice's handle, which leads to the same entry.
    EXPECT_EQ(playThrough(*voices[1].get(), 40000, 2, 3, rampValue), 40000u);
}

TEST_F(FilePoolTest, VoiceStartedBeforeAWaitIsStreamedWhenTheWaitReturns)
{
    // Offline rendering waits at every block; a request that the dispatch thread has not taken
    // yet must not be missed.
    for (int k = 0; k < 40; ++k)
    {
        const std::string name = "w" + std::to_string(k) + ".wav";
        // 808 frames more than the head, so there is a short remainder to stream.
        write(name, rampWav(9000, 1));
        ASSERT_TRUE(pool.preloadHead(sfz::FileId(name), 0));
        const auto file = id(name); // the region's identity, alive while the voice plays
        auto handle = pool.acquireForVoice(file);
        // Called directly after the acquire, while the request may still sit in the queue.
        pool.waitForPendingLoads();
        ASSERT_EQ(handle->state.load(), FileData::Complete) << k;
        EXPECT_EQ(handle->framesReady.load(), 9000u);
    }
}

TEST_F(FilePoolTest, FileChangedBeforeStreamingKeepsTheVoicePlayingItsHead)
{
    write("deleted.wav", rampWav(30000, 1));
    write("replaced.wav", rampWav(30000, 2));
    write("truncated.wav", rampWav(30000, 2));
    // The heads are read from the original files; what changes below is seen by the stream alone.
    for (const char* name : {"deleted.wav", "replaced.wav", "truncated.wav"})
        ASSERT_TRUE(pool.preloadHead(sfz::FileId(name), 0));

    std::filesystem::remove(files.path("deleted.wav"));
    // From two channels to one: the new data can't continue the two-channel head.
    write("replaced.wav", rampWav(50000, 1));
    // Still two channels, but 12000 frames instead of 30000, so this one can be streamed.
    write("truncated.wav", rampWav(12000, 2));

    const auto deleted = id("deleted.wav");
    const auto replaced = id("replaced.wav");
    const auto truncated = id("truncated.wav");
    // Declared outside the capture so that the voices stay held through the checks that follow.
    sfz::FileDataHandle handles[3];
    const std::string log = captureLog(
        [&]
        {
            handles[0] = pool.acquireForVoice(deleted);
            handles[1] = pool.acquireForVoice(replaced);
            handles[2] = pool.acquireForVoice(truncated);
            pool.waitForPendingLoads();
        });
    // Searched for instead of compared as a whole, so the order of the messages and further lines
    // don't matter.
    EXPECT_NE(log.find("[tamsel] reading the file errored for deleted.wav with code "
                       "undetailed:1: failure"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[tamsel] replaced.wav changed its channel count; not streaming it"),
              std::string::npos)
        << log;

    // The deleted and the replaced file fall back to Preloaded with no streamed frames, and the
    // voice still gets its 8192 head frames.
    for (int k = 0; k < 2; ++k)
    {
        EXPECT_EQ(handles[k]->state.load(), FileData::Preloaded);
        EXPECT_EQ(handles[k]->framesReady.load(), 0u);
        EXPECT_EQ(playThrough(*handles[k].get(), 8192, handles[k]->info.numChannels, 1, rampValue),
                  8192u);
    }
    // The truncated file streams as far as it now goes. Its head holds frames from before the
    // change, which agree with the ramp.
    EXPECT_EQ(handles[2]->framesReady.load(), 12000u);
    EXPECT_EQ(playThrough(*handles[2].get(), 12000, 2, 1, rampValue), 12000u);

    // Reading heads again keeps what the pool holds when the file is gone or has changed shape.
    pool.setPreloadSize(100);
    // For the first two files the new size of 100 is not applied, since a new head couldn't be
    // read; the truncated file can be read and shrinks.
    EXPECT_EQ(handles[0]->preloadedData.getNumFrames(), 8192u);
    EXPECT_EQ(handles[1]->preloadedData.getNumFrames(), 8192u);
    EXPECT_EQ(handles[1]->preloadedData.getNumChannels(), 2u);
    EXPECT_EQ(handles[2]->preloadedData.getNumFrames(), 100u);
}

// What happens to the file under the loader. RewriteInPlace puts other content into the file
// itself, so it is the one case where the voice's values are not checked.
enum class Change
{
    Truncate,
    ReplaceByRename,
    RewriteInPlace,
    Delete
};

class FileChangedWhileStreaming : public FilePoolTest, public testing::WithParamInterface<Change>
{
};

TEST_P(FileChangedWhileStreaming, NeverCrashesAndKeepsWhatWasRead)
{
    // 400000 frames of two float channels are 3.2 MB. With a head of 512 frames nearly all of it
    // has to be streamed, which leaves time for the change to land during the load.
    constexpr std::size_t frames = 400000;
    const auto original = rampWav(frames, 2);
    const auto other = rampWav(1000, 1);
    pool.setPreloadSize(512);
    for (int round = 0; round < 4; ++round)
    {
        SCOPED_TRACE(round);
        const std::string name = "changing" + std::to_string(round) + ".wav";
        const auto path = write(name, original);
        const auto file = id(name);
        ASSERT_TRUE(pool.preloadHead(*file, 0));
        auto handle = pool.acquireForVoice(file);
        ASSERT_TRUE(handle);

        // The voice plays while the file changes under the loader.
        std::atomic<bool> done{false};
        std::thread voice(
            [&]
            {
                std::size_t position = 0;
                float value = 0.0f;
                // The frame count alone can't end this loop: when the stream is cut short, the
                // missing frames never arrive, and done has to stop the thread.
                while (!done.load() && position < frames)
                {
                    if (readFrame(*handle.get(), position, 1, value))
                    {
                        // Frames below framesReady are file data; a rewritten file may hold other
                        // values, every other change keeps the original frames.
                        if (GetParam() != Change::RewriteInPlace && value != rampValue(position, 1))
                            ADD_FAILURE() << "frame " << position;
                        ++position;
                    }
                    else
                    {
                        std::this_thread::yield();
                    }
                }
            });
        // Delays of 0, 200, 400 and 600 µs let the change hit the load at different points.
        std::this_thread::sleep_for(std::chrono::microseconds(200 * round));
        // A change that the platform refuses, such as on an open file, is ignored: the file then
        // stays as it was and the checks below hold too.
        std::error_code ignored;
        switch (GetParam())
        {
        case Change::Truncate:
            // Leaves about 133000 of the 400000 frames.
            std::filesystem::resize_file(path, original.size() / 3, ignored);
            break;
        case Change::ReplaceByRename:
            files.write("new.wav", other);
            // The path now leads to another file, with 1000 frames and one channel.
            std::filesystem::rename(files.path("new.wav"), path, ignored);
            break;
        case Change::RewriteInPlace:
            files.write(name, other);
            break;
        case Change::Delete:
            std::filesystem::remove(path, ignored);
            break;
        }
        pool.waitForPendingLoads();
        const auto state = handle->state.load();
        // Both ends are allowed, depending on whether the change came before or after the loader
        // had its data. A state in between would mean that the load never finished.
        EXPECT_TRUE(state == FileData::Complete || state == FileData::Preloaded) << state;
        // Must come before the join, which would otherwise wait forever for a voice whose frames
        // don't arrive.
        done = true;
        // The thread reads through the handle by reference, so it has to end before the handle is
        // reset.
        voice.join();
        EXPECT_LE(handle->framesReady.load(), frames);
        // Even when a one-channel file took the path, completed data must have the two channels
        // that the head promised.
        if (handle->state.load() == FileData::Complete)
            EXPECT_EQ(handle->streamedData.getNumChannels(), 2u);
        handle.reset();
        // Empties the log after each round, so messages from failed loads don't pile up over the
        // rounds.
        sfz::drainRealtimeLog();
    }
}

INSTANTIATE_TEST_SUITE_P(Changes, FileChangedWhileStreaming,
                         testing::Values(Change::Truncate, Change::ReplaceByRename,
                                         Change::RewriteInPlace, Change::Delete));

TEST(FilePoolLifetime, DestroyedWhileStreamingWaitsForTheJob)
{
    audio_test::TempDir files;
    // 1500000 frames of two float channels are 12 MB, enough that a load is likely to be running
    // still when the pool goes.
    files.write("big.wav", rampWav(1500000, 2));
    for (int round = 0; round < 3; ++round)
    {
        // Created inside the loop, so it is destroyed at the end of each round, without a call to
        // waitForPendingLoads. The directory outside the loop outlives it.
        sfz::FilePool pool;
        pool.setSampleRoot(files.path(""));
        pool.setPreloadSize(16);
        // Declared after the pool and so destroyed before it: the pool has to shut down with the
        // identity already gone.
        const auto file = std::make_shared<sfz::FileId>("big.wav");
        ASSERT_TRUE(pool.preloadHead(*file, 0));
        // Each voice is released at once, so no reader holds the file while its stream is pending.
        for (int k = 0; k < 20; ++k)
            pool.acquireForVoice(file).reset();
        // 0, 1 and 2 ms, so that the destruction meets the load at different stages.
        std::this_thread::sleep_for(std::chrono::milliseconds(round));
    }
    sfz::drainRealtimeLog();
}

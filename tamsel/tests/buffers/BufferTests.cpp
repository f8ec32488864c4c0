/*
 * Exercises the sample buffers, the channel views over them, the pool that lends them and the
 * realtime log that the pool reports to. Storage is checked from outside: a test reads the shared
 * buffer counter first, runs its steps in an inner scope, then compares again once the destructors
 * have run. Refused pool requests are checked through log text, so those tests drain the log
 * before they start and after the calls under test. Broken preconditions end the process, so they
 * sit in separate death tests.
 */
#include "tamsel/buffers/AudioBuffer.h"
#include "tamsel/buffers/AudioSpan.h"
#include "tamsel/buffers/Buffer.h"
#include "tamsel/buffers/BufferPool.h"
#include "tamsel/utility/RealtimeLog.h"
#include "test_support/CapturedLog.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace sfz;

namespace
{
// Returns the lines queued so far and leaves the queue empty. The capture has to exist before the
// drain, because it collects what the drain writes out. Calling this and ignoring the result
// discards lines left by earlier tests.
std::string drainedLog()
{
    instruments::test::CapturedLog log;
    drainRealtimeLog();
    return log.text();
}

// The counter is shared by all buffers in the process, so tests compare against a baseline taken
// at their start instead of against zero.
int64_t liveBytes()
{
    return BufferCounter::counter().getTotalBytes();
}
int64_t liveBuffers()
{
    return BufferCounter::counter().getNumBuffers();
}
// Expected storage for 4-byte elements: 30 extra elements are allocated beyond the requested size.
// For size 4 that is (4 + 30) * 4 = 136 bytes.
constexpr int64_t bytesFor(int64_t size)
{
    return (size + 30) * 4;
}
} // namespace

TEST(Buffer, ResizeKeepsValuesZeroesTheRestAndAccountsForStorage)
{
    const int64_t buffers0 = liveBuffers();
    const int64_t bytes0 = liveBytes();
    {
        Buffer<float> buffer;
        EXPECT_EQ(buffer.capacity(), 0u);
        EXPECT_EQ(buffer.data(), nullptr);
        ASSERT_TRUE(buffer.resize(0));
        EXPECT_EQ(liveBuffers(), buffers0) << "resizing an empty buffer to 0 changes nothing";

        ASSERT_TRUE(buffer.resize(4));
        EXPECT_EQ(buffer.capacity(), 34u);
        EXPECT_EQ(liveBuffers(), buffers0 + 1);
        EXPECT_EQ(liveBytes(), bytes0 + bytesFor(4));
        for (int i = 0; i < 4; ++i)
            buffer[static_cast<std::size_t>(i)] = static_cast<float>(i + 1);

        // Growing replaces the storage rather than adding to it: the buffer count stays the same,
        // the four old values survive and the four new ones read as zero.
        ASSERT_TRUE(buffer.resize(8));
        EXPECT_EQ(liveBuffers(), buffers0 + 1);
        EXPECT_EQ(liveBytes(), bytes0 + bytesFor(8));
        EXPECT_EQ(std::vector<float>(buffer.begin(), buffer.end()),
                  (std::vector<float>{1, 2, 3, 4, 0, 0, 0, 0}));
        EXPECT_EQ(buffer.end() - buffer.begin(), 8);

        ASSERT_TRUE(buffer.resize(2));
        EXPECT_EQ(std::vector<float>(buffer.begin(), buffer.end()), (std::vector<float>{1, 2}));
        EXPECT_EQ(liveBytes(), bytes0 + bytesFor(2));

        // The source gives up its storage, so the count must not rise. A copy would show up here
        // as a second live buffer.
        Buffer<float> moved(std::move(buffer));
        EXPECT_EQ(buffer.capacity(), 0u);
        EXPECT_EQ(moved.size(), 2u);
        EXPECT_EQ(liveBuffers(), buffers0 + 1) << "a move transfers the storage";

        ASSERT_TRUE(moved.resize(0));
        EXPECT_EQ(liveBuffers(), buffers0);
        EXPECT_EQ(liveBytes(), bytes0);
        // Allocates again so that the destructor has something to release. Without this the checks
        // after the scope would already hold before it ended.
        ASSERT_TRUE(moved.resize(5));
    }
    EXPECT_EQ(liveBuffers(), buffers0) << "destruction gives the storage back";
    EXPECT_EQ(liveBytes(), bytes0);
}

TEST(Buffer, DataIsAlignedAndRoomRemainsForOneVectorPastTheEnd)
{
    for (std::size_t size : {1u, 3u, 17u, 1000u})
    {
        Buffer<int> buffer(size);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.data()) % 16, 0u) << size;
        // Room for one vector of four elements past the end, plus the up to three elements that
        // can be lost in moving the start to a 16-byte boundary.
        EXPECT_GE(buffer.capacity(), size + 4 + 3);
        for (auto value : buffer)
            EXPECT_EQ(value, 0);
    }
    Buffer<float> tooLarge;
    // The byte count overflows here: (SIZE_MAX / 2 + 30) * 4 wraps around to 116 in size_t
    // arithmetic. An unchecked product would therefore allocate a tiny block and report success.
    EXPECT_FALSE(tooLarge.resize(SIZE_MAX / 2));
    EXPECT_EQ(tooLarge.capacity(), 0u) << "a failed resize leaves the buffer as it was";
}

TEST(AudioBuffer, ChannelsHoldTheirPaddingAroundFrameZero)
{
    FileAudioBuffer buffer(2, 100);
    EXPECT_EQ(buffer.getNumChannels(), 2u);
    EXPECT_EQ(buffer.getNumFrames(), 100u);
    AudioSpan<float> span = buffer;
    EXPECT_EQ(span.getNumChannels(), 2u);
    EXPECT_EQ(span.getNumFrames(), 100u);
    // Equal pointers show that the span is a view on the buffer's own memory, not a copy.
    EXPECT_EQ(span.getChannel(1), buffer.getChannel(1));
    // 64 padding samples on both sides are writable.
    float* channel = buffer.getChannel(0);
    channel[-64] = 1.0f;
    // Frames run from 0 to 99, so index 163 is the last of the 64 samples behind them.
    channel[100 + 63] = 2.0f;
    EXPECT_EQ(channel[-64], 1.0f);

    EngineAudioBuffer engine(1, 8);
    // Added channels take the frame count the buffer already has, which is why channel 2 has 8
    // frames below.
    engine.addChannels(2);
    EXPECT_EQ(engine.getNumChannels(), 3u);
    EXPECT_EQ(engine.getSpan(2).size(), 8u);
}

TEST(AudioSpan, FirstAndAddWorkChannelByChannel)
{
    EngineAudioBuffer a(2, 6);
    EngineAudioBuffer b(2, 6);
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < 6; ++i)
        {
            a.getChannel(c)[i] = static_cast<float>(i);
            // Each channel of b gets its own constant, 10 or 20, so adding from the wrong channel
            // would change the sums.
            b.getChannel(c)[i] = static_cast<float>(10 * (c + 1));
        }
    AudioSpan<float> spanA = a;
    AudioSpan<const float> spanB = static_cast<AudioSpan<const float>>(b);
    // The shortened span still refers to a's memory, so the sums land in a. Frame 3 becomes 3 + 10
    // = 13 in channel 0 and 3 + 20 = 23 in channel 1.
    spanA.first(4).add(spanB.first(4));
    EXPECT_EQ(a.getChannel(0)[3], 13.0f);
    EXPECT_EQ(a.getChannel(1)[3], 23.0f);
    EXPECT_EQ(a.getChannel(1)[4], 4.0f) << "frames past `first` stay untouched";
}

TEST(AudioSpanDeathTest, ProgrammingErrorsStopWithTheirAssertion)
{
    EngineAudioBuffer a(2, 4);
    AudioSpan<float> span = a;
    // EXPECT_DEATH runs its statement in a child process, so the objects here stay usable for the
    // checks that follow. The expected text is a regular expression, hence the escaped parentheses
    // and plus signs further down.
    EXPECT_DEATH(span.getChannel(2), "Assert failed: channelIndex < numChannels\n"
                                     "Assert failed at library/src/tamsel/AudioSpan:");
    EXPECT_DEATH(span.first(5), "Assert failed: length <= numFrames");
    EngineAudioBuffer three(3, 4);
    AudioSpan<float> other = three;
    EXPECT_DEATH(span.add(other), "Assert failed: other.getNumChannels\\(\\) == numChannels");
    EXPECT_DEATH(a.getChannel(2), "Assert failed at library/src/tamsel/AudioBuffer:");
    FileAudioBuffer file(2, 4);
    // This buffer type is already full with two channels, whereas EngineAudioBuffer accepts three
    // above.
    EXPECT_DEATH(file.addChannels(1), "this->numChannels \\+ numChannels <= MaxChannels");
}

TEST(BufferPool, CountsEveryBufferItHolds)
{
    const int64_t buffers0 = liveBuffers();
    const int64_t bytes0 = liveBytes();
    {
        BufferPool pool;
        // 6 mono, 4 index and 4 × 2 stereo channel buffers of (1024 + 30) × 4 bytes.
        EXPECT_EQ(liveBuffers(), buffers0 + 18);
        EXPECT_EQ(liveBytes(), bytes0 + 18 * bytesFor(1024));
        // Resizing reallocates the buffers in place of the old ones: still 18, but now (256 + 30)
        // * 4 = 1144 bytes each.
        pool.setBufferSize(256);
        EXPECT_EQ(liveBuffers(), buffers0 + 18);
        EXPECT_EQ(liveBytes(), bytes0 + 18 * bytesFor(256));
    }
    EXPECT_EQ(liveBuffers(), buffers0);
    EXPECT_EQ(liveBytes(), bytes0);
}

TEST(BufferPool, LendsUntilExhaustedAndTakesLoansBack)
{
    drainedLog();
    BufferPool pool;
    {
        // The loans live in an inner scope and are declared after the pool, so they end before the
        // pool does and before the final round of requests.
        std::vector<BufferPool::MonoLoan> loans;
        for (int i = 0; i < 6; ++i)
        {
            loans.push_back(pool.getBuffer(512));
            ASSERT_TRUE(loans.back()) << i;
            // A loan has the requested length, not the block size of 1024.
            EXPECT_EQ(loans.back()->size(), 512u);
        }
        EXPECT_NE(loans[0]->data(), loans[1]->data());
        // The seventh request fails although 16 samples would fit in any block: a loan takes a
        // whole buffer, whatever its size.
        EXPECT_FALSE(pool.getBuffer(16));
        EXPECT_EQ(drainedLog(), "[tamsel] No free buffers available...\n");

        // Ends one loan early while the other five stay out, so the next request can be met by
        // this buffer alone.
        loans[3].giveBack();
        auto again = pool.getBuffer(16);
        EXPECT_TRUE(again);
    }
    {
        std::vector<BufferPool::StereoLoan> stereo;
        std::vector<BufferPool::IndexLoan> index;
        for (int i = 0; i < 4; ++i)
        {
            stereo.push_back(pool.getStereoBuffer(1024));
            index.push_back(pool.getIndexBuffer(1024));
            ASSERT_TRUE(stereo.back() && index.back());
        }
        EXPECT_EQ(stereo[0]->getNumChannels(), 2u);
        EXPECT_EQ(stereo[0]->getNumFrames(), 1024u);
        EXPECT_FALSE(pool.getStereoBuffer(1));
        EXPECT_FALSE(pool.getIndexBuffer(1));
        EXPECT_EQ(drainedLog(), "[tamsel] No available stereo buffers in the pool\n"
                                "[tamsel] No available index buffers in the pool\n");
    }
    // Every loan ended, so every buffer is back.
    std::vector<BufferPool::MonoLoan> all;
    // Lending all six again proves that none was lost, including the one given back by hand. A
    // lost buffer would leave the last loan empty.
    for (int i = 0; i < 6; ++i)
        all.push_back(pool.getBuffer(1));
    for (const auto& loan : all)
        EXPECT_TRUE(loan);
}

TEST(BufferPool, RefusesRequestsLargerThanItsBlockSize)
{
    drainedLog();
    BufferPool pool;
    // The pool is untouched at this point, so the refusal comes from the size and not from a
    // shortage. One sample above 1024 is enough.
    EXPECT_FALSE(pool.getBuffer(1025));
    EXPECT_FALSE(pool.getIndexBuffer(2000));
    EXPECT_FALSE(pool.getStereoBuffer(4096));
    EXPECT_EQ(drainedLog(),
              "[tamsel] Someone asked for a buffer of size 1025; only 1024 available...\n"
              "[tamsel] Someone asked for a index buffer of size 2000; only 1024 available...\n"
              "[tamsel] Someone asked for a stereo buffer of size 4096; only 1024 available...\n");
    // Changing the block size also moves the limit, and a request of exactly that size is
    // accepted. The refused requests above hold no buffer, so they don't block the resize.
    pool.setBufferSize(4096);
    EXPECT_TRUE(pool.getStereoBuffer(4096));
}

TEST(BufferPoolDeathTest, ResizingWithALoanOutStops)
{
    BufferPool pool;
    // The loan needs a name: a temporary would end at once, mark its buffer available again and
    // let the resize pass the assertion.
    auto loan = pool.getIndexBuffer(8);
    EXPECT_DEATH(pool.setBufferSize(64),
                 "Assert failed: absl::c_all_of\\(indexAvailable, \\[\\]\\(int value\\) \\{ "
                 "return value == 1; \\}\\)\nAssert failed at library/src/tamsel/BufferPool:");
}

TEST(RealtimeLog, DropsLinesWhenFullAndKeepsOrder)
{
    drainedLog();
    // The drop counter keeps counting across tests, so the difference is what gets checked.
    const uint64_t dropped0 = droppedRealtimeLogLines();
    int posted = 0;
    for (int i = 0; i < 300; ++i)
    {
        RealtimeLine line;
        line << "line " << i;
        posted += postRealtimeLog(line) ? 1 : 0;
    }
    // The queue takes 256 lines and refuses the other 300 - 256 = 44. Refused lines are the newest
    // ones: 0 to 255 are kept and 256 onwards are gone.
    EXPECT_EQ(posted, 256);
    EXPECT_EQ(droppedRealtimeLogLines() - dropped0, 44u);
    const std::string text = drainedLog();
    EXPECT_EQ(text.substr(0, 14), "line 0\nline 1\n");
    EXPECT_NE(text.find("line 255\n"), std::string::npos);
    EXPECT_EQ(text.find("line 256\n"), std::string::npos);
    EXPECT_EQ(drainRealtimeLog(), 0u);
}

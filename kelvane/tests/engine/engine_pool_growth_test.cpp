// The engine's memory pool across the audio thread's life: growth deferred while audio runs and
// handed over by the serialization side at a block boundary, growth on the spot while audio is
// stopped, the totals the block publishes, and the rate tables a sample-rate change prepares.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "../messaging/messaging_test_support.h"
#include "../support/audio_allocation_scope.h"
#include "dsp/EllipticBlepTable.h"
#include "engine_test_support.h"

using namespace klvn;

namespace
{
constexpr std::uint64_t request{4000};
constexpr std::uint64_t blockSize{4096};

TEST(EnginePoolGrowth, WhileAudioRunsGrowthArrivesAtTheNextBlockWithoutAudioAllocation)
{
    test::ManualEngine m;
    auto& e = *m.engine;
    auto& c = m.controller();
    EXPECT_FALSE(e.memoryPool->growthDeferred());

    c.audioRunning = true;
    c.audioRunningSnapshot = true;
    std::byte* early{nullptr};
    int audioAllocated{0};
    {
        test::AudioScope audio;
        const int before = test::audioAllocations.load();
        e.renderBlock();
        e.memoryPool->preReservePool(request);
        early = e.memoryPool->checkoutBlock(request);
        audioAllocated = test::audioAllocations.load() - before;
    }
    EXPECT_TRUE(e.memoryPool->growthDeferred());
    EXPECT_EQ(early, nullptr);
    EXPECT_EQ(audioAllocated, 0);
    EXPECT_EQ(e.memoryPool->totalBytes(), 0u);
    EXPECT_TRUE(e.memoryPool->hasGrowthRequests());

    {
        std::lock_guard lock{e.engineMutex};
        e.serviceMemoryPoolGrowth();
    }
    EXPECT_FALSE(e.memoryPool->hasGrowthRequests());
    // Allocated on this side, but the pool is the audio thread's: nothing is linked in yet.
    EXPECT_EQ(e.memoryPool->freeBlockCount(request), 0u);
    EXPECT_EQ(e.memoryPool->totalBytes(), 0u);

    std::byte* block{nullptr};
    {
        test::AudioScope audio;
        const int before = test::audioAllocations.load();
        e.renderBlock();
        block = e.memoryPool->checkoutBlock(request);
        audioAllocated = test::audioAllocations.load() - before;
    }
    EXPECT_EQ(audioAllocated, 0);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(e.memoryPool->freeBlockCount(request), 15u);
    EXPECT_EQ(e.memoryPool->totalBytes(), 16 * blockSize);
    EXPECT_EQ(e.sharedUIMemoryState.memoryPoolBytes.load(), 16 * blockSize);
    e.memoryPool->returnBlock(block, request);

    c.drainAudioToSerialRing(); // the serial half frees the emptied list here
    {
        std::lock_guard lock{e.engineMutex};
        e.serviceMemoryPoolGrowth(); // nothing asked: nothing scheduled
    }
    e.renderBlock();
    EXPECT_EQ(e.memoryPool->totalBytes(), 16 * blockSize);
}

TEST(EnginePoolGrowth, OnceAudioIsTakenAsStoppedThePoolGrowsOnTheSpot)
{
    test::SandboxedEngine s;
    auto& e = *s.engine;
    e.renderBlock(); // one block: the audio thread owned the pool
    ASSERT_TRUE(e.memoryPool->growthDeferred());

    // No further block: after its quiet waits the serialization thread takes audio as stopped
    // and ends the deferral.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (e.memoryPool->growthDeferred() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(e.memoryPool->growthDeferred());

    std::lock_guard lock{e.engineMutex};
    e.memoryPool->preReservePool(request);
    EXPECT_EQ(e.memoryPool->freeBlockCount(request), 16u);
    EXPECT_EQ(e.memoryPool->totalBytes(), 16 * blockSize);
}

TEST(EnginePoolGrowth, AGrowthRequestWakesTheSerializationThread)
{
    test::SandboxedEngine s;
    auto& e = *s.engine;
    auto& c = *e.messageController;
    // Process calls keep coming, as from a host, until the blocks the audio thread asked for
    // arrive; each call uses the pool only while it holds the audio side.
    std::byte* block{nullptr};
    bool reserved{false};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!block && std::chrono::steady_clock::now() < deadline)
    {
        if (c.beginProcessCall())
        {
            e.renderBlock();
            if (!reserved)
                e.memoryPool->preReservePool(request);
            reserved = true;
            block = e.memoryPool->checkoutBlock(request);
            if (block)
            {
                EXPECT_TRUE(e.memoryPool->growthDeferred());
                e.memoryPool->returnBlock(block, request);
            }
            c.endProcessCall();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(e.memoryPool->totalBytes(), 16 * blockSize);
}

TEST(EngineRateTables, ARateChangePreparesTheStepTablesOfTheRateAndTwiceIt)
{
    test::ManualEngine m;
    static double rate{12345.0}; // rates nothing else in this program asks for
    rate += 1.0;
    const auto* before = dsp::findEllipticBlepTables(2 * rate);
    m.engine->setSampleRate(rate);
    const auto* atRate = dsp::findEllipticBlepTables(rate);
    const auto* atTwice = dsp::findEllipticBlepTables(2 * rate);
    EXPECT_EQ(atRate, &dsp::ellipticBlepTablesFor(rate));
    EXPECT_EQ(atTwice, &dsp::ellipticBlepTablesFor(2 * rate));
    EXPECT_NE(atTwice, before);
    EXPECT_NE(atRate, atTwice);
    EXPECT_NE(dsp::findEllipticBlepTables(44100.0), nullptr);
}
} // namespace

// The warm-up builds every table once per process, after which lookups (as the audio thread makes
// them when a voice binds its targets) allocate nothing. This file replaces the global allocation
// functions of the test program to count allocations inside a marked scope.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <set>

#include "dsp/processor/ProcessorStorage.h"
#include "engine/Group.h"
#include "engine/Part.h"
#include "engine/Zone.h"
#include "modulation/ModulatorStorage.h"

namespace
{
// Per thread, so only allocations made by the thread that sets the flag are counted; other threads
// of the test program can allocate meanwhile without disturbing the result.
thread_local bool counting = false;
std::atomic<int> allocations{0};
} // namespace

void* operator new(std::size_t size)
{
    if (counting)
        ++allocations;
    // malloc(0) may return null, which would be mistaken for exhausted memory, so a request for 0
    // bytes asks for 1.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
// Replaced together with operator new because its memory comes from malloc and must go back
// through free.
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace
{
using namespace klvn;

int extraCallbackRuns = 0;
void countRun()
{
    ++extraCallbackRuns;
}
MemberMetaDataWarmupNode extraNode{&countRun, nullptr};
// The comma expression pushes the node while this file's globals are initialized, after extraNode
// above it, so the node is listed before a test can start the warm-up.
const bool extraNodePushed = (pushMemberMetaDataWarmup(extraNode), true);

TEST(MemberMetaDataWarmup, ListHoldsEveryTableAndRunsOnce)
{
    ASSERT_TRUE(extraNodePushed);
    std::set<void (*)()> listed;
    for (auto* n = memberMetaDataWarmupHead; n; n = n->next)
        listed.insert(n->callback);
    // A subset check: the list may hold more callbacks than these ten, and does hold countRun.
    for (auto cb : {&warmMemberMetaData<engine::Part::PartConfiguration>,
                    &warmMemberMetaData<engine::Group::GroupOutputInfo>,
                    &warmMemberMetaData<engine::Zone::ZoneMappingData>,
                    &warmMemberMetaData<engine::Zone::SingleVariant>,
                    &warmMemberMetaData<engine::Zone::ZoneOutputInfo>,
                    &warmMemberMetaData<modulation::AudioSourceStorage>,
                    &warmMemberMetaData<modulation::modulators::PhasorStorage>,
                    &warmMemberMetaData<modulation::ModulatorStorage>,
                    &warmMemberMetaData<modulation::modulators::AdsrStorage>,
                    &warmMemberMetaData<dsp::processor::ProcessorStorage>})
        EXPECT_TRUE(listed.count(cb));

    runMemberMetaDataWarmup();
    runMemberMetaDataWarmup(); // a second engine
    // The counter is never reset, so 1 holds whichever of the two tests runs first.
    EXPECT_EQ(extraCallbackRuns, 1);
}

TEST(MemberMetaDataWarmup, LookupsOnBuiltTablesDoNotAllocate)
{
    // Needed when this test runs alone: tables built inside the marked scope would be counted.
    runMemberMetaDataWarmup();
    const modulation::modulators::AdsrStorage adsr{};
    const modulation::ModulatorStorage lfo{};
    const engine::Zone::ZoneMappingData mapping{};
    const engine::Group::GroupOutputInfo group{};
    dsp::processor::ProcessorStorage slot{};
    slot.type = 42;

    float sink = 0;
    allocations = 0;
    counting = true;
    sink += memberMetaData(adsr, 44).maximum;
    sink += memberMetaData(lfo, 220).minimum;
    sink += memberMetaData(mapping, 48).maximum;
    sink += memberMetaData(group, 44).maximum;
    sink += memberMetaData(slot, 8).defaultValue;
    sink += memberMetaData(slot, 8, true).maximum;
    sink += memberMetaData(slot, 12).maximum;
    // Cleared before the expectations, whose own allocations must not count.
    counting = false;
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_GT(sink, 0.f);
}
} // namespace

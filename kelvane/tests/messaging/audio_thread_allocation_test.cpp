// Nothing the audio thread runs may allocate: this file replaces the global allocation functions
// of the test program and counts allocations made while the current thread is marked as audio.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "messaging_test_support.h"

namespace
{
thread_local bool onAudioThread = false;
std::atomic<int> audioAllocations{0};

struct AudioScope
{
    AudioScope() { onAudioThread = true; }
    ~AudioScope() { onAudioThread = false; }
};
} // namespace

void *operator new(std::size_t size)
{
    if (onAudioThread)
        ++audioAllocations;
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }

using namespace klvn;
using namespace klvn::test;

TEST(AudioThread, BlocksAndPostsAllocateNothing)
{
    ManualEngine m;
    auto &e = *m.engine;
    auto &c = m.controller();
    c.audioRunningSnapshot = true;
    c.hostEventsEnabled = true;
    int touched = 0;
    c.postAudioAndReplyCallbacks([&](engine::Engine &) { ++touched; }, {});
    c.postAudioAndReplyCallbacksUnlocked([&](engine::Engine &) { ++touched; }, {});
    c.postUndoRedoRefresh();
    c.stopAudioThreadThenRunOnSerial({});
    c.restartAudioThreadFromSerial();
    static int token;

    audioAllocations = 0;
    {
        AudioScope audio;
        e.renderBlock();
        e.setPartMacroValue(4, 7, 0.3f);
        e.samplePurgeRequested = true;
        e.renderBlock();
        // Fill the ring, the spill and the coalesced notices.
        for (int i = 0; i < 21000; ++i)
            c.postDestroyObject(&token, [](void *) noexcept {}, 0);
        c.postStructureChanged();
        c.postPartStructureChanged(3);
        c.postSelectionRefresh(1, 2);
        c.postNoteLearned(60);
        e.renderBlock();
    }
    EXPECT_EQ(touched, 2);
    EXPECT_EQ(audioAllocations.load(), 0);
}

// Queries run on the audio thread, so answering one must not touch the heap: the global
// allocation functions of this test program count the allocations the test thread makes while
// a counter is armed.
#include "tamsel/api/EngineApi.h"
#include "tamsel/messages/MessageCodec.h"
#include "tamsel/synth/Synth.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "../support/AllocationCountingOperators.h"

namespace
{
// Runs each query with the counter armed and expects no allocation and exactly one reply.
TEST(DispatcherAllocation, QueriesOfEveryFamilyAllocateNothing)
{
    sfz::Synth synth;
    // Loading happens before a counter is armed, so it may allocate. The long label matters:
    // copying it into a std::string would need the heap and so be noticed.
    ASSERT_TRUE(synth.loadSfzString("/virtual/alloc.sfz", R"(
<control> label_cc7=Volume
<region> sample=*sine lokey=48 hikey=72 volume_oncc7=-6 cutoff=800 cutoff_oncc1=1200
  eq1_freq=1000 lfo1_wave=1 eg1_time1=0.5 effect1=40 sw_label=Long label text that a small
  string buffer cannot hold in place loop_mode=one_shot
)"));
    int replies = 0;
    // The callback captures nothing and reaches the reply count through the data pointer, so
    // counting replies adds no allocation of its own.
    sfz::Client client{&replies, [](void* data, int, const char*, const char*,
                                    const sfz::MessageArgument*) { ++*static_cast<int*>(data); }};
    const char* const paths[] = {
        "/hello",
        "/num_regions",
        "/root_path",
        "/cc/slots",
        "/key/slots",
        "/cc7/label",
        "/cc7/value",
        "/sw/last/current",
        "/mem/buffers",
        "/region0/sample",
        "/region0/sw_label",
        "/region0/loop_mode",
        "/region0/key_range",
        "/region0/cc_range7",
        "/region0/volume_cc7",
        "/region0/volume_curvecc8",
        "/region0/ampeg_sustain_cc64",
        "/region0/filter0/cutoff_cc1",
        "/region0/filter0/type",
        "/region0/eq0/frequency",
        "/region0/lfo0/wave",
        "/region0/eg0/point0/time",
        "/region0/effect1",
    };
    for (const char* path : paths)
    {
        replies = 0;
        std::size_t made = 0;
        {
            // Armed for this inner scope alone. The result is read before the scope ends, and the
            // checks come after it because they may allocate themselves.
            tamsel::test::AllocationCount count;
            synth.dispatchMessage(client, 0, path, "", nullptr);
            made = count.made();
        }
        EXPECT_EQ(made, 0u) << path;
        // Guards against an empty success: a path that nobody answers would also allocate nothing.
        EXPECT_EQ(replies, 1) << path;
    }
}
} // namespace

// The string resonator without all its lines: a pool that runs dry part way through them.
#include "dsp/processor/ProcessorImplementations.h"
#include "processor_test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace generator_processor_test
{
using namespace klvn::dsp::processor;
using klvn::test::ProcessorSlot;
using klvn::test::RecordingPool;

// A pool that runs dry part way through a processor's lines: the processor plays silence
// instead of writing through a missing line.
TEST(GeneratorProcessors, ResonatorsWithoutAllTheirLinesStaySilent)
{
    for (const ProcessorType type : {28})
    {
        SCOPED_TRACE(type);
        RecordingPool pool;
        ProcessorSlot s(type, false, false, &pool, false);
        // Take every free block of the line's class but one, then initialise again.
        std::vector<std::byte*> taken;
        const auto bytes = nxa::voice_effects::core::PoolDelayLine<KLVNVFXConfig<1>>::bytesFor(13);
        destroyProcessorInPlace(s.p);
        s.p = constructProcessorInPlace(type, nullptr, &pool, s.buffer, processorBufferSize,
                                        s.storage, s.floats.data(), s.ints.data(), false, false);
        s.p->resetValuesToDefaults();
        pool.pool.setGrowthDeferred(true);
        while (pool.pool.freeBlockCount(bytes) > 1)
            taken.push_back(pool.checkoutBlock(bytes));
        s.p->setSampleRate(48000.0);
        s.p->init();
        std::vector<float> in(16, 1.f), l(16, 9.f), r(16, 9.f);
        s.p->processStereo(in.data(), in.data(), l.data(), r.data(), 0.f);
        s.p->processMonoToMono(in.data(), l.data(), 0.f);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(l[i], 0.f);
        for (auto* b : taken)
            pool.returnBlock(b, bytes);
    }
}
} // namespace generator_processor_test

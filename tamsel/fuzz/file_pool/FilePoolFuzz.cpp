// Feeds arbitrary bytes to the file pool as sample data embedded in an instrument, forwards and
// reversed: the pool must refuse what it cannot hold, hold whole what it accepts (heads sized by
// the frames the information promises), and never crash or read out of bounds.
#include "tamsel/files/FilePool.h"
#include "tamsel/utility/RealtimeLog.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static sfz::FilePool* pool = new sfz::FilePool;
    for (bool reversed : {false, true})
    {
        const sfz::FileId id("embedded.wav", reversed);
        sfz::FileDataHandle handle = pool->addFileFromMemory(id, data, size);
        if (!handle)
            continue;
        const sfz::SampleFileInfo& info = handle->info;
        const auto& head = handle->preloadedData;
        if ((info.numChannels != 1 && info.numChannels != 2) ||
            head.getNumChannels() != static_cast<std::size_t>(info.numChannels) ||
            head.getNumFrames() != info.end + 1 || info.sampleRate <= 0.0 || info.rootKey > 127 ||
            (info.hasLoop && info.loopEnd > static_cast<int64_t>(info.end)))
            std::abort();
        // Every frame and the padding each side are readable.
        volatile float sum = 0.0f;
        for (std::size_t c = 0; c < head.getNumChannels(); ++c)
        {
            const float* channel = head.getChannel(c);
            for (std::ptrdiff_t i = -64; i < static_cast<std::ptrdiff_t>(head.getNumFrames()) + 64;
                 ++i)
                sum = sum + channel[i];
        }
    }
    pool->clear();
    sfz::drainRealtimeLog();
    return 0;
}

// Sample files and a playing "voice" for the file-pool tests. Files hold counting ramps so that
// every frame is checkable: frame i of channel 0 holds i + 1 and of channel 1 holds −(i + 1)
// (zero is left for the padding and for frames not delivered).
#pragma once

#include "../audio/AudioTestFiles.h"

#include "tamsel/files/FilePool.h"
#include "tamsel/utility/RealtimeLog.h"
#include "test_support/CapturedLog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace filepool_test
{
using audio_test::Bytes;
using audio_test::ByteVector;

inline float rampValue(std::size_t frame, std::size_t channel)
{
    const float value = static_cast<float>(frame + 1);
    return channel == 0 ? value : -value;
}

/// A 32-bit float WAV of `frames` ramp frames; `declaredFrames` lets the data chunk lie.
inline ByteVector rampWav(std::size_t frames, unsigned channels, int64_t declaredFrames = -1,
                          uint32_t rate = 44100)
{
    Bytes fmt;
    fmt.le16(3).le16(channels).le32(rate).le32(rate * channels * 4).le16(channels * 4).le16(32);
    Bytes data;
    for (std::size_t i = 0; i < frames; ++i)
    {
        for (unsigned c = 0; c < channels; ++c)
        {
            const float value = rampValue(i, c);
            uint32_t bits;
            std::memcpy(&bits, &value, 4);
            data.le32(bits);
        }
    }
    const int64_t declaredBytes = declaredFrames >= 0 ? declaredFrames * channels * 4
                                                      : static_cast<int64_t>(data.data.size());
    return audio_test::riff({audio_test::chunk("fmt ", fmt.data, false),
                             audio_test::chunk("data", data.data, false, declaredBytes)});
}

/// Reads one frame the way a voice does: from the head when it covers the frame, else from the
/// streamed data once the frame is ready. False when the frame is not available (yet).
inline bool readFrame(const sfz::FileData& data, std::size_t frame, std::size_t channel,
                      float& value)
{
    if (frame < data.preloadedData.getNumFrames())
    {
        value = data.preloadedData.getChannel(channel)[frame];
        return true;
    }
    if (frame < data.framesReady.load())
    {
        value = data.streamedData.getChannel(channel)[frame];
        return true;
    }
    return false;
}

/// Lines written to the log while `action` runs, with the real-time log
/// drained into them (lines queued before are written first, outside the capture).
template <class Action> std::string captureLog(Action&& action)
{
    sfz::drainRealtimeLog();
    instruments::test::CapturedLog log;
    action();
    sfz::drainRealtimeLog();
    return log.text();
}

/// Waits until `condition` holds, for at most 20 s.
template <class Condition> bool eventually(Condition&& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

class FilePoolTest : public testing::Test
{
  protected:
    void SetUp() override { pool.setSampleRoot(files.path("")); }
    void TearDown() override { sfz::drainRealtimeLog(); }

    std::shared_ptr<sfz::FileId> id(const std::string& name, bool reversed = false)
    {
        return std::make_shared<sfz::FileId>(name, reversed);
    }
    std::filesystem::path write(const std::string& name, const ByteVector& bytes)
    {
        return files.write(name, bytes);
    }

    audio_test::TempDir files;
    sfz::FilePool pool;
};
} // namespace filepool_test

// Helpers of the synth tests: an engine with its state at hand, the log lines an action writes,
// and small sample files written into a temporary folder.
#pragma once

#include "../audio/AudioTestFiles.h"

#include "tamsel/synth/Synth.h"
#include "tamsel/synth/SynthImpl.h"
#include "tamsel/utility/RealtimeLog.h"
#include "test_support/CapturedLog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace synth_test
{
using audio_test::TempDir;

/// Everything an action writes to the log, the real-time log included.
template <class Action> std::string captureLog(Action&& action)
{
    sfz::drainRealtimeLog();
    instruments::test::CapturedLog log;
    action();
    sfz::drainRealtimeLog();
    return log.text();
}

/// How often `line` (a whole line) occurs in `log`.
inline int countLines(const std::string& log, std::string_view line)
{
    int count = 0;
    std::size_t start = 0;
    while (start < log.size())
    {
        auto end = log.find('\n', start);
        if (end == std::string::npos)
            end = log.size();
        if (std::string_view(log).substr(start, end - start) == line)
            ++count;
        start = end + 1;
    }
    return count;
}

struct Engine
{
    std::unique_ptr<sfz::Synth> synth{std::make_unique<sfz::Synth>()};

    sfz::Synth::Impl& impl() { return synth->getImpl(); }
    /// Loads text under a virtual path in the current folder.
    bool load(std::string_view text, const std::filesystem::path& path = "/virtual/test.sfz")
    {
        return synth->loadSfzString(path, text);
    }
    std::size_t numRegions() { return impl().layers.size(); }
    sfz::Region& region(std::size_t position) { return impl().layers.at(position)->getRegion(); }
};

/// A mono 16-bit WAV of `frames` frames all at `value` (-1..1), 48 kHz, with optional extra
/// chunks after the data.
inline audio_test::ByteVector constantWav(std::size_t frames, double value,
                                          const std::vector<audio_test::ByteVector>& extra = {})
{
    const auto sample = static_cast<int16_t>(value * 32767.0);
    return audio_test::wav16(1, 48000, std::vector<int16_t>(frames, sample), extra);
}

inline audio_test::ByteVector loopedWav(std::size_t frames, uint32_t loopStart, uint32_t loopEnd)
{
    return constantWav(
        frames, 0.5,
        {audio_test::chunk("smpl", audio_test::smplBody(60, 0, {{0, loopStart, loopEnd, 0}}),
                           false)});
}
} // namespace synth_test

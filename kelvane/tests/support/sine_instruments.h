// Host states of small generated instruments, for the tests that load them into a plug-in, and
// the measures that tell them apart in what it renders.
#pragma once

#include <cmath>
#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_support/ChildProcess.h"

#include "../engine/sample_load_test_support.h"
#include "json/EngineState.h"
#include "json_records/StreamContext.h"
#include "sine_wav.h"
#include "structure_edits/SampleLoading.h"

namespace klvn::test
{
/// The host state (its text and the zero byte that ends it) of an instrument of one zone over
/// the whole keyboard, rooted at key 60, playing `wav` (which must stay where it is for as long
/// as the state is loaded).
inline std::string oneZoneState(const std::filesystem::path& wav)
{
    loading::LoadRig rig;
    std::string text;
    rig.call(
        [&]
        {
            rig.loads().loadSamplesIntoPartAndGroup({loading::entry(wav, 60)}, 0, 0);
            json::ScopedStreamReason reason(json::StreamReason::DAW);
            text = json::streamEngineState(rig.e, false);
        });
    if (rig.e.zoneAt(0, 0, 0) == nullptr)
        throw std::runtime_error("the sample did not load: " + wav.string());
    text.push_back('\0');
    return text;
}

/// Two quiet instruments as host states: key 60 plays a two-second sine of 0.1 at 220 Hz in
/// `low`, at 660 Hz in `high`.
struct QuietInstruments
{
    QuietInstruments()
    {
        std::filesystem::create_directories(dir);
        writeSineWav(dir / "low.wav", 220.0, 96000, 0.1);
        writeSineWav(dir / "high.wav", 660.0, 96000, 0.1);
        low = oneZoneState(dir / "low.wav");
        high = oneZoneState(dir / "high.wav");
    }
    std::filesystem::path dir{instruments::test::scratch("quiet-instruments")};
    std::string low;
    std::string high;
};

/// The frequency of the sine in x[from, to) at 48 kHz, from its rising zero crossings (0 without
/// two of them).
inline double sineFrequency(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    double first{-1.0};
    double last{-1.0};
    int cycles{0};
    for (std::size_t i = from + 1; i < to && i < x.size(); ++i)
        if (x[i - 1] < 0.f && x[i] >= 0.f)
        {
            const double t = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            cycles += first < 0.0 ? 0 : 1;
            first = first < 0.0 ? t : first;
            last = t;
        }
    return cycles > 0 ? 48000.0 * cycles / (last - first) : 0.0;
}

/// The root mean square of x[from, to).
inline double rmsOf(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    double sum{0.0};
    for (std::size_t i = from; i < to; ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}
} // namespace klvn::test

// The built plug-in bundle, driven by the command-line host, plays a DecentSampler preset that
// a host state names: every key at its own pitch.
#include "test_support/ChildProcess.h"
#include "plugin-core/PluginStateRecord.h"
#include "plugin-core/TamselVstIds.h"
#include "WavFile.h"
#include "vst3/helpers/Strings.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>

namespace
{
namespace fs = std::filesystem;
using instruments::test::run;
using instruments::test::scratch;

// Measures frequency from the rising zero crossings within [begin, end): N crossings enclose N - 1
// whole periods, so the first and last of them give an average over the whole window. Fewer than
// two crossings give 0. The caller must keep end within x, as the indices are not checked here.
double frequencyOf(const std::vector<float>& x, std::size_t begin, std::size_t end, double rate)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (std::size_t i = begin + 1; i < end; ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            // Linear interpolation between the two samples: -0.2 at frame 9 and 0.6 at frame 10
            // cross at 9 + 0.2 / 0.8 = 9.25. The divisor cannot be zero, because the earlier
            // sample is below zero and the later one is not.
            const double t = double(i - 1) + double(-x[i - 1]) / double(x[i] - x[i - 1]);
            if (first < 0.0)
                first = t;
            last = t;
            ++crossings;
        }
    return crossings < 2 ? 0.0 : double(crossings - 1) * rate / (last - first);
}

TEST(PluginBundle, PlaysAPresetNamedByTheState)
{
    const auto folder = scratch("preset-bundle");
    // Clears what an earlier run left behind, so that a stale out.wav cannot be measured.
    fs::remove_all(folder);
    fs::create_directories(folder / "Samples");
    // One second of a 441 Hz tone: whole cycles of 100 frames, so that it loops cleanly.
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 1;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open((folder / "Samples/tone.flac").c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    std::vector<float> tone(44100);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = float(0.5 * std::sin(2.0 * std::numbers::pi * 441.0 * double(i) / 44100.0));
    ASSERT_EQ(sf_writef_float(file, tone.data(), sf_count_t(tone.size())), sf_count_t(tone.size()));
    // Closing finishes the FLAC file; the host process reads it later.
    sf_close(file);
    // One sample covers all 128 keys with its root at 69, so key 69 plays it unshifted. The loop
    // ends on frame 44099, the last of 44100, and so holds 441 whole cycles.
    std::ofstream(folder / "Tone.dspreset") << R"(<?xml version="1.0"?>
<DecentSampler><groups release="0.01"><group>
  <sample path="Samples/tone.flac" rootNote="69" loNote="0" hiNote="127" loopStart="0"
          loopEnd="44099" loopEnabled="true"/>
</group></groups></DecentSampler>)";

    tamsel::PluginStateRecord record;
    record.instrumentPath = (folder / "Tone.dspreset").string();
    record.preloadSize = 65536;
    const auto bytes = tamsel::writeStateRecord(record);
    // The temporary stream closes at the end of the statement, which puts the bytes on disk before
    // the host starts.
    std::ofstream(folder / "state.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    const int keys[] = {45, 69, 93};
    std::ostringstream score;
    // The second line, for example, is "0.35 69 100 0.3": notes start 0.35 s apart and last 0.3 s,
    // so they do not overlap.
    for (std::size_t k = 0; k < std::size(keys); ++k)
        score << double(k) * 0.35 << ' ' << keys[k] << " 100 0.3\n";
    std::ofstream(folder / "score.txt") << score.str();

    // Differs from the sample's 44100, so a pitch that ignored the file's own rate would fail
    // below.
    const int rate = 48000;
    const auto out = folder / "out.wav";
    const auto r =
        run(PLUGIN_HOST_EXE, {"render", TAMSEL_VST3_BUNDLE, "--out", out.string(), "--rate",
                              std::to_string(rate), "--notes", (folder / "score.txt").string(),
                              "--state-in", (folder / "state.bin").string(), "--class",
                              vst3::uidToString(tamsel::kStereoProcessorUid.bytes)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("did not load"), std::string::npos) << r.err;
    const auto wav = plugin_host::readWav(out.string());
    ASSERT_EQ(wav.channels.size(), 2u);
    for (std::size_t k = 0; k < std::size(keys); ++k)
    {
        // The window leaves out the first 20 ms and the last 10 ms of the note; for the second
        // note it is about frames 17760 to 30720.
        const auto begin = std::size_t((double(k) * 0.35 + 0.02) * rate);
        const auto end = std::size_t((double(k) * 0.35 + 0.29) * rate);
        ASSERT_LE(end, wav.channels[0].size());
        // Keys 45, 69 and 93 lie two octaves apart: 110.25, 441 and 1764 Hz.
        const double expected = 441.0 * std::exp2((keys[k] - 69) / 12.0);
        const double measured = frequencyOf(wav.channels[0], begin, end, rate);
        // The distance is in cents, and 5 cents is about 0.3 percent. A measured 0 turns into
        // minus infinity and fails too.
        EXPECT_NEAR(1200.0 * std::log2(measured / expected), 0.0, 5.0) << "key " << keys[k];
    }
}
} // namespace

// A bounce through the command-line host's offline mode: with heads far shorter than the
// samples, every frame of long notes must still be heard, because the plug-in waits for its
// streamed tails when the host renders offline (a real-time render may play gaps instead).
#include "test_support/ChildProcess.h"
#include "PluginStateRecord.h"
#include "WavFile.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using instruments::test::run;
using instruments::test::scratch;

TEST(PluginHostOffline, StreamedTailsPlayWithoutGaps)
{
    constexpr int rate = 48000, toneFrames = 3 * rate; // three seconds, no loop
    const auto folder = scratch("offline-bounce");
    fs::remove_all(folder);
    fs::create_directories(folder);

    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open((folder / "long.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    std::vector<float> tone(toneFrames);
    for (int i = 0; i < toneFrames; ++i)
        tone[std::size_t(i)] = float(0.5 * std::sin(2.0 * std::numbers::pi * 480.0 * i / rate));
    ASSERT_EQ(sf_writef_float(file, tone.data(), toneFrames), toneFrames);
    sf_close(file);
    std::ofstream(folder / "long.sfz") << "<region> sample=long.wav pitch_keycenter=60 "
                                          "ampeg_release=0.01\n";

    tamsel::PluginStateRecord record;
    record.instrumentPath = (folder / "long.sfz").string();
    record.preloadSize = 1024; // the rest of every note comes from the loader threads
    const auto bytes = tamsel::writeStateRecord(record);
    std::ofstream(folder / "state.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

    // Eight keys at once, each reading the file at its own speed, for two seconds.
    std::ostringstream score;
    for (int key = 48; key < 72; key += 3)
        score << "0.0 " << key << " 100 2.0\n";
    std::ofstream(folder / "score.txt") << score.str();

    const auto out = folder / "bounce.wav";
    const auto r =
        run(PLUGIN_HOST_EXE,
            {"render", TAMSEL_VST3_BUNDLE, "--offline", "--out", out.string(), "--rate",
             std::to_string(rate), "--block", "512", "--seconds", "2.2", "--notes",
             (folder / "score.txt").string(), "--state-in", (folder / "state.bin").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto wav = plugin_host::readWav(out.string());
    ASSERT_EQ(wav.channels.size(), 2u);
    const auto& left = wav.channels[0];
    ASSERT_GE(left.size(), std::size_t(2 * rate));
    // Every 5 ms window while the notes hold carries the chord.
    const std::size_t window = rate / 200;
    for (std::size_t begin = window; begin + window < std::size_t(1.98 * rate); begin += window)
    {
        double sum = 0.0;
        for (std::size_t i = begin; i < begin + window; ++i)
            sum += double(left[i]) * left[i];
        ASSERT_GT(std::sqrt(sum / double(window)), 0.05) << "gap at frame " << begin;
    }
}
} // namespace

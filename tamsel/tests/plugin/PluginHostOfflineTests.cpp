// Bounces through the command-line host's offline mode: with heads far shorter than the
// samples, every frame of long notes must still be heard, because the plug-in waits for its
// streamed tails when the host renders offline (a real-time render may play gaps instead), and
// the bounce must come out the same every time, and the same as with whole samples in memory.
#include "test_support/ChildProcess.h"
#include "plugin-core/PluginStateRecord.h"
#include "WavFile.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using instruments::test::run;
using instruments::test::scratch;

constexpr int rate = 48000;

/// A mono 16-bit sine of `frames` frames at `hz`, half scale, without a loop.
void writeTone(const fs::path& path, int frames, double hz)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    std::vector<float> tone(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i)
        tone[std::size_t(i)] = float(0.5 * std::sin(2.0 * std::numbers::pi * hz * i / rate));
    ASSERT_EQ(sf_writef_float(file, tone.data(), frames), frames);
    sf_close(file);
}

/// A host state naming `instrument` with heads of `preload` frames and 256 voices.
fs::path writeState(const fs::path& folder, const fs::path& instrument, std::uint32_t preload)
{
    tamsel::PluginStateRecord record;
    record.instrumentPath = instrument.string();
    record.preloadSize = preload;
    record.numVoices = 256;
    const auto bytes = tamsel::writeStateRecord(record);
    const auto path = folder / ("state-" + std::to_string(preload) + ".bin");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

struct Bounce
{
    std::vector<std::vector<float>> channels;
    std::string log;
};

/// An offline render of `score` through the plug-in with `state`, into `out`.
Bounce bounce(const fs::path& out, const fs::path& score, const fs::path& state,
              const std::string& seconds)
{
    const auto r =
        run(PLUGIN_HOST_EXE, {"render", TAMSEL_VST3_BUNDLE, "--offline", "--out", out.string(),
                              "--rate", std::to_string(rate), "--block", "512", "--seconds",
                              seconds, "--notes", score.string(), "--state-in", state.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return {plugin_host::readWav(out.string()).channels, r.err};
}

TEST(PluginHostOffline, StreamedTailsPlayWithoutGaps)
{
    const auto folder = scratch("offline-bounce");
    fs::remove_all(folder);
    fs::create_directories(folder);
    writeTone(folder / "long.wav", 3 * rate, 480.0); // three seconds
    std::ofstream(folder / "long.sfz") << "<region> sample=long.wav pitch_keycenter=60 "
                                          "ampeg_release=0.01\n";
    // The rest of every note comes from the loader threads.
    const auto state = writeState(folder, folder / "long.sfz", 1024);

    // Eight keys at once, each reading the file at its own speed, for two seconds.
    std::ostringstream score;
    for (int key = 48; key < 72; key += 3)
        score << "0.0 " << key << " 100 2.0\n";
    std::ofstream(folder / "score.txt") << score.str();

    const Bounce wav = bounce(folder / "bounce.wav", folder / "score.txt", state, "2.2");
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

TEST(PluginHostOffline, BurstOfVoicesOnAStreamedFileBouncesAlikeEveryTime)
{
    // 320 voices start on one sample in the first block (four layers on each of 80 keys, more
    // than the 256 voices, so some steal), far more than the loader's queue holds. Every voice
    // must start, and the bounce must not depend on the loader threads' timing: twice alike,
    // and alike with the whole sample as its head.
    const auto folder = scratch("offline-burst");
    fs::remove_all(folder);
    fs::create_directories(folder);
    writeTone(folder / "long.wav", rate, 330.0); // one second: a head of 65536 frames holds it
    std::ostringstream sfz;
    sfz << "<group> pitch_keycenter=60 ampeg_release=0.02 volume=-30\n";
    for (int layer = 0; layer < 4; ++layer)
        sfz << "<region> sample=long.wav tune=" << 7 * layer << "\n";
    std::ofstream(folder / "burst.sfz") << sfz.str();
    std::ostringstream score;
    for (int key = 24; key < 104; ++key)
        score << "0.0 " << key << " 100 " << (key % 2 ? 0.3 : 0.08) << '\n';
    std::ofstream(folder / "score.txt") << score.str();

    const auto streamed = writeState(folder, folder / "burst.sfz", 1024);
    const auto whole = writeState(folder, folder / "burst.sfz", 65536);
    const Bounce first = bounce(folder / "first.wav", folder / "score.txt", streamed, "0.5");
    const Bounce second = bounce(folder / "second.wav", folder / "score.txt", streamed, "0.5");
    const Bounce reference = bounce(folder / "whole.wav", folder / "score.txt", whole, "0.5");
    for (const Bounce* b : {&first, &second, &reference})
        EXPECT_EQ(b->log.find("Could not enqueue"), std::string::npos) << b->log;
    ASSERT_EQ(reference.channels.size(), 2u);
    ASSERT_GE(reference.channels[0].size(), std::size_t(rate / 4));
    double energy = 0.0;
    for (float v : reference.channels[0])
        energy += double(v) * v;
    EXPECT_GT(energy, 1.0);
    // Sample for sample, not within a tolerance: the same frames must be read and summed.
    EXPECT_TRUE(first.channels == reference.channels);
    EXPECT_TRUE(second.channels == reference.channels);
}
} // namespace

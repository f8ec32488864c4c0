// A generated instrument played key by key through the command-line host in both classes: its
// SFZ text names its samples with '\' separators and spreads the keyboard over a WAV, a FLAC and
// an Ogg Vorbis file (written here with libsndfile, at a rate other than the host's); every key
// must sound at its own pitch.
#include "test_support/ChildProcess.h"
#include "PluginStateRecord.h"
#include "TamselVstIds.h"
#include "WavFile.h"
#include "vst3/helpers/Strings.h"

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

constexpr int kSampleRate = 44100;
constexpr double kToneHz = 441.0;    // whole cycles of 100 frames: the sample loops cleanly
constexpr int kToneFrames = 44100;   // one second
constexpr double kKeySpacing = 0.35; // seconds from one key to the next
constexpr double kNoteLength = 0.3;

void writeTone(const fs::path& path, int format)
{
    SF_INFO info{};
    info.samplerate = kSampleRate;
    info.channels = 1;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr) << " for " << path;
    std::vector<float> tone(kToneFrames);
    for (int i = 0; i < kToneFrames; ++i)
        tone[std::size_t(i)] =
            float(0.5 * std::sin(2.0 * std::numbers::pi * kToneHz * i / kSampleRate));
    EXPECT_EQ(sf_writef_float(file, tone.data(), kToneFrames), kToneFrames);
    sf_close(file);
}

/// The instrument: one region per format over a third of the keyboard each, written the way
/// other programs export them (Windows separators, inherited opcodes, comments, CRLF lines).
std::string instrumentText()
{
    return "// exported instrument\r\n"
           "<control>\r\n"
           "<global> ampeg_release=0.01 /* short release */ loop_mode=loop_continuous\r\n"
           "<master> pitch_keycenter=69\r\n"
           "<group> loop_start=0 loop_end=" +
           std::to_string(kToneFrames - 1) +
           "\r\n"
           "<region> sample=samples\\wav\\tone.wav lokey=0 hikey=42\r\n"
           "<region> sample=samples\\flac\\tone.flac lokey=43 hikey=85\r\n"
           "<region> sample=samples\\ogg\\tone.ogg lokey=86 hikey=127\r\n";
}

/// Frequency of a stretch of signal from its rising zero crossings, placed between frames.
double frequencyOf(const std::vector<float>& x, std::size_t begin, std::size_t end, double rate)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (std::size_t i = begin + 1; i < end; ++i)
    {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            const double t = double(i - 1) + double(-x[i - 1]) / double(x[i] - x[i - 1]);
            if (first < 0.0)
                first = t;
            last = t;
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0.0;
    return double(crossings - 1) * rate / (last - first);
}

class PluginHostInstrument : public testing::TestWithParam<bool>
{
};

TEST_P(PluginHostInstrument, EveryKeySoundsAtItsPitch)
{
    const bool multi = GetParam();
    const auto folder = scratch(multi ? "keys-multi" : "keys-stereo");
    fs::remove_all(folder);
    for (const char* sub : {"wav", "flac", "ogg"})
        fs::create_directories(folder / "samples" / sub);
    writeTone(folder / "samples/wav/tone.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    writeTone(folder / "samples/flac/tone.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    writeTone(folder / "samples/ogg/tone.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS);
    const auto instrument = folder / "keys.sfz";
    std::ofstream(instrument, std::ios::binary) << instrumentText();

    tamsel::PluginStateRecord record;
    record.instrumentPath = instrument.string();
    // The host renders in real-time mode far faster than real time, where streamed parts of a
    // file can lag behind the voices; heads longer than the samples keep every frame in memory.
    record.preloadSize = 65536;
    const auto bytes = tamsel::writeStateRecord(record);
    const auto state = folder / "state.bin";
    std::ofstream(state, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

    std::ostringstream score;
    for (int key = 0; key < 128; ++key)
        score << key * kKeySpacing << ' ' << key << " 100 " << kNoteLength << '\n';
    const auto scoreFile = folder / "score.txt";
    std::ofstream(scoreFile) << score.str();

    const int rate = 48000;
    const auto out = folder / "keys.wav";
    const auto& uid = multi ? tamsel::kMultiProcessorUid : tamsel::kStereoProcessorUid;
    const auto r =
        run(PLUGIN_HOST_EXE, {"render", TAMSEL_VST3_BUNDLE, "--out", out.string(), "--rate",
                              std::to_string(rate), "--notes", scoreFile.string(), "--state-in",
                              state.string(), "--class", vst3::uidToString(uid.bytes)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const char* warning : {"Unknown", "Removing", "not found", "Loading failed"})
        EXPECT_EQ(r.err.find(warning), std::string::npos) << r.err;

    const auto wav = plugin_host::readWav(out.string());
    ASSERT_EQ(wav.channels.size(), 2u);
    const auto& left = wav.channels[0];
    for (int key = 0; key < 128; ++key)
    {
        // The held part of the note, past its attack and before its release.
        const auto begin = std::size_t((key * kKeySpacing + 0.02) * rate);
        const auto end = std::size_t((key * kKeySpacing + kNoteLength - 0.01) * rate);
        ASSERT_LE(end, left.size());
        float peak = 0.0f;
        bool finite = true;
        for (std::size_t i = begin; i < end; ++i)
        {
            finite = finite && std::isfinite(left[i]);
            peak = std::max(peak, std::abs(left[i]));
        }
        EXPECT_TRUE(finite) << "key " << key;
        EXPECT_GT(peak, 0.05f) << "key " << key;
        const double expected = kToneHz * std::exp2((key - 69) / 12.0);
        const double measured = frequencyOf(left, begin, end, rate);
        EXPECT_NEAR(1200.0 * std::log2(measured / expected), 0.0, 5.0)
            << "key " << key << ": " << measured << " Hz, expected " << expected << " Hz";
    }
}

INSTANTIATE_TEST_SUITE_P(BothClasses, PluginHostInstrument, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info)
                         { return std::string(info.param ? "Multi" : "Stereo"); });
} // namespace

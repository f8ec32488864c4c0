// A generated instrument played key by key through the command-line host in both classes,
// written the way other programs export them: one region per key under every header level,
// samples named with '\' separators under a `default_path`, a `#define` variable, loop modes,
// envelopes, filters and a keyswitch, odd spacing, mixed line ends and comments in every
// position, over a WAV, a FLAC and an Ogg Vorbis file (written here with libsndfile, at a rate
// other than the host's). Every key must sound at its own pitch, the keyswitch must choose its
// layer, and the load must leave no warning.
#include "test_support/ChildProcess.h"
#include "plugin-core/PluginStateRecord.h"
#include "plugin-core/TamselVstIds.h"
#include "WavFile.h"
#include "vst3/helpers/Strings.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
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

constexpr int kFirstPlayedKey = 2;    // keys 0 and 1 are the keyswitches
constexpr int kSwitchedTranspose = 7; // semitones of the layer that keyswitch 1 chooses

/// The instrument text. Under one `<master>` per format, a `<group>` per eight keys varies the
/// loop mode, envelope and filter; each key has a region of the layer that keyswitch 0 (the
/// default) chooses and one of the layer that keyswitch 1 chooses, a fifth higher. Keycentres
/// are spelt as numbers or note names, with the transposition that keeps the pitch.
std::string instrumentText()
{
    const char* formats[] = {"wav\\tone.wav", "flac\\tone.flac", "ogg\\tone.ogg"};
    const char* noteNames[] = {"c", "c#", "d", "d#", "e", "f", "f#", "g", "g#", "a", "a#", "b"};
    std::ostringstream t;
    int line = 0;
    // Line ends alternate between CRLF and LF, as in files edited on both systems.
    auto end = [&] { return (line++ % 2) ? "\n" : "\r\n"; };
    t << "// exported instrument: " << 2 * (128 - kFirstPlayedKey) << " regions" << end();
    t << "/* a block comment" << end() << "   over two lines */" << end();
    t << "#define $LOOP loop_continuous" << end();
    t << "<control> default_path=samples\\   // the sample folder" << end();
    t << "<global>\tampeg_release=0.01 /* short release */  loop_mode=$LOOP sw_lokey=0 "
         "sw_hikey=1 sw_default=0"
      << end();
    for (int master = 0; master < 3; ++master)
    {
        const int low = master == 0 ? kFirstPlayedKey : master * 43;
        const int high = master == 2 ? 127 : (master + 1) * 43 - 1;
        t << end() << "<master> // " << formats[master] << end();
        for (int first = low; first <= high; first += 8)
        {
            // No loop only where the one-second sample outlasts the note at the key's speed.
            const int group = first / 8;
            t << "<group>";
            switch (first < 80 || group % 3 != 1 ? group % 3 : 2)
            {
            case 0:
                t << " loop_mode=loop_sustain ampeg_attack=0.002 ampeg_decay=0.05 "
                     "ampeg_sustain=80";
                break;
            case 1:
                t << "  loop_mode=no_loop\t ampeg_hold=0.01";
                break;
            default:
                break; // the global loop mode
            }
            // Filters that pass the key's tone: a low-pass well above it, a high-pass well below.
            if (first < 96)
                t << " fil_type=lpf_2p cutoff=9000";
            else
                t << " fil_type=hpf_1p cutoff=40";
            t << "   " << end();
            for (int key = first; key <= std::min(first + 7, high); ++key)
            {
                for (int layer = 0; layer < 2; ++layer)
                {
                    const int centre = 40 + (key * 7 + layer * 3) % 60;
                    t << "<region> sample=" << formats[master];
                    if (key % 3 == 0)
                        t << " key=" << key;
                    else
                        t << "\tlokey=" << key << "  hikey=" << key;
                    if (key % 2 == 0)
                        t << " pitch_keycenter=" << noteNames[centre % 12] << (centre / 12 - 1);
                    else
                        t << " pitch_keycenter=" << centre;
                    t << " /* keycentre */ transpose=" << centre - 69 + layer * kSwitchedTranspose
                      << " sw_last=" << layer << (key % 4 == 0 ? " // layer" : "") << end();
                }
            }
        }
    }
    return t.str();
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

    // The switches first, then every key, then keyswitch 1 with a few keys, then keyswitch 0
    // again: each note with the pitch offset it must sound at (none for the switch keys).
    struct Note
    {
        int key;
        std::optional<int> transpose;
    };
    std::vector<Note> notes{{1, std::nullopt}, {0, std::nullopt}};
    for (int key = kFirstPlayedKey; key < 128; ++key)
        notes.push_back({key, 0});
    notes.push_back({1, std::nullopt});
    for (int key : {30, 60, 81, 110})
        notes.push_back({key, kSwitchedTranspose});
    notes.push_back({0, std::nullopt});
    notes.push_back({60, 0});
    std::ostringstream score;
    for (std::size_t n = 0; n < notes.size(); ++n)
        score << double(n) * kKeySpacing << ' ' << notes[n].key << " 100 " << kNoteLength << '\n';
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
    for (std::size_t n = 0; n < notes.size(); ++n)
    {
        const int key = notes[n].key;
        // The held part of the note, past its attack and before its release.
        const auto begin = std::size_t((double(n) * kKeySpacing + 0.02) * rate);
        const auto end = std::size_t((double(n) * kKeySpacing + kNoteLength - 0.01) * rate);
        ASSERT_LE(end, left.size());
        float peak = 0.0f;
        bool finite = true;
        for (std::size_t i = begin; i < end; ++i)
        {
            finite = finite && std::isfinite(left[i]);
            peak = std::max(peak, std::abs(left[i]));
        }
        EXPECT_TRUE(finite) << "note " << n << ", key " << key;
        if (!notes[n].transpose)
        {
            EXPECT_LT(peak, 1e-4f) << "switch key " << key << " sounds";
            continue;
        }
        EXPECT_GT(peak, 0.05f) << "note " << n << ", key " << key;
        const double expected = kToneHz * std::exp2((key + *notes[n].transpose - 69) / 12.0);
        const double measured = frequencyOf(left, begin, end, rate);
        EXPECT_NEAR(1200.0 * std::log2(measured / expected), 0.0, 5.0)
            << "note " << n << ", key " << key << ": " << measured << " Hz, expected " << expected
            << " Hz";
    }
}

INSTANTIATE_TEST_SUITE_P(BothClasses, PluginHostInstrument, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info)
                         { return std::string(info.param ? "Multi" : "Stereo"); });
} // namespace

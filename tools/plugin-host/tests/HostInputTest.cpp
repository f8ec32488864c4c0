// The host's own readers and writers: scores, MIDI files and WAV files, good and bad.

#include "HostTestSupport.h"
#include "Score.h"
#include "WavFile.h"
#include "WavWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace plugin_host;

namespace
{
std::string tempPath(const std::string& name)
{
    return (std::filesystem::temp_directory_path() / ("plugin-host-test-" + name)).string();
}
} // namespace

TEST(Score, NotesBecomeSortedOnOffPairs)
{
    auto events = parseScore("# demo\n1.0 60 127 0.5\n\n0.0 64 64 1.0 3 # third channel\n");
    ASSERT_EQ(events.size(), 4u);
    EXPECT_DOUBLE_EQ(events[0].seconds, 0.0);
    EXPECT_EQ(events[0].event.key, 64);
    EXPECT_EQ(events[0].event.channel, 3);
    EXPECT_NEAR(events[0].event.velocity, 64.0 / 127.0, 1e-12);
    // At 1.0 the note-off of 64 comes before the note-on of 60.
    EXPECT_EQ(events[1].event.kind, InputEvent::Kind::NoteOff);
    EXPECT_EQ(events[1].event.key, 64);
    EXPECT_EQ(events[2].event.kind, InputEvent::Kind::NoteOn);
    EXPECT_EQ(events[2].event.key, 60);
    EXPECT_DOUBLE_EQ(events[3].seconds, 1.5);
    EXPECT_DOUBLE_EQ(timelineEnd(events), 1.5);
}

TEST(Score, NoteOffComesBeforeNoteOnAtTheSameTime)
{
    auto events = parseScore("0 60 100 1\n1 60 100 1\n");
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[1].event.kind, InputEvent::Kind::NoteOff);
    EXPECT_EQ(events[2].event.kind, InputEvent::Kind::NoteOn);
}

TEST(Score, MalformedLinesNameTheLine)
{
    const char* bad[] = {"0 60 100",      "0 60 100 1 2 3", "x 60 100 1",  "0 128 100 1",
                         "0 60.5 100 1",  "0 60 200 1",     "-1 60 100 1", "0 60 100 -1",
                         "0 60 100 1 16", "0 60 100 nan"};
    for (const char* line : bad)
    {
        try
        {
            parseScore(std::string("# ok\n") + line + "\n");
            ADD_FAILURE() << "accepted: " << line;
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_NE(std::string(e.what()).find("score line 2"), std::string::npos) << e.what();
        }
    }
}

using test_support::midiFile;

TEST(MidiFile, TempoMapRunningStatusAndZeroVelocityOff)
{
    // Tempo 1 s per quarter; note on at 0, running-status note-on with velocity 0 one quarter
    // later (a note-off), then tempo 0.5 s per quarter and a controller one quarter after that.
    std::vector<uint8_t> track = {0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, // tempo 1,000,000 us
                                  0x00, 0x90, 60,   100,                    // note on
                                  0x83, 0x60, 60,   0, // +480: running status, vel 0
                                  0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, // tempo 500,000 us
                                  0x83, 0x60, 0xB0, 64,   127,              // +480: CC 64
                                  0x00, 0xFF, 0x2F, 0x00};
    auto events = parseMidiBytes(midiFile(track));
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].event.kind, InputEvent::Kind::NoteOn);
    EXPECT_NEAR(events[0].event.velocity, 100.0 / 127.0, 1e-12);
    EXPECT_EQ(events[1].event.kind, InputEvent::Kind::NoteOff);
    EXPECT_DOUBLE_EQ(events[1].seconds, 1.0);
    EXPECT_EQ(events[2].event.kind, InputEvent::Kind::ControlChange);
    EXPECT_EQ(events[2].event.key, 64);
    EXPECT_DOUBLE_EQ(events[2].event.value, 127.0);
    EXPECT_DOUBLE_EQ(events[2].seconds, 1.5);
}

TEST(MidiFile, TruncatedAndForeignBytesAreErrors)
{
    std::vector<uint8_t> good =
        midiFile({0x00, 0x90, 60, 100, 0x10, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00});
    EXPECT_NO_THROW(parseMidiBytes(good));
    for (size_t cut = 0; cut < good.size(); ++cut)
    {
        std::vector<uint8_t> part(good.begin(), good.begin() + long(cut));
        try
        {
            parseMidiBytes(part);
        }
        catch (const std::runtime_error&)
        {
        }
    }
    EXPECT_THROW(parseMidiBytes({'R', 'I', 'F', 'F', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
                 std::runtime_error);
    // A track that claims more bytes than the file has.
    auto lying = good;
    lying[21] = 0x7F;
    EXPECT_THROW(parseMidiBytes(lying), std::runtime_error);
    // A variable-length number that never ends.
    EXPECT_THROW(parseMidiBytes(midiFile({0xFF, 0xFF, 0xFF, 0xFF, 0x7F})), std::runtime_error);
    // Running status with nothing to run on.
    EXPECT_THROW(parseMidiBytes(midiFile({0x00, 60, 100})), std::runtime_error);
    // SMPTE timing (25 frames a second) with no ticks in a frame.
    EXPECT_THROW(parseMidiBytes(midiFile({0x00, 0x90, 60, 100, 0x00, 0xFF, 0x2F, 0x00}, 0xE700)),
                 std::runtime_error);
}

TEST(MidiFile, ExtremeDeltasAndTemposGiveFiniteTimes)
{
    // A note on at 0 and its note-off after a delta, under the given division and tempo.
    struct Case
    {
        uint16_t division;
        std::vector<uint8_t> tempo; // three bytes of microseconds per quarter, or none
        std::vector<uint8_t> delta;
        double offSeconds;
    };
    const Case cases[] = {
        // The longest delta at the slowest tempo and coarsest division: about 143 years.
        {1, {0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0x7F}, double(0x0FFFFFFF) * 16.777215},
        // The longest delta at the default half second a quarter.
        {480, {}, {0xFF, 0xFF, 0xFF, 0x7F}, double(0x0FFFFFFF) * 0.5 / 480},
        // SMPTE timing: 25 frames a second, 40 ticks a frame.
        {0xE728, {}, {0x10}, 16.0 / 1000.0},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> track;
        if (!c.tempo.empty())
            track.insert(track.end(), {0x00, 0xFF, 0x51, 0x03, c.tempo[0], c.tempo[1], c.tempo[2]});
        track.insert(track.end(), {0x00, 0x90, 60, 100});
        track.insert(track.end(), c.delta.begin(), c.delta.end());
        track.insert(track.end(), {0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00});
        const auto events = parseMidiBytes(midiFile(track, c.division));
        ASSERT_EQ(events.size(), 2u);
        EXPECT_TRUE(std::isfinite(events[1].seconds));
        EXPECT_NEAR(events[1].seconds, c.offSeconds, c.offSeconds * 1e-12)
            << "division " << c.division;
        EXPECT_DOUBLE_EQ(timelineEnd(events), events[1].seconds);
    }
}

TEST(WavFile, FloatRoundTripAndDamagedFiles)
{
    WavData data;
    data.sampleRate = 44100;
    data.channels = {{0.0f, 0.5f, -1.0f}, {1e-8f, -0.25f, 0.75f}};
    const std::string path = tempPath("round-trip.wav");
    writeFloatWav(path, data);
    WavData back = readWav(path);
    EXPECT_EQ(back.sampleRate, 44100u);
    EXPECT_EQ(back.channels, data.channels);

    // Every truncation is refused or read short, never read past the end.
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (size_t cut : {size_t(0), size_t(11), size_t(20), size_t(40), bytes.size() - 5})
    {
        const std::string cutPath = tempPath("cut.wav");
        std::ofstream(cutPath, std::ios::binary).write(bytes.data(), std::streamsize(cut));
        EXPECT_THROW(readWav(cutPath), std::runtime_error) << "cut at " << cut;
    }
    EXPECT_THROW(readWav(tempPath("does-not-exist.wav")), std::runtime_error);
    std::remove(path.c_str());
}

TEST(WavWriter, BlocksOfAnySizeMakeOneFileWithMatchingSizes)
{
    // One, two (the writer's own stereo path) and three channels in blocks of uneven sizes, some
    // larger than the writer's own chunk.
    const uint64_t blocks[] = {1, 4096, 4097, 3, 0, 10000};
    uint64_t total = 0;
    for (uint64_t b : blocks)
        total += b;
    for (uint16_t channelCount = 1; channelCount <= 3; ++channelCount)
    {
        SCOPED_TRACE(channelCount);
        WavData data;
        data.sampleRate = 96000;
        data.channels.assign(channelCount, std::vector<float>(total));
        for (size_t c = 0; c < channelCount; ++c)
            for (size_t f = 0; f < total; ++f)
                data.channels[c][f] = std::sin(0.001f * float(f * (c + 1)));

        const std::string path = tempPath("streamed.wav");
        {
            WavWriter file(path, data.sampleRate, channelCount);
            uint64_t at = 0;
            for (uint64_t b : blocks)
            {
                const float* channels[3] = {};
                for (size_t c = 0; c < channelCount; ++c)
                    channels[c] = &data.channels[c][at];
                file.write(channels, b);
                at += b;
            }
            EXPECT_EQ(file.frames(), total);
            file.commit();
        }
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes.size(), 58 + total * channelCount * 4);
        EXPECT_EQ(test_support::wavSizeMismatch(bytes), "");
        const WavData back = readWav(path);
        EXPECT_EQ(back.sampleRate, 96000u);
        EXPECT_EQ(back.channels, data.channels);
        std::remove(path.c_str());
    }
}

TEST(WavWriter, AnUncommittedFileLeavesTheEarlierOneAndNoScratchFile)
{
    const std::filesystem::path dir = tempPath("uncommitted");
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "out.wav").string();
    std::ofstream(path) << "earlier";
    {
        WavWriter file(path, 48000, 2);
        const std::vector<float> silence(256);
        const float* channels[2] = {silence.data(), silence.data()};
        file.write(channels, 256);
    }
    std::ifstream in(path);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
              "earlier");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                            std::filesystem::directory_iterator()),
              1);

    EXPECT_THROW(WavWriter((dir / "no-such-folder" / "out.wav").string(), 48000, 2),
                 std::runtime_error);
    std::filesystem::remove_all(dir);
}

// The host's own readers and writers: scores, MIDI files and WAV files, good and bad.

#include "Score.h"
#include "WavFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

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
    const char* bad[] = {"0 60 100", "0 60 100 1 2 3", "x 60 100 1", "0 128 100 1", "0 60.5 100 1",
                         "0 60 200 1",   "-1 60 100 1",    "0 60 100 -1", "0 60 100 1 16", "0 60 100 nan"};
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

namespace
{
std::vector<uint8_t> midiFile(std::vector<uint8_t> track, uint16_t division = 480)
{
    std::vector<uint8_t> bytes = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, uint8_t(division >> 8),
                                  uint8_t(division)};
    const uint32_t n = uint32_t(track.size());
    const uint8_t trackHeader[8] = {'M', 'T', 'r', 'k', uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
    for (uint8_t b : trackHeader)
        bytes.push_back(b);
    for (uint8_t b : track)
        bytes.push_back(b);
    return bytes;
}
} // namespace

TEST(MidiFile, TempoMapRunningStatusAndZeroVelocityOff)
{
    // Tempo 1 s per quarter; note on at 0, running-status note-on with velocity 0 one quarter
    // later (a note-off), then tempo 0.5 s per quarter and a controller one quarter after that.
    std::vector<uint8_t> track = {0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, // tempo 1,000,000 us
                                  0x00, 0x90, 60,   100,                    // note on
                                  0x83, 0x60, 60,   0,                      // +480: running status, vel 0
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
    std::vector<uint8_t> good = midiFile({0x00, 0x90, 60, 100, 0x10, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00});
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
    EXPECT_THROW(parseMidiBytes({'R', 'I', 'F', 'F', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), std::runtime_error);
    // A track that claims more bytes than the file has.
    auto lying = good;
    lying[21] = 0x7F;
    EXPECT_THROW(parseMidiBytes(lying), std::runtime_error);
    // A variable-length number that never ends.
    EXPECT_THROW(parseMidiBytes(midiFile({0xFF, 0xFF, 0xFF, 0xFF, 0x7F})), std::runtime_error);
    // Running status with nothing to run on.
    EXPECT_THROW(parseMidiBytes(midiFile({0x00, 60, 100})), std::runtime_error);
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

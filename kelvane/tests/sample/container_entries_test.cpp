// Samples taken from one entry of an SF2 file (Debian's General MIDI SoundFont, when installed)
// and of GIG files written here with libgig.
#include <gtest/gtest.h>

#include "sample/Sample.h"

#include "SampleFixtures.h"

#include <libgig/SF.h>
#include <libgig/gig.h>

namespace
{
using namespace kelvane_sample_test;
using klvn::sample::Sample;

// Loads single entries out of SF2 and GIG containers through Sample and compares them with known
// frames. The SF2 test takes its reference from libgig's own read of an installed font; the GIG
// test takes it from the formula by which writeGig fills a file. In both, a RIFF::File is opened
// first and must outlive the font or gig object built on it. That object goes to the loader with
// the path, which shows up again in location and error texts.
const std::filesystem::path generalMidiFont{"/usr/share/sounds/sf2/TimGM6mb.sf2"};

TEST(ContainerEntries, SF2SamplesLoadOneSideAtATime)
{
    if (!std::filesystem::exists(generalMidiFont))
        GTEST_SKIP() << "no General MIDI SoundFont installed";
    RIFF::File riff(generalMidiFont.string());
    sf2::File font(&riff);
    ASSERT_GT(font.GetSampleCount(), 0);

    int checked = 0;
    for (int i = 0; i < font.GetSampleCount() && checked < 6; ++i)
    {
        auto* raw = font.GetSample(i);
        // Two bytes hold one 16-bit value per frame and four hold a pair. Entries of other widths
        // are passed over and do not count toward the six.
        if (raw->GetFrameSize() != 2 && raw->GetFrameSize() != 4)
            continue;
        Sample s;
        ASSERT_TRUE(s.loadFromSF2(generalMidiFont, &font, i)) << i << ": " << s.errorText;
        EXPECT_EQ(s.type, Sample::SF2_FILE);
        EXPECT_EQ(s.region, i);
        EXPECT_EQ(s.channels, 1);
        EXPECT_EQ(s.displayName, raw->Name);
        EXPECT_EQ(s.containerLocation, "TimGM6mb.sf2 @ " + std::to_string(i));
        EXPECT_EQ(s.sampleRate, raw->SampleRate);
        ASSERT_NE(s.getInt16ChannelData(0), nullptr);

        // The frames are the file's own, from the side the entry names.
        const auto frameSize = static_cast<std::size_t>(raw->GetFrameSize());
        const auto buffer = raw->LoadSampleData();
        const auto* bytes = static_cast<const std::uint8_t*>(buffer.pStart);
        // A four-byte frame holds left then right, so the right side starts two bytes in. For such
        // an entry frame 97 is read from bytes 97 * 4 + 2 = 390 and 391, low byte first.
        const std::size_t offset =
            raw->SampleType == sf2::Sample::RIGHT_SAMPLE && frameSize == 4 ? 2 : 0;
        ASSERT_EQ(s.sampleLength, buffer.Size / frameSize);
        for (std::size_t f = 0; f < s.sampleLength; f += 97)
            ASSERT_EQ(s.getInt16ChannelData(0)[f],
                      static_cast<std::int16_t>(bytes[f * frameSize + offset] |
                                                (bytes[f * frameSize + offset + 1] << 8)));
        // The buffer belongs to the libgig sample, so it is released only after the last
        // comparison through bytes.
        raw->ReleaseSampleData();
        ++checked;
    }
    // Without this, a font whose entries were all passed over would succeed with nothing compared.
    EXPECT_GT(checked, 0);

    // An index the file does not hold is refused, not raised.
    for (int bad : {-1, font.GetSampleCount(), 1 << 30})
    {
        Sample s;
        EXPECT_FALSE(s.loadFromSF2(generalMidiFont, &font, bad));
        EXPECT_EQ(s.errorText, "Unable to load sample " + std::to_string(bad) + " of " +
                                   generalMidiFont.string() + "\n");
    }
}

std::filesystem::path writeGig(const TempDir& dir, std::uint16_t channels, std::uint16_t bits,
                               std::uint32_t frames)
{
    const auto p =
        dir.path / ("made-" + std::to_string(channels) + "-" + std::to_string(bits) + ".gig");
    gig::File file;
    auto* s = file.AddSample();
    s->pInfo->Name = "made sample";
    s->Channels = channels;
    s->BitDepth = bits;
    s->FrameSize = static_cast<uint>(channels * bits / 8);
    s->SamplesPerSecond = 32000;
    // Resize only records the wanted length; Save then makes room for it in the file. Write puts
    // frames into that room, so it has to come after both.
    s->Resize(frames);
    file.Save(p.string());
    // Channels are interleaved, f * 5 in the first and f * -3 in the second, so swapped or merged
    // channels show. Frame 2 of a 16-bit stereo file is 10 and -6.
    std::vector<std::uint8_t> data;
    for (std::uint32_t f = 0; f < frames; ++f)
        for (std::uint16_t c = 0; c < channels; ++c)
            putLE(data, static_cast<std::uint32_t>(static_cast<std::int32_t>(f) * (c ? -3 : 5)),
                  bits / 8);
    s->Write(data.data(), frames);
    return p;
}

TEST(ContainerEntries, GIGSamplesOf16BitsLoadOthersAreRefused)
{
    TempDir dir;
    for (std::uint16_t channels : {1, 2})
    {
        const auto p = writeGig(dir, channels, 16, 300);
        RIFF::File riff(p.string());
        gig::File file(&riff);
        Sample s;
        ASSERT_TRUE(s.loadFromGIG(p, &file, 0)) << s.errorText;
        EXPECT_EQ(s.type, Sample::GIG_FILE);
        EXPECT_EQ(s.channels, channels);
        EXPECT_EQ(s.sampleLength, 300u);
        EXPECT_EQ(s.sampleRate, 32000u);
        EXPECT_EQ(s.displayName, "made sample");
        EXPECT_EQ(s.containerLocation, p.filename().string() + " @ 0");
        for (std::uint16_t c = 0; c < channels; ++c)
            for (std::int32_t f : {0, 1, 150, 299})
                EXPECT_EQ(s.getInt16ChannelData(c)[f], static_cast<std::int16_t>(f * (c ? -3 : 5)))
                    << c << " " << f;

        Sample outside;
        EXPECT_FALSE(outside.loadFromGIG(p, &file, 1));
        EXPECT_EQ(outside.errorText, "Unable to load sample 1 of " + p.string() + "\n");
    }
    // One channel of 24 bits makes a frame of 3 bytes, which is the 3/1 in the expected text.
    const auto p = writeGig(dir, 1, 24, 10);
    RIFF::File riff(p.string());
    gig::File file(&riff);
    Sample s;
    EXPECT_FALSE(s.loadFromGIG(p, &file, 0));
    EXPECT_EQ(s.errorText, "Cant load frameSize/channels from gig 3/1\n");
}
} // namespace

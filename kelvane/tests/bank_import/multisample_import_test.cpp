// The multisample importer over zip archives written by the test: every field of the
// description, round robins, layers, and archives that lie or break.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <zip.h>

#include "bank_import_support.h"
#include "sample/Sample.h"
#include "sample/SampleManager.h"
#include "import_support/BankImports.h"

namespace
{
using namespace klvn;
using namespace klvn::test::banks;
using klvn::test::loading::writeSineWav;

// One file to put in an archive. The bytes are held in a string but are binary: the length counts,
// not a terminating zero.
struct Entry
{
    std::string name;
    std::string bytes;
};

// Reads a whole file unchanged; binary mode prevents newline translation from altering WAV or zip
// data. A file that can't be opened gives an empty string.
std::string fileBytes(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The ASSERTs return from this helper only, so a caller goes on after a failure here, although the
// test is already marked as failed.
void writeZip(const std::filesystem::path& path, const std::vector<Entry>& entries)
{
    int error{0};
    // Truncating matters because a test may write the same path repeatedly: entries of the
    // previous archive must not survive into the next.
    zip_t* z = zip_open(path.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_TRUE(z);
    for (const auto& e : entries)
    {
        // libzip reads the buffer when the archive is closed, not when the entry is added, so each
        // entry needs a copy that lives until then. The final 1 passed to zip_source_buffer hands
        // the copy to libzip, which releases it with free(), hence malloc. The extra byte avoids a
        // zero-sized allocation for an empty entry.
        auto* copy = static_cast<char*>(std::malloc(e.bytes.size() + 1));
        std::memcpy(copy, e.bytes.data(), e.bytes.size());
        zip_source_t* src = zip_source_buffer(z, copy, e.bytes.size(), 1);
        ASSERT_TRUE(src);
        ASSERT_GE(zip_file_add(z, e.name.c_str(), src, ZIP_FL_OVERWRITE), 0);
    }
    // The archive is written to disk here, so read errors in the sources and write errors show up
    // at this call.
    ASSERT_EQ(zip_close(z), 0);
}

struct MultisampleTest : ::testing::Test
{
    ImportRig rig;
    // Bound to a member of rig, so it must stay declared after it.
    engine::Engine& e{rig.e};
    std::string tone; // 480 Hz, 2000 frames
    std::string tone2;
    std::string tone3;
    std::string silent; // a well-formed WAV without frames

    // Writes the WAVs to disk once and keeps their bytes, so tests can put them in archives, cut
    // them or leave them out. The three tones differ in length, which lets a test recognise a
    // sample by its frame count.
    MultisampleTest()
    {
        const auto dir = rig.file("wavs");
        std::filesystem::create_directories(dir);
        writeSineWav(dir / "a.wav", 480.0, 2000);
        writeSineWav(dir / "b.wav", 600.0, 3000);
        writeSineWav(dir / "c.wav", 720.0, 4000);
        tone = fileBytes(dir / "a.wav");
        tone2 = fileBytes(dir / "b.wav");
        tone3 = fileBytes(dir / "c.wav");
        writeSineWav(dir / "silent.wav", 480.0, 0);
        silent = fileBytes(dir / "silent.wav");
    }

    // Packs the description and the given files into an archive and imports it through the rig,
    // returning the importer's verdict. The list is taken by value because the description is
    // inserted at its front.
    bool import(const std::string& xml, std::vector<Entry> more = {},
                const std::string& name = "inst.multisample")
    {
        more.insert(more.begin(), Entry{"multisample.xml", xml});
        const auto path = rig.file(name);
        writeZip(path, more);
        return rig.run([&] { return sample::importMultisample(path, e); });
    }
    std::vector<Entry> wavs() { return {{"a.wav", tone}, {"b.wav", tone2}, {"c.wav", tone3}}; }
    std::string lastMessage() { return rig.messages().empty() ? "" : rig.messages().back(); }
};

TEST_F(MultisampleTest, EveryFieldOfASampleArrives)
{
    ASSERT_TRUE(import(R"(<?xml version="1.0"?>
<multisample name="Inst">
  <generator>x</generator><category/><creator/><description/><keywords/>
  <group name="A"/>
  <sample file="a.wav" group="0" sample-start="10" sample-stop="1900" tune="0.5" gain="24"
          reverse="true">
    <key root="60" low="48" high="72" low-fade="2" tune="-1" track="false"/>
    <velocity low="20" high="100" high-fade="5"/>
    <loop mode="ping-pong" start="100" stop="1100" fade="0.1"/>
  </sample>
  <sample file="b.wav" group="0" gain="-6">
    <key track="0.5"/>
  </sample>
</multisample>)",
                       wavs()));
    ASSERT_EQ(rig.part(0).groups.size(), 1u);
    auto& g = *rig.part(0).groups[0];
    // The instrument's name and the group's name are joined with a space.
    EXPECT_EQ(g.name, "Inst A");
    ASSERT_EQ(g.zones.size(), 2u);
    const auto& z = *g.zones[0];
    EXPECT_EQ(z.name, "a.wav");
    const auto& m = z.mapping;
    EXPECT_EQ(m.rootKey, 60);
    EXPECT_EQ(m.keyboardRange.keyStart, 48);
    EXPECT_EQ(m.keyboardRange.keyEnd, 72);
    EXPECT_EQ(m.keyboardRange.fadeStart, 2);
    EXPECT_EQ(m.velocityRange.velStart, 20);
    EXPECT_EQ(m.velocityRange.velEnd, 100);
    EXPECT_EQ(m.velocityRange.fadeEnd, 5);
    // Only the sample's own tune counts: 0.5 arrives although the key carries tune -1, which would
    // give -0.5 if the two were added.
    EXPECT_FLOAT_EQ(m.pitchOffset, 0.5f);
    EXPECT_FLOAT_EQ(m.tracking, 0.f);
    const auto& v = z.variantData.variants[0];
    EXPECT_TRUE(v.loopActive);
    EXPECT_EQ(v.loopDirection, 1);
    EXPECT_EQ(v.loopMode, 0);
    EXPECT_EQ(v.startLoop, 100);
    EXPECT_EQ(v.endLoop, 1100);
    // The fade is a fraction of the loop's length: 0.1 of 1100 - 100 = 1000 frames is 100.
    EXPECT_EQ(v.loopFade, 100);
    EXPECT_EQ(v.startSample, 10);
    EXPECT_EQ(v.endSample, 1900);
    EXPECT_TRUE(v.playReverse);
    // The expected amplitude is the cube root of the linear gain. The file asks for 24 dB but 12
    // dB arrives: 12 / 20 = 0.6 is the exponent, where 24 would give 1.2. The -6 dB of the second
    // sample is below that limit and arrives whole, with exponent -0.3.
    EXPECT_NEAR(v.amplitude, std::cbrt(std::pow(10.0, 0.6)), 1e-5);

    // Defaults: the whole keyboard from root 90, velocities from 1, the sample's own range.
    const auto& d = *g.zones[1];
    EXPECT_EQ(d.mapping.rootKey, 90);
    EXPECT_EQ(d.mapping.keyboardRange.keyStart, 0);
    EXPECT_EQ(d.mapping.keyboardRange.keyEnd, 127);
    EXPECT_EQ(d.mapping.velocityRange.velStart, 1);
    EXPECT_FLOAT_EQ(d.mapping.tracking, 0.5f);
    EXPECT_EQ(d.variantData.variants[0].startSample, 0);
    EXPECT_EQ(d.variantData.variants[0].endSample, 3000);
    EXPECT_FALSE(d.variantData.variants[0].playReverse);
    EXPECT_NEAR(d.variantData.variants[0].amplitude, std::cbrt(std::pow(10.0, -0.3)), 1e-5);

    // The samples remember the archive, its digest and their entry.
    const auto s = e.sampleManager->getSample(z.variantData.variants[0].sampleID);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->type, sample::Sample::MULTISAMPLE_FILE);
    // An MD5 digest written as hexadecimal text has 32 characters.
    EXPECT_EQ(s->md5Sum.size(), 32u);
    // The descriptive elements such as generator and keywords are accepted silently, unlike an
    // unknown element.
    EXPECT_TRUE(rig.warningTexts().empty());
}

// The samples sit inside a layer here, instead of pointing at a group by index.
TEST_F(MultisampleTest, TrackTextsAndLoopModes)
{
    ASSERT_TRUE(import(R"(<multisample>
  <layer name="L">
    <sample file="a.wav"><key track="true"/><loop mode="sustain" start="5" stop="50"/></sample>
    <sample file="a.wav"><key track="false"/><loop mode="off" start="5" stop="50"/></sample>
    <sample file="a.wav"><key track="yes"/><loop mode="loop" start="5" stop="99999"/></sample>
  </layer>
  <oddity/>
</multisample>)",
                       wavs()));
    auto& g = *rig.part(0).groups[0];
    EXPECT_EQ(g.name, "L");
    ASSERT_EQ(g.zones.size(), 3u);
    EXPECT_FLOAT_EQ(g.zones[0]->mapping.tracking, 1.f);
    EXPECT_FLOAT_EQ(g.zones[1]->mapping.tracking, 0.f);
    // A text that is neither true nor a number, here "yes", ends up as no tracking.
    EXPECT_FLOAT_EQ(g.zones[2]->mapping.tracking, 0.f);
    EXPECT_FALSE(g.zones[0]->variantData.variants[0].loopActive);
    EXPECT_FALSE(g.zones[1]->variantData.variants[0].loopActive);
    // A loop past the sample's end is not played.
    EXPECT_FALSE(g.zones[2]->variantData.variants[0].loopActive);
    const auto w = rig.warningTexts();
    // Both oddities are gathered in one warning. The mode "off" and the loop that is too long add
    // no warning of their own.
    ASSERT_EQ(w.size(), 1u);
    EXPECT_NE(w[0].find("loop mode: sustain"), std::string::npos);
    EXPECT_NE(w[0].find("multisample field: oddity"), std::string::npos);
}

// The round-robin numbers, not the order in the file, decide the variant order: a has 2, b has 0
// and c has 1, so the result is b, c, a.
TEST_F(MultisampleTest, RoundRobinsOfAGroupBecomeVariantsInTheirOrder)
{
    ASSERT_TRUE(import(R"(<multisample>
  <group/>
  <sample file="a.wav" zone-logic="round-robin" round-robin="2"><key root="60"/></sample>
  <sample file="b.wav" zone-logic="round-robin" round-robin="0"><key root="60"/></sample>
  <sample file="c.wav" zone-logic="round-robin" round-robin="1"><key root="60"/></sample>
</multisample>)",
                       wavs()));
    auto& g = *rig.part(0).groups[0];
    EXPECT_EQ(g.name, "New Group");
    ASSERT_EQ(g.zones.size(), 1u);
    const auto& z = *g.zones[0];
    EXPECT_EQ(z.activeVariantCount(), 3);
    EXPECT_EQ(z.variantData.variantPlaybackMode, 0);
    // The samples are told apart by their lengths: a 2000, b 3000, c 4000 frames.
    std::vector<std::uint32_t> order;
    for (std::size_t i = 0; i < 3; ++i)
        order.push_back(z.samplePointers[i]->frameCount);
    EXPECT_EQ(order, (std::vector<std::uint32_t>{3000, 4000, 2000}));
}

TEST_F(MultisampleTest, RoundRobinsWithTheirOwnRootsAndTunesPlayEveryVariantAtOnePitch)
{
    // Each sample sounds key 67 at its right pitch as a zone of its own: a sine at its root's
    // frequency, lowered by its tune. Merged, they play through the first zone's mapping.
    const auto keyHz = [](double key) { return 440.0 * std::pow(2.0, (key - 69.0) / 12.0); };
    // The roots and tunes differ on purpose. Played uncorrected through the first zone's root 60
    // and tune 0, key 67 raises each sample by 7 semitones: r62 holds pitch 61.5 and would sound
    // at 68.5, 150 cents sharp, and r65 holds 66.25 and would sound at 73.25, 625 cents sharp.
    const struct
    {
        const char* file;
        int root;
        double tune;
    } samples[] = {{"r60.wav", 60, 0.0}, {"r62.wav", 62, 0.5}, {"r65.wav", 65, -1.25}};
    std::vector<Entry> entries;
    std::string xml = "<multisample><group/>";
    for (const auto& s : samples)
    {
        const auto file = rig.file(s.file);
        // As its own zone r65 gives 66.25, plus 2 semitones from root 65 to key 67, minus 1.25 of
        // tune, which is exactly 67.
        writeSineWav(file, keyHz(s.root - s.tune), 48000);
        entries.push_back({s.file, fileBytes(file)});
        xml += std::string("<sample file=\"") + s.file + "\" zone-logic=\"round-robin\" tune=\"" +
               std::to_string(s.tune) + "\"><key root=\"" + std::to_string(s.root) +
               "\"/></sample>";
    }
    ASSERT_TRUE(import(xml + "</multisample>", entries));
    ASSERT_EQ(rig.part(0).groups.at(0)->zones.size(), 1u);
    auto& zone = *rig.part(0).groups[0]->zones[0];
    ASSERT_EQ(zone.activeVariantCount(), 3);
    rig.part(0).configuration.active = true;
    // The first note after the import sounds too: merging the variants ended no voice.
    for (std::int8_t variant = 0; variant < 3; ++variant)
    {
        SCOPED_TRACE(samples[variant].file);
        std::vector<float> left;
        rig.call([&] { ASSERT_NE(rig.play(zone, 67, variant), nullptr); });
        rig.render(400, &left);
        const double hz = pitchOf(left, 1024, 2048);
        // The deviation is in cents, 100 to a semitone, so the tolerance of 5 is far below the
        // errors a missing correction would cause.
        EXPECT_NEAR(1200.0 * std::log2(hz / keyHz(67)), 0.0, 5.0) << hz << " Hz";
        // The voice is ended and some blocks are rendered, so that the next variant is measured
        // alone.
        rig.call([&] { zone.terminateAllVoices(); });
        rig.render(20);
    }
}

TEST_F(MultisampleTest, ImportedSamplePlaysAtItsKey)
{
    // The loop covers the entire sample; an end equal to the frame count is still valid. It keeps
    // the note sounding, since 2000 frames alone would not fill the measured stretch.
    ASSERT_TRUE(import(R"(<multisample><group/>
  <sample file="a.wav"><key root="60"/><loop mode="loop" start="0" stop="2000"/></sample>
</multisample>)",
                       wavs()));
    auto& zone = *rig.part(0).groups[0]->zones[0];
    std::vector<float> left;
    rig.call([&] { rig.play(zone, 67); });
    rig.render(1800, &left);
    // Key 67 is 7 semitones above the root, so 480 Hz should sound at about 719 Hz.
    const auto peak = pitchPeakNear(left, 4800, 16384, 480.0 * std::pow(2.0, 7.0 / 12.0));
    EXPECT_NEAR(peak.cents, 0.0, 4.0);
    EXPECT_GT(peak.strength, 0.9);
}

// In a layer, a missing file or a sample without a file attribute costs only that sample and the
// import still succeeds. The same missing file under a group refuses the whole import, as the
// "missing" case of the next test shows.
TEST_F(MultisampleTest, ALayersFailingSampleIsSkippedWithItsReport)
{
    ASSERT_TRUE(import(R"(<multisample><layer>
  <sample file="missing.wav"/><sample/><sample file="b.wav"/>
</layer></multisample>)",
                       wavs()));
    EXPECT_EQ(rig.part(0).groups[0]->zones.size(), 1u);
    const auto m = rig.messages();
    EXPECT_NE(std::find(m.begin(), m.end(), "Referenced file not in archive: missing.wav"),
              m.end());
    EXPECT_NE(std::find(m.begin(), m.end(), "Sample is not a file"), m.end());
}

TEST_F(MultisampleTest, BrokenOrLyingArchivesAreRefusedWithNothingImported)
{
    struct Case
    {
        std::string what;
        std::vector<Entry> entries; // the description first
        std::string message;        // "" when the import only fails
    };
    const std::string ok = "<multisample><group/><sample file=\"a.wav\"/></multisample>";
    // The group cases use an index past the single declared group, a negative index, and a sample
    // that comes before its group. The WAV cases keep the description valid and spoil only the
    // audio.
    const std::vector<Case> cases{
        {"folder", {{"sub/multisample.xml", ok}, {"a.wav", tone}}, "No XML file in Multisample"},
        {"xml", {{"multisample.xml", "<multisample><group></multisample"}}, "XML Failed to parse"},
        {"root", {{"multisample.xml", "<instrument/>"}}, "XML invalid"},
        {"before group",
         {{"multisample.xml", "<multisample><sample file=\"a.wav\"/><group/></multisample>"},
          {"a.wav", tone}},
         ""},
        {"group range",
         {{"multisample.xml",
           "<multisample><group/><sample file=\"a.wav\" group=\"1\"/></multisample>"},
          {"a.wav", tone}},
         ""},
        {"group text",
         {{"multisample.xml",
           "<multisample><group/><sample file=\"a.wav\" group=\"-1\"/></multisample>"},
          {"a.wav", tone}},
         ""},
        {"not a wav", {{"multisample.xml", ok}, {"a.wav", "RIFF\x10\0\0\0WAVEjunkjunk"}}, ""},
        {"cut wav", {{"multisample.xml", ok}, {"a.wav", tone.substr(0, 60)}}, ""},
        {"no frames", {{"multisample.xml", ok}, {"a.wav", silent}}, ""},
        {"missing", {{"multisample.xml", ok}}, "Referenced file not in archive: a.wav"},
    };
    for (const auto& c : cases)
    {
        // Drops the reports of the previous case, so that the last message belongs to this one.
        rig.client.clear();
        const auto path = rig.file("case.multisample");
        writeZip(path, c.entries);
        EXPECT_FALSE(rig.run([&] { return sample::importMultisample(path, e); })) << c.what;
        if (!c.message.empty())
            EXPECT_EQ(lastMessage(), c.message) << c.what;
        EXPECT_TRUE(rig.zones(0).empty()) << c.what;
        // The check above covers zones only; the groups are emptied so that each case starts from
        // an empty part.
        rig.call([&] { rig.part(0).groups.clear(); });
    }

    // Bytes that are no archive, and an archive cut short.
    writeZip(rig.file("whole.multisample"), {{"multisample.xml", ok}, {"a.wav", tone}});
    const auto whole = fileBytes(rig.file("whole.multisample"));
    // A zip reader finds its way from the record at the end of the file, which is at least 22
    // bytes long. Losing half the file removes it, and losing 10 bytes damages it.
    for (const auto& bytes : {std::string("PK\x03\x04garbage"), whole.substr(0, whole.size() / 2),
                              whole.substr(0, whole.size() - 10)})
    {
        rig.client.clear();
        const auto path = rig.file("broken.multisample");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the import opens it.
        std::ofstream(path, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        EXPECT_FALSE(rig.run([&] { return sample::importMultisample(path, e); })) << bytes.size();
        EXPECT_FALSE(rig.titles().empty());
        EXPECT_TRUE(rig.zones(0).empty());
        // Stricter than for the cases above: here not even an empty group may remain.
        EXPECT_TRUE(rig.part(0).groups.empty());
    }
}
} // namespace

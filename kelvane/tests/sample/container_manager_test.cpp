// The sample manager's loads of samples inside SF2, GIG and multisample files: one open file per
// path, container digests, reuse of stored entries, and the reports of failed entries.
#include <gtest/gtest.h>

#include <zip.h>

#include <cstring>

#include <libgig/SF.h>
#include <libgig/gig.h>

#include "infrastructure/MD5.h"
#include "sample/Sample.h"
#include "sample/compound/CompoundListing.h"
#include "sample/RiffTree.h"
#include "sample/SampleContainerFiles.h"
#include "sample/SampleManager.h"

#include "../support/gig_fixture.h"
#include "SampleFixtures.h"

namespace container_manager_test
{
using namespace kelvane_sample_test;
using klvn::SampleID;
using klvn::sample::Sample;
using klvn::sample::SampleManager;

// Drives the sample manager with addresses of entries inside SF2, GIG, monolith and multisample
// files and checks what it stores, caches and reports. Each test gets a fresh manager from the
// fixture, whose error callback collects title and message pairs, so a silent refusal can be told
// from a reported one. A load goes from an address to an optional id, and getSample turns the id
// into the sample. Open containers and their digests stay in the manager between loads, so the
// order of calls within a test matters: later expectations count on what earlier loads left
// behind.
const std::filesystem::path generalMidiFont{"/usr/share/sounds/sf2/TimGM6mb.sf2"};

struct Containers : ::testing::Test
{
    // Declared ahead of the manager because members are built in order and the manager is
    // constructed from it.
    std::atomic<std::int32_t> overrides{0};
    SampleManager m{overrides};
    std::vector<std::pair<std::string, std::string>> errors;
    TempDir dir;

    void SetUp() override
    {
        m.raiseError = [this](const std::string& t, const std::string& msg)
        { errors.emplace_back(t, msg); };
    }

    // Preset and instrument keep their defaults, so region alone names the entry; a test that
    // wants a preset chain sets them afterwards. An empty md5 leaves the manager to find the
    // digest itself.
    Sample::SampleFileAddress address(std::int32_t type, const std::filesystem::path& path,
                                      std::int32_t region, std::string md5 = {})
    {
        Sample::SampleFileAddress a;
        a.type = type;
        a.path = path;
        a.region = region;
        a.md5sum = std::move(md5);
        return a;
    }

    // Entry names are stored as given, marked UTF-8 unless `nameFlags` says otherwise.
    std::filesystem::path writeArchive(const std::string& name,
                                       const std::vector<std::pair<std::string, Bytes>>& entries,
                                       zip_flags_t nameFlags = ZIP_FL_ENC_UTF_8)
    {
        const auto p = dir.path / name;
        int error = 0;
        zip_t* archive = zip_open(p.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        EXPECT_NE(archive, nullptr);
        for (const auto& [entry, bytes] : entries)
        {
            // The final 1 passed to zip_source_buffer hands the buffer to libzip, which releases
            // it with free, so it has to come from malloc. The extra byte keeps an empty entry
            // from asking for zero bytes, for which malloc may return null.
            auto* copy = static_cast<std::uint8_t*>(std::malloc(bytes.size() + 1));
            std::copy(bytes.begin(), bytes.end(), copy);
            auto* source = zip_source_buffer(archive, copy, bytes.size(), 1);
            // Entries are numbered in the order they are added, starting at 0, and the tests
            // address them by that number.
            zip_file_add(archive, entry.c_str(), source, nameFlags);
        }
        // libzip reads the sources and writes the archive only here, so the buffers must live
        // until this call.
        EXPECT_EQ(zip_close(archive), 0);
        return p;
    }
};

// Builds a mono 16-bit PCM file at 22050 Hz. With one channel the frame count given here is the
// sampleLength a test expects after loading.
Bytes rampWav(std::uint32_t frames)
{
    Bytes body = fmtChunk(1, 1, 22050, 16);
    append(body, rampData16(frames));
    return wavForm(body);
}

TEST_F(Containers, SF2EntriesShareOneOpenFileAndOneDigestAndLoadOnce)
{
    if (!std::filesystem::exists(generalMidiFont))
        GTEST_SKIP() << "the General MIDI SoundFont is not installed";
    const auto a = m.loadSampleByFileAddress(address(Sample::SF2_FILE, generalMidiFont, 0));
    const auto b = m.loadSampleByFileAddress(address(Sample::SF2_FILE, generalMidiFont, 5));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(m.sf2Files.size(), 1u);
    const auto digest = klvn::infrastructure::MD5::hexDigestOfFile(generalMidiFont);
    EXPECT_EQ(a->md5Text(), digest);
    EXPECT_EQ(b->md5Text(), digest);
    EXPECT_EQ(a->pathHash, b->pathHash);
    // An SF2 entry puts its sample index in the third slot and leaves the first two at -1. Digest
    // and path hash are the container's, so this slot alone tells the two ids apart.
    EXPECT_EQ(a->containerIndices, (std::array<std::int32_t, 3>{-1, -1, 0}));
    EXPECT_EQ(b->containerIndices, (std::array<std::int32_t, 3>{-1, -1, 5}));
    EXPECT_EQ(m.getSample(*b)->md5Sum, digest);

    // The same entry again is the stored sample.
    EXPECT_EQ(m.loadSampleByFileAddress(address(Sample::SF2_FILE, generalMidiFont, 5)), b);
    EXPECT_EQ(m.samples.size(), 2u);

    // A preset chain that breaks, or an index past the list, loads nothing and says nothing.
    auto broken = address(Sample::SF2_FILE, generalMidiFont, 0);
    // Region 0 without a chain loaded above, so the refusal shows that a broken chain does not
    // fall back to reading region as a plain sample index.
    broken.preset = 100000;
    broken.instrument = 0;
    EXPECT_FALSE(m.loadSampleByFileAddress(broken));
    EXPECT_FALSE(m.loadSampleByFileAddress(address(Sample::SF2_FILE, generalMidiFont, 1 << 20)));
    EXPECT_TRUE(errors.empty());
}

TEST_F(Containers, SF2EntriesByAddressReadTheLibrarysFramesFromTheFileAndSayWhenItIsCut)
{
    if (!std::filesystem::exists(generalMidiFont))
        GTEST_SKIP() << "the General MIDI SoundFont is not installed";
    // The test cuts the file short later on, so it works on a copy and leaves the installed font
    // alone.
    const auto copy = dir.path / "bank.sf2";
    std::filesystem::copy_file(generalMidiFont, copy);
    RIFF::File riff(copy.string());
    sf2::File font(&riff);
    // The sample whose frames lie last in the sample data, and where they start in the file.
    int last = 0;
    for (int i = 1; i < font.GetSampleCount(); ++i)
        if (font.GetSample(i)->Start > font.GetSample(last)->Start)
            last = i;
    const auto* chunk = font.GetSample(last)->pCkSmpl;
    // File position less position within the chunk gives where the chunk's data begins. Start
    // counts 16-bit points, hence the factor of two: data beginning at byte 1000 and a Start of 50
    // give byte 1100. The ull suffix keeps the product in 64 bits.
    const auto lastStarts =
        chunk->GetFilePos() - chunk->GetPos() + 2ull * font.GetSample(last)->Start;

    for (const int index : {0, 1, last / 2})
    {
        // The same entry read through libgig serves as the reference for the frames the manager
        // reads by address.
        Sample library;
        ASSERT_TRUE(library.loadFromSF2(copy, &font, index));
        const auto id = m.loadSampleByFileAddress(address(Sample::SF2_FILE, copy, index));
        ASSERT_TRUE(id) << index;
        const auto loaded = m.getSample(*id);
        ASSERT_EQ(loaded->sampleLength, library.sampleLength) << index;
        EXPECT_EQ(std::memcmp(loaded->getInt16ChannelData(0), library.getInt16ChannelData(0),
                              sizeof(std::int16_t) * library.sampleLength),
                  0)
            << index;
    }
    ASSERT_EQ(m.sf2Files.size(), 1u);
    // The manager still holds this file open, with its tables already parsed, which is what lets
    // the next step cut it underneath a live reader.
    ASSERT_TRUE(m.sf2Files.begin()->second->frames.isOpen());

    // Cut short by another program while it is open: the entry is reported, nothing stored.
    const auto stored = m.samples.size();
    // Cutting exactly where the last entry's frames begin removes all of them, while the parsed
    // tables still name them. That entry must not be one of those loaded above, since a stored
    // sample would be answered without touching the file.
    std::filesystem::resize_file(copy, lastStarts);
    EXPECT_FALSE(m.loadSampleByFileAddress(address(Sample::SF2_FILE, copy, last)));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].first, "Sample Load Failed");
    EXPECT_NE(errors[0].second.find("the file changed while it was read"), std::string::npos)
        << errors[0].second;
    EXPECT_EQ(m.samples.size(), stored);
}

TEST_F(Containers, AnSF2PresetChainNamesTheSampleOfItsInstrumentRegion)
{
    if (!std::filesystem::exists(generalMidiFont))
        GTEST_SKIP() << "the General MIDI SoundFont is not installed";
    RIFF::File riff(generalMidiFont.string());
    sf2::File font(&riff);
    auto* preset = font.GetPreset(0);
    auto* instrument = preset->GetRegion(0)->pInstrument;
    // Region 1 is used below rather than 0, so a lookup that ignored the region number would be
    // likely to give another sample.
    ASSERT_GE(instrument->GetRegionCount(), 2);
    auto* wanted = instrument->GetRegion(1)->GetSample();
    std::int32_t expected = -1;
    // The font hands out one object per sample, so comparing pointers finds the index that belongs
    // to the region's sample.
    for (int i = 0; i < font.GetSampleCount(); ++i)
        if (font.GetSample(i) == wanted)
            expected = i;
    // The instrument argument counts the preset's regions, not the font's list of instruments: 0
    // here is the instrument reached through GetRegion(0) above. A number past those regions gives
    // -1.
    EXPECT_EQ(SampleManager::sf2SampleIndexFor(&font, 0, 0, 1), expected);
    EXPECT_EQ(SampleManager::sf2SampleIndexFor(&font, 0, 999, 1), -1);

    // With the importer's own file the cache is left alone.
    const auto id = m.loadSampleFromSF2(generalMidiFont, "", &font, 0, 0, 1);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->containerIndices[2], expected);
    EXPECT_TRUE(m.sf2Files.empty());
}

TEST_F(Containers, DigestsAreTrustedRecordedAndDisagreementsReported)
{
    // The content is no SoundFont, which does not matter here: the check deals with paths and
    // digest texts and does not parse the container.
    const auto p = dir.write("bank.sf2", Bytes{'n', 'o', 't'});
    m.checkContainerMD5(m.sf2MD5s, p, "aaaa", "sf2");
    EXPECT_EQ(m.sf2MD5s.at(p.string()), "aaaa"); // given texts are trusted, the file not read
    m.checkContainerMD5(m.sf2MD5s, p, "", "sf2");
    EXPECT_EQ(m.sf2MD5s.at(p.string()), "aaaa");
    EXPECT_TRUE(errors.empty());
    // A differing text is reported and then replaces the recorded one, so the latest text given is
    // what the following check compares against.
    m.checkContainerMD5(m.sf2MD5s, p, "bbbb", "sf2");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].first, "Inconsistent MD5 in sf2");
    EXPECT_EQ(errors[0].second, "File " + p.string() + " has MD5 bbbb but the stored MD5 is aaaa");
    EXPECT_EQ(m.sf2MD5s.at(p.string()), "bbbb");

    // With neither a given text nor a record, the file itself is digested; the expected value is
    // the well-known MD5 of "abc".
    const auto q = dir.write("other.gig", Bytes{'a', 'b', 'c'});
    m.checkContainerMD5(m.gigMD5s, q, "", "gig");
    EXPECT_EQ(m.gigMD5s.at(q.string()), "900150983cd24fb0d6963f7d28e17f72");
}

TEST_F(Containers, AnUnreadableSF2IsReportedAndTriedAgainNextTime)
{
    const auto p = dir.write("broken.sf2", Bytes{'R', 'I', 'F', 'F'});
    // Two errors for two attempts show that a failed open is not remembered, unlike a missing
    // multisample archive, which stays missing until reset.
    for (int attempt = 0; attempt < 2; ++attempt)
        EXPECT_FALSE(m.loadSampleByFileAddress(address(Sample::SF2_FILE, p, 0)));
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].first, "Unable to load SF2 File ");
    EXPECT_TRUE(m.sf2Files.empty());
}

TEST_F(Containers, GIGEntriesLoadByIndexAndOutOfRangeIsSilent)
{
    const auto p = dir.path / "made.gig";
    klvn::test::writeMonoGig(p, "made", 64);
    const auto id = m.loadSampleByFileAddress(address(Sample::GIG_FILE, p, 0));
    ASSERT_TRUE(id);
    EXPECT_EQ(m.getSample(*id)->sampleLength, 64u);
    EXPECT_EQ(m.gigFiles.size(), 1u);
    // The file holds one sample, so index 1 is the first past the end. Neither this nor an absent
    // GIG file raises an error.
    EXPECT_FALSE(m.loadSampleByFileAddress(address(Sample::GIG_FILE, p, 1)));
    EXPECT_FALSE(m.loadSampleByFileAddress(address(Sample::GIG_FILE, dir.path / "none.gig", 0)));
    EXPECT_TRUE(errors.empty());
    m.reset();
    EXPECT_TRUE(m.gigFiles.empty());
}

TEST_F(Containers, EntriesAreFoundByKindPathAndIndexNeverByPlaceholderOrPlainPath)
{
    const auto p = dir.path / "late.gig";
    auto placeholder = Sample::createMissingPlaceholder(address(Sample::GIG_FILE, p, 0));
    // Gives the placeholder a digest the real file will not have, so that the loaded entry gets an
    // id of its own although path and index are the same.
    placeholder->id.setMD5("0123456789abcdef0123456789abcdef");
    m.storeSample(placeholder);

    // The file comes back: its entry loads past the placeholder, and is then the stored sample.
    klvn::test::writeMonoGig(p, "late", 64);
    const auto id = m.loadSampleByFileAddress(address(Sample::GIG_FILE, p, 0));
    ASSERT_TRUE(id);
    EXPECT_FALSE(*id == placeholder->id);
    EXPECT_EQ(m.getSample(*id)->sampleLength, 64u);
    EXPECT_EQ(m.loadSampleByFileAddress(address(Sample::GIG_FILE, p, 0)), id);
    // The placeholder stays in the store beside the loaded sample, and the repeated load added
    // nothing.
    EXPECT_EQ(m.samples.size(), 2u);
    EXPECT_TRUE(errors.empty());

    // The container's path as a plain file is not its entry.
    EXPECT_FALSE(m.loadSampleByPath(p));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].first, "Sample Load Failed");

    // A copy of the store answers as the store did (a failed document load puts one back).
    const auto kept = m.samples;
    // Kept to show that the restored store shares the same sample object instead of holding a
    // duplicate. The copy in kept is what keeps that object alive across the clear.
    const auto* sample = m.getSample(*id).get();
    m.samples.clear();
    EXPECT_FALSE(m.samples.findContainerEntry(Sample::GIG_FILE, p, 0));
    m.samples = kept;
    EXPECT_EQ(m.loadSampleByFileAddress(address(Sample::GIG_FILE, p, 0)), id);
    EXPECT_EQ(m.getSample(*id).get(), sample);
}

// A monolith file carries the only copy of the samples it embeds, so where an SF2 or GIG entry that
// cannot be read answers nothing in silence, a monolith entry that cannot be read is reported
// with what went wrong, and nothing is stored for it; the entries that can be read still load.
TEST_F(Containers, MonolithEntriesThatCannotBeReadAreReportedNotSkipped)
{
    namespace riff = klvn::sample::riff;
    // An array of five characters admits only four-letter literals with their terminator, so an id
    // of the wrong length does not compile.
    const auto item = [](const char(&id)[5], std::string body)
    { return riff::Node::chunk(riff::fourCC(id), std::move(body)); };
    const auto wav = rampWav(24);
    // Builds a file with a klmf chunk followed by a klsm list that wraps a klsl list of entries.
    // Each sample takes two chunks in a row, klsf for its name and klsm for its bytes; klsm thus
    // names both the outer list and a data chunk.
    const auto monolith = [&](const std::string& name, std::vector<riff::Node> entries)
    {
        auto files = riff::Node::list(riff::fourCC("klsl"));
        for (auto& e : entries)
            files.add(std::move(e));
        auto samples = riff::Node::list(riff::fourCC("klsm"));
        samples.add(std::move(files));
        std::vector<riff::Node> top{item("klmf", "{}")};
        // Moving the nodes out above leaves the vector's size as it was, so this still tells
        // whether entries were given. With none, the whole list is left out.
        if (!entries.empty())
            top.push_back(std::move(samples));
        const auto bytes = riff::serialize(riff::fourCC("KLVN"), top);
        return dir.write(name, Bytes(bytes.begin(), bytes.end()));
    };
    // The explicit length 6 keeps the terminating zero, which a plain literal would lose. The four
    // chunks make two entries, so index 2 is the first that does not exist.
    const auto song = monolith("song.klm", {item("klsf", std::string("a.wav\0", 6)),
                                            item("klsm", std::string(wav.begin(), wav.end())),
                                            item("klsf", std::string("b.wav\0", 6)),
                                            item("klsm", "no sound in here")});
    const auto bare = monolith("bare.klm", {});
    // Two names in a row with no data between them break the pairing, so even entry 0 is refused.
    const auto damaged = monolith("damaged.klm", {item("klsf", std::string("a.wav\0", 6)),
                                                  item("klsf", std::string("b.wav\0", 6))});
    const auto notRiff = dir.write("text.klm", Bytes{'m', 'o', 'n', 'o'});

    const auto id = m.loadSampleByFileAddress(address(Sample::KLVN_MONOLITH, song, 0));
    ASSERT_TRUE(id);
    const auto s = m.getSample(*id);
    EXPECT_EQ(s->sampleLength, 24u);
    EXPECT_EQ(s->displayName, "a.wav");
    EXPECT_EQ(s->containerLocation, "song.klm @ 0");
    EXPECT_TRUE(errors.empty());

    const struct
    {
        std::filesystem::path file;
        std::int32_t index;
        const char* why;
    } cases[] = {
        {song, 1, "the embedded file b.wav cannot be decoded"},
        {song, 2, "there is no such entry"},
        {song, -1, "there is no such entry"},
        {bare, 0, "the file embeds no samples"},
        {damaged, 0, "the sample list is damaged"},
        {notRiff, 0, "Not a RIFF file"},
        {dir.path / "gone.klm", 0, "Could not open"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.why);
        // Errors are cleared and the store is counted anew for each case, so one case's report
        // cannot stand in for another's.
        errors.clear();
        const auto stored = m.samples.size();
        EXPECT_FALSE(m.loadSampleByFileAddress(address(Sample::KLVN_MONOLITH, c.file, c.index)));
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].first, "Sample Load Failed");
        const auto& text = errors[0].second;
        const auto opening = "Unable to read embedded sample " + std::to_string(c.index) + " of " +
                             c.file.string() + ": ";
        // Searching backwards from position 0 can match only at the very start, so this tests that
        // the text begins with the opening.
        EXPECT_EQ(text.rfind(opening, 0), 0u) << text;
        EXPECT_NE(text.find(c.why), std::string::npos) << text;
        EXPECT_EQ(m.samples.size(), stored) << "nothing is stored for it";
    }
}

TEST_F(Containers, MultisampleEntriesLoadFromMemoryWithTheirNames)
{
    // The position in this list is the entry's number: 0 is the XML, 1 the WAV, and 2 a FLAC file
    // of four bytes that can be extracted but not decoded. There is no entry 9, so that one fails
    // a step earlier, with another text.
    const auto p = writeArchive("kit.multisample", {{"multisample.xml", Bytes{'<', '/', '>'}},
                                                    {"samples/a.wav", rampWav(40)},
                                                    {"b.flac", Bytes{'f', 'L', 'a', 'C'}}});
    // The digest given has 37 characters; the id keeps the first 32.
    const auto id = m.loadSampleByFileAddress(
        address(Sample::MULTISAMPLE_FILE, p, 1, "0123456789abcdef0123456789abcdefEXTRA"));
    ASSERT_TRUE(id);
    EXPECT_EQ(id->md5Text(), "0123456789abcdef0123456789abcdef");
    // A multisample entry uses the first slot where SF2 uses the third. The text form appends the
    // indices only when the first is set, hence the @1/-1/-1 below.
    EXPECT_EQ(id->containerIndices, (std::array<std::int32_t, 3>{1, -1, -1}));
    const auto s = m.getSample(*id);
    EXPECT_EQ(s->displayName, "samples/a.wav - (kit.multisample @ 1)");
    EXPECT_EQ(s->sampleLength, 40u);
    EXPECT_EQ(s->type, Sample::MULTISAMPLE_FILE);
    EXPECT_EQ(s->region, 1);
    EXPECT_NE(id->to_string().find("@1/-1/-1"), std::string::npos);

    EXPECT_FALSE(m.loadSampleByFileAddress(address(Sample::MULTISAMPLE_FILE, p, 2)));
    EXPECT_FALSE(m.loadSampleByFileAddress(address(Sample::MULTISAMPLE_FILE, p, 9)));
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], std::make_pair(std::string("Sample Load Failed"),
                                        "Unable to parse entry 2 of multisample " + p.string()));
    EXPECT_EQ(errors[1].second, "Unable to extract entry 9 from multisample " + p.string());
    EXPECT_EQ(m.multiSampleArchives.size(), 1u);

    // Bytes the importer extracted load without the archive.
    const auto bytes = rampWav(8);
    // The archive has no entry 4, yet the load succeeds, as the frames come from the bytes passed
    // in and the number only goes into the identity.
    const auto fromData = m.loadSampleFromMultiSampleData(p, "", 4, bytes.data(), bytes.size());
    ASSERT_TRUE(fromData);
    EXPECT_TRUE(m.getSample(*fromData)->displayName.empty());
    EXPECT_FALSE(m.loadSampleFromMultiSampleData(p, "", 4, nullptr, 0));
}

TEST_F(Containers, AnArchiveEntryIsNamedAlikeInTheListingAndWhenLoaded)
{
    // "t\x82ne.wav" is no UTF-8; in the zip format's default code page 0x82 is an e acute.
    const auto p =
        writeArchive("old.multisample", {{"t\x82ne.wav", rampWav(16)}}, ZIP_FL_ENC_CP437);
    const auto listed = klvn::sample::compound::listMultisampleContents(p);
    ASSERT_EQ(listed.size(), 1u);
    // The single byte 0x82 becomes U+00E9, which UTF-8 writes as the two bytes C3 A9.
    EXPECT_EQ(listed[0].name, "t\xc3\xa9ne.wav");
    const auto id = m.loadSampleByFileAddress(listed[0].addr);
    ASSERT_TRUE(id);
    EXPECT_EQ(m.getSample(*id)->displayName, listed[0].name + " - (old.multisample @ 0)");
}

TEST_F(Containers, AMissingArchiveStaysMissingUntilReset)
{
    const auto p = dir.path / "late.multisample";
    EXPECT_FALSE(m.loadSampleByFileAddress(address(Sample::MULTISAMPLE_FILE, p, 0)));
    writeArchive("late.multisample", {{"a.wav", rampWav(4)}});
    // The archive exists by now, but the first failure was remembered, so the path is not tried
    // again before reset. Neither refusal is reported.
    EXPECT_FALSE(m.loadSampleByFileAddress(address(Sample::MULTISAMPLE_FILE, p, 0)));
    EXPECT_TRUE(errors.empty());
    m.reset();
    EXPECT_TRUE(m.loadSampleByFileAddress(address(Sample::MULTISAMPLE_FILE, p, 0)));
}

} // namespace container_manager_test

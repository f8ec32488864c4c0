// The sample manager's container loads: SF2 entries by address (Debian's General MIDI SoundFont,
// when installed), the same entry answered from the store, indices that name nothing, digest
// checks, and a file libgig cannot open.
#include <gtest/gtest.h>

#include <libgig/SF.h>

#include "sample/Sample.h"
#include "sample/SampleManager.h"

#include "SampleFixtures.h"

namespace container_samples_test
{
using namespace kelvane_sample_test;
using klvn::sample::Sample;
using klvn::sample::SampleManager;

// Loads SF2 entries by address through the sample manager and checks which requests succeed, which
// load nothing quietly and which raise an error. A local fixture supplies a fresh manager and
// collects its errors; sf2Entry builds the addresses. The first test needs the installed font and
// builds up state as it goes, since its last step relies on the digest recorded by its first load.
// The second writes damaged files of several kinds and expects the same report for each, with no
// sample stored and no container kept open.
const std::filesystem::path generalMidiFont{"/usr/share/sounds/sf2/TimGM6mb.sf2"};

struct ContainerFixture
{
    std::atomic<std::int32_t> overrides{0};
    SampleManager m{overrides};
    std::vector<std::pair<std::string, std::string>> errors;
    TempDir dir;
    // The callback holds this fixture's address, so a fixture has to stay where it was built and
    // must not be copied or moved.
    ContainerFixture()
    {
        m.raiseError = [this](const std::string& t, const std::string& msg)
        { errors.emplace_back(t, msg); };
    }
};

// With preset and instrument at -1, region is an index into the font's sample list. With both set,
// region counts within the instrument they lead to.
Sample::SampleFileAddress sf2Entry(const std::filesystem::path& p, std::int32_t region,
                                   std::int32_t preset = -1, std::int32_t instrument = -1)
{
    Sample::SampleFileAddress a;
    a.type = Sample::SF2_FILE;
    a.path = p;
    a.preset = preset;
    a.instrument = instrument;
    a.region = region;
    return a;
}

TEST(ContainerSamples, SF2EntriesLoadOnceAndIndicesThatNameNothingLoadNothing)
{
    if (!std::filesystem::exists(generalMidiFont))
        GTEST_SKIP() << "no General MIDI SoundFont installed";
    ContainerFixture f;
    const auto first = f.m.loadSampleByFileAddress(sf2Entry(generalMidiFont, 3));
    ASSERT_TRUE(first);
    const auto s = f.m.getSample(*first);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->type, Sample::SF2_FILE);
    EXPECT_EQ(s->region, 3);
    EXPECT_GT(s->frameCount, 0u);
    EXPECT_EQ(first->containerIndices, (std::array<std::int32_t, 3>{-1, -1, 3}));
    EXPECT_EQ(s->md5Sum.size(), 32u) << "the container's digest";
    EXPECT_EQ(f.m.loadSampleByFileAddress(sf2Entry(generalMidiFont, 3)), first);
    EXPECT_EQ(f.m.samples.size(), 1u);
    EXPECT_EQ(f.m.sf2Files.size(), 1u) << "the file stays open";

    // A preset chain names the same kind of entry as its sample index.
    RIFF::File riff(generalMidiFont.string());
    // A second, separate reading of the font, used only to work out which index the chain should
    // give; the manager goes on using its own open file.
    sf2::File font(&riff);
    const auto viaPreset = SampleManager::sf2SampleIndexFor(&font, 0, 0, 0);
    ASSERT_GE(viaPreset, 0);
    const auto chained = f.m.loadSampleByFileAddress(sf2Entry(generalMidiFont, 0, 0, 0));
    ASSERT_TRUE(chained);
    EXPECT_EQ(chained->containerIndices[2], viaPreset);

    // The first two fall outside the sample list on either side. The other two break the chain at
    // the preset and at the instrument; their region 0 would be a valid sample index by itself, so
    // it must not be used instead.
    for (const auto& bad :
         {sf2Entry(generalMidiFont, -1), sf2Entry(generalMidiFont, 1 << 30),
          sf2Entry(generalMidiFont, 0, 100000, 0), sf2Entry(generalMidiFont, 0, 0, 100000)})
        EXPECT_FALSE(f.m.loadSampleByFileAddress(bad));
    EXPECT_TRUE(f.errors.empty());

    // A stored digest that disagrees with the recorded one is reported; the load goes on.
    EXPECT_TRUE(f.m.loadSampleFromSF2(generalMidiFont, std::string(32, 'f'), nullptr, -1, -1, 5));
    ASSERT_EQ(f.errors.size(), 1u);
    EXPECT_EQ(f.errors[0].first, "Inconsistent MD5 in sf2");
}

TEST(ContainerSamples, AFileThatIsNoSF2IsReportedAndLoadsNothing)
{
    ContainerFixture f;
    // The first file has a RIFF header but a single byte where the four-letter form type belongs;
    // the second does not exist.
    std::vector<std::filesystem::path> bad{
        f.dir.write("junk.sf2", Bytes{'R', 'I', 'F', 'F', 1, 0, 0, 0, 'x'}),
        f.dir.path / "absent.sf2"};
    // A well-formed start that ends early, and one whose preset table holds half a record.
    if (std::filesystem::exists(generalMidiFont))
    {
        auto whole = readFile(generalMidiFont);
        // Keeps the first 4000 bytes, so the sizes in the headers promise far more data than the
        // file has.
        bad.push_back(f.dir.write("cut.sf2", Bytes(whole.begin(), whole.begin() + 4000)));
        const Bytes pdta = []
        {
            Bytes d;
            putText(d, "pdta");
            // A phdr record is 38 bytes long in the SoundFont format, so 19 bytes are half of one.
            append(d, chunk("phdr", Bytes(19, 0)));
            return d;
        }();
        Bytes body;
        putText(body, "sfbk");
        append(body, chunk("LIST",
                           []
                           {
                               Bytes d;
                               putText(d, "INFO");
                               return d;
                           }()));
        append(body, chunk("LIST",
                           []
                           {
                               Bytes d;
                               putText(d, "sdta");
                               return d;
                           }()));
        append(body, chunk("LIST", pdta));
        bad.push_back(f.dir.write("half.sf2", chunk("RIFF", body)));
    }
    // Whole tables whose instrument generator names a sample the file does not hold.
    {
        const auto zeros = [](std::size_t n) { return Bytes(n, 0); };
        Bytes igen;
        // Generator 53 is the sample number in the SoundFont format, here set to 7. The four zero
        // bytes after it form the closing record.
        putLE(igen, 53, 2);
        putLE(igen, 7, 2);
        append(igen, zeros(4));
        Bytes pdta;
        putText(pdta, "pdta");
        // Every size is a whole number of records, such as 76 = 2 * 38 for phdr and 44 = 2 * 22
        // for inst, the last one closing its table. shdr has only its closing record of 46 bytes,
        // so the file holds no samples and number 7 points at nothing.
        for (const auto& [id, bytes] :
             std::vector<std::pair<const char*, Bytes>>{{"phdr", zeros(76)},
                                                        {"pbag", zeros(4)},
                                                        {"pmod", zeros(10)},
                                                        {"pgen", zeros(4)},
                                                        {"inst", zeros(44)},
                                                        {"ibag", zeros(8)},
                                                        {"imod", zeros(10)},
                                                        {"igen", igen},
                                                        {"shdr", zeros(46)}})
            append(pdta, chunk(id, bytes));
        Bytes body;
        putText(body, "sfbk");
        Bytes info, sdta;
        putText(info, "INFO");
        putText(sdta, "sdta");
        append(body, chunk("LIST", info));
        append(body, chunk("LIST", sdta));
        append(body, chunk("LIST", pdta));
        bad.push_back(f.dir.write("dangling.sf2", chunk("RIFF", body)));
    }
    for (const auto& p : bad)
        EXPECT_FALSE(f.m.loadSampleByFileAddress(sf2Entry(p, 0))) << p;
    // One report per file: five with the font installed, three without it, as the cut and half
    // files are made only when it is there.
    ASSERT_EQ(f.errors.size(), bad.size());
    for (const auto& e : f.errors)
        EXPECT_EQ(e.first, "Unable to load SF2 File ");
    EXPECT_TRUE(f.m.samples.empty());
    EXPECT_TRUE(f.m.sf2Files.empty()) << "the next request tries again";
}
} // namespace container_samples_test

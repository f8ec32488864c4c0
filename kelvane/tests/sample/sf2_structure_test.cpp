// The structural checks that stand before the SF2 and GIG library: real fonts pass, a small
// generated font passes, and every truncation or out-of-range index is refused before the library
// sees it, also in the chunk the library reads when an id repeats.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "sample/SampleManager.h"
#include "sample/compound/CompoundListing.h"
#include "sample/loaders/ContainerStructure.h"

#include "../support/gig_fixture.h"
#include "SampleFixtures.h"

namespace
{
using namespace kelvane_sample_test;
using klvn::sample::sf2StructureProblem;

Bytes name20(std::string_view n)
{
    Bytes b(20, 0);
    std::memcpy(b.data(), n.data(), std::min<std::size_t>(n.size(), 19));
    return b;
}

struct FontParts
{
    std::uint16_t presetBag{0}, presetGen{0}, instrumentBag{0}, instrumentGen{0};
    std::uint16_t instrumentIndex{0}, sampleIndex{0}, sampleType{1}, sampleLink{0};
};

// One preset -> one instrument -> one 100-frame sample, each table with its terminator;
// `trailing` goes at the end of the pdta list.
Bytes smallFont(const FontParts& f = {}, const Bytes& trailing = {})
{
    auto le16 = [](Bytes& b, std::uint32_t v) { putLE(b, v, 2); };
    auto le32 = [](Bytes& b, std::uint32_t v) { putLE(b, v, 4); };
    Bytes info = Bytes{'I', 'N', 'F', 'O'};
    Bytes ifil;
    le16(ifil, 2);
    le16(ifil, 1);
    append(info, chunk("ifil", ifil));
    Bytes sdta = Bytes{'s', 'd', 't', 'a'};
    append(sdta, chunk("smpl", Bytes(2 * 146, 0)));

    Bytes phdr = name20("Piano");
    le16(phdr, 0), le16(phdr, 0), le16(phdr, f.presetBag);
    le32(phdr, 0), le32(phdr, 0), le32(phdr, 0);
    append(phdr, name20("EOP"));
    le16(phdr, 0), le16(phdr, 0), le16(phdr, 1);
    le32(phdr, 0), le32(phdr, 0), le32(phdr, 0);
    Bytes pbag;
    le16(pbag, f.presetGen), le16(pbag, 0), le16(pbag, 1), le16(pbag, 0);
    Bytes pmod(10, 0);
    Bytes pgen;
    le16(pgen, 41), le16(pgen, f.instrumentIndex), le16(pgen, 0), le16(pgen, 0);
    Bytes inst = name20("Keys");
    le16(inst, f.instrumentBag);
    append(inst, name20("EOI"));
    le16(inst, 1);
    Bytes ibag;
    le16(ibag, f.instrumentGen), le16(ibag, 0), le16(ibag, 1), le16(ibag, 0);
    Bytes imod(10, 0);
    Bytes igen;
    le16(igen, 53), le16(igen, f.sampleIndex), le16(igen, 0), le16(igen, 0);
    Bytes shdr = name20("Tone");
    le32(shdr, 0), le32(shdr, 100), le32(shdr, 10), le32(shdr, 90), le32(shdr, 22050);
    shdr.push_back(60), shdr.push_back(0);
    le16(shdr, f.sampleLink), le16(shdr, f.sampleType);
    append(shdr, name20("EOS"));
    shdr.resize(shdr.size() + 26, 0);

    Bytes pdta = Bytes{'p', 'd', 't', 'a'};
    for (const auto& [id, body] : std::vector<std::pair<const char*, Bytes*>>{{"phdr", &phdr},
                                                                              {"pbag", &pbag},
                                                                              {"pmod", &pmod},
                                                                              {"pgen", &pgen},
                                                                              {"inst", &inst},
                                                                              {"ibag", &ibag},
                                                                              {"imod", &imod},
                                                                              {"igen", &igen},
                                                                              {"shdr", &shdr}})
        append(pdta, chunk(id, *body));
    append(pdta, trailing);
    Bytes form = Bytes{'s', 'f', 'b', 'k'};
    append(form, chunk("LIST", info));
    append(form, chunk("LIST", sdta));
    append(form, chunk("LIST", pdta));
    return chunk("RIFF", form);
}
} // namespace

TEST(SF2Structure, RealAndGeneratedFontsPass)
{
    for (const char* font :
         {"/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/default-GM.sf2"})
        if (std::filesystem::exists(font))
            EXPECT_EQ(sf2StructureProblem(std::filesystem::path(font)), std::nullopt) << font;
    const auto font = smallFont();
    EXPECT_EQ(sf2StructureProblem(font.data(), font.size()), std::nullopt);

    TempDir dir;
    const auto p = dir.write("small.sf2", font);
    const auto presets = klvn::sample::compound::listSF2Presets(p);
    ASSERT_EQ(presets.size(), 1u);
    EXPECT_EQ(presets[0].name, "Piano");
}

TEST(SF2Structure, BrokenIndicesAreRefused)
{
    struct Case
    {
        const char* what;
        FontParts parts;
    };
    const Case cases[] = {
        {"preset bag past its table", {.presetBag = 5}},
        {"preset generator past its table", {.presetGen = 7}},
        {"instrument bag past its table", {.instrumentBag = 3}},
        {"instrument generator past its table", {.instrumentGen = 9}},
        {"an instrument the file lacks", {.instrumentIndex = 1}},
        {"a sample the file lacks", {.sampleIndex = 4}},
        {"a stereo link to nothing", {.sampleType = 2, .sampleLink = 6}},
    };
    for (const auto& c : cases)
    {
        const auto font = smallFont(c.parts);
        EXPECT_NE(sf2StructureProblem(font.data(), font.size()), std::nullopt) << c.what;
    }
    // The library reads the last chunk of a repeated id: a second generator table naming an
    // instrument the file lacks is refused although the first one is sound.
    Bytes pgen;
    for (const std::uint32_t v : {41u, 3u, 0u, 0u})
        putLE(pgen, v, 2);
    const auto repeated = smallFont({}, chunk("pgen", pgen));
    EXPECT_NE(sf2StructureProblem(repeated.data(), repeated.size()), std::nullopt);
}

TEST(GIGStructure, ARepeatedWavePoolTableIsCheckedWhereTheLibraryReadsIt)
{
    TempDir dir;
    const auto sound = dir.path / "sound.gig";
    klvn::test::writeMonoGig(sound, "Tone", 64, {"Keys"});
    EXPECT_EQ(klvn::sample::gigStructureProblem(sound), std::nullopt);

    // A second wave pool table at the end of the form declaring about four thousand million
    // entries in 12 bytes: the library would size its tables (16 GiB) by it.
    auto bytes = readFile(sound);
    Bytes table;
    putLE(table, 10, 4);
    putLE(table, 0xFFFFFF7Eu, 4);
    putLE(table, 0, 4);
    append(bytes, chunk("ptbl", table));
    Bytes size;
    putLE(size, bytes.size() - 8, 4);
    std::copy(size.begin(), size.end(), bytes.begin() + 4);
    const auto hostile = dir.write("hostile.gig", bytes);
    EXPECT_NE(klvn::sample::gigStructureProblem(hostile), std::nullopt);
    const auto listed = klvn::sample::compound::listGIGContents(hostile);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].type, klvn::sample::compound::CompoundElement::ERROR);
}

TEST(SF2Structure, EveryTruncationIsRefusedOrReadsSafely)
{
    const auto font = smallFont();
    TempDir dir;
    std::atomic<std::int32_t> overrides{0};
    klvn::sample::SampleManager manager{overrides};
    for (std::size_t n = 0; n < font.size(); ++n)
    {
        const Bytes cut(font.begin(), font.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_NE(sf2StructureProblem(cut.data(), cut.size()), std::nullopt) << n;
        const auto p = dir.write("cut" + std::to_string(n) + ".sf2", cut);
        klvn::sample::Sample::SampleFileAddress a;
        a.type = klvn::sample::Sample::SF2_FILE;
        a.path = p;
        a.region = 0;
        EXPECT_FALSE(manager.loadSampleByFileAddress(a)) << n;
        const auto listed = klvn::sample::compound::listSF2Samples(p);
        ASSERT_EQ(listed.size(), 1u) << n;
        EXPECT_EQ(listed[0].type, klvn::sample::compound::CompoundElement::ERROR) << n;
    }
}

// The check of a file on disk reads only chunk headers and tables, not sample data, yet must
// reach the answer the check of all its bytes reaches: for sound fonts, fonts with broken indices,
// cuts of a font, and a General MIDI font of Debian's. (An empty file is one that cannot be read.)
TEST(SF2Structure, TheCheckOfAFileOnDiskAgreesWithTheCheckOfItsBytes)
{
    TempDir dir;
    std::vector<Bytes> fonts{smallFont(), smallFont({.presetBag = 5}),
                             smallFont({.sampleType = 2, .sampleLink = 6})};
    const auto whole = smallFont();
    for (std::size_t n = 1; n < whole.size(); n += 7)
        fonts.emplace_back(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
    if (const char* font = "/usr/share/sounds/sf2/TimGM6mb.sf2"; std::filesystem::exists(font))
        fonts.push_back(readFile(font));
    for (std::size_t i = 0; i < fonts.size(); ++i)
    {
        const auto p = dir.write("font.sf2", fonts[i]);
        EXPECT_EQ(sf2StructureProblem(p), sf2StructureProblem(fonts[i].data(), fonts[i].size()))
            << "font " << i << " of " << fonts[i].size() << " bytes";
    }
}

// The description blob holds the engine's replies about a loaded instrument in the order they
// arrive, and its parser gives back exactly what the instrument declares; damaged blobs and
// records out of range change nothing they should not.
#include "plugin-common/InstrumentDescription.h"
#include "tamsel/api/EngineApi.h"
#include "tamsel/messages/MessageCodec.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace
{
using namespace tamsel;

// Lists the paths of the records that lie back to back in a blob. Each extraction returns the
// number of bytes it used, which leads to the next record; zero or less ends the walk, so a
// damaged tail shortens the list instead of raising an error. The area is reused for each record,
// and the path is copied into the list before the next one is read.
std::vector<std::string> pathsOf(const std::string& blob)
{
    std::vector<std::string> paths;
    alignas(8) std::array<std::uint8_t, 1024> area{};
    for (std::size_t at = 0; at < blob.size();)
    {
        const char *path = nullptr, *tags = nullptr;
        const sfz::MessageArgument* args = nullptr;
        const auto used =
            sfz::oscExtractMessage(blob.data() + at, std::uint32_t(blob.size() - at), area.data(),
                                   std::uint32_t(area.size()), &path, &tags, &args);
        if (used <= 0)
            break;
        paths.emplace_back(path);
        at += std::size_t(used);
    }
    return paths;
}

// Encodes one message in two passes: the first call has no buffer and only yields the size, the
// second writes into a string of exactly that size. Both calls must get the same arguments.
std::string record(const char* path, const char* tags, const sfz::MessageArgument* args)
{
    std::string bytes(sfz::oscPrepareMessage(nullptr, 0, path, tags, args), '\0');
    sfz::oscPrepareMessage(bytes.data(), std::uint32_t(bytes.size()), path, tags, args);
    return bytes;
}

// The tag "i" tells the encoder to read the member i, so tag and member have to agree. The same
// goes for the helpers below.
std::string intRecord(const char* path, std::int32_t value)
{
    sfz::MessageArgument a{};
    a.i = value;
    return record(path, "i", &a);
}

std::string textRecord(const char* path, const char* text)
{
    sfz::MessageArgument a{};
    a.s = text;
    return record(path, "s", &a);
}

std::string floatRecord(const char* path, float value)
{
    sfz::MessageArgument a{};
    a.f = value;
    return record(path, "f", &a);
}

// The argument holds just a pointer to the blob, which in turn points into the caller's bytes.
// Both live until record has encoded them into its own string.
std::string blobRecord(const char* path, const std::vector<std::uint8_t>& bytes)
{
    const sfz::MessageBlob blob{bytes.data(), std::uint32_t(bytes.size())};
    sfz::MessageArgument a{};
    a.b = &blob;
    return record(path, "b", &a);
}

// Loads from memory; the path names no real file but sets the root path that the description
// reports. EXPECT is used because ASSERT cannot leave a function that returns a value.
sfz::EngineApi loaded(const std::string& text)
{
    sfz::EngineApi engine;
    EXPECT_TRUE(engine.loadSfzString("/virtual/instrument.sfz", text));
    return engine;
}

TEST(DescriptionBlob, RepliesComeInQueryOrderWithTheirFollowUps)
{
    const auto engine = loaded("<control> label_key60=Low label_cc1=Wheel\n"
                               "<region> sample=*sine key=60 amplitude_oncc1=100\n"
                               "<region> sample=*sine key=62 amplitude_oncc64=100\n");
    // After the counts and paths, each slots reply is followed by queries for the entries it marks
    // as used. Key 62 declares no label, yet its label record is there all the same, and each
    // controller brings three records: label, default and value.
    const std::vector<std::string> expected{
        "/num_regions", "/num_groups", "/num_masters", "/num_curves", "/num_samples", "/root_path",
        "/image", "/image_controls", "/key/slots", "/key60/label", "/key62/label", "/sw/last/slots",
        "/cc/slots", "/cc1/label", "/cc1/default", "/cc1/value",
        // The engine's own volume, pan and expression controllers count as used.
        "/cc7/label", "/cc7/default", "/cc7/value", "/cc10/label", "/cc10/default", "/cc10/value",
        "/cc11/label", "/cc11/default", "/cc11/value", "/cc64/label", "/cc64/default",
        "/cc64/value", "/sustain_or_sostenuto/slots"};
    const std::string blob = getDescriptionBlob(engine);
    EXPECT_EQ(pathsOf(blob), expected);
    // Each record stands as it was encoded, the first one with the region count.
    EXPECT_EQ(blob.substr(0, 24), intRecord("/num_regions", 2));
    // The length is given because the literal contains zeros and would otherwise end at the first.
    EXPECT_EQ(intRecord("/num_regions", 5),
              std::string("/num_regions\0\0\0\0,i\0\0\0\0\0\x05", 24));
}

TEST(DescriptionBlob, DescribesWhatTheInstrumentDeclares)
{
    // Keys 24 and 25 only switch between the groups, keys 36 to 38 and 40 sound, and controller 7
    // has both a label and a start value.
    const auto engine =
        loaded("<control> label_key36=Kick label_cc7=Level set_cc7=100 image=bg.png\n"
               "<curve> curve_index=7 v000=0 v127=1\n"
               "<master>\n<group> sw_last=24 sw_label=Legato sw_lokey=24 sw_hikey=25\n"
               "<region> sample=*sine lokey=36 hikey=38 amplitude_oncc7=100\n"
               "<group> sw_last=25 sw_label=Staccato sw_lokey=24 sw_hikey=25\n"
               "<region> sample=*saw key=40\n");
    const InstrumentDescription d = parseDescriptionBlob(getDescriptionBlob(engine));
    EXPECT_EQ(d.numRegions, 2);
    EXPECT_EQ(d.numGroups, 2);
    EXPECT_EQ(d.numMasters, 1);
    EXPECT_EQ(d.numCurves, 8);  // the built-in curves 0 to 6 and curve 7
    EXPECT_EQ(d.numSamples, 0); // generators read no sample files
    // The folder part of the path given to loadSfzString.
    EXPECT_EQ(d.rootPath, "/virtual");
    EXPECT_EQ(d.image, "bg.png");
    EXPECT_EQ(d.imageControls, "");
    // Goes through all 128 keys, so a stray bit or a mix-up of playing keys and keyswitches shows.
    for (int key = 0; key < 128; ++key)
    {
        SCOPED_TRACE(key);
        EXPECT_EQ(d.keyUsed.test(std::size_t(key)), (key >= 36 && key <= 38) || key == 40);
        EXPECT_EQ(d.keyswitchUsed.test(std::size_t(key)), key == 24 || key == 25);
    }
    EXPECT_EQ(d.keyLabel[36], "Kick");
    EXPECT_EQ(d.keyLabel[37], "");
    EXPECT_EQ(d.keyswitchLabel[24], "Legato");
    EXPECT_EQ(d.keyswitchLabel[25], "Staccato");
    EXPECT_TRUE(d.ccUsed.test(7));
    EXPECT_EQ(d.ccLabel[7], "Level");
    // Controller values are scaled to 0..1: set_cc7=100 is 100 / 127, about 0.787.
    EXPECT_FLOAT_EQ(d.ccDefault[7], 100.0f / 127.0f);
    EXPECT_FLOAT_EQ(d.ccValue[7], 100.0f / 127.0f);
    EXPECT_TRUE(d.sustainOrSostenuto.test(64));
    EXPECT_FALSE(d.sustainOrSostenuto.test(7));
}

TEST(DescriptionBlob, ParserSkipsWhatItCannotUse)
{
    EXPECT_EQ(parseDescriptionBlob({}), InstrumentDescription{});

    // Good and unusable records alternate, so a bad one must not stop the reading of those after
    // it. To be skipped are key 300, controller 512, a float where num_groups needs an integer, an
    // unknown path, and text where slots needs a blob. In the key bits 0x10 in byte 1 is bit 4, so
    // key 8 + 4 = 12.
    std::string blob = intRecord("/num_regions", 3) + textRecord("/root_path", "/lib/") +
                       blobRecord("/key/slots", {0x00, 0x10}) + // key 12 only; 14 bytes kept
                       blobRecord("/cc/slots", std::vector<std::uint8_t>(80, 0xFF)) +
                       textRecord("/key12/label", "Twelve") + textRecord("/key300/label", "x") +
                       floatRecord("/cc512/value", 1.0f) + floatRecord("/cc511/value", 0.5f) +
                       floatRecord("/num_groups", 4.0f) + textRecord("/unknown", "y") +
                       textRecord("/sw/last/slots", "not a blob") +
                       textRecord("/cc3/label", "Three");
    // Starts from the defaults and sets just what the good records say; full equality then also
    // catches a field that a skipped record changed. numGroups therefore stays 0.
    InstrumentDescription expected;
    expected.numRegions = 3;
    expected.rootPath = "/lib/";
    expected.keyUsed.bytes[1] = 0x10;
    expected.ccUsed.bytes.fill(0xFF);
    expected.keyLabel[12] = "Twelve";
    expected.ccValue[511] = 0.5f;
    expected.ccLabel[3] = "Three";
    EXPECT_EQ(parseDescriptionBlob(blob), expected);

    // A cut anywhere keeps the complete records before it.
    const std::string two = intRecord("/num_regions", 3) + intRecord("/num_groups", 2);
    // The first record takes 24 bytes and the second 20, so the cuts from 24 to 43 leave the first
    // complete and the second missing or partial.
    for (std::size_t cut = 24; cut < two.size(); ++cut)
    {
        SCOPED_TRACE(cut);
        const InstrumentDescription d = parseDescriptionBlob(std::string_view(two).substr(0, cut));
        EXPECT_EQ(d.numRegions, 3);
        EXPECT_EQ(d.numGroups, 0);
    }
}

TEST(DescriptionBlob, MatchOscPath)
{
    // One pattern and path, whether they match, and the numbers expected for each & in order. A
    // row may have at most two, the size of the array below.
    struct Case
    {
        const char* pattern;
        const char* path;
        bool matches;
        std::vector<std::uint32_t> indices;
    };
    // An & stands for at least one decimal digit; leading zeros are fine, and the number must fit
    // 32 bits, so 4294967295 matches and one more does not. The rest must agree to the end of both
    // strings.
    const Case cases[] = {
        {"/cc&/label", "/cc64/label", true, {64}},
        {"/cc&/label", "/cc007/label", true, {7}},
        {"/cc&/label", "/cc/label", false, {}},
        {"/cc&/label", "/cc64/labels", false, {}},
        {"/cc&/label", "/cc64", false, {}},
        {"/cc&/label", "/cc4294967295/label", true, {4294967295u}},
        {"/cc&/label", "/cc4294967296/label", false, {}},
        {"/sw/last/&/label", "/sw/last/slots", false, {}},
        {"/region&/eq&/gain", "/region3/eq12/gain", true, {3, 12}},
        {"/num_regions", "/num_regions", true, {}},
        {"/num_regions", "/num_region", false, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.pattern) + " " + c.path);
        std::uint32_t indices[2] = {0, 0};
        // A wrong match ends the test here, before the indices are compared. For rows that do not
        // match, the content of indices is left open.
        ASSERT_EQ(matchOscPath(c.pattern, c.path, indices), c.matches);
        for (std::size_t k = 0; k < c.indices.size(); ++k)
            EXPECT_EQ(indices[k], c.indices[k]);
    }
}

TEST(DescriptionBlob, CopiedEngineHandleKeepsTheEngineAlive)
{
    auto first = std::make_unique<sfz::EngineApi>();
    ASSERT_TRUE(first->loadSfzString("/v/a.sfz", "<region> sample=*sine\n"));
    sfz::SynthHandle* handle = first->handle();
    sfz::EngineApi copy(*first);
    EXPECT_EQ(copy.handle(), handle);
    // One reference each for first and copy; the raw pointer in handle adds none.
    EXPECT_EQ(handle->references.load(), 2u);
    first.reset();
    // Reading through handle is still valid here because copy keeps a reference.
    EXPECT_EQ(handle->references.load(), 1u);
    EXPECT_EQ(parseDescriptionBlob(getDescriptionBlob(copy)).numRegions, 1);
}
} // namespace

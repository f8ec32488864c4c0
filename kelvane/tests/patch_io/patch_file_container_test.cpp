// The container of part and multi files: its exact bytes, the embedded-sample list, the reader's
// lookup rules, files whose sizes lie or that are cut off, and the write that replaces a file
// whole or not at all.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "patch_io/PatchFile.h"
#include "sample/RiffTree.h"
#include "test_support/ScratchFolder.h"

namespace
{
namespace fs = std::filesystem;
using namespace klvn::patch_io;
using klvn::sample::riff::Node;

// Shifting puts the low byte first whatever the host's byte order: 0x12345678 becomes 78 56 34 12.
std::string le32(std::uint32_t v)
{
    std::string s;
    for (int i = 0; i < 4; ++i)
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return s;
}

// The size field holds the body's length without the pad byte, so "abc" gives size 3 but takes 12
// bytes: 8 of header, 3 of body, 1 of padding.
std::string chunk(const std::string& id, const std::string& body)
{
    // The pad is built as a counted string because a plain "\0" literal would convert to an empty
    // string and add nothing.
    return id + le32(static_cast<std::uint32_t>(body.size())) + body +
           (body.size() % 2 ? std::string(1, '\0') : "");
}

// The size counts the four bytes of "NVLK" and the chunks, but not "RIFF" or the size field
// itself. The first chunk therefore starts at offset 12.
std::string riff(const std::string& chunks)
{
    return "RIFF" + le32(static_cast<std::uint32_t>(chunks.size() + 4)) + "NVLK" + chunks;
}

fs::path tempDir(const std::string& name)
{
    // Static, so the calls in one process share a single root, made on the first call.
    static const instruments::test::ScratchFolder root("klvn-patchfile");
    auto d = root.dir / name;
    // Clearing first means a test that counts directory entries starts from none.
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

TEST(PatchFileContainer, APartFileHasTheExactLayout)
{
    const std::string manifest = R"({"type":"part","version":"1"})";
    // An odd length is needed here so that the manifest is padded too: 29 bytes take 30, and the 3
    // data bytes take 4.
    ASSERT_EQ(manifest.size(), 29u);
    const auto expected = riff(chunk("fmlk", manifest) + chunk("tdlk", "abc"));
    const auto bytes = buildPatchFile("part", "abc", false, {});
    EXPECT_EQ(bytes, expected);
    // The size field counts both pad bytes.
    EXPECT_EQ(bytes.size(), 8u + 4 + (8 + 30) + (8 + 4));

    // Both bodies are even here, 30 and 2 bytes, so this layout has no padding at all.
    const auto multi = buildPatchFile("multi", "ab", false, {});
    EXPECT_EQ(multi,
              riff(chunk("fmlk", R"({"type":"multi","version":"1"})") + chunk("tdlk", "ab")));
}

TEST(PatchFileContainer, AMonolithEmbedsEachPathOnceInPathOrder)
{
    // The input is out of order and names /b/kick.wav twice. Both files share the name kick.wav,
    // so merging by file name instead of full path would lose one.
    const auto bytes = buildPatchFile(
        "part", "data", true,
        {{"/b/kick.wav", "KICK-B"}, {"/a/kick.wav", "KICK-A1"}, {"/b/kick.wav", "KICK-B"}});
    // The file name's closing NUL counts in its chunk size: "kick.wav" is 9 bytes, padded to 10.
    // "KICK-A1" is 7 padded to 8, "KICK-B" is 6, so the inner list's size is 4 + 18 + 16 + 18 + 14
    // = 70.
    const auto list = chunk("pslk", R"(["/a/kick.wav","/b/kick.wav"])") + "LIST" +
                      le32(4 + (8 + 10) + (8 + 8) + (8 + 10) + (8 + 6)) + "lslk" +
                      chunk("fslk", std::string("kick.wav") + '\0') + chunk("mslk", "KICK-A1") +
                      chunk("fslk", std::string("kick.wav") + '\0') + chunk("mslk", "KICK-B");
    EXPECT_EQ(bytes, riff(chunk("fmlk", R"({"type":"part","version":"1"})") + "LIST" +
                          le32(static_cast<std::uint32_t>(4 + list.size())) + "mslk" + list +
                          chunk("tdlk", "data")));

    const auto contents = readPatchFile(bytes);
    EXPECT_EQ(contents.manifest.at("type"), "part");
    EXPECT_EQ(contents.data, "data");
    ASSERT_EQ(contents.embeddedPaths.size(), 2u);
    EXPECT_EQ(contents.embeddedPaths[1], fs::path("/b/kick.wav"));
    const auto root = klvn::sample::riff::parse(bytes);
    // Indexes follow the order of embeddedPaths, and the name comes back without its NUL.
    EXPECT_EQ(embeddedFile(root, 1).second, "KICK-B");
    EXPECT_EQ(embeddedFile(root, 0).first, "kick.wav");
    EXPECT_THROW(embeddedFile(root, 2), RiffError);

    // No samples: the list still holds "[]" and an empty file list.
    const auto empty = readPatchFile(buildPatchFile("multi", "x", true, {}));
    EXPECT_TRUE(empty.embeddedPaths.empty());
}

TEST(PatchFileContainer, ReadersTakeTheLastChunkOfAnIdAndIgnoreOthers)
{
    const auto manifest = chunk("fmlk", R"({"type":"multi","version":"1"})");
    // "first" and "?" have odd lengths, so the reader must also step over their pad bytes to reach
    // the second data chunk.
    const auto contents = readPatchFile(
        riff(manifest + chunk("tdlk", "first") + chunk("xxxx", "?") + chunk("tdlk", "second")));
    EXPECT_EQ(contents.data, "second");
    EXPECT_TRUE(contents.embeddedPaths.empty());
}

TEST(PatchFileContainer, DamagedFilesAreRefused)
{
    const auto manifest = chunk("fmlk", R"({"type":"part","version":"1"})");
    const auto good = buildPatchFile("part", "0123456789", true, {{"/x/a.wav", "AAAA"}});
    auto lyingData = riff(manifest + chunk("tdlk", std::string(150, 'd')));
    // The 150 data bytes are even and unpadded, so the size field is the 4 bytes just before them.
    // The data starts at offset 58, and 58 + 0xFFFFFFF0 wraps to 42 in 32 bits, so an end computed
    // that way would look in range.
    lyingData.replace(lyingData.size() - 150 - 4, 4, le32(0xFFFFFFF0));
    auto lyingRiff = good;
    // A true size is the file's length less 8, so this one claims 8 bytes too many.
    lyingRiff.replace(4, 4, le32(static_cast<std::uint32_t>(good.size())));
    // 100000 lists, each holding only the next: written outermost first, each header naming the
    // 12 bytes of every list header inside it.
    constexpr int depth = 100000;
    std::string deep;
    deep.reserve(12 * depth);
    // Here i is the number of lists inside this one: the innermost has size 4, just its type, and
    // the outermost 4 + 12 * 99999 = 1199992.
    for (int i = depth - 1; i >= 0; --i)
        deep += "LIST" + le32(static_cast<std::uint32_t>(4 + 12 * i)) + "xxxx";

    // The cut files keep their original RIFF size, which then runs past the end. The deeply nested
    // file has both a manifest and data, so missing chunks can't be what gets it refused.
    const struct
    {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"7 bytes", good.substr(0, 7)},
        {"11 bytes", good.substr(0, 11)},
        {"cut in the manifest", good.substr(0, 30)},
        {"cut in the sample list", good.substr(0, 90)},
        {"cut in the data", good.substr(0, good.size() - 4)},
        {"data claims 0xFFFFFFF0 bytes", lyingData},
        {"RIFF size past the end", lyingRiff},
        {"a list of size 2", riff(manifest + "LIST" + le32(2) + "ab" + chunk("tdlk", "x"))},
        {"lists nested 100000 deep", riff(manifest + deep + chunk("tdlk", "x"))},
        {"no manifest", riff(chunk("tdlk", "x"))},
        {"no data", riff(manifest)},
        {"manifest not JSON", riff(chunk("fmlk", "{") + chunk("tdlk", "x"))},
        {"manifest member not text", riff(chunk("fmlk", R"({"version":1})") + chunk("tdlk", "x"))},
        {"sample list without paths",
         riff(manifest + "LIST" + le32(4) + "mslk" + chunk("tdlk", "x"))},
        {"more paths than files", riff(manifest + "LIST" + le32(4 + 8 + 20) + "mslk" +
                                       chunk("pslk", R"(["/a.wav","/b"])") + chunk("tdlk", "x"))},
        {"not RIFF", "RIFX" + good.substr(4)},
    };
    // Any exception type counts as a refusal; the row's text names the case that failed.
    for (const auto& c : cases)
        EXPECT_ANY_THROW(readPatchFile(c.bytes)) << c.what;

    // Random damage to sizes and bytes never gets past the checks unnoticed into a crash.
    std::mt19937 random(11);
    // The fixed seed repeats the same damage on each run. Positions may coincide, so a round
    // changes at most three bytes.
    for (int i = 0; i < 3000; ++i)
    {
        auto bytes = good;
        for (int k = 0; k < 3; ++k)
            bytes[random() % bytes.size()] = static_cast<char>(random());
        // Either outcome passes: damage to a payload byte may still read well, while damage to a
        // size may throw. What is returned can't hold more data than the input had.
        try
        {
            const auto c = readPatchFile(bytes);
            EXPECT_LE(c.data.size(), bytes.size());
        }
        catch (const std::exception&)
        {
        }
    }
}

TEST(PatchFileContainer, AWriteReplacesTheFileWholeOrLeavesItAsItWas)
{
    const auto dir = tempDir("write");
    const auto file = dir / "patch.klp";
    klvn::sample::riff::writeFileAtomically(file, "old");
    klvn::sample::riff::writeFileAtomically(file, "new bytes");
    EXPECT_EQ(klvn::sample::riff::readFile(file), "new bytes");

    // A link keeps pointing at its file, which gets the new bytes.
    const auto link = dir / "link.klp";
    // Renaming a new file over the link itself would turn the link into a plain file and leave
    // patch.klp with the old bytes.
    fs::create_symlink(file, link);
    klvn::sample::riff::writeFileAtomically(link, "through the link");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(klvn::sample::riff::readFile(file), "through the link");

    // Root isn't held back by permission bits, so the write would succeed and the check would
    // fail.
    if (geteuid() != 0)
    {
        // A folder that refuses new files: the old file stays and no temporary file is left.
        fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
        // The file itself is still writable, so overwriting it in place would succeed; the throw
        // shows that the write needs to create a new entry in the folder.
        EXPECT_THROW(klvn::sample::riff::writeFileAtomically(file, "lost"), RiffError);
        // Write access has to come back before the folder's contents can be deleted.
        fs::permissions(dir, fs::perms::owner_all);
        EXPECT_EQ(klvn::sample::riff::readFile(file), "through the link");
    }
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir))
        ++entries;
    // The two entries are patch.klp and link.klp; a leftover temporary file would be a third.
    EXPECT_EQ(entries, 2u);

    EXPECT_THROW(klvn::sample::riff::readFile(dir), RiffError);
    EXPECT_THROW(klvn::sample::riff::readFile(dir / "absent"), RiffError);
    // This device never reaches an end of file, so reading until the end would not return.
    EXPECT_THROW(klvn::sample::riff::readFile("/dev/zero"), RiffError);
    EXPECT_THROW(klvn::sample::riff::serialize(formKLVN, {Node::chunk(dataId, "")}), RiffError);
}
} // namespace

// The sample identity and address value types, the MD5 digest and the file view.
#include <gtest/gtest.h>

#include "infrastructure/FileMapView.h"
#include "infrastructure/MD5.h"
#include "sample/Sample.h"
#include "sample/SampleID.h"

#include "../support/unusable_files.h"
#include "SampleFixtures.h"

#include <atomic>
#include <cstring>
#include <fstream>
#include <unordered_set>

namespace
{
using namespace kelvane_sample_test;
using klvn::SampleID;
using klvn::infrastructure::FileMapView;
using klvn::infrastructure::MD5;

Bytes patternBytes(std::size_t n)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return b;
}

// Digests from coreutils md5sum of the same bytes; the lengths around 56 and 120 move the
// padding and the length field across block boundaries.
TEST(MD5Digest, MatchesReferenceDigestsAcrossPaddingBoundaries)
{
    const std::pair<std::size_t, const char*> cases[]{
        {0, "d41d8cd98f00b204e9800998ecf8427e"},   {1, "8666683506aacd900bbd5a74ac4edf68"},
        {3, "c9aee4810523ef8658121b8d492c6b41"},   {55, "52c0e574e1198de5fe3f8f11440dcb1b"},
        {56, "46c9907fc908ee68b1e7b8e71286a518"},  {63, "a62f6d59e837867693f042f5b8f5a236"},
        {64, "7160b8fb5e9e4023d549c3971fbaeead"},  {119, "e84905d4214f4d1ca56c2cdcc152b143"},
        {120, "e3eb5a6c8669ea01a8c185b8abc8a5dc"}, {1000, "10046f077f2082ac19676b8079f1cb1a"}};
    for (const auto& [n, digest] : cases)
    {
        const auto b = patternBytes(n);
        EXPECT_EQ(MD5::hexDigestOf(b.data(), b.size()), digest) << n << " bytes";
    }
    const std::pair<std::string_view, const char*> texts[]{
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"}};
    for (const auto& [text, digest] : texts)
        EXPECT_EQ(MD5::hexDigestOf(text.data(), text.size()), digest) << text;
}

TEST(FileMapView, MapsWholeFilesAndNeverMapsEmptyOrMissingOnes)
{
    TempDir dir;
    const auto content = patternBytes(5000);
    const auto full = dir.write("full.bin", content);
    const auto empty = dir.write("empty.bin", {});

    FileMapView view(full);
    ASSERT_TRUE(view.isMapped());
    ASSERT_EQ(view.dataSize(), content.size());
    EXPECT_EQ(std::memcmp(view.data(), content.data(), content.size()), 0);
    EXPECT_EQ(MD5::hexDigestOfFile(full), MD5::hexDigestOf(content.data(), content.size()));

    for (const auto& p : {empty, dir.path / "missing.bin", dir.path})
    {
        FileMapView none(p);
        EXPECT_FALSE(none.isMapped()) << p;
        EXPECT_EQ(none.data(), nullptr);
        EXPECT_EQ(none.dataSize(), 0u);
        EXPECT_EQ(MD5::hexDigestOfFile(p), "");
    }
}

// The view reads the file, never maps it: a pipe or a folder in a file's place is not read (and
// never waited on), the first bytes of a file may be read alone, and a file cut short after it
// was sized, or grown while it was read, is a read that failed, not a shorter file. A file longer
// than the digest's slice (8 MiB) digests to the digest of its bytes.
TEST(FileMapView, ReadsFilesWholeOrTheirHeadAndTellsAFileThatChangedWhileItWasRead)
{
    TempDir dir;
    for (const auto& [what, path, resolves] : klvn::test::unusableSamplePaths(dir.path))
    {
        FileMapView none(path);
        EXPECT_FALSE(none.isMapped()) << what;
        EXPECT_FALSE(none.readFailed()) << what;
        EXPECT_EQ(MD5::hexDigestOfFile(path), "") << what;
    }

    const auto content = patternBytes(20u << 20);
    const auto big = dir.write("big.bin", content);
    EXPECT_EQ(MD5::hexDigestOfFile(big), MD5::hexDigestOf(content.data(), content.size()));
    const std::atomic<bool> stop{true};
    EXPECT_EQ(MD5::hexDigestOfFile(big, &stop), "");
    FileMapView head(big, 4096);
    ASSERT_TRUE(head.isMapped());
    EXPECT_EQ(head.dataSize(), 4096u);
    EXPECT_EQ(head.fileSize(), content.size());
    EXPECT_EQ(std::memcmp(head.data(), content.data(), 4096), 0);

    {
        const klvn::test::CutWhileRead cut(big, 1000);
        FileMapView cutShort(big);
        EXPECT_FALSE(cutShort.isMapped());
        EXPECT_TRUE(cutShort.readFailed());
        dir.write("big.bin", content);
        EXPECT_EQ(MD5::hexDigestOfFile(big), "");
    }
    // Grown while it was read: the bytes read are not the file.
    dir.write("grown.bin", content);
    struct Grow
    {
        static void onOpen(const std::filesystem::path& p)
        {
            if (p.filename() == "grown.bin")
                std::ofstream(p, std::ios::binary | std::ios::app) << "more";
        }
    };
    klvn::infrastructure::ReadOnlyFile::setOpenedHookForTests(&Grow::onOpen);
    FileMapView grown(dir.path / "grown.bin");
    klvn::infrastructure::ReadOnlyFile::setOpenedHookForTests(nullptr);
    EXPECT_FALSE(grown.isMapped());
    EXPECT_TRUE(grown.readFailed());
}

SampleID idWith(std::string_view md5, std::uint64_t pathHash,
                std::array<std::int32_t, 3> indices = {-1, -1, -1})
{
    SampleID id;
    id.setMD5(md5);
    id.pathHash = pathHash;
    id.containerIndices = indices;
    return id;
}

TEST(SampleIdentity, TextFormsChooseByTheFirstIndexOnly)
{
    EXPECT_EQ(SampleID{}.to_string(), "SampleID:!-0000000000000000");
    const auto md5 = "0123456789abcdef0123456789abcdef";
    EXPECT_EQ(idWith(md5, 0xabc, {-1, -1, 7}).to_string(),
              std::string("SampleID:") + md5 + "-0000000000000abc");
    EXPECT_EQ(idWith(md5, 0xabc, {3, -1, -1}).to_string(),
              std::string("SampleID:") + md5 + "-0000000000000abc@3/-1/-1");
}

TEST(SampleIdentity, EqualityIgnoresTextAfterTheTerminatorAndHashKeysTheMaps)
{
    const auto md5 = "0123456789abcdef0123456789abcdef";
    auto a = idWith(md5, 42);
    auto b = a;
    b.md5[32] = 'x'; // beyond the 32 characters
    EXPECT_EQ(a, b);
    auto c = idWith("abc", 42);
    auto d = c;
    d.md5[10] = 'z'; // after the terminator at 3
    EXPECT_EQ(c, d);
    EXPECT_EQ(SampleID::hash{}(c), SampleID::hash{}(d));
    EXPECT_FALSE(a == c);
    EXPECT_FALSE(SampleID{} == a);

    // The two samples of one container differ only in an index: distinct keys, one text form.
    const auto left = idWith(md5, 42, {-1, -1, 0});
    const auto right = idWith(md5, 42, {-1, -1, 1});
    EXPECT_FALSE(left == right);
    EXPECT_EQ(left.to_string(), right.to_string());
    std::unordered_set<SampleID, SampleID::hash> keys{a, left, right, c};
    EXPECT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys.count(b), 1u);
}

TEST(SampleIdentity, PathHashIsFnv1aOfThePathAsWritten)
{
    SampleID empty, a, b, c;
    empty.setPathHash("");
    EXPECT_EQ(empty.pathHash, 0xcbf29ce484222325ull);
    a.setPathHash("a"); // FNV-1a 64 of "a"
    EXPECT_EQ(a.pathHash, 0xaf63dc4c8601ec8cull);
    b.setPathHash("/x/Kick.wav");
    c.setPathHash("/x/kick.wav");
    EXPECT_NE(b.pathHash, c.pathHash);
    c.setPathHash("\\x\\Kick.wav");
    EXPECT_NE(b.pathHash, c.pathHash);
}

TEST(SampleFileAddress, MovingEmptiesTheTextsAndKeepsTheIndices)
{
    klvn::sample::Sample::SampleFileAddress a;
    a.type = 1;
    a.path = "/x/bank.sf2";
    a.md5sum = "0123";
    a.preset = 2;
    a.instrument = 3;
    a.region = 4;
    klvn::sample::Sample::SampleFileAddress b;
    b = std::move(a);
    EXPECT_EQ(b.path, "/x/bank.sf2");
    EXPECT_EQ(b.md5sum, "0123");
    EXPECT_EQ(b.region, 4);
    EXPECT_TRUE(a.path.empty());
    EXPECT_TRUE(a.md5sum.empty());
    EXPECT_EQ(a.type, 1);
    EXPECT_EQ(a.preset, 2);
    EXPECT_EQ(a.instrument, 3);
    EXPECT_EQ(a.region, 4);
}
} // namespace

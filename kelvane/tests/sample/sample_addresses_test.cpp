// Stored sample addresses: a restore loads each stored address again (relative paths, either
// separator, monolith redirection) or stores a placeholder the missing-sample screen can resolve
// later, and saving writes each identity's address after the overrides and the save prefix.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "sample/Sample.h"
#include "sample/SampleManager.h"

#include "../support/unusable_files.h"
#include "SampleFixtures.h"

namespace
{
using namespace kelvane_sample_test;
using klvn::SampleID;
using klvn::sample::Sample;
using klvn::sample::SampleManager;
namespace fs = std::filesystem;

struct AddressFixture
{
    std::atomic<std::int32_t> overrides{0};
    SampleManager m{overrides};
    std::vector<std::pair<std::string, std::string>> errors;
    std::vector<std::string> progress;
    TempDir dir;
    AddressFixture()
    {
        m.raiseError = [this](const std::string& t, const std::string& msg)
        { errors.emplace_back(t, msg); };
        m.informUI = [this](const std::string& s) { progress.push_back(s); };
    }

    fs::path wav(const std::string& relative, std::uint32_t frames = 64)
    {
        const auto p = dir.path / relative;
        fs::create_directories(p.parent_path());
        Bytes body = fmtChunk(1, 1, 44100, 16);
        append(body, chunk("data", rampData16(frames)));
        const auto bytes = wavForm(body);
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return p;
    }
};

// An identity as a document stores it: the digest and path hash of when it was saved.
SampleID storedId(const std::string& tag)
{
    SampleID id;
    id.setMD5((tag + "0000000000000000000000000000000000").substr(0, 32));
    id.setPathHash("/saved/" + tag);
    return id;
}

Sample::SampleFileAddress wavAt(const std::string& path)
{
    Sample::SampleFileAddress a;
    a.type = Sample::WAV_FILE;
    a.path = path;
    return a;
}

const std::string marker{SampleManager::relativePathMarker};

TEST(StoredSampleAddresses, RelativePathsInEitherSeparatorLoadFromTheRelativeRoot)
{
    AddressFixture f;
    const auto kick = f.wav("Drums/kick.wav");
    const auto snare = f.wav("Drums/snare.wav", 100);
    f.m.relativeRoot = f.dir.path;
    const auto a = storedId("a");
    const auto b = storedId("b");
    const auto c = storedId("c");
    // A marker that is not the first element stays where it is.
    const auto notFirst = f.dir.path / marker / "Drums" / "kick.wav";
    f.m.restoreFromSampleAddressesAndIDs({{a, wavAt(marker + "/Drums/kick.wav")},
                                          {b, wavAt(marker + "\\Drums\\snare.wav")},
                                          {c, wavAt(notFirst.string())}});
    ASSERT_NE(f.m.getSample(c), nullptr);
    EXPECT_TRUE(f.m.getSample(c)->isMissingPlaceholder);
    EXPECT_EQ(f.m.getSample(c)->path, notFirst);

    ASSERT_NE(f.m.getSample(a), nullptr);
    ASSERT_NE(f.m.getSample(b), nullptr);
    EXPECT_EQ(f.m.getSample(a)->path, kick);
    EXPECT_EQ(f.m.getSample(b)->path, snare);
    // The files' own identities differ from the stored ones, which become their aliases.
    EXPECT_EQ(f.m.aliases.at(a), f.m.getSample(a)->id);
    EXPECT_EQ(f.progress, (std::vector<std::string>{"Restoring sample 1 kick.wav",
                                                    "Restoring sample 2 snare.wav",
                                                    "Missing sample 3 kick.wav"}));
    EXPECT_TRUE(f.errors.empty());
}

// A stored path the file system cannot resolve (a symbolic link loop, a path through a file, a
// name too long) or that names a pipe or a folder is a missing sample like a file that is gone,
// never a restore that raises; so is a file cut short while it is read, after the load said why.
// The file beside them loads, and every placeholder saves the address it was made from.
TEST(StoredSampleAddresses, PathsThatNameNoReadableFileAreMissingAndTheRestLoads)
{
    AddressFixture f;
    const auto good = f.wav("good.wav");
    const auto cut = f.wav("cut.wav", 5000);
    auto unusable = klvn::test::unusableSamplePaths(f.dir.path);
    unusable.push_back({"a file cut short while it is read", cut, true});
    SampleManager::SampleAddressList list;
    for (std::size_t i = 0; i < unusable.size(); ++i)
        list.emplace_back(storedId(std::to_string(i)), wavAt(unusable[i].path.string()));
    list.emplace_back(storedId("good"), wavAt(good.string()));
    {
        const klvn::test::CutWhileRead cutting(cut, 100);
        EXPECT_NO_THROW(f.m.restoreFromSampleAddressesAndIDs(list));
    }
    std::vector<SampleID> ids;
    for (std::size_t i = 0; i < unusable.size(); ++i)
    {
        SCOPED_TRACE(unusable[i].what);
        const auto s = f.m.getSample(list[i].first);
        ASSERT_NE(s, nullptr);
        EXPECT_TRUE(s->isMissingPlaceholder);
        const auto said =
            "Missing sample " + std::to_string(i + 1) + " " + unusable[i].path.filename().string();
        EXPECT_NE(std::find(f.progress.begin(), f.progress.end(), said), f.progress.end()) << said;
        ids.push_back(list[i].first);
    }
    const auto loaded = f.m.getSample(list.back().first);
    ASSERT_NE(loaded, nullptr);
    EXPECT_FALSE(loaded->isMissingPlaceholder);
    EXPECT_EQ(loaded->path, good);
    // Only the file that changed while it was read has something to report.
    ASSERT_EQ(f.errors.size(), 1u);
    EXPECT_EQ(f.errors[0].first, "Sample Load Failed");
    EXPECT_NE(f.errors[0].second.find("could not be read"), std::string::npos);
    const auto saved = f.m.getSampleAddressesFor(ids);
    ASSERT_EQ(saved.size(), unusable.size());
    for (std::size_t i = 0; i < saved.size(); ++i)
        EXPECT_EQ(saved[i].second.path, unusable[i].path) << unusable[i].what;
}

TEST(StoredSampleAddresses, FilesThatCannotBeFoundBecomePlaceholdersThatSaveAsTheyWere)
{
    AddressFixture f;
    const std::vector<std::string> stored{
        marker + "/S/kick.wav", // no relative root yet
        marker + "\\S\\x.wav",
        "C:\\Users\\me\\Samples\\snare.wav", // a Windows drive
        "\\\\studio\\share\\hat.wav",        // a Windows network path
    };
    SampleManager::SampleAddressList list;
    for (std::size_t i = 0; i < stored.size(); ++i)
        list.emplace_back(storedId(std::to_string(i)), wavAt(stored[i]));
    f.m.restoreFromSampleAddressesAndIDs(list);

    EXPECT_EQ(f.progress,
              (std::vector<std::string>{"Missing sample 1 kick.wav", "Missing sample 2 x.wav",
                                        "Missing sample 3 snare.wav", "Missing sample 4 hat.wav"}));
    std::vector<SampleID> ids;
    for (const auto& [id, address] : list)
    {
        const auto s = f.m.getSample(id);
        ASSERT_NE(s, nullptr);
        EXPECT_TRUE(s->isMissingPlaceholder);
        ids.push_back(id);
    }
    EXPECT_EQ(f.m.getSample(ids[2])->displayName, "Missing snare.wav");
    // The placeholder's address is the one looked for, written in this system's separators.
    const auto saved = f.m.getSampleAddressesFor(ids);
    ASSERT_EQ(saved.size(), 4u);
    EXPECT_EQ(saved[0].second.path, fs::path(marker + "/S/kick.wav"));
    EXPECT_EQ(*saved[0].second.path.begin(), fs::path(marker));
    EXPECT_EQ(saved[1].second.path, fs::path(marker + "/S/x.wav"));
    EXPECT_EQ(saved[2].second.path, fs::path("C:/Users/me/Samples/snare.wav"));
    EXPECT_EQ(saved[0].first, ids[0]) << "the identity asked for is written";
    EXPECT_TRUE(f.errors.empty());

    // The same list read again once the folder is known finds the file.
    f.wav("S/kick.wav");
    SampleManager again{f.overrides};
    again.relativeRoot = f.dir.path;
    again.restoreFromSampleAddressesAndIDs({list[0]});
    ASSERT_NE(again.getSample(ids[0]), nullptr);
    EXPECT_FALSE(again.getSample(ids[0])->isMissingPlaceholder);
}

TEST(StoredSampleAddresses, OneFileUnderTwoIdentitiesIsOneSample)
{
    AddressFixture f;
    const auto kick = f.wav("kick.wav");
    const auto a = storedId("a");
    const auto b = storedId("b");
    f.m.restoreFromSampleAddressesAndIDs({{a, wavAt(kick.string())}, {b, wavAt(kick.string())}});
    EXPECT_EQ(f.m.samples.size(), 1u);
    EXPECT_EQ(f.m.getSample(a), f.m.getSample(b));
    EXPECT_NE(f.m.getSample(a), nullptr);
}

TEST(StoredSampleAddresses, AMonolithEntryThatCannotBeReadIsAClearFailure)
{
    AddressFixture f;
    const auto monolith = f.dir.path / "song.klm";
    std::ofstream(monolith) << "monolith";
    f.m.setMonolithBinding(monolith, {"/orig/a.wav", "D:\\orig\\b.wav"});
    const auto id = storedId("m");
    f.m.restoreFromSampleAddressesAndIDs({{id, wavAt("D:\\orig\\b.wav")}});
    f.m.clearMonolithBinding();

    EXPECT_EQ(f.progress, std::vector<std::string>{"Restoring sample 1 song.klm"});
    ASSERT_EQ(f.errors.size(), 1u);
    EXPECT_EQ(f.errors[0].first, "Sample Load Failed");
    EXPECT_NE(f.errors[0].second.find("embedded sample 1 of " + monolith.string()),
              std::string::npos);
    EXPECT_NE(f.errors[0].second.find("Not a RIFF file"), std::string::npos) << f.errors[0].second;
    EXPECT_EQ(f.m.getSample(id), nullptr) << "nothing is stored for it";
    EXPECT_TRUE(f.m.monolithIndexByPath.empty());
}

TEST(StoredSampleAddresses, SavingAppliesOverridesThenThePrefixAndReportsUnknownIdentities)
{
    AddressFixture f;
    const auto first = f.m.loadSampleByPath(f.wav("one/a.wav"));
    const auto second = f.m.loadSampleByPath(f.wav("two/b.wav"));
    ASSERT_TRUE(first && second);
    const auto copy = storedId("copy");
    f.m.saveAddressOverrides[*second] = {copy, wavAt("/collected/b-copy.wav")};
    f.m.setRelativeSavePrefix("Samples");

    const auto gone = storedId("gone");
    const auto list = f.m.getSampleAddressesFor({*first, gone, *second});
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].first, *first);
    EXPECT_EQ(list[0].second.path, fs::path(marker) / "Samples" / "a.wav");
    EXPECT_EQ(list[1].first, *second);
    EXPECT_EQ(list[1].second.path, fs::path(marker) / "Samples" / "b-copy.wav");
    ASSERT_EQ(f.errors.size(), 1u);
    EXPECT_EQ(f.errors[0].first, "GetSampleAddress Error");
    EXPECT_EQ(f.errors[0].second, "WARNING: Requested non-existant sample at " + gone.to_string());

    f.m.clearRelativeSavePrefix();
    f.m.saveAddressOverrides.clear();
    auto all = f.m.getAllSampleAddresses();
    ASSERT_EQ(all.size(), 2u);
    for (const auto& [id, address] : all)
        EXPECT_EQ(address.path, f.m.getSample(id)->path);
}
} // namespace

// The sample manager's store: one copy per path, failure reports, address dispatch, the memory
// total, purging and alias chains.
#include <gtest/gtest.h>

#include "sample/Sample.h"
#include "sample/SampleManager.h"

#include "SampleFixtures.h"

namespace
{
using namespace kelvane_sample_test;
using klvn::SampleID;
using klvn::sample::Sample;
using klvn::sample::SampleManager;

// Title and message of each raiseError call, in call order, so that a test can check the exact
// text and also that nothing more was reported.
struct Reports
{
    std::vector<std::pair<std::string, std::string>> errors;
};

struct ManagerFixture
{
    // Stands before the manager because members are built in declaration order and the manager's
    // constructor is given this object.
    std::atomic<std::int32_t> overrides{0};
    SampleManager m{overrides};
    Reports reports;
    TempDir dir;
    ManagerFixture()
    {
        // The callback keeps the address of this fixture, so the fixture has to stay where it was
        // built; the atomic member already rules out copying it.
        m.raiseError = [this](const std::string& t, const std::string& msg)
        { reports.errors.emplace_back(t, msg); };
    }
};

// Silent PCM with frames * channels * bits / 8 data bytes, mono unless told otherwise: 44100
// frames at the defaults make 88200 bytes.
Bytes monoWav(std::uint32_t frames, std::uint16_t bits = 16, std::uint16_t channels = 1)
{
    Bytes body = fmtChunk(1, channels, 44100, bits);
    append(body, chunk("data", Bytes(static_cast<std::size_t>(frames) * channels * bits / 8, 0)));
    return wavForm(body);
}

TEST(SampleManager, LoadsEachPathOnceAndReportsFailures)
{
    ManagerFixture f;
    const auto p = f.dir.write("Kick.wav", monoWav(100));
    const auto first = f.m.loadSampleByPath(p);
    ASSERT_TRUE(first);
    ASSERT_NE(f.m.getSample(*first), nullptr);
    EXPECT_EQ(f.m.getSample(*first)->id, *first);

    // The file changing on disk does not reload it; the other separator names the same path.
    f.dir.write("Kick.wav", monoWav(200));
    EXPECT_EQ(f.m.loadSampleByPath(p), first);
    auto backslashed = p.string();
    // On a POSIX system the backslash is an ordinary character, so no file exists under this
    // spelling; the load can only succeed by treating both separators as one.
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    EXPECT_EQ(f.m.loadSampleByPath(backslashed), first);
    EXPECT_EQ(f.m.samples.size(), 1u);
    EXPECT_EQ(f.m.getSample(*first)->sampleLength, 100u);

    // Another letter case is another path (and another file here).
    f.dir.write("kick.wav", monoWav(100));
    const auto lower = f.m.loadSampleByPath(f.dir.path / "kick.wav");
    ASSERT_TRUE(lower);
    // Both files held the same bytes when they were loaded, so differing ids show that equal
    // content under two paths is not merged into one sample.
    EXPECT_FALSE(*lower == *first);
    EXPECT_EQ(f.m.samples.size(), 2u);
    EXPECT_TRUE(f.reports.errors.empty());

    // Twenty bytes of value 1 hold no RIFF header. The report joins the path with the loader's own
    // lines, and the store keeps its two entries.
    const auto bad = f.dir.write("bad.wav", Bytes(20, 1));
    EXPECT_FALSE(f.m.loadSampleByPath(bad));
    ASSERT_EQ(f.reports.errors.size(), 1u);
    EXPECT_EQ(f.reports.errors[0].first, "Sample Load Failed");
    EXPECT_EQ(f.reports.errors[0].second,
              "Unable to load sample file " + bad.string() +
                  "\nFailed to load wave: not a WAVE LIST\nUnable to parse RIFF\n");
    EXPECT_EQ(f.m.samples.size(), 2u);
}

TEST(SampleManager, AFileThatCameBackLoadsPastItsPlaceholder)
{
    ManagerFixture f;
    Sample::SampleFileAddress a;
    a.path = f.dir.path / "late.wav";
    // The placeholder carries the very path that is loaded below, so a lookup by path alone would
    // find it; the load has to pass over it and give the file another id.
    auto placeholder = Sample::createMissingPlaceholder(a);
    placeholder->id.setMD5("0123456789abcdef0123456789abcdef");
    f.m.storeSample(placeholder);

    f.dir.write("late.wav", monoWav(10));
    const auto id = f.m.loadSampleByPath(a.path);
    ASSERT_TRUE(id);
    EXPECT_FALSE(*id == placeholder->id);
    EXPECT_FALSE(f.m.getSample(*id)->isMissingPlaceholder);
}

TEST(SampleManager, AddressesDispatchByType)
{
    ManagerFixture f;
    Sample::SampleFileAddress a;
    a.path = f.dir.write("a.aiff",
                         []
                         {
                             Bytes body = commChunk(1, 4, 16, extended80(48000));
                             append(body, ssndChunk(Bytes(8, 0)));
                             return aiffForm(body);
                         }());
    a.type = Sample::AIFF_FILE;
    const auto id = f.m.loadSampleByFileAddress(a);
    ASSERT_TRUE(id);
    EXPECT_EQ(f.m.getSample(*id)->type, Sample::AIFF_FILE);

    // Only the type changes while the path still names a readable file, so the refusal comes from
    // the type.
    a.type = Sample::SFZ_FILE;
    EXPECT_FALSE(f.m.loadSampleByFileAddress(a));
    ASSERT_EQ(f.reports.errors.size(), 1u);
    EXPECT_EQ(f.reports.errors[0],
              (std::pair<std::string, std::string>{
                  "Software Error", "Single Sample SFZ load called for. Softare error"}));
    // These types are refused without a report: the error count below stays at the one left by the
    // SFZ case.
    for (std::int32_t t : {11, 12, -1, 1000})
    {
        a.type = t;
        EXPECT_FALSE(f.m.loadSampleByFileAddress(a)) << t;
    }
    EXPECT_EQ(f.reports.errors.size(), 1u);
}

TEST(SampleManager, MemoryTotalFollowsLoadsAndPurges)
{
    ManagerFixture f;
    const auto stereoFloat =
        f.m.loadSampleByPath(f.dir.write("sf.wav",
                                         []
                                         {
                                             Bytes body = fmtChunk(3, 2, 44100, 32);
                                             append(body, chunk("data", Bytes(44100 * 8, 0)));
                                             return wavForm(body);
                                         }()));
    ASSERT_TRUE(stereoFloat);
    // 44100 frames * 2 channels * 4 bytes. The 16-bit mono file then adds 44100 * 2 = 88200, so
    // file headers are not counted.
    EXPECT_EQ(f.m.sampleMemoryBytes.load(), 352800);
    const auto mono16 = f.m.loadSampleByPath(f.dir.write("m.wav", monoWav(44100)));
    ASSERT_TRUE(mono16);
    EXPECT_EQ(f.m.sampleMemoryBytes.load(), 352800 + 88200);
    EXPECT_EQ(f.m.totalMemoryBytes.load(), 352800 + 88200);

    // A held sample survives the purge; the unheld one goes with its share.
    auto held = f.m.getSample(*mono16);
    // The shared pointer in held is what keeps the mono sample; stereoFloat is only an id and
    // holds nothing.
    f.m.purgeUnreferencedSamples();
    EXPECT_EQ(f.m.getSample(*stereoFloat), nullptr);
    EXPECT_EQ(f.m.getSample(*mono16), held);
    EXPECT_EQ(f.m.sampleMemoryBytes.load(), 88200);
    held.reset();
    f.m.purgeUnreferencedSamples();
    EXPECT_TRUE(f.m.samples.empty());
    EXPECT_EQ(f.m.sampleMemoryBytes.load(), 0);

    // A purged path is read again, not answered by what had been stored for it.
    f.dir.write("m.wav", monoWav(10));
    const auto reread = f.m.loadSampleByPath(f.dir.path / "m.wav");
    ASSERT_TRUE(reread);
    // The purged sample had 44100 frames, so a length of 10 can only come from the rewritten file.
    EXPECT_EQ(f.m.getSample(*reread)->sampleLength, 10u);
}

TEST(SampleManager, AliasChainsAreFollowedAndLoopsEnd)
{
    ManagerFixture f;
    auto idOf = [](char c)
    {
        SampleID id;
        id.setMD5(std::string(32, c));
        return id;
    };
    const auto a = idOf('a'), b = idOf('b'), c = idOf('c'), d = idOf('d');
    auto s = std::make_shared<Sample>();
    s->id = b;
    f.m.storeSample(s);
    // The chain runs a -> c -> b and only b is stored, so looking up a takes two steps and looking
    // up c takes one.
    f.m.aliases[a] = c;
    f.m.aliases[c] = b;
    EXPECT_EQ(f.m.getSample(a), s);
    EXPECT_EQ(f.m.getSample(c), s);
    EXPECT_EQ(f.m.getSample(d), nullptr);

    // A loop that never reaches a stored sample answers empty instead of hanging.
    f.m.aliases[b] = a;
    // With b still stored, a lookup could end there in spite of the ring a -> c -> b -> a, so the
    // store is emptied first. The alias of d to itself below is the shortest possible ring.
    f.m.samples.clear();
    EXPECT_EQ(f.m.getSample(a), nullptr);
    f.m.aliases[d] = d;
    EXPECT_EQ(f.m.getSample(d), nullptr);

    f.m.reset();
    EXPECT_TRUE(f.m.aliases.empty());
    EXPECT_EQ(f.m.sampleMemoryBytes.load(), 0);
}
} // namespace

// Saves onto a new path, a regular file, links, a FIFO, a null device node and a folder: a file
// is replaced whole with its permissions kept, a link's target is written and the link stays, a
// node stays a node (written in place or refused, as asked), a folder is refused.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "file_saves/SaveTarget.h"
#include "test_support/SpecialFiles.h"

using namespace file_saves;
using instruments::test::FifoReader;
using instruments::test::NodeKind;
using instruments::test::nodeKind;
namespace fs = std::filesystem;

namespace
{
// One folder per process and test name, so tests running side by side do not share files. It is
// emptied first, in case an earlier run with the same process number left something, and removed
// when the test's scope ends, also after a failed ASSERT.
struct Scratch
{
    fs::path root;
    Scratch()
    {
        root = fs::temp_directory_path() /
               ("file-saves-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
    }
    ~Scratch() { fs::remove_all(root); }
};

// A file that cannot be opened reads as an empty string, so comparing with non-empty text also
// proves that the file exists.
std::string contents(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void put(const fs::path& p, const std::string& bytes)
{
    std::ofstream(p, std::ios::binary) << bytes;
}

// Nothing but the named entries is left in the folder (no temporary file stays behind).
std::vector<std::string> entries(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    // Directory iteration has no fixed order; sorting lets the tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}
} // namespace

TEST(SaveFile, NewAndRegularFilesAreWrittenWholeAndKeepTheirPermissions)
{
    Scratch s;
    // The policy concerns special targets only, so both values must give the same result here.
    for (const auto policy : {SpecialFiles::writeInPlace, SpecialFiles::refuse})
    {
        const auto file = s.root / "a.bin";
        // Puts the second pass back to an absent target, as the first left a.bin behind.
        fs::remove(file);
        saveFile(file, "first", policy);
        EXPECT_EQ(contents(file), "first");
        ::chmod(file.c_str(), 0640);
        // 0640 differs from the 0600 the temporary file starts with, so the mode check below
        // passes only if the old permissions were carried over.
        saveFile(file, std::string(100000, 'x'), policy);
        EXPECT_EQ(contents(file), std::string(100000, 'x'));
        struct stat st
        {
        };
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(entries(s.root), std::vector<std::string>{"a.bin"});
    }
}

TEST(SaveFile, LinksAreFollowedToTheirTargetsAndStayLinks)
{
    Scratch s;
    fs::create_directories(s.root / "real");
    put(s.root / "real" / "target.wav", "old");
    // relative link -> relative link -> file, and a link whose target does not exist yet
    fs::create_symlink("real/target.wav", s.root / "first.wav");
    fs::create_symlink("first.wav", s.root / "second.wav");
    fs::create_symlink(s.root / "real" / "new.wav", s.root / "dangling.wav");

    // Two hops: second.wav to first.wav, then to real/target.wav, each resolved against the folder
    // holding the link.
    saveFile(s.root / "second.wav", "new", SpecialFiles::refuse);
    EXPECT_EQ(contents(s.root / "real" / "target.wav"), "new");
    EXPECT_EQ(nodeKind(s.root / "first.wav"), NodeKind::link);
    EXPECT_EQ(nodeKind(s.root / "second.wav"), NodeKind::link);

    // The link exists but its target does not, so the walk ends as absent at real/new.wav and the
    // file is created there.
    saveFile(s.root / "dangling.wav", "made", SpecialFiles::refuse);
    EXPECT_EQ(nodeKind(s.root / "dangling.wav"), NodeKind::link);
    EXPECT_EQ(contents(s.root / "real" / "new.wav"), "made");
    EXPECT_EQ(entries(s.root / "real"), (std::vector<std::string>{"new.wav", "target.wav"}));

    fs::create_symlink("loop-b", s.root / "loop-a");
    fs::create_symlink("loop-a", s.root / "loop-b");
    // The two links point at each other, so the walk gives up at its limit before anything is
    // written.
    EXPECT_THROW(saveFile(s.root / "loop-a", "x", SpecialFiles::refuse), SaveError);
}

TEST(SaveFile, AFifoIsWrittenInPlaceOrRefused)
{
    Scratch s;
    const auto fifo = s.root / "out.wav";
    FifoReader reader(fifo);
    ASSERT_TRUE(reader.made());

    try
    {
        // The refusal comes before the FIFO is opened, so this throws without waiting for a
        // reader.
        saveFile(fifo, "refused", SpecialFiles::refuse);
        ADD_FAILURE() << "a FIFO was accepted";
    }
    catch (const SaveError& e)
    {
        EXPECT_EQ(std::string(e.what()), notAFileMessage(fifo));
    }
    EXPECT_EQ(nodeKind(fifo), NodeKind::fifo);

    // Opening a FIFO for writing blocks until it has a reader, so the reader is started before the
    // save.
    reader.start();
    saveFile(fifo, "streamed", SpecialFiles::writeInPlace);
    EXPECT_EQ(reader.collected(), "streamed");
    EXPECT_EQ(nodeKind(fifo), NodeKind::fifo);
    EXPECT_EQ(entries(s.root), std::vector<std::string>{"out.wav"});
}

TEST(SaveFile, ANullDeviceNodeStaysANode)
{
    Scratch s;
    const auto node = s.root / "null";
    if (!instruments::test::makeNullDeviceNode(node))
        GTEST_SKIP() << "making a device node needs root";
    fs::create_symlink("null", s.root / "link-to-null");

    saveFile(node, "discarded", SpecialFiles::writeInPlace);
    // The link's relative target is joined to the scratch folder, so both saves write to the same
    // node.
    saveFile(s.root / "link-to-null", "discarded", SpecialFiles::writeInPlace);
    EXPECT_THROW(saveFile(node, "x", SpecialFiles::refuse), SaveError);
    EXPECT_THROW(saveFile(s.root / "link-to-null", "x", SpecialFiles::refuse), SaveError);
    EXPECT_EQ(nodeKind(node), NodeKind::characterDevice);
    EXPECT_EQ(nodeKind(s.root / "link-to-null"), NodeKind::link);
    EXPECT_EQ(entries(s.root), (std::vector<std::string>{"link-to-null", "null"}));
}

TEST(SaveFile, AFolderIsRefused)
{
    Scratch s;
    fs::create_directories(s.root / "folder");
    for (const auto policy : {SpecialFiles::writeInPlace, SpecialFiles::refuse})
        EXPECT_THROW(saveFile(s.root / "folder", "x", policy), SaveError);
    EXPECT_TRUE(fs::is_directory(s.root / "folder"));
}

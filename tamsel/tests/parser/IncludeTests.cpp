// #include on files: where relative paths resolve, what the parser records, and the limits
// that stop include loops and fan-outs.
#include "RecordingListener.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace sfz::test
{
namespace
{
namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Gives each test an empty folder of its own and a parser that outlives the parse, so that a test
// can query the parser's recorded files and base folder afterwards.
class SfzIncludes : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The random part keeps test processes that run at the same time out of each other's
        // folders.
        dir_ =
            fs::temp_directory_path() / ("tamsel-parser-" + std::to_string(std::random_device{}()));
        // An ofstream does not create folders, so "sub" must exist before a test writes into it.
        fs::create_directories(dir_ / "sub");
    }
    // GoogleTest calls this after a failed assertion as well, so the folder does not stay behind.
    void TearDown() override { fs::remove_all(dir_); }

    fs::path write(const fs::path& relative, std::string_view text)
    {
        const fs::path path = dir_ / relative;
        // Binary mode keeps line ends as written on each platform. The stream closes when the
        // function returns, so the text is on disk before the parser opens the file.
        std::ofstream out(path, std::ios::binary);
        out << text;
        return path;
    }

    // Parses with a fresh listener and returns what it recorded.
    RecordingListener parseFile(const fs::path& path)
    {
        RecordingListener listener;
        parser_.setListener(&listener);
        parser_.readFile(path);
        // The listener is a local object; without this line the parser would keep a pointer to it
        // after the return.
        parser_.setListener(nullptr);
        return listener;
    }

    static std::size_t count(const std::vector<std::string>& lines, std::string_view part)
    {
        std::size_t n = 0;
        // The comparison adds 1 for a line that contains the part and 0 otherwise; several hits in
        // one line count once.
        for (const auto& line : lines)
            n += line.find(part) != std::string::npos;
        return n;
    }

    fs::path dir_;
    Parser parser_;
};

TEST_F(SfzIncludes, ResolvesRelativePathsAgainstTheTopLevelFolder)
{
    // sub/a.sfz includes "b.sfz": that is the b.sfz beside the top file, not sub/b.sfz.
    const auto top = write("top.sfz", "<region>x=1\n#include \"sub/a.sfz\" y=2\nz=3");
    write("sub/a.sfz", "#define $V 7\n#include \"b.sfz\"");
    write("sub/b.sfz", "wrong=1");
    write("b.sfz", "b=$V");
    const auto parsed = parseFile(top);
    // $V is defined in sub/a.sfz and used in b.sfz, so definitions reach files included later. The
    // y=2 behind the closing quote is read once the include is done.
    EXPECT_THAT(parsed.blocks, ElementsAre("block region [x=1|b=7|y=2|z=3]"));
    EXPECT_TRUE(parsed.problems.empty());
    EXPECT_EQ(parser_.baseDirectory(), dir_);
    // The top file counts as well: top.sfz, sub/a.sfz and b.sfz.
    EXPECT_EQ(parser_.includedFiles().size(), 3u);
    EXPECT_TRUE(parser_.includedFiles().contains((dir_ / "sub/a.sfz").string()));
    EXPECT_TRUE(parser_.includedFiles().contains((dir_ / "b.sfz").string()));
}

// The end of head.sfz does not close its region: after=$N still joins it, and only the <group>
// header ends the block.
TEST_F(SfzIncludes, BlocksAndDefinitionsCrossFileBoundaries)
{
    const auto top = write("top.sfz", "#include \"head.sfz\"\nafter=$N\n<group>");
    write("head.sfz", "#define $N 5\n<region>inside=1");
    const auto parsed = parseFile(top);
    EXPECT_THAT(parsed.blocks, ElementsAre("block region [inside=1|after=5]", "block group []"));
}

TEST_F(SfzIncludes, TakesBackslashesAndVariablesInThePath)
{
    // The C++ literal holds a single backslash. It ends the variable name, and the path $D\c.sfz
    // then leads to sub/c.sfz.
    const auto top = write("top.sfz", "#define $D sub\n<region>\n#include \"$D\\c.sfz\"");
    write("sub/c.sfz", "c=1");
    const auto parsed = parseFile(top);
    EXPECT_THAT(parsed.blocks, ElementsAre("block region [c=1]"));
}

TEST_F(SfzIncludes, ReadsASelfIncludingFile32TimesThenReportsTheDepthOnce)
{
    const auto top = write("loop.sfz", "<region>\nk=1\n#include \"loop.sfz\"\n");
    const auto parsed = parseFile(top);
    // Each of the 32 nested readings opens one region, closed by the header of the next reading or
    // by the end of the text.
    EXPECT_EQ(parsed.blocks, std::vector<std::string>(32, "block region [k=1]"));
    EXPECT_THAT(parsed.problems, ElementsAre("error Exceeded maximum include depth (32)"));
    EXPECT_EQ(spanText(parsed.lastErrorSpan), "2:0-2:19");
}

TEST_F(SfzIncludes, BoundsTheOpensOfAFileThatIncludesItselfTwice)
{
    // Unbounded, this would open the file 2^32 times.
    const auto top = write("fan.sfz", "#include \"fan.sfz\"\n#include \"fan.sfz\"\n<region>k=1");
    const auto parsed = parseFile(top);
    // Looks for this message among all problems, since errors about the depth may be recorded
    // beside it.
    EXPECT_GE(count(parsed.problems, "Exceeded maximum number of included files (16384)"), 1u);
    EXPECT_EQ(parsed.calls.back(), "end");
}

TEST_F(SfzIncludes, ReportsFilesThatCannotBeOpenedAndReadsOn)
{
    // "sub" is a folder and /dev/zero would deliver data without end; both get the same message as
    // a missing file. The opcodes after each failed include still belong to the open region.
    const auto top = write("top.sfz", "<region>a=1\n#include \"missing.sfz\" b=2\n"
                                      "#include \"sub\"\n#include \"/dev/zero\"\nc=3");
    const auto parsed = parseFile(top);
    EXPECT_THAT(parsed.blocks, ElementsAre("block region [a=1|b=2|c=3]"));
    EXPECT_THAT(
        parsed.problems,
        ElementsAre("error Cannot open file for reading: " + (dir_ / "missing.sfz").string(),
                    "error Cannot open file for reading: " + (dir_ / "sub").string(),
                    "error Cannot open file for reading: /dev/zero"));
    EXPECT_FALSE(parser_.includedFiles().contains((dir_ / "missing.sfz").string()));
}

// Even without a file to read, begin and end frame the error, and its span is empty but names the
// file.
TEST_F(SfzIncludes, ReportsAMissingTopFileAtItsStart)
{
    const auto parsed = parseFile(dir_ / "none.sfz");
    EXPECT_THAT(parsed.calls, ElementsAre("begin",
                                          "error 0:0-0:0 Cannot open file for reading: " +
                                              (dir_ / "none.sfz").string(),
                                          "end"));
    ASSERT_TRUE(parsed.lastErrorSpan.start.file);
    EXPECT_EQ(*parsed.lastErrorSpan.start.file, dir_ / "none.sfz");
}

TEST_F(SfzIncludes, AnUnterminatedCommentEndsOnlyItsOwnFile)
{
    const auto top = write("top.sfz", "<region>a=1\n#include \"open.sfz\"\nb=2");
    write("open.sfz", "c=3 /* never closed\nd=4");
    const auto parsed = parseFile(top);
    // The open comment swallows d=4 up to the end of open.sfz, while b=2 in the including file is
    // read as usual.
    EXPECT_THAT(parsed.blocks, ElementsAre("block region [a=1|c=3|b=2]"));
    EXPECT_THAT(parsed.problems, ElementsAre("error Unterminated block comment."));
    ASSERT_TRUE(parsed.lastErrorSpan.start.file);
    EXPECT_EQ(*parsed.lastErrorSpan.start.file, dir_ / "open.sfz");
    EXPECT_EQ(spanText(parsed.lastErrorSpan), "0:4-1:3");
}

TEST_F(SfzIncludes, TextStandsForAFileInItsFolder)
{
    write("inc.sfz", "i=1");
    RecordingListener listener;
    parser_.setListener(&listener);
    // No file virtual.sfz exists; its path only supplies the folder against which the include is
    // resolved.
    parser_.readText(dir_ / "virtual.sfz", "<region>\n#include \"inc.sfz\"");
    EXPECT_THAT(listener.blocks, ElementsAre("block region [i=1]"));
    EXPECT_EQ(parser_.baseDirectory(), dir_);
}

TEST_F(SfzIncludes, ResetForgetsFilesAndDefinitions)
{
    const auto top = write("top.sfz", "#define $X 1\n<region>\n#include \"inc.sfz\"\n");
    write("inc.sfz", "i=1");
    parseFile(top);
    EXPECT_EQ(parser_.includedFiles().size(), 2u);
    parser_.reset();
    EXPECT_TRUE(parser_.includedFiles().empty());
    // The base folder survives the reset, unlike the file list and the definitions.
    EXPECT_EQ(parser_.baseDirectory(), dir_);
    // A new parse starts without the old definitions.
    RecordingListener listener;
    parser_.setListener(&listener);
    parser_.readText(dir_ / "t.sfz", "<region>v=$X");
    EXPECT_THAT(listener.problems, ElementsAre("warning The variable `X` is not defined."));
}
} // namespace
} // namespace sfz::test

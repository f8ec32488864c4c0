// The character readers: put-back keeps positions right, the end of the source, and files.
#include "tamsel/parser/Reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace sfz
{
namespace
{
using LineAndColumn = std::pair<std::uint64_t, std::uint64_t>;

// Takes just the two numbers out of a position, leaving its file aside, so a failed comparison
// names a plain pair.
LineAndColumn lineAndColumn(const Reader& reader)
{
    return {reader.position().line, reader.position().column};
}

LineAndColumn at(std::uint64_t line, std::uint64_t column)
{
    return {line, column};
}

// Giving back a line end must bring back the column of the line before it. From (1, 1), putting
// back 'c' gives (1, 0), the '\n' gives (0, 2) and the 'b' gives (0, 1).
TEST(SfzReader, PutBackRestoresPositionsAcrossLineEnds)
{
    StringViewReader reader{"mem.sfz", "ab\nc"};
    for (char expected : std::string_view{"ab\nc"})
        EXPECT_EQ(reader.getChar(), expected);
    EXPECT_EQ(lineAndColumn(reader), at(1, 1));
    reader.putBackText("b\nc");
    EXPECT_EQ(lineAndColumn(reader), at(0, 1));
    EXPECT_EQ(reader.getChar(), 'b');
    EXPECT_EQ(reader.getChar(), '\n');
    EXPECT_EQ(reader.getChar(), 'c');
    EXPECT_EQ(lineAndColumn(reader), at(1, 1));
    EXPECT_EQ(reader.getChar(), -1);
}

TEST(SfzReader, TheEndStaysTheEnd)
{
    StringViewReader reader{"mem.sfz", "x"};
    reader.getChar();
    // The end shows as -1 to a look-ahead and to a read alike, and reading there moves nothing.
    EXPECT_EQ(reader.peekChar(), -1);
    EXPECT_EQ(reader.getChar(), -1);
    // Giving back the end marker must be a no-op, so a caller may return whatever getChar gave it
    // without testing for the end first. The column stays 1, after the "x".
    reader.putBackChar(-1);
    EXPECT_EQ(lineAndColumn(reader), at(0, 1));
}

TEST(SfzReader, CountsEveryByteAsACharacter)
{
    // The four bytes are 'a', a carriage return, a line end and 0xff. Only the '\n' starts a new
    // line; the carriage return takes up a column like a letter, hence column 2 after the skip.
    StringViewReader reader{"mem.sfz", std::string_view{"a\r\n\xff", 4}};
    reader.skipAnyOf("a\r");
    EXPECT_EQ(lineAndColumn(reader), at(0, 2));
    EXPECT_EQ(reader.getChar(), '\n');
    // Bytes come back as 0 to 255. Were 0xff sign-extended, it would read as -1 and look like the
    // end of the source.
    EXPECT_EQ(reader.getChar(), 255);
    EXPECT_EQ(reader.getChar(), -1);
}

TEST(SfzReader, TakeCharConsumesOnlyAMatch)
{
    StringViewReader reader{"mem.sfz", "ab"};
    EXPECT_FALSE(reader.takeChar('b'));
    EXPECT_EQ(lineAndColumn(reader), at(0, 0));
    EXPECT_TRUE(reader.takeChar('a'));
    // The argument is a set of characters, not a sequence: an empty set matches nothing, and "xb"
    // takes the one 'b' that is left although no 'x' comes before it.
    EXPECT_EQ(reader.skipAnyOf(""), 0u);
    EXPECT_EQ(reader.skipAnyOf("xb"), 1u);
    // At the end getChar gives -1, yet asking to take -1 must not count as a match.
    EXPECT_FALSE(reader.takeChar(-1));
}

TEST(SfzReader, PositionsShareTheReadersFile)
{
    // Declared outside the block so that it outlives the reader; the file name has to stay
    // readable through the position after the reader is gone.
    TextPosition kept;
    {
        StringViewReader reader{"/a/b.sfz", "x"};
        kept = reader.position();
        EXPECT_EQ(kept.file, reader.position().file);
    }
    ASSERT_TRUE(kept.file);
    EXPECT_EQ(*kept.file, "/a/b.sfz");
    EXPECT_TRUE(TextSpan{}.empty());
    // A span whose start and end coincide is still not empty once its positions come from a
    // reader, so empty() must not be taken for a test of zero length.
    EXPECT_FALSE((TextSpan{kept, kept}.empty()));
}

TEST(SfzReader, ManyLinesThenPutBackOfTheLastLineEnd)
{
    // With 100000 empty lines in front of the "z", the line before the last line end has column 0,
    // so putting that line end back leads to (99999, 0).
    std::string text(100000, '\n');
    text += "z";
    StringViewReader reader{"mem.sfz", text};
    reader.skipAnyOf("\n");
    EXPECT_EQ(lineAndColumn(reader), at(100000, 0));
    reader.putBackText("\n");
    EXPECT_EQ(lineAndColumn(reader), at(99999, 0));
    EXPECT_EQ(reader.getChar(), '\n');
    EXPECT_EQ(reader.getChar(), 'z');
}

/// Reads the whole source with runs taken in one go, look-aheads given back in two pieces, and
/// now and then a text given back that was never read; checks every character and position
/// against a plain model of the source.
void expectReadsLikeTheModel(Reader& reader, const std::string& source)
{
    // At the top of the loop, consumed followed by rest spells the source again. Each step below
    // must move characters between the two exactly as the reader does, or the later comparisons
    // drift apart.
    std::string rest = source; // what is still to be read, in order
    std::string consumed;      // what has been read, as the reader positions count it
    // A fixed seed, used without a distribution, gives the same series of choices on every
    // platform, so a failure can be repeated.
    std::mt19937 random{7};
    const auto expectPosition = [&]
    {
        const auto lastLineEnd = consumed.rfind('\n');
        const std::uint64_t line = std::count(consumed.begin(), consumed.end(), '\n');
        // The column counts the characters after the last line end: for "ab\nc" that is 4 - 2 - 1
        // = 1. Without a line end it is the whole length.
        const std::uint64_t column =
            lastLineEnd == std::string::npos ? consumed.size() : consumed.size() - lastLineEnd - 1;
        ASSERT_EQ(lineAndColumn(reader), at(line, column)) << consumed.size();
    };
    while (!rest.empty())
    {
        std::string run;
        reader.takeWhile(run, [](int c) { return c >= 'a' && c <= 'z'; });
        const auto expectedRun =
            rest.substr(0, rest.find_first_not_of("abcdefghijklmnopqrstuvwxyz"));
        ASSERT_EQ(run, expectedRun);
        consumed += run;
        rest.erase(0, run.size());
        expectPosition();
        // A source may end within a run of letters; the checks below need a character at rest[0].
        if (rest.empty())
            break;
        ASSERT_EQ(reader.peekChar(), static_cast<unsigned char>(rest[0]));
        ASSERT_EQ(reader.getChar(), static_cast<unsigned char>(rest[0]));
        consumed += rest[0];
        rest.erase(0, 1);
        switch (random() % 4)
        {
        case 0:
        {
            // The last characters read, given back in two pieces, last piece first.
            const std::size_t size = std::min<std::size_t>(consumed.size(), random() % 40);
            const std::string back = consumed.substr(consumed.size() - size);
            // For a size of 7 the split is 3: the last four characters go back first, then the
            // three before them, so they read again in their old order.
            const std::size_t split = size / 2;
            reader.putBackText(std::string_view{back}.substr(split));
            reader.putBackText(std::string_view{back}.substr(0, split));
            consumed.erase(consumed.size() - size);
            rest.insert(0, back);
            break;
        }
        case 1:
            // A text never read waits in front of the source and is read first.
            if (lineAndColumn(reader).second >= 2)
            {
                reader.putBackText("xy");
                ASSERT_EQ(reader.getChar(), 'x');
                ASSERT_EQ(reader.getChar(), 'y');
            }
            break;
        default:
            break;
        }
        expectPosition();
    }
    EXPECT_EQ(reader.getChar(), -1);
}

TEST(SfzReader, LookAheadsAndPutBacksReadLikeTheSource)
{
    std::string source;
    std::mt19937 random{3};
    // Runs of 0 to 29 equal letters, each followed by one separator, yield empty runs, long runs
    // and line ends in irregular places.
    while (source.size() < 50000)
        source += std::string(random() % 30, 'a' + static_cast<char>(random() % 26)) +
                  " \n=\t#"[random() % 5];
    StringViewReader text{"mem.sfz", source};
    expectReadsLikeTheModel(text, source);

    // A file is read in windows of its own; look-aheads cross their borders.
    const auto path = std::filesystem::temp_directory_path() /
                      ("tamsel-reader-" + std::to_string(std::random_device{}()) + ".sfz");
    {
        // Binary mode keeps the line ends as they are, and the block closes the file, so its text
        // is written out before the reader opens it.
        std::ofstream file{path, std::ios::binary};
        file << source;
    }
    FileReader file{path};
    ASSERT_FALSE(file.failed());
    expectReadsLikeTheModel(file, source);
    std::filesystem::remove(path);
}

TEST(SfzFileReader, FailsOnMissingFilesAndOnFilesThatAreNotRegular)
{
    EXPECT_TRUE(FileReader{"/nonexistent/tamsel/file.sfz"}.failed());
    EXPECT_TRUE(FileReader{std::filesystem::temp_directory_path()}.failed());
    // A device can be opened and read without ever ending, so it has to be refused by its kind.
    // The check skips systems that lack it.
    if (std::filesystem::exists("/dev/zero"))
    {
        EXPECT_TRUE(FileReader{"/dev/zero"}.failed());
    }
}
} // namespace
} // namespace sfz

// The character readers: put-back keeps positions right, the end of the source, and files.
#include "tamsel/parser/Reader.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace sfz
{
namespace
{
using LineAndColumn = std::pair<std::uint64_t, std::uint64_t>;

LineAndColumn lineAndColumn(const Reader& reader)
{
    return {reader.position().line, reader.position().column};
}

LineAndColumn at(std::uint64_t line, std::uint64_t column)
{
    return {line, column};
}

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
    EXPECT_EQ(reader.peekChar(), -1);
    EXPECT_EQ(reader.getChar(), -1);
    reader.putBackChar(-1);
    EXPECT_EQ(lineAndColumn(reader), at(0, 1));
}

TEST(SfzReader, CountsEveryByteAsACharacter)
{
    StringViewReader reader{"mem.sfz", std::string_view{"a\r\n\xff", 4}};
    reader.skipAnyOf("a\r");
    EXPECT_EQ(lineAndColumn(reader), at(0, 2));
    EXPECT_EQ(reader.getChar(), '\n');
    EXPECT_EQ(reader.getChar(), 255);
    EXPECT_EQ(reader.getChar(), -1);
}

TEST(SfzReader, TakeCharConsumesOnlyAMatch)
{
    StringViewReader reader{"mem.sfz", "ab"};
    EXPECT_FALSE(reader.takeChar('b'));
    EXPECT_EQ(lineAndColumn(reader), at(0, 0));
    EXPECT_TRUE(reader.takeChar('a'));
    EXPECT_EQ(reader.skipAnyOf(""), 0u);
    EXPECT_EQ(reader.skipAnyOf("xb"), 1u);
    EXPECT_FALSE(reader.takeChar(-1));
}

TEST(SfzReader, PositionsShareTheReadersFile)
{
    TextPosition kept;
    {
        StringViewReader reader{"/a/b.sfz", "x"};
        kept = reader.position();
        EXPECT_EQ(kept.file, reader.position().file);
    }
    ASSERT_TRUE(kept.file);
    EXPECT_EQ(*kept.file, "/a/b.sfz");
    EXPECT_TRUE(TextSpan{}.empty());
    EXPECT_FALSE((TextSpan{kept, kept}.empty()));
}

TEST(SfzReader, ManyLinesThenPutBackOfTheLastLineEnd)
{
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

TEST(SfzFileReader, FailsOnMissingFilesAndOnFilesThatAreNotRegular)
{
    EXPECT_TRUE(FileReader{"/nonexistent/tamsel/file.sfz"}.failed());
    EXPECT_TRUE(FileReader{std::filesystem::temp_directory_path()}.failed());
    if (std::filesystem::exists("/dev/zero"))
    {
        EXPECT_TRUE(FileReader{"/dev/zero"}.failed());
    }
}
} // namespace
} // namespace sfz

// The SFZ parser on texts: the calls its listener receives, the value-end rule, directives and
// variables, and every error and warning with its position.
#include "RecordingListener.h"

#include <gmock/gmock.h>
#include "../support/PrintableText.h"
#include <gtest/gtest.h>

namespace sfz::test
{
namespace
{
using test::printable;

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(SfzParser, HandsHeadersOpcodesAndBlocksToTheListenerInOrder)
{
    // A #define causes no call of its own. The opcodes arrive one by one with their variables
    // expanded, and the block with all of them follows when the next header or the end of the text
    // closes it.
    const auto parsed = parseText("#define $K 60\n<region> key=$K sample=a.wav\n<group>");
    EXPECT_THAT(parsed.calls,
                ElementsAre("begin", "header region", "opcode key=60", "opcode sample=a.wav",
                            "block region [key=60|sample=a.wav]", "header group", "block group []",
                            "end"));
}

struct BlocksCase
{
    const char* text;
    // Each entry is one closed block with its opcodes joined by bars, so order and grouping are
    // checked together.
    std::vector<std::string> blocks;

    friend void PrintTo(const BlocksCase& c, std::ostream* os) { *os << printable(c.text); }
};

class SfzParserBlocks : public ::testing::TestWithParam<BlocksCase>
{
};

TEST_P(SfzParserBlocks, ReadsTheOpcodesOfEachBlock)
{
    const auto parsed = parseText(GetParam().text);
    EXPECT_EQ(parsed.blocks, GetParam().blocks) << GetParam().text;
}

// A value may contain blanks and runs on until a line end, a comment, a header, a directive or a
// word directly followed by '='. Thus "My Piano C4.wav" stays whole before volume=-3. Blanks at
// its end are dropped. A single slash or a '#' inside a word ends nothing, and "#defined" is no
// directive since the name must match as a whole.
INSTANTIATE_TEST_SUITE_P(
    ValueEnds, SfzParserBlocks,
    ::testing::Values(
        BlocksCase{"<region>sample=a.wav<group>",
                   {"block region [sample=a.wav]", "block group []"}},
        BlocksCase{"<region>sample=My Piano C4.wav volume=-3",
                   {"block region [sample=My Piano C4.wav|volume=-3]"}},
        BlocksCase{"<region>sample=a.wav   \n", {"block region [sample=a.wav]"}},
        BlocksCase{"<region>sample=a.wav // note\nkey=1", {"block region [sample=a.wav|key=1]"}},
        BlocksCase{"<region>sample=a.wav/*x*/key=1", {"block region [sample=a.wav|key=1]"}},
        BlocksCase{"<region>sample=dir/a.wav", {"block region [sample=dir/a.wav]"}},
        BlocksCase{"<region>sample=a.wav #define $X 1\nkey=$X",
                   {"block region [sample=a.wav|key=1]"}},
        BlocksCase{"<region>sample=a#b.wav", {"block region [sample=a#b.wav]"}},
        BlocksCase{"<region>sample=x #defined y", {"block region [sample=x #defined y]"}},
        // A word followed by a blank and then '=' is not the next opcode.
        BlocksCase{"<region>sample=a b = c", {"block region [sample=a b = c]"}},
        BlocksCase{"<region>sample=a.wav  <group>",
                   {"block region [sample=a.wav]", "block group []"}},
        BlocksCase{"<region>\r\nsample=a.wav\r\nkey=1\r\n", {"block region [sample=a.wav|key=1]"}},
        BlocksCase{"<region>a=1\tb=2 c=$", {"block region [a=1|b=2|c=]"}},
        // Embedded data runs across lines and takes comments as data, up to a header.
        BlocksCase{"<sample>name=x.wav base64data=AB\nC// D\n<region>k=1",
                   {"block sample [name=x.wav|base64data=AB\nC// D]", "block region [k=1]"}},
        // A comment whose '*' is the opening one does not close it.
        BlocksCase{"/*/ still a comment */<region>k=1", {"block region [k=1]"}},
        // Opcodes before any header are dropped at the first header.
        BlocksCase{"k=1\n<region>k=2", {"block region [k=2]"}},
        // Invalid headers leave the open block in place.
        BlocksCase{"<region>a=1\n<>\nb=2\n<re gion>\nc=3", {"block region [a=1|b=2|c=3]"}}));

struct ProblemCase
{
    const char* text;
    // The expected calls in full, with severity, span and message. An empty list demands that the
    // text is read without complaint.
    std::vector<std::string> problems;

    friend void PrintTo(const ProblemCase& c, std::ostream* os) { *os << printable(c.text); }
};

class SfzParserProblems : public ::testing::TestWithParam<ProblemCase>
{
};

TEST_P(SfzParserProblems, ReportsWhereTheTextIsWrong)
{
    const auto parsed = parseText(GetParam().text);
    std::vector<std::string> problems;
    // Picks the messages out of all calls, because the entries in parsed.problems carry no
    // positions.
    for (const auto& call : parsed.calls)
    {
        if (call.starts_with("error") || call.starts_with("warning"))
            problems.push_back(call);
    }
    EXPECT_EQ(problems, GetParam().problems) << GetParam().text;
}

// Lines and columns count from zero and the end column is exclusive. In "#define $X 1 2" the stray
// 2 stands at column 13, hence 1:13-1:14. Something missing gives an empty span, such as 0:8-0:8
// for the absent name in "<region>=5". A header that is not closed ends with its line and opens no
// block, so the k=1 after it draws a warning too. Variable warnings cover the whole value: "a$"
// spans 0:10-0:12.
INSTANTIATE_TEST_SUITE_P(
    Messages, SfzParserProblems,
    ::testing::Values(
        ProblemCase{"<region>\n#define $X 1 2",
                    {"error 1:13-1:14 Expected `=` after opcode name."}},
        ProblemCase{"<region>\nvolume = 3 key=1",
                    {"error 1:0-1:6 Expected `=` after opcode name."}},
        ProblemCase{"<region>v=$UNDEFINED",
                    {"warning 0:10-0:20 The variable `UNDEFINED` is not defined."}},
        ProblemCase{"<region>v=a$", {"warning 0:10-0:12 Expected variable name after $."}},
        ProblemCase{"<region>\n<>",
                    {"error 1:0-1:2 The header name `` is not a valid identifier."}},
        ProblemCase{"<re gion>",
                    {"error 0:0-0:9 The header name `re gion` is not a valid identifier."}},
        ProblemCase{"<region\nk=1",
                    {"error 0:0-0:7 Expected `>` at end of header.",
                     "warning 1:0-1:3 The opcode is not under any header."}},
        ProblemCase{"  #foo bar", {"error 0:2-0:6 Unrecognized directive `foo`"}},
        ProblemCase{"# define", {"error 0:0-0:1 Unrecognized directive ``"}},
        ProblemCase{"#define X 1", {"error 0:0-0:8 Expected $identifier after #define."}},
        ProblemCase{"#define $ 1", {"error 0:0-0:9 Expected $identifier after #define."}},
        ProblemCase{"#include foo.sfz", {"error 0:0-0:9 Expected \"file.sfz\" after #include."}},
        ProblemCase{"#include \"foo.sfz\n",
                    {"error 0:0-0:17 Expected \"file.sfz\" after #include."}},
        ProblemCase{"<region>\n  /* open", {"error 1:2-1:9 Unterminated block comment."}},
        ProblemCase{"<region>=5", {"error 0:8-0:8 Expected opcode name."}},
        ProblemCase{"#define $N a-b\n<region>$N=1",
                    {"error 1:8-1:10 The opcode name `a-b` is not a valid identifier."}},
        ProblemCase{"k=1 v=2",
                    {"warning 0:0-0:3 The opcode is not under any header.",
                     "warning 0:4-0:7 The opcode is not under any header."}},
        ProblemCase{"base64data=AAAA\n<region>", {}}));

// The listener keeps the spans of the last opcode, here key=1. Two blanks, "sample=" and the 12
// characters of the file name reach column 21, and two more blanks put the name at 23; the value
// starts behind the '=' at 27.
TEST(SfzParser, RecordsTheSpansOfNameAndValue)
{
    const auto parsed = parseText("<region>\n  sample=My Piano.wav  key=1");
    EXPECT_EQ(spanText(parsed.lastNameSpan), "1:23-1:26");
    EXPECT_EQ(spanText(parsed.lastValueSpan), "1:27-1:28");
    ASSERT_TRUE(parsed.lastNameSpan.start.file);
    EXPECT_EQ(*parsed.lastNameSpan.start.file, "/instruments/test.sfz");
}

// $AB reads as $A followed by a B, even though $AB is defined itself. $C refers to $D before that
// is defined, which works because a definition is expanded where it is used and not where it is
// written. $E has an empty text and vanishes between its brackets.
TEST(SfzParser, ExpandsTheShortestDefinedNameAndNestedDefinitions)
{
    const auto parsed = parseText("#define $A x\n#define $AB y\n#define $C $A$D\n#define $D 5\n"
                                  "#define $E\n<region>v=$AB w=$C e=[$E]");
    EXPECT_THAT(parsed.blocks, ElementsAre("block region [v=xB|w=x5|e=[]]"));
    EXPECT_THAT(parsed.problems, IsEmpty());
}

TEST(SfzParser, ExpandsVariablesInOpcodeNames)
{
    // After a blank, a word that starts with '$' belongs to the value; on a line of its own it
    // names an opcode.
    const auto parsed = parseText("#define $N 3\n<region>eq$N_gain=1 $Nx=2\n$Nx=4");
    // In eq$N_gain the name stops at N, the shortest one defined, so the rest of the word stays as
    // text.
    EXPECT_THAT(parsed.blocks, ElementsAre("block region [eq3_gain=1 3x=2|3x=4]"));
}

// An opcode takes the definition in force where it stands: a keeps 1 although $V changes later.
TEST(SfzParser, ALaterDefinitionReplacesAnEarlierOne)
{
    const auto parsed = parseText("#define $V 1\n<region>a=$V\n#define $V 2\nb=$V");
    EXPECT_THAT(parsed.blocks, ElementsAre("block region [a=1|b=2]"));
}

TEST(SfzParser, StopsADefinitionThatRefersBackToItself)
{
    // The first text refers to itself directly; the second goes round through $B and grows by an x
    // on each turn.
    for (const char* text : {"#define $A $A\n<region>v=$A k=1\nafter=2",
                             "#define $A $B\n#define $B x$A\n<region>v=$A k=1\nafter=2"})
    {
        const auto parsed = parseText(text);
        // The opcode with the endless variable is dropped; everything else is read.
        EXPECT_THAT(parsed.blocks, ElementsAre("block region [k=1|after=2]")) << text;
        // Ends the test on a wrong count, so that the access to the first problem below is valid.
        ASSERT_EQ(parsed.problems.size(), 1u) << text;
        EXPECT_THAT(parsed.problems[0], ::testing::HasSubstr("does not end after 32 passes"));
    }
}

TEST(SfzParser, StopsDefinitionsThatDoubleTheirLength)
{
    // Each definition doubles the one before: $D30 would be 2^33 characters long.
    auto name = [](int i) { return std::string{i < 10 ? "$D0" : "$D"} + std::to_string(i); };
    // All names have two digits so that none is the beginning of another. With $D1 and $D10 the
    // shorter name would win, and $D10 would read as $D1 and a 0.
    std::string text = "#define $D00 xxxxxxxx\n";
    for (int i = 1; i <= 30; ++i)
        text += "#define " + name(i) + " " + name(i - 1) + name(i - 1) + "\n";
    text += "<region>v=$D30 k=$D03";
    const auto parsed = parseText(text);
    // $D03 has doubled three times, 8 * 2^3 = 64 characters, and is still read after $D30 has been
    // refused.
    EXPECT_THAT(parsed.blocks, ElementsAre("block region [k=" + std::string(64, 'x') + "]"));
    EXPECT_THAT(parsed.problems, ElementsAre("error Variable expansion exceeds 65536 characters."));
}

TEST(SfzParser, BoundsTheTotalLengthOfExpandedTexts)
{
    // 2000 opcodes of 64000 characters each would hold 128 MB.
    std::string text = "#define $D0 " + std::string(1000, 'x') + "\n";
    // Six doublings of 1000 characters give 64000, just below the limit of 65536 for a single
    // expansion, so only the limit on the total can stop these opcodes.
    for (int i = 1; i <= 6; ++i)
        text += "#define $D" + std::to_string(i) + " $D" + std::to_string(i - 1) + "$D" +
                std::to_string(i - 1) + "\n";
    text += "<region>\n";
    for (int i = 0; i < 2000; ++i)
        text += "v=$D6\n";
    // Counts lengths instead of keeping the values, which would otherwise take up to 64 MB.
    struct Counter : ParserListener
    {
        void opcodeFound(const TextSpan&, const TextSpan&, const std::string&,
                         const std::string& value) override
        {
            stored += value.size();
        }
        void reportError(const TextSpan&, const std::string& message) override
        {
            // Only the first message is kept, since each opcode past the limit reports again.
            if (errors++ == 0)
                first = message;
        }
        std::size_t stored{0};
        std::size_t errors{0};
        std::string first;
    } counter;
    Parser parser;
    parser.setListener(&counter);
    parser.readText("/instruments/big.sfz", text);
    EXPECT_EQ(counter.first, "Variable expansions exceed 67108864 characters in all.");
    EXPECT_LE(counter.stored, Parser::maxExpandedTotal);
    // Each opcode is either stored in full or reported exactly once. At most 67108864 / 64000,
    // rounded down to 1048, can be stored, which leaves at least 952 errors.
    EXPECT_EQ(counter.errors, 2000u - counter.stored / 64000u);
}

TEST(SfzParser, ReadsALongLineOfManyOpcodes)
{
    std::string text = "<region>";
    // The values stand on one line, so each ends only where the next word with a '=' begins.
    for (int i = 0; i < 20000; ++i)
        text += " k" + std::to_string(i) + "=v" + std::to_string(i);
    RecordingListener listener;
    Parser parser;
    parser.setListener(&listener);
    parser.readText("/instruments/long.sfz", text);
    ASSERT_EQ(listener.blocks.size(), 1u);
    // The last opcode proves that the line was read to its end, with none of the 20000 merged into
    // the value before it.
    EXPECT_TRUE(listener.blocks[0].ends_with("|k19999=v19999]"));
    EXPECT_THAT(listener.problems, IsEmpty());
}

TEST(SfzParser, SurvivesEveryPrefixOfAText)
{
    // Truncated texts end anywhere: inside a comment, a header, a directive or a value.
    const std::string text = "#define $V 1 // c\n<region> /* b */ sample=a b.wav key=$V\n"
                             "#include \"x.sfz\"\n<group>base64data=AB\n<cur ve>";
    // The loop includes both ends: a cut of 0 parses an empty text and the last one the whole
    // text.
    for (std::size_t cut = 0; cut <= text.size(); ++cut)
    {
        const auto parsed = parseText(std::string_view{text}.substr(0, cut));
        // Calling front or back on an empty vector is undefined, so an empty list must end the
        // test here.
        ASSERT_FALSE(parsed.calls.empty());
        EXPECT_EQ(parsed.calls.front(), "begin");
        EXPECT_EQ(parsed.calls.back(), "end");
    }
}

// The text reaches opcodes, an undefined variable, an invalid header and an unknown directive, so
// each of these paths must cope with the absent listener.
TEST(SfzParser, WorksWithoutAListener)
{
    Parser parser;
    parser.readText("/instruments/quiet.sfz", "<region>k=1 $X=2 <>\n#foo");
    EXPECT_EQ(parser.baseDirectory(), "/instruments");
    // The path given for the text is recorded like that of a file, although nothing is opened.
    EXPECT_EQ(parser.includedFiles().size(), 1u);
}
} // namespace
} // namespace sfz::test

// The SFZ text reader: syntax rows (text to headers and opcodes) and the preprocessor on real
// files in a temporary folder (variables, includes, limits, line numbers).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sfz_parser/SFZParse.h"

namespace
{
namespace fs = std::filesystem;
using klvn::sfz_support::SFZParser;

// Collects a parser's error texts in the order they are raised. The callback keeps a pointer to
// this object, so it must stay in place for as long as the parser may report.
struct Reports
{
    std::vector<std::string> messages;
    void attach(SFZParser& parser)
    {
        parser.onError = [this](const std::string& m) { messages.push_back(m); };
    }
    // True if some message begins with the text; a match further inside a message does not count.
    bool has(const std::string& start) const
    {
        for (const auto& m : messages)
            if (m.rfind(start, 0) == 0)
                return true;
        return false;
    }
};

// One document as text: "type:name{key=value|key=value}" per header, for compact comparisons.
std::string show(const SFZParser::Document& doc)
{
    // The number is the header's enum value: the rows below show 0 for region, 1 for group, 2 for
    // control, 7 for midi and 9 for a name the parser does not know. The bar goes before every
    // opcode but the first, so a header without opcodes ends in "{}".
    std::string out;
    for (const auto& h : doc)
    {
        out += std::to_string(static_cast<int>(h.type)) + ":" + h.name + "{";
        for (std::size_t k = 0; k < h.opcodes.size(); ++k)
            out += (k ? "|" : "") + h.opcodes[k].key + "=" + h.opcodes[k].value;
        out += "}";
    }
    return out;
}

// One case: the text to parse, the document as show() prints it, and the exact list of reports. An
// empty list demands silence.
struct SyntaxRow
{
    const char* name;
    std::string text;
    std::string expected;
    std::vector<std::string> reports;
};

TEST(SfzParserSyntax, TextGivesHeadersAndOpcodes)
{
    // Names written as "0:{" leave the region's name unchecked, "0:region{" checks it. A stray
    // word is reported for each of its letters, so "abc" needs three equal reports.
    const std::vector<SyntaxRow> rows{
        {"empty", "", "", {}},
        {"opcodes before the first header are dropped",
         "lokey=1 <region> hikey=2",
         "0:{hikey=2}",
         {}},
        {"header names are case-sensitive", "<Region><midi>", "9:Region{}7:midi{}", {}},
        {"space in a header", "< region>", "0:region{}", {"Invalid character '32' in region at 1"}},
        {"value with a blank",
         "<region>sample=my piano.wav lokey=60",
         "0:{sample=my piano.wav|lokey=60}",
         {}},
        {"quoted sample, slash kept",
         "<region>sample=\"a b.wav\" sample=dir/a.wav",
         "0:{sample=a b.wav|sample=dir/a.wav}",
         {}},
        {"sample value before a line comment",
         "<region>sample=a.wav // note\nlokey=3",
         "0:{sample=a.wav|lokey=3}",
         {}},
        {"blank after '=' stays; quotes then stay too",
         "<region>lokey= 60 name= \"x\"",
         "0:{lokey= 60|name= \"x\"}",
         {}},
        {"a path keeps its slashes",
         "<control>default_path=inst/samples/ lokey=5\n<region>",
         "2:control{default_path=inst/samples/|lokey=5}0:region{}",
         {}},
        {"a comment ends a path",
         "<control>default_path=../s/ // c\ndefault_path=/abs/s//c\n<region>",
         "2:control{default_path=../s/|default_path=/abs/s}0:region{}",
         {}},
        {"'/' ends any other value; the rest of its line is a comment",
         "<region>name=a/b lokey=5\nhikey=2",
         "0:region{name=a|hikey=2}",
         {}},
        {"a tab belongs to the key", "<region>\tsample=a.wav", "0:{\tsample=a.wav}", {}},
        {"block comment right before a header", "/* c */<region>lokey=1", "0:region{lokey=1}", {}},
        {"block comment ends a value",
         "<region>lokey=1/*x*/hikey=2",
         "0:region{lokey=1|hikey=2}",
         {}},
        {"keys are lowered, other bytes kept",
         "<region>LoKey=1 \xc3\x84x=2",
         "0:region{lokey=1|\xc3\x84x=2}",
         {}},
        {"stray word reports once per letter",
         "<region>\nabc\nlokey=1",
         "0:region{lokey=1}",
         {"Invalid syntax at 2", "Invalid syntax at 2", "Invalid syntax at 2"}},
        {"'=' inside a value before any blank", "<region>name=a=b", "0:region{name=a=b}", {}},
        {"header never closed", "<region>a=1<grou", "0:region{a=1}9:grou{}", {}},
        {"'<' ends a value", "<region>lokey=1<group>", "0:region{lokey=1}1:group{}", {}},
        {"CR LF line ends", "<region>\r\nlokey=1\r\nhikey=2\r\n", "0:region{lokey=1|hikey=2}", {}},
        {"last-character slash is a comment", "<region>a=1 /", "0:region{a=1}", {}},
        {"empty key", "<region>=5", "0:region{=5}", {}},
    };
    for (const auto& row : rows)
    {
        // A fresh parser and report list for each row, so no row sees the reports of an earlier
        // one.
        SFZParser parser;
        Reports reports;
        reports.attach(parser);
        auto doc = parser.parseText(row.text);
        // Header names compared only where the row names them.
        std::string got = show(doc);
        std::string want = row.expected;
        // If the row has a "0:{" anywhere, the names of all its regions are blanked and the text
        // is built again. Such a row must therefore write every region without its name; the other
        // header types keep theirs.
        if (want.find("0:{") != std::string::npos)
        {
            for (auto& h : doc)
                if (h.type == SFZParser::Header::region)
                    h.name.clear();
            got = show(doc);
        }
        EXPECT_EQ(got, want) << row.name;
        EXPECT_EQ(reports.messages, row.reports) << row.name;
    }
}

TEST(SfzParserSyntax, LineNumbersCountLinesInsideHeadersAndValues)
{
    SFZParser parser;
    Reports reports;
    reports.attach(parser);
    (void)parser.parseText("<re\ngion>\n\n< x>\nbad\n");
    EXPECT_EQ(reports.messages, (std::vector<std::string>{
                                    "Invalid character '32' in region at 4", "Invalid syntax at 5",
                                    "Invalid syntax at 5", "Invalid syntax at 5"}));
}

TEST(SfzParserSyntax, LongStrayWordsAndBlankValuesStayLinear)
{
    // A 4 MB word with no '=' and a value with 1M blank-separated words: each scan must be
    // linear, or this test would take hours.
    std::string word(4u << 20, 'x');
    // Every blank in this value might be its end, because a value may contain blanks and ends
    // before a word that turns out to be a key. Only the last word, "lokey=1", has the '=' that
    // proves it.
    std::string value = "<region>name=";
    for (int k = 0; k < 1000000; ++k)
        value += "ab ";
    value += "lokey=1";
    SFZParser parser;
    std::size_t count = 0;
    // Counts rather than stores, since the first text raises 4194304 reports, one per byte.
    parser.onError = [&](const std::string&) { ++count; };
    (void)parser.parseText(word);
    EXPECT_EQ(count, word.size());
    const auto doc = parser.parseText(value);
    ASSERT_EQ(doc.size(), 1u);
    // The million words stay one value; a second opcode starts just at "lokey".
    ASSERT_EQ(doc[0].opcodes.size(), 2u);
    EXPECT_EQ(doc[0].opcodes[1].key, "lokey");
}

class SfzParserFiles : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The test's name in the path keeps the tests of this fixture out of each other's folders.
        dir = fs::temp_directory_path() /
              ("sfz_parser_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
               "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Removes what a run that ended before TearDown may have left under the same name, so that
        // a file meant to be missing really is.
        fs::remove_all(dir);
        fs::create_directories(dir);
        reports.attach(parser);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Writes a file below the test folder, making its subfolders as needed. Binary mode keeps line
    // ends byte for byte on every platform, and the temporary stream is closed by the end of its
    // statement, so the file is complete when the path is returned.
    fs::path write(const fs::path& relative, const std::string& text)
    {
        const auto p = dir / relative;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }

    fs::path dir;
    SFZParser parser;
    Reports reports;
};

TEST_F(SfzParserFiles, MissingAndEmptyFiles)
{
    EXPECT_TRUE(parser.parse(dir / "none.sfz").empty());
    EXPECT_EQ(reports.messages, (std::vector<std::string>{"Unable to read SFZ file '" +
                                                          (dir / "none.sfz").string() + "'"}));
    // From here the count covers just the next three calls, of which two must report.
    reports.messages.clear();
    EXPECT_TRUE(parser.parse(write("empty.sfz", "")).empty());
    EXPECT_TRUE(parser.parse(dir).empty()); // a directory is no file
    EXPECT_TRUE(parser.parse("/dev/zero").empty());
    EXPECT_EQ(reports.messages.size(), 2u);
}

TEST_F(SfzParserFiles, VariablesExpandByLongestPrefixOnce)
{
    // A definition stores its value unexpanded and a use is expanded once, so $ab yields the text
    // "$x" and not 60. In "$xy" the longest defined name is $x, which leaves "60y". The later
    // "#define $x" has no value and is refused, so $x keeps 60. An unknown $y stays in the text
    // with a report, a lone '$' without one.
    const auto top = write("top.sfz", "#define $x 60\n"
                                      "#define $ab $x // comment\n"
                                      "#DEFINE\t$tab\t7  \n"
                                      "#define $x\n"
                                      "#define y 1\n"
                                      "#pragma once\n"
                                      "<region>lokey=$x hikey=$xy lovel=$ab hivel=$tab "
                                      "name=$y cost=$ //$x stays\n");
    const auto doc = parser.parse(top);
    ASSERT_EQ(doc.size(), 1u);
    EXPECT_EQ(show(doc), "0:region{lokey=60|hikey=60y|lovel=$x|hivel=7|name=$y|cost=$}");
    EXPECT_EQ(reports.messages,
              (std::vector<std::string>{"Malformed #define of '$x'; no value given",
                                        "Malformed #define; expected '#define $name value'",
                                        "Unsupported directive '#pragma' ignored",
                                        "Undefined variable '$y'"}));
}

TEST_F(SfzParserFiles, IncludesResolveFromTheTopFolderFirstAndLandInPlace)
{
    // The same name in two folders shows the search order: b.sfz lies in sub, yet its "a.sfz" must
    // be the top folder's. only.sfz exists just in sub, so it is found beside the file that
    // includes it.
    write("a.sfz", "<group>from=top\n");
    write("sub/a.sfz", "<group>from=sub\n");
    write("sub/b.sfz", "#include \"a.sfz\"\n#include \"only.sfz\"\n");
    write("sub/only.sfz", "<group>from=only\n");
    write("c.sfz", "<region>bad line\n");
    // The first #include shows that a variable is expanded inside the path, that a backslash
    // separates folders and that words after the closing quote are ignored. The second does
    // without quotes.
    const auto top = write("top.sfz", "#define $d sub\n"
                                      "<region>n=1\n"
                                      "#include \"$d\\b.sfz\" trailing words\n"
                                      "#include c.sfz\n"
                                      "<region>\nstray\n"
                                      "#include \"missing.sfz\"\n"
                                      "#include \"unclosed\n");
    const auto doc = parser.parse(top);
    EXPECT_EQ(show(doc), "0:region{n=1}1:group{from=top}1:group{from=only}0:region{}0:region{}");
    // Preprocessor reports come first. Lines count in place: each directive is one line of its
    // own after the text it included, so c.sfz's line is line 8 and "stray" line 11.
    std::vector<std::string> expected{"Unable to resolve #include \"missing.sfz\"",
                                      "Malformed #include directive"};
    expected.insert(expected.end(), 7, "Invalid syntax at 8");
    expected.insert(expected.end(), 5, "Invalid syntax at 11");
    EXPECT_EQ(reports.messages, expected);
}

TEST_F(SfzParserFiles, RecursionDepthAndCountAreRefused)
{
    // Two kinds of loop: a file that includes itself, and one that comes back to the top file by
    // way of two others. Just the offending directive is dropped; the rest of self.sfz is still
    // read, which is where a=1 comes from.
    write("self.sfz", "#include \"self.sfz\"\n<region>a=1\n");
    write("loop1.sfz", "#include \"loop2.sfz\"\n");
    write("loop2.sfz", "#include \"top.sfz\"\n");
    const auto top = write("top.sfz", "#include \"self.sfz\"\n#include \"loop1.sfz\"\n<group>\n");
    const auto doc = parser.parse(top);
    EXPECT_EQ(show(doc), "0:region{a=1}1:group{}");
    EXPECT_EQ(reports.messages,
              (std::vector<std::string>{
                  "Recursive #include of '" + (dir / "self.sfz").string() + "' ignored",
                  "Recursive #include of '" + (dir / "top.sfz").string() + "' ignored"}));

    // A chain d1 .. d17: files down to level 15 are read, the directive at level 15 is refused.
    for (int k = 1; k <= 17; ++k)
        write("d" + std::to_string(k) + ".sfz", "<group>level=" + std::to_string(k) +
                                                    "\n#include \"d" + std::to_string(k + 1) +
                                                    ".sfz\"\n");
    reports.messages.clear();
    // deep.sfz is level 0 and d1 level 1, so 16 files are open when d15 asks for d16. d16 and d17
    // exist on disk, so the refusal comes from the limit and not from a missing file.
    const auto deep = parser.parse(write("deep.sfz", "#include \"d1.sfz\"\n"));
    ASSERT_EQ(deep.size(), 15u);
    // Each file writes its own number, so the last header tells how deep the reading went.
    EXPECT_EQ(deep.back().opcodes[0].value, "15");
    EXPECT_EQ(reports.messages,
              (std::vector<std::string>{"#include nested deeper than 16 at '" +
                                        (dir / "d16.sfz").string() + "'; ignored"}));

    // 4096 included files at most, side by side included files counted again.
    write("leaf.sfz", "<region>\n");
    // 4100 directives against a limit of 4096 leave four over, and each of these is reported by
    // itself. Naming one file again and again shows that expansions are counted, not different
    // files.
    std::string many;
    for (int k = 0; k < 4100; ++k)
        many += "#include \"leaf.sfz\"\n";
    reports.messages.clear();
    const auto wide = parser.parse(write("wide.sfz", many));
    EXPECT_EQ(wide.size(), 4096u);
    ASSERT_EQ(reports.messages.size(), 4u);
    EXPECT_EQ(reports.messages[0], "#include expanded more than 4096 files; ignoring '" +
                                       (dir / "leaf.sfz").string() + "'");
}

TEST_F(SfzParserFiles, CombinedTextIsBounded)
{
    // The file itself stays well below the limit set further down. Its 100 uses of a 500-byte
    // variable would expand to 50000 bytes, so it is the expansion that has to be cut off.
    write("big.sfz", std::string(1000, 'x') + "\n");
    std::string top = "#define $v " + std::string(500, 'y') + "\n<region>a=";
    for (int k = 0; k < 100; ++k)
        top += "$v";
    top += "\n#include \"big.sfz\"\n";
    // Must be set before the call, as it bounds the text that call builds.
    parser.maxCombinedText = 20000;
    const auto text = parser.readAndPreprocess(write("top.sfz", top));
    EXPECT_LE(text.size(), 20000u);
    // One report for the whole text, although an #include still follows the place where the limit
    // is hit.
    ASSERT_EQ(reports.messages.size(), 1u);
    EXPECT_TRUE(reports.has("SFZ text longer than 20000 bytes"));
}

TEST_F(SfzParserFiles, DirectiveCommentsAndBlockCommentsAcrossLines)
{
    // A directive inside a block comment is no directive, and comment text is never expanded.
    const auto top = write("top.sfz", "#define $a 1 // the value ends before this\n"
                                      "<group> /* open\n"
                                      "#include \"nothing.sfz\"\n"
                                      "*/ <region>x=$a /* $a */ y=$a // $a\n"
                                      "/*\n$zz\n*/<group>\n");
    const auto doc = parser.parse(top);
    // x and y are both 1, so the comment after the define is not part of its value, and a block
    // comment between two opcodes ends the first value without swallowing the second.
    EXPECT_EQ(show(doc), "1:group{}0:region{x=1|y=1}1:group{}");
    // Neither the missing include nor the undefined $zz may be reported, since both stand in
    // comments. The streamed front() runs only on failure, when the list has an entry.
    EXPECT_TRUE(reports.messages.empty()) << reports.messages.front();
}
} // namespace

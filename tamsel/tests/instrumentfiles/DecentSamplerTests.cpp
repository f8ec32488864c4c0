// DecentSampler presets written here by hand convert to the SFZ text they stand for: each
// attribute to its opcode line (or none), headers in document order, the root note first;
// unreadable and hostile documents give an error line and no text, or text that holds no more
// than the preset said.
#include "plugin-common/InstrumentFormats.h"
#include "TestFolders.h"
#include "test_support/CapturedLog.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using sfz::convertDecentSamplerText;

// Passes pointer and length, not a C string, so the zero bytes of the UTF-16 document below reach
// the converter. The span refers to the caller's string, which outlives the call.
std::string convert(const std::string& xml)
{
    return convertDecentSamplerText(std::span<const char>(xml.data(), xml.size()));
}

// Puts the attributes unchanged into the smallest document with one sample. They must already be
// escaped for XML, as in the &lt; and &#10; cases.
std::string regionOf(const std::string& attributes)
{
    return convert("<DecentSampler><groups><group><sample " + attributes +
                   "/></group></groups></DecentSampler>");
}

// One row of the table: the attributes as they stand in the XML, and the exact opcode lines
// expected after the three headers. An empty string means that the values are dropped while the
// region itself stays.
struct AttributeCase
{
    const char* attributes;
    const char* lines;
};

TEST(DecentSampler, EachAttributeBecomesItsOpcodeLine)
{
    // Units decide several rows. A volume in dB stays a volume, while a plain number is a gain
    // turned into percent: 0.5 gives amplitude=50, and "3dBs" does not count as dB, so it gives
    // 300. A crossfade of 4410 frames becomes 0.1 s, that is, divided by 44100. Numbers are read
    // as far as they make sense: "60.7" gives key 60 and "1e" gives 1, but "abc" and ".5" give no
    // line. Loops need exactly "true", and attribute names must match in case, so RootNote is
    // ignored.
    const AttributeCase cases[] = {
        // The root note goes first, so that the key range after it overrides it.
        {R"(path="a.wav" rootNote="60" loNote="48" hiNote="72")",
         "key=60\nsample=a.wav\nlokey=48\nhikey=72\n"},
        {R"(loVel="1" hiVel="+64" start="-5" end="44100")",
         "lovel=1\nhivel=64\noffset=-5\nend=44100\n"},
        {R"(volume="-6dB")", "volume=-6\n"},
        {R"(volume="-6 dB")", "volume=-6\n"},
        {R"(volume="0.5")", "amplitude=50\n"},
        {R"(volume="3dBs")", "amplitude=300\n"},
        {R"(sustain="0.5" loopCrossfade="4410")", "ampeg_sustain=50\nloop_crossfade=0.1\n"},
        {R"(loopEnabled="true")", "loop_mode=loop_continuous\n"},
        {R"(loopEnabled="True")", "loop_mode=no_loop\n"},
        {R"(loopEnabled="1")", "loop_mode=no_loop\n"},
        {R"(loopStart="100" loopEnd="4000")", "loop_start=100\nloop_end=4000\n"},
        {R"(rootNote="abc")", ""},
        {R"(rootNote="60.7")", "key=60\n"},
        {R"(rootNote="-")", ""},
        {R"(start="99999999999999999999")", ""},
        {R"(onLoCC64="0" onHiCC64="127")", "on_locc64=0\non_hicc64=127\n"},
        {R"(onLoCC="5" RootNote="60" unknown="1")", ""},
        {R"(tuning="+2" pan="-50.25" ampVeltrack="0.8")",
         "transpose=2\npan=-50.25\namp_veltrack=80\n"},
        {R"(attack="0.00001" decay="1234567" release="2.5e1")",
         "ampeg_attack=1e-05\nampeg_decay=1.23457e+06\nampeg_release=25\n"},
        {R"(attack=".5" decay="5." release="1e")", "ampeg_decay=5\nampeg_release=1\n"},
        {R"(trigger="release" seqPosition="2")", "trigger=release\nseq_position=2\n"},
        {R"(path="Samples\Piano C4.wav")", "sample=Samples\\Piano C4.wav\n"},
        {R"(path="/library/a.wav")", "sample=/library/a.wav\n"},
        {R"(path="Samples/../a.wav")", "sample=Samples/../a.wav\n"},
        {R"(path="a&amp;b&#233;.wav")", "sample=a&b\xC3\xA9.wav\n"},
        // Values that would break out of their line or climb out of the preset's folder.
        {R"(path="a.wav&#10;&lt;region&gt; sample=b.wav")", ""},
        {R"(path="a.wav &lt;control&gt; default_path=/")", ""},
        {R"(trigger="attack&#13;#include &quot;x.sfz&quot;")", ""},
        {R"(path="Samples/take 2 key=60.wav")", ""},
        {R"(path="a.wav // comment")", ""},
        {R"(path="$dir/a.wav")", ""},
        {R"(path=" a.wav")", ""},
        {R"(path="")", ""},
        {R"(path="a b=c.wav")", ""},
        {R"(path="a b.wav" trigger="first")", "sample=a b.wav\ntrigger=first\n"},
        {R"(path="../../secret.wav")", ""},
        {R"(path="Samples/../../a.wav")", ""},
    };
    for (const AttributeCase& c : cases)
    {
        // Names the row in a failure message, since the comparison alone would not show which
        // attributes went in.
        SCOPED_TRACE(c.attributes);
        // The whole text is compared, so a refused value must leave no trace and a good one must
        // add nothing extra.
        EXPECT_EQ(regionOf(c.attributes), std::string("<global>\n<group>\n<region>\n") + c.lines);
    }
}

TEST(DecentSampler, WholePresetConvertsInDocumentOrder)
{
    // The first sample names its root note after loNote, yet key= must come out first. The ui tab,
    // the effects, the midi part and the tags attribute have no counterpart in the expected text,
    // and an effects element between two groups must not disturb their order.
    const std::string preset = R"(<?xml version="1.0" encoding="UTF-8"?>
<DecentSampler minVersion="1.0">
  <ui bgImage="images/bg.png" width="812"><tab name="main"/></ui>
  <groups attack="0.01" volume="-3dB">
    <group loVel="1" hiVel="64" tuning="-0.5">
      <sample path="Samples/C4.wav" loNote="55" rootNote="60" hiNote="64" loopStart="100"
              loopEnd="4000" loopEnabled="true"/>
      <sample path="/lib/D4.wav" rootNote="62" seqPosition="2"/>
    </group>
    <effects><effect type="lowpass" frequency="1000"/></effects>
    <group trigger="release" ampVeltrack="0.8" tags="rel">
      <sample path="rel.wav" release="0.3" sustain="0.25"/>
    </group>
  </groups>
  <effects><effect type="reverb"/></effects>
  <midi><cc number="1"/></midi>
</DecentSampler>)";
    // Each level of the preset has its own header: groups gives <global>, group gives <group> and
    // sample gives <region>. The background image comes before them all in a <control> line.
    // Relative and absolute sample paths pass through unchanged.
    EXPECT_EQ(convert(preset), "<control> image=images/bg.png\n"
                               "<global>\nampeg_attack=0.01\nvolume=-3\n"
                               "<group>\nlovel=1\nhivel=64\ntranspose=-0.5\n"
                               "<region>\nkey=60\nsample=Samples/C4.wav\nlokey=55\nhikey=64\n"
                               "loop_start=100\nloop_end=4000\nloop_mode=loop_continuous\n"
                               "<region>\nkey=62\nsample=/lib/D4.wav\nseq_position=2\n"
                               "<group>\ntrigger=release\namp_veltrack=80\n"
                               "<region>\nsample=rel.wav\nampeg_release=0.3\nampeg_sustain=25\n");
}

TEST(DecentSampler, DocumentsWithoutTheExpectedElements)
{
    // A valid root without groups still yields the <global> header, which keeps it distinct from a
    // refused document, whose text is empty.
    EXPECT_EQ(convert("<DecentSampler><ui/></DecentSampler>"), "<global>\n");
    // An empty bgImage writes no <control> line, and attributes of a groups element count even
    // when it holds no group.
    EXPECT_EQ(convert(R"(<DecentSampler><ui bgImage=""/><groups volume="1"/></DecentSampler>)"),
              "<global>\namplitude=100\n");

    // A document that must yield empty text, with the exact log output it must cause.
    struct Refused
    {
        const char* xml;
        const char* message;
    };
    // Two kinds of failure are told apart: text that does not parse, including empty text, and
    // well-formed XML with the wrong root. The root's name is case-sensitive, and a DecentSampler
    // element further down does not count.
    const Refused refused[] = {
        {"<DecentSampler><groups>", "[tamsel] dspreset: cannot load xml\n"},
        {"not xml at all", "[tamsel] dspreset: cannot load xml\n"},
        {"", "[tamsel] dspreset: cannot load xml\n"},
        {"<decentsampler><groups/></decentsampler>",
         "[tamsel] dspreset: missing <DecentSampler> element\n"},
        {"<Other><DecentSampler/></Other>", "[tamsel] dspreset: missing <DecentSampler> element\n"},
    };
    for (const Refused& r : refused)
    {
        SCOPED_TRACE(r.xml);
        // A capture for each row keeps the messages apart, so that one row's line cannot satisfy
        // another.
        instruments::test::startLogCapture();
        EXPECT_EQ(convert(r.xml), "");
        EXPECT_EQ(instruments::test::endLogCapture(), r.message);
    }
}

TEST(DecentSampler, Utf16PresetWithByteOrderMark)
{
    const std::string utf8 =
        R"(<DecentSampler><groups><group><sample path="é.wav" rootNote="61"/></group></groups></DecentSampler>)";
    // These two bytes mark UTF-16 with the low byte first, so each code unit below is written low
    // byte, then high byte.
    std::string utf16 = "\xFF\xFE";
    // ASCII bytes become code units by adding a zero byte: '<' turns into 3C 00. This shortcut
    // holds because the text has just one letter outside ASCII.
    for (std::size_t i = 0; i < utf8.size(); ++i)
    {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c == 0xC3) // the one two-byte letter: U+00E9
        {
            // U+00E9 in UTF-16 is E9 00, where UTF-8 has C3 A9.
            utf16 += '\xE9';
            utf16 += '\0';
            // Steps over the A9 byte, which would otherwise be written as a letter of its own.
            ++i;
            continue;
        }
        utf16 += char(c);
        utf16 += '\0';
    }
    // The output is UTF-8 whatever the input encoding was.
    EXPECT_EQ(convert(utf16), "<global>\n<group>\n<region>\nkey=61\nsample=\xC3\xA9.wav\n");
}

TEST(DecentSampler, HostileDocumentsAreContained)
{
    // Nesting far deeper than any stack would take in recursion.
    std::string deep = "<DecentSampler>";
    // The nest stands before the groups element, so the converter has to get past all 200000
    // levels to find the sample behind them.
    for (int i = 0; i < 200000; ++i)
        deep += "<a>";
    for (int i = 0; i < 200000; ++i)
        deep += "</a>";
    deep += R"(<groups><group><sample path="x.wav"/></group></groups></DecentSampler>)";
    EXPECT_EQ(convert(deep), "<global>\n<group>\n<region>\nsample=x.wav\n");

    // Entities defined in the document are not expanded.
    std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE DecentSampler [\n"
                         "<!ENTITY lol \"lol\">\n";
    // Each level names the one below it ten times, so expanding lol9 would produce 10^9 copies of
    // "lol", about 3 GB. Level 1 refers to the plain lol, hence the empty suffix.
    for (int level = 1; level <= 9; ++level)
    {
        laughs += "<!ENTITY lol" + std::to_string(level) + " \"";
        for (int k = 0; k < 10; ++k)
            laughs += "&lol" + (level == 1 ? std::string() : std::to_string(level - 1)) + ";";
        laughs += "\">\n";
    }
    // The entity is used both in a text value and in a number, as the two are converted
    // differently.
    laughs += "]>\n<DecentSampler><groups><group><sample path=\"&lol9;.wav\" "
              "rootNote=\"&lol9;\"/></group></groups></DecentSampler>";
    const std::string converted = convert(laughs);
    // The three headers take 26 characters, so the bound leaves room for some remainder of the
    // reference but not for an expansion. What exactly remains is left open.
    EXPECT_LT(converted.size(), 100u);
    EXPECT_EQ(converted.find("lollol"), std::string::npos);

    // Many regions convert one by one.
    std::string many = "<DecentSampler><groups><group>";
    for (int i = 0; i < 20000; ++i)
        many += R"(<sample path="s.wav" rootNote="60"/>)";
    many += "</group></groups></DecentSampler>";
    const std::string regions = convert(many);
    std::size_t count = 0;
    // Searching on from at + 1 moves past the match just counted; starting again at the same
    // position would loop forever.
    for (std::size_t at = regions.find("<region>"); at != std::string::npos;
         at = regions.find("<region>", at + 1))
        ++count;
    EXPECT_EQ(count, 20000u);
}

TEST(DecentSampler, PresetFilesAndTheirLimits)
{
    instrument_files_test::TempDir folder;
    const sfz::DecentSamplerInstrumentImporter importer;
    const std::string xml =
        R"(<DecentSampler><groups><group><sample path="a.wav"/></group></groups></DecentSampler>)";
    // The file route must give the same kind of text as converting from memory.
    const auto preset = folder.write("p.dspreset", audio_test::ByteVector(xml.begin(), xml.end()));
    EXPECT_EQ(importer.convertToSfz(preset), "<global>\n<group>\n<region>\nsample=a.wav\n");
    // Compares addresses: the importer hands back the shared format object, not an equal copy.
    EXPECT_EQ(&importer.getFormat(), &sfz::DecentSamplerInstrumentFormat::getInstance());

    instruments::test::startLogCapture();
    EXPECT_EQ(importer.convertToSfz(folder.path("missing.dspreset")), "");
    // One byte above the limit. The bytes are all spaces, so the file carries no preset either
    // way.
    audio_test::ByteVector huge(sfz::DecentSamplerInstrumentImporter::maxPresetBytes + 1, ' ');
    EXPECT_EQ(importer.convertToSfz(folder.write("huge.dspreset", huge)), "");
    // A missing file and an oversized one each log the same single line, in the order of the
    // calls.
    EXPECT_EQ(instruments::test::endLogCapture(),
              "[tamsel] dspreset: cannot load xml\n[tamsel] dspreset: cannot load xml\n");
}
} // namespace

// Voice-effect preset files: the writer's exact bytes, write then read for every processor type,
// every error row of the reader, hostile values and files, and the factory presets.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dsp/processor/ProcessorRegistry.h"

#include "sidebar-logic/VoiceEffectPresets.h"

namespace voice_effect_presets_test
{
namespace ed = klvn::ui::app::edit_screen;
namespace proc = klvn::dsp::processor;

// Takes the streaming name, version and parameter counts from the processor registry, so the tests
// hand the writer what the registry reports for the type. The braces fill the fields in that
// order, the same order the hand-made {"none-such", 1, 0, 0} further down uses.
ed::PresetTypeInfo info(proc::ProcessorType t)
{
    return {std::string(proc::getProcessorStreamingName(t)), proc::getProcessorStreamingVersion(t),
            proc::getProcessorFloatParamCount(t), proc::getProcessorIntParamCount(t)};
}

// Ranges of 0..1 for every float and 0..5 for every integer parameter.
ed::ProcessorControlDescription ranges(int nf, int ni)
{
    // Only the maxima and the counts are set. The lower bounds stay at the description's own
    // default, and the clamp test's expectation that -3 becomes 0 rests on that default being 0.
    ed::ProcessorControlDescription d;
    d.numFloatParams = nf;
    d.numIntParams = ni;
    for (auto& md : d.floatControlDescriptions)
        md.maximum = 1.f;
    for (auto& md : d.intControlDescriptions)
        md.maximum = 5.f;
    return d;
}

TEST(VoiceEffectPresetFiles, TheWriterBytesForTheVirtualAnalog)
{
    ed::ProcessorStorage s;
    s.type = 50;
    // Nine values are set but type 50 has seven float parameters, so the expected text stops at
    // index 6. The 0.1f is there for its rounding: the nearest float prints as 0.100000001490 with
    // twelve decimals.
    s.floatParams = {0.5f, -1.25f, 0.1f, 0, 1, 0, 0, 0, 0};
    s.deactivated[2] = true;
    s.intParams = {7, 0, 2, 1, 0};
    s.isKeytracked = true;
    const auto text = ed::withCrLfLineEnds(ed::voiceEffectPresetToXml(s, info(50)));
    // The comparison is byte for byte: attribute order, four blanks of indent, twelve decimals for
    // integers too, and \r\n after each line. Only float parameters carry a deactivated attribute,
    // so the flag set at index 2 appears once.
    const std::string expected =
        "<nxa-voice-effect effect-streaming-version=\"1\" preset-streaming-version=\"1\" "
        "effect=\"osc-ebwf\" temposync=\"0\" keytrack=\"1\">\r\n"
        "    <float-param index=\"0\" value=\"0.500000000000\" deactivated=\"0\" />\r\n"
        "    <float-param index=\"1\" value=\"-1.250000000000\" deactivated=\"0\" />\r\n"
        "    <float-param index=\"2\" value=\"0.100000001490\" deactivated=\"1\" />\r\n"
        "    <float-param index=\"3\" value=\"0.000000000000\" deactivated=\"0\" />\r\n"
        "    <float-param index=\"4\" value=\"1.000000000000\" deactivated=\"0\" />\r\n"
        "    <float-param index=\"5\" value=\"0.000000000000\" deactivated=\"0\" />\r\n"
        "    <float-param index=\"6\" value=\"0.000000000000\" deactivated=\"0\" />\r\n"
        "    <int-param index=\"0\" value=\"7.000000000000\" />\r\n"
        "    <int-param index=\"1\" value=\"0.000000000000\" />\r\n"
        "    <int-param index=\"2\" value=\"2.000000000000\" />\r\n"
        "    <int-param index=\"3\" value=\"1.000000000000\" />\r\n"
        "    <int-param index=\"4\" value=\"0.000000000000\" />\r\n"
        "</nxa-voice-effect>\r\n";
    EXPECT_EQ(text, expected);

    // A type without parameters writes the root alone.
    EXPECT_EQ(ed::withCrLfLineEnds(ed::voiceEffectPresetToXml(s, {"none-such", 1, 0, 0})),
              "<nxa-voice-effect effect-streaming-version=\"1\" preset-streaming-version=\"1\" "
              "effect=\"none-such\" temposync=\"0\" keytrack=\"1\" />\r\n");
}

TEST(VoiceEffectPresetFiles, WriteThenReadGivesTheSameStorageForEveryType)
{
    // Walks the ids 1 to 59 and skips those the registry does not implement. A new type with an id
    // of 60 or more is not covered until this bound is raised.
    for (proc::ProcessorType t = 1; t < 60; ++t)
    {
        if (!proc::isProcessorImplemented(t))
            continue;
        const auto type = info(t);
        ed::ProcessorStorage s;
        s.type = t;
        for (int i = 0; i < type.numFloatParams; ++i)
        {
            // Gives -1, -0.63, -0.26, 0.11 and so on, so neighbouring parameters differ and a
            // shifted or swapped index shows. The later comparison is exact, which requires the
            // twelve written decimals to read back as the same float.
            s.floatParams[static_cast<std::size_t>(i)] = 0.37f * static_cast<float>(i) - 1.f;
            s.deactivated[static_cast<std::size_t>(i)] = i % 2 == 1;
        }
        for (int i = 0; i < type.numIntParams; ++i)
            s.intParams[static_cast<std::size_t>(i)] = i + 1;
        s.isTemposynced = t % 2 == 0;
        ed::ProcessorStorage back;
        // The receiver gets its type by hand because the comparison at the end covers the whole
        // storage, type included.
        back.type = t;
        back.mix = 0.3f; // not carried: the receiving copy keeps it
        // The null last argument gives the reader no ranges, so values such as -1 have to come
        // back unclamped.
        const auto r =
            ed::voiceEffectPresetFromXml(ed::withCrLfLineEnds(ed::voiceEffectPresetToXml(s, type)),
                                         back, type.streamingName, nullptr);
        ASSERT_TRUE(r.ok) << t << ": " << r.error;
        EXPECT_EQ(r.streamingVersion, type.streamingVersion);
        // Evens out the one field the text does not hold, so that the equality below still checks
        // the rest of the storage.
        back.mix = s.mix;
        EXPECT_EQ(back, s) << t;
    }
}

TEST(VoiceEffectPresetFiles, EveryReaderErrorLeavesTheStorageAsItWas)
{
    // An opening tag with just the two attributes the reader insists on. Rows add one or two
    // elements and the closing tag, so the fault is in the elements and not in the root.
    const std::string head =
        "<nxa-voice-effect effect-streaming-version=\"1\" effect=\"osc-ebwf\">";
    const std::string tail = "</nxa-voice-effect>";
    struct Row
    {
        std::string text, message;
    };
    // Each message is the start of the expected error; the second row stops after the colon to
    // leave the parser's own wording open. In the row with index 9, a valid 0.5 for index 0 comes
    // first: the storage must still hold 0.25 afterwards, so nothing may be applied until the
    // whole text has been accepted. Index 5 is one past the five integer slots.
    const std::vector<Row> rows{
        {"", "XML Parse Error: Error document empty."},
        {"<nxa-voice-effect", "XML Parse Error: "},
        {"<!-- nothing -->", "No root element found in preset XML"},
        {"<other/>", "Invalid root element: expected 'nxa-voice-effect', got 'other'"},
        {"<nxa-voice-effect effect-streaming-version=\"1\"/>", "Root node contains no effect name"},
        {"<nxa-voice-effect effect=\"3op-pm\" effect-streaming-version=\"1\"/>",
         "Effect type Mismatch. Receiver unable to receive streaming name 3op-pm"},
        {"<nxa-voice-effect effect=\"osc-ebwf\" effect-streaming-version=\"x\"/>",
         "Root node contains no effect streaming version"},
        {head + "<float-param value=\"1\"/>" + tail, "Invalid or missing index in float-param"},
        {head + "<float-param index=\"3\" value=\"high\"/>" + tail,
         "Invalid or missing value in float-param at index 3"},
        {head + "<float-param index=\"0\" value=\"0.5\"/><float-param index=\"9\" value=\"1\"/>" +
             tail,
         "Failed to set float parameter at index 9"},
        {head + "<int-param index=\"-1\" value=\"1\"/>" + tail,
         "Invalid or missing index in int-param"},
        {head + "<int-param index=\"2\"/>" + tail,
         "Invalid or missing value in int-param at index 2"},
        {head + "<int-param index=\"5\" value=\"1\"/>" + tail,
         "Failed to set int parameter at index 5"},
        // Hostile values: not finite, beyond float, beyond 32 bits.
        {head + "<float-param index=\"1\" value=\"NaN\"/>" + tail,
         "Invalid or missing value in float-param at index 1"},
        {head + "<float-param index=\"1\" value=\"inf\"/>" + tail,
         "Invalid or missing value in float-param at index 1"},
        {head + "<float-param index=\"1\" value=\"1e39\"/>" + tail,
         "Invalid or missing value in float-param at index 1"},
        {head + "<int-param index=\"0\" value=\"99999999999\"/>" + tail,
         "Invalid or missing value in int-param at index 0"},
    };
    for (const auto& row : rows)
    {
        ed::ProcessorStorage s;
        s.type = 50;
        // A value for a half-applied read to overwrite, so that the comparison with the copy taken
        // next means something.
        s.floatParams[0] = 0.25f;
        const auto before = s;
        const auto r = ed::voiceEffectPresetFromXml(row.text, s, "osc-ebwf", nullptr);
        EXPECT_FALSE(r.ok) << row.text;
        // rfind with position 0 can match only at the start of the string, which makes this a
        // prefix test.
        EXPECT_EQ(r.error.rfind(row.message, 0), 0u) << row.text << " gave " << r.error;
        EXPECT_EQ(s, before) << row.text;
    }
}

TEST(VoiceEffectPresetFiles, ReadingKeepsWhatTheFileDoesNotNameAndClampsToTheSlot)
{
    ed::ProcessorStorage s;
    s.type = 50;
    s.deactivated[1] = true;
    s.floatParams[4] = 0.75f;
    const auto d = ranges(7, 5);
    // Number reading is lenient at the edges: " 7.5e-1junk" gives 0.75, with the blank skipped and
    // the tail ignored, and "7.000000" is accepted for an integer. A temposync of 5 counts as on.
    // The two elements for integer 1 are both in the file to check their order.
    const auto r = ed::voiceEffectPresetFromXml(
        "<nxa-voice-effect effect=\"osc-ebwf\" effect-streaming-version=\"2\" temposync=\"5\">"
        "<float-param index=\"1\" value=\" 7.5e-1junk\"/><float-param index=\"2\" value=\"-3\"/>"
        "<int-param index=\"0\" value=\"1000\"/><int-param index=\"1\" value=\"7.000000\"/>"
        "<int-param index=\"1\" value=\"3\"/></nxa-voice-effect>",
        s, "osc-ebwf", &d);
    ASSERT_TRUE(r.ok) << r.error;
    // The reader hands back the version found in the file, here 2, and does not refuse it.
    EXPECT_EQ(r.streamingVersion, 2);
    EXPECT_TRUE(s.isTemposynced);
    EXPECT_FALSE(s.isKeytracked);
    EXPECT_EQ(s.floatParams[1], 0.75f);
    EXPECT_TRUE(s.deactivated[1]);    // no "deactivated": left as it was
    EXPECT_EQ(s.floatParams[2], 0.f); // clamped into 0..1
    EXPECT_EQ(s.floatParams[4], 0.75f);
    EXPECT_EQ(s.intParams[0], 5); // clamped into 0..5
    EXPECT_EQ(s.intParams[1], 3); // the later element wins
}

TEST(VoiceEffectPresetFiles, OnlyRegularFilesOfBoundedSizeAreReadOrListed)
{
    const auto dir = std::filesystem::temp_directory_path() / "klvn-vcfx-files-test";
    // The directory name is fixed, so leftovers of a run that stopped at an ASSERT before the
    // final cleanup have to go first.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "folder.vcfx");
    // Each stream is a temporary that closes at the end of its statement, so the contents are
    // written out before anything lists or reads the directory.
    std::ofstream(dir / "b.vcfx") << "<nxa-voice-effect/>";
    std::ofstream(dir / "a.VCFX") << "<nxa-voice-effect/>";
    std::ofstream(dir / "notes.txt") << "x";
    // Opening a pipe for reading normally blocks until a writer appears. A reader that opened it
    // before checking the file type would hang this test instead of failing it.
    ASSERT_EQ(::mkfifo((dir / "pipe.vcfx").c_str(), 0600), 0);
    {
        std::ofstream(dir / "huge.vcfx");
    }
    std::filesystem::resize_file(dir / "huge.vcfx", 100u << 20); // sparse: no disk used

    const auto listed = ed::listUserPresets(dir);
    // Of six entries three are listed, in name order. The extension matches in either case, the
    // folder and the pipe are left out despite theirs, and the 100 MiB file is listed because the
    // size limit applies only when a file is read.
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].filename(), "a.VCFX");
    EXPECT_EQ(listed[1].filename(), "b.vcfx");
    EXPECT_EQ(listed[2].filename(), "huge.vcfx");

    EXPECT_TRUE(ed::readPresetFile(dir / "b.vcfx").text);
    // Each refusal has to come back as an absent text together with a reason that can be shown.
    for (const char* bad : {"pipe.vcfx", "folder.vcfx", "huge.vcfx", "missing.vcfx"})
    {
        const auto r = ed::readPresetFile(dir / bad);
        EXPECT_FALSE(r.text) << bad;
        EXPECT_FALSE(r.error.empty()) << bad;
    }
    std::filesystem::remove_all(dir);
}

TEST(VoiceEffectPresetFiles, FactoryPresetsAreListedAndApply)
{
    EXPECT_EQ(ed::listFactoryVoiceEffectPresets("osc-ebwf"),
              (std::vector<std::string>{"presets/voice-effects/osc-ebwf/SuperSaw.vcfx",
                                        "presets/voice-effects/osc-ebwf/SuperTri.vcfx",
                                        "presets/voice-effects/osc-ebwf/SyncSine.vcfx"}));
    // A type without factory presets and a path that names a file both give an empty list, not an
    // error.
    EXPECT_TRUE(ed::listFactoryVoiceEffectPresets("fastsvf").empty());
    EXPECT_TRUE(ed::listFactoryPresetDirectory("presets/voice-effects/README.md").empty());
    // The doubled and the trailing slash are tolerated, and the entries come back with single
    // slashes. Subdirectories are listed too.
    const auto all = ed::listFactoryPresetDirectory("presets//voice-effects/");
    EXPECT_EQ(all.back(), "presets/voice-effects/osc-ebwf");
    EXPECT_EQ(ed::readFactoryPresetFile("presets/voice-effects/README.md"),
              "Store presets by the *streaming* id here\r\n");
    EXPECT_TRUE(ed::readFactoryPresetFile("presets/voice-effects").empty());

    const auto text =
        ed::readFactoryPresetFile("presets/voice-effects/3op-pm/Hit Me with an EG.vcfx");
    ed::ProcessorStorage s;
    // The caller sets the type and passes the matching streaming name; the reader compares that
    // name with the file's effect attribute.
    s.type = 29;
    const auto r = ed::voiceEffectPresetFromXml(text, s, "3op-pm", nullptr);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(s.isKeytracked);
    EXPECT_FLOAT_EQ(s.floatParams[0], 1.003724f);
    EXPECT_FLOAT_EQ(s.floatParams[6], 0.251531f);

    const auto saw = ed::readFactoryPresetFile("presets/voice-effects/osc-ebwf/SyncSine.vcfx");
    ed::ProcessorStorage v;
    v.type = 50;
    ASSERT_TRUE(ed::voiceEffectPresetFromXml(saw, v, "osc-ebwf", nullptr).ok);
    EXPECT_FLOAT_EQ(v.floatParams[1], 17.420872f);
    EXPECT_EQ(v.intParams, (std::array<std::int32_t, 5>{4, 1, 0, 1, 0}));
}
} // namespace voice_effect_presets_test

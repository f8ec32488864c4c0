// The format registry claims files by extension and loads what it claims: a preset beside its
// samples, a bare WAV or FLAC file as one region, anything else as SFZ. A conversion that fails
// loads nothing and leaves the engine's instrument in place.
#include "plugin-common/InstrumentDescription.h"
#include "plugin-common/InstrumentFormats.h"
#include "TestFolders.h"
#include "tamsel/api/EngineApi.h"
#include "test_support/CapturedLog.h"

#include <gtest/gtest.h>

#include <fstream>

namespace
{
namespace fs = std::filesystem;
using namespace tamsel;
using audio_test::ByteVector;

// Takes the characters without a terminating zero, so files written from it hold exactly the text.
ByteVector bytesOf(const std::string& text)
{
    return ByteVector(text.begin(), text.end());
}

TEST(InstrumentFormats, ClaimFilesByExtension)
{
    struct Case
    {
        const char* path;
        const char* format; // null: loaded as SFZ
    };
    // The extension is what follows the last dot of the file name, compared without regard to
    // case. A dot in a folder name does not count, as in /folder.wav/patch.dspreset, and neither
    // does one that starts the name, as in .wav. The whole extension must match, so "wave" is not
    // taken for "wav".
    const Case cases[] = {
        {"/x/Piano.WAV", "Audio file"},
        {"loop.AIFC", "Audio file"},
        {"a.flac", "Audio file"},
        {"a.Ogg", "Audio file"},
        {"a.mp3", "Audio file"},
        {"a.aif", "Audio file"},
        {"a.aiff", "Audio file"},
        {"a.wv", "Audio file"},
        {"patch.DSPRESET", "DecentSampler instrument"},
        {"/folder.wav/patch.dspreset", "DecentSampler instrument"},
        {"piano.wave", nullptr},
        {"x.dspreset.bak", nullptr},
        {".wav", nullptr},
        {"/x/.dspreset", nullptr},
        {"..", nullptr},
        {"wav", nullptr},
        {"a.", nullptr},
        {"a.sfz", nullptr},
        {"a.w\xC3\x80v", nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        const sfz::InstrumentFormat* format = findInstrumentFormat(c.path);
        if (!c.format)
            EXPECT_EQ(format, nullptr);
        else
        {
            // Stops before the next line would use a null pointer.
            ASSERT_NE(format, nullptr);
            EXPECT_STREQ(format->name(), c.format);
        }
    }
    const auto formats = getInstrumentFormats();
    // The order of the registry is fixed too, audio files first.
    ASSERT_EQ(formats.size(), 2u);
    EXPECT_EQ(formats[0], &sfz::AudioFileInstrumentFormat::getInstance());
    EXPECT_EQ(formats[1], &sfz::DecentSamplerInstrumentFormat::getInstance());
    // An importer leads back to the very format object that created it.
    EXPECT_EQ(&formats[1]->createImporter()->getFormat(), formats[1]);
    // A trailing dot counts as an extension of its own, which no format claims.
    EXPECT_EQ(sfz::fileNameExtension("a."), ".");
}

TEST(InstrumentFormats, PresetLoadsWithItsSamplesBesideIt)
{
    instrument_files_test::TempDir folder;
    fs::create_directories(folder.path("Samples"));
    // The preset names this file by a relative path, so it is found only if paths start at the
    // preset's folder, not at the working directory.
    folder.write("Samples/sine.wav", instrument_files_test::sineWav());
    const auto preset = folder.write(
        "Piano.dspreset",
        bytesOf(R"(<DecentSampler><groups><group><sample path="Samples/sine.wav" rootNote="69"
                  loNote="60" hiNote="80"/></group></groups></DecentSampler>)"));
    sfz::EngineApi engine;
    // A value that no format has, so that the check below proves the call wrote the name.
    const char* name = "unset";
    ASSERT_TRUE(loadInstrumentThroughFormats(engine, preset.string(), &name));
    EXPECT_STREQ(name, "DecentSampler instrument");
    const auto description = parseDescriptionBlob(getDescriptionBlob(engine));
    EXPECT_EQ(description.numRegions, 1);
    // Shows that the sample file was resolved, which a region count alone would not.
    EXPECT_EQ(description.numSamples, 1);
    EXPECT_TRUE(description.keyUsed.test(60));
    EXPECT_TRUE(description.keyUsed.test(80));
    EXPECT_FALSE(description.keyUsed.test(81));
}

TEST(InstrumentFormats, BareAudioFilesLoadAsOneRegion)
{
    instrument_files_test::TempDir folder;
    // Capitals, spaces, '=', '#' and letters outside ASCII are all allowed here. Compare
    // "vel=64.wav" with the refused "take 2 key=60.wav" in the next test, where the text after a
    // space reads as a further opcode.
    std::vector<fs::path> files{
        folder.write("sine.WAV", instrument_files_test::sineWav()),
        folder.write("piano take 2.wav", instrument_files_test::sineWav()),
        folder.write("vel=64.wav", instrument_files_test::sineWav()),
        folder.write("take #2.wav", instrument_files_test::sineWav()),
        folder.write("cl\xC3\xA9 \xD0\xB6.wav", instrument_files_test::sineWav())};
    const auto flac = folder.path("sine.flac");
    ASSERT_TRUE(audio_test::writeWithSndfile(
        flac, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 44100,
        audio_test::toFloat(audio_test::sine16(4410, 1, 440.0, 44100.0))));
    files.push_back(flac);
    for (const fs::path& file : files)
    {
        SCOPED_TRACE(file.filename().string());
        // The text holds the bare file name without its folder, so loading depends on the file's
        // own folder being the root.
        EXPECT_EQ(sfz::AudioFileInstrumentImporter().convertToSfz(file),
                  "<region>sample=" + file.filename().string());
        // A new engine for each file, so the counts cannot come from the file before.
        sfz::EngineApi engine;
        const char* name = nullptr;
        ASSERT_TRUE(loadInstrumentThroughFormats(engine, file.string(), &name));
        EXPECT_STREQ(name, "Audio file");
        const auto description = parseDescriptionBlob(getDescriptionBlob(engine));
        EXPECT_EQ(description.numRegions, 1);
        EXPECT_EQ(description.numSamples, 1);
    }
}

TEST(InstrumentFormats, FailedConversionsLoadNothing)
{
    instrument_files_test::TempDir folder;
    const auto sfzFile = folder.write("two.sfz", bytesOf("<region> sample=*sine key=60\n"
                                                         "<region> sample=*saw key=62\n"));
    sfz::EngineApi engine;
    const char* name = "unset";
    // Serves as the instrument that must survive the failures below. As plain SFZ it goes through
    // no format, which sets name to null.
    ASSERT_TRUE(loadInstrumentThroughFormats(engine, sfzFile.string(), &name));
    EXPECT_EQ(name, nullptr);

    const fs::path broken[] = {
        folder.write("broken.dspreset", bytesOf("<DecentSampler><groups>")),
        folder.write("empty.dspreset", bytesOf("<Nothing/>")),
        // Names that SFZ text would read as something else: refused, not loaded wrongly.
        folder.write("odd<name.wav", instrument_files_test::sineWav()),
        folder.write("take 2 key=60.wav", instrument_files_test::sineWav()),
        folder.write("a$b.wav", instrument_files_test::sineWav()),
        folder.write(" lead.wav", instrument_files_test::sineWav()),
        folder.write("a #include.wav", instrument_files_test::sineWav()),
        folder.path("absent.dspreset"),
    };
    instruments::test::startLogCapture();
    for (const fs::path& file : broken)
    {
        SCOPED_TRACE(file.string());
        // The same engine is used for each file, so any of these failures could have disturbed the
        // loaded instrument.
        EXPECT_FALSE(loadInstrumentThroughFormats(engine, file.string(), &name));
        EXPECT_EQ(name, nullptr);
    }
    const std::string log = instruments::test::endLogCapture();
    // Looks for the two conversion messages anywhere in the log and leaves open what the other
    // refused files write.
    EXPECT_NE(log.find("[tamsel] dspreset: cannot load xml\n"), std::string::npos);
    EXPECT_NE(log.find("[tamsel] dspreset: missing <DecentSampler> element\n"), std::string::npos);
    // The two regions of two.sfz are still there after all the failures.
    EXPECT_EQ(parseDescriptionBlob(getDescriptionBlob(engine)).numRegions, 2);
}
} // namespace

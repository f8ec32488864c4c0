// The save dialogs' names and paths: names cleaned for the file system, extensions forced onto
// chosen paths, and the in-place save beside the last file.
#include <gtest/gtest.h>

#include <unistd.h>

#include "editor-shared/FileNames.h"

namespace
{
namespace fs = std::filesystem;
using namespace klvn::ui::app::shared;

TEST(SaveFileNames, NamesAreCleanedAndExtensionsForced)
{
    // Slashes, colons, wildcards, quotes and control characters are dropped, not replaced, and
    // dots and spaces are trimmed from both ends while inner spaces and UTF-8 letters stay. In the
    // control character case the literal is split so that the b is not read as part of the hex
    // escape.
    struct Clean
    {
        std::string in, out;
    } cleans[] = {
        {"My/Multi: v2?", "MyMulti v2"},
        {" ..Piano.. ", "Piano"},
        {std::string("a\x01\x1f"
                     "b",
                     4),
         "ab"},
        {"\xC3\xA9t\xC3\xA9 <*|\"\\>", "\xC3\xA9t\xC3\xA9"},
        {"...", ""},
        {"", ""},
    };
    for (const auto& c : cleans)
        EXPECT_EQ(sanitizeFileName(c.in), c.out) << c.in;

    // The pattern may come with or without its star and dot. A bare star names no extension and
    // gives an empty one.
    EXPECT_EQ(patternExtension("*.klm"), ".klm");
    EXPECT_EQ(patternExtension("klp"), ".klp");
    EXPECT_EQ(patternExtension("*"), "");

    // An extension that matches apart from letter case is kept as typed. A different one is
    // treated as part of the name and the right one is added after it. A path without a file name
    // is left alone.
    struct Force
    {
        fs::path in, out;
    } forces[] = {
        {"/x/Song", "/x/Song.klm"},
        {"/x/Song.KLM", "/x/Song.KLM"},
        {"/x/Song.txt", "/x/Song.txt.klm"},
        {"/x/", "/x/"},
    };
    for (const auto& f : forces)
        EXPECT_EQ(withForcedExtension(f.in, "*.klm"), f.out) << f.in;

    EXPECT_EQ(makeSuggestedSaveFile("/x", "A: B", "*.klp"), fs::path("/x/A B.klp"));
    // Nothing is left of this name once it is cleaned, so the dialog is offered just the folder.
    EXPECT_EQ(makeSuggestedSaveFile("/x", "//", "*.klp"), fs::path("/x"));
}

TEST(SaveFileNames, InPlaceSavesGoBesideTheLastFileUnderTheCurrentName)
{
    // The process id keeps test runs going on at the same time out of each other's folder.
    const auto folder =
        fs::temp_directory_path() / ("kelvane-save-names-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    // Old.klm is never created: only its folder has to exist.
    EXPECT_EQ(inPlaceSavePath(folder / "Old.klm", "New/Name:?", "*.klm"), folder / "NewName.klm");
    EXPECT_FALSE(inPlaceSavePath({}, "Name", "*.klm")) << "no last file";
    EXPECT_FALSE(inPlaceSavePath(folder / "Old.klm", " . ", "*.klm")) << "no name";
    EXPECT_FALSE(inPlaceSavePath(folder / "gone" / "Old.klm", "Name", "*.klm"))
        << "the folder is gone";
    fs::create_directories(folder / "last");
    // The folder of the stored file wins if it exists, then the last saved folder if it exists,
    // then the given fallback.
    struct Start
    {
        fs::path stored;
        std::string lastSaved;
        fs::path expected;
    } starts[] = {
        {folder / "Old.klm", (folder / "last").string(), folder},
        {folder / "gone" / "Old.klm", (folder / "last").string(), folder / "last"},
        {{}, (folder / "gone").string(), "/patches"},
        {{}, "", "/patches"},
    };
    for (const auto& s : starts)
        EXPECT_EQ(resolveDefaultPatchDirectory(s.stored, s.lastSaved, "/patches"), s.expected)
            << s.stored << " " << s.lastSaved;
    EXPECT_EQ(savedDirectoryOf(folder / "last"), folder / "last") << "a chosen folder itself";
    // New.klm does not exist, so the path is taken as a file to be saved and its parent is
    // returned.
    EXPECT_EQ(savedDirectoryOf(folder / "last" / "New.klm"), folder / "last");
    fs::remove_all(folder);
}

// Only the collecting style has flags and a title of its own; its pattern still depends on whether
// a multi or a part is saved.
TEST(SaveFileNames, EachStyleHasItsDialog)
{
    struct Case
    {
        bool multi;
        SaveStyles style;
        std::string title, pattern;
        int flags;
    } cases[] = {
        {true, PLAIN, "Save Multi", "*.klm", 134},
        {true, AS_MONOLITH, "Save Multi", "*.klm", 134},
        {true, COLLECT_SAMPLES_ONLY, "Collect Samples", "*.klm", 9},
        {false, WITH_COLLECTED_SAMPLES, "Save Part", "*.klp", 134},
        {false, AS_SFZ, "Export to SFZ", "*.sfz", 134},
        {false, COLLECT_SAMPLES_ONLY, "Collect Samples", "*.klp", 9},
    };
    for (const auto& c : cases)
    {
        const auto d = saveDialogFor(c.multi, c.style);
        // Stops the test before an empty result is dereferenced below.
        ASSERT_TRUE(d) << c.title;
        EXPECT_EQ(d->title, c.title);
        EXPECT_EQ(d->pattern, c.pattern);
        EXPECT_EQ(d->flags, c.flags) << c.title;
    }
    EXPECT_FALSE(saveDialogFor(true, AS_SFZ)) << "a multi is never exported as SFZ";
}
} // namespace

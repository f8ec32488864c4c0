// The header bar without a toolkit: the files its jog arrows step through, the neighbour each
// jog loads, the drop's question and the loads sent after it, and names cut to a byte limit.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include <tao/json/to_string.hpp>
#include <tao/json/value.hpp>

#include "editor-shared/HeaderLogic.h"
#include "engine/Engine.h"
#include "messaging/ClientMessageCodec.h"
#include "client/EngineServicesFactory.h"

namespace
{
namespace fs = std::filesystem;
using namespace klvn::ui::app::shared;

// The test framework builds a new fixture for each test, so each one starts from the same files:
// mixed letter case, a double extension, a part among multis and a folder named like a multi.
class HeaderFolder : public ::testing::Test
{
  protected:
    HeaderFolder()
    {
        folder = fs::temp_directory_path() / ("kelvane-header-" + std::to_string(::getpid()));
        // An earlier run that ended early may have left a folder under the same process id.
        fs::remove_all(folder);
        fs::create_directories(folder / "sub.klm");
        for (const char* name : {"b.klm", "A.KLM", "c.klp", "d.klm.txt", "e.Klm"})
            std::ofstream(folder / name) << "x";
    }
    ~HeaderFolder() override { fs::remove_all(folder); }
    fs::path folder;
};

// The editor's send path over a stopped engine, and what it queued, as JSON text.
struct CapturedSends
{
    // The controller is stopped first, so that nothing takes messages off the queue behind the
    // test's back. Whatever the start of the engine queued is then thrown away, leaving only the
    // test's own sends.
    CapturedSends()
    {
        engine.messageController->stop();
        std::lock_guard lock(engine.messageController->inboundMutex);
        engine.messageController->inboundQueue.clear();
    }
    // Decodes and empties the queue under one lock, so each message is returned once and a second
    // call gives only what was sent since.
    std::vector<std::string> taken()
    {
        auto& c = *engine.messageController;
        std::vector<std::string> out;
        std::lock_guard lock(c.inboundMutex);
        for (const auto& m : c.inboundQueue)
            out.push_back(tao::json::to_string(klvn::messaging::client::decodeClientMessage(m)));
        c.inboundQueue.clear();
        return out;
    }
    // Declared before the sends, which refer to its message controller, so that it is built first
    // and destroyed last.
    klvn::engine::Engine engine{klvn::messaging::client::makeEngineServices()};
    klvn::ui::app::EditorSends sends{*engine.messageController};
};

TEST_F(HeaderFolder, SiblingsAreTheFolderFilesOfTheKindInPathOrder)
{
    EXPECT_EQ(siblingFiles(folder / "b.klm", multiExtension),
              (std::vector<fs::path>{folder / "A.KLM", folder / "b.klm", folder / "e.Klm"}))
        << "letter case aside; folders and other extensions left out";
    EXPECT_EQ(siblingFiles(folder / "c.klp", partExtension),
              std::vector<fs::path>{folder / "c.klp"});
    // An empty path and a missing folder both give an empty list instead of an exception.
    EXPECT_TRUE(siblingFiles({}, multiExtension).empty());
    EXPECT_TRUE(siblingFiles(folder / "gone" / "x.klm", multiExtension).empty());
}

TEST(HeaderJog, NeighboursWrapAndAnUnlistedFileStartsAtAnEnd)
{
    const std::vector<fs::path> three{"/p/a.klm", "/p/b.klm", "/p/c.klm"};
    // An unlisted current file enters at the first file going forward and at the last going back.
    // Direction 0, a list of one and an empty list give nothing to load.
    struct Case
    {
        std::vector<fs::path> files;
        fs::path current;
        int direction;
        std::optional<fs::path> expected;
    } cases[] = {
        {three, "/p/a.klm", 1, fs::path("/p/b.klm")},
        {three, "/p/c.klm", 1, fs::path("/p/a.klm")},
        {three, "/p/a.klm", -1, fs::path("/p/c.klm")},
        {three, "/p/gone.klm", -1, fs::path("/p/c.klm")},
        {three, "/p/gone.klm", 1, fs::path("/p/a.klm")},
        {three, "/p/a.klm", 0, std::nullopt},
        {{"/p/a.klm"}, "/p/a.klm", 1, std::nullopt},
        {{}, "", -1, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(jogNeighbour(c.files, c.current, c.direction), c.expected)
            << c.current << " " << c.direction;
}

TEST(HeaderNames, CutsKeepWholeCharacters)
{
    // Two one-byte letters, then characters of two and three bytes: seven bytes in all. A limit of
    // 3 falls inside the second kind and backs up to 2, while 6 falls inside the last and backs up
    // to 4.
    const std::string name = "ab\xC3\xA9"    // "abé"
                             "\xE2\x82\xAC"; // "€"
    EXPECT_EQ(truncateUtf8(name, 3), "ab");
    EXPECT_EQ(truncateUtf8(name, 4), "ab\xC3\xA9");
    EXPECT_EQ(truncateUtf8(name, 6), "ab\xC3\xA9");
    EXPECT_EQ(truncateUtf8(name, 7), name);
    EXPECT_EQ(truncateUtf8(std::string(300, 'x'), 255).size(), 255u);
}

TEST(HeaderDrop, AsksFirstAndTheConfirmedLoadCarriesTheFileAndPart)
{
    EXPECT_TRUE(acceptsHeaderDrag({"/x/Song.KLM"}));
    EXPECT_TRUE(acceptsHeaderDrag({"/x/p.klp"}));
    EXPECT_FALSE(acceptsHeaderDrag({"/x/a.klp", "/x/b.klp"}));
    EXPECT_FALSE(acceptsHeaderDrag({"/x/a.wav"}));
    // The drop refuses two files just as the drag does, so it does not rely on the drag having
    // been checked before.
    EXPECT_FALSE(headerDrop({"/x/a.klp", "/x/b.klp"}));

    const auto multi = headerDrop({"/x/Song.KLM"});
    ASSERT_TRUE(multi);
    EXPECT_TRUE(multi->multi);
    EXPECT_EQ(multi->title, "Load Multi into Engine");
    EXPECT_EQ(multi->message, "By loading Multi into Engine you will clear the Engine and replace "
                              "it with the contents of the file. Continue?");
    const auto part = headerDrop({"/x/p\xC3\xA9.klp"});
    ASSERT_TRUE(part);
    EXPECT_EQ(part->title, "Load Part into Selected Part");

    CapturedSends captured;
    // The load that OK on each drop sends.
    sendLoad(captured.sends, multi->multi, multi->file, 3);
    sendLoad(captured.sends, part->multi, part->file, 5);
    const auto sent = captured.taken();
    EXPECT_EQ(sent, (std::vector<std::string>{R"({"id":6,"object":"/x/Song.KLM"})",
                                              "{\"id\":8,\"object\":[\"/x/p\xC3\xA9.klp\",5]}"}));
}
} // namespace

namespace
{
TEST(HeaderStatusTexts, FiguresShowOnlyWhenTheyMoveEnough)
{
    // One object serves all the rows, and each figure is compared with the last one shown, so the
    // order of the rows matters.
    klvn::ui::app::shared::HeaderStatus s;
    using O = std::optional<std::string>;
    // 13.5 is 1.1 from the 12.4 on show and stays hidden; 14 is 1.6 from it and appears, which
    // shows that hidden readings do not move the reference. A reading that is not a number is
    // skipped.
    struct Cpu
    {
        float percent;
        O shown;
    } cpu[] = {{12.4f, "12 %"},      {13.5f, std::nullopt},         {14.f, "14 %"},  {0.5f, "0 %"},
               {0.2f, std::nullopt}, {std::nanf(""), std::nullopt}, {99.6f, "100 %"}};
    for (const auto& c : cpu)
        EXPECT_EQ(s.cpuText(c.percent), c.shown) << c.percent;
    // Sizes are divided by 1048576 and shown with three digits: 9437184 is 9.00 and 52428800 is
    // 50.0. Repeating a size shows nothing.
    struct Memory
    {
        std::int64_t bytes;
        O shown;
    } memory[] = {{9437184, "9.00 MB"},
                  {9437184, std::nullopt},
                  {52428800, "50.0 MB"},
                  {209715200, "200 MB"}};
    for (const auto& m : memory)
        EXPECT_EQ(s.memoryText(m.bytes), m.shown) << m.bytes;

    // Levels are clamped to 8 and then square-rooted, so 4 becomes 2 and 100 becomes the root of
    // 8. A later 9 clamps to the same 8 and counts as unchanged.
    const auto vu = s.vuLevels(4.f, 100.f);
    ASSERT_TRUE(vu);
    EXPECT_FLOAT_EQ(vu->first, 2.f);
    EXPECT_FLOAT_EQ(vu->second, std::sqrt(8.f)) << "clamped to 8";
    EXPECT_FALSE(s.vuLevels(4.f, 9.f)) << "unchanged after the clamp";
    EXPECT_FALSE(s.vuLevels(std::nanf(""), 9.f)) << "a level that is not a number is not shown";
    // The rejected level must not be stored, or later comparisons would be made with a value that
    // is not a number.
    EXPECT_FLOAT_EQ(s.lastLeft, 2.f);
}
} // namespace

namespace
{
using klvn::ui::app::EditorModel;

// The editor's copies after message 26 reported a multi file and part 2's file, and part 2's names.
EditorModel reportedModel()
{
    EditorModel m;
    m.copies.multiName = "Song";
    tao::json::value parts = tao::json::empty_array;
    // All sixteen parts get an entry, and only index 2 has a path and the mono flag, so reading a
    // wrong index shows up as an empty path.
    for (int i = 0; i < 16; ++i)
        parts.push_back({{"p", i == 2 ? "/d/Keys.klp" : ""}, {"mono", i == 2}});
    m.copies.patchNames.value = {
        {"name", "Song"}, {"multi", {{"p", "/d/Song.klm"}, {"mono", false}}}, {"parts", parts}};
    // The second field is there so that the rename test can see it sent along unchanged with the
    // new name.
    m.copies.partNames[2].value = {{"nm", "Keys"}, {"bl", "notes"}};
    m.copies.selectedPart = 2;
    return m;
}

TEST(HeaderNameDisplay, PartModeOnlyOnTheEditScreensGroupOrZoneTab)
{
    // Part mode needs screen 1 together with tab 1 or 2; neither is enough alone. The prefix
    // counts from one, so selected part 2 reads "Part 3:".
    struct Case
    {
        int screen, tab;
        bool partMode;
        std::string prefix, name;
        fs::path file;
    } cases[] = {
        {1, 2, true, "Part 3:", "Keys", "/d/Keys.klp"},
        {1, 1, true, "Part 3:", "Keys", "/d/Keys.klp"},
        {1, 0, false, "", "Song", "/d/Song.klm"},
        {0, 2, false, "", "Song", "/d/Song.klm"},
        {2, 1, false, "", "Song", "/d/Song.klm"},
    };
    auto m = reportedModel();
    for (const auto& c : cases)
    {
        m.activeScreen = c.screen;
        m.panes.sidebarTab = c.tab;
        const auto d = patchNameDisplay(m);
        EXPECT_EQ(d.partMode, c.partMode) << c.screen << "/" << c.tab;
        EXPECT_EQ(d.prefix, c.prefix);
        EXPECT_EQ(d.name, c.name);
        EXPECT_EQ(d.file, c.file);
        EXPECT_EQ(d.extension, c.partMode ? partExtension : multiExtension);
    }
    EXPECT_TRUE(patchLocation(m.copies, 2).mono);
    EXPECT_TRUE(patchLocation(EditorModel{}.copies, -1).path.empty()) << "never reported";
    // An index beyond the sixteen parts gives an empty location instead of an error.
    EXPECT_TRUE(patchLocation(m.copies, 99).path.empty());
}

TEST(HeaderRename, EmptyOrUnchangedSendsNothingAndPartNamesKeepWholeCharacters)
{
    CapturedSends captured;
    auto& sends = captured.sends;
    auto m = reportedModel();
    // Relies on a new model's default screen and tab already giving part mode.
    auto shown = patchNameDisplay(m); // part 3, "Keys"
    EXPECT_FALSE(sendRename(sends, m.copies, shown, ""));
    EXPECT_FALSE(sendRename(sends, m.copies, shown, "Keys"));
    // 254 ASCII bytes and a two-byte character: the cut at 255 drops the whole character.
    const std::string longName = std::string(254, 'k') + "\xC3\xA9";
    EXPECT_TRUE(sendRename(sends, m.copies, shown, longName));
    // Leaves part mode, so the next rename goes to the multi and uses another message id.
    m.panes.sidebarTab = 0;
    EXPECT_TRUE(sendRename(sends, m.copies, patchNameDisplay(m), "Live Set"));

    const auto sent = captured.taken();
    // Two messages for four calls: the empty and the unchanged name queued nothing. The test stops
    // here on any other count, because the entries are indexed next.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0],
              R"({"id":122,"object":[2,{"bl":"notes","nm":")" + std::string(254, 'k') + R"("}]})")
        << "the record is sent whole with the name cut before the partial character";
    // The editor's own copy takes the cut name as well, so it agrees with what was sent.
    EXPECT_EQ(m.copies.partNames[2].value.at("nm").get_string(), std::string(254, 'k'));
    EXPECT_EQ(sent[1], R"({"id":7,"object":"Live Set"})");
}

TEST_F(HeaderFolder, UserTemplatesListMultisThenPartsByNameWithTheirStems)
{
    const auto t = folder / "Templates";
    fs::create_directories(t);
    // The names cover letter case, a dot inside the name, another extension, and a file whose
    // whole name is the extension. Only the last extension is removed for the label, so
    // "Pads.Soft" keeps its dot.
    for (const char* name : {"Lead.KLP", "Pads.Soft.klm", "B.klm", ".klp", "notes.txt", "A.klp"})
        std::ofstream(t / name) << "x";
    const auto listed = listUserTemplates(t);
    EXPECT_TRUE(listed.error.empty());
    std::vector<std::string> multis, parts;
    for (const auto& e : listed.multis)
        multis.push_back(e.label);
    for (const auto& e : listed.parts)
        parts.push_back(e.label);
    EXPECT_EQ(multis, (std::vector<std::string>{"B", "Pads.Soft"}));
    EXPECT_EQ(parts, (std::vector<std::string>{"A", "Lead"}))
        << "a file named only .klp is left out";
    // The label loses the extension, but the path keeps the spelling on disk, which matters where
    // file names are case sensitive.
    EXPECT_EQ(listed.parts.back().file, t / "Lead.KLP");

    // A missing folder is a normal state with nothing to list, so it gives empty lists and no
    // error text.
    const auto none = listUserTemplates(folder / "missing");
    EXPECT_TRUE(none.error.empty() && none.multis.empty() && none.parts.empty());
    const auto notAFolder = listUserTemplates(folder / "b.klm" / "Templates");
    EXPECT_TRUE(notAFolder.error.empty()) << "a path through a file is a missing folder";

    // A folder that cannot be looked at (a link to itself) is an error, not a missing folder.
    fs::create_directory_symlink(folder / "loop", folder / "loop");
    EXPECT_FALSE(listUserTemplates(folder / "loop").error.empty());

    // Only the part extension gives "Part"; anything else, even a .wav, is labelled as a multi.
    // The paths need not exist, since just their text is used.
    EXPECT_EQ(startupEntryLabel("/d/Keys.klp"), "Part: Keys");
    EXPECT_EQ(startupEntryLabel("/d/Song.KLM"), "Multi: Song");
    EXPECT_EQ(startupEntryLabel("/d/take.wav"), "Multi: take");
}
} // namespace

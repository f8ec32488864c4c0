// The header bar without a toolkit: the files its jog arrows step through, the neighbour each
// jog loads, the drop's question and the loads sent after it, and names cut to a byte limit.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include <tao/json.hpp>

#include "HeaderLogic.h"
#include "engine/Engine.h"
#include "messaging/ClientMessageCodec.h"
#include "messaging/client/EngineServicesFactory.h"

namespace
{
namespace fs = std::filesystem;
using namespace klvn::ui::app::shared;

class HeaderFolder : public ::testing::Test
{
  protected:
    HeaderFolder()
    {
        folder = fs::temp_directory_path() / ("kelvane-header-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder / "sub.klm");
        for (const char* name : {"b.klm", "A.KLM", "c.klp", "d.klm.txt", "e.Klm"})
            std::ofstream(folder / name) << "x";
    }
    ~HeaderFolder() override { fs::remove_all(folder); }
    fs::path folder;
};

TEST_F(HeaderFolder, SiblingsAreTheFolderFilesOfTheKindInPathOrder)
{
    EXPECT_EQ(siblingFiles(folder / "b.klm", multiExtension),
              (std::vector<fs::path>{folder / "A.KLM", folder / "b.klm", folder / "e.Klm"}))
        << "letter case aside; folders and other extensions left out";
    EXPECT_EQ(siblingFiles(folder / "c.klp", partExtension),
              std::vector<fs::path>{folder / "c.klp"});
    EXPECT_TRUE(siblingFiles({}, multiExtension).empty());
    EXPECT_TRUE(siblingFiles(folder / "gone" / "x.klm", multiExtension).empty());
}

TEST(HeaderJog, NeighboursWrapAndAnUnlistedFileStartsAtAnEnd)
{
    const std::vector<fs::path> three{"/p/a.klm", "/p/b.klm", "/p/c.klm"};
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

    klvn::engine::Engine engine(klvn::messaging::client::makeEngineServices());
    engine.messageController->stop();
    auto& controller = *engine.messageController;
    {
        std::lock_guard lock(controller.inboundMutex);
        controller.inboundQueue.clear();
    }
    klvn::ui::app::EditorSends sends(controller);
    // The load that OK on each drop sends.
    sendLoad(sends, multi->multi, multi->file, 3);
    sendLoad(sends, part->multi, part->file, 5);
    std::vector<std::string> sent;
    std::lock_guard lock(controller.inboundMutex);
    for (const auto& m : controller.inboundQueue)
        sent.push_back(tao::json::to_string(klvn::messaging::client::decodeClientMessage(m)));
    EXPECT_EQ(sent, (std::vector<std::string>{R"({"id":6,"object":"/x/Song.KLM"})",
                                              "{\"id\":8,\"object\":[\"/x/p\xC3\xA9.klp\",5]}"}));
}
} // namespace

namespace
{
TEST(HeaderStatusTexts, FiguresShowOnlyWhenTheyMoveEnough)
{
    klvn::ui::app::shared::HeaderStatus s;
    using O = std::optional<std::string>;
    struct Cpu
    {
        float percent;
        O shown;
    } cpu[] = {{12.4f, "12 %"},      {13.5f, std::nullopt},         {14.f, "14 %"},  {0.5f, "0 %"},
               {0.2f, std::nullopt}, {std::nanf(""), std::nullopt}, {99.6f, "100 %"}};
    for (const auto& c : cpu)
        EXPECT_EQ(s.cpuText(c.percent), c.shown) << c.percent;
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

    const auto vu = s.vuLevels(4.f, 100.f);
    ASSERT_TRUE(vu);
    EXPECT_FLOAT_EQ(vu->first, 2.f);
    EXPECT_FLOAT_EQ(vu->second, std::sqrt(8.f)) << "clamped to 8";
    EXPECT_FALSE(s.vuLevels(4.f, 9.f)) << "unchanged after the clamp";
    EXPECT_FALSE(s.vuLevels(std::nanf(""), 9.f)) << "a level that is not a number is not shown";
    EXPECT_FLOAT_EQ(s.lastLeft, 2.f);
}
} // namespace

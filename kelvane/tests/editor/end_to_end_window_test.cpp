// A user's road through the editor in the host's window over the running engine: a generated WAV
// dropped on the zone list through the window's peer, the multi saved on the mixer screen through
// the header's save menu (clicked through the window, the file chosen through the dialog seam), the
// WAV moved away and the saved multi dropped on the header of a new instance, the missing-sample
// screen listing the WAV while the zone map and the zone list mark its zone, and the file picked
// for it there, after which the engine plays the moved file, the marks go and the screen hides;
// and a colour edited in the theme editor, sent to the engine half a
// second later, saved with the plug-in's state and applied as the custom theme by a new instance
// that restores that state.
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>
#include <utility>
#include <string>

#include "../clap/clap_test_support.h"
#include "../support/sine_wav.h"
#include "theme/ColorMap.h"
#include "edit-screen-ui/GroupZoneSidebar.h"
#include "editor-shared-ui/HeaderRegion.h"
#include "missing-resolution/MissingResolutionLogic.h"
#include "missing-resolution/MissingResolutionScreen.h"
#include "edit-screen-ui/EditScreenTabContainer.h"
#include "mapping-pane-logic/MappingPaneLogic.h"
#include "mapping-pane/ZoneLayoutDisplay.h"
#include "sidebar-logic/GroupZoneSidebarLogic.h"
#include "edit-screen-ui/PartGroupSidebar.h"
#include "theme/ThemeApplier.h"
#include "other-screens/ThemeEditor.h"
#include "engine/Engine.h"
#include "engine/Group.h"
#include "engine/Part.h"
#include "engine/Patch.h"
#include "nxa/jucegui/components/NameJogLabel.h"
#include "nxa/jucegui/components/TextPushButton.h"
#include "nxa/jucegui/screens/ModalBase.h"
#include "plugin_gui_fixture.h"
#include "reference_images.h"
#include "sample/Sample.h"

#include <clap/ext/state.h>
#include "engine/Zone.h"

namespace end_to_end
{
namespace fs = std::filesystem;

using Folder = klvn::test::TemporaryFolder;

/// Files dropped through the window's peer at a point of `target`.
bool dropFiles(juce::Component& target, juce::Point<int> at, const fs::path& file)
{
    auto* peer = target.getPeer();
    const auto where = peer->globalToLocal(target.localPointToGlobal(at));
    const juce::ComponentPeer::DragInfo drop{
        juce::StringArray{juce::String(file.string())}, {}, where};
    return peer->handleDragMove(drop) && peer->handleDragDrop(drop);
}

class EndToEndWindowTest : public PluginGuiTest
{
  protected:
    void open()
    {
        openEditor();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(engineMessagesHandled());
    }

    /// The plug-in and its editor closed, and a new instance made and opened in the same host,
    /// as a host does when its project is opened again.
    void openNewInstance()
    {
        gui->destroy(plugin);
        plugin->destroy(plugin);
        plugin = nullptr;
        makePlugin();
        ASSERT_FALSE(HasFatalFailure());
        open();
    }

    /// The sample of the engine's only zone, as (file path, missing), once there is one zone.
    std::optional<std::pair<fs::path, bool>> onlyZonesSample()
    {
        auto& engine = object().getEngine();
        std::lock_guard guard(engine.engineMutex);
        const klvn::engine::Zone* only = nullptr;
        int zones = 0;
        for (const auto& part : engine.patch->parts)
            for (const auto& group : part->groups)
                for (const auto& zone : group->zones)
                {
                    only = zone.get();
                    ++zones;
                }
        if (zones != 1 || !only->samplePointers[0])
            return std::nullopt;
        const auto& sample = *only->samplePointers[0];
        return std::pair{sample.path, static_cast<bool>(sample.isMissingPlaceholder)};
    }

    /// The zone map as painted now, also kept as `name`.png among the editor's captures.
    static juce::Image zoneMapPicture(klvn::ui::app::KLVNEditor& e, const char* name)
    {
        return picture(*e.editScreen->mappingPane->mappingDisplay.layoutDisplay, name);
    }
    static juce::Image picture(juce::Component& c, const char* name)
    {
        EXPECT_TRUE(c.isShowing()) << name;
        const auto image = c.createComponentSnapshot(c.getLocalBounds(), true, 1.0f);
        EXPECT_TRUE(klvn::test::writePng(image, juce::File(KLVN_EDITOR_CAPTURE_DIR)
                                                    .getChildFile("end-to-end")
                                                    .getChildFile(juce::String(name) + ".png")));
        return image;
    }
    static int differingPixels(const juce::Image& a, const juce::Image& b)
    {
        if (a.getBounds() != b.getBounds())
            return -1;
        int n = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                n += a.getPixelAt(x, y) != b.getPixelAt(x, y);
        return n;
    }

    /// Whether the editor's zone map (from message 28) and zone list (from message 8) both show
    /// the one zone as missing its sample (true), both as not (false), or disagree or show no
    /// single zone (none).
    static std::optional<bool> zoneMarkedMissing(klvn::ui::app::KLVNEditor& e)
    {
        using namespace klvn::ui::app::edit_screen;
        const auto& summaries = e.editScreen->mappingPane->mappingDisplay.model.zoneSummaries;
        const auto& rows = e.editScreen->sidebar->zoneSidebar->listWidget->rows;
        std::vector<bool> listed;
        for (std::size_t i = 0; i < rows.visibleCount(); ++i)
            if (rows.visible(i).address.zone >= 0)
                listed.push_back((rows.visible(i).features & zoneMissingSamples) != 0);
        if (summaries.size() != 1 || listed.size() != 1)
            return std::nullopt;
        const bool mapped = (summaries[0].features & summaryMissingSamples) != 0;
        return mapped == listed[0] ? std::optional<bool>(mapped) : std::nullopt;
    }
};

TEST_F(EndToEndWindowTest, ADroppedWavSavedMovedAwayReloadedAndResolved)
{
    open();
    auto& first = *editor();
    auto& firstHeader = *first.header;
    first.setActiveScreen(1);
    Folder folder("kelvane-end-to-end");
    const auto wav = folder.dir / "tone.wav";
    klvn::test::writeSineWav(wav, 330.0, 4800);

    // Dropped below the zone list's rows: a new group with one zone playing the file.
    auto& list = *first.editScreen->sidebar->zoneSidebar;
    host->pump(50);
    ASSERT_TRUE(dropFiles(list, {30, list.getHeight() - 20}, wav));
    ASSERT_TRUE(host->pumpUntil(
        [&]
        {
            const auto s = onlyZonesSample();
            return s && s->first == wav && !s->second;
        },
        30000));
    ASSERT_TRUE(engineMessagesHandled());

    // On the mixer screen the header shows the multi's name (the edit screen shows the part's).
    clickThroughPeer(*firstHeader.screenSwitch->getChildComponent(2),
                     juce::ModifierKeys::leftButtonModifier);
    ASSERT_EQ(first.model.activeScreen, 2);
    // "Save Multi As..." from the save menu opened and chosen by clicks through the window.
    first.fileChooserSeam =
        [&](const klvn::ui::app::FileChooserRequest&, klvn::ui::app::ChosenFiles done)
    { done({folder.dir / "Road Song"}); };
    clickThroughPeer(*firstHeader.saveButton, juce::ModifierKeys::leftButtonModifier);
    ASSERT_TRUE(host->pumpUntil([&] { return shownMenu(first) != nullptr; }, 10000));
    ASSERT_TRUE(clickMenuItem(*host, first, firstHeader.saveMenu(), "Save Multi As..."));
    const auto saved = folder.dir / "Road Song.klm";
    ASSERT_TRUE(host->pumpUntil(
        [&] { return fs::is_regular_file(saved) && firstHeader.nameLabel->name == "Road Song"; },
        20000))
        << "the header shows " << firstHeader.nameLabel->name;

    // The WAV moved away; in a new instance the saved multi is dropped on the header and loaded
    // on Return.
    const auto moved = folder.dir / "moved" / "tone.wav";
    fs::create_directories(moved.parent_path());
    fs::rename(wav, moved);
    openNewInstance();
    ASSERT_FALSE(HasFatalFailure());
    auto& e = *editor();
    auto& header = *e.header;
    ASSERT_FALSE(onlyZonesSample());
    ASSERT_TRUE(
        dropFiles(*header.nameLabel, header.nameLabel->getLocalBounds().getCentre(), saved));
    using Prompt = nxa::jucegui::screens::AlertOrPrompt;
    ASSERT_TRUE(host->pumpUntil([&] { return e.shownOverlay<Prompt>() != nullptr; }, 10000));
    EXPECT_EQ(e.shownOverlay<Prompt>()->title, "Load Multi into Engine");
    e.getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::returnKey));

    // The missing-sample screen shows over the editor and lists the WAV where it was.
    auto& screen = *e.missingResolutionScreen;
    ASSERT_TRUE(
        host->pumpUntil([&] { return screen.isShowing() && screen.workItems.size() == 1; }, 30000));
    EXPECT_EQ(klvn::ui::app::missing_resolution::workItemPath(screen.workItems[0]), wav);
    const auto placeholder = onlyZonesSample();
    ASSERT_TRUE(placeholder);
    EXPECT_TRUE(placeholder->second) << "the zone plays a placeholder for the missing file";
    ASSERT_TRUE(engineMessagesHandled());
    // Both lists of the zone mark it as missing its sample, from the engine's structures.
    e.setActiveScreen(1);
    EXPECT_TRUE(host->pumpUntil([&] { return zoneMarkedMissing(e) == true; }, 30000));
    const auto missingMap = zoneMapPicture(e, "zone-map-sample-missing");
    picture(*e.editScreen->sidebar->zoneSidebar, "zone-list-sample-missing");

    // "Resolve" on its row, clicked through the window, with the moved file chosen.
    e.fileChooserSeam = [&](const klvn::ui::app::FileChooserRequest&,
                            klvn::ui::app::ChosenFiles done) { done({moved}); };
    ASSERT_EQ(screen.contents()->lineItems.size(), 1u);
    auto& resolve = *screen.contents()->lineItems[0]->resolveButton;
    ASSERT_TRUE(resolve.isShowing());
    clickThroughPeer(resolve, juce::ModifierKeys::leftButtonModifier);
    EXPECT_TRUE(host->pumpUntil([&] { return !screen.isVisible(); }, 30000))
        << "the screen hides once the engine's list is empty";
    EXPECT_TRUE(screen.workItems.empty());
    EXPECT_TRUE(host->pumpUntil(
        [&]
        {
            const auto s = onlyZonesSample();
            return s && s->first == moved && !s->second;
        },
        30000))
        << "the zone plays the moved file";
    EXPECT_TRUE(host->pumpUntil([&] { return zoneMarkedMissing(e) == false; }, 30000));
    // The zone map paints the zone in its warning colours no more.
    EXPECT_GT(differingPixels(missingMap, zoneMapPicture(e, "zone-map-sample-resolved")), 1000);
    gui->destroy(plugin);
}

TEST_F(EndToEndWindowTest, AnEditedColourTravelsWithTheSavedStateIntoANewInstance)
{
    using klvn::ui::theme::ColorMap;
    open();
    auto& engine = object().getEngine();
    const auto edited = [&]
    {
        std::lock_guard guard(engine.engineMutex);
        return engine.editedColormap;
    };
    ASSERT_TRUE(edited().empty());
    {
        // The theme editor as its window holds it, over the editor in the host's window.
        klvn::ui::app::other_screens::ThemeEditor themeEditor(editor());
        const auto start = juce::Time::getMillisecondCounterHiRes();
        themeEditor.colorEditor->onColorChanged("bg_main", juce::Colour(0xFF224466u));
        EXPECT_EQ(editor()->themeApplier->colorMap().id, ColorMap::custom);
        ASSERT_TRUE(host->pumpUntil([&] { return !edited().empty(); }, 30000));
        // The edit goes out once its timer has run 500 ms; the engine has it no sooner.
        EXPECT_GE(juce::Time::getMillisecondCounterHiRes() - start, 495.0);
    }
    const auto reading = klvn::ui::theme::jsonToColormap(edited());
    ASSERT_TRUE(reading.map) << reading.error;
    EXPECT_EQ(reading.map->get(ColorMap::bg_main).argb(), 0xFF224466u);

    // The host saves the plug-in's state, opens a new instance and restores that state into it.
    const auto* state =
        static_cast<const clap_plugin_state_t*>(plugin->get_extension(plugin, CLAP_EXT_STATE));
    klvn::test::MemoryOStream out;
    ASSERT_TRUE(state && state->save(plugin, &out.stream));
    openNewInstance();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(editor()->themeApplier->colorMap().id, ColorMap::custom);
    const auto* restore =
        static_cast<const clap_plugin_state_t*>(plugin->get_extension(plugin, CLAP_EXT_STATE));
    klvn::test::MemoryIStream in(std::string(out.bytes.begin(), out.bytes.end()));
    ASSERT_TRUE(restore && restore->load(plugin, &in.stream));
    // The restored engine's refresh carries the edited map, which the editor applies.
    EXPECT_TRUE(host->pumpUntil(
        [&] { return editor()->themeApplier->colorMap().id == ColorMap::custom; }, 30000));
    EXPECT_EQ(editor()->themeColor(ColorMap::bg_main).getARGB(), 0xFF224466u);
    EXPECT_EQ(editor()->model.theme.id, static_cast<std::int32_t>(ColorMap::custom));
    gui->destroy(plugin);
}
} // namespace end_to_end

/*
 * Builds the content of the plug-in window and keeps its screens in step with the engine. Engine
 * messages enter through the inbox, which runs dispatchInboundMessage on the message thread; the
 * methods ending in Changed pass news from the model to listeners and screens. onIdle polls the
 * display feed for levels, load and voices, and user actions leave through sends. Many methods
 * test a screen for null, because some of them already run while the constructor is still
 * building. Registration with the controller comes last in construction and is undone before the
 * components go.
 */
#include "editor-impl/KLVNEditor.h"

#include "edit-screen/EditScreen.h"
#include "edit-screen-ui/ModulationPaneFeed.h"
#include "mixer-screen/MixerScreen.h"
#include "play-screen/PlayScreen.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "editor-shared-ui/HeaderRegion.h"
#include "other-screens/AboutScreen.h"
#include "layout-assets/LayoutAssets.h"
#include "missing-resolution/MissingResolutionScreen.h"
#include "other-screens/ThemeEditor.h"
#include "other-screens/TuningScreen.h"
#include "other-screens/WelcomeLogScreens.h"
#include "infrastructure/DefaultsProvider.h"
#include "json_records/GroupOutputJson.h"
#include "json_records/ZoneOutputJson.h"
#include "messaging/MessageController.h"
#include "nxa/basic_blocks/params/ParamMetaData.h"
#include "editor-services/MenuValueTypein.h"
#include "editor-services/ResourceLoaders.h"
#include "nxa/clap_juce_shim/HostContextMenu.h"
#include "nxa/jucegui/components/ComponentProperties.h"
#include "nxa/jucegui/components/DraggableTextEditableValue.h"
#include "nxa/jucegui/components/GlyphButton.h"
#include "nxa/jucegui/components/WheelSteps.h"
#include "nxa/jucegui/screens/ModalBase.h"
#include "nxa/jucegui/style/StyledComponent.h"
#include "utils/Logging.h"

namespace klvn::ui::app
{
namespace
{
// A stored zoom outside this range is a damaged file, not a user's choice.
constexpr float smallestZoom{0.25f};
constexpr float largestZoom{4.0f};
constexpr int idlePeriodMs{16};
// The welcome screen's user default once the user has seen it.
constexpr std::int32_t welcomeSeen{4};

// The default holds a percentage: 125 gives 1.25, while 500 gives 5.0, lies above the largest zoom
// and is replaced by 1.0. Without defaults, or with nothing stored, the zoom is 1.0 as well.
float zoomFromDefaults(infrastructure::DefaultsProvider* defaults)
{
    if (!defaults)
        return 1.0f;
    const auto percent =
        defaults->getUserDefaultValue(infrastructure::DefaultKeys::zoomLevel, 100, false);
    const auto factor = static_cast<float>(percent) / 100.0f;
    return factor >= smallestZoom && factor <= largestZoom ? factor : 1.0f;
}
} // namespace

// The order of the steps matters: user defaults first, then the style sheet and the theme, then
// the screens that paint with them, then the header and the overlays, and the engine client at the
// end. callAsync moves the inbox's calls to the message thread, so the handlers can touch
// components directly.
KLVNEditor::KLVNEditor(messaging::MessageController& c, infrastructure::DefaultsProvider* d,
                       sample::SampleManager* sm)
    : juce::Component("KLVNEditor"), EditorServices(ownModel, ownSends, ownDataCache), ownSends(c),
      controller(c), defaults(d), samples(sm),
      inbox([](std::function<void()> call) { juce::MessageManager::callAsync(std::move(call)); },
            [this](const std::string& message) { dispatchInboundMessage(message, responder); },
            &supersededInBatch)
{
    controller.addClientThread(std::this_thread::get_id());
    zoomFactor = zoomFromDefaults(defaults);
    // The zoom read is the one stored: showing the editor at it rewrites nothing.
    storedZoomPercent = static_cast<std::int32_t>(std::lround(zoomFactor * 100.0f));
    setNoteNameOctaveOffset(userDefault(infrastructure::DefaultKeys::octave0, 0));
    // This is a global of the widget library, so it acts on every editor in the process, and the
    // editor built last decides its value.
    nxa::jucegui::components::invertScrollWheel =
        userDefault(infrastructure::DefaultKeys::invertScroll, 0) == 1;
    setSize(naturalWidth, naturalHeight);
    // As a window panel: a keyboard focus container (Tab stays inside the editor, with JUCE's
    // own order) named for assistive technologies.
    setWantsKeyboardFocus(true);
    setFocusContainerType(juce::Component::FocusContainerType::keyboardFocusContainer);
    setTitle("Application Window");
    keyBindings = std::make_unique<KeyBindings>(
        defaults ? defaults->defaultsFile().parent_path() : std::filesystem::path{}, roles());
    keyBindings->onSaveFailed = [this](const std::string& title, const std::string& message)
    { displayError(title, message); };
    // The style sheet before the theme: the widgets' classes declared, then this editor's own
    // empty sheet installed, then filled from the theme the user defaults name.
    nxa::jucegui::style::StyleSheet::initializeStyleSheets([] {});
    styleSheet = std::make_shared<nxa::jucegui::style::StyleSheetBuiltInImpl>();
    nxa::jucegui::style::installStyle(*this, styleSheet);
    lookAndFeel = std::make_unique<nxa::jucegui::style::LookAndFeelManager>(*this);
    lookAndFeel->lookAndFeel->setDefaultSansSerifTypeface(
        loadTypefaceFromResources("fonts/Inter/Inter-Regular.otf"));
    themeApplier = std::make_unique<theme::ThemeApplier>(&loadLayoutAsset);
    resetColorsFromUserPreferences();
    // The shared tooltip is the first child; showing it brings it to the front.
    toolTip = std::make_unique<nxa::jucegui::components::ToolTip>();
    // It only shows: a click where it stands reaches the control beneath.
    toolTip->setInterceptsMouseClicks(false, false);
    addChildComponent(*toolTip);
    // The screens fill the editor below the 40-pixel header; the sheet is installed again so
    // that every widget they made takes it.
    const juce::Rectangle<int> screenArea{0, 40, naturalWidth, naturalHeight - 40};
    editScreen = std::make_unique<edit_screen::EditScreen>(roles());
    addChildComponent(*editScreen);
    editScreen->setBounds(screenArea);
    mixerScreen = std::make_unique<mixer_screen::MixerScreen>(roles());
    addChildComponent(*mixerScreen);
    mixerScreen->setBounds(screenArea);
    playScreen = std::make_unique<play_screen::PlayScreen>(roles());
    addChildComponent(*playScreen);
    playScreen->setBounds(screenArea);
    // The screens were added hidden; this shows the one that the model names.
    showActiveScreen();
    nxa::jucegui::style::installStyle(*this, styleSheet);
    header = std::make_unique<shared::HeaderRegion>(roles());
    header->setBounds(0, 0, naturalWidth, shared::HeaderRegion::standardHeight);
    addAndMakeVisible(*header);
    // A plain pointer into the header, valid only as long as the header exists.
    mainMenuButton = header->mainMenuButton.get();
    restyle();
    aboutScreen = std::make_unique<other_screens::AboutScreen>(roles());
    welcomeScreen = std::make_unique<other_screens::WelcomeScreen>(roles());
    logScreen = std::make_unique<other_screens::LogScreen>(roles());
    tuningScreen = std::make_unique<other_screens::TuningScreen>(roles());
    missingResolutionScreen =
        std::make_unique<missing_resolution::MissingResolutionScreen>(roles());
    // These five screens are members and live as long as the editor. Listening to them keeps the
    // model's flags right even when a screen hides itself, through syncOverlayFlag.
    for (juce::Component* overlay : {static_cast<juce::Component*>(aboutScreen.get()),
                                     static_cast<juce::Component*>(welcomeScreen.get()),
                                     static_cast<juce::Component*>(logScreen.get()),
                                     static_cast<juce::Component*>(tuningScreen.get()),
                                     static_cast<juce::Component*>(missingResolutionScreen.get())})
    {
        addChildComponent(*overlay);
        overlay->addComponentListener(this);
    }
    nxa::jucegui::style::installStyle(*this, styleSheet);
    // Last: from here on engine messages arrive. The queue's liveness was made above, on this
    // thread; the serialization thread only copies a weak reference to it and never builds one
    // of a component's (which JUCE makes lazily and not thread-safely).
    controller.registerClient(inbox.receiver());
    idleTimer.startTimer(idlePeriodMs);
}

KLVNEditor::~KLVNEditor()
{
    // An edited theme not sent yet goes now, while the send path is still there.
    themeEditorWindow.reset();
    // Menus made with defaultPopupMenuOptions have the editor as their parent, so they are closed
    // while it is still whole.
    juce::PopupMenu::dismissAllActiveMenus();
    // Whatever can call back is stopped before any component goes: first the timer, then the
    // engine's client registration, and then the inbox that the receiver feeds.
    idleTimer.stopTimer();
    controller.unregisterClient();
    inbox.close();
    // The listeners are removed while the components still exist. A component destroyed later,
    // along with the members, would otherwise notify an editor that is already partly gone.
    for (auto& o : overlays)
        o->removeComponentListener(this);
    for (juce::Component* overlay : {static_cast<juce::Component*>(aboutScreen.get()),
                                     static_cast<juce::Component*>(welcomeScreen.get()),
                                     static_cast<juce::Component*>(logScreen.get()),
                                     static_cast<juce::Component*>(tuningScreen.get()),
                                     static_cast<juce::Component*>(missingResolutionScreen.get())})
        if (overlay)
            overlay->removeComponentListener(this);
}

// Shows about three significant digits by choosing the decimals from the size: 1572864 bytes are
// 1.5 and give "1.50 MB", 50 MB gives "50.0 MB" and 250 MB gives "250 MB". Even the largest 64-bit
// count needs only 14 digits before the unit, so 32 characters are enough.
std::string memoryUsageLabel(std::uint64_t bytes)
{
    const auto mb = static_cast<float>(bytes) / 1024.f / 1024.f;
    const char* format = mb < 10.f ? "%.2f MB" : mb < 100.f ? "%.1f MB" : "%.0f MB";
    char text[32];
    std::snprintf(text, sizeof(text), format, static_cast<double>(mb));
    return text;
}

// An unchanged byte count returns at once, so the polling in onIdle formats no text and counts no
// header repaint for it.
void KLVNEditor::setMemoryUsage(std::uint64_t bytes)
{
    auto& p = model.panes;
    if (p.memoryBytes == bytes)
        return;
    p.memoryBytes = bytes;
    p.memoryLabel = memoryUsageLabel(bytes);
    ++p.headerRepaints;
    if (header)
        header->setMemoryText(p.memoryLabel);
}

void KLVNEditor::structureChanged()
{
    // Menus opened on the old structure would act on addresses that may name other rows now.
    juce::PopupMenu::dismissAllActiveMenus();
    callListeners([](Listener& l) { l.onStructureChanged(); });
}

void KLVNEditor::selectionChanged()
{
    callListeners([](Listener& l) { l.onSelectionChanged(); });
    if (editScreen)
        editScreen->leadZoneChanged();
}

void KLVNEditor::zoneMappingChanged()
{
    if (editScreen)
        editScreen->zoneMappingChanged();
}

void KLVNEditor::zoneVariantsChanged()
{
    if (editScreen)
        editScreen->zoneVariantsChanged();
}

void KLVNEditor::partStructureChanged()
{
    if (editScreen)
        editScreen->partStructureChanged();
}

// Pending refreshes of the listeners run first, then one reading of the engine's display data is
// spread over the model, the header and the screens. The generation counters tell whether voices
// or zone activity changed since the last reading, so unchanged ones cause no repaint; levels and
// load are passed on with each reading.
void KLVNEditor::onIdle()
{
    callListeners([](Listener& l) { l.processPendingRefresh(); });
    clap_first::klvn_plugin::EngineDisplayReading shown;
    if (displayFeed && displayFeed(shown))
    {
        auto& p = model.panes;
        // Worked out before the stored counter is updated below, because feedScreens has to know
        // of the change too.
        const bool voicesChanged = shown.voiceDisplayGeneration != lastVoiceDisplayCounter;
        feedScreens(shown, voicesChanged);
        if (voicesChanged)
        {
            lastVoiceDisplayCounter = shown.voiceDisplayGeneration;
            if (p.voiceCount != shown.voiceCount)
            {
                p.voiceCount = shown.voiceCount;
                ++p.headerRepaints;
            }
        }
        if (shown.zoneActivityGeneration != lastZoneActivityCounter)
        {
            lastZoneActivityCounter = shown.zoneActivityGeneration;
            // The counter above is updated even when another screen is active, so a change that
            // happened meanwhile causes no late repaint of the sidebar.
            if (model.activeScreen == 1)
            {
                ++p.zoneActivityRepaints;
                if (editScreen)
                    editScreen->sidebar->repaint();
            }
        }
        p.mainLevelLeft = shown.mainLevelLeft;
        p.mainLevelRight = shown.mainLevelRight;
        p.processingLoad = shown.processingLoad;
        setMemoryUsage(shown.memoryBytes);
        if (header)
        {
            header->setVULevels(shown.mainLevelLeft, shown.mainLevelRight);
            header->setCPULevel(shown.processingLoad);
        }
    }

    // Counts down to 0, checks the user default once and then rests at -1. Starting from 3, the
    // calls see 3, 2, 1 and 0, so the fourth one decides. A default that was never written reads
    // as -1, differs from welcomeSeen and therefore shows the screen, as does any other number
    // stored there.
    if (welcomeCountdown > 0)
        --welcomeCountdown;
    else if (welcomeCountdown == 0)
    {
        if (userDefault(infrastructure::DefaultKeys::welcomeScreenSeen, -1) != welcomeSeen)
            showWelcomeScreen();
        welcomeCountdown = -1;
    }
}

// Closes the about and log screens but leaves the welcome, tuning and missing-sample screens as
// they are. The model is written before the browser is chosen and the header updated, since the
// choice below reads the new number.
void KLVNEditor::setActiveScreen(std::int32_t screen)
{
    for (juce::Component* overlay : {static_cast<juce::Component*>(aboutScreen.get()),
                                     static_cast<juce::Component*>(logScreen.get())})
        if (overlay)
            overlay->setVisible(false);
    // Any number is stored; one outside the three changes no screen. It is only ever compared
    // with 0, 1 and 2, never used as an index.
    model.activeScreen = screen;
    if (screen >= 0 && screen <= 2)
        showActiveScreen();
    // Each screen has a browser of its own; the one now shown opens the folder that is open.
    browser_ui::BrowserPane* browser{nullptr};
    if (model.activeScreen == 0 && playScreen)
        browser = playScreen->browser.get();
    else if (model.activeScreen == 1 && editScreen)
        browser = editScreen->browser.get();
    else if (model.activeScreen == 2 && mixerScreen)
        browser = mixerScreen->browser.get();
    if (browser)
        browser->followStoredFolder();
    sends.setTabSelection(model.copies, "main_screen", mainScreenValue(screen));
    if (header)
        header->updatePatchNameDisplay(false);
    repaint();
}

// With 0, 1 or 2 exactly one screen is visible. Any other number would hide all three, which is
// why setActiveScreen checks the range before it calls this.
void KLVNEditor::showActiveScreen()
{
    if (editScreen)
        editScreen->setVisible(model.activeScreen == 1);
    if (mixerScreen)
        mixerScreen->setVisible(model.activeScreen == 2);
    if (playScreen)
        playScreen->setVisible(model.activeScreen == 0);
}

// Works only for screens that are visible. Voices are fetched when they changed or when playheads
// are drawn: playheads need fresh positions with each reading, even when the voice generation
// stayed the same. A voiceFeed that returns false leaves the screen as it was.
void KLVNEditor::feedScreens(const clap_first::klvn_plugin::EngineDisplayReading& shown,
                             bool voicesChanged)
{
    if (mixerScreen && mixerScreen->isVisible())
        mixerScreen->updateLevelMeters(shown.busLevels);
    if (!editScreen || !editScreen->isVisible() || !voiceFeed)
        return;
    const auto& lead = model.copies.leadZoneAddress;
    const bool playheads = editScreen->sampleTabShown() && lead.has_value();
    if (!voicesChanged && !playheads)
        return;
    if (!voiceFeed(voicesShown))
        return;
    if (voicesChanged)
        editScreen->updatePlayingZones(voicesShown);
    if (!playheads)
        return;
    // Playheads add up in the waveform until they are cleared, so without this step each voice
    // would leave a trail of old lines.
    editScreen->clearSamplePlayheads();
    // Only active voices of the lead zone count, matched by part, group and zone. A voice can play
    // several variants at once: with a variantCount of 2, entries 0 and 1 of variantIndex and
    // playPosition are read as pairs and give two playheads.
    for (const auto& v : voicesShown)
        if (v.active && v.part == lead->part && v.group == lead->group && v.zone == lead->zone)
            for (int k = 0; k < v.variantCount; ++k)
                editScreen->addSamplePlayhead(v.variantIndex[static_cast<std::size_t>(k)],
                                              v.playPosition[static_cast<std::size_t>(k)]);
}

void KLVNEditor::selectedPartChanged()
{
    if (!editScreen)
        return;
    editScreen->onPartSelected();
    editScreen->onOtherTabSelection();
}

// Both numbers are signed and index the play screen's editors, so they are checked before the
// cast, where -1 would turn into a huge index. With valueOnly the mapping pane and the sidebar are
// repainted as well.
void KLVNEditor::macroChanged(std::int16_t part, std::int16_t index, bool valueOnly)
{
    if (playScreen && part >= 0 && part < numParts && index >= 0 && index < numMacrosPerPart)
        playScreen->macroEditors[static_cast<std::size_t>(part)][static_cast<std::size_t>(index)]
            ->updateFromEditorData();
    if (!editScreen)
        return;
    editScreen->onMacroChanged(part, index);
    if (valueOnly)
    {
        editScreen->mappingPane->repaint();
        editScreen->sidebar->repaint();
    }
}

void KLVNEditor::tabSelectionsChanged()
{
    if (mixerScreen)
        mixerScreen->onOtherTabSelection();
    if (editScreen)
        editScreen->onOtherTabSelection();
}

// Refreshes one processor pane from the model's slot and then has the routing pane of the same
// side rebuilt, even when the slot has no pane. The range check comes first because slot is used
// as an array index.
void KLVNEditor::processorSlotChanged(bool forZone, std::int32_t slot)
{
    if (!editScreen || slot < 0 || slot >= numProcessorSlots)
        return;
    const auto s = static_cast<std::size_t>(slot);
    auto& pane = forZone ? editScreen->zoneElements->processors[s]
                         : editScreen->groupElements->processors[s];
    if (pane)
        pane->updateFromModel((forZone ? model.panes.zone : model.panes.group).processors[s],
                              edit_screen::readProcessorTypes(model.copies.processorTypes));
    if (forZone)
        editScreen->zoneElements->routing->postRebuild();
    else
        editScreen->groupElements->routing->postRebuild();
}

void KLVNEditor::processorTypesChanged()
{
    // A slot record read before the list named no type the editor knew: each record that has
    // arrived is read again with the list.
    for (const bool forZone : {true, false})
    {
        const auto& states = (forZone ? model.panes.zone : model.panes.group).processors;
        for (std::int32_t slot = 0; slot < numProcessorSlots; ++slot)
            if (states[static_cast<std::size_t>(slot)].description.value.is_object())
                processorSlotChanged(forZone, slot);
    }
}

void KLVNEditor::outputInfoChanged(bool forZone)
{
    // The record replaces the cache's copy whether or not there is a lead, and everything bound
    // inside the copy's bytes follows it (the group settings card through its callback).
    const auto& state = forZone ? model.panes.zone.routing : model.panes.group.routing;
    const auto copy = [&](auto& into, auto read)
    {
        if (!state.output.value.is_object())
            return;
        // The reader fills a local record, which is assigned only when reading succeeded. If it
        // throws halfway, the cache keeps its previous content and no notification is fired.
        try
        {
            // Members the record does not name take their defaults.
            std::remove_reference_t<decltype(into)> record{};
            read(state.output.value, record);
            into = record;
        }
        catch (const std::exception& e)
        {
            KLVN_LOG_WARNING(std::string("Unreadable output record: ") + e.what());
            return;
        }
        // The two addresses enclose exactly one record, from its first byte to one past its last,
        // so whatever is bound to a member within it is notified.
        editorDataCache.fireAllNotificationsBetween(&into, &into + 1);
    };
    if (forZone)
        copy(editorDataCache.zoneOutputInfo, json::zoneOutputInfoFromJson);
    else
        copy(editorDataCache.groupOutputInfo, json::groupOutputInfoFromJson);
    if (!editScreen)
        return;
    // The pane's activity is set first, and its values are refreshed only when it is active. The
    // lambda is generic because the zone's and the group's routing panes may differ in type.
    auto apply = [&](auto& pane)
    {
        pane.setActive(state.active);
        if (state.active)
            pane.refresh();
    };
    if (forZone)
        apply(*editScreen->zoneElements->routing);
    else
        apply(*editScreen->groupElements->routing);
}

void KLVNEditor::rebuildRoutingPanes()
{
    if (!editScreen)
        return;
    editScreen->zoneElements->routing->postRebuild();
    editScreen->groupElements->routing->postRebuild();
}

// Hands the message to the panes of the zone or of the group, each with its own part of the model.
// Message 5 with index 0 has a further effect on the zone side only, and it must follow the feed
// so that the panes are already up to date.
void KLVNEditor::modulationChanged(bool forZone, std::int32_t message, std::int32_t index)
{
    if (!editScreen)
        return;
    if (forZone)
    {
        edit_screen::feedModulationPanes(*editScreen->zoneElements, model.panes.zone, message,
                                         index);
        if (message == 5 && index == 0)
            editScreen->zoneAmplitudeGateChanged();
    }
    else
        edit_screen::feedModulationPanes(*editScreen->groupElements, model.panes.group, message,
                                         index);
}

void KLVNEditor::busEffectChanged(std::int32_t bus, std::int32_t slot)
{
    if (mixerScreen)
        mixerScreen->onBusEffectData(bus, slot);
}

void KLVNEditor::busSendChanged(std::int32_t bus)
{
    if (mixerScreen)
        mixerScreen->onBusSendData(bus);
}

void KLVNEditor::partEffectChanged(std::int32_t part, std::int32_t slot)
{
    if (editScreen)
        editScreen->partEditScreen->partEffectDataChanged(part, slot);
}

// The offset is a global of the parameter library, shared by all editors in the process. Relaxed
// order is enough, as the number guards no other data. It is limited to -100 to 100, so 250 is
// stored as 100. The constructor calls this before the edit screen exists, hence the null test.
void KLVNEditor::setNoteNameOctaveOffset(std::int32_t offset)
{
    nxa::basic_blocks::params::midiNoteOctaveOffset.store(std::clamp(offset, -100, 100),
                                                          std::memory_order_relaxed);
    // The part's default-articulation button keeps its key's name as its label.
    if (editScreen)
        editScreen->partEditScreen->partConfigurationChanged(model.copies.selectedPart);
    repaint();
}

void KLVNEditor::keyswitchTableChanged(std::int16_t part)
{
    if (editScreen)
        editScreen->partEditScreen->partConfigurationChanged(part);
}

// Tells the edit screen, then the listeners, then the play screen. The range check protects only
// the play screen's card array, so a part number outside it still reaches the first two.
void KLVNEditor::partChanged(std::int16_t part)
{
    if (editScreen)
        editScreen->partEditScreen->partConfigurationChanged(part);
    callListeners([part](Listener& l) { l.onPartConfigurationChanged(part); });
    if (!playScreen || part < 0 || part >= play_screen::PlayScreen::numParts)
        return;
    playScreen->partCards[static_cast<std::size_t>(part)]->resetFromEditorCache();
    playScreen->onPartsChanged();
}

void KLVNEditor::groupTriggersChanged()
{
    callListeners([](Listener& l) { l.onGroupTriggersChanged(); });
}

void KLVNEditor::noteLearned(std::int16_t key)
{
    callListeners([key](Listener& l) { l.onNoteLearned(key); });
}

void KLVNEditor::browserDataChanged()
{
    callListeners([](Listener& l) { l.onBrowserDataChanged(); });
}

void KLVNEditor::browserWorkerStatus(std::int32_t scan, std::int32_t write)
{
    callListeners([scan, write](Listener& l) { l.onBrowserWorkerStatus(scan, write); });
}

void KLVNEditor::browserStateArrived(std::int32_t source, const std::string& path)
{
    callListeners([source, &path](Listener& l) { l.onBrowserStateArrived(source, path); });
}

// The pointer is stored before the listeners are told, so whatever they look up in response
// already comes from the new browser.
void KLVNEditor::setEngineBrowser(browser::Browser* browser)
{
    engineBrowser = browser;
    browserDataChanged();
}

// 3 - tab swaps 1 and 2: tab 1 selects index 2, and tab 2 selects index 1.
void KLVNEditor::showEditScreenSideOfTab(int tab)
{
    if (editScreen)
        editScreen->setTabIndex(3 - tab);
}

bool KLVNEditor::doSelectionKeyCommand(KeyCommands command, bool forZone)
{
    return editScreen && editScreen->doSelectionKeyCommand(command, forZone);
}

// Gives the address of the edit screen's own map, not of a copy, so the pointer must not be kept
// beyond that screen's life. It is null as long as there is no edit screen.
const std::map<messaging::client::WireZoneAddress, std::uint64_t>* KLVNEditor::playingZones() const
{
    return editScreen ? &editScreen->playingZones() : nullptr;
}

void KLVNEditor::patchNamesChanged(bool force)
{
    if (header)
        header->updatePatchNameDisplay(force);
}

void KLVNEditor::longOperationChanged(std::int32_t flag, const std::string& text)
{
    if (header)
        header->setActivity(flag, text);
}

// The folder lies beside the defaults file. Without defaults the path is empty, and callers have
// to expect that.
std::filesystem::path KLVNEditor::patchesFolder() const
{
    if (!defaults)
        return {};
    return defaults->defaultsFile().parent_path() / "Patches";
}

// The caller's slot owns the chooser, because JUCE's asynchronous dialog needs the object alive
// until its callback has run; a second launch through the same slot destroys the earlier chooser.
// When fileChooserSeam is set, no dialog opens and the seam receives the request together with the
// callback. A cancelled dialog calls done with an empty list.
void KLVNEditor::launchFileChooser(std::unique_ptr<juce::FileChooser>& slot,
                                   const FileChooserRequest& request, ChosenFiles done)
{
    // Goes through UTF-8 in both directions: a path's narrow string depends on the code page on
    // Windows and could lose characters, while u8string and the char8_t constructor do not.
    const auto u8 = request.initial.u8string();
    const auto initial = juce::String::fromUTF8(reinterpret_cast<const char*>(u8.c_str()));
    // juce::File expects an absolute path, so a relative or empty one is replaced by an empty
    // File, which leaves the starting folder to JUCE.
    slot = std::make_unique<juce::FileChooser>(
        juce::String::fromUTF8(request.title.c_str()),
        juce::File::isAbsolutePath(initial) ? juce::File(initial) : juce::File(),
        juce::String::fromUTF8(request.patterns.c_str()), true, false, nullptr);
    if (fileChooserSeam)
    {
        fileChooserSeam(request, std::move(done));
        return;
    }
    slot->launchAsync(
        request.flags,
        [done = std::move(done)](const juce::FileChooser& c)
        {
            std::vector<std::filesystem::path> chosen;
            for (const auto& f : c.getResults())
                chosen.emplace_back(std::filesystem::path(
                    reinterpret_cast<const char8_t*>(f.getFullPathName().toRawUTF8())));
            done(std::move(chosen));
        });
}

// 0, 1 and 2 give the labels OMNI, MPE and Ch/Oct. Any other number is stored too but gives an
// empty label, so the array is not read out of bounds. A change that came from the engine is not
// sent back, which would only echo it.
void KLVNEditor::setOmniFlavor(std::int32_t flavour, bool fromEngine)
{
    model.copies.omniFlavor = flavour;
    static constexpr const char* labels[] = {"OMNI", "MPE", "Ch/Oct"};
    model.panes.channelUseLabel = flavour >= 0 && flavour <= 2 ? labels[flavour] : "";
    if (header)
        header->setOmniFlavorLabel(model.panes.channelUseLabel);
    if (!fromEngine)
        sends.applyOmniFlavor(flavour);
    repaint();
}

// Carries out the commands that belong to the editor as a whole. True means that the key is used
// up; false, for a command not listed here, lets keyPressed go on to the next matching command.
bool KLVNEditor::handleKeyCommand(KeyCommands command)
{
    auto& p = model.panes;
    // The tabs are 0 for parts, 1 for groups and 2 for zones, as the three focus commands below
    // pass them.
    const auto showEditScreenTab = [&](std::int32_t tab)
    {
        setActiveScreen(1);
        p.sidebarTab = tab;
        if (editScreen)
            editScreen->sidebar->setSelectedTab(tab);
        patchNamesChanged(false);
    };
    switch (command)
    {
    case KeyCommands::undo:
        sends.undo();
        return true;
    case KeyCommands::redo:
        sends.redo();
        return true;
    case KeyCommands::showKeyBindingsEditor:
        if (keyBindings)
            keyBindings->showEditor();
        return true;
    case KeyCommands::showTuningEditor:
        // syncOverlayFlag writes these flags again when showOverlay changes the visibilities, with
        // the same result.
        p.tuningScreenVisible = true;
        p.tuningScreenTexts = {model.copies.sclText, model.copies.kbmText};
        p.aboutVisible = p.logVisible = p.welcomeVisible = false;
        showOverlay(*tuningScreen, {aboutScreen.get(), logScreen.get(), welcomeScreen.get()});
        return true;
    case KeyCommands::showLog:
        p.logVisible = true;
        p.aboutVisible = p.welcomeVisible = false;
        showOverlay(*logScreen, {aboutScreen.get(), welcomeScreen.get()});
        return true;
    case KeyCommands::showAbout:
        p.aboutVisible = true;
        p.logVisible = p.welcomeVisible = false;
        showOverlay(*aboutScreen, {logScreen.get(), welcomeScreen.get()});
        return true;
    case KeyCommands::focusPlay:
        setActiveScreen(0);
        return true;
    case KeyCommands::focusParts:
        showEditScreenTab(0);
        return true;
    case KeyCommands::focusGroups:
        showEditScreenTab(1);
        return true;
    case KeyCommands::focusZones:
        showEditScreenTab(2);
        return true;
    case KeyCommands::focusMixer:
        setActiveScreen(2);
        return true;
    case KeyCommands::switchGroupZoneSelection:
        if (model.activeScreen == 1)
        {
            p.sidebarTab = p.sidebarTab == 2 ? 1 : 2;
            patchNamesChanged(false);
        }
        else
            showEditScreenTab(2);
        return true;
    default:
        return false;
    }
}

// Offers the key's commands from the focused component outwards, so an inner pane can claim a
// shortcut before the editor does. Each target is given all matching commands before its parent is
// asked, and the first true ends the search. The walk stops at the editor, whose own handling
// follows, and false hands the key back to JUCE.
bool KLVNEditor::keyPressed(const juce::KeyPress& press)
{
    if (!keyBindings)
        return false;
    const auto commands = keyBindings->findMatchingCommands(press);
    if (commands.empty())
        return false;
    for (auto* c = juce::Component::getCurrentlyFocusedComponent(); c && c != this;
         c = c->getParentComponent())
        if (auto* target = dynamic_cast<KeyCommandTarget*>(c))
            for (const auto command : commands)
                if (target->handleKeyCommand(command))
                    return true;
    for (const auto command : commands)
        if (handleKeyCommand(command))
            return true;
    return false;
}

// Plays the keys one after another by calling itself through a timer. At key 60 it releases 59,
// sounds 60 and asks for 61 after delayMs. Key 127 only releases 126, so the sweep ends with no
// note held. The SafePointer drops the pending step when the editor has been closed in the
// meantime.
void KLVNEditor::devSweepKeys(std::int32_t delayMs, std::int32_t key)
{
    constexpr float velocity{0.9f};
    if (key != 0)
    {
        sends.playNote(key - 1, velocity, false);
        if (key >= 127)
            return;
    }
    sends.playNote(key, velocity, true);
    juce::Timer::callAfterDelay(
        delayMs,
        [safe = juce::Component::SafePointer<KLVNEditor>(this), delayMs, key]
        {
            if (safe)
                safe->devSweepKeys(delayMs, key + 1);
        });
}

// Takes ownership of the component and shows it over the whole editor. Hiding it is how it closes:
// componentVisibilityChanged, reached through the listener added here, then takes it out of
// overlays and destroys it. A null pointer is ignored.
void KLVNEditor::displayModalOverlay(std::unique_ptr<juce::Component> overlay)
{
    if (!overlay)
        return;
    overlay->addComponentListener(this);
    // The editor itself holds no sheet for an overlay to inherit: one made after the editor's
    // own installs takes the sheet here, or it paints in the red of an unstyled widget.
    nxa::jucegui::style::installStyle(*overlay, styleSheet);
    overlay->setBounds(getLocalBounds());
    addAndMakeVisible(*overlay);
    overlay->toFront(true);
    overlays.push_back(std::move(overlay));
}

void KLVNEditor::promptOKCancel(const std::string& title, const std::string& message,
                                std::function<void()> onOK, std::function<void()> onCancel)
{
    auto prompt = std::make_unique<nxa::jucegui::screens::AlertOrPrompt>(
        title, message, std::move(onOK), std::move(onCancel));
    // Prepared before it is shown, as in showOkAlert; displayModalOverlay then gives it its style
    // and size.
    prompt->prepare();
    displayModalOverlay(std::move(prompt));
}

void KLVNEditor::displayError(const std::string& title, const std::string& message)
{
    // The log keeps what the alert shows, so that it can still be read once the alert is gone
    // (the engine logs the reports it sends itself).
    KLVN_LOG_WARNING("Editor error [" + title + "] " + message);
    // The model keeps the alert as well, until componentVisibilityChanged clears it with the last
    // alert on screen.
    model.displayError(title, message);
    showAlert(title, message);
}

std::function<void()> KLVNEditor::makeComingSoon(const std::string& feature)
{
    // The function may be called long after it was made, so it holds a weak reference to the
    // editor and a copy of the name.
    return [editor = juce::Component::SafePointer<KLVNEditor>(this), feature]
    {
        if (editor)
            editor->showOkAlert("Coming Soon",
                                feature + " is not yet implemented. We will either implement or "
                                          "remove this feature during the beta period.");
    };
}

// A builder that the widget already has is kept, and only its options function is replaced. That
// function can outlive the editor, in which case it returns plain default options.
void KLVNEditor::configureHasDiscreteMenuBuilder(
    nxa::jucegui::components::HasDiscreteParamMenuBuilder& widget)
{
    if (!widget.popupMenuBuilder)
        widget.popupMenuBuilder =
            std::make_unique<nxa::jucegui::components::DiscreteParamMenuBuilder>();
    widget.popupMenuBuilder->makeMenuOptions =
        [editor = juce::Component::SafePointer<KLVNEditor>(this)]
    { return editor ? editor->defaultPopupMenuOptions() : juce::PopupMenu::Options(); };
}

nxa::jucegui::screens::AlertOrPrompt* KLVNEditor::alertShown() const
{
    return shownOverlay<nxa::jucegui::screens::AlertOrPrompt>();
}

// While an alert is open, a further one is added to its text instead of being stacked on top.
// "Disk full", followed by the title "Load" and the message "Failed", becomes "Disk full", an
// empty line and "[Load]Failed". The stored message is extended as well as the label, so a third
// alert adds to both earlier ones.
void KLVNEditor::showAlert(const std::string& title, const std::string& message)
{
    using nxa::jucegui::screens::AlertOrPrompt;
    if (auto* shown = alertShown())
    {
        if (shown->messageLabel)
        {
            shown->message = shown->message.value_or("") + "\n\n[" + title + "]" + message;
            shown->messageLabel->setText(*shown->message);
        }
        shown->repaint();
        return;
    }
    showOkAlert(title, message);
}

void KLVNEditor::showOkAlert(const std::string& title, const std::string& message)
{
    auto alert = std::make_unique<nxa::jucegui::screens::AlertOrPrompt>(title, message);
    // The closing function comes from the alert itself, so it can be set only once the alert
    // exists.
    alert->onOK = alert->closeOnOK();
    alert->prepare();
    displayModalOverlay(std::move(alert));
}

// The five fixed screens only update their flags and stay alive, so they leave first. What remains
// are the overlays from displayModalOverlay: showing one needs nothing further, and hiding one
// schedules its removal.
void KLVNEditor::componentVisibilityChanged(juce::Component& c)
{
    if (syncOverlayFlag(c))
        return;
    if (c.isVisible())
        return;
    // The model's alert is the one shown: it closes with the last alert or prompt.
    if (dynamic_cast<nxa::jucegui::screens::AlertOrPrompt*>(&c) && !alertShown())
        model.alert = {};
    // Destroyed on a later message-loop turn, outside the callback that hid it. Either the
    // editor or the overlay may be gone by then: the removal then does nothing. A posted message
    // is freed with the message queue even if it never runs (a timer's call would be leaked).
    juce::MessageManager::callAsync(
        [editor = juce::Component::SafePointer<KLVNEditor>(this),
         target = juce::Component::SafePointer<juce::Component>(&c)]
        {
            // An overlay that was shown again before this call ran is kept.
            if (!editor || !target || target->isVisible())
                return;
            auto& list = editor->overlays;
            for (auto it = list.begin(); it != list.end(); ++it)
                if (it->get() == target.getComponent())
                {
                    (*it)->removeComponentListener(editor.getComponent());
                    // Erasing destroys the overlay and makes the iterator invalid, so the loop
                    // must end here.
                    list.erase(it);
                    return;
                }
        });
}

void KLVNEditor::parentHierarchyChanged()
{
    // While the host moves the editor between windows, and when it goes, nothing is rewritten
    // and the host is not asked to resize: the zoom is only applied again, and the user default
    // is written only when it changed (showing the editor asks for the host's size).
    if (!getParentComponent() && !isOnDesktop())
        return;
    setTransform(juce::AffineTransform::scale(zoomFactor));
}

void KLVNEditor::modifierKeysChanged(const juce::ModifierKeys& modifiers)
{
    if (editScreen && editScreen->mappingPane)
        editScreen->mappingPane->repaint();
    juce::Component::modifierKeysChanged(modifiers);
}

bool KLVNEditor::installEditedColormap(const std::string& text)
{
    // Theme text from the host project is untrusted: a text that is no theme keeps the colour
    // map in use and says so.
    auto reading = theme::jsonToColormap(text);
    if (!reading.map)
    {
        displayError("Theme Not Loaded", "The project's theme could not be read (" + reading.error +
                                             "). The theme in use stays.");
        return false;
    }
    // The installed map takes the id custom whatever the text carried, so that it is not taken for
    // a built-in one.
    reading.map->id = theme::ColorMap::custom;
    installColorMap(std::move(reading.map));
    return true;
}

// The error_code form of exists does not throw for a file system error; a path that cannot be
// examined counts as absent.
bool KLVNEditor::pathExists(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::path(path), ec);
}

// A revealSeam that is set takes the place of opening the system's file manager.
void KLVNEditor::revealPath(const std::string& path)
{
    if (revealSeam)
        revealSeam(path);
    else
        juce::File(juce::String(path)).revealToUser();
}

// NaN, infinities, zero and negative numbers are refused before they reach the transform. The user
// default is written only when the rounded percentage changes: going from 1.25 to 1.254 stays at
// 125 and writes nothing, although the transform and the callback still follow the new factor.
void KLVNEditor::setZoomFactor(float factor)
{
    if (!std::isfinite(factor) || factor <= 0.0f)
        return;
    zoomFactor = factor;
    setTransform(juce::AffineTransform::scale(factor));
    const auto percent = static_cast<std::int32_t>(std::lround(factor * 100.0f));
    if (defaults && percent != storedZoomPercent)
    {
        defaults->updateUserDefaultValue(infrastructure::DefaultKeys::zoomLevel, percent);
        storedZoomPercent = percent;
    }
    if (zoomChangedCallback)
        zoomChangedCallback(factor);
}

// With the editor as parent the menu is one of its child components and follows its zoom, instead
// of opening as a desktop window of its own.
juce::PopupMenu::Options KLVNEditor::defaultPopupMenuOptions(juce::Component* target)
{
    auto options = juce::PopupMenu::Options().withParentComponent(this);
    return target ? options.withTargetComponent(target) : options;
}

// Only builds the menu; popupMenuForContinuous shows it. There is none for a null widget, for a
// draggable text field, for a widget without a data source or for a disabled one, and callers must
// be ready for the empty result.
std::optional<juce::PopupMenu>
KLVNEditor::continuousPopupMenu(nxa::jucegui::components::ContinuousParamEditor* widget)
{
    using Widget = nxa::jucegui::components::ContinuousParamEditor;
    if (!widget || dynamic_cast<nxa::jucegui::components::DraggableTextEditableValue*>(widget))
        return std::nullopt;
    auto* source = widget->continuous();
    if (!source)
    {
        KLVN_LOG_WARNING("Continuous with no data - no popup to be had");
        return std::nullopt;
    }
    if (!widget->isEnabled())
        return std::nullopt;

    juce::PopupMenu menu;
    menu.addSectionHeader(source->getLabel());
    menu.addSeparator();
    menu.addCustomItem(-1, std::make_unique<shared::MenuValueTypein>(*roles(), *widget), nullptr,
                       juce::String());
    menu.addSeparator();
    // The item runs after the menu has been answered, when the widget may be gone or may have lost
    // its source, so both are checked again at that time.
    menu.addItem("Set to Default",
                 [safe = juce::Component::SafePointer<Widget>(widget)]
                 {
                     if (safe && safe->continuous())
                         safe->continuous()->setValueFromGUI(safe->continuous()->getDefaultValue());
                 });
    // Only a widget that carries a CLAP parameter id gets the host's own entries.
    if (const auto id = nxa::jucegui::components::getClapParamId(*widget))
        nxa::clap_juce_shim::populateMenuFromHost(menu, *id, pluginHost);
    return menu;
}

// The callback is stored in the widget and may run after the editor has gone, so both ends are
// held weakly. The tooltip is hidden first, so that it does not stay up beside the menu.
void KLVNEditor::bindContinuousPopupMenu(nxa::jucegui::components::ContinuousParamEditor& widget)
{
    widget.onPopupMenu =
        [editor = juce::Component::SafePointer<KLVNEditor>(this),
         target = juce::Component::SafePointer<nxa::jucegui::components::ContinuousParamEditor>(
             &widget)](const juce::ModifierKeys&)
    {
        if (!editor || !target)
            return;
        editor->hideTooltip();
        editor->popupMenuForContinuous(target.getComponent());
    };
}

void KLVNEditor::popupMenuForContinuous(nxa::jucegui::components::ContinuousParamEditor* widget)
{
    // The menu is shown asynchronously, so this returns before the user has chosen anything; the
    // items must not refer to locals of this call.
    if (auto menu = continuousPopupMenu(widget))
        menu->showMenuAsync(defaultPopupMenuOptions());
}

void KLVNEditor::showOverlay(juce::Component& overlay, std::initializer_list<juce::Component*> hide)
{
    // Visible first: a hidden component cannot take the focus.
    overlay.setVisible(true);
    overlay.toFront(true);
    for (auto* other : hide)
        if (other)
            other->setVisible(false);
    // Comes last because only overlays that are visible by then are given their bounds.
    layoutOverlays();
}

// The welcome screen covers the whole editor, while the others begin below the 40-pixel header and
// leave it in view. The missing-sample screen is not placed here but in missingSamplesChanged.
void KLVNEditor::layoutOverlays()
{
    if (welcomeScreen && welcomeScreen->isVisible())
        welcomeScreen->setBounds(0, 0, naturalWidth, naturalHeight);
    for (juce::Component* overlay : {static_cast<juce::Component*>(aboutScreen.get()),
                                     static_cast<juce::Component*>(logScreen.get()),
                                     static_cast<juce::Component*>(tuningScreen.get())})
        if (overlay && overlay->isVisible())
            overlay->setBounds(0, 40, naturalWidth, naturalHeight - 40);
}

// Copies a fixed screen's visibility into its flag in the model, telling the screens apart by
// address. True means that the component was one of the five, which keeps
// componentVisibilityChanged from treating it as an overlay to be destroyed.
bool KLVNEditor::syncOverlayFlag(juce::Component& c)
{
    auto& p = model.panes;
    const bool shown = c.isVisible();
    if (&c == aboutScreen.get())
        p.aboutVisible = shown;
    else if (&c == logScreen.get())
        p.logVisible = shown;
    else if (&c == welcomeScreen.get())
        p.welcomeVisible = shown;
    else if (&c == tuningScreen.get())
        p.tuningScreenVisible = shown;
    else if (&c == missingResolutionScreen.get())
        p.missingResolutionVisible = shown;
    else
        return false;
    return true;
}

// Stores the number that onIdle compares with, so the welcome screen does not open by itself in
// later sessions while that number stays the same.
void KLVNEditor::markWelcomeSeen()
{
    if (defaults)
        defaults->updateUserDefaultValue(infrastructure::DefaultKeys::welcomeScreenSeen,
                                         welcomeSeen);
}

void KLVNEditor::showMissingResolutionScreen()
{
    missingResolutionScreen->setVisible(true);
}

// The list is handed over even when it is empty, so the hidden screen keeps no old items. An empty
// list closes the screen; any other gives it the editor's full size before it is shown and raised.
void KLVNEditor::missingSamplesChanged()
{
    auto& screen = *missingResolutionScreen;
    screen.setWorkItems(model.panes.missingSampleItems);
    if (model.panes.missingSampleItems.empty())
    {
        screen.setVisible(false);
        return;
    }
    screen.setBounds(getLocalBounds());
    screen.setVisible(true);
    screen.toFront(true);
}

// A hidden tuning screen is left alone; the command that opens it copies the current texts into
// the model.
void KLVNEditor::tuningTextsChanged()
{
    if (tuningScreen && tuningScreen->isVisible())
        tuningScreen->setSclKbmTexts(model.copies.sclText, model.copies.kbmText);
}

void KLVNEditor::engineStatusChanged()
{
    if (aboutScreen)
        aboutScreen->resetInfo();
}

void KLVNEditor::paint(juce::Graphics& g)
{
    // As a window panel paints: a vertical gradient from "bgstart" to "bgend" of "windowpanel",
    // the theme's bg_main, so that what the header draws on it reads in every theme.
    if (!styleSheet)
        return;
    const auto start =
        nxa::jucegui::style::toJuceColour(styleSheet->getColour("windowpanel", "bgstart"));
    const auto end =
        nxa::jucegui::style::toJuceColour(styleSheet->getColour("windowpanel", "bgend"));
    // The gradient uses the unscaled height, because the zoom is a transform that JUCE applies
    // outside this method.
    g.setGradientFill(
        juce::ColourGradient::vertical(start, 0.f, end, static_cast<float>(getHeight())));
    g.fillAll();
}
} // namespace klvn::ui::app

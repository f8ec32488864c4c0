/*
 * klvn::ui::app::KLVNEditor: the sampler's editor component, shown in the host's window by the
 * editor bridge, which owns it.
 *
 * While it exists it is the message controller's client: its receiver copies each encoded
 * engine-to-client message into the editor's own queue under the editor's mutex and, when the
 * queue was empty, posts one drain to the user-interface thread; the receiver never calls back
 * into the controller. The drain hands each message to the inbound handlers
 * (KLVNEditorResponseHandlers.h), which fill the editor model; every edit leaves through
 * `sends` (EditorSends.h) as one client message.
 *
 * It fills every role of EditorServices.h for its screens, panes and menus and composes them:
 * the header bar, the play, edit and mixer screens and the overlays. The screens know it only
 * through the roles they take, and it hands on to them (and to the panes registered as its
 * listeners) what the engine's messages changed. It is the component the screens are shown in,
 * the parent of their menus and the host of their overlays.
 *
 * The natural size is 1286 x 816 at zoom factor 1; the zoom factor scales the whole editor.
 *
 * Threads: construction, destruction and every member on the user-interface thread (the host's
 * main thread); the receiver on the serialization thread.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <clap/host.h>
#include <clap/id.h>

#include "editor-responses/EditorModel.h"
#include "editor-services/EditorServices.h"
#include "editor-window/EditorWindow.h"
#include "editor-services/KeyBindings.h"
#include "nxa/jucegui/accessibility/KeyboardTraverser.h"
#include "nxa/jucegui/components/ContinuousParamEditor.h"
#include "nxa/jucegui/components/DiscreteParamEditor.h"
#include "nxa/jucegui/components/ToolTip.h"
#include "nxa/jucegui/components/TooltipHost.h"
#include "nxa/jucegui/style/StyleSheet.h"
#include "editor-responses/EditorSends.h"
#include "editor-responses/InboundQueue.h"
#include "connectors/KLVNEditorDataCache.h"
#include "editor-responses/KLVNEditorResponseHandlers.h"
#include "theme/ThemeApplier.h"
#include "nxa/jucegui/style/LookAndFeelManager.h"

namespace klvn::messaging
{
class MessageController;
}
namespace nxa::jucegui::screens
{
struct AlertOrPrompt;
}
namespace klvn::ui::app::other_screens
{
struct AboutScreen;
struct LogScreen;
struct ThemeEditorWindow;
struct TuningScreen;
struct WelcomeScreen;
} // namespace klvn::ui::app::other_screens
namespace klvn::ui::app::missing_resolution
{
struct MissingResolutionScreen;
}
namespace klvn::infrastructure
{
class DefaultsProvider;
enum class DefaultKeys : std::int32_t;
} // namespace klvn::infrastructure
namespace klvn::sample
{
class SampleManager;
}

namespace klvn::ui::app::edit_screen
{
class EditScreen;
}
namespace klvn::ui::app::mixer_screen
{
class MixerScreen;
}
namespace klvn::ui::app::play_screen
{
class PlayScreen;
}
namespace klvn::ui::app::shared
{
class HeaderRegion;
}

namespace klvn::ui::app
{
/// The header's memory text: two decimals under 10 MB, one under 100 MB, none above.
std::string memoryUsageLabel(std::uint64_t bytes);

// The editor is the drag container of its screens' panes: a browser row dragged onto a sidebar
// finds it above itself.
class KLVNEditor : public juce::Component,
                   public EditorServices,
                   public juce::DragAndDropContainer,
                   public nxa::jucegui::components::TooltipHost,
                   private EditorActions,
                   private juce::ComponentListener
{
  public:
    static constexpr int naturalWidth{1286};
    static constexpr int naturalHeight{816};

    /// Registers the editor as the controller's client. `defaults` may be null (no user
    /// directory yet); the zoom factor then starts at 1. `samples`, the engine's sample manager,
    /// may be null (no engine at hand): the sample tab then shows no waveforms. All must outlive
    /// the editor.
    KLVNEditor(messaging::MessageController& controller, infrastructure::DefaultsProvider* defaults,
               sample::SampleManager* samples = nullptr);
    /// Unregisters from the controller; no message reaches the editor afterwards.
    ~KLVNEditor() override;

    /// Stores the factor (> 0), scales the editor uniformly by it, stores the user default
    /// "zoomLevel" as factor x 100 and calls `zoomChangedCallback` with it when one is installed.
    void setZoomFactor(float factor);

    void popupMenuForContinuous(nxa::jucegui::components::ContinuousParamEditor* widget) override;
    /// The control's menu, unshown: the source's label as a title, a value type-in and "Set to
    /// Default", then, when the control carries a CLAP parameter id, the host's items for that
    /// parameter. None for a draggable value (typed into directly), a disabled control, or one
    /// without a data source (which is logged).
    std::optional<juce::PopupMenu>
    continuousPopupMenu(nxa::jucegui::components::ContinuousParamEditor* widget);
    void bindContinuousPopupMenu(nxa::jucegui::components::ContinuousParamEditor& widget) override;
    juce::PopupMenu::Options defaultPopupMenuOptions(juce::Component* target = nullptr) override;
    void rebuildRoutingPanes() override;

    /// The main menu, unshown; `showMainMenu` shows it.
    juce::PopupMenu mainMenu();
    void showMainMenu(bool anchorToMenuButton) override;
    /// The zoom choices (75 % to 200 %) and the mapping zoom's scroll direction.
    void addZoomMenu(juce::PopupMenu& menu, bool withTitle);
    /// An item that runs the key command, showing its current binding as the shortcut text.
    void addKeyCommandItem(juce::PopupMenu& menu, const juce::String& text, KeyCommands command);
    void displayError(const std::string& title, const std::string& message) override;
    std::function<void()> makeComingSoon(const std::string& feature) override;
    void configureHasDiscreteMenuBuilder(
        nxa::jucegui::components::HasDiscreteParamMenuBuilder& w) override;
    void promptOKCancel(const std::string& title, const std::string& message,
                        std::function<void()> onOK, std::function<void()> onCancel) override;
    /// Shows the welcome screen and hides the about and log screens.
    void showWelcomeScreen();
    void markWelcomeSeen() override;
    /// Opens the theme editor window (made on first use) with its list rebuilt.
    void showThemeEditor();
    /// Shows the missing-sample screen with the list it last had.
    void showMissingResolutionScreen();
    juce::Colour themeColor(std::uint32_t id, float alpha = 1.f) const override;
    void setEditorMouseCursor(const juce::MouseCursor& cursor) override { setMouseCursor(cursor); }
    void drawTextRowsPanel(juce::Graphics& g, juce::Rectangle<float> area, std::uint32_t outlineId,
                           std::uint32_t backgroundId, std::uint32_t textId,
                           const std::vector<std::string>& rows) const override;
    /// Switches the focus outline on or off; its component, once made, is kept and reused.
    void toggleFocusDebugger();
    /// The main-menu button of the header bar, when one exists.
    juce::Component* mainMenuButton{nullptr};
    std::unique_ptr<nxa::jucegui::accessibility::FocusDebugger> focusDebugger;

    /// Engine messages taken off the editor's queue on the user-interface thread so far.
    std::uint64_t inboundMessagesHandled() const noexcept { return inbox.handled(); }
    /// Of those, the ones logged and dropped as malformed.
    std::uint64_t inboundMessagesDropped() const noexcept { return responder.droppedMessages; }
    /// Replies to round trips through the audio thread (message 46) handled so far.
    std::uint64_t audioTripsRepliesHandled() const noexcept { return responder.audioTripsReplies; }

    void setActiveScreen(std::int32_t screen) override;
    /// Stores the channel-use flavour and relabels; unless it came from the engine, sends it.
    void setOmniFlavor(std::int32_t flavour, bool fromEngine);
    /// The editor's own key commands (0 to 11); false for the others.
    bool handleKeyCommand(KeyCommands command);
    /// Offers the commands bound to the press to the focused component and its ancestors that
    /// take key commands, innermost first, then to the editor.
    bool keyPressed(const juce::KeyPress& press) override;
    /// Plays keys `key` to 126 one after another from the editor, `delayMs` apart, each released
    /// as the next starts; stops when the editor goes.
    void devSweepKeys(std::int32_t delayMs, std::int32_t key);

    void displayModalOverlay(std::unique_ptr<juce::Component> overlay) override;
    std::size_t modalOverlayCount() const override { return overlays.size(); }
    juce::Component* modalOverlay(std::size_t index) const override
    {
        return index < overlays.size() ? overlays[index].get() : nullptr;
    }

    void parentHierarchyChanged() override;
    /// Repaints the edit screen's tab container, whose drags and hints follow the modifiers.
    void modifierKeysChanged(const juce::ModifierKeys& modifiers) override;

    /// The periodic refresh, every 16 ms: the header's meters and counts from the engine's
    /// display values (redone only when their generations moved), then, once, 20 ticks after
    /// construction, the welcome screen unless the user has seen it.
    void onIdle();
    /// Reads the engine's display values; false when there is none. Empty until the editor
    /// window installs it.
    std::function<bool(clap_first::klvn_plugin::EngineDisplayReading&)> displayFeed;
    /// Reads the engine's voice display, for the edit screen's sounding zones and playheads;
    /// false when there is none. Empty until the editor window installs it.
    std::function<bool(std::vector<clap_first::klvn_plugin::EngineVoiceReading>&)> voiceFeed;
    /// Idle ticks left before the welcome check; -1 once it ran.
    std::int32_t welcomeCountdown{20};

    /// The posted call's work: handles every queued engine message in arrival order.
    void drainInbox() { inbox.drain(); }

    void addTuningMenu(juce::PopupMenu& menu, bool withTitle) override;
    void addOmniFlavorMenu(juce::PopupMenu& menu) override;
    void setAllPartsConfigurationMember(const char* key, std::int32_t value) override;
    void toggleMpeTuningAwareness();
    void sendSclKbm(const std::string& scl, const std::string& kbm) override;
    /// Asks for a scale (.scl) or keyboard-mapping (.kbm) file and sends its text with the
    /// current text of the other (96); an unreadable file is alerted and nothing is sent.
    void promptForLoadSCL();
    void promptForLoadKBM();
    /// Stores the channel usage new instances start with.
    void setOmniFlavorDefault(std::int32_t flavour);
    /// The UI behaviour menu: themes, theme files, knob bodies, note-name octave, renderer.
    void addUIThemesMenu(juce::PopupMenu& menu, bool withTitle);
    /// The octave number of MIDI note 60 less 4, for every note name shown and typed (shared by
    /// all editors of the process); the editor is drawn again with it. Held to -100..100, so
    /// that an odd stored value cannot overflow the note arithmetic.
    void setNoteNameOctaveOffset(std::int32_t offset);
    /// Makes a built-in theme the one in use, stores its id and clears the engine's edited theme.
    void applyBuiltInTheme(std::int32_t id);
    /// Applies a theme file; one that cannot be read or parsed keeps the theme in use and opens
    /// the alert "Theme Not Loaded".
    bool loadColormapFromFile(const std::filesystem::path& path);
    /// Writes the theme in use (".kltheme" appended unless it ends so); a failed write opens
    /// the alert "Theme Not Saved" and leaves the user defaults as they were.
    bool saveThemeToFile(std::filesystem::path path);
    /// The theme in use as theme-file JSON text.
    std::string activeThemeJson() const;
    void promptForSaveTheme() override;
    void promptForLoadTheme() override;
    std::filesystem::path themesFolder() const;

    /// Sets the engine's browser and has the browser panes list its locations again.
    void setEngineBrowser(browser::Browser* browser);

    /// Whether an MTS-ESP tuning source was connected when last looked at.
    bool mtsEspSourceFound{false};

  private:
    // What `model`, `sends` and `editorDataCache` name: built before the screens and destroyed
    // after them.
    EditorModel ownModel;
    EditorSends ownSends;
    KLVNEditorDataCache ownDataCache;

  public:
    /// The main screens, below the header; the active one is visible.
    std::unique_ptr<edit_screen::EditScreen> editScreen;
    std::unique_ptr<mixer_screen::MixerScreen> mixerScreen;
    std::unique_ptr<play_screen::PlayScreen> playScreen;
    infrastructure::DefaultsProvider* userDefaults() const override { return defaults; }
    sample::SampleManager* sampleManager() const override { return samples; }
    void showEditScreenSideOfTab(int tab) override;
    void refreshPatchNameDisplay() override { patchNamesChanged(false); }
    bool doSelectionKeyCommand(KeyCommands command, bool forZone) override;
    const std::map<messaging::client::WireZoneAddress, std::uint64_t>*
    playingZones() const override;
    /// JUCE's own parts (popup menus, tabs) drawn from the sheet, with the embedded Inter as
    /// their default typeface.
    std::unique_ptr<nxa::jucegui::style::LookAndFeelManager> lookAndFeel;
    /// Makes `map` the active colour map (knob bodies as the user default says), rewrites the
    /// sheet from it and installs the sheet again so that every widget repaints.
    void installColorMap(std::unique_ptr<theme::ColorMap> map);
    void restyle() override;
    /// The theme the user defaults name: a built-in one, or the theme file; a file that is
    /// missing or not a theme gives the default theme and leaves the defaults as they are.
    void resetColorsFromUserPreferences();
    /// A theme file's text; nothing when it is missing, unreadable or larger than a theme.
    static std::optional<std::string> readThemeFile(const std::filesystem::path& path);
    /// A file dialog's native one unless `fileChooserSeam` stands in.
    void launchFileChooser(std::unique_ptr<juce::FileChooser>& slot,
                           const FileChooserRequest& request, ChosenFiles done) override;
    /// Answers file dialogs in place of the native one; tests set it.
    std::function<void(const FileChooserRequest&, ChosenFiles)> fileChooserSeam;
    std::filesystem::path patchesFolder() const override;
    /// The header bar across the top of the editor.
    std::unique_ptr<shared::HeaderRegion> header;

    void paint(juce::Graphics& g) override;

    /// 1 stands for the natural size.
    float zoomFactor{1.0f};
    /// Called with the new zoom factor; empty until the editor window installs it.
    std::function<void(float)> zoomChangedCallback;

    // The overlays, made hidden with the editor, and the theme editor's window, made on first
    // use. They go before the members they use.
    std::unique_ptr<other_screens::AboutScreen> aboutScreen;
    std::unique_ptr<other_screens::WelcomeScreen> welcomeScreen;
    std::unique_ptr<other_screens::LogScreen> logScreen;
    std::unique_ptr<other_screens::TuningScreen> tuningScreen;
    std::unique_ptr<missing_resolution::MissingResolutionScreen> missingResolutionScreen;
    std::unique_ptr<other_screens::ThemeEditorWindow> themeEditorWindow;

    /// The one tooltip every pane shares: the editor's first child, hidden until shown.
    std::unique_ptr<nxa::jucegui::components::ToolTip> toolTip;
    void showTooltip(const juce::Component& near) override;
    void showTooltip(const juce::Component& near, juce::Point<int> at) override;
    void hideTooltip() override;
    /// An icon button's explanation: the tooltip with `text` as its title alone, beside `near`.
    void showExplanation(const juce::Component& near, const std::string& text) override;
    void showExplanationBelow(const juce::Component& near, juce::Rectangle<int> area,
                              const std::string& text) override;
    void hideExplanation() override { hideTooltip(); }
    void setTooltipContents(const std::string& title,
                            const std::vector<std::string>& rows) override;
    void
    updateTooltipContents(const std::string& title,
                          const std::vector<nxa::jucegui::components::ToolTip::Row>& rows) override;

  private:
    void showTooltipBeside(const juce::Component& near, std::optional<juce::Point<int>> at);
    // Responses that need the window.
    void setOmniFlavorFromEngine(std::int32_t flavour) override { setOmniFlavor(flavour, true); }
    void loadColormapFromDefaults() override { resetColorsFromUserPreferences(); }
    bool installEditedColormap(const std::string& text) override;
    bool pathExists(const std::string& path) override;
    void revealPath(const std::string& path) override;
    void repaintEditor() override { repaint(); }
    void structureChanged() override;
    void selectionChanged() override;
    void showAlert(const std::string& title, const std::string& message) override;
    void selectedPartChanged() override;
    void macroChanged(std::int16_t part, std::int16_t index, bool valueOnly) override;
    void tabSelectionsChanged() override;
    void modulationChanged(bool forZone, std::int32_t message, std::int32_t index) override;
    void busEffectChanged(std::int32_t bus, std::int32_t slot) override;
    void processorSlotChanged(bool forZone, std::int32_t slot) override;
    void processorTypesChanged() override;
    void outputInfoChanged(bool forZone) override;
    void busSendChanged(std::int32_t bus) override;
    void partChanged(std::int16_t part) override;
    void groupTriggersChanged() override;
    void noteLearned(std::int16_t key) override;
    void keyswitchTableChanged(std::int16_t part) override;
    void partEffectChanged(std::int32_t part, std::int32_t slot) override;
    /// Shows the active screen and hides the others.
    void showActiveScreen();
    /// The idle tick's part for the screens: sounding zones and playheads of the edit screen
    /// from the voice display, the mixer's meters from the bus levels.
    void feedScreens(const clap_first::klvn_plugin::EngineDisplayReading& shown,
                     bool voicesChanged);
    std::vector<clap_first::klvn_plugin::EngineVoiceReading> voicesShown;
    void patchNamesChanged(bool force) override;
    void longOperationChanged(std::int32_t flag, const std::string& text) override;
    void missingSamplesChanged() override;
    void tuningTextsChanged() override;
    void engineStatusChanged() override;
    void colormapChangedByEngine() override;
    void zoneMappingChanged() override;
    void zoneVariantsChanged() override;
    void partStructureChanged() override;
    /// Brings an overlay to the front with the focus, hides the others named and lays them out.
    void showOverlay(juce::Component& overlay, std::initializer_list<juce::Component*> hide);
    /// The visible overlays' bounds: the welcome screen over the whole editor, the others below
    /// the header.
    void layoutOverlays();
    /// Mirrors an overlay screen's visibility into the model; false for any other component.
    bool syncOverlayFlag(juce::Component& c);
    /// A theme chosen, loaded or received: the theme editor lists it and drops an edit not sent
    /// yet, which the new theme replaces.
    void themeReplaced();
    void browserDataChanged() override;
    void browserWorkerStatus(std::int32_t scan, std::int32_t write) override;
    void browserStateArrived(std::int32_t source, const std::string& path) override;

    void componentVisibilityChanged(juce::Component& c) override;
    /// A new alert with an OK button that closes it.
    void showOkAlert(const std::string& title, const std::string& message);
    /// The alert or OK/Cancel prompt on show, if any.
    nxa::jucegui::screens::AlertOrPrompt* alertShown() const;
    std::int32_t userDefault(infrastructure::DefaultKeys key, std::int32_t fallback) const;

    /// Shows a memory figure in the header; an unchanged one changes nothing.
    void setMemoryUsage(std::uint64_t bytes);

    struct IdleTimer : juce::Timer
    {
        explicit IdleTimer(KLVNEditor& e) : editor(e) {}
        void timerCallback() override { editor.onIdle(); }
        KLVNEditor& editor;
    };

    messaging::MessageController& controller;
    infrastructure::DefaultsProvider* defaults{nullptr};
    sample::SampleManager* samples{nullptr};
    std::uint64_t lastVoiceDisplayCounter{~std::uint64_t{0}};
    std::uint64_t lastZoneActivityCounter{~std::uint64_t{0}};
    EditorResponder responder{model, *this};
    InboundQueue inbox;
    std::vector<std::unique_ptr<juce::Component>> overlays;
    /// The zoom last written to the user defaults, so that an unchanged zoom is not rewritten.
    std::int32_t storedZoomPercent{-1};
    IdleTimer idleTimer{*this};
};
} // namespace klvn::ui::app

/*
 * klvn::ui::app::EditorServices: what the editor's screens, panes, menus and type-ins need of the
 * editor, and EditorServices::Listener, what they hear of the engine's messages and of each other.
 *
 * The screens know the editor only through this: the editor model they read, the send path
 * every edit leaves by, the data cache their widgets subscribe to, the style sheet and colour
 * map, menus and their options, modal overlays and alerts, the shared tooltip, file dialogs, and
 * the services the engine lends (the user defaults, the sample manager, the browser).
 * `KLVNEditor` implements it and composes the screens; the editor is the component the screens
 * are shown in, the parent of their menus and the host of their overlays, so this is a
 * component too. A screen reaches another screen's work (the edit screen's selection commands,
 * its sounding zones) through the operations here, which the editor hands on.
 *
 * Ownership: the editor owns the model, the send path and the data cache that the references
 * below name, and everything held here; it builds them before the screens and destroys them
 * after. The editor is not owned by anything that holds this interface (`HasEditor`): it
 * outlives every component it shows. A listener is not owned; it removes itself before it goes.
 *
 * Threads: every member on the user-interface thread (the host's main thread).
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <clap/host.h>

#include "ThemeApplier.h"
#include "nxa/jucegui/components/ToolTip.h"
#include "nxa/jucegui/style/StyleSheet.h"

namespace klvn::messaging::client
{
struct WireZoneAddress;
}
namespace klvn::infrastructure
{
class DefaultsProvider;
}
namespace klvn::browser
{
class Browser;
}
namespace klvn::sample
{
class SampleManager;
}
namespace nxa::jucegui::components
{
struct ContinuousParamEditor;
struct HasDiscreteParamMenuBuilder;
} // namespace nxa::jucegui::components
namespace klvn::ui::app::edit_screen
{
struct ProcessorStorage;
}

namespace klvn::ui::app
{
struct EditorModel;
class EditorSends;
class KLVNEditorDataCache;
class KeyBindings;
enum KeyCommands : std::int32_t;

/// What a file dialog asks: its title, where it starts, its patterns ("*.klm;*.KLM") and JUCE's
/// file-browser flags.
struct FileChooserRequest
{
    std::string title;
    std::filesystem::path initial;
    std::string patterns;
    int flags{0};
};
/// Gets a dialog's chosen paths; none when it was cancelled.
using ChosenFiles = std::function<void(std::vector<std::filesystem::path>)>;

class EditorServices : public juce::Component
{
  public:
    /// What a screen or pane hears while it is registered: the engine's messages that the
    /// editor hands on to whichever panes show them, and the idle tick. Each does nothing
    /// unless overridden.
    struct Listener
    {
        virtual ~Listener() = default;
        /// The structure of all parts (8), the selection (29), one part's configuration or
        /// names (24, 25).
        virtual void onStructureChanged() {}
        virtual void onSelectionChanged() {}
        virtual void onPartConfigurationChanged(std::int16_t /*part*/) {}
        /// The idle tick, every 16 ms.
        virtual void processPendingRefresh() {}
        /// The lead group's trigger conditions (20) and a key learned for them (22).
        virtual void onGroupTriggersChanged() {}
        virtual void onNoteLearned(std::int16_t /*key*/) {}
        /// The engine browser's locations changed (33), its workers' queue lengths (34), and
        /// the stored browser source and folder (30).
        virtual void onBrowserDataChanged() {}
        virtual void onBrowserWorkerStatus(std::int32_t /*scan*/, std::int32_t /*write*/) {}
        virtual void onBrowserStateArrived(std::int32_t /*source*/, const std::string& /*path*/) {}
    };

    EditorServices(const juce::String& componentName, EditorModel& model, EditorSends& sends,
                   KLVNEditorDataCache& dataCache);
    ~EditorServices() override;

    /// What the engine's messages have told the editor; the screens read it.
    EditorModel& model;
    /// Every edit leaves through here as one client message.
    EditorSends& sends;
    /// The one copy of the lead group's and zone's output records that the panes bind to.
    KLVNEditorDataCache& editorDataCache;

    /// Registers a listener (once) until it removes itself; listeners hear in the order they
    /// registered, and one removed while the others hear is not called afterwards.
    void addListener(Listener* listener)
    {
        if (std::find(listeners.begin(), listeners.end(), listener) == listeners.end())
            listeners.push_back(listener);
    }
    void removeListener(Listener* listener) { std::erase(listeners, listener); }
    std::size_t listenerCount() const { return listeners.size(); }

    /// The editor's own style sheet (never one shared with another editor), filled by the
    /// theme applier from the active colour map and installed on the editor's whole tree.
    std::shared_ptr<nxa::jucegui::style::StyleSheetBuiltInImpl> styleSheet;
    std::unique_ptr<theme::ThemeApplier> themeApplier;
    /// Installs the sheet again on the editor's tree and its look-and-feel, after a change.
    virtual void restyle() = 0;
    /// A colour of the active colour map; knob_fill is transparent while knob bodies are off.
    virtual juce::Colour themeColor(std::uint32_t id, float alpha = 1.f) const = 0;
    /// The panel of a drop hint: the area filled with the background colour and then the
    /// outline colour at alpha 0.35, outlined 2 pixels wide, and the rows (if any) in the text
    /// colour and Inter Medium 13, one per line of the font's height plus 4, centred as a block.
    virtual void drawTextRowsPanel(juce::Graphics& g, juce::Rectangle<float> area,
                                   std::uint32_t outlineId, std::uint32_t backgroundId,
                                   std::uint32_t textId,
                                   const std::vector<std::string>& rows) const = 0;

    /// The options every editor menu is shown with: the editor as parent, and the target when
    /// one is given.
    virtual juce::PopupMenu::Options defaultPopupMenuOptions(juce::Component* target = nullptr) = 0;
    /// Builds and shows, at the mouse position, the pop-up menu of a continuous control (null:
    /// none).
    virtual void
    popupMenuForContinuous(nxa::jucegui::components::ContinuousParamEditor* widget) = 0;
    /// Makes a right click on the control (or its menu key) open the control's menu.
    virtual void
    bindContinuousPopupMenu(nxa::jucegui::components::ContinuousParamEditor& widget) = 0;
    /// Gives a discrete widget a menu builder when it has none, whose menus open with the
    /// editor's options while the editor exists.
    virtual void
    configureHasDiscreteMenuBuilder(nxa::jucegui::components::HasDiscreteParamMenuBuilder& w) = 0;
    /// The main menu, shown next to the main-menu button (when asked and there is one) or at the
    /// mouse position.
    virtual void showMainMenu(bool anchorToMenuButton) = 0;
    /// The tuning menu (with its "Tuning" title when asked) and the MIDI channel usage and MPE
    /// menu, appended to a menu the caller owns and shows.
    virtual void addTuningMenu(juce::PopupMenu& menu, bool withTitle) = 0;
    virtual void addOmniFlavorMenu(juce::PopupMenu& menu) = 0;
    /// The editor's key bindings: the commands bound to a press, and their shortcut texts.
    std::unique_ptr<KeyBindings> keyBindings;

    /// Shows an error alert, or adds to the one shown: a burst of errors gives one alert that
    /// grows. The error is also logged.
    virtual void displayError(const std::string& title, const std::string& message) = 0;
    /// A callback that, while the editor exists, shows the "Coming Soon" alert for the feature.
    virtual std::function<void()> makeComingSoon(const std::string& feature) = 0;
    /// Shows an OK/Cancel prompt as an overlay.
    virtual void promptOKCancel(const std::string& title, const std::string& message,
                                std::function<void()> onOK, std::function<void()> onCancel) = 0;
    /// Hosts an overlay over the whole editor; hiding it closes it (it is destroyed 1 ms later,
    /// unless the editor went first).
    virtual void displayModalOverlay(std::unique_ptr<juce::Component> overlay) = 0;
    /// The overlays hosted, in the order they came; a hidden one is closing.
    virtual std::size_t modalOverlayCount() const = 0;
    virtual juce::Component* modalOverlay(std::size_t index) const = 0;
    /// The first overlay of the type still shown, or null.
    template <typename Overlay> Overlay* shownOverlay() const
    {
        for (std::size_t i = 0; i < modalOverlayCount(); ++i)
            if (auto* found = dynamic_cast<Overlay*>(modalOverlay(i)); found && found->isVisible())
                return found;
        return nullptr;
    }
    /// Stores that the user has dismissed the welcome screen.
    virtual void markWelcomeSeen() = 0;

    /// Sizes the shared tooltip to its contents, shows it on top (without the focus) and places
    /// it beside `near`: by the component's "klvn-tooltip-position" bits when it carries them,
    /// else at its right edge, tops aligned.
    virtual void showTooltip(const juce::Component& near) = 0;
    /// The same, except that a component without the bits gets the tooltip's top-left corner at
    /// `at` (in the component's coordinates).
    virtual void showTooltip(const juce::Component& near, juce::Point<int> at) = 0;
    virtual void hideTooltip() = 0;
    /// Replaces the tooltip's title and rows (one plain row per text) and resizes it; it is
    /// neither shown nor moved.
    virtual void setTooltipContents(const std::string& title,
                                    const std::vector<std::string>& rows) = 0;
    virtual void
    updateTooltipContents(const std::string& title,
                          const std::vector<nxa::jucegui::components::ToolTip::Row>& rows) = 0;

    /// The one file dialog that menus open; each prompt replaces it.
    std::unique_ptr<juce::FileChooser> fileChooser;
    /// Opens a file dialog held in `slot` (replacing, and so closing, the dialog it held);
    /// `done` gets its result. The native dialog unless the editor's seam stands in.
    virtual void launchFileChooser(std::unique_ptr<juce::FileChooser>& slot,
                                   const FileChooserRequest& request, ChosenFiles done) = 0;
    /// The user's "Patches" folder beside the user defaults (empty without a store).
    virtual std::filesystem::path patchesFolder() const = 0;
    /// Opens a web address; tests replace it (empty: the system's browser).
    std::function<void(const std::string&)> openUrlSeam;
    /// Shows a file in the system's file browser; tests replace it (empty: JUCE's reveal).
    std::function<void(const std::string&)> revealSeam;

    /// The user defaults the editor was given; null when there are none.
    virtual infrastructure::DefaultsProvider* userDefaults() const = 0;
    /// The engine's sample manager (null without one); its `getSample` locks its own lookup.
    virtual sample::SampleManager* sampleManager() const = 0;
    /// The engine's browser (locations, container listings), read on this thread; null until
    /// the editor window sets it.
    browser::Browser* engineBrowser{nullptr};
    /// The CLAP host record, null until the editor window sets it; used only for host context
    /// menus.
    const clap_host_t* pluginHost{nullptr};

    /// Stores the screen number and shows screen 0 play, 1 edit or 2 mixer, mirroring
    /// "main_screen" to the engine; any other number is stored, changes no screen and mirrors an
    /// empty value.
    virtual void setActiveScreen(std::int32_t screen) = 0;
    /// Sets one member of every part configuration the engine has sent and sends each (121).
    virtual void setAllPartsConfigurationMember(const char* key, std::int32_t value) = 0;
    /// Message 96 with the scale and keyboard-mapping texts, unparsed.
    virtual void sendSclKbm(const std::string& scl, const std::string& kbm) = 0;
    /// Asks for a theme file to write the theme in use to, or to apply.
    virtual void promptForSaveTheme() = 0;
    virtual void promptForLoadTheme() = 0;
    /// Rebuilds the zone's and then the group's routing pane, posted to the message loop.
    virtual void rebuildRoutingPanes() = 0;
    /// The edit screen shows the side of a sidebar tab (0 part, 1 group, 2 zone).
    virtual void showEditScreenSideOfTab(int tab) = 0;
    /// The header shows the patch name again (the part's beside the group and zone tabs, the
    /// multi's otherwise).
    virtual void refreshPatchNameDisplay() = 0;
    /// The edit screen's selection commands on the zone or group list; false when the command
    /// is not one of them or there is no edit screen.
    virtual bool doSelectionKeyCommand(KeyCommands command, bool forZone) = 0;
    /// Voices sounding in each zone as the edit screen last counted them (only zones with at
    /// least one are listed); null without an edit screen.
    virtual const std::map<messaging::client::WireZoneAddress, std::uint64_t>*
    playingZones() const = 0;

    /// The processor slot last copied or cut, shared by every processor pane; null before.
    std::shared_ptr<const edit_screen::ProcessorStorage> processorClipboard;

  protected:
    /// Calls `f` on each listener, in the order they registered.
    template <typename F> void callListeners(F&& f)
    {
        const auto registered = listeners;
        for (auto* listener : registered)
            if (std::find(listeners.begin(), listeners.end(), listener) != listeners.end())
                f(*listener);
    }

  private:
    std::vector<Listener*> listeners;
};
} // namespace klvn::ui::app

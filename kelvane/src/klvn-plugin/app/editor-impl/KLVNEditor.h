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
 * The natural size is 1286 x 816 at zoom factor 1; the zoom factor scales the whole editor.
 * The screens are not built yet: the model holds what they will show.
 *
 * Threads: construction, destruction and every member on the user-interface thread (the host's
 * main thread); the receiver on the serialization thread.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <clap/host.h>
#include <clap/id.h>

#include "EditorModel.h"
#include "KeyBindings.h"
#include "EditorSends.h"
#include "InboundQueue.h"
#include "KLVNEditorResponseHandlers.h"
#include "ThemeApplier.h"
#include "nxa/jucegui/style/LookAndFeelManager.h"

namespace klvn::messaging
{
class MessageController;
}
namespace klvn::infrastructure
{
class DefaultsProvider;
enum class DefaultKeys : std::int32_t;
} // namespace klvn::infrastructure

namespace klvn::ui::app
{
class KLVNEditor : public juce::Component, private EditorActions, private juce::ComponentListener
{
  public:
    static constexpr int naturalWidth{1286};
    static constexpr int naturalHeight{816};

    /// Registers the editor as the controller's client. `defaults` may be null (no user
    /// directory yet); the zoom factor then starts at 1. Both must outlive the editor.
    KLVNEditor(messaging::MessageController& controller,
               infrastructure::DefaultsProvider* defaults);
    /// Unregisters from the controller; no message reaches the editor afterwards.
    ~KLVNEditor() override;

    /// Stores the factor (> 0), scales the editor uniformly by it, stores the user default
    /// "zoomLevel" as factor x 100 and calls `zoomChangedCallback` with it when one is installed.
    void setZoomFactor(float factor);

    /// Fills the right-click menu of a continuous control: the editor's own items, then, when the
    /// control carries a CLAP parameter id, the host's items for that parameter.
    void popupMenuForContinuous(juce::PopupMenu& menu, std::optional<clap_id> parameterId);

    /// Engine messages taken off the editor's queue on the user-interface thread so far.
    std::uint64_t inboundMessagesHandled() const noexcept { return inbox.handled(); }
    /// Of those, the ones logged and dropped as malformed.
    std::uint64_t inboundMessagesDropped() const noexcept { return responder.droppedMessages; }

    /// Shows screen 0 play, 1 edit or 2 mixer and mirrors "main_screen" to the engine (any other
    /// number changes no screen and mirrors an empty value).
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

    /// Hosts an overlay over the whole editor; hiding it closes it (it is destroyed 1 ms later,
    /// unless the editor went first).
    void displayModalOverlay(std::unique_ptr<juce::Component> overlay);
    std::size_t modalOverlayCount() const noexcept { return overlays.size(); }

    void parentHierarchyChanged() override;

    /// The posted call's work: handles every queued engine message in arrival order.
    void drainInbox() { inbox.drain(); }

    /// The tuning menu (with its "Tuning" title when asked) and the MIDI channel usage and MPE
    /// menu, appended to a menu the caller owns and shows.
    void addTuningMenu(juce::PopupMenu& menu, bool withTitle);
    void addOmniFlavorMenu(juce::PopupMenu& menu);
    /// Sets one member of every part configuration the engine has sent and sends each (121).
    void setAllPartsConfigurationMember(const char* key, std::int32_t value);
    void toggleMpeTuningAwareness();
    /// Message 96 with the scale and keyboard-mapping texts, unparsed.
    void sendSclKbm(const std::string& scl, const std::string& kbm);
    /// Stores the channel usage new instances start with.
    void setOmniFlavorDefault(std::int32_t flavour);
    /// The UI behaviour menu: themes, theme files, knob bodies, note-name octave, renderer.
    void addUIThemesMenu(juce::PopupMenu& menu, bool withTitle);
    void applyBuiltInTheme(std::int32_t id);
    /// Applies a theme file; one that cannot be read or parsed keeps the theme in use and opens
    /// the alert "Theme Not Loaded".
    bool loadColormapFromFile(const std::filesystem::path& path);
    /// Writes the theme in use (".kltheme" appended unless it ends so); a failed write opens
    /// the alert "Theme Not Saved" and leaves the user defaults as they were.
    bool saveThemeToFile(std::filesystem::path path);
    void promptForSaveTheme();
    void promptForLoadTheme();
    std::filesystem::path themesFolder() const;
    /// The one file dialog that menus open; each prompt replaces it.
    std::unique_ptr<juce::FileChooser> fileChooser;

    /// Whether an MTS-ESP tuning source was connected when last looked at.
    bool mtsEspSourceFound{false};

    EditorModel model;
    EditorSends sends;
    /// The editor's own style sheet (never one shared with another editor), filled by the
    /// theme applier from the active colour map and installed on the editor's whole tree.
    std::shared_ptr<nxa::jucegui::style::StyleSheetBuiltInImpl> styleSheet;
    std::unique_ptr<theme::ThemeApplier> themeApplier;
    /// JUCE's own parts (popup menus, tabs) drawn from the sheet, with the embedded Inter as
    /// their default typeface.
    std::unique_ptr<nxa::jucegui::style::LookAndFeelManager> lookAndFeel;
    /// Makes `map` the active colour map (knob bodies as the user default says), rewrites the
    /// sheet from it and installs the sheet again so that every widget repaints.
    void installColorMap(std::unique_ptr<theme::ColorMap> map);
    /// Installs the sheet again on the editor's tree and its look-and-feel, after a change.
    void restyle();
    /// The theme the user defaults name: a built-in one, or the theme file; a file that is
    /// missing or not a theme gives the default theme and leaves the defaults as they are.
    void resetColorsFromUserPreferences();
    /// A theme file's text; nothing when it is missing, unreadable or larger than a theme.
    static std::optional<std::string> readThemeFile(const std::filesystem::path& path);
    std::unique_ptr<KeyBindings> keyBindings;
    /// Shows a file in the system's file browser; tests replace it (empty: JUCE's reveal).
    std::function<void(const std::string&)> revealSeam;

    void paint(juce::Graphics& g) override;

    /// 1 stands for the natural size.
    float zoomFactor{1.0f};
    /// Called with the new zoom factor; empty until the editor window installs it.
    std::function<void(float)> zoomChangedCallback;
    /// The CLAP host record, null until the editor window sets it; used only for host context
    /// menus.
    const clap_host_t* pluginHost{nullptr};

  private:
    // Responses that need the window.
    void setOmniFlavorFromEngine(std::int32_t flavour) override { setOmniFlavor(flavour, true); }
    void loadColormapFromDefaults() override { resetColorsFromUserPreferences(); }
    bool installEditedColormap(const std::string& text) override;
    bool pathExists(const std::string& path) override;
    void revealPath(const std::string& path) override;
    void repaintEditor() override { repaint(); }

    void componentVisibilityChanged(juce::Component& c) override;
    std::int32_t userDefault(infrastructure::DefaultKeys key, std::int32_t fallback) const;

    messaging::MessageController& controller;
    infrastructure::DefaultsProvider* defaults{nullptr};
    EditorResponder responder{model, *this};
    InboundQueue inbox;
    std::vector<std::unique_ptr<juce::Component>> overlays;
    /// The zoom last written to the user defaults, so that an unchanged zoom is not rewritten.
    std::int32_t storedZoomPercent{-1};
};
} // namespace klvn::ui::app

/*
 * klvn::ui::app::play_screen::PlayScreen: the performance view (main screen 0, "PLAY").
 *
 * One row per active part, in part order without gaps, in a vertically scrolling panel titled
 * "PARTS": the part's card and its 16 macro editors; the sample browser at the right edge. The
 * expanded display gives each row 176 pixels and all 16 macros in two rows of eight; the
 * compressed one 88 pixels and eight macros at a time, with a switch between macros 1-8 and
 * 9-16. The display is the user default `playModeExpanded` (1 expanded, the default), read again
 * whenever the screen becomes visible. The screen holds no engine data: rows read the editor's
 * copies, and cards and macro editors send their own edits.
 *
 * Of the editor it takes the data, look, menus and lent roles (EditorRoles.h); its browser pane
 * uses the dialogs role too when it is given.
 *
 * Threads: the user-interface thread only.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

#include "browser-ui/BrowserPane.h"
#include "editor-services/HasEditor.h"
#include "play-screen/PlayScreenPanes.h"
#include "nxa/jucegui/components/MultiSwitch.h"
#include "nxa/jucegui/components/NamedPanel.h"

namespace klvn::ui::app::play_screen
{
class PlayScreen;

/// The scrolled content: the rows, with each card outlined (the selected part's in full accent).
struct ViewportComponent : juce::Component, HasEditor
{
    ViewportComponent(const EditorRoles* e, PlayScreen& screen) : HasEditor(e), playScreen(&screen)
    {
    }
    void paintOverChildren(juce::Graphics& g) override;
    PlayScreen* playScreen;
};

class PlayScreen : public juce::Component, public HasEditor
{
  public:
    static constexpr int numParts{16};
    static constexpr int numMacros{16};
    static constexpr int expandedRowHeight{176};
    static constexpr int compressedRowHeight{88};
    static constexpr int browserWidth{196};

    explicit PlayScreen(const EditorRoles* e);
    ~PlayScreen() override;

    void visibilityChanged() override;
    void resized() override;
    /// Shows the rows of the active parts in the current display.
    void rebuildVisibility();
    /// A part's configuration or names changed.
    void onPartsChanged();
    /// The parts panel's menu: "Expanded Display" and "Compressed Display".
    juce::PopupMenu menu();
    void showMenu();
    /// Stores the display in the user defaults and shows it.
    void setExpanded(bool expanded);

    bool isExpanded() const { return expanded; }
    bool isPartActive(int part) const;
    int rowHeight() const { return expanded ? expandedRowHeight : compressedRowHeight; }

    /// The data behind a part's page switch: 0 macros 1-8, 1 macros 9-16.
    struct BankSwitchData;

    std::array<std::array<std::unique_ptr<SingleMacroEditor>, numMacros>, numParts> macroEditors;
    std::array<std::unique_ptr<PartSidebarCard>, numParts> partCards;
    std::unique_ptr<juce::Viewport> viewport;
    std::unique_ptr<ViewportComponent> viewportComponent;
    std::array<std::unique_ptr<BankSwitchData>, numParts> pageSwitchData;
    std::array<std::unique_ptr<nxa::jucegui::components::MultiSwitch>, numParts> pageSwitches;
    std::array<bool, numParts> secondBank{};
    std::unique_ptr<nxa::jucegui::components::NamedPanel> partsPanel;
    std::unique_ptr<browser_ui::BrowserPane> browser;

  private:
    bool readExpandedDefault() const;
    bool expanded{true};
};
} // namespace klvn::ui::app::play_screen

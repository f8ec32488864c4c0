/*
 * klvn::ui::app::EditorDialogs: what the editor shows its screens' and panes' questions and
 * answers in (the dialogs role of EditorRoles.h): error alerts, prompts and modal overlays over
 * the whole editor, the file dialogs, the user's patch folder, and the system's browser and file
 * browser (which tests replace).
 *
 * Ownership: an overlay handed over is owned here until it closes; the file dialog is owned by
 * the slot it is opened in.
 *
 * Threads: every member on the user-interface thread (the host's main thread).
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace klvn::ui::app
{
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

class EditorDialogs
{
  public:
    virtual ~EditorDialogs();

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
};
} // namespace klvn::ui::app

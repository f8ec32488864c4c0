#include "KLVNEditor.h"

#include <cmath>
#include <filesystem>
#include <thread>

#include "LayoutAssets.h"
#include "infrastructure/DefaultsProvider.h"
#include "messaging/MessageController.h"
#include "nxa/clap_juce_shim/HostContextMenu.h"
#include "nxa/jucegui/style/StyledComponent.h"

namespace klvn::ui::app
{
namespace
{
// A stored zoom outside this range is a damaged file, not a user's choice.
constexpr float smallestZoom{0.25f};
constexpr float largestZoom{4.0f};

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

KLVNEditor::KLVNEditor(messaging::MessageController& c, infrastructure::DefaultsProvider* d)
    : juce::Component("KLVNEditor"), sends(c), controller(c), defaults(d),
      inbox([](std::function<void()> call) { juce::MessageManager::callAsync(std::move(call)); },
            [this](const std::string& message) { dispatchInboundMessage(message, responder); })
{
    controller.addClientThread(std::this_thread::get_id());
    zoomFactor = zoomFromDefaults(defaults);
    setSize(naturalWidth, naturalHeight);
    setWantsKeyboardFocus(true);
    keyBindings = std::make_unique<KeyBindings>(defaults ? defaults->defaultsFile().parent_path()
                                                         : std::filesystem::path{});
    keyBindings->onSaveFailed = [this](const std::string& title, const std::string& message)
    { model.displayError(title, message); };
    // The style sheet before the theme: the widgets' classes declared, then this editor's own
    // empty sheet installed, then filled from the theme the user defaults name.
    nxa::jucegui::style::StyleSheet::initializeStyleSheets([] {});
    styleSheet = std::make_shared<nxa::jucegui::style::StyleSheetBuiltInImpl>();
    nxa::jucegui::style::installStyle(*this, styleSheet);
    lookAndFeel = std::make_unique<nxa::jucegui::style::LookAndFeelManager>(*this);
    lookAndFeel->lookAndFeel->setDefaultSansSerifTypeface(
        nxa::jucegui::style::embeddedTypeface("Inter", std::string("Regular")));
    themeApplier = std::make_unique<theme::ThemeApplier>(&loadLayoutAsset);
    resetColorsFromUserPreferences();
    // Last: from here on engine messages arrive. The queue's liveness was made above, on this
    // thread; the serialization thread only copies a weak reference to it and never builds one
    // of a component's (which JUCE makes lazily and not thread-safely).
    controller.registerClient(inbox.receiver());
}

KLVNEditor::~KLVNEditor()
{
    controller.unregisterClient();
    inbox.close();
    for (auto& o : overlays)
        o->removeComponentListener(this);
}

void KLVNEditor::setActiveScreen(std::int32_t screen)
{
    if (screen >= 0 && screen <= 2)
        model.activeScreen = screen;
    sends.setTabSelection(model.copies, "main_screen", mainScreenValue(screen));
    repaint();
}

void KLVNEditor::setOmniFlavor(std::int32_t flavour, bool fromEngine)
{
    model.copies.omniFlavor = flavour;
    static constexpr const char* labels[] = {"OMNI", "MPE", "Ch/Oct"};
    model.panes.channelUseLabel = flavour >= 0 && flavour <= 2 ? labels[flavour] : "";
    if (!fromEngine)
        sends.applyOmniFlavor(flavour);
    repaint();
}

bool KLVNEditor::handleKeyCommand(KeyCommands command)
{
    auto& p = model.panes;
    const auto showEditScreenTab = [&](std::int32_t tab)
    {
        setActiveScreen(1);
        p.sidebarTab = tab;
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
        return true;
    case KeyCommands::showTuningEditor:
        p.tuningScreenVisible = true;
        p.tuningScreenTexts = {model.copies.sclText, model.copies.kbmText};
        p.aboutVisible = p.logVisible = p.welcomeVisible = false;
        return true;
    case KeyCommands::showLog:
        p.logVisible = true;
        p.aboutVisible = p.welcomeVisible = false;
        return true;
    case KeyCommands::showAbout:
        p.aboutVisible = true;
        p.logVisible = p.welcomeVisible = false;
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
            p.sidebarTab = p.sidebarTab == 2 ? 1 : 2;
        else
            showEditScreenTab(2);
        return true;
    default:
        return false;
    }
}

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

void KLVNEditor::displayModalOverlay(std::unique_ptr<juce::Component> overlay)
{
    if (!overlay)
        return;
    overlay->addComponentListener(this);
    overlay->setBounds(getLocalBounds());
    addAndMakeVisible(*overlay);
    overlay->toFront(true);
    overlays.push_back(std::move(overlay));
}

void KLVNEditor::componentVisibilityChanged(juce::Component& c)
{
    if (c.isVisible())
        return;
    // Destroyed a moment later, outside the callback that hid it. Either the editor or the
    // overlay may be gone by then: the removal then does nothing.
    juce::Timer::callAfterDelay(1,
                                [editor = juce::Component::SafePointer<KLVNEditor>(this),
                                 target = juce::Component::SafePointer<juce::Component>(&c)]
                                {
                                    if (!editor || !target || target->isVisible())
                                        return;
                                    auto& list = editor->overlays;
                                    for (auto it = list.begin(); it != list.end(); ++it)
                                        if (it->get() == target.getComponent())
                                        {
                                            (*it)->removeComponentListener(editor.getComponent());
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

bool KLVNEditor::installEditedColormap(const std::string& text)
{
    // Theme text from the host project is untrusted: a text that is no theme keeps the colour
    // map in use and says so.
    auto reading = theme::jsonToColormap(text);
    if (!reading.map)
    {
        model.displayError("Theme Not Loaded", "The project's theme could not be read (" +
                                                   reading.error + "). The theme in use stays.");
        return false;
    }
    reading.map->id = theme::ColorMap::custom;
    installColorMap(std::move(reading.map));
    return true;
}

bool KLVNEditor::pathExists(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::path(path), ec);
}

void KLVNEditor::revealPath(const std::string& path)
{
    if (revealSeam)
        revealSeam(path);
    else
        juce::File(juce::String(path)).revealToUser();
}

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

void KLVNEditor::popupMenuForContinuous(juce::PopupMenu& menu, std::optional<clap_id> parameterId)
{
    if (parameterId)
        nxa::clap_juce_shim::populateMenuFromHost(menu, *parameterId, pluginHost);
}

void KLVNEditor::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff202428));
}
} // namespace klvn::ui::app

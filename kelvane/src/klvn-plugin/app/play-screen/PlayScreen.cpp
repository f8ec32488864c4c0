/*
 * Lays out one row for each active part and decides which cards, macro editors and page switches
 * show. The row widgets for all 16 parts are built once, hidden, in the constructor; afterwards
 * only their visibility and bounds change. Part changes, display changes and page switches go
 * through rebuildVisibility, which calls resized while the screen is visible. Both resized and
 * paintOverChildren number the rows with an index that skips inactive parts, and the two must
 * agree or the outlines would leave their cards.
 */
#include "play-screen/PlayScreen.h"

#include <algorithm>
#include <functional>

#include "theme/ColorMap.h"
#include "editor-services/EditorData.h"
#include "editor-services/EditorLook.h"
#include "editor-services/EditorMenus.h"
#include "editor-services/LentServices.h"
#include "infrastructure/DefaultsProvider.h"
#include "nxa/jucegui/data/Discrete.h"

namespace klvn::ui::app::play_screen
{
namespace
{
constexpr int cardWidth{172};
constexpr int macroLeft{185};
constexpr int macroWidth{86};
constexpr int macroHeight{82};
// With a height of 82, the first macro row covers 3 to 85 and the second 91 to 173, so both fit in
// an expanded row of 176.
constexpr int secondMacroRowOffset{91};
constexpr int pageSwitchSize{32};
// The rows' scroll bar, as thin as the widget library's.
constexpr int partsScrollBarThickness{6};
} // namespace

// Holds a reference to the screen's secondBank entry, so a switch and the screen share one flag. A
// change from the widget also runs the callback, which rebuilds the rows; a change from the model
// only stores the flag.
struct PlayScreen::BankSwitchData : nxa::jucegui::data::Discrete
{
    BankSwitchData(bool& f, std::function<void()> changed) : flag(f), onChanged(std::move(changed))
    {
    }
    std::string getLabel() const override { return "Macro Page"; }
    int getValue() const override { return flag ? 1 : 0; }
    void setValueFromGUI(const int& v) override
    {
        flag = v != 0;
        onChanged();
    }
    void setValueFromModel(const int& v) override { flag = v != 0; }
    std::string valueToString(int v) const override { return v ? "9-16" : "1-8"; }
    bool& flag;
    std::function<void()> onChanged;
};

void ViewportComponent::paintOverChildren(juce::Graphics& g)
{
    const int r = playScreen ? playScreen->rowHeight() : 0;
    const auto& colors = editor->look->themeApplier->colorMap();
    // Counts active parts only, so an outline lands on row k and not on the part's number: with
    // parts 0 and 5 active, part 5 is drawn as row 1.
    int k = 0;
    for (int part = 0; part < PlayScreen::numParts; ++part)
    {
        if (!playScreen || !playScreen->isPartActive(part))
            continue;
        const bool selected = part == editor->data->model.copies.selectedPart;
        const auto c = colors.get(theme::ColorMap::accent_1a, selected ? 1.0f : 0.34f);
        juce::Graphics::ScopedSaveState save(g);
        // Cuts everything right of x = 170 out of the clip, so the rounded outline encloses the
        // card and not the macros. The saved state restores the clip before the next row.
        g.excludeClipRegion({170, k * r - 1, std::max(getWidth() - 168, 0), std::max(r, 2) + 2});
        g.setColour(juce::Colour(c.argb()));
        g.drawRoundedRectangle(
            juce::Rectangle<int>(0, k * r + 1, getWidth(), std::max(r, 2) - 2).toFloat(), 2.0f,
            1.0f);
        ++k;
    }
}

PlayScreen::PlayScreen(const EditorRoles* e) : juce::Component("PlayScreen"), HasEditor(e)
{
    browser = std::make_unique<browser_ui::BrowserPane>(e);
    addAndMakeVisible(*browser);
    partsPanel = std::make_unique<nxa::jucegui::components::NamedPanel>("PARTS");
    partsPanel->hasHamburger = true;
    partsPanel->onHamburger = [w = juce::Component::SafePointer(this)]
    {
        if (w)
            w->showMenu();
    };
    addAndMakeVisible(*partsPanel);
    viewport = std::make_unique<juce::Viewport>("Parts");
    viewport->setScrollBarThickness(partsScrollBarThickness);
    viewport->setScrollBarsShown(true, false);
    viewportComponent = std::make_unique<ViewportComponent>(e, *this);
    for (int p = 0; p < numParts; ++p)
    {
        const auto i = static_cast<std::size_t>(p);
        partCards[i] = std::make_unique<PartSidebarCard>(p, e);
        // Added without being shown; rebuildVisibility decides later which of these children
        // appear.
        viewportComponent->addChildComponent(*partCards[i]);
        secondBank[i] = false;
        pageSwitches[i] = std::make_unique<nxa::jucegui::components::MultiSwitch>(
            nxa::jucegui::components::MultiSwitch::VERTICAL);
        viewportComponent->addChildComponent(*pageSwitches[i]);
        // The callback may hold a plain this because the screen owns the data. pageSwitches is
        // declared after pageSwitchData, so each switch is destroyed before the data it is
        // attached to.
        pageSwitchData[i] =
            std::make_unique<BankSwitchData>(secondBank[i], [this] { rebuildVisibility(); });
        pageSwitches[i]->attachDataSource(pageSwitchData[i].get());
    }
    for (int p = 0; p < numParts; ++p)
        for (int m = 0; m < numMacros; ++m)
        {
            auto& editorOfMacro =
                macroEditors[static_cast<std::size_t>(p)][static_cast<std::size_t>(m)];
            editorOfMacro = std::make_unique<SingleMacroEditor>(e, p, m, true);
            viewportComponent->addChildComponent(*editorOfMacro);
        }
    // False leaves ownership with viewportComponent, so the viewport does not delete the content.
    viewport->setViewedComponent(viewportComponent.get(), false);
    partsPanel->addAndMakeVisible(*viewport);
    expanded = readExpandedDefault();
    rebuildVisibility();
}

PlayScreen::~PlayScreen()
{
    // viewportComponent is declared after viewport and therefore destroyed first; detaching it
    // here means the viewport has let go of it by then.
    if (viewport)
        viewport->setViewedComponent(nullptr, false);
}

bool PlayScreen::readExpandedDefault() const
{
    auto* defaults = editor->lent->userDefaults();
    if (!defaults)
        return true;
    return defaults->getUserDefaultValue(infrastructure::DefaultKeys::playModeExpanded, 1, false) !=
           0;
}

bool PlayScreen::isPartActive(int part) const
{
    if (part < 0 || part >= numParts)
        return false;
    const auto& config =
        editor->data->model.copies.partConfigurations[static_cast<std::size_t>(part)].value;
    // A missing "a" or one that is not a boolean counts as inactive.
    const auto* active = config.find("a");
    return active && active->is_boolean() && active->get_boolean();
}

void PlayScreen::rebuildVisibility()
{
    for (int p = 0; p < numParts; ++p)
    {
        const auto i = static_cast<std::size_t>(p);
        const bool active = isPartActive(p);
        const bool page = secondBank[i];
        pageSwitches[i]->setVisible(!expanded && active);
        for (int m = 0; m < numMacros; ++m)
        {
            // Expanded shows all 16 macros of an active part. Compressed shows the half chosen by
            // the page: on page 1, macro index 9 shows and index 3 is hidden.
            const bool shown = expanded ? active : active && (m < 8 ? !page : page);
            macroEditors[i][static_cast<std::size_t>(m)]->setVisible(shown);
        }
        auto& card = *partCards[i];
        card.setShowDescription(expanded);
        card.setVisible(active);
    }
    // A hidden screen skips the layout here; visibilityChanged comes back through this method when
    // it is shown.
    if (isVisible())
        resized();
}

void PlayScreen::resized()
{
    const int w = getWidth(), h = getHeight();
    browser->setBounds(w - browserWidth, 0, browserWidth, h);
    partsPanel->setBounds(getLocalBounds().withWidth(std::max(w - browserWidth, 0)));
    const auto content = partsPanel->getContentArea();
    viewport->setBounds(content.withTrimmedLeft(std::min(3, content.getWidth())));
    const int v = viewport->getWidth() - viewport->getScrollBarThickness();
    const int r = rowHeight();
    int activeCount = 0;
    for (int p = 0; p < numParts; ++p)
        activeCount += isPartActive(p) ? 1 : 0;
    viewportComponent->setBounds(0, 0, std::max(v - 2, 0), r * activeCount);
    // The compressed display reserves 22 more pixels for the page switch. With v = 994 the pitch
    // is 805 / 8 = 100 expanded and 783 / 8 = 97 compressed; there the last macro ends at 185 + 7
    // * 97 + 86 = 950, left of the switch at 955.
    const int columnPitch = (expanded ? v - 189 : v - 211) / 8;
    int k = 0;
    for (int p = 0; p < numParts; ++p)
    {
        if (!isPartActive(p))
            continue;
        const auto i = static_cast<std::size_t>(p);
        const int y = k * r;
        partCards[i]->setBounds(0, y, cardWidth, r);
        for (int m = 0; m < numMacros; ++m)
        {
            const int column = m % 8;
            // Index 11 sits in column 3 of the second row when expanded. Compressed, it takes the
            // same place as index 3, which works because only one of the two pages is visible.
            const int top = m >= 8 && expanded ? y + secondMacroRowOffset : y + 3;
            macroEditors[i][static_cast<std::size_t>(m)]->setBounds(
                macroLeft + column * columnPitch, top, macroWidth, macroHeight);
        }
        if (!expanded)
            pageSwitches[i]->setBounds(viewportComponent->getWidth() - 37, y + 28, pageSwitchSize,
                                       pageSwitchSize);
        ++k;
    }
}

void PlayScreen::visibilityChanged()
{
    if (!isVisible())
        return;
    // Brings the macro editors up to date with the editor's data before they are seen again.
    for (auto& part : macroEditors)
        for (auto& m : part)
            m->updateFromEditorData();
    expanded = readExpandedDefault();
    rebuildVisibility();
    repaint();
}

void PlayScreen::onPartsChanged()
{
    rebuildVisibility();
    // Lays the rows out even while the screen is hidden, when rebuildVisibility leaves that out.
    resized();
}

void PlayScreen::setExpanded(bool e)
{
    // Without a defaults store the choice lasts until the screen next becomes visible, because
    // readExpandedDefault then answers true.
    if (auto* defaults = editor->lent->userDefaults())
        defaults->updateUserDefaultValue(infrastructure::DefaultKeys::playModeExpanded, e ? 1 : 0);
    expanded = e;
    rebuildVisibility();
}

juce::PopupMenu PlayScreen::menu()
{
    juce::PopupMenu m;
    m.addSectionHeader("Play Screen");
    m.addSeparator();
    // The menu is shown asynchronously and may outlive the screen, so each action checks a
    // SafePointer first.
    const auto choose = [w = juce::Component::SafePointer(this)](bool e)
    {
        return [w, e]
        {
            if (w)
                w->setExpanded(e);
        };
    };
    m.addItem("Expanded Display", true, expanded, choose(true));
    m.addItem("Compressed Display", true, !expanded, choose(false));
    return m;
}

void PlayScreen::showMenu()
{
    menu().showMenuAsync(editor->menus->defaultPopupMenuOptions());
}
} // namespace klvn::ui::app::play_screen

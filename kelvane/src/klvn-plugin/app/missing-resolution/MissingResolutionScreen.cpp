/*
 * Shows the missing samples as rows in a panel over the editor and sends the user's replacements
 * to the engine. A row knows just its index; a click on its button passes that to the screen,
 * which copies the item, opens a file dialog and, once a file is chosen, finds the item again in
 * the list of that moment. The chosen file goes out first, then its siblings in a second message
 * if the toggle is on. Nothing here removes a resolved item: the rows change when a new list is
 * set.
 */
#include "missing-resolution/MissingResolutionScreen.h"

#include <algorithm>
#include <string>
#include <utility>

#include <tao/json/value.hpp>

#include "editor-shared/FileNames.h"
#include "editor-services/ReadableColour.h"
#include "editor-responses/EditorSends.h"
#include "editor-services/EditorData.h"
#include "editor-services/EditorDialogs.h"
#include "editor-services/EditorLook.h"
#include "nxa/jucegui/style/StyledComponent.h"
#include "utils/Logging.h"

namespace klvn::ui::app::missing_resolution
{
namespace
{
using theme::ColorMap;
constexpr int rowPitch{42};
constexpr int rowHeight{40};
constexpr int stripHeight{22};

juce::String display(const std::filesystem::path& p)
{
    // The text is UTF-8, which juce::String must be told, since its plain char constructor is
    // meant for ASCII.
    return juce::String::fromUTF8(shared::utf8Text(p).c_str());
}
} // namespace

WorkItemLineItem::WorkItemLineItem(MissingResolutionScreen& s, std::int32_t i)
    : HasEditor(s.editor), screen(s), index(i)
{
    resolveButton = std::make_unique<nxa::jucegui::components::TextPushButton>();
    resolveButton->setLabel("Resolve");
    // The weak pointer turns a click that arrives after the row is gone into a no-op.
    resolveButton->onClick = [safe = juce::Component::SafePointer<WorkItemLineItem>(this)]
    {
        if (safe)
            safe->screen.resolveItem(safe->index);
    };
    addAndMakeVisible(*resolveButton);
}

void WorkItemLineItem::resized()
{
    // A row 500 wide and 40 high puts the button at x 402, y 2, 96 wide and 22 high. Below a width
    // of 100 the trim is held at zero, as a negative one would widen the area.
    resolveButton->setBounds(
        getLocalBounds().reduced(2).withTrimmedLeft(std::max(getWidth() - 100, 0)).withHeight(22));
}

void WorkItemLineItem::paint(juce::Graphics& g)
{
    if (!editor)
        return;
    const auto w = getWidth();
    const auto h = getHeight();
    g.setColour(editor->look->themeColor(ColorMap::grid_primary));
    g.drawHorizontalLine(h - 1, 5.f, static_cast<float>(w - 5));
    // The path is read from the screen's current list at each paint, so an index the list no
    // longer covers leaves just the separator line.
    if (index < 0 || static_cast<std::size_t>(index) >= screen.workItems.size())
        return;
    const auto path = workItemPath(screen.workItems[static_cast<std::size_t>(index)]);
    const auto area = getLocalBounds().reduced(2);
    g.setColour(editor->look->themeColor(ColorMap::generic_content_high));
    g.setFont(nxa::jucegui::style::toJuceFont(theme::ThemeApplier::interMediumFor(12)));
    g.drawText(display(path.parent_path()), area, juce::Justification::topLeft, true);
    // The file name in the theme's brightest content colour, unless the theme gives it the
    // panel's own (KL1's is #E9E9E9 on a pale grey panel): then in the folder's colour.
    g.setColour(shared::readableOn(editor->look->themeColor(ColorMap::bg_2),
                                   editor->look->themeColor(ColorMap::generic_content_highest),
                                   editor->look->themeColor(ColorMap::generic_content_high)));
    g.setFont(nxa::jucegui::style::toJuceFont(theme::ThemeApplier::interMediumFor(18)));
    g.drawText(display(path.filename()), area, juce::Justification::bottomLeft, true);
}

Contents::Contents(MissingResolutionScreen& s, const EditorRoles* e) : HasEditor(e), screen(s)
{
    okButton = std::make_unique<nxa::jucegui::components::TextPushButton>();
    okButton->setLabel("OK");
    okButton->onClick = [safe = juce::Component::SafePointer<MissingResolutionScreen>(&s)]
    {
        if (safe)
            safe->setVisible(false);
    };
    addAndMakeVisible(*okButton);

    viewport = std::make_unique<nxa::jucegui::components::Viewport>();
    listContents = std::make_unique<juce::Component>();
    viewport->setViewedComponent(listContents.get(), false);
    addAndMakeVisible(*viewport);

    autoResolveLabel = std::make_unique<nxa::jucegui::components::Label>();
    autoResolveLabel->setText("Auto-Resolve Siblings");
    addAndMakeVisible(*autoResolveLabel);

    autoResolveToggle = std::make_unique<std::remove_reference_t<decltype(*autoResolveToggle)>>(
        autoResolveSiblings, "Auto-Resolve Siblings");
    autoResolveToggle->widget->drawMode = nxa::jucegui::components::ToggleButton::FILLED;
    addAndMakeVisible(*autoResolveToggle->widget);

    // This has to come last: it ends in a layout pass that dereferences the button, viewport,
    // label and toggle made above.
    rebuild();
}

Contents::~Contents()
{
    // The viewport does not own the rows' parent.
    viewport->setViewedComponent(nullptr, false);
}

void Contents::rebuild()
{
    // Rows keep the index they were built with, so a changed list gets new rows instead of updated
    // ones. The old rows leave their parent before they are destroyed.
    listContents->removeAllChildren();
    lineItems.clear();
    for (std::size_t i = 0; i < screen.workItems.size(); ++i)
    {
        auto row = std::make_unique<WorkItemLineItem>(screen, static_cast<std::int32_t>(i));
        listContents->addAndMakeVisible(*row);
        lineItems.push_back(std::move(row));
    }
    // Called directly because a different number of rows does not change this component's own
    // size, so JUCE would not trigger a layout.
    resized();
}

void Contents::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    okButton->setBounds(w - 100, h - stripHeight, 100, stripHeight);
    autoResolveLabel->setBounds(0, h - stripHeight, 125, stripHeight);
    autoResolveToggle->widget->setBounds(129, h - 20, 18, 18);
    // The 25 pixels kept free hold the 22 pixel bottom strip and a gap of 3: at height 300 the
    // list ends at 275 and the strip starts at 278.
    viewport->setBounds(0, 0, std::max(w, 0), std::max(h - 25, 0));
    const auto listWidth = std::max(viewport->getWidth() - 5, 0);
    // Three rows give a height of 126, with tops at 0, 42 and 84; each row is 40 high, which
    // leaves 2 pixels between neighbours.
    listContents->setBounds(0, 0, listWidth, rowPitch * static_cast<int>(lineItems.size()));
    for (std::size_t i = 0; i < lineItems.size(); ++i)
        lineItems[i]->setBounds(0, rowPitch * static_cast<int>(i), listWidth, rowHeight);
}

MissingResolutionScreen::MissingResolutionScreen(const EditorRoles* e) : HasEditor(e)
{
    namedPanel =
        std::make_unique<nxa::jucegui::components::NamedPanel>("Missing Sample Resolution");
    addAndMakeVisible(*namedPanel);
    namedPanel->setContentAreaComponent(std::make_unique<Contents>(*this, e));
    if (namedPanel->isVisible())
        namedPanel->resized();
}

MissingResolutionScreen::~MissingResolutionScreen() = default;

Contents* MissingResolutionScreen::contents() const
{
    // The panel owns the content. The cast gives null when the panel holds none or another type,
    // so callers check the result.
    return dynamic_cast<Contents*>(namedPanel->contentAreaComp.get());
}

void MissingResolutionScreen::setWorkItems(const std::vector<WorkItem>& items)
{
    // Passing the screen's own list skips the copy and just rebuilds the rows. The list must be in
    // place before the rebuild, which takes its row count from it.
    if (&items != &workItems)
        workItems = items;
    if (auto* c = contents())
        c->rebuild();
    repaint();
}

void MissingResolutionScreen::resolveItem(std::int32_t index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= workItems.size())
        return;
    // The dialog resolves the item it was opened for, wherever the list has it by then.
    const auto item = workItems[static_cast<std::size_t>(index)];
    const auto title = "Resolve sample " + shared::utf8Text(workItemPath(item).filename());
    if (!editor)
        return;
    editor->dialogs->launchFileChooser(
        fileChooser,
        {title,
         {},
         "",
         juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles},
        [safe = juce::Component::SafePointer<MissingResolutionScreen>(this),
         item](std::vector<std::filesystem::path> chosen)
        {
            // A result with no file or with several changes nothing, and neither does one that
            // arrives after the screen is destroyed.
            if (safe && chosen.size() == 1)
                safe->applyChosenFile(item, chosen.front());
        });
}

void MissingResolutionScreen::applyChosenFile(const WorkItem& item,
                                              const std::filesystem::path& chosen)
{
    if (!editor)
        return;
    const auto at = findWorkItem(workItems, item);
    if (!at)
    {
        KLVN_LOG_WARNING("Missing sample " + shared::utf8Text(workItemPath(item)) +
                         " is no longer listed; its resolution is dropped");
        return;
    }
    // The list's present entry is sent, not the copy the dialog kept: the two agree in id and
    // path, but their other members may differ.
    const auto& resolved = workItems[*at];
    // The siblings are worked out before anything is sent and hold their own copies of the items,
    // so they do not depend on the list staying as it is during the sends.
    const auto siblings = findSiblings(workItems, resolved, chosen);
    editor->data->sends.send(messaging::client::ClientToEngineMessageId::ApplyMissingResolution,
                             resolutionPayload({resolved, chosen}));
    const auto* c = contents();
    if (!siblings.empty() && c && c->autoResolveSiblings)
        resolveSiblings(siblings);
}

void MissingResolutionScreen::resolveSiblings(const std::vector<Resolution>& siblings)
{
    if (!editor)
        return;
    auto pairs = tao::json::value::array({});
    // All siblings travel in one message, so four of them make one array of four pairs.
    for (const auto& s : siblings)
        pairs.push_back(resolutionPayload(s));
    editor->data->sends.send(messaging::client::ClientToEngineMessageId::ApplyMissingResolutions,
                             pairs);
}

void MissingResolutionScreen::resized()
{
    const auto b = getLocalBounds();
    // A screen of 1000 by 700 gives a panel of 800 by 540 at (100, 80); one too small for the
    // margins gives an empty panel, not a negative size.
    namedPanel->setBounds(b.getX() + 100, b.getY() + 80, std::max(b.getWidth() - 200, 0),
                          std::max(b.getHeight() - 160, 0));
}

void MissingResolutionScreen::paint(juce::Graphics& g)
{
    // At 0.3 opacity the editor underneath stays visible around the panel.
    g.fillAll(juce::Colour::fromRGB(144, 144, 144).withAlpha(0.3f));
}

void MissingResolutionScreen::mouseUp(const juce::MouseEvent&)
{
    // JUCE sends the release to the component that took the press, so a press on the bare margin
    // closes the screen even if the mouse is let go over the panel. Hiding keeps the list, so a
    // file dialog still open can deliver its choice.
    setVisible(false);
}
} // namespace klvn::ui::app::missing_resolution

/*
 * Shows the parts as a scrolling column of cards and turns files and browser items dragged over it
 * into hints and part loads. The cards exist from construction on; updateCardVisibility shows
 * those of active parts, and resized stacks the visible ones and puts the add-part button under
 * them. File and browser drags are both reduced to a SampleDropSource, so updateDropHints and
 * dropRecord serve both. Mouse positions arrive in this component's coordinates and are moved by
 * the scroll offset before they are compared with the cards.
 */
#include "edit-screen-ui/PartSidebar.h"

#include <algorithm>
#include <utility>

#include <tao/json/value.hpp>

#include "infrastructure/DefaultsProvider.h"
#include "infrastructure/PathText.h"
#include "protocol/ClientToEngineMessageId.h"

#include "edit-screen-ui/PartGroupSidebar.h"
#include "mapping-pane/SidebarSupport.h"

namespace klvn::ui::app::edit_screen
{
namespace
{
using Id = messaging::client::ClientToEngineMessageId;
using theme::ColorMap;
using Glyph = nxa::jucegui::components::GlyphPainter;
using namespace sidebar_support;
} // namespace

// ---- The part list ----------------------------------------------------------------------------

PartSidebar::PartSidebar(PartGroupSidebar* c) : HasEditor(c->editor), partGroupSidebar(c)
{
    viewport = std::make_unique<nxa::jucegui::components::Viewport>();
    viewport->setName("Parts");
    // Read before the cards are made, since each card is given this setting as it is created.
    partsExpanded =
        partGroupSidebar->userDefaultOn(infrastructure::DefaultKeys::partSidebarPartExpanded);
    cardHolder = std::make_unique<juce::Component>();
    for (int p = 0; p < numParts; ++p)
    {
        cards[static_cast<std::size_t>(p)] = std::make_unique<shared::PartSidebarCard>(p, editor);
        cards[static_cast<std::size_t>(p)]->setShowDescription(partsExpanded);
        cardHolder->addAndMakeVisible(*cards[static_cast<std::size_t>(p)]);
    }
    addPartButton = std::make_unique<nxa::jucegui::components::TextPushButton>();
    addPartButton->setLabel("Add Part");
    // The handler holds a safe pointer, so a click that arrives after the list is gone sends
    // nothing.
    addPartButton->onClick = [w = juce::Component::SafePointer<PartSidebar>(this)]()
    {
        if (w)
            w->editor->data->sends.send(Id::ActivateNextPart, true);
    };
    // Added hidden: updateCardVisibility shows the button once it has counted the active parts.
    cardHolder->addChildComponent(*addPartButton);
    // The false keeps ownership of the holder with cardHolder; the viewport must not delete it.
    viewport->setViewedComponent(cardHolder.get(), false);
    addAndMakeVisible(*viewport);
}

PartSidebar::~PartSidebar()
{
    // cardHolder is declared after viewport and so is destroyed first. Detaching it here ends the
    // viewport's use of it while both still exist.
    viewport->setViewedComponent(nullptr, false);
}

// Must run again when parts become active or inactive. It ends in resized because a card's
// position depends on how many cards before it are visible.
void PartSidebar::updateCardVisibility()
{
    int active{0};
    for (std::size_t p = 0; p < numParts; ++p)
    {
        const bool on = partActive(editor->data->model.copies, p);
        cards[p]->setVisible(on);
        active += on ? 1 : 0;
    }
    addPartButton->setVisible(active < numParts);
    resized();
}

void PartSidebar::refreshCardLayout()
{
    for (auto& card : cards)
    {
        card->setShowDescription(partsExpanded);
    }
    resized();
}

// The stored default is read again each time the list is shown, so a change made while it was
// hidden takes effect then.
void PartSidebar::visibilityChanged()
{
    if (!isVisible())
        return;
    partsExpanded =
        partGroupSidebar->userDefaultOn(infrastructure::DefaultKeys::partSidebarPartExpanded);
    refreshCardLayout();
}

void PartSidebar::resized()
{
    viewport->setBounds(3, 0, std::max(0, 174 + viewport->getScrollBarThickness()), getHeight());
    // A card is 176 px high with its description and 88 px without. With three visible cards of 88
    // px and parts still free, the cards start at 0, 88 and 176, the button at 268, and the holder
    // is 3 * 88 + 30 = 294 px high.
    const int t = partsExpanded ? 176 : 88;
    int n{0};
    for (auto& card : cards)
        if (card->isVisible())
            card->setBounds(0, (n++) * t, 172, t);
    cardHolder->setSize(172, n * t + (n < numParts ? 30 : 0));
    if (n < numParts)
        addPartButton->setBounds(10, n * t + 4, 152, 22);
}

// Gives the part number, not the row, or -1 outside the viewport and below the last card. Scrolled
// down by 100 px, a mouse 50 px below the viewport's top is at 150 in the holder, which with 88 px
// cards is the second visible card.
int PartSidebar::partIndexAt(int x, int y) const
{
    if (!viewport->getBounds().contains(x, y))
        return -1;
    const int inHolder = y - viewport->getY() + viewport->getViewPositionY();
    for (std::size_t p = 0; p < numParts; ++p)
        if (cards[p]->isVisible() && inHolder >= cards[p]->getY() &&
            inHolder < cards[p]->getBottom())
            return static_cast<int>(p);
    return -1;
}

// The part must be a valid index, so callers test for -1 first. For an 88 px card at 88, the upper
// half is 88 up to 131.
bool PartSidebar::inUpperHalf(int part, int y) const
{
    const auto& card = *cards[static_cast<std::size_t>(part)];
    const int inHolder = y - viewport->getY() + viewport->getViewPositionY();
    return inHolder < card.getY() + card.getHeight() / 2;
}

void PartSidebar::updateDropHints(const shared::SampleDropSource& d, int x, int y)
{
    using DT = shared::SampleDropSource;
    // A multi replaces all parts, so its hint covers the whole list and the mouse position is not
    // used.
    if (d.type == DT::MULTI)
    {
        sampleDropHintShown = false;
        multiDropHintShown = true;
        multiDropName = juce::String::fromUTF8(d.file.c_str());
        for (auto& card : cards)
            card->clearDropHint();
        repaint();
        return;
    }
    if (d.type == DT::SAMPLE)
    {
        showSampleDropHint();
        return;
    }
    sampleDropHintShown = multiDropHintShown = false;
    const auto p = partIndexAt(x, y);
    // The test for p must stay before inUpperHalf, which indexes the cards with it.
    const bool upper = d.type == DT::INSTRUMENT && p >= 0 && inUpperHalf(p, y);
    for (std::size_t i = 0; i < numParts; ++i)
    {
        if (!cards[i]->isVisible())
            continue;
        // With p at -1 no card matches, so every visible card loses its hint.
        if (d.type != DT::NONE && static_cast<int>(i) == p)
            cards[i]->setDropHint(d.type == DT::PART ? 1 : 2, d.file, upper);
        else
            cards[i]->clearDropHint();
    }
    repaint();
}

void PartSidebar::showSampleDropHint()
{
    sampleDropHintShown = true;
    multiDropHintShown = false;
    for (auto& card : cards)
        card->clearDropHint();
    repaint();
}

void PartSidebar::clearDropHints()
{
    sampleDropHintShown = multiDropHintShown = false;
    for (auto& card : cards)
        card->clearDropHint();
    repaint();
}

// Painted over the children because the cards would otherwise cover the panel. At most one of the
// two flags is set, as each place that sets one clears the other.
void PartSidebar::paintOverChildren(juce::Graphics& g)
{
    if (!sampleDropHintShown && !multiDropHintShown)
        return;
    if (!editor || !editor->look->themeApplier)
        return;
    if (sampleDropHintShown)
        editor->look->drawTextRowsPanel(g, viewport->getBounds().toFloat(), ColorMap::warning_1b,
                                        ColorMap::bg_1, ColorMap::generic_content_high,
                                        {"Drop samples into the", "Group / Zone view"});
    else
        editor->look->drawTextRowsPanel(g, viewport->getBounds().toFloat(), ColorMap::accent_1b,
                                        ColorMap::bg_1, ColorMap::generic_content_high,
                                        {"Replace all parts with", multiDropName.toStdString()});
}

// One recognised file is enough to accept the drag; how many files there are is checked later, by
// the hint and the drop.
bool PartSidebar::isInterestedInFileDrag(const juce::StringArray& files)
{
    for (const auto& f : files)
        if (shared::SampleDropSource(infrastructure::pathFromUtf8Text(f.toStdString())).type !=
            shared::SampleDropSource::NONE)
            return true;
    return false;
}

void PartSidebar::fileDragEnter(const juce::StringArray& files, int x, int y)
{
    if (files.size() == 1)
        updateDropHints(
            shared::SampleDropSource(infrastructure::pathFromUtf8Text(files[0].toStdString())), x,
            y);
    else if (files.size() > 1)
        showSampleDropHint();
}

void PartSidebar::fileDragMove(const juce::StringArray& files, int x, int y)
{
    fileDragEnter(files, x, y);
}

void PartSidebar::fileDragExit(const juce::StringArray&)
{
    clearDropHints();
}

// Loads what updateDropHints announced: a multi anywhere on the list, a part or instrument only on
// a card. Samples are ignored here, as their hint sends the user to another view.
void PartSidebar::dropRecord(const shared::SampleDropSource& d, int x, int y)
{
    using DT = shared::SampleDropSource;
    if (d.type == DT::MULTI)
    {
        d.dropOnPart(0, false, *this);
        return;
    }
    if (d.type != DT::PART && d.type != DT::INSTRUMENT)
        return;
    const auto p = partIndexAt(x, y);
    if (p < 0)
        return;
    d.dropOnPart(static_cast<std::int16_t>(p), d.type == DT::INSTRUMENT && inUpperHalf(p, y),
                 *this);
}

void PartSidebar::filesDropped(const juce::StringArray& files, int x, int y)
{
    // Cleared before the checks, so a drop that loads nothing leaves no hint behind.
    clearDropHints();
    if (files.size() != 1)
        return;
    dropRecord(shared::SampleDropSource(infrastructure::pathFromUtf8Text(files[0].toStdString())),
               x, y);
}

bool PartSidebar::isInterestedInDragSource(const SourceDetails& d)
{
    return browserSourceOf(d.sourceComponent.get()) != nullptr;
}

void PartSidebar::itemDragMove(const SourceDetails& d)
{
    auto* source = browserSourceOf(d.sourceComponent.get());
    if (!source)
        return;
    // Tested before a drop source is made, because an item covering several samples has no single
    // record to hint at.
    if (source->coversSeveralSamples())
        showSampleDropHint();
    else if (const auto record = shared::dropSourceOf(dragItemOf(*source)))
        updateDropHints(*record, d.localPosition.x, d.localPosition.y);
}

void PartSidebar::itemDropped(const SourceDetails& d)
{
    clearDropHints();
    auto* source = browserSourceOf(d.sourceComponent.get());
    if (!source || source->coversSeveralSamples())
        return;
    if (const auto record = shared::dropSourceOf(dragItemOf(*source)))
        dropRecord(*record, d.localPosition.x, d.localPosition.y);
}
} // namespace klvn::ui::app::edit_screen

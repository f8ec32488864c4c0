/*
 * Creates 21 strips in bus order and sorts them by type into two parents: part strips go into a
 * holder the viewport scrolls, aux and main strips straight onto the panel. Positions are set in
 * resized, which reserves the fixed strips' width first and gives the viewport the whole strips
 * that still fit. The strips belong to the array, not to their parents, so the destructor takes
 * them down in a set order.
 */
#include "mixer-screen/BusPane.h"

#include <algorithm>

#include "mixer-screen/MixerScreen.h"

namespace klvn::ui::app::mixer_screen
{
namespace
{
constexpr int fixedStripsWidth{5 * BusPane::stripWidth};

ChannelStrip::BusType busTypeOf(int bus)
{
    if (bus == 0)
        return ChannelStrip::MAIN;
    return bus > 16 ? ChannelStrip::AUX : ChannelStrip::PART;
}
} // namespace

BusPane::BusPane(const EditorRoles* e, MixerScreen& m)
    : HasEditor(e), NamedPanel("OUTPUTS"), mixer(&m)
{
    viewport = std::make_unique<nxa::jucegui::components::Viewport>();
    viewport->setScrollBarThickness(scrollBarThickness);
    // The part strips scroll a whole strip at a time, so none is ever shown in part.
    viewport->setSingleStepSizes(stripWidth, stripWidth);
    // Rounds to the nearest strip: x = 130 gives 1.625, so 2 strips, 160. Setting the position
    // calls this again, and the comparison ends that because 160 is already a multiple.
    viewport->onVisibleAreaChanged = [v = viewport.get()](const juce::Rectangle<int>& area)
    {
        const int snapped =
            juce::roundToInt(static_cast<float>(area.getX()) / stripWidth) * stripWidth;
        if (snapped != area.getX())
            v->setViewPosition(snapped, area.getY());
    };
    stripHolder = std::make_unique<juce::Component>();
    for (int bus = 0; bus < MixerScreen::numBusses; ++bus)
    {
        auto& strip = strips[static_cast<std::size_t>(bus)];
        strip = std::make_unique<ChannelStrip>(e, m, bus, busTypeOf(bus));
        if (busTypeOf(bus) == ChannelStrip::PART)
            stripHolder->addAndMakeVisible(*strip);
        else
            addAndMakeVisible(*strip);
    }
    // False leaves ownership with stripHolder, so the destructor must detach it before deleting
    // it.
    viewport->setViewedComponent(stripHolder.get(), false);
    addAndMakeVisible(*viewport);
    // Drawn in the header; nothing is offered from it.
    hasHamburger = true;
}

BusPane::~BusPane()
{
    for (auto it = strips.rbegin(); it != strips.rend(); ++it)
        it->reset();
    viewport->setViewedComponent(nullptr, false);
    stripHolder.reset();
    viewport.reset();
}

void BusPane::resized()
{
    NamedPanel::resized();
    const auto c = getContentArea();
    // As many whole part strips as fit left of the fixed ones; what is left over stays free
    // between them.
    const int partsWidth = std::max(c.getWidth() - fixedStripsWidth, 0) / stripWidth * stripWidth;
    // At a content width of 1000, 600 is left beside the fixed 400, so 7 strips (560) show and 40
    // stays free.
    viewport->setBounds(c.getX(), c.getY(), partsWidth, c.getHeight());
    const int h = std::max(c.getHeight() - viewport->getScrollBarThickness() - 2, 0);
    stripHolder->setBounds(0, 0, 16 * stripWidth, h);
    for (int bus = 1; bus <= 16; ++bus)
        strips[static_cast<std::size_t>(bus)]->setBounds(stripWidth * (bus - 1), 0, stripWidth, h);
    for (int bus = 17; bus <= 20; ++bus)
        strips[static_cast<std::size_t>(bus)]->setBounds(
            c.getX() + c.getWidth() - fixedStripsWidth + stripWidth * (bus - 17), c.getY(),
            stripWidth, h);
    strips[0]->setBounds(c.getX() + c.getWidth() - stripWidth, c.getY(), stripWidth, h);
}
} // namespace klvn::ui::app::mixer_screen

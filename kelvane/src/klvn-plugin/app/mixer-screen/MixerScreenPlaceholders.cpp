/*
 * Implements an effect slot pane that draws a placeholder mark in its content area and takes part
 * in drag and drop. A dragged component counts only if it is an FXSlotBearing; it accents the pane
 * while over it, and dropping it asks the mixer screen to swap the two slots.
 */
#include "MixerScreenPanes.h"

#include "KLVNEditor.h"
#include "MixerScreen.h"

namespace klvn::ui::app::mixer_screen::placeholder
{
BusEffectSlotPane::BusEffectSlotPane(KLVNEditor* e, MixerScreen& m, int slot)
    : HasEditor(e), NamedPanel("FX"), mixer(&m)
{
    this->slot = slot;
    busOrPart = -1;
    isBus = true;
    dragMode = 0;
    hasHamburger = true;
    hasLabelMenu = true;
    setTogglable(true);
}

void BusEffectSlotPane::resized()
{
    rebuild();
    NamedPanel::resized();
}

void BusEffectSlotPane::mouseDown(const juce::MouseEvent& e)
{
    isDragging = false;
    dragMode = 0;
    NamedPanel::mouseDown(e);
}

bool BusEffectSlotPane::isInterestedInDragSource(const SourceDetails& details)
{
    return dynamic_cast<shared::FXSlotBearing*>(details.sourceComponent.get()) != nullptr;
}

void BusEffectSlotPane::itemDragEnter(const SourceDetails& details)
{
    // The pane being dragged gets no accent over itself, in line with itemDropped, which ignores
    // such a drop.
    if (details.sourceComponent.get() != this && isInterestedInDragSource(details))
    {
        isAccented = true;
        repaint();
    }
}

void BusEffectSlotPane::itemDragExit(const SourceDetails&)
{
    isAccented = false;
    repaint();
}

void BusEffectSlotPane::itemDropped(const SourceDetails& details)
{
    // The accent is cleared before the checks, so a drop that is turned down does not leave the
    // pane highlighted.
    isAccented = false;
    repaint();
    auto* source = details.sourceComponent.get();
    auto* carrier = dynamic_cast<shared::FXSlotBearing*>(source);
    if (!carrier || source == this || !mixer)
        return;
    mixer->swapBusEffects(
        static_cast<std::int16_t>(carrier->busOrPart), static_cast<std::int16_t>(carrier->slot),
        static_cast<std::int16_t>(busOrPart), static_cast<std::int16_t>(slot), carrier->dragMode);
}

void BusEffectSlotPane::paint(juce::Graphics& g)
{
    NamedPanel::paint(g);
    edit_screen::placeholder::drawPlaceholderMark(g, getContentArea());
}
} // namespace klvn::ui::app::mixer_screen::placeholder

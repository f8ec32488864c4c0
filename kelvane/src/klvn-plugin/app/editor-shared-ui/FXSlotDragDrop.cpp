/*
 * Decides which drags a slot component reacts to, and starts such drags. `startSlotDrag` records
 * the action in the source's bearing, and the target reads that same bearing at the drop.
 */
#include "editor-shared-ui/FXSlotDragDrop.h"

namespace klvn::ui::app::shared
{
bool FXSlotDropTarget::isOwnDrag(const SourceDetails& details) const
{
    // The target is a component only through its derived class, hence the cast.
    return details.sourceComponent.get() == dynamic_cast<const juce::Component*>(this);
}

bool FXSlotDropTarget::isInterestedInDragSource(const SourceDetails& details)
{
    return dynamic_cast<FXSlotBearing*>(details.sourceComponent.get()) != nullptr;
}

void FXSlotDropTarget::itemDragEnter(const SourceDetails& details)
{
    if (!isOwnDrag(details))
        showDropHover(true);
}

void FXSlotDropTarget::itemDragExit(const SourceDetails& details)
{
    if (!isOwnDrag(details))
        showDropHover(false);
}

void FXSlotDropTarget::itemDropped(const SourceDetails& details)
{
    // A drop ends the hover without an `itemDragExit`, so the mark is cleared here.
    showDropHover(false);
    if (isOwnDrag(details))
        return;
    if (const auto* source = dynamic_cast<FXSlotBearing*>(details.sourceComponent.get()))
        slotDropped(*source);
}

bool startSlotDrag(juce::Component& source, FXSlotBearing& slot, const juce::MouseEvent& e,
                   bool& isDragging, bool snapshot)
{
    if (isDragging || e.getDistanceFromDragStart() < 3)
        return false;
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor(&source);
    if (!container)
        return false;
    // Nothing here clears this flag; the caller must, or later drags are refused.
    isDragging = true;
    // Modifiers count as held at the start, not at the drop.
    slot.dragMode = dragModeFor(e.mods.isCommandDown(), e.mods.isShiftDown());
    if (snapshot)
        container->startDragging("BusEffect", &source);
    else
        container->startDragging("BusEffect", &source, juce::ScaledImage(), false);
    return true;
}
} // namespace klvn::ui::app::shared

/*
 * The drag and drop of effect slots, shared by every component that carries an `FXSlotBearing`
 * (the channel strips' slot buttons and the effect slot panes).
 *
 * `FXSlotDropTarget` takes the drags whose source carries a slot, whatever their description:
 * while another slot hovers it shows its mark, and a drop hands the source slot to the owner's
 * `slotDropped`; a component dropped on itself changes nothing. `startSlotDrag` starts the drag
 * ("BusEffect") once the mouse has moved 3 pixels, recording the drag action of the modifiers.
 *
 * Threads: the user-interface thread only.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor-shared-ui/FXSlotBearing.h"

namespace klvn::ui::app::shared
{
class FXSlotDropTarget : public juce::DragAndDropTarget
{
  public:
    bool isInterestedInDragSource(const SourceDetails& details) override;
    void itemDragEnter(const SourceDetails& details) override;
    void itemDragExit(const SourceDetails& details) override;
    void itemDropped(const SourceDetails& details) override;

  protected:
    /// Shows or hides the mark of a slot hovering with a drag, and repaints.
    virtual void showDropHover(bool shown) = 0;
    /// Another slot was dropped here.
    virtual void slotDropped(const FXSlotBearing& source) = 0;

  private:
    bool isOwnDrag(const SourceDetails& details) const;
};

/// Starts the drag of `slot`, carried by `source`, when the mouse has moved far enough and no
/// drag of it is under way; with `snapshot` the drag shows the component, else no image. Nothing
/// happens outside a drag-and-drop container. True when a drag started.
bool startSlotDrag(juce::Component& source, FXSlotBearing& slot, const juce::MouseEvent& e,
                   bool& isDragging, bool snapshot);
} // namespace klvn::ui::app::shared

/*
 * The edit screen's part list: one card per part (hiding those of inactive parts), the add-part
 * button, and the drop hints and drops of files and browser items dragged over the cards.
 *
 * Threads: the user-interface thread.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <string>

#include "editor-services/HasEditor.h"
#include "editor-services/EditorRoles.h"
#include "editor-shared-ui/PartSidebarCard.h"
#include "editor-shared-ui/SampleDropSource.h"
#include "nxa/jucegui/components/TextPushButton.h"

namespace klvn::ui::app::edit_screen
{
struct PartGroupSidebar;

struct PartSidebar : juce::Component,
                     HasEditor,
                     juce::FileDragAndDropTarget,
                     juce::DragAndDropTarget
{
    explicit PartSidebar(PartGroupSidebar* container);
    ~PartSidebar() override;

    void updateCardVisibility();
    void refreshCardLayout();
    int partIndexAt(int x, int y) const;
    bool inUpperHalf(int part, int y) const;
    void updateDropHints(const shared::SampleDropSource& source, int x, int y);
    void showSampleDropHint();
    void clearDropHints();
    void dropRecord(const shared::SampleDropSource& source, int x, int y);

    void visibilityChanged() override;
    void paintOverChildren(juce::Graphics& g) override;
    void resized() override;
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void fileDragEnter(const juce::StringArray& files, int x, int y) override;
    void fileDragMove(const juce::StringArray& files, int x, int y) override;
    void fileDragExit(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;
    /// Browser rows dragged over the cards: hints while they move, loads when dropped.
    bool isInterestedInDragSource(const SourceDetails& d) override;
    void itemDragEnter(const SourceDetails& d) override { itemDragMove(d); }
    void itemDragMove(const SourceDetails& d) override;
    void itemDropped(const SourceDetails& d) override;
    void itemDragExit(const SourceDetails&) override { clearDropHints(); }

    PartGroupSidebar* partGroupSidebar;
    std::unique_ptr<nxa::jucegui::components::Viewport> viewport;
    std::unique_ptr<juce::Component> cardHolder;
    std::array<std::unique_ptr<shared::PartSidebarCard>, numParts> cards;
    std::unique_ptr<nxa::jucegui::components::TextPushButton> addPartButton;
    bool partsExpanded{false};
    bool multiDropHintShown{false};
    juce::String multiDropName;
    bool sampleDropHintShown{false};
};
} // namespace klvn::ui::app::edit_screen

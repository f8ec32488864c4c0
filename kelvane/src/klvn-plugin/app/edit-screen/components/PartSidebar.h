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

#include "HasEditor.h"
#include "KLVNEditor.h"
#include "SampleDropSource.h"
#include "nxa/jucegui/components/TextPushButton.h"

namespace klvn::ui::app::edit_screen
{
struct PartGroupSidebar;

/// One part slot of the part list: its number and name, its channel, its selection mark and,
/// while something is dragged over it, what a drop would do.
struct PartSidebarCard : juce::Component, HasEditor
{
    PartSidebarCard(int part, KLVNEditor* editor);
    void resetFromEditorCache();
    /// Stores the channel (-1 omni) in the cached configuration and sends it whole.
    void setMidiChannel(std::int32_t channel);
    void setDropHint(int mode, const std::string& text, bool upper);
    void clearDropHint();
    juce::PopupMenu partMenu();
    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent& e) override;

    int part;
    bool showDescription{false};
    int dropHintMode{0};
    std::string dropHintText;
    bool dropHintUpper{false};
    std::string nameShown;
    std::string channelShown{"MIDI"};
    std::unique_ptr<juce::FileChooser> fileChooser;
};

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
    bool isInterestedInDragSource(const SourceDetails&) override { return false; }
    void itemDropped(const SourceDetails&) override {}
    void itemDragExit(const SourceDetails&) override { clearDropHints(); }

    PartGroupSidebar* partGroupSidebar;
    std::unique_ptr<nxa::jucegui::components::Viewport> viewport;
    std::unique_ptr<juce::Component> cardHolder;
    std::array<std::unique_ptr<PartSidebarCard>, numParts> cards;
    std::unique_ptr<nxa::jucegui::components::TextPushButton> addPartButton;
    bool partsExpanded{false};
    bool multiDropHintShown{false};
    juce::String multiDropName;
    bool sampleDropHintShown{false};
};
} // namespace klvn::ui::app::edit_screen

/*
 * klvn::ui::app::edit_screen::MappingZoneHeader: the strip the mapping tab shows above its zone
 * layout: "AUTO-MAP", three mapping-mode glyph buttons, the zone-lock toggle, a "FILE" label and
 * the file-name button, which names the lead zone's sample. Only the lock has a lasting effect:
 * it flips the mapping tab's zone-lock flag and stores it with the multi ("mapping.lock").
 * "AUTO-MAP" and the file-name button show the "Coming Soon" notice; the glyph buttons send a
 * number the engine reads and ignores (1, 2 and 4).
 *
 * The header paints nothing itself. The mapping tab owns both the header and the flag, which
 * outlives it.
 *
 * Threads: the user-interface thread only.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "editor-services/HasEditor.h"
#include "nxa/jucegui/component-adapters/DiscreteToReference.h"

namespace nxa::jucegui::components
{
struct GlyphButton;
struct Label;
struct MenuButton;
struct TextPushButton;
struct ToggleButton;
} // namespace nxa::jucegui::components

namespace klvn::ui::app::edit_screen
{
struct MappingZoneHeader : HasEditor, juce::Component
{
    using LockToggle = nxa::jucegui::component_adapters::DiscreteToValueReference<
        nxa::jucegui::components::ToggleButton, bool>;

    MappingZoneHeader(const EditorRoles* editor, bool& zoneLock);
    ~MappingZoneHeader() override;
    void resized() override;
    /// A stored lock from the multi: the toggle shows it; nothing is stored or sent.
    void setLockFromModel(bool locked);
    /// The file-name button's caption: the lead zone's sample as the sample tab names it (empty
    /// for a zone without one).
    void setSampleName(const std::string& caption);

    std::unique_ptr<nxa::jucegui::components::TextPushButton> autoMapButton;
    std::unique_ptr<nxa::jucegui::components::GlyphButton> midiButton, midiLeftRightButton,
        midiUpDownButton;
    std::unique_ptr<LockToggle> lockToggle;
    std::unique_ptr<nxa::jucegui::components::Label> fileLabel;
    std::unique_ptr<nxa::jucegui::components::MenuButton> sampleNameMenu;

  private:
    std::shared_ptr<int> alive{std::make_shared<int>(0)};
};
} // namespace klvn::ui::app::edit_screen

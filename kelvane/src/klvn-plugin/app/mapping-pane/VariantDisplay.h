/*
 * The sample tab on JUCE: one tab per active variant of the lead zone (and "+" for the next free
 * slot), each page a zoomable waveform, and a column of the selected variant's fields: sample
 * start and end, loop mode and switch, loop start, end and crossfade with its curve, the
 * interpolation, volume, pan, tuning, the reverse switch and the play mode. The header line carries
 * the variant playback mode, "EDIT ALL", the file information switch, the sample's file and the
 * buttons that step through its folder. Without a lead zone a placeholder covers the tab.
 *
 * Every field writes the tab's copy of the variants (`VariantEditModel`) at once and sends the
 * change; the fields of the selected variant are made again whenever another variant is shown
 * or new variants arrive (engine-to-client message 7), while the 16 waveforms are made once.
 * While a field's edit is open (from its begin to its end) the fields stay as they are: variants
 * arriving then are held, and the newest are shown once the edit has ended.
 *
 * Threads: the user-interface thread only.
 */
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "theme/ColorMap.h"
#include "editor-services/KeyBindings.h"
#include "mapping-pane-logic/MappingFields.h"
#include "connectors/PayloadDataAttachment.h"
#include "mapping-pane-logic/SamplePointDataAttachment.h"
#include "mapping-pane-logic/SampleTabLogic.h"
#include "mapping-pane/SampleWaveform.h"
#include "mapping-pane/ZoneLayoutDisplay.h"

namespace nxa::jucegui::components
{
struct DraggableTextEditableValue;
struct DraggableTextEditableDiscreteValue;
struct GlyphButton;
struct GlyphPainter;
struct Label;
struct MenuButton;
struct NamedPanelDivider;
struct TabbedComponent;
struct ToggleButton;
struct ZoomContainer;
} // namespace nxa::jucegui::components

namespace klvn::sample
{
class SampleManager;
}

namespace klvn::ui::app::edit_screen
{
/// The loaded sample of a variant record (an element of message 7's "variants"), found by its
/// sample identity; none for an inactive variant, an unreadable identity or a sample the manager
/// does not hold.
std::optional<ShownSample> lookUpVariantSample(const sample::SampleManager& manager,
                                               const tao::json::value& variant);
/// What a sample is called on screen: its display name, followed by its secondary text in
/// brackets when it has one.
std::string sampleCaption(const ShownSample& sample);

/// The file information strip: rate, channels, format, length and duration of the shown sample.
struct FileInfos : juce::Component
{
    explicit FileInfos(ColourSource c) : colours(std::move(c))
    {
        setInterceptsMouseClicks(false, false);
    }
    void paint(juce::Graphics& g) override;
    FileFacts facts;
    ColourSource colours;
};

class VariantDisplay : public juce::Component, public KeyCommandTarget
{
  public:
    static constexpr int maxVariants{16};

    /// The controls of the right-hand column.
    enum Ctrl : int
    {
        START_SAMPLE = 0,
        END_SAMPLE,
        START_LOOP,
        END_LOOP,
        LOOP_FADE,
        LOOP_CURVE,
        SRC,
        VOLUME,
        PAN,
        TUNING,
        numCtrls
    };

    VariantDisplay(EngineCopies& copies, EditorSends& sends, ColourSource colours);
    ~VariantDisplay() override;

    /// Engine-to-client message 7: the lead zone's variants, or none. Held while a field's edit
    /// is open.
    void setVariants(bool present, const tao::json::value& record);
    /// Binds the column to the variant (held to the variants there are; the first free slot only
    /// with `allowEmptySlot`), and with `rebuildTabs` lists the tabs again. While a field's edit
    /// is open this waits for its end.
    void rebuildForSelectedVariation(std::size_t variation, bool rebuildTabs, bool allowEmptySlot);
    /// The buttons' captions and which loop controls are shown and live.
    void updateVariantModeLabels();
    /// The tab's menus, built from the current state (walked by the tests) and shown by the
    /// buttons that open them; the hamburger menu by the container's menu button.
    juce::PopupMenu hamburgerMenu();
    juce::PopupMenu playModeMenu();
    juce::PopupMenu loopModeMenu();
    juce::PopupMenu srcMenu();
    juce::PopupMenu variantPlaymodeMenu();
    void showHamburgerMenu();
    /// How the tab's menus open: with the editor's pop-up options (inside the editor), attached
    /// to `target` when one is given; plain options while the tab is in no editor.
    juce::PopupMenu::Options menuOptions(juce::Component* target = nullptr);
    /// The menu of a variant's tab (or its waveform, `fromWaveform`): copy, paste, delete,
    /// normalisation and, on the shown variant's waveform, the zero-crossing snaps. An index at
    /// or past the active variants gives the "Add Variant" menu: paste, and "Copy From" and
    /// "Sample", which tell that they are still to come.
    juce::PopupMenu variantTabMenu(int variantIndex, bool fromWaveform);
    /// The slot a drop on the tab bar at a point (in the bar's pixels) loads into: a tab's own
    /// slot, the shown variant over the page, else the first free slot; -1 when all are used.
    int targetVariantAt(juce::Point<int> p) const;
    /// The editor's clipboard holds a variant (the paste items).
    std::function<bool()> clipboardHoldsVariant;
    /// A double click on a waveform: the container's mapping tab is shown.
    std::function<void()> showMappingTab;
    /// Chooses an audio file for the shown variant (message 66 into the lead zone).
    void showFileBrowser();
    /// Sets the lead zone's amplitude envelope gate mode (the envelope pane sends it); empty:
    /// the item does nothing.
    std::function<void(int gateMode)> setAmplitudeGateMode;

    /// The copy (19), cut (20) and paste (21) keys on the selected variant; false otherwise.
    bool handleKeyCommand(int command, bool clipboardHoldsVariant);
    /// The editor's key commands while the tab has the focus (the clipboard as the editor's copy
    /// of the engine's reports it).
    bool handleKeyCommand(KeyCommands command) override;
    /// Loads the next (`forward`) or previous file of the shown sample's folder into the shown
    /// variant; nothing without a loaded sample with a path.
    void jogSampleFile(bool forward);
    /// Shows an error the tab raises itself (title, text); the editor's alert once the tab is in
    /// an editor.
    std::function<void(const std::string&, const std::string&)> displayError;

    /// Where the shown variant's loaded sample comes from, for the waveforms and the limits of
    /// the sample points (none: points are held to 0..2^31 - 1, which the engine limits).
    void setSampleSource(std::function<std::optional<ShownSample>()> source);
    /// Reads the selected variant's sample from the engine's sample manager, looked up by the
    /// variant's sample identity at every use (null: no samples). The tab connects itself to its
    /// editor's manager when it is placed in an editor.
    void connectSampleManager(const sample::SampleManager* manager);
    /// The selected variant's sample, looked up now (none: no source or nothing loaded).
    std::optional<ShownSample> shownSample() const;
    void parentHierarchyChanged() override;

    /// The variant's waveform, or null for an index outside 0..15.
    SampleWaveform* waveform(int variant);
    void resized() override;

    VariantEditModel model;
    SamplePeakCache peaks;
    bool active{false};
    /// The lead zone's amplitude envelope gate mode (3: the sample gates the voice).
    int amplitudeGateMode{0};
    /// The variant whose waveform is shown (the selected one).
    int shownVariant{0};

    std::array<std::unique_ptr<nxa::jucegui::components::ZoomContainer>, maxVariants> zooms;
    std::array<SampleWaveform*, maxVariants> waveforms{};

    using FloatAttachment = connectors::PayloadDataAttachment<VariantPoints>;
    using IntAttachment = connectors::DiscretePayloadDataAttachment<VariantPoints, std::int32_t>;
    using BoolAttachment = connectors::BooleanPayloadDataAttachment<VariantPoints>;
    std::array<std::unique_ptr<connectors::SamplePointDataAttachment>, numCtrls> sampleAttachments;
    std::array<std::unique_ptr<nxa::jucegui::components::DraggableTextEditableDiscreteValue>,
               numCtrls>
        sampleEditors;
    std::array<std::unique_ptr<FloatAttachment>, numCtrls> floatAttachments;
    std::array<std::unique_ptr<nxa::jucegui::components::DraggableTextEditableValue>, numCtrls>
        floatEditors;
    std::array<std::unique_ptr<nxa::jucegui::components::Label>, numCtrls> labels;
    std::array<std::unique_ptr<nxa::jucegui::components::GlyphPainter>, numCtrls> glyphs;
    std::unique_ptr<IntAttachment> loopCountAttachment;
    std::unique_ptr<nxa::jucegui::components::DraggableTextEditableDiscreteValue> loopCountEditor;
    std::unique_ptr<BoolAttachment> loopActiveAttachment, reverseAttachment;
    std::unique_ptr<nxa::jucegui::components::ToggleButton> loopActiveToggle, reverseToggle;

    std::unique_ptr<nxa::jucegui::components::TabbedComponent> variantTabs;
    std::unique_ptr<nxa::jucegui::components::Label> variantsLabel, fileLabel;
    std::unique_ptr<nxa::jucegui::components::MenuButton> variantPlayModeButton, fileButton,
        loopModeButton, srcButton;
    /// The selected variant's play mode ("Play", "NORMAL" or "ON RELEASE"): the column's last row,
    /// under the pan and tuning.
    std::unique_ptr<nxa::jucegui::components::Label> playModeLabel;
    std::unique_ptr<nxa::jucegui::components::MenuButton> playModeButton;
    /// Beside the loop start while the loop is on; only tells that automatic zoom is to come.
    std::unique_ptr<nxa::jucegui::components::GlyphButton> autoZoomButton;
    /// The vertical line between the waveform and the column.
    std::unique_ptr<nxa::jucegui::components::NamedPanelDivider> divider;
    std::unique_ptr<connectors::DirectBooleanPayloadDataAttachment> editAllAttachment;
    std::unique_ptr<nxa::jucegui::components::ToggleButton> editAllToggle;
    std::unique_ptr<nxa::jucegui::components::GlyphButton> nextFileButton, prevFileButton;
    bool showFileInfo{false};
    std::unique_ptr<connectors::DirectBooleanPayloadDataAttachment> fileInfoAttachment;
    std::unique_ptr<nxa::jucegui::components::ToggleButton> fileInfoToggle;
    std::unique_ptr<FileInfos> fileInfos;
    std::unique_ptr<juce::Component> noSelection;
    std::unique_ptr<juce::FileChooser> fileChooser;

  private:
    /// The editor's notice that a feature is still to come (nothing outside an editor).
    void showComingSoon(const std::string& feature);
    /// The placeholder covers the tab while the editor has no lead zone.
    void updatePlaceholder();
    /// A sample-point field; `name` titles its value tooltip.
    void addSamplePointEditor(Ctrl c, std::int64_t& member, const VariantMember& m, SnapPoint p,
                              int marker, const std::string& name);
    void addFloatEditor(Ctrl c, float& member, const VariantMember& m);
    void addLabel(Ctrl c, const std::string& text);
    void addGlyph(Ctrl c, int glyph, const std::string& tooltip);
    void rebuildSwitches();
    /// Opens and closes a field's edit for the engine and shows the field's value in the tooltip.
    template <typename Widget, typename Source> void bracketGesture(Widget& w, const Source& s);
    /// A field's edit has ended: what was held is shown once the field has returned.
    void fieldGestureEnded();
    /// Sends a field's edit; while an edit is open its member is kept over variants held meanwhile.
    void sendFieldUpdate(const VariantMember& m);
    void applyVariants(bool present, const tao::json::value& record,
                       const std::vector<std::string>& kept);
    void mirrorScrollAfterReverse();
    std::int64_t shownFrameCount() const;

    EditorSends& sends;
    ColourSource colours;
    std::function<std::optional<ShownSample>()> sampleSource;
    std::unique_ptr<SendsConnection> connection;
    std::shared_ptr<int> alive{std::make_shared<int>(0)};
    bool listingTabs{false};
    bool connectedToEditor{false};
    /// Field edits begun and not ended; the fields are not made again while any is open.
    int openGestures{0};
    /// What arrived or was asked for while an edit was open: the newest variants and a rebuild.
    std::optional<std::pair<bool, tao::json::value>> heldVariants;
    struct HeldRebuild
    {
        std::size_t variation;
        bool rebuildTabs, allowEmptySlot;
    };
    std::optional<HeldRebuild> heldRebuild;
    /// The members the open edits have sent: the engine may have made held variants before them.
    std::vector<std::string> editedMembers;
};
} // namespace klvn::ui::app::edit_screen

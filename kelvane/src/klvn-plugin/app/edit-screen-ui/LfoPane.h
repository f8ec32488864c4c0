/*
 * klvn::ui::app::edit_screen::LfoPane: the four LFO slots of the lead zone or group, and the
 * "MISC" and "AUDIO" tabs, on the edit screen. An LFO tab shows the shape menu button, the
 * trigger-mode switch and the tempo-sync toggle in the header over the sub-panel of the slot's
 * shape: the step sequencer (steps drawn with the mouse or typed in a step's menu, rotated,
 * previewed), the curve shapes and the envelope shape (each over a plot computed by the engine's
 * own modulator), a placeholder for MSEG, or a notice while the selection's shapes differ. The
 * decisions live in LfoPaneLogic.h.
 *
 * The pane keeps copies of the six records; the widgets edit them in place and send each change.
 *
 * Threads: the user-interface thread.
 */
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "nxa/jucegui/components/CompactPlot.h"
#include "nxa/jucegui/components/DraggableTextEditableValue.h"
#include "nxa/jucegui/components/GlyphPainter.h"
#include "nxa/jucegui/components/Knob.h"
#include "nxa/jucegui/components/Sliders.h"
#include "nxa/jucegui/components/GlyphButton.h"
#include "nxa/jucegui/components/Label.h"
#include "nxa/jucegui/components/MultiSwitch.h"
#include "nxa/jucegui/components/NamedPanel.h"
#include "nxa/jucegui/components/ToggleButton.h"
#include "nxa/jucegui/data/CompactPlotSource.h"

#include "editor-services/HasEditor.h"
#include "sidebar-logic/LfoPaneLogic.h"
#include "editor-services/MenuValueTypein.h"
#include "edit-screen-ui/ModSourcePanels.h"
#include "connectors/PayloadDataAttachment.h"

namespace klvn::ui::app
{
class EditorSends;
}

namespace klvn::ui::app::edit_screen
{
struct LfoPane;

/// A float member of the displayed record on a knob or slider, with the label under it: one
/// message 16 per change, 12 [5, forZone, slot] and 13 around a gesture.
struct LfoFloatControl
{
    std::unique_ptr<connectors::PayloadDataAttachment<ModulatorStorage>> attachment;
    std::unique_ptr<nxa::jucegui::components::ContinuousParamEditor> widget;
    std::unique_ptr<nxa::jucegui::components::Label> label;
};
/// A flag of the displayed record on a toggle: one message 17 per click.
struct LfoFlagControl
{
    std::unique_ptr<connectors::BooleanPayloadDataAttachment<ModulatorStorage>> attachment;
    std::unique_ptr<nxa::jucegui::components::ToggleButton> toggle;
};

/// The step sequencer: the step render in the lower half, and over it the Rate, Phase and
/// Deform knobs, the step count, the rate-mode toggle and the two buttons that rotate the steps.
struct StepLFOPane : juce::Component
{
    /// The steps as bars over one cycle's preview. A press or drag sets the step under the mouse
    /// to the mouse's height (+1 at the top, -1 at the bottom), a double click sets it to 0, and
    /// a right click opens the step's menu with its type-in. Only the used steps are shown and
    /// edited; each changed step sends one message 16.
    struct StepRender : juce::Component
    {
        class StepMenuTypein;

        explicit StepRender(LfoPane& pane);
        void paint(juce::Graphics& g) override;
        void mouseDown(const juce::MouseEvent& e) override;
        void mouseDrag(const juce::MouseEvent& e) override;
        void mouseDoubleClick(const juce::MouseEvent& e) override;
        /// The step under a point of the render: none outside it or without a displayed record.
        std::optional<int> stepAt(juce::Point<int> p) const;
        void setStepFromMouse(const juce::MouseEvent& e);
        /// Shows the menu of the step under the mouse.
        void showStepMenu(const juce::MouseEvent& e);
        /// "LFO Step n" (n one-based), a separator and the step's type-in (none without an
        /// editor).
        juce::PopupMenu stepMenu(int step);
        /// Writes a step into the displayed record, sends it and repaints the pane.
        void setStep(int step, float value);
        /// One cycle of the displayed record, remembered with the record it was computed from.
        void rebuildPreview();

        LfoPane& pane;
        ModulatorStorage cachedStorage{};
        std::vector<std::pair<double, double>> preview;
    };

    explicit StepLFOPane(LfoPane& pane);
    void resized() override;
    void rotate(int direction);

    std::unique_ptr<StepRender> render;
    LfoPane& pane;
    /// Rate, Deform, Phase.
    std::array<LfoFloatControl, 3> knobs;
    std::unique_ptr<connectors::DiscretePayloadDataAttachment<ModulatorStorage, std::int16_t>>
        stepCountAttachment;
    std::unique_ptr<nxa::jucegui::components::DraggableTextEditableDiscreteValue> stepCount;
    std::unique_ptr<nxa::jucegui::components::GlyphPainter> stepCountGlyph;
    LfoFlagControl rateMode;
    std::unique_ptr<nxa::jucegui::components::GlyphButton> rotateLeft, rotateRight;
};

/// The type-in of a step's menu: shows the step's value with six decimals; Return writes the
/// typed number (its leading number, 0 without one, held within -1..1) into the displayed record
/// and sends it. It refers to the LFO pane weakly, so a pane gone while the menu is open makes it
/// do nothing; the step render may be rebuilt meanwhile.
class StepLFOPane::StepRender::StepMenuTypein : public shared::MenuValueTypeinBase
{
  public:
    StepMenuTypein(const EditorRoles& editor, LfoPane& pane, int step);
    std::string getInitialText() const override;
    void setValueString(const std::string& text) override;
    juce::Colour getValueColour() const override;

    int stepIndex() const { return step; }

  private:
    juce::WeakReference<LfoPane> pane;
    int step;
};

/// A plot source over the displayed record, recomputed when the record changed.
struct LfoPlotSource : nxa::jucegui::data::CompactPlotSource
{
    LfoPlotSource(LfoPane& pane, std::function<PlotPoints(const ModulatorStorage&)> compute,
                  Range yRange);
    bool samplesUnchanged() override;
    void fillSamples(std::vector<Point>& into) override;
    Range getYRange() const override { return yRange; }

    LfoPane& pane;
    std::function<PlotPoints(const ModulatorStorage&)> compute;
    Range yRange;
    std::optional<ModulatorStorage> cachedStorage;
};

/// A sub-panel that shows a plot of the displayed record.
struct PlotLFOPane : juce::Component
{
    PlotLFOPane(LfoPane& pane, std::function<PlotPoints(const ModulatorStorage&)> compute,
                LfoPlotSource::Range yRange);
    ~PlotLFOPane() override;
    void resized() override;

    LfoPlotSource source;
    nxa::jucegui::components::CompactPlot plot;
};

/// The curve shapes: Rate, Deform, Phase and Angle knobs, the delay, attack and release sliders
/// of the curve's own envelope, the "UNI" and "ENV" toggles, over two seconds of the curve.
struct CurveLFOPane : PlotLFOPane
{
    explicit CurveLFOPane(LfoPane& pane);
    void resized() override;
    std::array<LfoFloatControl, 4> knobs;   // rate, deform, phase, angle
    std::array<LfoFloatControl, 3> sliders; // "D", "A", "R"
    LfoFlagControl unipolar, useEnvelope;
};

/// The envelope shape: six stage sliders, the three curve knobs and the rate multiplier, and the
/// "LOOP" toggle, over the envelope's plot.
struct ENVLFOPane : PlotLFOPane
{
    explicit ENVLFOPane(LfoPane& pane);
    void resized() override;
    std::array<LfoFloatControl, 6> sliders; // "Dly", "A", "H", "D", "S", "R"
    std::array<LfoFloatControl, 4> knobs;   // rate multiplier, curve A, curve D, curve R
    LfoFlagControl loop;
};

/// The MSEG shape's sub-panel: a placeholder that fills its area with opaque red (the shape has
/// no editor of its own yet).
struct MSEGLFOPane : juce::Component
{
    void paint(juce::Graphics& g) override;
};

struct LfoPane : nxa::jucegui::components::NamedPanel, HasEditor
{
    LfoPane(const EditorRoles* e, bool forZone);
    ~LfoPane() override;

    void setGroupTabNames();
    void setActive(bool active);
    void setModulatorStorage(int slot, const ModulatorStorage& s);
    void setMiscStorage(const klvn::modulation::MiscSourceStorage& s);
    void setAudioStorage(const klvn::modulation::AudioSourceStorage& s);
    void rebuildPanelComponents();
    void showModulatorShapeMenu();
    void doSavePreset();
    void doLoadPreset();
    void tabChanged(int tab);
    void resized() override;
    void layoutPanelComponents();
    void updatePanelVisibility();
    void updateTriggerModeLabels();

    int displayedTab() const { return static_cast<int>(selectedTab); }
    /// The record of the selected LFO tab; none on "MISC" and "AUDIO".
    ModulatorStorage* displayedModulator();
    EditorSends* sendPath() const;
    /// Shows a menu of the pane or its sub-panels: through `menuSeam` when set, else
    /// asynchronously with the editor's options.
    void showMenu(juce::PopupMenu menu);
    bool paneEnabled() const { return isEnabled(); }
    /// The controls of a sub-panel, added to `parent`: a float member on `widget` (tempo-synced
    /// texts while the displayed record's tempo sync is on, where the member allows it), and a
    /// flag on a toggle showing `text` (its value text when empty).
    LfoFloatControl
    floatControl(juce::Component& parent, std::size_t position,
                 std::unique_ptr<nxa::jucegui::components::ContinuousParamEditor> widget,
                 const std::string& labelText);
    LfoFlagControl flagControl(juce::Component& parent, std::size_t position,
                               const std::string& text);

    std::unique_ptr<StepLFOPane> stepPanel;
    std::unique_ptr<CurveLFOPane> curvePanel;
    std::unique_ptr<ENVLFOPane> envPanel;
    std::unique_ptr<MSEGLFOPane> msegPanel;
    std::unique_ptr<ConsistencyLFOPane> consistencyPanel;
    std::unique_ptr<MiscPanel> miscPanel;
    std::unique_ptr<AudioPane> audioPanel;
    bool forZone;
    using ShapeAttachment =
        connectors::DiscretePayloadDataAttachment<ModulatorStorage,
                                                  ModulatorStorage::ModulatorShape>;
    using TriggerAttachment =
        connectors::DiscretePayloadDataAttachment<ModulatorStorage, ModulatorStorage::TriggerMode>;
    std::unique_ptr<ShapeAttachment> shapeAttachment;
    std::unique_ptr<nxa::jucegui::components::MenuButton> shapeMenuButton;
    std::unique_ptr<TriggerAttachment> triggerAttachment;
    std::unique_ptr<nxa::jucegui::components::MultiSwitch> triggerSwitch;
    std::unique_ptr<nxa::jucegui::components::Label> triggerLabel;
    std::unique_ptr<connectors::BooleanPayloadDataAttachment<ModulatorStorage>> temposyncAttachment;
    std::array<ModulatorStorage, numLfoSlots> modulatorStorages{};
    klvn::modulation::MiscSourceStorage miscStorage{};
    klvn::modulation::AudioSourceStorage audioStorage{};
    std::unique_ptr<juce::FileChooser> fileChooser;
    /// The curve plot's modulator, which keeps its random generator between computations.
    struct CurvePlotModulator;
    modulation::modulators::CurveLFO& curvePlotLfo();
    std::unique_ptr<CurvePlotModulator> curvePlotModulator;

    EditorSends* sendsOverride{nullptr};
    std::function<void(juce::PopupMenu)> menuSeam;
    /// Where preset files are chosen; the user's "Modulator Presets" folder by default.
    juce::File presetFolder;

    JUCE_DECLARE_WEAK_REFERENCEABLE(LfoPane)
};
} // namespace klvn::ui::app::edit_screen

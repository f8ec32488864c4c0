/*
 * klvn::ui::app::edit_screen::RoutingPane: the "ROUTING" panel of the zone side
 * (`RoutingPane<RoutingPaneZoneTraits>`) or of the group side
 * (`RoutingPane<RoutingPaneGroupTraits>`).
 *
 * It shows the lead zone's (group's) output record as the engine last sent it (messages 17 and
 * 18), the copy in the editor's data cache to which its value widgets are bound: the processor
 * routing path as a switch and as a chain of four routing boxes drawn over the path's drawing, the
 * output volume and pan, the velocity sensitivity (always the group's) and the output bus; the
 * group pane adds an oversampling button to its header. A selection whose paths differ shows
 * "Multiple Routings Selected" and a button that sets the lead's path for all.
 *
 * The chain comes from the path's layout document (procrouting-layouts/), whose bound controls
 * are routing boxes: each is a small level control for its slot's processor output and shows
 * whether the slot holds an active processor; double-clicking its label area switches the slot
 * on or off. Parsed documents and drawings are cached by path.
 *
 * Every edit leaves as one client message; rebuilds asked for while a routing box's gesture is
 * open wait for its end, and rebuilds asked for by the processor panes are posted, so that no
 * widget is destroyed beneath its own mouse handler.
 *
 * Threads: the user-interface thread only.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "connectors/BoundControl.h"
#include "editor-responses/EditorModel.h"
#include "editor-services/HasEditor.h"
#include "connectors/PayloadDataAttachment.h"
#include "sidebar-logic/ProcessorPaneLogic.h"
#include "sidebar-logic/RoutingPaneLogic.h"
#include "nxa/jucegui/components/NamedPanel.h"
#include "nxa/jucegui/layouts/JsonLayout.h"

namespace nxa::jucegui::components
{
struct Knob;
struct HSliderFilled;
struct Label;
struct MenuButton;
struct MultiSwitch;
struct TextPushButton;
} // namespace nxa::jucegui::components

namespace klvn::ui::app::edit_screen
{
class ProcessorPane;

struct RoutingPaneZoneTraits
{
    static constexpr bool forZone{true};
    using Output = ZoneOutputInfo;
    using FloatMessage = connectors::messages::UpdateZoneOutputFloatValue;
    using Int16Message = connectors::messages::UpdateZoneOutputInt16TValue;
    static constexpr auto makeConsistentMessage =
        connectors::ClientToEngineMessageId::UpdateZoneOutputInt16TValueThenRefresh;
    static constexpr const char* defaultOutputName{"Group Output"};
    static constexpr bool hasOversample{false};
};

struct RoutingPaneGroupTraits
{
    static constexpr bool forZone{false};
    using Output = GroupOutputInfo;
    using FloatMessage = connectors::messages::UpdateGroupOutputFloatValue;
    using Int16Message = connectors::messages::UpdateGroupOutputInt16TValue;
    static constexpr auto makeConsistentMessage =
        connectors::ClientToEngineMessageId::UpdateGroupOutputInt16TValue;
    static constexpr const char* defaultOutputName{"Part Output"};
    static constexpr bool hasOversample{true};
};

template <typename Traits> struct RoutingPane;

/// The drawing of a routing path's connections, behind the chain: an SVG whose "#777777" strokes
/// take the given ink, drawn at the component's origin unscaled. Drawings are parsed once per path.
struct RoutingPathDrawing : juce::Component
{
    RoutingPathDrawing();
    /// An empty or unreadable text leaves no drawing.
    void setDrawing(const std::string& path, const std::string& text, juce::Colour ink);
    void paint(juce::Graphics& g) override;

    std::unique_ptr<juce::Drawable> drawing;
};

template <typename Traits>
struct RoutingPaneContents : juce::Component, HasEditor, nxa::jucegui::layouts::JsonLayoutHost
{
    using Output = typename Traits::Output;
    using OutputAttachment = connectors::PayloadDataAttachment<Output>;
    using GroupAttachment = connectors::PayloadDataAttachment<GroupOutputInfo>;
    using RoutingAttachment = connectors::DiscretePayloadDataAttachment<Output, std::int16_t>;
    using BoxAttachment = connectors::PayloadDataAttachment<ProcessorStorage>;

    struct RoutingBox;
    using SvgPaths = RoutingPathDrawing;
    struct Connection;

    explicit RoutingPaneContents(RoutingPane<Traits>& pane);
    ~RoutingPaneContents() override;

    void refreshFromOutputInfo();
    void rebuildFromLayout();
    void updateOutputButtonLabel();
    void selectNewRouting();
    /// Asks for a rebuild: at once, or at the end of an open gesture on a routing box.
    void requestRebuild();
    void resized() override;

    std::string resolveJsonPath(const std::string& path) const override;
    void createBindAndPosition(const nxa::jucegui::layouts::json_document::Control& control,
                               const nxa::jucegui::layouts::json_document::Class& cls) override;

    RoutingPane<Traits>& pane;
    std::unique_ptr<Connection> connection;
    std::unique_ptr<nxa::jucegui::components::TextPushButton> makeConsistentButton;
    std::unique_ptr<nxa::jucegui::components::Label> multiLabel;
    std::unique_ptr<RoutingAttachment> procRoutingAttachment;
    std::unique_ptr<nxa::jucegui::components::MultiSwitch> procRoutingSwitch;
    std::unique_ptr<OutputAttachment> volumeAttachment, panAttachment;
    std::unique_ptr<GroupAttachment> velocitySensitivityAttachment;
    std::unique_ptr<nxa::jucegui::components::MenuButton> outputMenuButton;
    std::unique_ptr<nxa::jucegui::components::Knob> volumeKnob, panKnob;
    std::unique_ptr<nxa::jucegui::components::HSliderFilled> velocitySensitivitySlider;
    std::unique_ptr<nxa::jucegui::components::Label> velocityLabel;
    juce::Component RC;
    std::array<std::unique_ptr<BoxAttachment>, numProcessorSlots> processorOutputAttachments;
    std::vector<std::unique_ptr<juce::Component>> layoutWidgets;
    std::unique_ptr<SvgPaths> svgPaths;
    /// The document the chain was last built from.
    std::string shownLayout;
    int openGestures{0};
    bool rebuildPending{false};
};

template <typename Traits> struct RoutingPane : nxa::jucegui::components::NamedPanel, HasEditor
{
    explicit RoutingPane(const EditorRoles* editor);
    ~RoutingPane() override;

    /// The output message's flag: shows or hides the contents (and the oversampling button).
    void setActive(bool active);
    /// Shows the output records as the editor's data cache now holds them.
    void refresh();
    /// Rebuilds the chain from the layout document of the current routing path.
    void rebuild();
    /// The same, posted to the message loop (for callers inside a widget's own handler).
    void postRebuild();

    void addOversampleButton();
    void showOversampleMenu();
    void updateOversampleButtonLabel();
    void setOversample(int mode);

    void resized() override;

    juce::Component::SafePointer<nxa::jucegui::components::TextPushButton> oversampleButton;
    std::unique_ptr<RoutingPaneContents<Traits>> contents;
    bool active{true};
    bool rebuildPosted{false};
    std::array<juce::Component::SafePointer<ProcessorPane>, numProcessorSlots> processorPanes;
    /// The editor's copies (its data cache) of the lead's output record and of the lead group's
    /// record, which holds the velocity sensitivity both panes edit.
    typename Traits::Output& outputInfo;
    GroupOutputInfo& groupOutputInfo;
};

extern template struct RoutingPane<RoutingPaneZoneTraits>;
extern template struct RoutingPane<RoutingPaneGroupTraits>;
extern template struct RoutingPaneContents<RoutingPaneZoneTraits>;
extern template struct RoutingPaneContents<RoutingPaneGroupTraits>;
} // namespace klvn::ui::app::edit_screen

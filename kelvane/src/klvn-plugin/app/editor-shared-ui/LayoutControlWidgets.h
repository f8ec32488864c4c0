/*
 * The widgets of one control of a JSON layout document, shared by every pane that builds its
 * controls from such documents (the processor and routing panes, the mixer's effect slots).
 *
 * - `makeKnobForLayoutControl`: the continuous editor of a float-bound control ("knob",
 *   "hslider", "vslider", "value-edit"); quantized by the class option "force-quantized" or by
 *   the value's feature bit 0x40.
 * - `makeDiscreteWidgetForLayoutControl`: the editor of an integer-bound control ("toggle" with
 *   its "toggle-mode" and "glyph" options, "jog-updown", "multiswitch", "integer-knob").
 * - `makeWidgetForLayoutControl`: the label centred under a control, spaced by the class option
 *   "label-padding".
 * - `makeLineSegmentForLayoutControl`: the unbound controls ("line-segment", "ruled-label",
 *   "label").
 * - `applyTooltipPosition`: the option "tooltip-position" as the component property
 *   "klvn-tooltip-position" (above 1, below 2, left 4, right 8, vcenter 16, hcenter 32).
 * - `bindLayoutWidget`: binds and places a float-bound widget on its attachment.
 *
 * Each factory returns an owned component, or nothing, for the calling pane to add and keep;
 * missing members are reported through the caller's reporter and make nothing. Offsets are added
 * to the control's position. Threads: the user-interface thread only.
 */
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "connectors/BoundControl.h"
#include "nxa/basic_blocks/params/ParamMetaData.h"
#include "nxa/jucegui/layouts/JsonLayout.h"

namespace juce
{
class Component;
}

namespace nxa::jucegui
{
namespace components
{
struct ContinuousParamEditor;
struct DiscreteParamEditor;
struct Label;
} // namespace components
namespace style
{
class StyleConsumer;
}
} // namespace nxa::jucegui

namespace klvn::ui::app::shared
{
namespace layout_doc = nxa::jucegui::layouts::json_document;
using LayoutErrorReporter = std::function<void(const std::string&)>;

struct LayoutOffset
{
    int x{0}, y{0};
};

/// The tooltip property's name and the flags of its words.
inline constexpr const char* tooltipPositionProperty{"klvn-tooltip-position"};
/// The flags of the words found anywhere in `option`; 0 when none is.
int tooltipPositionFlags(const std::string& option);

std::unique_ptr<nxa::jucegui::components::ContinuousParamEditor>
makeKnobForLayoutControl(const layout_doc::Control& control, const layout_doc::Class& cls,
                         const nxa::basic_blocks::params::ParamMetaData& metadata);

std::unique_ptr<nxa::jucegui::components::DiscreteParamEditor>
makeDiscreteWidgetForLayoutControl(const layout_doc::Control& control, const layout_doc::Class& cls,
                                   const LayoutErrorReporter& onError);

/// A "label-padding" that is not a finite number is reported through `onError` (when given) and
/// read as absent.
std::unique_ptr<nxa::jucegui::components::Label>
makeWidgetForLayoutControl(const layout_doc::Control& control, const layout_doc::Class& cls,
                           nxa::jucegui::style::StyleConsumer& styleSource, LayoutOffset offset,
                           const std::optional<std::string>& overrideText,
                           const LayoutErrorReporter& onError = {});

std::unique_ptr<juce::Component> makeLineSegmentForLayoutControl(const layout_doc::Control& control,
                                                                 const layout_doc::Class& cls,
                                                                 const LayoutErrorReporter& onError,
                                                                 LayoutOffset offset);

void applyTooltipPosition(juce::Component& component, const layout_doc::Control& control,
                          const layout_doc::Class& cls);

/// The part of the binding that needs no widget type: tooltip position, bounds and the accessible
/// title and description.
void placeLayoutWidget(juce::Component& widget, const std::string& label,
                       const layout_doc::Control& control, const layout_doc::Class& cls,
                       LayoutOffset offset);

/// Binds a float-bound (or "integer-knob") widget: its gesture, tooltip, wheel and value menu
/// callbacks on `host`, the attachment as its data source, the control's bounds and the
/// attachment's label as its accessible title and description.
template <typename Widget, typename Attachment>
void bindLayoutWidget(connectors::EditorConnection& host, Widget& widget, Attachment& attachment,
                      const layout_doc::Control& control, const layout_doc::Class& cls,
                      LayoutOffset offset)
{
    if ((control.binding && control.binding->type == "float") || cls.controlType == "integer-knob")
        connectors::setupFloatWidget(widget, attachment, host);
    widget.attachDataSource(&attachment);
    placeLayoutWidget(widget, attachment.getLabel(), control, cls, offset);
}
} // namespace klvn::ui::app::shared

/*
 * Shows and edits how the processors of a zone or group are chained, together with its output
 * level, pan, destination and, for groups, oversampling. The panel holds references to the
 * editor's cached output records; its contents bind widgets straight to those records, so an edit
 * changes the cache first and then leaves as a message naming the member by byte offset. The
 * processor chain itself is rebuilt from a layout document chosen by the routing value, with
 * widgets bound to the output levels stored in the processor panes. A rebuild destroys those
 * widgets, so it is held back while a gesture on one of them is open and is posted through the
 * message loop once the gesture ends.
 */
#include "edit-screen-ui/RoutingPane.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include <tao/json/value.hpp>

#include "editor-shared-ui/EditorSendConnection.h"
#include "editor-services/EditorData.h"
#include "editor-services/EditorDialogs.h"
#include "editor-services/EditorLook.h"
#include "editor-services/EditorMenus.h"
#include "layout-assets/LayoutAssets.h"
#include "editor-shared-ui/LayoutControlWidgets.h"
#include "edit-screen-ui/ProcessorPane.h"
#include "nxa/jucegui/components/GlyphButton.h"
#include "nxa/jucegui/components/Knob.h"
#include "nxa/jucegui/components/Label.h"
#include "nxa/jucegui/components/MultiSwitch.h"
#include "nxa/jucegui/components/Sliders.h"
#include "nxa/jucegui/components/TextPushButton.h"
#include "theme/ColorMap.h"
#include "theme/ThemeApplier.h"
#include "utils/Logging.h"

namespace klvn::ui::app::edit_screen
{
namespace jcmp = nxa::jucegui::components;
namespace jdoc = nxa::jucegui::layouts::json_document;
namespace msg = connectors::messages;
using ColorMap = theme::ColorMap;
using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;

namespace
{
constexpr auto routingErrorTitle = "JSON Proc Routing Error";
constexpr auto pathErrorTitle = "JSON Path Error";
// Used by `rebuildFromLayout` when the routing's own document cannot be loaded.
constexpr auto fallbackLayout = "procrouting-layouts/linear.json";

// Byte distance of a member from the start of its record, which messages use to name the member.
// Both arguments must refer to the same live record: a member copied into a local would give a
// meaningless distance.
template <typename Record, typename Member>
std::int64_t offsetIn(const Record& record, const Member& member)
{
    return static_cast<std::int64_t>(reinterpret_cast<const char*>(&member) -
                                     reinterpret_cast<const char*>(&record));
}

// A chain document parsed once: the controls with their classes, in document order.
struct ParsedChain
{
    // The asset text this entry was parsed from; a different text on the next rebuild makes the
    // entry stale.
    std::string text;
    bool ok{false};
    std::string error;
    std::vector<std::pair<jdoc::Control, jdoc::Class>> controls;
};

// Records the controls a parse delivers instead of making widgets, so that the result can be
// cached and replayed on later rebuilds. Path lookups go to the real host, which must outlive the
// collector because it is held by reference.
struct ChainCollector : nxa::jucegui::layouts::JsonLayoutHost
{
    explicit ChainCollector(const nxa::jucegui::layouts::JsonLayoutHost& r) : resolver(r) {}
    std::string resolveJsonPath(const std::string& name) const override
    {
        return resolver.resolveJsonPath(name);
    }
    void createBindAndPosition(const jdoc::Control& c, const jdoc::Class& cls) override
    {
        controls.emplace_back(c, cls);
    }
    const nxa::jucegui::layouts::JsonLayoutHost& resolver;
    std::vector<std::pair<jdoc::Control, jdoc::Class>> controls;
};

// Parsed documents and drawings by path, re-read only when the asset's text changes (a source
// folder on disk may stand in for the built-in assets).
std::unordered_map<std::string, ParsedChain>& chainCache()
{
    // One cache for the zone and the group pane alike. References to its entries survive later
    // insertions, which `rebuildFromLayout` relies on, but not the erasure of the entry itself.
    static std::unordered_map<std::string, ParsedChain> cache;
    return cache;
}

// Keeps the drawing in its source colours; panes show recoloured copies of it.
struct CachedDrawing
{
    std::string text;
    std::unique_ptr<juce::Drawable> drawing;
};
std::unordered_map<std::string, CachedDrawing>& drawingCache()
{
    static std::unordered_map<std::string, CachedDrawing> cache;
    return cache;
}

// Gives null for empty text, for text that is not XML and for XML that is not an SVG drawing.
std::unique_ptr<juce::Drawable> drawingFromText(const std::string& text)
{
    if (text.empty())
        return nullptr;
    const auto xml = juce::parseXML(juce::String::fromUTF8(text.c_str()));
    if (!xml)
        return nullptr;
    return juce::Drawable::createFromSVG(*xml);
}

// What the pane takes a gesture to be: a begin counts, an end releases a waiting rebuild.
template <typename Contents, typename Widget> void countGestures(Contents& c, Widget& w)
{
    // Takes over the callbacks already on the widget and calls them from the new ones. Both must
    // be set beforehand, since calling an empty `std::function` throws; hence this runs after the
    // widget has been bound.
    auto begin = std::move(w.onBeginEdit);
    auto end = std::move(w.onEndEdit);
    juce::Component::SafePointer<juce::Component> self(&c);
    w.onBeginEdit = [&c, self, begin = std::move(begin)]()
    {
        if (!self)
            return;
        // Counted before the wrapped callback runs, so that a rebuild it might trigger already
        // waits.
        ++c.openGestures;
        begin();
    };
    w.onEndEdit = [&c, self, end = std::move(end)]()
    {
        if (!self)
            return;
        // The wrapped callback runs while the gesture still counts as open: a rebuild requested
        // from inside it is only noted, and the widget survives until its end edit is out.
        end();
        c.openGestures = std::max(c.openGestures - 1, 0);
        if (c.openGestures == 0 && c.rebuildPending)
        {
            c.rebuildPending = false;
            // Posted rather than run here, because a rebuild would destroy the widget whose
            // callback is still executing.
            c.pane.postRebuild();
        }
    };
}
} // namespace

template <typename Traits> struct RoutingPaneContents<Traits>::Connection : EditorSendConnection
{
    using EditorSendConnection::EditorSendConnection;
    // Does nothing on purpose: the value menus of these widgets are bound through
    // `bindContinuousPopupMenu` of the editor's menus instead.
    void popupMenuForContinuous(nxa::jucegui::data::Continuous&) override {}
};

template <typename Traits> struct RoutingPaneContents<Traits>::RoutingBox : jcmp::Knob, HasEditor
{
    // Behaves as a knob but paints itself as a labelled box with a level bar at its right edge.
    // The raw `contents` pointer is valid for the box's whole life because the contents own the
    // box in `layoutWidgets`.
    RoutingBox(int i, const EditorRoles* e, RoutingPaneContents* c)
        : HasEditor(e), index(i), contents(c)
    {
    }

    juce::Rectangle<int> inner() const
    {
        // The box body, 4 pixels in from each side: 80 by 30 gives (4, 4, 72, 22). The margins
        // left and right hold the connecting stubs.
        return {4, 4, std::max(getWidth() - 8, 0), std::max(getHeight() - 8, 0)};
    }
    bool inLabelArea(juce::Point<int> p) const
    {
        const int w = getWidth(), h = getHeight();
        // The part left of the level bar. In a box of 80 by 30 it covers x from 4 to 68 and y from
        // 4 to 25. At a width of 15 or less the right limit is 4 and the area is empty.
        return p.x >= 4 && p.x < std::max(w - 8, 7) - 3 && p.y >= 4 && p.y < std::max(h - 8, 0) + 4;
    }

    void mouseDoubleClick(const juce::MouseEvent& e) override
    {
        // A double click on the level bar or the margin keeps the knob's own behaviour; one on the
        // label toggles the processor.
        if (!inLabelArea(e.getPosition()))
            return jcmp::Knob::mouseDoubleClick(e);
        // The toggle rebuilds both routing panes, this box included, through the message loop.
        if (auto* p = contents->pane.processorPanes[static_cast<std::size_t>(index)].getComponent())
            p->toggleActive();
    }

    // Falls back to plain grey when there is no editor to supply a theme.
    juce::Colour themed(ColorMap::Colors c, float alpha = 1.f) const
    {
        return editor ? editor->look->themeColor(c, alpha) : juce::Colours::grey.withAlpha(alpha);
    }

    void paint(juce::Graphics& g) override
    {
        const bool on = isEnabled();
        const auto in = inner();
        // The x of the line between label and level bar: 70 for a box 80 wide, leaving 6 pixels up
        // to the body's right edge at 76.
        const int barX = in.getWidth() - 2;
        const float dim = on ? 1.f : 0.5f;
        const auto body =
            on ? juce::Colours::transparentBlack : themed(ColorMap::generic_content_lowest, 0.1f);
        const auto gutter =
            on ? colour(isHovered ? "gutter.hover" : "gutter") : juce::Colours::transparentBlack;
        const auto bar = themed(ColorMap::accent_1b, dim);
        const auto line = themed(ColorMap::generic_content_medium, dim);
        const auto text = on ? themed(isHovered ? ColorMap::generic_content_highest
                                                : ColorMap::generic_content_high)
                             : themed(ColorMap::generic_content_medium, 0.5f);

        g.setColour(body);
        g.fillRoundedRectangle(in.toFloat(), 2.f);
        // Three pixels wider than the visible bar. The clip below cuts off the left part, so only
        // the right corners appear rounded and match the box.
        const auto track = juce::Rectangle<int>(in.getWidth() - 5, 4, 9, in.getHeight());
        {
            // Restores the clip at the end of the block; otherwise the outline, stubs and label
            // drawn later would be cut to the bar.
            juce::Graphics::ScopedSaveState s(g);
            g.reduceClipRegion(barX, 4, 6, in.getHeight());
            g.setColour(gutter);
            g.fillRoundedRectangle(track.toFloat(), 2.f);
            const float v01 = continuous() ? continuous()->getValue01() : 0.f;
            // The empty part above the level, in pixels. A value of 0.75 in a body 22 high gives
            // 5.5, cut to 5, so the lower 17 pixels are filled. Without a data source the bar is
            // empty.
            const int v = static_cast<int>((1.f - v01) * static_cast<float>(in.getHeight()));
            // Narrows the clip already in force, so the same rounded track can be drawn again in
            // the bar colour and keeps its bottom corner.
            g.reduceClipRegion(barX, 4 + v, 6, std::max(in.getHeight() - v, 0));
            g.setColour(bar);
            g.fillRoundedRectangle(track.toFloat(), 2.f);
        }
        g.setColour(line);
        g.drawRoundedRectangle(in.toFloat(), 2.f, 1.f);
        g.drawVerticalLine(barX, 4.f, static_cast<float>(4 + in.getHeight()));
        // Puts the two stubs, 5 pixels high, at mid-height in the side margins: y is 13 for a box
        // 30 high.
        const int stubY = in.getHeight() / 2 + 2;
        g.fillRect(0, stubY, 4, 5);
        g.fillRect(getWidth() - 4, stubY, 4, 5);
        g.setFont(nxa::jucegui::style::toJuceFont(theme::ThemeApplier::interMediumFor(11)));
        g.setColour(text);
        // The text area ends where `inLabelArea` does, 65 pixels wide in a box of 80. Text that
        // does not fit is shortened with an ellipsis.
        g.drawText(juce::String::fromUTF8(label.c_str()),
                   juce::Rectangle<int>(4, 4, std::max(getWidth() - 8, 7) - 7, in.getHeight()),
                   juce::Justification::centred, true);
    }

    int index;
    std::string label;
    RoutingPaneContents* contents;
};

RoutingPathDrawing::RoutingPathDrawing()
{
    // Clicks pass through the drawing and its children to whatever lies beneath.
    setInterceptsMouseClicks(false, false);
}

void RoutingPathDrawing::setDrawing(const std::string& path, const std::string& text,
                                    juce::Colour ink)
{
    // Cleared first, so that empty or unreadable text leaves nothing drawn instead of the previous
    // routing's picture.
    drawing.reset();
    if (!text.empty())
    {
        auto& cached = drawingCache()[path];
        // Parses again when the asset's text has changed, and also when the last attempt gave no
        // drawing.
        if (cached.text != text || !cached.drawing)
        {
            cached.text = text;
            cached.drawing = drawingFromText(text);
        }
        if (cached.drawing)
        {
            // The copy matters: recolouring the cached drawing would remove the grey that the next
            // call, perhaps with another theme colour, has to find.
            drawing = cached.drawing->createCopy();
            drawing->replaceColour(juce::Colour(119, 119, 119), ink);
        }
    }
    repaint();
}

void RoutingPathDrawing::paint(juce::Graphics& g)
{
    if (drawing)
        drawing->draw(g, 1.f);
}

// Makes the widgets that stay for the pane's life; the chain's own widgets come later from
// `rebuildFromLayout`. Each attachment is created before the widget that points at it, and refers
// to a member of the editor's cached record.
template <typename Traits>
RoutingPaneContents<Traits>::RoutingPaneContents(RoutingPane<Traits>& p)
    : HasEditor(p.editor), pane(p), connection(std::make_unique<Connection>(p.editor))
{
    auto& out = pane.outputInfo;
    auto& conn = *connection;

    procRoutingAttachment =
        std::make_unique<RoutingAttachment>(routingPathMetaData(), out.procRouting);
    {
        auto send = connectors::makeUpdater<typename Traits::Int16Message>(*procRoutingAttachment,
                                                                           out, conn);
        juce::Component::SafePointer<juce::Component> self(this);
        // Wraps the plain updater: the message is sent first, then the pane redraws itself. The
        // weak pointer guards `this`, which the lambda also holds directly.
        procRoutingAttachment->onGuiValueChanged = [this, self, send](const auto& a)
        {
            send(a);
            // The cached record already holds the new path: a consistent selection is redrawn
            // for it at once, before the engine answers.
            if (self)
                refreshFromOutputInfo();
        };
        addSubscription(out.procRouting, *procRoutingAttachment);
    }
    procRoutingSwitch = std::make_unique<jcmp::MultiSwitch>(jcmp::MultiSwitch::HORIZONTAL);
    connectors::setupIntWidget(*procRoutingSwitch, *procRoutingAttachment, conn);
    procRoutingSwitch->attachDataSource(procRoutingAttachment.get());
    procRoutingSwitch->setTitle("Routing");
    addAndMakeVisible(*procRoutingSwitch);

    addAndMakeVisible(RC);

    multiLabel = std::make_unique<jcmp::Label>();
    multiLabel->setText("Multiple Routings Selected");
    // Added hidden; `refreshFromOutputInfo` shows it together with the button below when the
    // selected items have different routings.
    addChildComponent(*multiLabel);

    makeConsistentButton = std::make_unique<jcmp::TextPushButton>();
    makeConsistentButton->setLabel("Make Consistent");
    makeConsistentButton->onClick =
        [this, self = juce::Component::SafePointer<juce::Component>(this)]()
    {
        if (!self)
            return;
        // Sends the routing value the record holds now, with its offset, under a message of its
        // own. The cached record is not changed here.
        connection->clientSendToSerialization(connectors::encodeArrayMessage(
            connectors::idNumber(Traits::makeConsistentMessage),
            {offsetIn(pane.outputInfo, pane.outputInfo.procRouting),
             static_cast<std::int64_t>(pane.outputInfo.procRouting)}));
    };
    addChildComponent(*makeConsistentButton);

    // Used for level and pan alike. The attachment is stored in its member before the knob takes a
    // pointer to it, and that member must outlive the knob.
    auto knob = [&](std::unique_ptr<OutputAttachment>& att, std::unique_ptr<jcmp::Knob>& w,
                    const ParamMetaData& md, float& member)
    {
        att = std::make_unique<OutputAttachment>(md, member);
        connectors::configureUpdater<typename Traits::FloatMessage>(*att, out, conn);
        addSubscription(member, *att);
        w = std::make_unique<jcmp::Knob>();
        w->drawLabel = true;
        w->attachDataSource(att.get());
        connectors::setupFloatWidget(*w, *att, conn);
        if (editor)
            editor->menus->bindContinuousPopupMenu(*w);
        w->setTitle(md.name);
        addAndMakeVisible(*w);
    };
    knob(volumeAttachment, volumeKnob, volumeMetaData(), out.amplitude);
    knob(panAttachment, panKnob, panMetaData(), out.pan);

    velocityLabel = std::make_unique<jcmp::Label>();
    velocityLabel->setText("Vel");
    addAndMakeVisible(*velocityLabel);

    // Velocity sensitivity belongs to the group, so the zone pane edits the group's record here
    // too, with the group's message.
    auto& group = pane.groupOutputInfo;
    velocitySensitivityAttachment =
        std::make_unique<GroupAttachment>(velocitySensitivityMetaData(), group.velocitySensitivity);
    connectors::configureUpdater<msg::UpdateGroupOutputFloatValue>(*velocitySensitivityAttachment,
                                                                   group, conn);
    addSubscription(group.velocitySensitivity, *velocitySensitivityAttachment);
    velocitySensitivitySlider = std::make_unique<jcmp::HSliderFilled>();
    velocitySensitivitySlider->attachDataSource(velocitySensitivityAttachment.get());
    connectors::setupFloatWidget(*velocitySensitivitySlider, *velocitySensitivityAttachment, conn);
    if (editor)
        editor->menus->bindContinuousPopupMenu(*velocitySensitivitySlider);
    velocitySensitivitySlider->setTitle("Velocity Sensitivity");
    addAndMakeVisible(*velocitySensitivitySlider);

    outputMenuButton = std::make_unique<jcmp::MenuButton>();
    outputMenuButton->setLabel(Traits::defaultOutputName);
    outputMenuButton->onClick = [this, self = juce::Component::SafePointer<juce::Component>(this)]()
    {
        if (self)
            selectNewRouting();
    };
    addAndMakeVisible(*outputMenuButton);
    updateOutputButtonLabel();

    svgPaths = std::make_unique<SvgPaths>();
    addAndMakeVisible(*svgPaths);
    // It was added last and would otherwise cover the chain and the knobs.
    svgPaths->toBack();
}

// However many gestures are open, a single end edit is sent, because the widgets that would have
// sent it are about to be destroyed.
template <typename Traits> RoutingPaneContents<Traits>::~RoutingPaneContents()
{
    // Widgets before the attachments they point at; a box destroyed mid-gesture closes it.
    if (openGestures > 0 && connection)
        connection->clientSendToSerialization(connectors::encodeScalarMessage(
            connectors::idNumber(connectors::ClientToEngineMessageId::EndEdit), true));
    layoutWidgets.clear();
}

// Reserves 140 pixels on the right for the output controls. With a pane 400 wide, the routing
// switch is 260 wide, the level knob starts at 291, the pan knob at 341, and the output button
// spans 286 to 390. The outer and inner limits on widths keep them from going negative.
template <typename Traits> void RoutingPaneContents<Traits>::resized()
{
    const auto b = getLocalBounds();
    const int x = b.getX(), y = b.getY(), w = b.getWidth(), h = b.getHeight(), W = getWidth();
    const juce::Rectangle<int> sw(x, y + 2, std::max(std::max(w, 140) - 140, 0), 22);
    procRoutingSwitch->setBounds(sw);
    svgPaths->setBounds(x, y + 2, std::max(w, 140) - 140, std::max(h - 4, 0));
    multiLabel->setBounds(sw);
    makeConsistentButton->setBounds(sw.translated(0, 30));
    // The chain area starts 23 pixels below the drawing behind it, so y 30 in the drawing lines up
    // with y 7 in a layout document. It spans the full width; the output controls were added later
    // and therefore lie on top.
    RC.setBounds(x, y + 25, w, std::max(h - 25, 0));
    outputMenuButton->setBounds(x + W - 114, y + 107, std::max(w - W + 134, 30) - 30, 22);
    volumeKnob->setBounds(x + W - 109, y + 37, 40, 60);
    panKnob->setBounds(x + W - 59, y + 37, 40, 60);
    velocityLabel->setBounds(x + W - 134, y + 2, 22, 22);
    velocityLabel->setText("Vel");
    velocitySensitivitySlider->setBounds(x + W - 106, y + 7, 80, 12);
}

// Brings the fixed widgets in line with the cached record. When the selection agrees on a routing,
// the chain is shown and rebuilt; otherwise the chain is hidden, left as it was, and replaced by
// the label and the button that offers the record's own routing.
template <typename Traits> void RoutingPaneContents<Traits>::refreshFromOutputInfo()
{
    const auto& out = pane.outputInfo;
    const bool consistent = routingAgrees(out);
    procRoutingSwitch->setVisible(consistent);
    RC.setVisible(consistent);
    svgPaths->setVisible(consistent);
    makeConsistentButton->setVisible(!consistent);
    multiLabel->setVisible(!consistent);
    if (consistent)
        requestRebuild();
    else
        makeConsistentButton->setLabel("Set to " + routingDisplayName(out.procRouting));
    // Judged apart from the routing: a selection may share one routing and still go to several
    // outputs.
    outputMenuButton->setLabel(destinationAgrees(out)
                                   ? busName(out.routeTo, Traits::defaultOutputName)
                                   : std::string("Varied Outputs"));
    repaint();
}

// Names the record's destination without asking whether the selection agrees, which suits the
// moment right after a bus has been chosen for it.
template <typename Traits> void RoutingPaneContents<Traits>::updateOutputButtonLabel()
{
    outputMenuButton->setLabel(busName(pane.outputInfo.routeTo, Traits::defaultOutputName));
    outputMenuButton->repaint();
}

template <typename Traits> void RoutingPaneContents<Traits>::requestRebuild()
{
    // Rebuilding now would destroy the widget being dragged. Any number of requests collapse into
    // one flag, which the gesture's end picks up.
    if (openGestures > 0)
    {
        rebuildPending = true;
        return;
    }
    rebuildFromLayout();
}

template <typename Traits> void RoutingPaneContents<Traits>::rebuildFromLayout()
{
    // The old widgets go before anything else, because `createBindAndPosition` replaces the
    // attachments they point at.
    RC.removeAllChildren();
    layoutWidgets.clear();

    auto path = routingLayoutDocument(pane.outputInfo.procRouting);
    auto text = loadLayoutAsset(path);
    if (!text)
    {
        path = fallbackLayout;
        text = loadLayoutAsset(path);
    }
    auto& cached = chainCache()[path];
    // Parses when there is no text to compare, when the text has changed, or when the entry has
    // neither succeeded nor recorded an error. The last case catches a new entry for an empty
    // asset, whose text would otherwise seem unchanged.
    if (!text || cached.text != *text || (!cached.ok && cached.error.empty()))
    {
        ChainCollector host(*this);
        jdoc::Document doc(host);
        const auto result = doc.parse(path);
        cached = ParsedChain{text.value_or(""), result.ok, result.error, std::move(host.controls)};
    }
    shownLayout = path;
    // The old chain is already gone, so the area stays empty after a failed parse. The error text
    // is used before the entry is erased, and the erasure makes the next rebuild parse again even
    // if the text is the same.
    if (!cached.ok)
    {
        if (editor)
            editor->dialogs->displayError(pathErrorTitle, cached.error + "\nWhile parsing " + path);
        chainCache().erase(path);
        return;
    }
    // A copy, so that the loop does not depend on the cache entry staying as it is while widgets
    // are made.
    const auto controls = cached.controls;
    for (const auto& [control, cls] : controls)
        createBindAndPosition(control, cls);
    const auto drawingPath = routingDrawingFor(path);
    if (!drawingPath.empty())
        svgPaths->setDrawing(drawingPath, loadLayoutAsset(drawingPath).value_or(""),
                             editor ? editor->look->themeColor(ColorMap::generic_content_low)
                                    : juce::Colours::grey);
}

template <typename Traits>
std::string RoutingPaneContents<Traits>::resolveJsonPath(const std::string& path) const
{
    // A path that cannot be loaded is reported here, and the parser receives an empty document.
    if (auto text = loadLayoutAsset(path))
        return *text;
    if (editor)
        editor->dialogs->displayError(pathErrorTitle, "Could not resolve path '" + path + "'");
    return {};
}

// Turns one control into widgets. A float binding names a processor slot and edits its output
// level; any other control is tried as a line segment. Problems are reported per control and end
// only this call, so the rest of the chain still appears.
template <typename Traits>
void RoutingPaneContents<Traits>::createBindAndPosition(const jdoc::Control& control,
                                                        const jdoc::Class& cls)
{
    auto report = [this](const std::string& text)
    {
        if (editor)
            editor->dialogs->displayError(routingErrorTitle, text);
    };
    if (!control.binding || control.binding->type != "float")
    {
        auto made = shared::makeLineSegmentForLayoutControl(control, cls, report, {});
        if (!made)
            return report("Unknown control type " + cls.controlType + " for " + control.name);
        RC.addAndMakeVisible(*made);
        layoutWidgets.push_back(std::move(made));
        return;
    }
    // The unsigned cast sends negative indexes through the same test: -1 becomes 4294967295 and is
    // refused as out of range.
    const auto index = static_cast<std::uint32_t>(control.binding->index);
    if (index >= static_cast<std::uint32_t>(numProcessorSlots))
        return report("Binding index " + std::to_string(control.binding->index) +
                      " out of range for " + control.name);
    // The pane of this slot may have been destroyed, in which case the weak pointer is null and
    // the control is skipped.
    auto* proc = pane.processorPanes[index].getComponent();
    if (!proc)
    {
        KLVN_LOG_WARNING("Software Error - why is there no w in RoutingPane?");
        return;
    }
    auto& att = processorOutputAttachments[index];
    // Bound to the storage inside the processor pane, not to a copy, so this widget and the pane
    // work on the same output level. Widgets of the previous build are gone by now, so replacing
    // the old attachment leaves none of them pointing at it.
    att =
        std::make_unique<BoxAttachment>(processorOutputMetaData(), proc->processorView.outputLevel);
    connectors::configureUpdater<msg::UpdateZoneOrGroupProcessorFloatValue>(
        *att, proc->processorView, *connection, Traits::forZone, static_cast<std::int64_t>(index));

    std::unique_ptr<jcmp::ContinuousParamEditor> w =
        shared::makeKnobForLayoutControl(control, cls, processorOutputMetaData());
    // The shared factory is tried first; the box is made here because it needs this pane's
    // contents for its double click.
    if (!w && cls.controlType == "routing-box")
    {
        auto box = std::make_unique<RoutingBox>(static_cast<int>(index), editor, this);
        if (control.label)
            box->label = *control.label;
        w = std::move(box);
    }
    if (!w)
        return report("Could not create widget for " + control.name +
                      " with unknown control type " + cls.controlType);
    // Binding first, counting second: `countGestures` wraps the callbacks it finds on the widget.
    shared::bindLayoutWidget(*connection, *w, *att, control, cls, {});
    countGestures(*this, *w);
    if (editor)
        editor->menus->bindContinuousPopupMenu(*w);
    RC.addAndMakeVisible(*w);
    // An empty slot (type 0) or one switched off keeps its place in the chain but is disabled,
    // which the box paints dimmed.
    w->setEnabled(proc->processorView.type != 0 && proc->processorView.isActive);
    layoutWidgets.push_back(std::move(w));
    // A box draws its label itself, while other widgets get a separate label component if the
    // control has one.
    if (cls.controlType != "routing-box")
        if (auto l = shared::makeWidgetForLayoutControl(control, cls, pane, {}, {}))
        {
            RC.addAndMakeVisible(*l);
            layoutWidgets.push_back(std::move(l));
        }
}

template <typename Traits> void RoutingPaneContents<Traits>::selectNewRouting()
{
    juce::PopupMenu menu;
    menu.addSectionHeader("Zone Routing");
    menu.addSeparator();
    juce::Component::SafePointer<juce::Component> self(this);
    // Both ends of the address range are included.
    for (int a = firstBusAddress; a <= lastBusAddress; ++a)
        menu.addItem(busName(a, Traits::defaultOutputName),
                     [this, self, a]()
                     {
                         if (!self)
                             return;
                         auto& out = pane.outputInfo;
                         // The record is changed before the message and the label, since the label
                         // is read back from it.
                         out.routeTo = static_cast<std::int16_t>(a);
                         connection->clientSendToSerialization(connectors::encodeArrayMessage(
                             Traits::Int16Message::id,
                             {offsetIn(out, out.routeTo), static_cast<std::int64_t>(a)}));
                         updateOutputButtonLabel();
                     });
    if (editor)
        menu.showMenuAsync(editor->menus->defaultPopupMenuOptions(outputMenuButton.get()));
}

namespace
{
// Returns a reference into the editor's cache, so pane and cache share one record. The branch is
// chosen at compile time, because the two records have different types.
template <typename Traits> typename Traits::Output& outputCopy(const EditorRoles& e)
{
    if constexpr (Traits::forZone)
        return e.data->editorDataCache.zoneOutputInfo;
    else
        return e.data->editorDataCache.groupOutputInfo;
}
} // namespace

// The editor and its data must exist already, as both references are bound from them. In the group
// pane the two references name the same record.
template <typename Traits>
RoutingPane<Traits>::RoutingPane(const EditorRoles* e)
    : NamedPanel("ROUTING"), HasEditor(e), outputInfo(outputCopy<Traits>(*e)),
      groupOutputInfo(e->data->editorDataCache.groupOutputInfo)
{
    if constexpr (Traits::hasOversample)
        addOversampleButton();
    contents = std::make_unique<RoutingPaneContents<Traits>>(*this);
    addAndMakeVisible(*contents);
}

template <typename Traits> RoutingPane<Traits>::~RoutingPane() = default;

template <typename Traits> void RoutingPane<Traits>::setActive(bool a)
{
    active = a;
    contents->setVisible(a);
    if constexpr (Traits::hasOversample)
    {
        // The constructor has added a button already, so a call with true on an active pane must
        // not add a second one.
        if (a && headerExtraComponents.empty())
            addOversampleButton();
        else if (!a)
        {
            // Taken out of the child list before the owning list is cleared, while the pointers
            // are still valid.
            for (auto& [c, w] : headerExtraComponents)
                removeChildComponent(c.get());
            headerExtraComponents.clear();
        }
    }
    repaint();
}

template <typename Traits> void RoutingPane<Traits>::refresh()
{
    contents->refreshFromOutputInfo();
    contents->repaint();
    if constexpr (Traits::hasOversample)
        updateOversampleButtonLabel();
}

// Runs at once unless a gesture is open. Callers that may be inside a widget's callback use
// `postRebuild` instead.
template <typename Traits> void RoutingPane<Traits>::rebuild()
{
    contents->requestRebuild();
}

template <typename Traits> void RoutingPane<Traits>::postRebuild()
{
    // Slot messages come in runs (eight on a change of lead): one rebuild serves them all.
    if (rebuildPosted)
        return;
    rebuildPosted = true;
    juce::Component::SafePointer<RoutingPane> self(this);
    juce::MessageManager::callAsync(
        [self]()
        {
            if (!self)
                return;
            // Cleared before the rebuild, so that a request made while it runs is posted anew and
            // not lost.
            self->rebuildPosted = false;
            self->rebuild();
        });
}

// Compiles to nothing useful for the zone pane, whose record has no such setting. For groups the
// record is written first, and both the offset and the label are taken from it.
template <typename Traits> void RoutingPane<Traits>::setOversample(int mode)
{
    auto& out = outputInfo;
    if constexpr (Traits::hasOversample)
    {
        out.oversample = static_cast<std::int16_t>(mode);
        contents->connection->clientSendToSerialization(connectors::encodeArrayMessage(
            msg::UpdateGroupOutputInt16TValue::id,
            {offsetIn(out, out.oversample), static_cast<std::int64_t>(mode)}));
        updateOversampleButtonLabel();
    }
}

template <typename Traits> void RoutingPane<Traits>::addOversampleButton()
{
    if constexpr (Traits::hasOversample)
    {
        auto b = std::make_unique<jcmp::TextPushButton>();
        b->drawMode = jcmp::TextPushButton::VALUE_TEXT;
        b->setLabel(oversampleLabel(outputInfo.oversample));
        SafePointer<RoutingPane> self(this);
        // Click, wheel and menu each read the current mode from the record when they happen, so
        // the button follows changes that arrive from the engine.
        b->onClick = [self]()
        {
            if (self)
                self->setOversample(oversampleAfterClick(self->outputInfo.oversample));
        };
        b->onJog = [self](int steps)
        {
            if (self)
                self->setOversample(oversampleAfterWheel(self->outputInfo.oversample, steps));
        };
        b->onPopupClick = [self]()
        {
            if (self)
                self->showOversampleMenu();
        };
        // Noted before ownership moves to the header. The pointer clears itself when the button is
        // destroyed.
        oversampleButton = b.get();
        addHeaderExtraComponent(std::move(b), 54);
    }
}

template <typename Traits> void RoutingPane<Traits>::showOversampleMenu()
{
    if constexpr (Traits::hasOversample)
    {
        juce::PopupMenu menu;
        menu.addSectionHeader("Oversampling");
        menu.addSeparator();
        SafePointer<RoutingPane> self(this);
        const int current = outputInfo.oversample;
        // Listed by meaning, not by number: "On" stores 2 and "Auto" stores 1, so the position in
        // the menu must not be used as the mode.
        for (const auto& [text, mode] : std::vector<std::pair<const char*, int>>{
                 {"Off (1x)", 0}, {"On (2x)", 2}, {"Auto (2x when pitched up)", 1}})
            menu.addItem(text, true, current == mode,
                         [self, mode = mode]()
                         {
                             if (self)
                                 self->setOversample(mode);
                         });
        if (editor)
            menu.showMenuAsync(
                editor->menus->defaultPopupMenuOptions(oversampleButton.getComponent()));
    }
}

template <typename Traits> void RoutingPane<Traits>::updateOversampleButtonLabel()
{
    if constexpr (Traits::hasOversample)
        if (auto* b = oversampleButton.getComponent())
        {
            // Reached only while the button exists; `setActive(false)` destroys it, and a refresh
            // may still come in after that.
            b->setLabel(oversampleLabel(outputInfo.oversample));
            b->repaint();
        }
}

template <typename Traits> void RoutingPane<Traits>::resized()
{
    // The base class goes first, since the contents are then fitted into the area it leaves.
    NamedPanel::resized();
    contents->setBounds(getContentArea());
}

// The member definitions are in this source file, so other files can link only against the
// variants instantiated here. A new traits type needs its own pair of lines.
template struct RoutingPane<RoutingPaneZoneTraits>;
template struct RoutingPane<RoutingPaneGroupTraits>;
template struct RoutingPaneContents<RoutingPaneZoneTraits>;
template struct RoutingPaneContents<RoutingPaneGroupTraits>;
} // namespace klvn::ui::app::edit_screen

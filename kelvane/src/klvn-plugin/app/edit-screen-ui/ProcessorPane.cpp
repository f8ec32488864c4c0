/*
 * Shows one processor slot of a zone or group and sends the user's edits of it to the engine. A
 * slot record passes from updateFromModel through updateSlotData to
 * rebuildControlsFromDescription, which drops the old widgets, makes attachments on the pane's own
 * copy of the slot, runs one layout and then builds the header. Layouts come from a JSON document
 * when the type has one, otherwise from a hand-written or default arrangement. A rebuild destroys
 * widgets, so it waits while a gesture is open, and widget callbacks ask for one through the
 * message queue. Callbacks that may outlive the pane hold a weak copy of its alive token and test
 * it before they use the pane.
 */
#include "edit-screen-ui/ProcessorPane.h"
#include "editor-services/IconTooltips.h"

#include <algorithm>

#include "connectors/BoundControl.h"
#include "editor-shared-ui/EditorSendConnection.h"
#include "edit-screen-ui/EqDisplay.h"
#include "editor-services/EditorData.h"
#include "editor-services/EditorDialogs.h"
#include "editor-services/EditorMenus.h"
#include "editor-services/LentServices.h"
#include "layout-assets/LayoutAssets.h"
#include "editor-shared-ui/LayoutControlWidgets.h"
#include "edit-screen-ui/SinePlusDisplay.h"
#include "theme/ThemeApplier.h"
#include "editor-services/ToolkitConversions.h"
#include "nxa/jucegui/components/DraggableTextEditableValue.h"
#include "nxa/jucegui/components/JogUpDownButton.h"
#include "nxa/jucegui/components/Knob.h"
#include "nxa/jucegui/components/Label.h"
#include "nxa/jucegui/components/MultiSwitch.h"
#include "nxa/jucegui/components/Sliders.h"
#include "nxa/jucegui/components/TextPushButton.h"
#include "nxa/jucegui/components/ToggleButton.h"
#include "edit-screen-ui/ProcessorPaneMenu.h"
#include "editor-shared-ui/ParsedLayouts.h"
#include "editor-shared-ui/PresetFileDialogs.h"
#include "sidebar-logic/VoiceEffectPresets.h"
#include "infrastructure/DefaultsProvider.h"
#include "json_records/ProcessorControlDescriptionJson.h"
#include "json_records/ProcessorStorageJson.h"
#include "utils/Logging.h"

namespace klvn::ui::app::edit_screen
{
namespace jcmp = nxa::jucegui::components;
namespace jdoc = nxa::jucegui::layouts::json_document;
namespace msg = connectors::messages;
using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;

/// The pane's send path and value tooltip: the editor's. It lives as long as the pane, so that
/// an updater or posted step that outlives the pane sends nothing.
struct ProcessorPane::Connection : EditorSendConnection
{
    using EditorSendConnection::EditorSendConnection;
    void repaintEditor() override {}
};

namespace
{
// The storage member "Mix": 0..1, shown as a percentage.
ParamMetaData mixMetaData()
{
    ParamMetaData md = ParamMetaData().asPercent();
    md.name = "Mix";
    md.shortName = "Mix";
    md.minimum = 0.f;
    md.maximum = 1.f;
    md.defaultValue = 1.f;
    return md;
}
} // namespace

// The slot index counts from 0 and the first title from 1, so index 0 starts as "PROCESSOR 1". The
// title is replaced by the type's name, or by "Multiple", once a record arrives.
ProcessorPane::ProcessorPane(const EditorRoles* e, int idx, bool zone)
    : NamedPanel("PROCESSOR " + std::to_string(idx + 1)), HasEditor(e), index(idx), forZone(zone),
      connection(std::make_unique<Connection>(e))
{
    setContentAreaComponent(std::make_unique<juce::Component>());
    // The editor's sheet, so that the pane paints in the theme's colours wherever it is shown,
    // also before it joins the editor's tree.
    if (e && e->look->styleSheet)
        setStyle(e->look->styleSheet);
    setMouseCursor(juce::MouseCursor::DraggingHandCursor);
    hasHamburger = true;
    selectable = true;
    // The callbacks capture the bare pane pointer as well, so the token must be tested before
    // anything else in them.
    std::weak_ptr<int> weak = alive;
    onHamburger = [this, weak]()
    {
        if (!weak.expired())
            showPresetsMenu();
    };
    onLabelMenu = [this, weak]()
    {
        if (!weak.expired())
            showProcessorTypeMenu();
    };
    hasLabelMenu = true;
    setTogglable(true);
}

ProcessorPane::~ProcessorPane()
{
    // A gesture cut off by the pane's end still closes the engine's undo step.
    if (openGestures > 0)
        connection->clientSendToSerialization(connectors::encodeScalarMessage(
            connectors::idNumber(connectors::ClientToEngineMessageId::EndEdit), true));
    // The order matters. The undo step is closed above while the connection can still send; the
    // token then expires, so callbacks set off by the teardown do nothing; and the widgets go
    // while the attachments they point to, which are members, still exist.
    alive.reset();
    connection->endLifetime();
    setToggleDataSource(nullptr);
    resetControls();
    headerExtraComponents.clear();
}

// A consistent record replaces the pane's description and values. An inconsistent one, from a
// selection with several types, keeps both as they were and stores just the name for the copy
// button.
void ProcessorPane::updateSlotData(const ProcessorControlDescription& description,
                                   const ProcessorStorage& storage)
{
    if (storage.procTypeConsistent)
    {
        multiple = false;
        processorControlDescription = description;
        processorView = storage;
    }
    else
    {
        multiple = true;
        multiName = description.typeDisplayName;
        setEnabled(true);
        setName("Multiple");
        setToggleDataSource(nullptr);
    }
    // Called for its rebuild, even when the bounds have not changed.
    resized();
    repaint();
}

// Both records are decoded into local objects, so one that fails half-way is logged and leaves the
// pane showing what it had.
void ProcessorPane::updateFromModel(const ProcessorPaneState& state, const ProcessorTypeList& types)
{
    ProcessorControlDescription description;
    ProcessorStorage storage;
    try
    {
        if (state.severalTypes)
        {
            // With several types there is no single record to decode. The pane's current
            // description and values are passed on with a new name, and the cleared flag leads
            // updateSlotData into its "Multiple" branch.
            description = processorControlDescription;
            description.typeDisplayName = state.typeDisplayName;
            storage = processorView;
            storage.procTypeConsistent = false;
        }
        else
        {
            json::processorControlDescriptionFromJson(state.description.value, description);
            json::processorStorageFromJson(state.storage.value, storage);
        }
    }
    catch (const std::exception& e)
    {
        KLVN_LOG_WARNING(std::string("Unreadable processor slot record: ") + e.what());
        return;
    }
    // Set before updateSlotData, whose rebuild reads the enabled state to decide whether to show
    // controls. For several types, updateSlotData enables the pane again whatever was set here.
    setEnabled(state.enabled);
    updateSlotData(description, storage);
}

void ProcessorPane::resized()
{
    // The base class goes first because it sizes the content area, from which the rebuild computes
    // every widget's bounds.
    NamedPanel::resized();
    rebuildControlsFromDescription();
}

// Use this rather than a direct rebuild from within a widget's or attachment's callback: the
// rebuild destroys those objects, and posting it lets the callback return first. By the time it
// runs the pane may be gone, hence the two checks.
void ProcessorPane::requestRebuild()
{
    std::weak_ptr<int> weak = alive;
    juce::Component::SafePointer<ProcessorPane> self(this);
    juce::MessageManager::callAsync(
        [weak, self]()
        {
            if (!weak.expired() && self)
                self->rebuildControlsFromDescription();
        });
}

void ProcessorPane::gestureEnded()
{
    // Gestures can overlap, so they are counted. With two open, the first end leaves 1 and nothing
    // happens; the second leaves 0 and posts the one rebuild held back, however many were asked
    // for. The count never falls below 0.
    openGestures = std::max(openGestures - 1, 0);
    if (openGestures == 0 && rebuildPending)
    {
        rebuildPending = false;
        requestRebuild();
    }
}

// Removes the widgets but not the attachments, which makeAttachments and buildHeader replace
// later. The widgets must go first because they point to the attachments. The header switch
// belongs to the panel and stays, so it is only detached from its source.
void ProcessorPane::resetControls()
{
    if (contentAreaComp)
        contentAreaComp->removeAllChildren();
    for (auto& [c, w] : headerExtraComponents)
        removeChildComponent(c.get());
    headerExtraComponents.clear();
    for (auto* table : {&floatEditors, &floatLabels, &jsonFloatEditors, &jsonDeactivateToggles})
        for (auto& w : *table)
            w.reset();
    for (auto* table : {&intEditors, &intLabels, &jsonIntEditors})
        for (auto& w : *table)
            w.reset();
    otherEditors.clear();
    jsonOtherEditors.clear();
    eqDisplays.clear();
    sinePlusDisplays.clear();
    multiLabel.reset();
    multiCopyButton.reset();
    setToggleDataSource(nullptr);
}

// Brings the widgets into line with the current state, tested in this order: open gesture (wait),
// disabled (name only), several types (copy button), empty slot (name only), and otherwise the
// full set of controls.
void ProcessorPane::rebuildControlsFromDescription()
{
    if (openGestures > 0)
    {
        // The widget under the pointer must outlive its gesture; rebuild when it ends.
        rebuildPending = true;
        return;
    }
    resetControls();
    // The several-types state is exempt because it enables the pane itself just below.
    if (!isEnabled() && !multiple)
    {
        setName(processorControlDescription.typeDisplayName);
        repaint();
        return;
    }
    auto& area = content();
    const auto b = area.getLocalBounds();
    if (multiple)
    {
        setEnabled(true);
        area.setEnabled(true);
        auto label = std::make_unique<jcmp::Label>();
        label->setText("Multiple Types Selected");
        // Sizes are held at 0 or more for a content area smaller than the margins. An area of 200
        // by 100 gives a label of 200 by 80 and a button at x 20, y 55, 160 wide and 25 high.
        label->setBounds(b.getX(), b.getY(), b.getWidth(), std::max(b.getHeight() - 20, 0));
        auto button = std::make_unique<jcmp::TextPushButton>();
        button->setLabel("Copy " + multiName + " to All");
        button->setBounds(b.getX() + 20, b.getY() + b.getHeight() / 2 + 5,
                          std::max(b.getWidth() - 40, 0), 25);
        std::weak_ptr<int> weak = alive;
        button->onClick = [this, weak]()
        {
            if (!weak.expired())
                connection->clientSendToSerialization(copyLeadToAllMessage(forZone, index));
        };
        area.addAndMakeVisible(*label);
        area.addAndMakeVisible(*button);
        multiLabel = std::move(label);
        multiCopyButton = std::move(button);
        return;
    }
    setName(processorControlDescription.typeDisplayName);
    // Type 0 is the empty slot. It returns before makeAttachments, so no controls are built for
    // it.
    if (processorControlDescription.type == 0)
    {
        // An empty slot's switch stands for no value: resting on it shows no tooltip.
        if (toggleButton)
            toggleButton->onIdleHover = toggleButton->onIdleHoverEnd = [] {};
        repaint();
        return;
    }
    // Has to come before the layouts, which bind widgets to the attachments and treat a null one
    // as a parameter the type does not have.
    makeAttachments();
    const auto type = processorControlDescription.type;
    // A layout document takes precedence over the hand-written layouts, and a type with neither
    // gets the default grid.
    if (const auto doc = processorLayoutDocument(type))
        layoutControlsFromJson("voicefx-layouts/" + *doc);
    else if (type == virtualAnalogProcessorType)
        layoutControlsVirtualAnalog();
    else if (type == 32)
        layoutControlsEQGraphic();
    else if (type == 33)
        layoutControlsEQMorph();
    else
        layoutControlsDefault();
    // Comes after the layout, so a stereo switch added by the layout enters the header before the
    // Mix knob.
    buildHeader();
    // The new widgets take the side's classes (the group side's knobs and switches differ).
    if (forZone)
        theme::ThemeApplier::applyZoneMultiScreenTheme(*this);
    else
        theme::ThemeApplier::applyGroupMultiScreenTheme(*this);
    repaint();
}

// Wraps the edit handlers installed by setupFloatWidget so that the pane also counts the gesture.
// That call must come first and must leave both handlers set, because they are moved into the
// wrappers and called there without a test.
template <typename Widget, typename Attachment>
void ProcessorPane::setupFloat(Widget& w, Attachment& a)
{
    connectors::setupFloatWidget(w, a, *connection);
    auto begin = std::move(w.onBeginEdit);
    auto end = std::move(w.onEndEdit);
    std::weak_ptr<int> weak = alive;
    w.onBeginEdit = [this, weak, begin = std::move(begin)]()
    {
        if (weak.expired())
            return;
        // Counted before the inner handler runs, so a rebuild triggered from inside it is already
        // held back.
        ++openGestures;
        begin();
    };
    w.onEndEdit = [this, weak, end = std::move(end)]()
    {
        if (weak.expired())
            return;
        // The end of the edit is passed on first; only then may gestureEnded release a rebuild
        // that replaces this widget.
        end();
        gestureEnded();
    };
    // Continuous editors also get the value popup menu; toggles and other discrete widgets are
    // left out at compile time.
    if constexpr (std::is_base_of_v<jcmp::ContinuousParamEditor, Widget>)
        if (editor)
            editor->menus->bindContinuousPopupMenu(w);
}

// The widgets the virtual analog layout (ProcessorPaneVirtualAnalog.cpp) sets up.
template void ProcessorPane::setupFloat(jcmp::Knob&, FloatAttachment&);
template void ProcessorPane::setupFloat(jcmp::HSliderFilled&, FloatAttachment&);
template void ProcessorPane::setupFloat(jcmp::ToggleButton&, IntAttachment&);

// Builds the attachments on members of processorView, the pane's own copy of the slot, and gives
// each an updater that sends its change for this slot and side. Old widgets must be gone before
// this runs, since it destroys the attachments they used.
void ProcessorPane::makeAttachments()
{
    const auto& d = processorControlDescription;
    const bool zone = forZone;
    const auto slot = static_cast<std::int64_t>(index);
    std::weak_ptr<int> weak = alive;
    for (int i = 0; i < maxProcessorFloatParams; ++i)
    {
        const auto u = static_cast<std::size_t>(i);
        // Every entry is reset, including those past the type's count, which is why the loop
        // continues instead of stopping. With three float parameters, entries 0 to 2 are filled
        // and the rest are null, so a layout naming entry 4 finds nothing to bind.
        floatAttachments[u].reset();
        deactivateAttachments[u].reset();
        if (i >= d.numFloatParams)
            continue;
        const auto& md = d.floatControlDescriptions[u];
        auto att = std::make_unique<FloatAttachment>(md, processorView.floatParams[u]);
        connectors::configureUpdater<msg::UpdateZoneOrGroupProcessorFloatValue>(
            *att, processorView, *connection, zone, slot);
        // Reads the flag when asked, not when built, so switching temposync in the header changes
        // how these values are treated without new attachments.
        if (md.allowsTemposync)
            att->temposyncTest = [this, weak](const auto&)
            { return !weak.expired() && processorView.isTemposynced; };
        floatAttachments[u] = std::move(att);
        if (md.allowsDeactivation)
        {
            auto deact = std::make_unique<BoolAttachment>(
                connectors::booleanMetaData("Deactivate " + md.name), processorView.deactivated[u]);
            // The slot stores "deactivated" while the switch shows "on". Inverted, a stored false
            // reads as 1: the switch is lit and the knob enabled.
            deact->inverted = true;
            deact->onGuiValueChanged =
                connectors::makeUpdater<msg::UpdateZoneOrGroupProcessorBoolValue>(
                    *deact, processorView, *connection, zone, slot);
            deactivateAttachments[u] = std::move(deact);
        }
    }
    for (int i = 0; i < maxProcessorIntParams; ++i)
    {
        const auto u = static_cast<std::size_t>(i);
        intAttachments[u].reset();
        if (i >= d.numIntParams)
            continue;
        auto att = std::make_unique<IntAttachment>(d.intControlDescriptions[u],
                                                   processorView.intParams[u]);
        att->onGuiValueChanged =
            connectors::makeUpdater<msg::UpdateZoneOrGroupProcessorInt32TValue>(
                *att, processorView, *connection, zone, slot);
        intAttachments[u] = std::move(att);
    }
    // Mix belongs to the slot and not to the type's parameter table, so it is made for every type
    // that has controls.
    mixAttachment = std::make_unique<FloatAttachment>(mixMetaData(), processorView.mix);
    connectors::configureUpdater<msg::UpdateZoneOrGroupProcessorFloatValue>(
        *mixAttachment, processorView, *connection, zone, slot);
}

// Adds Mix and the switches the type supports to the header, and binds the panel's own on/off
// switch. It needs mixAttachment from makeAttachments and an already emptied header.
void ProcessorPane::buildHeader()
{
    const auto& d = processorControlDescription;
    const bool zone = forZone;
    const auto slot = static_cast<std::int64_t>(index);
    auto mix = std::make_unique<jcmp::Knob>();
    mix->attachDataSource(mixAttachment.get());
    mix->setTitle("Mix");
    setupFloat(*mix, *mixAttachment);
    addHeaderExtraComponent(std::move(mix));

    // Stores the attachment in the member passed in, because the toggle keeps only a pointer to it
    // and both must live until the next rebuild.
    auto headerToggle = [&](std::unique_ptr<BoolAttachment>& slotAtt, const char* label,
                            bool& member, jcmp::GlyphPainter::GlyphType glyph, const char* tooltip)
    {
        slotAtt = std::make_unique<BoolAttachment>(connectors::booleanMetaData(label), member);
        slotAtt->onGuiValueChanged =
            connectors::makeUpdater<msg::UpdateZoneOrGroupProcessorBoolValue>(
                *slotAtt, processorView, *connection, zone, slot);
        auto t = std::make_unique<jcmp::ToggleButton>();
        t->drawMode = jcmp::ToggleButton::GLYPH;
        t->onGlyph = glyph;
        t->offGlyph = glyph;
        t->attachDataSource(slotAtt.get());
        t->setTitle(label);
        t->tooltip = tooltip;
        setupFloat(*t, *slotAtt);
        addHeaderExtraComponent(std::move(t));
    };
    // A type without keytracking drops the attachment, so none is left over from the type shown
    // before. Temposync is handled the same way.
    if (d.supportsKeytrack)
        headerToggle(keytrackAttachment, "Keytrack", processorView.isKeytracked,
                     jcmp::GlyphPainter::KEYBOARD, icon_tooltips::keytrack);
    else
        keytrackAttachment.reset();
    if (d.supportsTemposync)
        headerToggle(temposyncAttachment, "Temposync", processorView.isTemposynced,
                     jcmp::GlyphPainter::METRONOME, icon_tooltips::temposync);
    else
        temposyncAttachment.reset();

    // Detached before activeAttachment is replaced, as the switch would otherwise point to a
    // destroyed attachment.
    setToggleDataSource(nullptr);
    activeAttachment = std::make_unique<BoolAttachment>(
        connectors::booleanMetaData(d.typeDisplayName + " Active"), processorView.isActive);
    activeAttachment->onGuiValueChanged =
        connectors::makeUpdater<msg::UpdateZoneOrGroupProcessorBoolValue>(
            *activeAttachment, processorView, *connection, zone, slot);
    // The routing boxes show whether their slot is on.
    connectors::addGuiStep(*activeAttachment,
                           [weak = std::weak_ptr<int>(alive), e = editor](const auto&)
                           {
                               if (!weak.expired() && e)
                                   e->commands->rebuildRoutingPanes();
                           });
    setToggleDataSource(activeAttachment.get());
    if (toggleButton)
        setupFloat(*toggleButton, *activeAttachment);
    // Placed once, after the last header widget has been added.
    resizeHeaderComponents();
}

void ProcessorPane::showPresetsMenu()
{
    showProcessorPaneMenu(*this);
}

// Does nothing in a pane that has never built a header.
void ProcessorPane::toggleActive()
{
    // Set as a change from the user interface, so the updater and the routing refresh run just as
    // for a click on the switch.
    if (activeAttachment)
        activeAttachment->setValueFromGUI(activeAttachment->getValue() != 0 ? 0 : 1);
}

namespace
{
// Chains a posted rebuild of the pane after the attachment's updater, when the attachment exists.
template <typename Table, typename Rebuild>
void chainRebuild(Table& table, int i, const std::weak_ptr<int>& weak, Rebuild rebuild)
{
    // A negative index, one past the table or one with no attachment is ignored, so callers need
    // not check.
    if (i < 0 || i >= static_cast<int>(table.size()) || !table[static_cast<std::size_t>(i)])
        return;
    connectors::addGuiStep(*table[static_cast<std::size_t>(i)],
                           [weak, rebuild](const auto&)
                           {
                               if (!weak.expired())
                                   rebuild();
                           });
}
} // namespace

// Conditions that show or enable other controls read int values only while the layout runs, so a
// change of such a value needs a new layout. The steps do not pile up, because each full rebuild
// makes new attachments.
void ProcessorPane::attachRebuildToIntAttachment(int i)
{
    chainRebuild(intAttachments, i, alive, [this] { requestRebuild(); });
}

// A knob takes its enabled state from its power switch during layout, so switching it has to lay
// the pane out again.
void ProcessorPane::attachRebuildToDeactivateAttachment(int i)
{
    chainRebuild(deactivateAttachments, i, alive, [this] { requestRebuild(); });
}

// The index must already lie within the table; createBindAndPosition checks it. The toggle goes
// into the header instead of the content area, and flipping it rebuilds the pane, which replaces
// the toggle too.
void ProcessorPane::addStereoHeaderToggle(int i)
{
    auto& att = intAttachments[static_cast<std::size_t>(i)];
    if (!att)
        return;
    auto t = std::make_unique<jcmp::ToggleButton>();
    t->drawMode = jcmp::ToggleButton::DUAL_GLYPH;
    t->onGlyph = jcmp::GlyphPainter::ARCS_SIDES;
    t->offGlyph = jcmp::GlyphPainter::ARCS_UP;
    t->attachDataSource(att.get());
    t->setTitle(att->getLabel());
    t->tooltip = icon_tooltips::stereo;
    setupFloat(*t, *att);
    addHeaderExtraComponent(std::move(t));
    attachRebuildToIntAttachment(i);
}

// For displays the user drags directly, which have no widget handlers to open the edit. It counts
// the gesture and sends BeginEdit itself. Each call needs a matching endDisplayGesture, or
// rebuilds stay held back.
void ProcessorPane::beginDisplayGesture(int)
{
    ++openGestures;
    const auto request = msg::UpdateZoneOrGroupProcessorFloatValue::beginEdit(
        forZone, static_cast<std::int64_t>(index));
    connection->clientSendToSerialization(connectors::encodeArrayMessage(
        connectors::idNumber(connectors::ClientToEngineMessageId::BeginEdit),
        {request.begin(), request.end()}));
}

// EndEdit is sent before the count drops, the same order as for widgets.
void ProcessorPane::endDisplayGesture()
{
    connection->clientSendToSerialization(connectors::encodeScalarMessage(
        connectors::idNumber(connectors::ClientToEngineMessageId::EndEdit), true));
    gestureEnded();
}

// Takes ownership of the display and appends it to the list given, so the newest display is the
// last entry.
void ProcessorPane::placeDisplayBelowControls(std::unique_ptr<juce::Component> display,
                                              std::vector<std::unique_ptr<juce::Component>>& list)
{
    // The controls keep the top 65 px; the display fills the rest.
    auto& area = content();
    const auto r = area.getLocalBounds();
    // A content area 200 px high leaves 135 px for the display; one of 65 px or less leaves a
    // height of 0.
    display->setBounds(r.getX(), r.getY() + 65, r.getWidth(), std::max(r.getHeight() - 65, 0));
    area.addAndMakeVisible(*display);
    list.push_back(std::move(display));
}

void ProcessorPane::addEqDisplay()
{
    // Placing the display sizes it, which computes its curves.
    placeDisplayBelowControls(std::make_unique<EqRenderer3Band>(*this), eqDisplays);
    std::weak_ptr<int> weak = alive;
    // A hostile document may place a display over a type with fewer parameters: only the
    // attachments that exist refresh it.
    for (auto& att : floatAttachments)
        if (att)
            connectors::addGuiStep(
                *att,
                [this, weak](const auto&)
                {
                    // The display is looked up when the step runs, because a rebuild that ends
                    // early, as for an empty slot, removes the display and leaves the attachments
                    // with their steps.
                    if (weak.expired() || eqDisplays.empty())
                        return;
                    connection->hideValueTooltip();
                    // The list holds plain components, so the cast finds the display's redraw
                    // method and skips anything else.
                    if (auto* d = dynamic_cast<EqDisplayBase*>(eqDisplays.back().get()))
                        d->rebuildCurves();
                });
}

void ProcessorPane::addSinePlusDisplay()
{
    auto& area = content();
    const auto b = area.getLocalBounds();
    auto display = std::make_unique<SinePlusRenderer>(*this);
    display->rebuildWaveform();
    // The display fills the lower right corner. In an area of 200 by 160 it starts at 107, 72 and
    // is 93 by 88; smaller areas give a size of 0, not a negative one.
    display->setBounds(b.getX() + 107, b.getY() + 72, std::max(b.getWidth() - 107, 0),
                       std::max(b.getHeight() - 72, 0));
    display->rebuildWaveform();
    area.addAndMakeVisible(*display);
    sinePlusDisplays.push_back(std::move(display));
    std::weak_ptr<int> weak = alive;
    // Float parameters 1 to 4 get the redraw step; parameter 0 does not. Missing attachments are
    // passed over.
    for (int i = 1; i <= 4; ++i)
        if (auto& att = floatAttachments[static_cast<std::size_t>(i)])
            connectors::addGuiStep(
                *att,
                [this, weak](const auto&)
                {
                    if (weak.expired() || sinePlusDisplays.empty())
                        return;
                    if (auto* d = dynamic_cast<SinePlusRenderer*>(sinePlusDisplays.back().get()))
                        d->rebuildWaveform();
                });
}

namespace
{
// A step that recomputes the display's curves while it exists and is of the class named.
template <typename Display> auto refreshDisplay(juce::Component* display)
{
    // The pointer turns null when the display is deleted, so the step may stay on an attachment
    // that lives longer, with no need for the pane's token.
    return [weak = juce::Component::SafePointer<juce::Component>(display)](const auto&)
    {
        if (auto* d = dynamic_cast<Display*>(weak.getComponent()))
            d->rebuildCurves();
    };
}
} // namespace

template <typename Widget> void ProcessorPane::bindFloatEditor(Widget& w, FloatAttachment& a)
{
    w.attachDataSource(&a);
    w.setTitle(a.getLabel());
    w.setDescription(a.getLabel());
    setupFloat(w, a);
}

// Puts six sliders, for float parameters 0 to 5, above a display that follows them.
void ProcessorPane::layoutControlsEQGraphic()
{
    auto& area = content();
    const auto r = area.getLocalBounds();
    // Made first because the sliders' steps need its address, but placed last. Handing over the
    // unique pointer does not move the object, so the address stays valid.
    auto display = std::make_unique<EqGraphicDisplay>(*this);
    const int s = r.getWidth() / 6;
    for (std::size_t k = 0; k < 6; ++k)
    {
        auto& att = floatAttachments[k];
        // A missing parameter leaves its column empty; the others keep their places.
        if (!att)
            continue;
        auto slider = std::make_unique<jcmp::VSlider>();
        bindFloatEditor(*slider, *att);
        // Each slider has a margin of 3 px on both sides. At a width of 300 a column is 50 px, so
        // slider 2 starts at 103 and is 44 px wide.
        slider->setBounds(r.getX() + static_cast<int>(k) * s + 3, r.getY(), std::max(s - 6, 0), 65);
        area.addAndMakeVisible(*slider);
        floatEditors[k] = std::move(slider);
        connectors::addGuiStep(*att, refreshDisplay<EqGraphicDisplay>(display.get()));
    }
    placeDisplayBelowControls(std::move(display), otherEditors);
}

// Arranges two selectors in a row at the top, five labelled knobs below them and the curve display
// underneath. Each control that exists redraws the display when it changes.
void ProcessorPane::layoutControlsEQMorph()
{
    auto& area = content();
    const auto r = area.getLocalBounds();
    auto display = std::make_unique<EqMorphDisplay>(*this);
    // The callback set next captures this bare pointer, which is sound because the display itself
    // holds the callback.
    auto* raw = display.get();
    // Each end point's curve is drawn from its own design, made at once from the current values.
    display->prepareBandCurve = [raw](MorphEqFx&, int k) { raw->morph->designEndPoint(k); };
    const auto refresh = refreshDisplay<EqMorphDisplay>(raw);
    const int half = r.getWidth() / 2;
    for (std::size_t i = 0; i < 2; ++i)
    {
        auto& att = intAttachments[i];
        if (!att)
            continue;
        auto jog = std::make_unique<jcmp::JogUpDownButton>();
        jog->attachDataSource(att.get());
        jog->setTitle(att->getLabel());
        jog->setBounds(r.getX() + static_cast<int>(i) * half, r.getY() + 2, half, 12);
        area.addAndMakeVisible(*jog);
        intEditors[i] = std::move(jog);
        connectors::addGuiStep(*att, refresh);
    }
    // Fixed texts matched to the parameters by position: entry i labels float parameter i, so the
    // order must follow the type's parameter order.
    static constexpr const char* labels[5]{"Morph", "Freq1", "Freq2", "Gain", "BW"};
    const int column = r.getWidth() / 5;
    for (std::size_t i = 0; i < 5; ++i)
    {
        auto& att = floatAttachments[i];
        if (!att)
            continue;
        const int x = r.getX() + static_cast<int>(i) * column;
        auto knob = std::make_unique<jcmp::Knob>();
        bindFloatEditor(*knob, *att);
        // The 32 px knob is centred in its column. At a width of 200 a column is 40 px, so the
        // second knob starts at 40 + 4 = 44.
        knob->setBounds(x + (column - 32) / 2, r.getY() + 18, 32, 32);
        area.addAndMakeVisible(*knob);
        floatEditors[i] = std::move(knob);
        auto label = std::make_unique<jcmp::Label>();
        label->setText(labels[i]);
        label->setTitle(labels[i]);
        label->setBounds(x, r.getY() + 50, column, 14);
        area.addAndMakeVisible(*label);
        floatLabels[i] = std::move(label);
        connectors::addGuiStep(*att, refresh);
    }
    placeDisplayBelowControls(std::move(display), otherEditors);
}

// The fallback for types with no layout of their own: a knob for each float cell and a vertical
// switch for each int cell, named from the description.
void ProcessorPane::layoutControlsDefault()
{
    auto& area = content();
    const auto b = area.getLocalBounds();
    const auto& d = processorControlDescription;
    const auto cells = defaultLayoutCells(b.getX(), b.getY(), b.getWidth(), b.getHeight(),
                                          d.numFloatParams, d.numIntParams);
    auto makeLabel = [&area](const std::string& text, juce::Rectangle<int> r)
    {
        auto l = std::make_unique<jcmp::Label>();
        l->setText(text);
        l->setTitle(text);
        l->setBounds(r);
        area.addAndMakeVisible(*l);
        return l;
    };
    // The attachments are used without a null test. This relies on the cells being computed from
    // the same parameter counts that makeAttachments used, so the two must stay in step.
    for (std::size_t i = 0; i < cells.floatKnobs.size(); ++i)
    {
        auto k = std::make_unique<jcmp::Knob>();
        k->drawLabel = true;
        k->attachDataSource(floatAttachments[i].get());
        k->setTitle(floatAttachments[i]->getLabel());
        k->setDescription(floatAttachments[i]->getLabel());
        setupFloat(*k, *floatAttachments[i]);
        k->setBounds(toJuceRectangle(cells.floatKnobs[i]));
        area.addAndMakeVisible(*k);
        floatEditors[i] = std::move(k);
        floatLabels[i] =
            makeLabel(d.floatControlDescriptions[i].name, toJuceRectangle(cells.floatLabels[i]));
    }
    for (std::size_t i = 0; i < cells.intSwitches.size(); ++i)
    {
        auto s = std::make_unique<jcmp::MultiSwitch>(jcmp::MultiSwitch::VERTICAL);
        s->attachDataSource(intAttachments[i].get());
        s->setTitle(intAttachments[i]->getLabel());
        s->setBounds(toJuceRectangle(cells.intSwitches[i]));
        area.addAndMakeVisible(*s);
        intEditors[i] = std::move(s);
        intLabels[i] =
            makeLabel(d.intControlDescriptions[i].name, toJuceRectangle(cells.intLabels[i]));
    }
}

void ProcessorPane::layoutControlsFromJson(const std::string& path)
{
    const auto resolve = [this](const std::string& p) { return resolveJsonPath(p); };
    // A document found is parsed again only when its text changes or it gave no controls; one
    // not found is parsed each time without being kept, so that what it misses is reported.
    const auto text = loadLayoutAsset(path);
    const auto parsed = text ? shared::parsedLayout(path, *text, resolve, true)
                             : shared::parseLayout(path, "", resolve);
    // After a parsing error the content area stays empty, but the rebuild goes on to the header,
    // so Mix and the on/off switch still work.
    if (!parsed->ok)
    {
        if (editor)
            editor->dialogs->displayError("JSON Parsing Error", parsed->error);
        return;
    }
    // The shared entry outlives a nested rebuild that replaces it in the cache.
    for (const auto& [control, cls] : parsed->controls)
        createBindAndPosition(control, cls);
}

// Gives the text of an asset the parser asks for. One that is not found is reported and comes back
// as empty text, so the caller cannot tell it from an empty file.
std::string ProcessorPane::resolveJsonPath(const std::string& path) const
{
    if (auto text = loadLayoutAsset(path))
        return *text;
    if (editor)
        editor->dialogs->displayError("Unable to locate JSON asset", path);
    return {};
}

// Only reports. The caller then skips the control or uses a fallback, and the layout continues
// with the next one.
void ProcessorPane::reportLayoutError(const std::string& controlName, const std::string& text)
{
    if (editor)
        editor->dialogs->displayError("JSON Error : " + controlName, text);
}

// An absent parameter reads as 0 and is logged, so a condition that lists 0 among its values holds
// for it.
int ProcessorPane::intAttI(int i) const
{
    // An index from a hostile document may lie anywhere; outside the table it is an absent one.
    if (i >= 0 && i < maxProcessorIntParams)
        if (const auto& att = intAttachments[static_cast<std::size_t>(i)])
            return att->getValue();
    KLVN_LOG_WARNING("Queried an unimplemented int attachment in intAttI");
    return 0;
}

// Decides whether a control is shown or enabled: true when the int parameter's value is among
// those listed. With the values 1 and 3, a parameter at 3 passes and one at 2 does not.
bool ProcessorPane::evaluateCondition(const std::optional<jdoc::Condition>& c, bool enabledIf,
                                      const std::string& controlName)
{
    // No condition means shown and enabled. A condition of an unsupported kind is reported and
    // also counts as met, so a mistake in a document does not hide a control.
    if (!c)
        return true;
    if (c->type != "int" && !(enabledIf && c->type == "float-activation"))
    {
        reportLayoutError(controlName, enabledIf ? "Enabled If index " + std::to_string(c->index) +
                                                       " is not an int or float activation"
                                                 : "Visible If index " + std::to_string(c->index) +
                                                       " is not an int condition");
        return true;
    }
    const int v = intAttI(c->index);
    return std::find(c->values.begin(), c->values.end(), v) != c->values.end();
}

// Builds a control's label without adding it to the area. The override wins over the text in the
// document; with neither, the result is null and the caller adds nothing.
std::unique_ptr<juce::Component>
ProcessorPane::makeLayoutLabel(const jdoc::Control& control, const jdoc::Class& cls,
                               const std::optional<std::string>& override,
                               juce::Rectangle<int> widget)
{
    const auto text = override ? override : control.label;
    if (!text)
        return nullptr;
    auto l = std::make_unique<jcmp::Label>();
    l->setText(*text);
    l->setTitle(*text);
    int padding = 0;
    if (const auto it = cls.options.find("label-padding"); it != cls.options.end())
    {
        // A padding that is not a number is reported and ignored.
        const auto p = juce::String(it->second).trim();
        // "12" gives 12, "500" is limited to 100, and "4px" is reported and leaves the padding at
        // 0.
        if (p.containsOnly("-0123456789") && p.isNotEmpty())
            padding = std::clamp(p.getIntValue(), -100, 100);
        else
            reportLayoutError(control.name,
                              "Label padding '" + it->second + "' is not a number; it is ignored");
    }
    const auto position = cls.options.count("label-position") ? cls.options.at("label-position")
                                                              : std::string("bottom-center");
    // Any position other than "bottom-center" puts the label on the left. For a 40 by 40 widget at
    // 100, 10 with padding 2, the label below starts at 90, 52 and is 60 wide; on the left it
    // starts at 38, 10.
    if (position == "bottom-center")
        l->setBounds(widget.getX() - 10, widget.getBottom() + padding, widget.getWidth() + 20, 18);
    else
        l->setBounds(widget.getX() - 60 - padding, widget.getY(), 60, widget.getHeight());
    return l;
}

// Turns one control of a layout document into a bound widget. The binding decides first (int or
// float parameter), then the control type for unbound ones. A problem is reported and ends this
// control only. The attachments must exist, because widgets are bound to them here.
void ProcessorPane::createBindAndPosition(const jdoc::Control& control, const jdoc::Class& cls)
{
    auto& area = content();
    const auto& name = control.name;
    const auto& type = cls.controlType;
    // Negative sizes in the document become 0.
    const juce::Rectangle<int> pos{control.position.x, control.position.y,
                                   std::max(control.position.w, 0),
                                   std::max(control.position.h, 0)};
    const std::string bindingType = control.binding ? control.binding->type : std::string{};
    // The label source "short" or "name" replaces the control's own text, and "none" removes the
    // label. A float control with neither source nor text uses the short name: a parameter named
    // "Frequency" with the short name "Freq" shows "Freq". An int control in the same case shows
    // no label.
    auto addLabel = [&](const ParamMetaData& md, bool floatDefault, juce::Rectangle<int> at)
    {
        std::optional<std::string> override;
        auto source = control.labelSource;
        if (!source && !control.label && floatDefault)
            source = "short";
        if (source == "none")
            return;
        if (source == "short")
            override = md.shortName.empty() ? md.name : md.shortName;
        else if (source == "name")
            override = md.name;
        if (auto l = makeLayoutLabel(control, cls, override, at))
        {
            area.addAndMakeVisible(*l);
            jsonOtherEditors.push_back(std::move(l));
        }
    };

    if (bindingType == "int")
    {
        const int n = control.binding->index;
        // The index comes from the document, so it is checked before it is used on the table.
        if (n < 0 || n >= maxProcessorIntParams)
            return reportLayoutError(name,
                                     "Index " + std::to_string(n) + " is out of range on " + name);
        auto& att = intAttachments[static_cast<std::size_t>(n)];
        if (!att)
            return reportLayoutError(name, "Int attachment " + std::to_string(n) +
                                               " is not initialized on " + name);
        // A hidden control gets no widget at all, so its condition is looked at again only on the
        // next rebuild.
        if (!evaluateCondition(control.visibleIf, false, name))
            return;
        // The stereo switch goes to the header, so the position and label in the document are not
        // used.
        if (type == "hamburger-stereo")
            return addStereoHeaderToggle(n);
        std::unique_ptr<jcmp::DiscreteParamEditor> w;
        if (type == "waveshaper-menu")
        {
            auto jog = std::make_unique<jcmp::JogUpDownButton>();
            if (editor)
                editor->menus->configureHasDiscreteMenuBuilder(*jog);
            // The shared configuration may not have supplied a menu builder, and the lines below
            // need one.
            if (!jog->popupMenuBuilder)
                jog->popupMenuBuilder = std::make_unique<jcmp::DiscreteParamMenuBuilder>();
            jog->popupMenuBuilder->mode = jcmp::DiscreteParamMenuBuilder::GROUP_LIST;
            for (const auto& [value, group] : waveshaperMenuGroups())
                jog->popupMenuBuilder->groupList.push_back({value, group});
            w = std::move(jog);
        }
        else
            w = shared::makeDiscreteWidgetForLayoutControl(
                control, cls, [&](const std::string& text) { reportLayoutError(name, text); });
        if (!w)
            return reportLayoutError(name, "Unable to create int editor for " + name +
                                               " with unknown control type " + type);
        w->setEnabled(evaluateCondition(control.enabledIf, true, name));
        area.addAndMakeVisible(*w);
        // Of the int widgets made here, only the knob counts its gestures, so a rebuild waits
        // until its drag ends.
        if (type == "integer-knob")
            setupFloat(*w, *att);
        w->attachDataSource(att.get());
        w->setBounds(pos);
        w->setTitle(att->getLabel());
        w->setDescription(att->getLabel());
        addLabel(processorControlDescription.intControlDescriptions[static_cast<std::size_t>(n)],
                 false, pos);
        // The table has one place per parameter. If a document binds two controls to the same one,
        // the later widget replaces and destroys the earlier.
        jsonIntEditors[static_cast<std::size_t>(n)] = std::move(w);
        return;
    }

    if (bindingType == "float")
    {
        const int n = control.binding->index;
        if (n < 0 || n >= maxProcessorFloatParams)
            return reportLayoutError(name,
                                     "Index " + std::to_string(n) + " is out of range on " + name);
        const auto u = static_cast<std::size_t>(n);
        auto& att = floatAttachments[u];
        if (!att)
            return reportLayoutError(name, "Float attachment " + std::to_string(n) +
                                               " is not initialized on " + name);
        if (!evaluateCondition(control.visibleIf, false, name))
            return;
        auto w = shared::makeKnobForLayoutControl(
            control, cls, processorControlDescription.floatControlDescriptions[u]);
        if (!w)
            return reportLayoutError(name, "Could not create widget for " + name +
                                               " with unknown control type " + type);
        setupFloat(*w, *att);
        w->attachDataSource(att.get());
        w->setBounds(pos);
        w->setTitle(att->getLabel());
        w->setDescription(att->getLabel());
        area.addAndMakeVisible(*w);
        bool enabled = evaluateCondition(control.enabledIf, true, name);
        // Only parameters that can be deactivated have this attachment. They also get a small
        // power switch beside the knob.
        if (auto& deact = deactivateAttachments[u])
        {
            // The switch takes precedence: its state replaces the result of the enabled condition.
            enabled = deact->getValue() != 0;
            auto power = std::make_unique<jcmp::ToggleButton>();
            power->drawMode = jcmp::ToggleButton::DUAL_GLYPH;
            power->onGlyph = jcmp::GlyphPainter::SMALL_POWER_LIGHT;
            power->offGlyph = jcmp::GlyphPainter::SMALL_POWER_LIGHT_OFF;
            // Overlaps the knob's top right corner by 4 px. For a knob from x 50 to 90 the switch
            // covers 86 to 96.
            power->setBounds(pos.getRight() - 4, pos.getY(), 10, 10);
            power->attachDataSource(deact.get());
            power->setTitle(deact->getLabel());
            area.addAndMakeVisible(*power);
            jsonDeactivateToggles[u] = std::move(power);
            // The rebuild applies the new enabled state. It is posted, since it destroys the
            // switch that was just clicked.
            attachRebuildToDeactivateAttachment(n);
        }
        w->setEnabled(enabled);
        addLabel(processorControlDescription.floatControlDescriptions[u], true, pos);
        jsonFloatEditors[u] = std::move(w);
        return;
    }

    // Unbound controls.
    if (type == "eq-display")
        return addEqDisplay();
    if (type == "sine+display")
        return addSinePlusDisplay();
    if (type == "label" || type == "ruled-label")
    {
        // An unbound label has no parameter to take a name from, so its text must be in the
        // document.
        if (!control.label)
            return reportLayoutError(name, "Unbound control " + name);
        if (!evaluateCondition(control.visibleIf, false, name))
            return;
        auto l = std::make_unique<jcmp::Label>();
        l->setText(*control.label);
        l->setTitle(*control.label);
        // A height of 0 or less in the document becomes 18 px.
        l->setBounds(pos.getX(), pos.getY(), pos.getWidth(),
                     control.position.h > 0 ? control.position.h : 18);
        area.addAndMakeVisible(*l);
        jsonOtherEditors.push_back(std::move(l));
        return;
    }
    // Reached by a control whose binding is neither int nor float and whose type is none of the
    // unbound kinds above.
    reportLayoutError(name, "Unbound control " + name);
}

// Builds the menu from the model's current type list. A choice only sends a request to the engine
// and leaves the pane's own copy alone.
juce::PopupMenu ProcessorPane::processorTypeMenu()
{
    if (!isEnabled() || !editor)
        return {};
    const auto types = readProcessorTypes(editor->data->model.copies.processorTypes);
    // The menu can outlast the pane, so the choice is sent only while the token is alive.
    std::weak_ptr<int> weak = alive;
    return toPopupMenu(edit_screen::processorTypeMenu(types, forZone),
                       [this, weak](std::int32_t type)
                       {
                           if (!weak.expired())
                               connection->clientSendToSerialization(
                                   setProcessorTypeMessage(forZone, index, type));
                       });
}

// Returns at once; the choice arrives later through the callback built into the menu.
void ProcessorPane::showProcessorTypeMenu()
{
    if (!isEnabled() || !editor)
        return;
    processorTypeMenu().showMenuAsync(editor->menus->defaultPopupMenuOptions());
}

// Returns true only when the command was carried out; false leaves it to the caller. A disabled
// pane handles none.
bool ProcessorPane::handleKeyCommand(KeyCommands command)
{
    if (!isEnabled() || !editor)
        return false;
    if (command == KeyCommands::copy || command == KeyCommands::cut)
    {
        // With several types selected there is no single slot content to copy.
        if (multiple)
            return false;
        // The clipboard is kept in the editor's data, so another pane can paste from it. It holds
        // a constant copy of the values, which later edits here do not change.
        editor->data->processorClipboard = std::make_shared<const ProcessorStorage>(processorView);
        if (command == KeyCommands::cut)
            connection->clientSendToSerialization(setProcessorTypeMessage(forZone, index, 0));
        return true;
    }
    if (command == KeyCommands::paste)
    {
        if (!editor->data->processorClipboard)
            return false;
        const auto types = readProcessorTypes(editor->data->model.copies.processorTypes);
        // A group-only processor never reaches a zone slot, whichever pane it was copied from.
        const auto message =
            pasteStorageMessage(forZone, index, *editor->data->processorClipboard, types);
        if (!message)
            return false;
        // The pane's copy changes only once there is a message to send, so a refused paste leaves
        // it untouched.
        processorView = *editor->data->processorClipboard;
        connection->clientSendToSerialization(*message);
        return true;
    }
    return false;
}

// Writes the pane's own copy of the values as preset text. Without an editor, or for a type not in
// the list, the streaming name is empty.
std::string ProcessorPane::presetXml() const
{
    const auto types = editor ? readProcessorTypes(editor->data->model.copies.processorTypes)
                              : ProcessorTypeList{};
    const auto* entry = findProcessorType(types, processorView.type);
    // A version below 1 is written as 1. applyPresetXml applies the same floor, so a slot with
    // version 0 matches its own preset.
    const PresetTypeInfo info{entry ? entry->streamingName : std::string{},
                              std::max<std::int32_t>(processorView.streamingVersion, 1),
                              processorControlDescription.numFloatParams,
                              processorControlDescription.numIntParams};
    return voiceEffectPresetToXml(processorView, info);
}

// Reads a preset into the pane's copy, sends that copy to the engine and rebuilds the controls.
// The slot's current type decides which streaming name is expected.
void ProcessorPane::applyPresetXml(const std::string& text)
{
    if (!editor)
        return;
    const auto types = readProcessorTypes(editor->data->model.copies.processorTypes);
    const auto* entry = findProcessorType(types, processorView.type);
    const auto r =
        voiceEffectPresetFromXml(text, processorView, entry ? entry->streamingName : std::string{},
                                 &processorControlDescription);
    if (!r.ok)
        return editor->dialogs->displayError("Preset Load Error", r.error);
    // A different version brings up a message but does not stop the load; the values are still
    // sent.
    if (r.streamingVersion != std::max<std::int32_t>(processorView.streamingVersion, 1))
        editor->dialogs->displayError("Preset Load Error", "Preset version mismatch - code this!");
    if (const auto message = pasteStorageMessage(forZone, index, processorView, types))
        connection->clientSendToSerialization(*message);
    // Makes new attachments and widgets from the loaded values. If a gesture is open, this waits
    // for its end like any other rebuild.
    rebuildControlsFromDescription();
}

// Presets are kept in a folder per type, next to the user defaults file. Without an editor or user
// defaults the path is empty.
std::filesystem::path ProcessorPane::presetTypeFolder() const
{
    if (!editor || !editor->lent->userDefaults())
        return {};
    return editor->lent->userDefaults()->defaultsFile().parent_path() / "FX Presets" /
           processorControlDescription.typeDisplayName;
}

namespace
{
const shared::PresetFileKind voiceEffectPresetFiles{"Save Voice Effect Preset",
                                                    "Load Voice Effect Preset", ".vcfx", false};
} // namespace

void ProcessorPane::savePreset()
{
    if (!editor)
        return;
    // The preset text is made before the dialog opens. Edits made while it is open are not saved,
    // and the callback does not need the pane.
    shared::savePresetWithDialog(*editor, *this, voiceEffectPresetFiles, presetTypeFolder(),
                                 [text = presetXml()]() { return text; });
}

void ProcessorPane::loadPreset()
{
    if (!editor)
        return;
    // The file is chosen later, when the pane may be gone, so the callback tests this pointer
    // before it uses anything. The preset is applied to the type the slot has at that moment.
    juce::Component::SafePointer<ProcessorPane> self(this);
    shared::loadPresetWithDialog(*editor, *this, voiceEffectPresetFiles, presetTypeFolder(),
                                 [self](const PresetFileRead& read)
                                 {
                                     if (!self || !self->editor)
                                         return;
                                     if (!read.text)
                                         return self->editor->dialogs->displayError(
                                             "Preset Load Error", read.error);
                                     self->applyPresetXml(*read.text);
                                 });
}

// Sends the two slot numbers and whether to copy or swap; the values themselves are not sent from
// here.
void ProcessorPane::dropFrom(const ProcessorPane& source, bool copy)
{
    connection->clientSendToSerialization(
        swapProcessorsMessage(forZone, index, source.index, copy));
}

// Starts a drag once the mouse is more than 2 px from where it was pressed, so a slightly shaky
// click stays a click. The flag keeps later moves of the same press from starting another drag,
// and is set only when a container was there to start one.
void ProcessorPane::mouseDrag(const juce::MouseEvent& e)
{
    if (isDragging || static_cast<int>(e.getDistanceFromDragStart()) <= 2)
        return;
    if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor(this))
    {
        container->startDragging("Processor", this, juce::ScaledImage(), false);
        isDragging = true;
    }
}

void ProcessorPane::mouseUp(const juce::MouseEvent& e)
{
    // Makes the pane ready for the next drag.
    isDragging = false;
    juce::Component::mouseUp(e);
}

// Accepts other processor panes and refuses itself, since dropping a slot on itself has no
// meaning.
bool ProcessorPane::isInterestedInDragSource(const SourceDetails& details)
{
    auto* p = dynamic_cast<ProcessorPane*>(details.sourceComponent.get());
    return p && p != this;
}

void ProcessorPane::itemDragEnter(const SourceDetails&)
{
    isAccented = true;
    repaint();
}

void ProcessorPane::itemDragExit(const SourceDetails&)
{
    isAccented = false;
    repaint();
}

void ProcessorPane::itemDropped(const SourceDetails& details)
{
    // The source is checked again before use. Holding the command key, which is Ctrl on Windows
    // and Linux, copies the slot instead of swapping the two.
    if (auto* p = dynamic_cast<ProcessorPane*>(details.sourceComponent.get()); p && p != this)
        dropFrom(*p, juce::ModifierKeys::getCurrentModifiers().isCommandDown());
    // Removed here as well as in itemDragExit, so the accent does not stay after a drop.
    isAccented = false;
    repaint();
}
} // namespace klvn::ui::app::edit_screen

/*
 * Shows one effect slot as a panel of widgets built from the slot copy, and sends the slot's whole
 * storage to the engine after an edit. rebuild drops the old widgets, fills the body from the
 * type's JSON layout or from a three-column default, and adds the header switches last. Widgets
 * point at attachments the pane owns, so the two must be released in order. Nothing is sent until
 * busOrPart is assigned. Callbacks that could outlast the pane hold a weak reference to alive or a
 * SafePointer, and an edit that needs new widgets goes through scheduleRebuild.
 */
#include "editor-shared-ui/PartEffectsPane.h"
#include "editor-services/IconTooltips.h"

#include <algorithm>
#include <cmath>

#include <tao/json/value.hpp>

#include "connectors/BoundControl.h"
#include "editor-shared/EffectPresets.h"
#include "editor-services/EditorData.h"
#include "editor-services/EditorDialogs.h"
#include "editor-services/EditorMenus.h"
#include "editor-services/LentServices.h"
#include "editor-responses/EditorSends.h"
#include "layout-assets/LayoutAssets.h"
#include "editor-shared-ui/LayoutControlWidgets.h"
#include "editor-shared-ui/ParsedLayouts.h"
#include "editor-shared-ui/PresetFileDialogs.h"
#include "sidebar-logic/VoiceEffectPresets.h"
#include "infrastructure/DefaultsProvider.h"
#include "json_records/BusEffectStorageJson.h"
#include "nxa/jucegui/components/GlyphButton.h"
#include "nxa/jucegui/components/Knob.h"
#include "nxa/jucegui/components/Label.h"
#include "nxa/jucegui/components/ToggleButton.h"

namespace klvn::ui::app::shared
{
namespace jcmp = nxa::jucegui::components;
using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;

namespace
{
constexpr std::int64_t beginEditEffectSlot{10};

// Rounds towards zero and turns negative values and NaN into 0, since NaN fails the comparison.
// For example 40.5 gives 40 and -3.2 gives 0.
int truncated(float v)
{
    return v > 0.f ? static_cast<int>(v) : 0;
}
} // namespace

EffectSlotPane::EffectSlotPane(const EditorRoles* e, int s, bool bus)
    : HasEditor(e), NamedPanel("FX"), connection(std::make_unique<EditorSendConnection>(e))
{
    slot = s;
    // A negative value marks the slot as unassigned: sendStorage, the BeginEdit sender, the preset
    // methods and slotDropped all do nothing while it holds.
    busOrPart = -1;
    isBus = bus;
    dragMode = 0;
    // The callbacks below capture this weak reference next to the raw this pointer and must test
    // it before they touch any member.
    std::weak_ptr<int> weak = alive;
    hasHamburger = true;
    onHamburger = [this, weak]()
    {
        if (!weak.expired())
            showHamburger();
    };
    hasLabelMenu = true;
    onLabelMenu = [this, weak]()
    {
        if (!weak.expired())
            showTypeMenu();
    };
    setTogglable(true);
}

EffectSlotPane::~EffectSlotPane()
{
    // Comes first so that a callback arriving during the rest of the teardown already finds its
    // weak reference expired. The widgets then go while the attachments they point at still exist.
    alive.reset();
    connection->endLifetime();
    clearBuild();
}

// The order matters: the toggle's data source is detached and the widgets are destroyed before the
// attachments, because the widgets hold plain pointers to them. removeAllChildren also takes off a
// toggle button owned by the panel, which is why buildHeader adds that button again.
void EffectSlotPane::clearBuild()
{
    removeAllChildren();
    setToggleDataSource(nullptr);
    headerExtraComponents.clear();
    components.clear();
    layoutComponents.clear();
    floatAttachments.clear();
    boolAttachments.clear();
}

juce::PopupMenu EffectSlotPane::effectTypeMenu(const std::function<void(int)>& choose)
{
    juce::PopupMenu menu;
    menu.addSectionHeader("Effects");
    menu.addSeparator();
    for (const auto& [text, type] : busEffectMenuItems())
        menu.addItem(text, [choose, type = type]() { choose(type); });
    return menu;
}

// Valid types run from 1 to numEffectTypes - 1. Type 0 and anything outside the range give an
// empty path, and rebuild applies the same test, so such a slot gets a header but no body.
std::string EffectSlotPane::layoutPathFor(int type)
{
    if (type < 1 || type >= numEffectTypes)
        return {};
    return "partfx-layouts/" + busEffectStreamingName(type) + ".json";
}

// Both a missing asset and a failed parse end in the default layout, so the parameters stay
// editable, but only the failed parse raises an alert here.
void EffectSlotPane::rebuildFromLayout(const std::string& path)
{
    components.clear();
    floatAttachments.clear();
    for (auto& adapter : intAdapters)
        adapter.reset();
    const auto text = loadLayoutAsset(path);
    if (!text)
        return buildDefaultLayout();
    const auto layout =
        parsedLayout(path, *text, [this](const std::string& p) { return resolveJsonPath(p); });
    if (!layout->ok)
    {
        buildDefaultLayout();
        // Compares the entry's pointer, not its text. The cache hands back the same entry while
        // the document is unchanged, so a resize does not raise the alert again, whereas an edited
        // document that still fails gives a new entry and a new alert. Holding the entry also
        // prevents its address from being reused by a later one.
        if (editor && reportedLayout != layout)
            editor->dialogs->displayError("JSON Parsing Error", layout->error);
        reportedLayout = layout;
        return;
    }
    for (const auto& [control, cls] : layout->controls)
        createBindAndPosition(control, cls);
}

// Called while a document is being parsed, so an include that cannot be found is reported once for
// a cached entry and not at each rebuild. The parser then receives an empty text.
std::string EffectSlotPane::resolveJsonPath(const std::string& path) const
{
    if (auto text = loadLayoutAsset(path))
        return *text;
    if (editor)
        editor->dialogs->displayError("JSON Path Error", "Could not resolve path '" + path + "'");
    return {};
}

void EffectSlotPane::reportLayoutError(const std::string& controlName, const std::string& text)
{
    if (editor)
        editor->dialogs->displayError("JSON Error : " + controlName, text);
}

// Gives the attachment the description and the parameter's place in the slot copy, the same
// storage that sendStorage encodes. The caller must keep the result in floatAttachments for as
// long as a widget uses it.
std::unique_ptr<EffectSlotPane::FloatAttachment> EffectSlotPane::makeFloatAttachment(int i)
{
    auto& copy = slotCopy();
    const auto u = static_cast<std::size_t>(i);
    std::weak_ptr<int> weak = alive;
    auto att = std::make_unique<FloatAttachment>(copy.descriptions[u], copy.storage.params[u]);
    att->onGuiValueChanged = [this, weak](const FloatAttachment& a)
    {
        if (!weak.expired())
            floatEdited(a);
    };
    if (copy.descriptions[u].allowsTemposync)
        att->temposyncTest = [this](const auto&) { return slotCopy().storage.temposync; };
    return att;
}

// Makes the widget for one control of the layout. Int and float bindings get an attachment and a
// data source; a control with another binding, or with none, can only become a line segment. An
// error abandons this control alone, and the remaining ones are still built.
void EffectSlotPane::createBindAndPosition(const LayoutControl& control, const LayoutClass& cls)
{
    const auto content = getContentArea();
    // Positions in a layout document are relative to the content area, so its origin is added to
    // each of them.
    const LayoutOffset offset{content.getX(), content.getY()};
    const auto& name = control.name;
    const auto onError = [this, &name](const std::string& text) { reportLayoutError(name, text); };
    const std::string bindingType = control.binding ? control.binding->type : std::string{};
    if (bindingType == "int" || bindingType == "float")
    {
        const int i = control.binding->index;
        // Must come before the arrays are indexed. An index equal to numEffectParams is already
        // refused.
        if (i < 0 || i >= numEffectParams)
            return onError("Index " + std::to_string(i) + " is out of range on " + name);
        const auto u = static_cast<std::size_t>(i);
        const auto& md = slotCopy().descriptions[u];
        auto att = makeFloatAttachment(i);
        if (bindingType == "int")
        {
            auto w = makeDiscreteWidgetForLayoutControl(control, cls, onError);
            if (!w)
                return onError("Unable to create editor");
            // The adapter is built on the float attachment, which therefore has to be kept as
            // well. Moving the unique_ptrs into their containers below leaves the objects where
            // they are, so the pointers given to the widget stay valid.
            auto adapter = std::make_unique<IntAdapter>(*att);
            addAndMakeVisible(*w);
            if (cls.controlType == "integer-knob")
                connectors::setupFloatWidget(*w, *att, *connection);
            w->attachDataSource(adapter.get());
            placeLayoutWidget(*w, att->getLabel(), control, cls, offset);
            components.push_back(std::move(w));
            floatAttachments.push_back(std::move(att));
            intAdapters[u] = std::move(adapter);
            return;
        }
        auto w = makeKnobForLayoutControl(control, cls, md);
        if (!w)
            return onError("Could not create widget for " + name + " with unknown control type " +
                           cls.controlType);
        setupWidget(*w, *att, true);
        w->attachDataSource(att.get());
        placeLayoutWidget(*w, att->getLabel(), control, cls, offset);
        addAndMakeVisible(*w);
        if (md.allowsDeactivation)
        {
            // Puts a 10 by 10 switch on the control's top right corner, covering its last 4
            // pixels. With an offset of 5, a position of 20 and a width of 40, the switch starts
            // at x = 61 while the control ends at 65.
            attachToggleToDeactivated(i, {offset.x + control.position.x + control.position.w - 4,
                                          offset.y + control.position.y, 10, 10});
            // Set only while building, so a change of the deactivated flag shows on the knob
            // through the rebuild that the switch schedules.
            w->setEnabled(!slotCopy().storage.deact[u]);
        }
        // The parameter's name is passed only when the control brings no label of its own.
        const auto labelText =
            control.label ? std::optional<std::string>{} : std::optional<std::string>{md.name};
        if (auto l = makeWidgetForLayoutControl(control, cls, *this, offset, labelText, onError))
        {
            addAndMakeVisible(*l);
            layoutComponents.push_back(std::move(l));
        }
        components.push_back(std::move(w));
        floatAttachments.push_back(std::move(att));
        return;
    }
    if (auto made = makeLineSegmentForLayoutControl(control, cls, onError, offset))
    {
        addAndMakeVisible(*made);
        layoutComponents.push_back(std::move(made));
    }
}

// Recreates everything from the slot copy and keeps no widget state, so it must not run from
// inside a callback of one of these widgets; those use scheduleRebuild. Calls made before ready is
// set do nothing.
void EffectSlotPane::rebuild()
{
    if (!ready)
        return;
    ++rebuilds;
    const int type = static_cast<int>(slotCopy().storage.type);
    setName(busEffectDisplayName(type, false));
    clearBuild();
    // A pane without a useful height is left empty, with its name already updated. resized calls
    // rebuild again once there is room.
    if (getHeight() < 10)
        return;
    if (type >= 1 && type < numEffectTypes)
        rebuildFromLayout(layoutPathFor(type));
    // Follows the body because buildHeader goes through the float attachments that the body has
    // just made.
    buildHeader();
    repaint();
}

// Adds the temposync switch only if at least one parameter of the effect can follow the tempo, and
// the active switch in every case.
void EffectSlotPane::buildHeader()
{
    auto& copy = slotCopy();
    std::weak_ptr<int> weak = alive;
    const bool syncable = std::any_of(copy.descriptions.begin(), copy.descriptions.end(),
                                      [](const ParamMetaData& md) { return md.allowsTemposync; });
    if (syncable)
    {
        auto att = std::make_unique<BoolAttachment>(switchDescription("Temposync"),
                                                    copy.storage.temposync);
        att->onGuiValueChanged = [this, weak](const auto& a)
        {
            if (weak.expired())
                return;
            connection->updateDiscreteValueTooltip(a);
            sendStorage();
            // The rebuild is needed because the parameters are shown differently under temposync.
            // It has to wait, since it destroys both this attachment and the switch whose callback
            // is running.
            scheduleRebuild();
        };
        auto t = std::make_unique<jcmp::ToggleButton>();
        t->drawMode = jcmp::ToggleButton::GLYPH;
        t->onGlyph = t->offGlyph = jcmp::GlyphPainter::METRONOME;
        t->attachDataSource(att.get());
        t->setTitle("Temposync");
        t->tooltip = icon_tooltips::temposync;
        setupWidget(*t, *att, false);
        addAndMakeVisible(*t);
        addHeaderExtraComponent(std::move(t));
        for (auto& f : floatAttachments)
            if (f->description.allowsTemposync)
                f->temposyncTest = [this](const auto&) { return slotCopy().storage.temposync; };
        boolAttachments.push_back(std::move(att));
    }
    const int type = static_cast<int>(copy.storage.type);
    auto active = std::make_unique<BoolAttachment>(
        switchDescription(busEffectDisplayName(type, true) + " Active"), copy.storage.isActive);
    active->onGuiValueChanged = [this, weak](const auto& a)
    {
        if (weak.expired())
            return;
        connection->updateDiscreteValueTooltip(a);
        sendStorage();
    };
    // The panel keeps a plain pointer to this attachment, which boolAttachments owns from below
    // until clearBuild detaches it.
    setToggleDataSource(active.get());
    if (toggleButton)
    {
        setupWidget(*toggleButton, *active, false);
        addAndMakeVisible(*toggleButton);
    }
    boolAttachments.push_back(std::move(active));
    // Runs after both switches are in place, so that the layout of the header takes account of
    // them.
    resizeHeaderComponents();
}

// Connects a widget and its attachment to the tooltip and send connection. With withBeginEdit, the
// attachment also announces the start of a gesture for this slot; the header switches pass false.
template <typename Widget, typename Attachment>
void EffectSlotPane::setupWidget(Widget& w, Attachment& a, bool withBeginEdit)
{
    if (withBeginEdit)
    {
        std::weak_ptr<int> weak = alive;
        a.beginEditSender = [this, weak]()
        {
            // The slot may be assigned after the widget is built, so busOrPart is tested when the
            // gesture starts and not here at set-up.
            if (weak.expired() || busOrPart < 0)
                return;
            connection->clientSendToSerialization(connectors::encodeArrayMessage(
                connectors::idNumber(connectors::ClientToEngineMessageId::BeginEdit),
                {beginEditEffectSlot, false, beginEditIndex()}));
        };
    }
    connectors::setupFloatWidget(w, a, *connection);
    // Decided at compile time, because the toggle buttons also pass through this template and are
    // not the type that bindContinuousPopupMenu is given here.
    if constexpr (std::is_base_of_v<jcmp::ContinuousParamEditor, Widget>)
        if (editor)
            editor->menus->bindContinuousPopupMenu(w);
}

void EffectSlotPane::buildDefaultLayout()
{
    // Three columns across the content and as many rows as the parameters take, each cell a
    // knob (or a value menu) with the parameter's name below it. A name too long for its column
    // goes on two lines, and then every knob of the pane leaves room for two.
    const auto content = getContentArea();
    const float W = static_cast<float>(getWidth()), H = static_cast<float>(getHeight());
    // Sizes the knob from the whole pane, a third of its width or a quarter of its height less 15.
    // A pane of 180 by 240 gives 0.9 * min(60, 45) = 40.5.
    const float e = 0.9f * std::min(W / 3.f, H * 0.25f - 15.f);
    const auto& copy = slotCopy();
    std::vector<int> shown;
    for (int i = 0; i < numEffectParams; ++i)
        if (copy.descriptions[static_cast<std::size_t>(i)].type != ParamMetaData::PLACEHOLDER)
            shown.push_back(i);
    // Also protects the division by rows below, which would be zero.
    if (shown.empty())
        return;
    constexpr int lineHeight{12};
    const int columnWidth = content.getWidth() / 3;
    // Rounds up to whole rows: 6 parameters give 8 / 3 = 2 rows and 7 give 9 / 3 = 3.
    const int rows = static_cast<int>(shown.size() + 2) / 3;
    const int rowHeight = content.getHeight() / rows;
    // The labels' font, as the pane's style sheet gives it to them.
    juce::Font font(static_cast<float>(lineHeight));
    if (const auto sheet = style())
        font = nxa::jucegui::style::toJuceFont(sheet->getFont("label", "labelfont"))
                   .withHeight(static_cast<float>(lineHeight));
    const auto fits = [&](const std::string& name)
    { return font.getStringWidthFloat(juce::String::fromUTF8(name.c_str())) <= columnWidth; };
    const bool twoLines = std::any_of(
        shown.begin(), shown.end(),
        [&](int i) { return !fits(copy.descriptions[static_cast<std::size_t>(i)].name); });
    // Below the knob: its name's lines and room for their descenders.
    const int nameHeight = lineHeight * (twoLines ? 2 : 1) + 3;
    // The smaller of the pane's size and what the row leaves over. From 40.5 comes 40 - 4 = 36; a
    // row of 70 with one-line names allows 70 - 3 - 15 = 52, so k is 36, while a row of 40 allows
    // only 22. The outer max keeps a very low pane from giving a negative size.
    const int k = std::max(std::min(truncated(e) - 4, rowHeight - 3 - nameHeight), 0);
    for (std::size_t n = 0; n < shown.size(); ++n)
    {
        const int i = shown[n];
        const auto& md = copy.descriptions[static_cast<std::size_t>(i)];
        // Cells fill from left to right, then downwards: n = 4 lands in the second column of the
        // second row.
        const int x = content.getX() + static_cast<int>(n % 3) * columnWidth;
        const int y = content.getY() + static_cast<int>(n / 3) * rowHeight;
        const int knobX = x + (columnWidth - k) / 2;
        auto name = std::make_unique<jcmp::Label>();
        name->fontHeight = lineHeight;
        name->setText(md.name);
        // Only the long names wrap, but nameHeight has reserved the second line in every cell, so
        // all knobs keep one size.
        name->isMultiLine = !fits(md.name);
        name->justification = juce::Justification::centredTop;
        name->setBounds(x, y + 3 + k, columnWidth, std::max(rowHeight - 3 - k, 0));
        addAndMakeVisible(*name);
        components.push_back(std::move(name));
        // The menu button is always 24 high and is centred on the square a knob would take: with k
        // = 36 it starts 6 pixels below the knob's top. A parameter of any other type shows its
        // name alone.
        if (md.type == ParamMetaData::INTEGER)
            attachMenuButtonToInt(i,
                                  {x + 2, y + 2 + (k - 24) / 2, std::max(columnWidth - 4, 0), 24});
        else if (md.type == ParamMetaData::CONTINUOUS)
            attachWidgetToFloat(i, {knobX, y + 2, k, k});
        if (md.allowsDeactivation)
            attachToggleToDeactivated(i, {knobX + k - 10, y, 12, 12});
    }
}

// Receives the edits of every float attachment. The message carries the full storage of the slot,
// not just the parameter that changed.
void EffectSlotPane::floatEdited(const FloatAttachment& a)
{
    connection->updateContinuousValueTooltip(a);
    sendStorage();
}

void EffectSlotPane::attachWidgetToFloat(int i, juce::Rectangle<int> bounds)
{
    auto& copy = slotCopy();
    const auto u = static_cast<std::size_t>(i);
    auto att = makeFloatAttachment(i);
    auto knob = std::make_unique<jcmp::Knob>();
    knob->attachDataSource(att.get());
    // The deactivated flag counts only for a parameter that allows it; for any other parameter a
    // set flag is ignored and the knob stays enabled.
    knob->setEnabled(!(copy.descriptions[u].allowsDeactivation && copy.storage.deact[u]));
    knob->setTitle(copy.descriptions[u].name);
    setupWidget(*knob, *att, true);
    knob->setBounds(bounds);
    addAndMakeVisible(*knob);
    components.push_back(std::move(knob));
    floatAttachments.push_back(std::move(att));
}

// Lists the whole-number values of a parameter, each under its display text. With a minimum of -3
// and a maximum of 3 there are seven items, provided maxIntegerMenuItems allows as many.
juce::PopupMenu EffectSlotPane::integerMenu(int i,
                                            juce::Component::SafePointer<juce::Component> button)
{
    juce::PopupMenu menu;
    const auto& md = slotCopy().descriptions[static_cast<std::size_t>(std::clamp(i, 0, 11))];
    menu.addSectionHeader(md.name);
    menu.addSeparator();
    // An infinite or NaN limit gives no usable loop bounds, so the menu keeps just its header.
    if (!std::isfinite(md.minimum) || !std::isfinite(md.maximum))
        return menu;
    std::weak_ptr<int> weak = alive;
    // A parameter with a huge range still gets a menu of bounded size.
    const double first = std::trunc(static_cast<double>(md.minimum));
    const double last = std::min(static_cast<double>(md.maximum), first + maxIntegerMenuItems - 1);
    // Counted in double because a float stops advancing by 1 at 16777216, where the loop would
    // never reach its end.
    for (double v = first; v <= last; v += 1.0)
    {
        const auto text = md.formatValueForDisplay(static_cast<float>(v));
        // A value the description cannot format is left out of the menu, and the values after it
        // are still offered.
        if (!text)
            continue;
        menu.addItem(*text,
                     [this, weak, i, v, text = *text, button]()
                     {
                         if (weak.expired())
                             return;
                         // No attachment takes part here, so the choice is written straight into
                         // the slot copy and the button's label has to be set by hand.
                         slotCopy().storage.params[static_cast<std::size_t>(i)] =
                             static_cast<float>(v);
                         // The menu is asynchronous, and a rebuild may have replaced the button
                         // while it was open. The pointer is then null and only the label is
                         // skipped; the value is still stored and sent.
                         if (auto* b = dynamic_cast<jcmp::MenuButton*>(button.getComponent()))
                             b->setLabel(text);
                         sendStorage();
                     });
    }
    return menu;
}

void EffectSlotPane::attachMenuButtonToInt(int i, juce::Rectangle<int> bounds)
{
    const auto& copy = slotCopy();
    const auto u = static_cast<std::size_t>(i);
    auto button = std::make_unique<jcmp::MenuButton>();
    if (const auto text = copy.descriptions[u].formatValueForDisplay(copy.storage.params[u]))
        button->setLabel(*text);
    std::weak_ptr<int> weak = alive;
    juce::Component::SafePointer<juce::Component> self(button.get());
    // The menu is made at each click, so it reads the descriptions as they are then.
    button->onClick = [this, weak, i, self]()
    {
        if (!weak.expired() && editor)
            integerMenu(i, self).showMenuAsync(editor->menus->defaultPopupMenuOptions());
    };
    button->setBounds(bounds);
    addAndMakeVisible(*button);
    components.push_back(std::move(button));
}

void EffectSlotPane::attachToggleToDeactivated(int i, juce::Rectangle<int> bounds)
{
    auto& copy = slotCopy();
    std::weak_ptr<int> weak = alive;
    auto att = std::make_unique<BoolAttachment>(switchDescription("Active"),
                                                copy.storage.deact[static_cast<std::size_t>(i)]);
    // The storage records deactivation while the switch shows activity, so a stored true has to
    // appear as off.
    att->inverted = true;
    att->onGuiValueChanged = [this, weak](const auto& a)
    {
        if (weak.expired())
            return;
        connection->updateDiscreteValueTooltip(a);
        sendStorage();
        // The knob's enabled state is decided only while building, so it takes a rebuild to follow
        // the switch. That rebuild is delayed because it destroys this switch.
        scheduleRebuild();
    };
    auto t = std::make_unique<jcmp::ToggleButton>();
    t->drawMode = jcmp::ToggleButton::GLYPH;
    t->onGlyph = jcmp::GlyphPainter::SMALL_POWER_LIGHT;
    t->offGlyph = jcmp::GlyphPainter::SMALL_POWER_LIGHT_OFF;
    t->attachDataSource(att.get());
    t->setTitle("Active");
    t->tooltip =
        icon_tooltips::switchesParameter(copy.descriptions[static_cast<std::size_t>(i)].name);
    t->setBounds(bounds);
    addAndMakeVisible(*t);
    components.push_back(std::move(t));
    boolAttachments.push_back(std::move(att));
}

// Posts the rebuild to the message queue, so that it runs after the calling widget's callback has
// returned. The pane can be destroyed in between, in which case the posted call does nothing.
void EffectSlotPane::scheduleRebuild()
{
    std::weak_ptr<int> weak = alive;
    juce::Component::SafePointer<EffectSlotPane> self(this);
    juce::MessageManager::callAsync(
        [weak, self]()
        {
            if (!weak.expired() && self)
                self->rebuild();
        });
}

void EffectSlotPane::sendStorage()
{
    // Until the owning screen assigns the slot there is no bus or part to send it for.
    if (busOrPart < 0 || !editor)
        return;
    // Read at each send, so that a pane given another slot sends to its present address.
    const auto address = slotAddress();
    editor->data->sends.send(
        ClientToEngineMessageId::SetBusEffectStorage,
        tao::json::value::array({address[0], address[1], address[2],
                                 json::busEffectStorageToJson(slotCopy().storage)}));
}

juce::PopupMenu EffectSlotPane::hamburgerMenu()
{
    juce::PopupMenu menu;
    std::weak_ptr<int> weak = alive;
    menu.addSectionHeader("Presets");
    menu.addSeparator();
    menu.addItem("Save Preset...",
                 [this, weak]()
                 {
                     if (!weak.expired())
                         savePreset();
                 });
    menu.addItem("Load Preset...",
                 [this, weak]()
                 {
                     if (!weak.expired())
                         loadPreset();
                 });
    return menu;
}

void EffectSlotPane::showHamburger()
{
    if (editor)
        hamburgerMenu().showMenuAsync(editor->menus->defaultPopupMenuOptions());
}

// Gives each effect type its own folder inside "FX Presets", beside the defaults file. Without an
// editor, lent services or user defaults the path is empty.
std::filesystem::path EffectSlotPane::presetTypeFolder() const
{
    if (!editor || !editor->lent || !editor->lent->userDefaults())
        return {};
    return editor->lent->userDefaults()->defaultsFile().parent_path() / "FX Presets" /
           busEffectFolderName(static_cast<int>(slotCopy().storage.type));
}

namespace
{
const PresetFileKind effectPresetFiles{"Save Effect Preset", "Load Effect Preset", ".busfx", true};
} // namespace

void EffectSlotPane::savePreset()
{
    if (!editor || busOrPart < 0)
        return;
    juce::Component::SafePointer<EffectSlotPane> self(this);
    savePresetWithDialog(*editor, *this, effectPresetFiles, presetTypeFolder(),
                         [self]() { return self ? writeEffectPreset(self->slotCopy()) : ""; });
}

void EffectSlotPane::loadPreset()
{
    if (!editor || busOrPart < 0)
        return;
    juce::Component::SafePointer<EffectSlotPane> self(this);
    // A file that cannot be read is parsed as empty text, which is refused with its alert.
    loadPresetWithDialog(*editor, *this, effectPresetFiles, presetTypeFolder(),
                         [self](const edit_screen::PresetFileRead& read)
                         {
                             if (self)
                                 self->applyPreset(read.text.value_or(std::string{}));
                         });
}

// Reads a preset into the slot, sends it and shows it. It returns false, with nothing sent or
// rebuilt, if the slot is unassigned or the text is refused; a refusal raises an alert when there
// is an editor.
bool EffectSlotPane::applyPreset(const std::string& text)
{
    if (busOrPart < 0)
        return false;
    auto& copy = slotCopy();
    const auto read = readEffectPreset(text, copy);
    if (!read.ok)
    {
        if (editor)
            editor->dialogs->displayError(presetLoadErrorTitle, read.error);
        return false;
    }
    // A different streaming version only warns: the preset is still sent and shown.
    if (read.effectStreamingVersion != copy.storage.streamingVersion && editor)
        editor->dialogs->displayError(presetLoadErrorTitle, presetVersionMismatch);
    sendStorage();
    // The type may have changed with the preset, so the name, body and header are all made again.
    // No widget of the pane is calling here, so the rebuild need not be delayed.
    rebuild();
    return true;
}

void EffectSlotPane::resized()
{
    // Widget bounds are computed only while building, so a new size means new widgets. The layout
    // cache spares a new parse each time.
    rebuild();
    NamedPanel::resized();
}

void EffectSlotPane::mouseDown(const juce::MouseEvent& e)
{
    // Cleared at every press, so that each press can start a drag of its own.
    isDragging = false;
    dragMode = 0;
    NamedPanel::mouseDown(e);
}

void EffectSlotPane::mouseDrag(const juce::MouseEvent& e)
{
    startSlotDrag(*this, *this, e, isDragging, false);
}

void EffectSlotPane::slotDropped(const FXSlotBearing& source)
{
    // Both ends need an assigned bus or part; a drop from or onto an unassigned slot is ignored.
    if (busOrPart >= 0 && source.busOrPart >= 0)
        swapFrom(source);
}

void EffectSlotPane::showDropHover(bool shown)
{
    isAccented = shown;
    repaint();
}
} // namespace klvn::ui::app::shared

/*
 * Shows one effect slot as a panel of knobs, menus and toggles, and sends the slot's whole storage
 * to the engine after an edit. The widgets are rebuilt from slotCopy() on each resize, after a
 * preset load and after toggles that change other widgets. Attachments link the widgets to fields
 * of that copy, so an edit changes the copy first and sendStorage then sends it. Deferred
 * callbacks hold a weak reference to the alive token and do nothing once the pane is gone. Until
 * busOrPart is assigned, nothing is sent and presets are refused.
 */
#include "PartEffectsPane.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>

#include <tao/json.hpp>

#include "BoundControl.h"
#include "EffectPresets.h"
#include "KLVNEditor.h"
#include "VoiceEffectPresets.h"
#include "infrastructure/DefaultsProvider.h"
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

// Negative and NaN sizes become 0, so a tiny panel does not yield negative cell sizes.
int truncated(float v)
{
    return v > 0.f ? static_cast<int>(v) : 0;
}
} // namespace

EffectSlotPane::EffectSlotPane(KLVNEditor* e, int s, bool bus)
    : HasEditor(e), NamedPanel("FX"), connection(std::make_unique<EditorSendConnection>(e))
{
    slot = s;
    // Minus one marks a slot that has not been assigned yet; sendStorage, the begin-edit message
    // and the preset actions test for it.
    busOrPart = -1;
    isBus = bus;
    dragMode = 0;
    // The menu callbacks capture this, so they check the token before using it.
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
    // The token goes first so that callbacks fired during teardown return early. Then the
    // connection stops, and the widgets are taken down while the members they refer to still
    // exist.
    alive.reset();
    connection->endLifetime();
    clearBuild();
}

// Widgets go before the attachments they point to; clearing the attachments first would leave
// attached widgets with dangling data sources. The panel's own toggle is detached for the same
// reason.
void EffectSlotPane::clearBuild()
{
    removeAllChildren();
    setToggleDataSource(nullptr);
    headerExtraComponents.clear();
    components.clear();
    floatAttachments.clear();
    boolAttachments.clear();
}

void EffectSlotPane::rebuild()
{
    if (!ready)
        return;
    ++rebuilds;
    const int type = static_cast<int>(slotCopy().storage.type);
    setName(busEffectDisplayName(type, false));
    clearBuild();
    // Too low to lay anything out: the name is set and the old widgets are gone, and the next
    // resize builds new ones.
    if (getHeight() < 10)
        return;
    // Type 0 and unknown types get no parameter widgets, but still get the header.
    if (type >= 1 && type < numEffectTypes)
        buildDefaultLayout();
    // Follows the parameter layout because it goes through the float attachments made there.
    buildHeader();
    repaint();
}

void EffectSlotPane::buildHeader()
{
    auto& copy = slotCopy();
    std::weak_ptr<int> weak = alive;
    // The tempo switch appears when at least one parameter can follow the tempo.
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
            // Deferred, because rebuilding now would destroy the attachment whose callback is
            // still running.
            scheduleRebuild();
        };
        auto t = std::make_unique<jcmp::ToggleButton>();
        t->drawMode = jcmp::ToggleButton::GLYPH;
        t->onGlyph = t->offGlyph = jcmp::GlyphPainter::METRONOME;
        t->attachDataSource(att.get());
        t->setTitle("Temposync");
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
    // Switching the effect on or off changes no other widget, so unlike the tempo switch it needs
    // no rebuild.
    active->onGuiValueChanged = [this, weak](const auto& a)
    {
        if (weak.expired())
            return;
        connection->updateDiscreteValueTooltip(a);
        sendStorage();
    };
    setToggleDataSource(active.get());
    if (toggleButton)
    {
        setupWidget(*toggleButton, *active, false);
        // clearBuild removed every child, the panel's own toggle among them, so it has to be added
        // again.
        addAndMakeVisible(*toggleButton);
    }
    // Moving the unique_ptr leaves the attachment at the same address, so the pointers handed out
    // above stay valid.
    boolAttachments.push_back(std::move(active));
    resizeHeaderComponents();
}

// Wires a widget and its attachment to the connection. Knobs ask for the begin-edit message, which
// is sent before a gesture's changes and dropped while the slot is unassigned; toggles do not. The
// popup menu is bound at compile time for continuous editors only.
template <typename Widget, typename Attachment>
void EffectSlotPane::setupWidget(Widget& w, Attachment& a, bool withBeginEdit)
{
    if (withBeginEdit)
    {
        std::weak_ptr<int> weak = alive;
        a.beginEditSender = [this, weak]()
        {
            if (weak.expired() || busOrPart < 0)
                return;
            connection->clientSendToSerialization(connectors::encodeArrayMessage(
                connectors::idNumber(connectors::ClientToEngineMessageId::BeginEdit),
                {beginEditEffectSlot, false, beginEditIndex()}));
        };
    }
    connectors::setupFloatWidget(w, a, *connection);
    if constexpr (std::is_base_of_v<jcmp::ContinuousParamEditor, Widget>)
        if (editor)
            editor->bindContinuousPopupMenu(w);
}

void EffectSlotPane::buildDefaultLayout()
{
    const auto content = getContentArea();
    const float W = static_cast<float>(getWidth()), H = static_cast<float>(getHeight());
    // Sizes a cell so that three fit across and four down, each with 15 pixels for its label. At
    // 300 by 400, e = 0.9 * min(100, 85) = 76.5, which gives cells 76 wide and 91 high.
    const float e = 0.9f * std::min(W / 3.f, H * 0.25f - 15.f);
    const int cw = truncated(e), ch = truncated(e + 15.f);
    const int step = static_cast<int>(e);
    const int x0 = content.getX() +
                   static_cast<int>((static_cast<float>(content.getWidth()) - 3.f * e) * 0.5f);
    int x = x0, y = content.getY();
    const auto& copy = slotCopy();
    for (int i = 0; i < numEffectParams; ++i)
    {
        const auto& md = copy.descriptions[static_cast<std::size_t>(i)];
        // A placeholder takes up no cell, so the parameters after it move up.
        if (md.type == ParamMetaData::PLACEHOLDER)
            continue;
        auto label = std::make_unique<jcmp::Label>();
        label->setText(md.name);
        label->justification = juce::Justification::centredBottom;
        label->setBounds(x, y, cw, ch);
        addAndMakeVisible(*label);
        components.push_back(std::move(label));
        if (md.type == ParamMetaData::INTEGER)
            attachMenuButtonToInt(i, {x, y + (cw - 24) / 2, cw, 24});
        else if (md.type == ParamMetaData::CONTINUOUS)
        {
            // The knob sits 2 pixels inside the cell; a cell narrower than 5 gives it size 0 and
            // not a negative one.
            const int k = cw < 5 ? 0 : cw - 4;
            attachWidgetToFloat(i, {x + 2, y + 2, k, k});
        }
        if (md.allowsDeactivation)
            attachToggleToDeactivated(i, {x + cw - 12, y, 12, 12});
        x += step;
        // Starts a new row once the next whole cell would leave the content area. With a content
        // width of 300 and 76-pixel cells, that happens after the third.
        if (!content.contains(juce::Rectangle<int>(x, y, cw, ch)))
        {
            x = x0;
            y += ch;
        }
    }
}

void EffectSlotPane::floatEdited(const FloatAttachment& a)
{
    connection->updateContinuousValueTooltip(a);
    sendStorage();
}

void EffectSlotPane::attachWidgetToFloat(int i, juce::Rectangle<int> bounds)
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
    auto knob = std::make_unique<jcmp::Knob>();
    knob->attachDataSource(att.get());
    // Decided at build time, which is why the deactivation toggle schedules a rebuild.
    knob->setEnabled(!(copy.descriptions[u].allowsDeactivation && copy.storage.deact[u]));
    knob->setTitle(copy.descriptions[u].name);
    setupWidget(*knob, *att, true);
    knob->setBounds(bounds);
    addAndMakeVisible(*knob);
    components.push_back(std::move(knob));
    floatAttachments.push_back(std::move(att));
}

// Offers one entry for each whole value from the minimum to the maximum, both included, so 0 to 4
// gives five entries. Choosing one writes the slot copy directly, with no attachment between. The
// button is held by SafePointer because a rebuild can delete it while the menu is open.
juce::PopupMenu EffectSlotPane::integerMenu(int i,
                                            juce::Component::SafePointer<juce::Component> button)
{
    juce::PopupMenu menu;
    const auto& md = slotCopy().descriptions[static_cast<std::size_t>(std::clamp(i, 0, 11))];
    menu.addSectionHeader(md.name);
    menu.addSeparator();
    // Without finite limits there is no range to list, so the menu holds just its heading.
    if (!std::isfinite(md.minimum) || !std::isfinite(md.maximum))
        return menu;
    std::weak_ptr<int> weak = alive;
    // A parameter with a huge range still gets a menu of bounded size.
    const double first = std::trunc(static_cast<double>(md.minimum));
    const double last = std::min(static_cast<double>(md.maximum), first + maxIntegerMenuItems - 1);
    for (double v = first; v <= last; v += 1.0)
    {
        const auto text = md.formatValueForDisplay(static_cast<float>(v));
        // Values the description cannot format are left out.
        if (!text)
            continue;
        menu.addItem(*text,
                     [this, weak, i, v, text = *text, button]()
                     {
                         if (weak.expired())
                             return;
                         slotCopy().storage.params[static_cast<std::size_t>(i)] =
                             static_cast<float>(v);
                         // The label is not linked to the storage, so it has to be changed by
                         // hand; if the button has gone, the value is still stored and sent.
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
    button->onClick = [this, weak, i, self]()
    {
        if (!weak.expired() && editor)
            integerMenu(i, self).showMenuAsync(editor->defaultPopupMenuOptions());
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
    // The storage holds "deactivated" while the toggle shows "active", so the attachment flips the
    // value: deact false lights the toggle.
    att->inverted = true;
    att->onGuiValueChanged = [this, weak](const auto& a)
    {
        if (weak.expired())
            return;
        connection->updateDiscreteValueTooltip(a);
        sendStorage();
        // Enables or disables the parameter's knob, once this callback has returned.
        scheduleRebuild();
    };
    auto t = std::make_unique<jcmp::ToggleButton>();
    t->drawMode = jcmp::ToggleButton::GLYPH;
    t->onGlyph = jcmp::GlyphPainter::SMALL_POWER_LIGHT;
    t->offGlyph = jcmp::GlyphPainter::SMALL_POWER_LIGHT_OFF;
    t->attachDataSource(att.get());
    t->setTitle("Active");
    t->setBounds(bounds);
    addAndMakeVisible(*t);
    components.push_back(std::move(t));
    boolAttachments.push_back(std::move(att));
}

// Puts the rebuild on the message queue, so the widget and attachment that asked for it can finish
// before they are destroyed. The pane may be deleted in the meantime, hence the checks inside the
// call.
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
    const auto address = slotAddress();
    // Sends the three address values followed by the complete storage, not just the changed
    // parameter. Callers must therefore update the slot copy before calling.
    editor->sends.send(ClientToEngineMessageId::SetBusEffectStorage,
                       tao::json::value::array({address[0], address[1], address[2],
                                                effectStorageToJson(slotCopy().storage)}));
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
        hamburgerMenu().showMenuAsync(editor->defaultPopupMenuOptions());
}

// One folder for each effect type, beside the user defaults file. Without an editor or defaults
// the path is empty.
std::filesystem::path EffectSlotPane::presetTypeFolder() const
{
    if (!editor || !editor->userDefaults())
        return {};
    return editor->userDefaults()->defaultsFile().parent_path() / "FX Presets" /
           busEffectFolderName(static_cast<int>(slotCopy().storage.type));
}

void EffectSlotPane::savePreset()
{
    if (!editor || busOrPart < 0)
        return;
    const auto folder = presetTypeFolder();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec); // a failure leaves the dialog where it opens
    juce::Component::SafePointer<EffectSlotPane> self(this);
    editor->launchFileChooser(
        editor->fileChooser,
        {"Save Effect Preset", folder, "*.busfx",
         juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
             juce::FileBrowserComponent::warnAboutOverwriting},
        [self](std::vector<std::filesystem::path> chosen)
        {
            // Anything but exactly one chosen file, such as a cancelled dialog, does nothing.
            if (!self || chosen.size() != 1)
                return;
            auto path = chosen.front();
            auto ext = path.extension().string();
            std::transform(ext.begin(), ext.end(), ext.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            // ".BUSFX" is kept as typed; another extension is replaced, so "a.txt" becomes
            // "a.busfx".
            if (ext != ".busfx")
                path.replace_extension(".busfx");
            const auto text = edit_screen::withCrLfLineEnds(writeEffectPreset(self->slotCopy()));
            // Binary mode keeps the stream from translating the line ends a second time, since the
            // text already has CR LF.
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << text;
            // Closing before the test flushes the buffer, so a write that fails at the end, as on
            // a full disk, is reported too.
            out.close();
            if (!out && self->editor)
                self->editor->displayError("File Save", "Unable to save file");
        });
}

void EffectSlotPane::loadPreset()
{
    if (!editor || busOrPart < 0)
        return;
    auto folder = presetTypeFolder();
    std::error_code ec;
    // If no folder exists yet for this type, the dialog starts one level up, in the common presets
    // folder.
    if (!std::filesystem::exists(folder, ec))
        folder = folder.parent_path();
    juce::Component::SafePointer<EffectSlotPane> self(this);
    editor->launchFileChooser(
        editor->fileChooser,
        {"Load Effect Preset", folder, "*.busfx",
         juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles},
        [self](std::vector<std::filesystem::path> chosen)
        {
            if (!self || chosen.size() != 1)
                return;
            // Only a regular file of bounded size is read: a FIFO would hang the editor. A file
            // that cannot be read is parsed as empty text, which is refused with its alert.
            const auto read = edit_screen::readPresetFile(chosen.front());
            self->applyPreset(read.text.value_or(std::string{}));
        });
}

// Reads the preset into the slot copy, sends it and rebuilds the widgets. Returns false if the
// slot is unassigned or the text is refused; a refused text shows its error and sends nothing.
bool EffectSlotPane::applyPreset(const std::string& text)
{
    if (busOrPart < 0)
        return false;
    auto& copy = slotCopy();
    const auto read = readEffectPreset(text, copy);
    if (!read.ok)
    {
        if (editor)
            editor->displayError(presetLoadErrorTitle, read.error);
        return false;
    }
    // A different streaming version brings up a message, but the preset is still applied.
    if (read.effectStreamingVersion != copy.storage.streamingVersion && editor)
        editor->displayError(presetLoadErrorTitle, presetVersionMismatch);
    sendStorage();
    rebuild();
    return true;
}

void EffectSlotPane::resized()
{
    // Positions are worked out while building, so a new size means new widgets.
    rebuild();
    NamedPanel::resized();
}

void EffectSlotPane::mouseDown(const juce::MouseEvent& e)
{
    isDragging = false;
    dragMode = 0;
    NamedPanel::mouseDown(e);
}

void EffectSlotPane::mouseDrag(const juce::MouseEvent& e)
{
    // Ignores movements under 3 pixels, so a shaky click starts no drag, and starts at most one
    // drag for each press.
    if (isDragging || e.getDistanceFromDragStart() < 3)
        return;
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor(this);
    if (!container)
        return;
    isDragging = true;
    // The modifier keys count at the moment the drag starts; changing them later in the drag does
    // not alter the mode.
    dragMode = dragModeFor(e.mods.isCommandDown(), e.mods.isShiftDown());
    container->startDragging("BusEffect", this, juce::ScaledImage(), false);
}

bool EffectSlotPane::isInterestedInDragSource(const SourceDetails& details)
{
    // Accepts by the source's type and not by the drag's description, so any component that
    // carries an effect slot can be dropped here. A deleted source gives null and is refused.
    return dynamic_cast<FXSlotBearing*>(details.sourceComponent.get()) != nullptr;
}

void EffectSlotPane::itemDragEnter(const SourceDetails& details)
{
    // Dropping a slot on itself does nothing, so it is not highlighted as a target.
    if (details.sourceComponent.get() == this)
        return;
    isAccented = true;
    repaint();
}

void EffectSlotPane::itemDragExit(const SourceDetails& details)
{
    if (details.sourceComponent.get() == this)
        return;
    isAccented = false;
    repaint();
}

void EffectSlotPane::itemDropped(const SourceDetails& details)
{
    // Cleared before the checks below, so the highlight goes whatever the drop leads to.
    isAccented = false;
    repaint();
    auto* source = details.sourceComponent.get();
    if (source == this)
        return;
    if (const auto* carrier = dynamic_cast<FXSlotBearing*>(source))
        swapFrom(*carrier);
}
} // namespace klvn::ui::app::shared

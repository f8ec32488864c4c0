/*
 * Lays out the part side of the edit screen and keeps it in step with the editor model. The
 * constructor builds the children and replays the effect records the model already holds; after
 * that, each change call refreshes just the child it concerns. Edits leave through
 * `editor->data->sends`. An articulation choice is written to the cached configuration first, so
 * the label follows at once. An effect type or a swap is only sent, and the slot copies change
 * when partEffectDataChanged is called with the new record.
 */
#include "edit-screen-ui/PartEditScreen.h"

#include <tao/json/value.hpp>

#include "editor-responses/EditorSends.h"
#include "editor-services/EditorData.h"
#include "editor-services/EditorLook.h"
#include "editor-services/EditorMenus.h"
#include "editor-shared-ui/MacroEditors.h"
#include "editor-shared-ui/PartEffectsPane.h"
#include "theme/ThemeApplier.h"
#include "nxa/basic_blocks/params/ParamMetaData.h"
#include "nxa/jucegui/components/GlyphButton.h"
#include "nxa/jucegui/components/Label.h"
#include "nxa/jucegui/components/NamedPanel.h"

namespace klvn::ui::app::edit_screen
{
namespace jcmp = nxa::jucegui::components;

// ---- Keyswitch settings
// --------------------------------------------------------------------------

namespace
{
// The selected part, when one is (0 to 15).
std::optional<int> selectedPart(const EditorRoles& e)
{
    // The unsigned cast lets one comparison reject both ends of the range: a selected part of -1
    // becomes 65535, which is past numParts.
    const auto part = static_cast<std::uint16_t>(e.data->model.copies.selectedPart);
    if (part >= numParts)
        return std::nullopt;
    return part;
}

// Table entries 1 and 2 count as latching; any other value makes the key unfit as a default
// articulation.
bool isLatchingKeyswitch(const EngineCopies& copies, int part, int key)
{
    // The range test must come before the table lookup, because callers pass -1 for "no key" and a
    // number taken unchecked from the part's record.
    if (key < 0 || key > 127)
        return false;
    const auto entry =
        copies.keyswitchTables[static_cast<std::size_t>(part)][static_cast<std::size_t>(key)];
    return entry == 1 || entry == 2;
}
} // namespace

PartSettingsDisplay::PartSettingsDisplay(const EditorRoles* e) : HasEditor(e)
{
    defaultArticulationLabel = std::make_unique<jcmp::Label>();
    defaultArticulationLabel->setText("Default Articulation");
    defaultArticulationLabel->justification = juce::Justification::centredLeft;
    defaultArticulationLabel->repaint();
    addAndMakeVisible(*defaultArticulationLabel);
    defaultArticulationMenu = std::make_unique<jcmp::MenuButton>();
    defaultArticulationMenu->onClick =
        [self = juce::Component::SafePointer<PartSettingsDisplay>(this)]
    {
        if (self)
            self->showDefaultKeySwitchMenu();
    };
    addAndMakeVisible(*defaultArticulationMenu);
    refresh();
}

PartSettingsDisplay::~PartSettingsDisplay() = default;

void PartSettingsDisplay::paint(juce::Graphics& g)
{
    g.setFont(nxa::jucegui::style::toJuceFont(theme::ThemeApplier::interMediumFor(13)));
    g.setColour(editor->look->themeColor(theme::ColorMap::generic_content_low));
    const auto area =
        juce::Rectangle<int>(8, 4, std::max(0, getWidth() - 16), std::max(0, getHeight() - 8));
    g.drawText("KEYSWITCHES", area, juce::Justification::topLeft, true);
}

void PartSettingsDisplay::resized()
{
    defaultArticulationLabel->setBounds(8, 28, 120, 16);
    defaultArticulationMenu->setBounds(132, 28, 140, 16);
}

std::string PartSettingsDisplay::keyswitchNoteName(int key)
{
    if (const auto name =
            nxa::basic_blocks::params::ParamMetaData().asMidiNote().formatValueForDisplay(
                static_cast<float>(key)))
        return *name;
    return std::to_string(key);
}

// The stored key counts only while the keyswitch table still marks it as latching. If "dks" is 36
// but entry 36 is now 0, the result is empty and the button reads "Lowest Group", although the
// record keeps the 36.
std::optional<int> PartSettingsDisplay::currentDefaultKey(int part) const
{
    const auto& copies = editor->data->model.copies;
    int key = -1;
    const auto& config = copies.partConfigurations[static_cast<std::size_t>(part)].value;
    // A configuration that is not an object, or has no integer "dks", leaves the key at -1, which
    // the latching test below turns into an empty result.
    if (config.is_object())
        if (const auto* k = config.find("dks"); k && k->is_integer())
            key = k->as<int>();
    if (!isLatchingKeyswitch(copies, part, key))
        return std::nullopt;
    return key;
}

// With no part selected the button keeps its previous label.
void PartSettingsDisplay::refresh()
{
    const auto part = selectedPart(*editor);
    if (!part)
        return;
    const auto key = currentDefaultKey(*part);
    defaultArticulationMenu->setLabel(key ? keyswitchNoteName(*key) : std::string("Lowest Group"));
    repaint();
}

std::optional<juce::PopupMenu> PartSettingsDisplay::defaultKeySwitchMenu()
{
    const auto part = selectedPart(*editor);
    if (!part)
        return std::nullopt;
    const auto current = currentDefaultKey(*part);
    // The menu is shown asynchronously, so a choice can arrive after this component is gone; the
    // safe pointer turns such a choice into a no-op.
    const juce::Component::SafePointer<PartSettingsDisplay> self(this);
    // Each choice edits the part the menu was built for, whatever is selected by then.
    const auto choice = [self, p = *part](int key)
    {
        return [self, p, key]
        {
            if (self)
                self->chooseKey(p, key);
        };
    };
    juce::PopupMenu m;
    m.addSectionHeader("Default Articulation");
    m.addSeparator();
    // Choosing this stores -1 as the key. That is never a latching key, so currentDefaultKey reads
    // it back as empty and this item gets the tick next time.
    m.addItem("Lowest Group", true, !current, choice(-1));
    bool any = false;
    for (int key = 0; key < 128; ++key)
        if (isLatchingKeyswitch(editor->data->model.copies, *part, key))
        {
            // An empty `current` equals no key, so no key item is ticked while "Lowest Group" is.
            m.addItem("Switch Key " + keyswitchNoteName(key), true, current == key, choice(key));
            any = true;
        }
    if (!any)
        m.addItem("No latching keyswitches in this part", false, false, [] {});
    return m;
}

void PartSettingsDisplay::showDefaultKeySwitchMenu()
{
    if (auto menu = defaultKeySwitchMenu())
        menu->showMenuAsync(editor->menus->defaultPopupMenuOptions(defaultArticulationMenu.get()));
}

// Changes the cached record, sends it, then refreshes from that same cache, so the label needs no
// answer from the engine. The part comes from the menu and may no longer be the selected one;
// refresh then shows the selected part's own key.
void PartSettingsDisplay::chooseKey(int part, int key)
{
    auto& copies = editor->data->model.copies;
    auto& config = copies.partConfigurations[static_cast<std::size_t>(part)].value;
    if (!config.is_object())
        return;
    config["dks"] = key;
    // Sent whole, changed or not; nothing goes out before the engine sent the part's record.
    editor->data->sends.updatePartFullConfig(copies, static_cast<std::int16_t>(part));
    refresh();
}

// ---- The part edit screen
// ------------------------------------------------------------------------

PartEditScreen::PartEditScreen(HasEditor* from) : HasEditor(from->editor)
{
    macroPanel = std::make_unique<jcmp::NamedPanel>("MACROS");
    macroPanel->isTabbed = true;
    macroPanel->tabNames = {"MACROS", "SETTINGS"};
    macroDisplay = std::make_unique<MacroDisplay>(editor);
    macroPanel->addAndMakeVisible(*macroDisplay);
    partSettings = std::make_unique<PartSettingsDisplay>(editor);
    // Added without being made visible, so the panel opens on the macros; onTabSelected then shows
    // exactly one of the two.
    macroPanel->addChildComponent(*partSettings);
    // The panel is the screen's own, so the callback never outlives the screen.
    macroPanel->onTabSelected = [this](int tab)
    {
        partSettings->setVisible(tab == 1);
        macroDisplay->setVisible(tab != 1);
        editor->data->sends.setTabSelection(editor->data->model.copies, "multi.part.top",
                                            tab == 1 ? std::string("1") : std::to_string(tab));
    };
    addAndMakeVisible(*macroPanel);
    for (int slot = 0; slot < 4; ++slot)
    {
        partEffects[static_cast<std::size_t>(slot)] =
            std::make_unique<shared::PartEffectsPane<0>>(editor, *this, slot);
        addAndMakeVisible(*partEffects[static_cast<std::size_t>(slot)]);
    }
    // Records that arrived before this screen existed are taken over here; without this the slots
    // would stay empty until the next report for them.
    for (const auto& [key, record] : editor->data->model.panes.partEffects)
        partEffectDataChanged(key.first, key.second);
}

PartEditScreen::~PartEditScreen()
{
    // The panes refer to this screen and read partEffectsData through it. That array is declared
    // after them and would be destroyed first, so the panes are released here while it still
    // exists.
    for (auto it = partEffects.rbegin(); it != partEffects.rend(); ++it)
        it->reset();
    macroPanel->onTabSelected = nullptr;
}

void PartEditScreen::resized()
{
    const auto b = getLocalBounds();
    const int x = b.getX(), y = b.getY(), w = b.getWidth();
    // The panel needs its bounds first, since the content area is derived from them. Both tab
    // contents get that area, hidden or not, so a tab switch needs no layout.
    macroPanel->setBounds(x, y, w, topHeight);
    const auto content = macroPanel->getContentArea();
    macroDisplay->setBounds(content);
    partSettings->setBounds(content);
    // The spare width: an eighth before the first slot and after the last, a quarter between.
    const int spare = w - 4 * slotWidth;
    // With a width of 832 the spare is 832 - 792 = 40, so quarter is 10 and eighth is 5. The slots
    // start at 5, 213, 421 and 629, and the last ends at 827, leaving 5 on the right.
    const int quarter = spare / 4, eighth = spare / 8;
    for (int i = 0; i < 4; ++i)
        partEffects[static_cast<std::size_t>(i)]->setBounds(eighth + i * (quarter + slotWidth),
                                                            y + topHeight, slotWidth, slotHeight);
}

void PartEditScreen::selectedPartChanged()
{
    macroDisplay->selectedPartChanged();
    partSettings->refresh();
    const auto part = selectedPart(*editor);
    for (auto& pane : partEffects)
    {
        // Set on hidden panes too, because partEffectDataChanged compares against it, and set
        // before rebuild, because the pane finds its slot copy by this number. -1 stands for no
        // selected part.
        pane->busOrPart = part ? *part : -1;
        if (pane->isVisible())
            pane->rebuild();
    }
}

// Another part's configuration needs no work here, since selectedPartChanged reads the cache again
// when that part is selected.
void PartEditScreen::partConfigurationChanged(int part)
{
    if (part == editor->data->model.copies.selectedPart)
        partSettings->refresh();
}

void PartEditScreen::macroDataChanged(int part, int index)
{
    if (index >= 0 && index < numMacrosPerPart)
        macroDisplay->macroDataChanged(part, index);
}

void PartEditScreen::partEffectDataChanged(int part, int slot)
{
    // Part and slot index fixed-size arrays below, so anything outside them is dropped first.
    if (part < 0 || part >= numParts || slot < 0 || slot >= 4)
        return;
    // Every part's slots are kept, so that a part switch needs no request.
    if (!shared::copyBusEffectRecord(
            editor->data->model.panes.partEffects, {part, slot},
            partEffectsData[static_cast<std::size_t>(part)][static_cast<std::size_t>(slot)]))
        return;
    // There is one pane per slot, not per part. If part 3 is shown and part 5 reports slot 1, only
    // the stored copy changes.
    auto& pane = *partEffects[static_cast<std::size_t>(slot)];
    if (pane.busOrPart == part)
        pane.rebuild();
}

void PartEditScreen::setPartEffectType(int part, int slot, int type)
{
    editor->data->sends.send(messaging::client::ClientToEngineMessageId::SetBusEffectToType,
                             tao::json::value::array({-1, part, slot, type}));
}

// The action is the drag mode of the slot the drag came from, passed on unchanged.
void PartEditScreen::swapPartEffects(std::int16_t fromPart, std::int16_t fromSlot,
                                     std::int16_t toPart, std::int16_t toSlot, std::int16_t action)
{
    editor->data->sends.send(messaging::client::ClientToEngineMessageId::PartSwapFX,
                             tao::json::value::array({fromPart, fromSlot, toPart, toSlot, action}));
}
} // namespace klvn::ui::app::edit_screen

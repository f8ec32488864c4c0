/*
 * Keeps the editor's copies of the mixer's sends and effects in step with the engine and with the
 * widgets bound to them. Incoming data goes from a record in the editor model, through
 * onBusEffectData or onBusSendData, into the copy, and then to the strip and any slot pane that
 * shows it. Edits go the other way: the copy is changed first, and a send method turns it into a
 * message. The selected bus has no field of its own; it lives in the slot panes' busOrPart, so
 * selectBus sets all four together.
 */
#include "mixer-screen/MixerScreen.h"

#include <algorithm>
#include <string>
#include <tuple>

#include "editor-services/EditorData.h"
#include "editor-services/EditorMenus.h"
#include "json_records/BusEffectStorageJson.h"
#include "json_records/BusSendStorageJson.h"
#include "utils/Logging.h"
#include "edit-screen/TabSelectionNumber.h"

namespace klvn::ui::app::mixer_screen
{
namespace
{
constexpr int mixerBrowserWidth{196};
constexpr int outputsHeight{425};
constexpr int effectPaneWidth{198};
constexpr int effectPaneHeight{290};

// Guards the casts to std::size_t below, where a negative bus would become a huge index.
bool isBus(int bus)
{
    return bus >= 0 && bus < MixerScreen::numBusses;
}

bool isSlot(int slot)
{
    return slot >= 0 && slot < 4;
}
} // namespace

MixerScreen::MixerScreen(const EditorRoles* e) : juce::Component("MixerScreen"), HasEditor(e)
{
    browser = std::make_unique<MixerBrowserPane>(*e);
    addAndMakeVisible(*browser);
    busPane = std::make_unique<BusPane>(e, *this);
    addAndMakeVisible(*busPane);
    for (int slot = 0; slot < 4; ++slot)
    {
        auto& pane = effectSlots[static_cast<std::size_t>(slot)];
        pane = std::make_unique<BusEffectSlotPane>(e, *this, slot);
        pane->busOrPart = 0;
        addAndMakeVisible(*pane);
    }
    // Records that reached the model before this screen existed are replayed here. This has to
    // come after the strips and slot panes are built, because both handlers dereference them.
    for (const auto& [key, record] : e->data->model.panes.mixerEffects)
        onBusEffectData(key.first, key.second);
    for (const auto& [bus, record] : e->data->model.panes.busSends)
        onBusSendData(bus);
    selectBus(0, false);
    updateSoloState();
}

MixerScreen::~MixerScreen()
{
    // Menu callbacks hold a weak pointer to this token; once it is gone they do nothing.
    alive.reset();
}

void MixerScreen::resized()
{
    const int w = getWidth(), h = getHeight();
    browser->setBounds(w - mixerBrowserWidth, 0, mixerBrowserWidth, h);
    busPane->setBounds(0, h - outputsHeight, w < mixerBrowserWidth + 1 ? 0 : w - mixerBrowserWidth,
                       outputsHeight);
    // Each pane is centred in one of four equal cells. At w = 1276 a cell is 250 wide, dx is 26,
    // and the panes start at x = 66, 316, 566 and 816, each 198 wide. In a narrower cell than that
    // dx turns negative, so the pane keeps its width and overlaps its neighbours instead of
    // shrinking.
    const int cellWidth = w < 276 ? 0 : static_cast<int>(static_cast<float>(w - 276) * 0.25f);
    // 443 is outputsHeight plus the 18 pixels above the cells, so the cells end where the outputs
    // panel begins.
    const int cellHeight = h < 443 ? 0 : h - 443;
    const int dx = (cellWidth - effectPaneWidth) / 2;
    const int dy = (cellHeight - effectPaneHeight) / 2;
    for (std::size_t i = 0; i < effectSlots.size(); ++i)
        effectSlots[i]->setBounds(40 + static_cast<int>(i) * cellWidth + dx, 18 + dy,
                                  std::max(cellWidth - 2 * dx, 0),
                                  std::max(cellHeight - 2 * dy, 0));
}

void MixerScreen::selectBus(int bus, bool store)
{
    if (!isBus(bus))
        return;
    for (auto& pane : effectSlots)
    {
        pane->busOrPart = bus;
        if (pane->isVisible())
            pane->rebuild();
    }
    for (auto& strip : busPane->strips)
    {
        strip->selected = strip->isAccented = false;
        strip->repaint();
    }
    auto& chosen = *busPane->strips[static_cast<std::size_t>(bus)];
    chosen.selected = chosen.isAccented = true;
    chosen.repaint();
    // Callers that replay a choice pass false, so a selection read from the stored tabs is not
    // stored and sent again.
    if (store)
        editor->data->sends.setTabSelection(editor->data->model.copies, "mixer_screen",
                                            std::to_string(bus));
    repaint();
}

void MixerScreen::onOtherTabSelection()
{
    const auto& tabs = editor->data->model.copies.tabSelection;
    const auto it = tabs.find("mixer_screen");
    if (it == tabs.end() || it->second.empty())
        return;
    selectBus(leadingTabNumber(it->second), false);
}

void MixerScreen::onBusEffectData(int bus, int slot)
{
    if (!isBus(bus) || !isSlot(slot))
        return;
    if (!shared::copyBusEffectRecord(
            editor->data->model.panes.mixerEffects, {bus, slot},
            busEffectsData[static_cast<std::size_t>(bus)][static_cast<std::size_t>(slot)]))
        return;
    auto& pane = *effectSlots[static_cast<std::size_t>(slot)];
    // The pane may be showing another bus; then only the copy and the strip's labels follow the
    // record.
    if (pane.busOrPart == bus)
        pane.rebuild();
    busPane->strips[static_cast<std::size_t>(bus)]->effectsChanged();
}

void MixerScreen::onBusSendData(int bus)
{
    if (!isBus(bus))
        return;
    const auto& records = editor->data->model.panes.busSends;
    const auto it = records.find(bus);
    if (it == records.end())
        return;
    // An unreadable record is logged and dropped, so it does not stop the constructor's loop over
    // the remaining buses. The strip and the mute buttons are then not refreshed.
    try
    {
        json::busSendStorageFromJson(it->second.value, busSendData[static_cast<std::size_t>(bus)]);
    }
    catch (const std::exception& error)
    {
        KLVN_LOG_WARNING(std::string("Unreadable bus send record: ") + error.what());
        return;
    }
    busPane->strips[static_cast<std::size_t>(bus)]->busSendDataChanged();
    updateSoloState();
}

void MixerScreen::updateSoloState()
{
    // The answer depends on all buses at once: clearing solo on bus 5 enables the mutes again only
    // if no other bus is soloed.
    const bool anySolo = std::any_of(busSendData.begin(), busSendData.end(),
                                     [](const BusSendRecord& r) { return r.solo; });
    for (auto& strip : busPane->strips)
        strip->setMuteEnabled(!anySolo);
    busPane->repaint();
}

void MixerScreen::sendBusSendData(int bus)
{
    if (!isBus(bus))
        return;
    auto record = json::busSendStorageToJson(busSendData[static_cast<std::size_t>(bus)]);
    // The model's record is updated too, so a screen built later from the model starts with this
    // edit. The copy is made before the move below gives the record away.
    editor->data->model.panes.busSends[bus].value = record;
    editor->data->sends.send(ClientToEngineMessageId::SetBusSendStorage,
                             tao::json::value::array({bus, std::move(record)}));
}

void MixerScreen::sendBusEffectStorage(int bus, int slot)
{
    if (!isBus(bus) || !isSlot(slot))
        return;
    const auto& storage =
        busEffectsData[static_cast<std::size_t>(bus)][static_cast<std::size_t>(slot)].storage;
    editor->data->sends.send(
        ClientToEngineMessageId::SetBusEffectStorage,
        tao::json::value::array({bus, -1, slot, json::busEffectStorageToJson(storage)}));
}

void MixerScreen::setBusEffectType(int bus, int slot, int type)
{
    editor->data->sends.send(ClientToEngineMessageId::SetBusEffectToType,
                             tao::json::value::array({bus, -1, slot, type}));
    if (isBus(bus))
        busPane->strips[static_cast<std::size_t>(bus)]->effectsChanged();
}

juce::PopupMenu MixerScreen::effectTypeMenu(int bus, int slot)
{
    // The menu is shown asynchronously and can outlive the screen, so the callback checks the
    // token before it touches this.
    std::weak_ptr<int> weak = alive;
    return shared::EffectSlotPane::effectTypeMenu(
        [this, weak, bus, slot](int type)
        {
            if (!weak.expired())
                setBusEffectType(bus, slot, type);
        });
}

void MixerScreen::showEffectTypeMenu(int bus, int slot)
{
    effectTypeMenu(bus, slot).showMenuAsync(editor->menus->defaultPopupMenuOptions());
}

void MixerScreen::swapBusEffects(std::int16_t sourceBus, std::int16_t sourceSlot,
                                 std::int16_t targetBus, std::int16_t targetSlot,
                                 std::int16_t dragAction)
{
    // Only the request goes out; the local copies change when slot records arrive through
    // onBusEffectData.
    editor->data->sends.send(
        ClientToEngineMessageId::BusSwapFX,
        std::make_tuple(sourceBus, sourceSlot, targetBus, targetSlot, dragAction));
}

void MixerScreen::routeOutputs(bool toOwnOutput)
{
    for (int bus = 0; bus < numBusses; ++bus)
    {
        // The copy is set first because sendBusSendData serialises it whole. With toOwnOutput bus
        // 3 gets output 3, without it 0; bus 0 gets 0 either way.
        busSendData[static_cast<std::size_t>(bus)].pluginOutputBus =
            static_cast<std::uint16_t>(toOwnOutput ? bus : 0);
        sendBusSendData(bus);
        busPane->strips[static_cast<std::size_t>(bus)]->updateOutputLabel();
    }
    repaint();
}

void MixerScreen::setAllBussesToMain()
{
    routeOutputs(false);
}

void MixerScreen::setEachBusToUniqueOutput()
{
    routeOutputs(true);
}

void MixerScreen::updateLevelMeters(std::span<const float> levels)
{
    // A short span is dropped whole, so the loop cannot read past its end. Levels lie in pairs:
    // bus 3 takes entries 6 and 7.
    if (levels.size() < 2 * static_cast<std::size_t>(numBusses))
        return;
    for (std::size_t bus = 0; bus < static_cast<std::size_t>(numBusses); ++bus)
        busPane->strips[bus]->setLevels(levels[2 * bus], levels[2 * bus + 1]);
}
} // namespace klvn::ui::app::mixer_screen

#include "MixerScreen.h"

#include <algorithm>
#include <string>
#include <tuple>

#include "KLVNEditor.h"
#include "TabSelectionNumber.h"

namespace klvn::ui::app::mixer_screen
{
namespace
{
constexpr int mixerBrowserWidth{196};
constexpr int outputsHeight{425};
constexpr int effectPaneWidth{198};
constexpr int effectPaneHeight{290};

// A bus's sends as the engine's storage starts them: no sends, every tap after the fader, no
// send level, into the main output (mute, solo, level and pan are written only when changed).
tao::json::value defaultBusSendRecord()
{
    return tao::json::value{
        {"supportsSends", false},
        {"auxLocation",
         tao::json::value::array({tao::json::empty_object, tao::json::empty_object,
                                  tao::json::empty_object, tao::json::empty_object})},
        {"sendLevels", tao::json::value::array({0.0, 0.0, 0.0, 0.0})},
        {"pluginOutputBus", 0}};
}

bool isBus(int bus)
{
    return bus >= 0 && bus < MixerScreen::numBusses;
}
} // namespace

MixerScreen::MixerScreen(KLVNEditor* e) : juce::Component("MixerScreen"), HasEditor(e)
{
    for (int bus = 0; bus < numBusses; ++bus)
        (void)busSendData(bus);
    browser = std::make_unique<MixerBrowserPane>(*e);
    addAndMakeVisible(*browser);
    busPane = std::make_unique<BusPane>(e, *this);
    addAndMakeVisible(*busPane);
    for (int slot = 0; slot < 4; ++slot)
    {
        auto& pane = effectSlots[static_cast<std::size_t>(slot)];
        pane = std::make_unique<BusEffectSlotPane>(e, *this, slot);
        pane->busIndex = 0;
        addAndMakeVisible(*pane);
    }
    selectBus(0, false);
    updateMuteEnablement();
}

MixerScreen::~MixerScreen() = default;

void MixerScreen::resized()
{
    const int w = getWidth(), h = getHeight();
    browser->setBounds(w - mixerBrowserWidth, 0, mixerBrowserWidth, h);
    busPane->setBounds(0, h - outputsHeight, w < mixerBrowserWidth + 1 ? 0 : w - mixerBrowserWidth,
                       outputsHeight);
    const int cellWidth = w < 276 ? 0 : static_cast<int>(static_cast<float>(w - 276) * 0.25f);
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
        pane->busIndex = bus;
        pane->rebuild();
    }
    for (auto& strip : busPane->channelStrips)
    {
        strip->selected = strip->isAccented = false;
        strip->repaint();
    }
    auto& chosen = *busPane->channelStrips[static_cast<std::size_t>(bus)];
    chosen.selected = chosen.isAccented = true;
    chosen.repaint();
    if (store)
        editor->sends.setTabSelection(editor->model.copies, "mixer_screen", std::to_string(bus));
    repaint();
}

void MixerScreen::onOtherTabSelection()
{
    const auto& tabs = editor->model.copies.tabSelection;
    const auto it = tabs.find("mixer_screen");
    if (it == tabs.end() || it->second.empty())
        return;
    selectBus(leadingTabNumber(it->second), false);
}

void MixerScreen::onBusEffectData(int bus, int slot)
{
    if (!isBus(bus) || slot < 0 || slot >= 4)
        return;
    auto& pane = *effectSlots[static_cast<std::size_t>(slot)];
    if (pane.busIndex == bus)
        pane.rebuild();
    busPane->channelStrips[static_cast<std::size_t>(bus)]->updateEffectSlotLabels();
}

void MixerScreen::onBusSendData(int bus)
{
    if (!isBus(bus))
        return;
    busPane->channelStrips[static_cast<std::size_t>(bus)]->onBusSendDataChanged();
    updateMuteEnablement();
}

void MixerScreen::updateMuteEnablement()
{
    bool anySolo = false;
    for (int bus = 0; bus < numBusses; ++bus)
        if (const auto* solo = busSendData(bus).value.find("solo"))
            anySolo = anySolo || (solo->is_boolean() && solo->get_boolean());
    for (auto& strip : busPane->channelStrips)
        if (strip->hasMuteButton)
            strip->muteEnabled = !anySolo;
    busPane->repaint();
}

messaging::client::JsonRecord& MixerScreen::busSendData(int bus)
{
    auto& sendsByBus = editor->model.panes.busSends;
    auto it = sendsByBus.find(bus);
    if (it == sendsByBus.end())
        it = sendsByBus.emplace(bus, messaging::client::JsonRecord{defaultBusSendRecord()}).first;
    return it->second;
}

void MixerScreen::sendBusSendData(int bus)
{
    if (!isBus(bus))
        return;
    editor->sends.send(ClientToEngineMessageId::SetBusSendStorage,
                       tao::json::value::array({bus, busSendData(bus).value}));
}

void MixerScreen::sendBusEffectType(int bus, int slot, int type)
{
    editor->sends.send(ClientToEngineMessageId::SetBusEffectToType,
                       tao::json::value::array({bus, -1, slot, type}));
    if (isBus(bus))
        busPane->channelStrips[static_cast<std::size_t>(bus)]->updateEffectSlotLabels();
}

void MixerScreen::sendBusSwap(std::int16_t sourceBus, std::int16_t sourceSlot,
                              std::int16_t targetBus, std::int16_t targetSlot,
                              std::int16_t dragAction)
{
    editor->sends.send(ClientToEngineMessageId::BusSwapFX,
                       std::make_tuple(sourceBus, sourceSlot, targetBus, targetSlot, dragAction));
}

void MixerScreen::routeOutputs(bool toOwnOutput)
{
    for (int bus = 0; bus < numBusses; ++bus)
    {
        busSendData(bus).value["pluginOutputBus"] = toOwnOutput ? bus : 0;
        sendBusSendData(bus);
        busPane->channelStrips[static_cast<std::size_t>(bus)]->updateOutputLabel();
    }
    repaint();
}

void MixerScreen::routeAllBussesToMain()
{
    routeOutputs(false);
}

void MixerScreen::routeEachBusToUniqueOutput()
{
    routeOutputs(true);
}

void MixerScreen::updateLevelMeters(std::span<const float> levels)
{
    if (levels.size() < 2 * static_cast<std::size_t>(numBusses))
        return;
    for (std::size_t bus = 0; bus < static_cast<std::size_t>(numBusses); ++bus)
        busPane->channelStrips[bus]->showLevels(levels[2 * bus], levels[2 * bus + 1]);
}
} // namespace klvn::ui::app::mixer_screen

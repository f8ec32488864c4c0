#include "MixerScreenPanes.h"

#include "KLVNEditor.h"
#include "MixerScreen.h"

namespace klvn::ui::app::mixer_screen::placeholder
{
namespace
{
std::string stripTitle(int bus)
{
    if (bus == 0)
        return "MAIN";
    if (bus <= 16)
        return "PART " + std::to_string(bus);
    return "AUX " + std::to_string(bus - 16);
}
} // namespace

ChannelStrip::ChannelStrip(MixerScreen& m, int b)
    : NamedPanel(stripTitle(b)), mixer(m), bus(b), hasMuteButton(b != 0)
{
    updateOutputLabel();
    updateEffectSlotLabels();
}

void ChannelStrip::mouseDown(const juce::MouseEvent&)
{
    mixer.selectBus(bus, true);
}

void ChannelStrip::onBusSendDataChanged()
{
    updateOutputLabel();
    for (int i = 0; i < 4; ++i)
        updateSendLocation(i);
    repaint();
}

void ChannelStrip::updateOutputLabel()
{
    const auto* out = mixer.busSendData(bus).value.find("pluginOutputBus");
    outputLabel = out && out->is_integer() ? std::to_string(out->as<int>()) : "0";
}

void ChannelStrip::updateEffectSlotLabels()
{
    const auto& effects = mixer.editor->model.panes.mixerEffects;
    for (int slot = 0; slot < 4; ++slot)
    {
        const auto it = effects.find({bus, slot});
        const tao::json::value* type =
            it == effects.end() ? nullptr : it->second.storage.value.find("type");
        effectSlotLabels[static_cast<std::size_t>(slot)] =
            type ? tao::json::to_string(*type) : std::string{};
    }
    repaint();
}

void ChannelStrip::updateSendLocation(int)
{
    repaint();
}

bool ChannelStrip::showLevels(float left, float right)
{
    // A comparison with a NaN is false, so a NaN always counts as changed.
    if (left == lastLevels[0] && right == lastLevels[1])
        return false;
    lastLevels = {left, right};
    ++meterRepaints;
    repaint();
    return true;
}

BusPane::BusPane(KLVNEditor* e, MixerScreen& mixer) : HasEditor(e), NamedPanel("OUTPUTS")
{
    for (int bus = 0; bus < MixerScreen::numBusses; ++bus)
    {
        channelStrips[static_cast<std::size_t>(bus)] = std::make_unique<ChannelStrip>(mixer, bus);
        addAndMakeVisible(*channelStrips[static_cast<std::size_t>(bus)]);
    }
}

void BusPane::resized()
{
    NamedPanel::resized();
    // The part strips first, then the aux strips, then the main strip at the right.
    auto area = getContentArea();
    const int stripWidth = area.getWidth() / MixerScreen::numBusses;
    for (int i = 1; i < MixerScreen::numBusses; ++i)
        channelStrips[static_cast<std::size_t>(i)]->setBounds(area.removeFromLeft(stripWidth));
    channelStrips[0]->setBounds(area);
}

BusEffectSlotPane::BusEffectSlotPane(KLVNEditor* e, MixerScreen& m, int slot)
    : HasEditor(e), NamedPanel("FX"), mixer(&m)
{
    slotIndex = slot;
    busIndex = -1;
    isBusSlot = true;
    dragAction = 0;
    hasHamburger = true;
    hasLabelMenu = true;
    setTogglable(true);
}

void BusEffectSlotPane::resized()
{
    rebuild();
    NamedPanel::resized();
}

void BusEffectSlotPane::mouseDown(const juce::MouseEvent& e)
{
    isDragging = false;
    dragAction = 0;
    NamedPanel::mouseDown(e);
}

bool BusEffectSlotPane::isInterestedInDragSource(const SourceDetails& details)
{
    return dynamic_cast<FXSlotBearing*>(details.sourceComponent.get()) != nullptr;
}

void BusEffectSlotPane::itemDragEnter(const SourceDetails& details)
{
    if (details.sourceComponent.get() != this && isInterestedInDragSource(details))
    {
        isAccented = true;
        repaint();
    }
}

void BusEffectSlotPane::itemDragExit(const SourceDetails&)
{
    isAccented = false;
    repaint();
}

void BusEffectSlotPane::itemDropped(const SourceDetails& details)
{
    isAccented = false;
    repaint();
    auto* source = details.sourceComponent.get();
    auto* carrier = dynamic_cast<FXSlotBearing*>(source);
    if (!carrier || source == this || !mixer)
        return;
    mixer->sendBusSwap(static_cast<std::int16_t>(carrier->busIndex),
                       static_cast<std::int16_t>(carrier->slotIndex),
                       static_cast<std::int16_t>(busIndex), static_cast<std::int16_t>(slotIndex),
                       carrier->dragAction);
}

void BusEffectSlotPane::paint(juce::Graphics& g)
{
    NamedPanel::paint(g);
    edit_screen::placeholder::drawPlaceholderMark(g, getContentArea());
}
} // namespace klvn::ui::app::mixer_screen::placeholder

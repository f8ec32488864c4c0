/*
 * Hands what the engine reported about the lead zone's or group's modulation (messages 5 and 10
 * to 16, as the response handlers left them in the editor model) to that side's modulation
 * panes: the envelope panes, the matrix pane and the LFO pane.
 *
 * A record that does not read leaves the pane as it was.
 *
 * Threads: the user-interface thread.
 */
#pragma once

#include <cstdint>
#include <exception>

#include <tao/json/value.hpp>

#include "json_records/ModulatorStorageJson.h"

#include "editor-responses/EditorModel.h"

namespace klvn::ui::app::edit_screen
{
/// `side` holds `envelopes` (two), `modulation` and `lfo`; `index` is the envelope number for
/// message 5 and the modulator slot for message 14.
template <typename Side>
void feedModulationPanes(Side& side, const PaneSet& panes, std::int32_t message, std::int32_t index)
{
    try
    {
        if (message == 5)
        {
            const auto slot = static_cast<std::size_t>(index == 0 ? 0 : 1);
            auto& pane = *side.envelopes[slot];
            const auto& state = panes.envelopes[slot];
            if (!state.active)
            {
                pane.deactivate();
                return;
            }
            modulation::modulators::AdsrStorage s;
            if (index == 0)
            {
                json::adsrStorageFromJson(state.shown.value, s);
                pane.showEnvelope(s);
            }
            else if (const auto it = state.byIndex.find(index - 1); it != state.byIndex.end())
            {
                json::adsrStorageFromJson(it->second.value, s);
                pane.showEnvelope(s, index);
            }
        }
        else if (message >= 10 && message <= 13)
        {
            side.modulation->refreshFromModel(panes.matrix);
        }
        else if (message == 14)
        {
            const auto& state = panes.modulator;
            side.lfo->setActive(state.active);
            if (const auto it = state.storageByIndex.find(index);
                state.active && it != state.storageByIndex.end())
            {
                modulation::ModulatorStorage s;
                json::modulatorStorageFromJson(it->second.value, s);
                side.lfo->setModulatorStorage(index, s);
            }
        }
        else if (message == 15)
        {
            modulation::MiscSourceStorage s;
            json::miscSourceStorageFromJson(panes.modulator.miscSources.value, s);
            side.lfo->setMiscStorage(s);
        }
        else if (message == 16)
        {
            modulation::AudioSourceStorage s;
            json::audioSourceStorageFromJson(panes.modulator.audioSource.value, s);
            side.lfo->setAudioStorage(s);
        }
    }
    catch (const std::exception&)
    {
    }
}
} // namespace klvn::ui::app::edit_screen

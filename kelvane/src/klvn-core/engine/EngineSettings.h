/*
 * klvn::engine::EngineSettings: the engine's runtime settings, how parts answer MIDI channels
 * (`OmniFlavor`) and the tuning switches (`RuntimeConfig`). The engine derives from it, so the
 * names read as the engine's own (`Engine::OMNI`, `Engine::RuntimeConfig`).
 *
 * Plain values. Written only by kind-1 audio halves; read on the audio thread, and on the
 * serialization thread by the serial half that follows the write.
 */
#pragma once

#include <string_view>

#include "voice/VoiceContext.h"

namespace klvn::engine
{
struct EngineSettings
{
    /// How parts answer MIDI channels; stored names "omni", "mpe", "choct" (the voices' context
    /// holds the record, voice/VoiceContext.h).
    using OmniFlavor = voice::RuntimeConfig::OmniFlavor;
    using enum voice::RuntimeConfig::OmniFlavor;
    /// Stored names; "wtf" outside the enumeration.
    static std::string_view toStringOmniFlavor(OmniFlavor flavor) noexcept;
    /// An unknown name reads as OMNI.
    static OmniFlavor fromStringOmniFlavor(std::string_view name) noexcept;

    /// Runtime settings (the engine's `runtimeConfig`, a member of the voices' context).
    using RuntimeConfig = voice::RuntimeConfig;
};
} // namespace klvn::engine

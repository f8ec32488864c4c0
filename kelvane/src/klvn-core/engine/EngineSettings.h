/*
 * klvn::engine::EngineSettings: the engine's runtime settings, how parts answer MIDI channels
 * (`OmniFlavor`) and the tuning switches (`RuntimeConfig`). The engine derives from it, so the
 * names read as the engine's own (`Engine::OMNI`, `Engine::RuntimeConfig`).
 *
 * Plain values. Written only by kind-1 audio halves; read on the audio thread, and on the
 * serialization thread by the serial half that follows the write.
 */
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/EngineTuning.h"

namespace klvn::engine
{
struct EngineSettings
{
    /// How parts answer MIDI channels; stored names "omni", "mpe", "choct".
    enum OmniFlavor : std::int32_t
    {
        OMNI = 0,
        MPE = 1,
        CHANNEL_OCTAVE = 2
    };
    /// Stored names; "wtf" outside the enumeration.
    static std::string_view toStringOmniFlavor(OmniFlavor flavor) noexcept;
    /// An unknown name reads as OMNI.
    static OmniFlavor fromStringOmniFlavor(std::string_view name) noexcept;

    /// Runtime settings (the engine's `runtimeConfig`).
    struct RuntimeConfig
    {
        EngineTuning::TuningMode tuningMode{EngineTuning::MTS_CONTINUOUS};
        EngineTuning::TuningZoneResolution tuningZoneResolution{EngineTuning::TUNED_PITCH};
        bool mpeTuningAwareness{true};
        bool pitchBendTuningAwareness{true};
        OmniFlavor omniFlavor{OMNI};
    };
};
} // namespace klvn::engine

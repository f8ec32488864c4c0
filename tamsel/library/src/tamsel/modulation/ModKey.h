/*
 * ModKey: the key that names one modulation source or target: a kind (ModId), the number of the
 * region it belongs to (-1 for keys of no region) and a parameter block. Controller keys carry
 * the controller number, curve, smoothing and step in their block; every other kind carries four
 * small numbers N, X, Y, Z, N being the filter, equaliser band, LFO or envelope concerned.
 *
 * Two keys are the same key when kind, region and the whole parameter block are equal; the flags
 * follow from the kind and are not part of the comparison. Plain value type.
 */
#pragma once

#include <cstdint>

namespace sfz
{
enum class ModId : std::uint32_t
{
    Undefined = 0,
    // Sources
    Controller = 1,
    Envelope = 2,
    LFO = 3,
    AmpLFO = 4,
    PitchLFO = 5,
    FilLFO = 6,
    AmpEG = 7,
    PitchEG = 8,
    FilEG = 9,
    ChannelAftertouch = 10,
    PolyAftertouch = 11,
    PerVoiceController = 12,
    // Targets
    MasterAmplitude = 13,
    Amplitude = 14,
    Pan = 15,
    Width = 16,
    Position = 17,
    Pitch = 18,
    Volume = 19,
    FilGain = 20,
    FilCutoff = 21,
    FilResonance = 22,
    EqGain = 23,
    EqFrequency = 24,
    EqBandwidth = 25,
    OscillatorDetune = 26,
    OscillatorModDepth = 27,
    PitchEGDepth = 28,
    FilEGDepth = 29,
    AmpLFODepth = 30,
    AmpLFOFrequency = 31,
    PitchLFODepth = 32,
    PitchLFOFrequency = 33,
    FilLFODepth = 34,
    FilLFOFrequency = 35,
    LFOFrequency = 36,
    LFOBeats = 37,
    LFOPhase = 38,
    // Depths of numbered-LFO connections
    LFOAmplitudeDepth = 39,
    LFOPanDepth = 40,
    LFOWidthDepth = 41,
    LFOPositionDepth = 42,
    LFOPitchDepth = 43,
    LFOVolumeDepth = 44,
    LFOFilCutoffDepth = 45,
    LFOFilResonanceDepth = 46,
    LFOFilGainDepth = 47,
    LFOEqGainDepth = 48,
    LFOEqFrequencyDepth = 49,
    LFOEqBandwidthDepth = 50,
    // Depths of flexible-envelope connections
    EGAmplitudeDepth = 51,
    EGPanDepth = 52,
    EGWidthDepth = 53,
    EGPositionDepth = 54,
    EGPitchDepth = 55,
    EGVolumeDepth = 56,
    EGFilCutoffDepth = 57,
    EGFilResonanceDepth = 58,
    EGFilGainDepth = 59,
    EGEqGainDepth = 60,
    EGEqFrequencyDepth = 61,
    EGEqBandwidthDepth = 62,
    EGLFOFrequencyDepth = 63,
};

class ModKey
{
  public:
    /// The parameter block. Controller keys (and per-voice controller keys) use the first four
    /// members, every other kind the small numbers N, X, Y, Z; unused members stay 0.
    struct Parameters
    {
        std::uint16_t cc{0};
        std::uint8_t curve{0};
        std::uint16_t smooth{0};
        float step{0.0f};
        std::uint8_t N{0};
        std::uint8_t X{0};
        std::uint8_t Y{0};
        std::uint8_t Z{0};

        bool operator==(const Parameters&) const = default;
    };

    /// The empty key: kind Undefined, no region.
    ModKey() = default;
    /// A key of any kind but Controller (controller keys come from createCC).
    ModKey(ModId id, int region, std::uint8_t N = 0, std::uint8_t X = 0, std::uint8_t Y = 0,
           std::uint8_t Z = 0);
    /// A key of the given kind, region and parameter block, whatever the kind.
    static ModKey withParameters(ModId id, int region, const Parameters& parameters);
    /// A controller key of no region.
    static ModKey createCC(std::uint16_t cc, std::uint8_t curve, std::uint16_t smooth, float step);
    /// The key through which the depth of a connection from `source` to `target` is modulated;
    /// the empty key when no such key exists for the pair.
    static ModKey getSourceDepthKey(const ModKey& source, const ModKey& target);

    ModId id() const noexcept { return id_; }
    int region() const noexcept { return region_; }
    const Parameters& parameters() const noexcept { return parameters_; }
    std::uint32_t flags() const noexcept { return flags_; }
    bool isDefined() const noexcept { return id_ != ModId::Undefined; }

    /// Kind, region and parameter block; flags are not compared.
    bool operator==(const ModKey& other) const noexcept
    {
        return id_ == other.id_ && region_ == other.region_ && parameters_ == other.parameters_;
    }

  private:
    ModId id_{ModId::Undefined};
    int region_{-1};
    Parameters parameters_{};
    std::uint32_t flags_{0};
};
} // namespace sfz

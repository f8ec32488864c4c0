/*
 * Builds modulation keys and works out which key stands for the depth of a source-to-target
 * connection. General keys come from the constructor, controller keys from createCC by way of
 * withParameters. getSourceDepthKey asks depthKind for a kind and turns Undefined into an empty
 * key, which the matrix neither registers as a target nor looks up as a depth modulation. Nothing
 * here keeps state between calls.
 */
#include "tamsel/modulation/ModKey.h"

#include "tamsel/utility/Debug.h"

namespace sfz
{
ModKey::ModKey(ModId id, int region, std::uint8_t N, std::uint8_t X, std::uint8_t Y, std::uint8_t Z)
    : id_(id), region_(region)
{
    TAMSEL_ASSERT(id != ModId::Controller);
    // The controller members keep their default 0. Equality and the matrix's hash take in the
    // whole block, so a stray value there would make a second key of the same source or target.
    parameters_.N = N;
    parameters_.X = X;
    parameters_.Y = Y;
    parameters_.Z = Z;
}

ModKey ModKey::withParameters(ModId id, int region, const Parameters& parameters)
{
    // Starting from the empty key and filling its members goes round the constructor's assertion,
    // which is how a Controller key can be made at all.
    ModKey key;
    key.id_ = id;
    key.region_ = region;
    key.parameters_ = parameters;
    return key;
}

ModKey ModKey::createCC(std::uint16_t cc, std::uint8_t curve, std::uint16_t smooth, float step)
{
    // N, X, Y and Z stay 0, so two calls with the same four arguments give equal keys and the
    // matrix files them as one source.
    Parameters parameters;
    parameters.cc = cc;
    parameters.curve = curve;
    parameters.smooth = smooth;
    parameters.step = step;
    return withParameters(ModId::Controller, -1, parameters);
}

namespace modkey_impl
{
/// The depth kind of a connection from `source` to `target`, or Undefined.
ModId depthKind(ModId source, ModId target)
{
    switch (source)
    {
    case ModId::Envelope:
        switch (target)
        {
        case ModId::Amplitude:
            return ModId::EGAmplitudeDepth;
        case ModId::Pan:
            return ModId::EGPanDepth;
        case ModId::Width:
            return ModId::EGWidthDepth;
        case ModId::Position:
            return ModId::EGPositionDepth;
        case ModId::Pitch:
            return ModId::EGPitchDepth;
        case ModId::Volume:
            return ModId::EGVolumeDepth;
        case ModId::FilCutoff:
            return ModId::EGFilCutoffDepth;
        case ModId::FilResonance:
            return ModId::EGFilResonanceDepth;
        case ModId::FilGain:
            return ModId::EGFilGainDepth;
        case ModId::EqGain:
            return ModId::EGEqGainDepth;
        case ModId::EqFrequency:
            return ModId::EGEqFrequencyDepth;
        case ModId::EqBandwidth:
            return ModId::EGEqBandwidthDepth;
        // Only Envelope has a depth for this target; the same target under LFO falls to Undefined.
        case ModId::LFOFrequency:
            return ModId::EGLFOFrequencyDepth;
        default:
            return ModId::Undefined;
        }
    case ModId::LFO:
        switch (target)
        {
        case ModId::Amplitude:
            return ModId::LFOAmplitudeDepth;
        case ModId::Pan:
            return ModId::LFOPanDepth;
        case ModId::Width:
            return ModId::LFOWidthDepth;
        case ModId::Position:
            return ModId::LFOPositionDepth;
        case ModId::Pitch:
            return ModId::LFOPitchDepth;
        case ModId::Volume:
            return ModId::LFOVolumeDepth;
        case ModId::FilCutoff:
            return ModId::LFOFilCutoffDepth;
        case ModId::FilResonance:
            return ModId::LFOFilResonanceDepth;
        case ModId::FilGain:
            return ModId::LFOFilGainDepth;
        case ModId::EqGain:
            return ModId::LFOEqGainDepth;
        case ModId::EqFrequency:
            return ModId::LFOEqFrequencyDepth;
        case ModId::EqBandwidth:
            return ModId::LFOEqBandwidthDepth;
        default:
            return ModId::Undefined;
        }
    // From here each source kind has a single target with a depth: PitchEG to Pitch gives
    // PitchEGDepth, PitchEG to Volume gives Undefined.
    case ModId::AmpLFO:
        return target == ModId::Volume ? ModId::AmpLFODepth : ModId::Undefined;
    case ModId::PitchLFO:
        return target == ModId::Pitch ? ModId::PitchLFODepth : ModId::Undefined;
    case ModId::FilLFO:
        return target == ModId::FilCutoff ? ModId::FilLFODepth : ModId::Undefined;
    case ModId::PitchEG:
        return target == ModId::Pitch ? ModId::PitchEGDepth : ModId::Undefined;
    case ModId::FilEG:
        return target == ModId::FilCutoff ? ModId::FilEGDepth : ModId::Undefined;
    // AmpEG, controllers and both aftertouch kinds end here, whatever the target.
    default:
        return ModId::Undefined;
    }
}
} // namespace modkey_impl

ModKey ModKey::getSourceDepthKey(const ModKey& source, const ModKey& target)
{
    const ModId kind = modkey_impl::depthKind(source.id(), target.id());
    if (kind == ModId::Undefined)
        return {};
    const auto targetKind = static_cast<std::uint32_t>(target.id());
    // This relies on the enumerators' numeric order: 14 (Amplitude) to 19 (Volume) pass, while
    // MasterAmplitude at 13 and FilGain at 20 do not. Renumbering ModId can change the result.
    const bool soundTarget = targetKind >= static_cast<std::uint32_t>(ModId::Amplitude) &&
                             targetKind <= static_cast<std::uint32_t>(ModId::Volume);
    const auto& p = target.parameters();
    return ModKey(kind, source.region(), p.N, soundTarget ? std::uint8_t{0} : p.X);
}
} // namespace sfz

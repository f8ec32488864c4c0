/*
 * Implements the gain, filter and equaliser effects of a bus. Each makeInstance reads its settings
 * from the opcodes through readFloat or a shape reader, falling back to defaults, and builds the
 * effect with them. The process methods go through forStereo, which turns the spans into two input
 * and two output pointers and a common frame count. The filter and equaliser store their settings
 * because they hand them to their processor again in init and in every process call.
 */
#include "tamsel/effects/StandardEffects.h"

#include "tamsel/parser/Opcode.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

namespace sfz::fx
{
namespace effects_impl
{
std::string lowered(std::string_view text)
{
    // The cast to unsigned char matters because tolower is undefined for negative values other
    // than EOF, which a plain char can hold.
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

/// The last value given for an opcode name (names compared without case).
const Opcode* findOpcode(std::span<const Opcode> members, std::string_view name)
{
    const Opcode* found = nullptr;
    // Just the opcode's side is lowered, so callers must pass name in lower case or it cannot
    // match.
    for (const Opcode& opcode : members)
        if (lowered(opcode.name) == name)
            found = &opcode;
    return found;
}

float readFloat(std::span<const Opcode> members, std::string_view name, float fallback, float low,
                float high)
{
    const Opcode* opcode = findOpcode(members, name);
    if (opcode == nullptr)
        return fallback;
    const std::string& text = opcode->value;
    float value = 0.0f;
    // from_chars stops at the first character that does not fit, so "12dB" reads as 12, while a
    // leading space or plus sign gives the fallback.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The text "nan" or "inf" parses without an error, and clamp would let a NaN through, hence
    // the finite check before it.
    if (error != std::errc{} || end == text.data() || !std::isfinite(value))
        return fallback;
    // A readable value outside the range moves to the nearest limit instead of the fallback: a
    // gain of -200 becomes -144, not 0.
    return std::clamp(value, low, high);
}

/// Runs a two-channel processor over the first two channels of the spans (a single input
/// channel feeds both outputs).
template <class Fn>
void forStereo(AudioSpan<const float> inputs, AudioSpan<float> outputs, unsigned frames, Fn fn)
{
    // With no input, or fewer than two output channels, fn is not called and the outputs keep
    // their contents.
    if (inputs.getNumChannels() == 0 || outputs.getNumChannels() < 2)
        return;
    const std::size_t count =
        std::min<std::size_t>({frames, inputs.getNumFrames(), outputs.getNumFrames()});
    // For a mono input the index is min(1, 0) = 0, so both pointers refer to the same channel.
    const float* in[2] = {
        inputs.getSpan(0).data(),
        inputs.getSpan(std::min<std::size_t>(1, inputs.getNumChannels() - 1)).data()};
    float* out[2] = {outputs.getSpan(0).data(), outputs.getSpan(1).data()};
    fn(in, out, static_cast<unsigned>(count));
}
} // namespace effects_impl

// Decibels become an amplitude factor: 0 dB gives 1, 20 dB gives 10 and -20 dB gives 0.1. Even the
// lowest value makeInstance allows, -144 dB, leaves a tiny factor rather than 0.
Gain::Gain(float gainDb) noexcept : gain_(std::pow(10.0f, gainDb / 20.0f)) {}

void Gain::process(AudioSpan<const float> inputs, AudioSpan<float> outputs, unsigned frames)
{
    effects_impl::forStereo(inputs, outputs, frames,
                            [this](const float* const in[], float* const out[], unsigned count)
                            {
                                // Each sample is read before its own position is written, so this
                                // also works when input and output are the same buffer.
                                for (unsigned c = 0; c < 2; ++c)
                                    for (unsigned i = 0; i < count; ++i)
                                        out[c][i] = in[c][i] * gain_;
                            });
}

std::unique_ptr<Effect> Gain::makeInstance(std::span<const Opcode> members)
{
    return std::make_unique<Gain>(effects_impl::readFloat(members, "gain", 0.0f, -144.0f, 48.0f));
}

FilterEffect::FilterEffect(FilterShape shape, float cutoff, float resonanceDb,
                           float gainDb) noexcept
    : cutoff_(cutoff), resonance_(resonanceDb), gain_(gainDb)
{
    // The shape is set before prepare so that the preparation is made for this shape.
    filter_.setType(shape);
    filter_.prepare(cutoff_, resonance_, gain_);
}

void FilterEffect::init(double sampleRate)
{
    filter_.setSampleRate(static_cast<float>(sampleRate));
    // The constructor prepared the filter before this rate was known, so it is prepared again with
    // the stored settings.
    filter_.prepare(cutoff_, resonance_, gain_);
}

void FilterEffect::clear()
{
    filter_.clear();
}

void FilterEffect::process(AudioSpan<const float> inputs, AudioSpan<float> outputs, unsigned frames)
{
    effects_impl::forStereo(inputs, outputs, frames,
                            [this](const float* const in[], float* const out[], unsigned count)
                            { filter_.process(in, out, cutoff_, resonance_, gain_, count); });
}

std::unique_ptr<Effect> FilterEffect::makeInstance(std::span<const Opcode> members)
{
    FilterShape shape = FilterShape::lpf_2p;
    // A missing filter_type and a name that readFilterShape does not recognise both leave lpf_2p.
    if (const Opcode* type = effects_impl::findOpcode(members, "filter_type"))
        shape = readFilterShape(type->value).value_or(shape);
    // The sample rate is not known at this point, so the cutoff limits are fixed numbers and not
    // tied to half the rate. A filter_cutoff of 0 becomes 1 Hz.
    return std::make_unique<FilterEffect>(
        shape, effects_impl::readFloat(members, "filter_cutoff", 1000.0f, 1.0f, 100000.0f),
        effects_impl::readFloat(members, "filter_resonance", 0.0f, -40.0f, 60.0f),
        effects_impl::readFloat(members, "filter_gain", 0.0f, -96.0f, 48.0f));
}

EqEffect::EqEffect(EqShape shape, float frequency, float bandwidth, float gainDb) noexcept
    : frequency_(frequency), bandwidth_(bandwidth), gain_(gainDb)
{
    eq_.setType(shape);
    eq_.prepare(frequency_, bandwidth_, gain_);
}

void EqEffect::init(double sampleRate)
{
    eq_.setSampleRate(static_cast<float>(sampleRate));
    // As in FilterEffect, preparing must follow the rate change, or the equaliser would keep what
    // was prepared before it.
    eq_.prepare(frequency_, bandwidth_, gain_);
}

void EqEffect::clear()
{
    eq_.clear();
}

void EqEffect::process(AudioSpan<const float> inputs, AudioSpan<float> outputs, unsigned frames)
{
    effects_impl::forStereo(inputs, outputs, frames,
                            [this](const float* const in[], float* const out[], unsigned count)
                            { eq_.process(in, out, frequency_, bandwidth_, gain_, count); });
}

std::unique_ptr<Effect> EqEffect::makeInstance(std::span<const Opcode> members)
{
    EqShape shape = EqShape::Peak;
    if (const Opcode* type = effects_impl::findOpcode(members, "eq_type"))
        shape = readEqShape(type->value).value_or(shape);
    // The lower limit keeps the bandwidth above zero: an eq_bw of 0 becomes 0.001 octaves, while
    // unreadable text gives 1.
    return std::make_unique<EqEffect>(
        shape, effects_impl::readFloat(members, "eq_freq", 1000.0f, 1.0f, 100000.0f),
        effects_impl::readFloat(members, "eq_bw", 1.0f, 0.001f, 12.0f),
        effects_impl::readFloat(members, "eq_gain", 0.0f, -96.0f, 48.0f));
}
} // namespace sfz::fx

/*
 * The standard bus effects: gain, one filter, one equaliser band. Each works on two channels;
 * `process` reads `frames` frames (at most the spans' length) and writes the same count.
 */
#pragma once

#include "tamsel/dsp/Filter.h"
#include "tamsel/effects/Effect.h"

#include <memory>
#include <span>

namespace sfz
{
// A forward declaration is enough because spans of Opcode appear here only as parameter types;
// code that builds or reads such a span needs the full type.
struct Opcode;
}

namespace sfz::fx
{
class Gain final : public Effect
{
  public:
    explicit Gain(float gainDb) noexcept;
    // The gain depends on neither sample rate, block size nor earlier blocks, so these three
    // overrides stay empty.
    void init(double) override {}
    void setSamplesPerBlock(int) override {}
    void clear() override {}
    void process(AudioSpan<const float> inputs, AudioSpan<float> outputs, unsigned frames) override;
    static std::unique_ptr<Effect> makeInstance(std::span<const Opcode> members);

  private:
    float gain_{1.0f};
};

class FilterEffect final : public Effect
{
  public:
    // Takes no sample rate; that arrives only through `init`.
    FilterEffect(FilterShape shape, float cutoff, float resonanceDb, float gainDb) noexcept;
    void init(double sampleRate) override;
    void setSamplesPerBlock(int) override {}
    void clear() override;
    void process(AudioSpan<const float> inputs, AudioSpan<float> outputs, unsigned frames) override;
    static std::unique_ptr<Effect> makeInstance(std::span<const Opcode> members);

  private:
    Filter filter_{2};
    // These have no default initialisers, unlike the gain of the class above, so they are
    // indeterminate until a constructor sets them.
    float cutoff_, resonance_, gain_;
};

class EqEffect final : public Effect
{
  public:
    EqEffect(EqShape shape, float frequency, float bandwidth, float gainDb) noexcept;
    void init(double sampleRate) override;
    // Empty because `process` is told its frame count on each call.
    void setSamplesPerBlock(int) override {}
    void clear() override;
    void process(AudioSpan<const float> inputs, AudioSpan<float> outputs, unsigned frames) override;
    // The caller owns the result and sees it only as an Effect.
    static std::unique_ptr<Effect> makeInstance(std::span<const Opcode> members);

  private:
    FilterEq eq_{2};
    float frequency_, bandwidth_, gain_;
};
} // namespace sfz::fx

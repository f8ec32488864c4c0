/*
 * EffectFactory: builds bus effects from the opcodes of an `<effect>` header by its "type"
 * opcode. Types are registered by name (the standard ones by `registerStandardEffectTypes`);
 * an effect without a type or of an unknown type logs a line and comes back as a pass-through,
 * so the result is never empty.
 *
 * Standard types:
 * - "gain": multiplies by "gain" dB (default 0).
 * - "filter": one filter of "filter_type" (a filter shape name, default lpf_2p), cutoff
 *   "filter_cutoff" Hz (default 1000), "filter_resonance" dB (default 0), "filter_gain" dB for
 *   peaking and shelving shapes (default 0).
 * - "eq": one band of "eq_type" (peak, lshelf, hshelf; default peak) at "eq_freq" Hz (default
 *   1000), bandwidth "eq_bw" octaves (default 1), gain "eq_gain" dB (default 0).
 * Unreadable values keep the defaults. Building runs at load time (it allocates); the built
 * effects process without allocating.
 */
#pragma once

#include "tamsel/effects/Effect.h"

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sfz
{
struct Opcode;

namespace fx
{
/// Copies its inputs to its outputs.
class Nothing final : public Effect
{
  public:
    void init(double) override {}
    void setSamplesPerBlock(int) override {}
    void clear() override {}
    void process(AudioSpan<const float> inputs, AudioSpan<float> outputs, unsigned frames) override;
};
} // namespace fx

class EffectFactory
{
  public:
    using Maker = std::function<std::unique_ptr<Effect>(std::span<const Opcode>)>;

    /// Registers the "gain", "filter" and "eq" types.
    void registerStandardEffectTypes();
    /// Registers (or replaces) one type.
    void registerEffectType(std::string name, Maker maker);
    /// Builds an effect from an `<effect>` opcode list; never empty.
    std::unique_ptr<Effect> makeEffect(std::span<const Opcode> members) const;

  private:
    struct Entry
    {
        std::string name;
        Maker maker;
    };
    std::vector<Entry> entries_;
};
} // namespace sfz

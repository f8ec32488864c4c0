/*
 * Turns one SoundFont preset into SFZ text plus the WAV files it refers to. writePreset() drives
 * it: convertPreset() pairs the preset's zones with the zones of their instruments, a MergedZone
 * resolves the generators of each pair, and regionText() converts those into opcodes. The set of
 * sample indices filled on the way tells writePreset() which WAV files the text needs. Samples are
 * written before the SFZ file, so a new SFZ file does not appear ahead of its samples.
 */
#include "PresetConverter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace sf2sfz
{
namespace
{
/// The format's default of each generator (0 for those not listed).
std::int32_t defaultOf(Gen g) noexcept
{
    // The value stands in when neither the instrument zone nor its global zone sets the generator.
    // 13500 cents is about 19.9 kHz, a filter that is practically open, and -1 marks a key or
    // velocity that is not set.
    switch (g)
    {
    case Gen::InitialFilterFc:
        return 13500;
    case Gen::DelayModLFO:
    case Gen::DelayVibLFO:
    case Gen::DelayModEnv:
    case Gen::AttackModEnv:
    case Gen::HoldModEnv:
    case Gen::DecayModEnv:
    case Gen::ReleaseModEnv:
    case Gen::DelayVolEnv:
    case Gen::AttackVolEnv:
    case Gen::HoldVolEnv:
    case Gen::DecayVolEnv:
    case Gen::ReleaseVolEnv:
        return -12000;
    case Gen::ScaleTuning:
        return 100;
    case Gen::OverridingRootKey:
    case Gen::Keynum:
    case Gen::Velocity:
        return -1;
    default:
        return 0;
    }
}

/// Generators that only the instrument level sets (the preset level's values are ignored).
bool instrumentOnly(Gen g) noexcept
{
    // MergedZone::operator[] asks this before it adds a preset value: a sum of two sample indices,
    // loop modes or root keys would have no meaning.
    switch (g)
    {
    case Gen::StartAddrsOffset:
    case Gen::EndAddrsOffset:
    case Gen::StartloopAddrsOffset:
    case Gen::EndloopAddrsOffset:
    case Gen::StartAddrsCoarseOffset:
    case Gen::EndAddrsCoarseOffset:
    case Gen::StartloopAddrsCoarseOffset:
    case Gen::EndloopAddrsCoarseOffset:
    case Gen::Keynum:
    case Gen::Velocity:
    case Gen::SampleID:
    case Gen::SampleModes:
    case Gen::ExclusiveClass:
    case Gen::OverridingRootKey:
        return true;
    default:
        return false;
    }
}

/// A zone's own generator, else its global zone's.
const GeneratorSet* owning(Gen g, const Zone& zone, const std::optional<Zone>& global) noexcept
{
    // The zone's value replaces the global one, the two are not added. The result is null when
    // neither sets the generator, and otherwise points into the zone passed in.
    if (zone.generators.has(g))
        return &zone.generators;
    if (global && global->generators.has(g))
        return &global->generators;
    return nullptr;
}

// Both ends are inclusive, and the default is the full MIDI range.
struct Range
{
    int low{0};
    int high{127};
};

// A range that nobody sets must not restrict the region, hence the full range for a null set.
Range rangeOf(Gen g, const Zone& zone, const std::optional<Zone>& global) noexcept
{
    const GeneratorSet* set = owning(g, zone, global);
    if (set == nullptr)
        return {};
    return {set->rangeLow(g), set->rangeHigh(g)};
}

/// The velocity-to-attenuation and velocity-to-cutoff modulators in force for a region: the
/// format's defaults, replaced by identical instrument modulators, plus the preset level's.
struct VelocityModulators
{
    static constexpr std::uint16_t defaultVelocityToAttenuation = 0x0502; // concave, negative
    static constexpr std::uint16_t defaultVelocityToCutoff = 0x0102;      // linear, negative
    Modulator attenuation{defaultVelocityToAttenuation,
                          static_cast<std::uint16_t>(Gen::InitialAttenuation), 960, 0, 0};
    Modulator cutoff{defaultVelocityToCutoff, static_cast<std::uint16_t>(Gen::InitialFilterFc),
                     -2400, 0, 0};
    // Tells regionText() whether to write a velocity curve of its own or the standard tracking.
    bool attenuationChanged{false};

    // Later calls build on earlier ones. Without add, a modulator takes over the slot; with add,
    // an amount from the same source is summed, so -480 on the default 960 leaves 480. Modulators
    // for other destinations are passed over.
    void apply(const std::vector<Modulator>& modulators, bool add) noexcept
    {
        for (const Modulator& m : modulators)
        {
            // The low seven bits are the controller index, where 2 is note-on velocity, and bit
            // 0x80 would make it a MIDI controller number instead. A second source in amountSource
            // would scale the amount at play time, which a fixed curve cannot express.
            if ((m.source & 0x7f) != 2 || (m.source & 0x80) != 0 || m.amountSource != 0)
                continue; // only note-on velocity as the sole source
            Modulator* slot = nullptr;
            if (m.destination == static_cast<std::uint16_t>(Gen::InitialAttenuation))
                slot = &attenuation;
            else if (m.destination == static_cast<std::uint16_t>(Gen::InitialFilterFc))
                slot = &cutoff;
            if (slot == nullptr)
                continue;
            if (add && slot->source == m.source)
                slot->amount = static_cast<std::int16_t>(slot->amount + m.amount);
            else
                *slot = m;
            if (slot == &attenuation)
                attenuationChanged = true;
        }
    }
};

/// The modulator's source value for a velocity 0..127 (unipolar, 0..1): its direction and
/// curve type (linear, concave, convex, switch).
double sourceValue(std::uint16_t source, int velocity) noexcept
{
    // With bit 0x100 set the direction is reversed, so velocity 127 gives 0 and velocity 0 gives
    // 1. That is how a positive attenuation amount makes soft notes quieter.
    double x = velocity / 127.0;
    if (source & 0x100)
        x = 1.0 - x;
    auto concave = [](double v)
    {
        // At 1 the logarithm's argument would be zero, so full scale is returned directly.
        if (v >= 1.0)
            return 1.0;
        return std::clamp(-(20.0 / 96.0) * std::log10((1.0 - v) * (1.0 - v)), 0.0, 1.0);
    };
    // The curve type sits in the top six bits. For the default 0x0502 it is 1, concave: velocity
    // 64 gives about 0.124, which times 960 cB is about 119 cB, or a gain of 0.254, the square of
    // 64/127.
    switch ((source >> 10) & 0x3f)
    {
    case 1:
        return concave(x);
    case 2:
        return 1.0 - concave(1.0 - x);
    case 3:
        return x >= 0.5 ? 1.0 : 0.0;
    default:
        return x;
    }
}

/// Seconds of a time in timecents; the format's shortest time (its default, -12000) is 0.
double timecentsToSeconds(std::int32_t timecents) noexcept
{
    // 0 timecents is one second and every 1200 doubles it. The cap at 8000, about 102 seconds,
    // bounds sums of instrument, preset and key tracking values.
    if (timecents <= -12000)
        return 0.0;
    return std::exp2(std::min(timecents, 8000) / 1200.0);
}

// 8.176 Hz is the pitch of MIDI key 0, so 6900 cents gives 440 Hz.
double absoluteCentsToHz(std::int32_t cents) noexcept
{
    return 8.176 * std::exp2(cents / 1200.0);
}

std::string number(double value)
{
    // Tiny values and negative zero become a plain 0, so that the text does not hold "-0" or an
    // exponent such as 3e-08.
    if (std::abs(value) < 5e-7)
        value = 0.0;
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

/// The opcodes of one region, in the order they are written.
class RegionText
{
  public:
    void add(const char* opcode, const std::string& value)
    {
        text_ << opcode << '=' << value << '\n';
    }
    void add(const char* opcode, double value) { add(opcode, number(value)); }
    // Whole numbers bypass number(), whose six significant digits would turn a loop point of
    // 1234567 into 1.23457e+06.
    void add(const char* opcode, int value) { add(opcode, std::to_string(value)); }
    std::string str() const { return text_.str(); }

  private:
    std::ostringstream text_;
};

/// The generators of one region, merged over the four zones that make it.
class MergedZone
{
  public:
    // Keeps references to the zones, so the object must not outlive the font and preset they
    // belong to.
    MergedZone(const Zone& presetZone, const std::optional<Zone>& presetGlobal,
               const Zone& instrumentZone, const std::optional<Zone>& instrumentGlobal)
        : presetZone_(presetZone), presetGlobal_(presetGlobal), instrumentZone_(instrumentZone),
          instrumentGlobal_(instrumentGlobal)
    {
    }

    // Instrument values are absolute and preset values are offsets. A preset cutoff of -1200 makes
    // an instrument's 9000 into 7800, or the default 13500 into 12300 when the instrument sets
    // none. A generator the preset lacks adds nothing, not its default. The sum is not limited
    // here, so callers clamp it where a range matters.
    std::int32_t operator[](Gen g) const noexcept
    {
        const GeneratorSet* instrument = owning(g, instrumentZone_, instrumentGlobal_);
        std::int32_t value = instrument ? instrument->signedValue(g) : defaultOf(g);
        if (!instrumentOnly(g))
            if (const GeneratorSet* preset = owning(g, presetZone_, presetGlobal_))
                value += preset->signedValue(g);
        return value;
    }

    // Read from the instrument zone itself, with no fallback to the global zone, and unsigned, so
    // that an index above 32767 does not turn negative.
    std::uint16_t sampleIndex() const noexcept
    {
        return instrumentZone_.generators.unsignedValue(Gen::SampleID);
    }

    /// The intersection of the preset's and the instrument's range, or none.
    std::optional<Range> range(Gen g) const noexcept
    {
        const Range a = rangeOf(g, presetZone_, presetGlobal_);
        const Range b = rangeOf(g, instrumentZone_, instrumentGlobal_);
        // Preset keys 0..60 with instrument keys 48..127 give 48..60. With preset keys 0..40 the
        // low end, 48, passes the high end, and the pair makes no region.
        const Range r{std::max(a.low, b.low), std::min(a.high, b.high)};
        if (r.low > r.high)
            return std::nullopt;
        return r;
    }

    // The order matters. The instrument's global zone goes before the zone itself so that the
    // zone's own modulator wins, and the preset's come last because their amounts are added to the
    // instrument's result, which a later replacement would wipe out.
    VelocityModulators velocityModulators() const
    {
        VelocityModulators m;
        if (instrumentGlobal_)
            m.apply(instrumentGlobal_->modulators, false);
        m.apply(instrumentZone_.modulators, false);
        if (presetGlobal_)
            m.apply(presetGlobal_->modulators, true);
        m.apply(presetZone_.modulators, true);
        return m;
    }

  private:
    const Zone& presetZone_;
    const std::optional<Zone>& presetGlobal_;
    const Zone& instrumentZone_;
    const std::optional<Zone>& instrumentGlobal_;
};

/// The six stages of an envelope, in seconds and percent.
void writeEnvelope(RegionText& out, const char* prefix, const MergedZone& z, Gen delay,
                   int keyFromMiddle, Gen keyToHold, Gen keyToDecay, double sustainPercent)
{
    // Relies on the generators of an envelope being numbered in sequence: delay, attack, hold,
    // decay, sustain, release. Sustain, at first + 4, comes in as a percentage because the two
    // envelopes store it in different units.
    const std::string p(prefix);
    auto time = [&](const char* stage, std::int32_t timecents)
    { out.add((p + stage).c_str(), number(timecentsToSeconds(timecents))); };
    const auto first = static_cast<std::uint16_t>(delay);
    time("delay", z[delay]);
    time("attack", z[static_cast<Gen>(first + 1)]);
    // Key tracking is in timecents per key away from key 60. With 100 per key and a region centred
    // on key 48, keyFromMiddle is 12, which adds 1200 timecents and doubles the time.
    time("hold", z[static_cast<Gen>(first + 2)] + z[keyToHold] * keyFromMiddle);
    time("decay", z[static_cast<Gen>(first + 3)] + z[keyToDecay] * keyFromMiddle);
    out.add((p + "sustain").c_str(), sustainPercent);
    time("release", z[static_cast<Gen>(first + 5)]);
}

std::string regionText(const SoundFontFile& font, const MergedZone& z, Range keys, Range velocities,
                       const ConversionOptions& options)
{
    // The caller has already checked that the sample is usable and that both ranges are not empty.
    const SampleHeader& sample = font.samples[z.sampleIndex()];
    const std::int64_t frames = static_cast<std::int64_t>(sample.end) - sample.start;
    RegionText out;
    out.add("sample", "samples/" + sampleFileName(font, z.sampleIndex()));
    out.add("lokey", keys.low);
    out.add("hikey", keys.high);
    // The full velocity range is what a player assumes, so it is left out.
    if (velocities.low != 0 || velocities.high != 127)
    {
        out.add("lovel", velocities.low);
        out.add("hivel", velocities.high);
    }

    // Sample window and loop, relative to the sample's first frame.
    const std::int64_t offset = z[Gen::StartAddrsOffset] + 32768LL * z[Gen::StartAddrsCoarseOffset];
    // The last frame to play, inclusive: 1000 frames with an end offset of -100 give 899.
    const std::int64_t end =
        frames - 1 + z[Gen::EndAddrsOffset] + 32768LL * z[Gen::EndAddrsCoarseOffset];
    // Only a window narrower than the sample gets opcodes. An offset that reaches outside the
    // sample leaves the sample's own bounds in force.
    if (offset > 0)
        out.add("offset", static_cast<int>(std::min<std::int64_t>(offset, frames - 1)));
    if (end < frames - 1)
        out.add("end", static_cast<int>(std::max<std::int64_t>(end, 0)));
    // The low two bits hold the mode: 1 loops throughout, 3 loops until the key is released, and 0
    // and 2 play without a loop.
    const int modes = z[Gen::SampleModes] & 3;
    if (modes == 1 || modes == 3)
    {
        const std::int64_t loopStart = static_cast<std::int64_t>(sample.startLoop) - sample.start +
                                       z[Gen::StartloopAddrsOffset] +
                                       32768LL * z[Gen::StartloopAddrsCoarseOffset];
        // The SoundFont loop end is the frame after the loop and the SFZ one is the last frame in
        // it, hence the -1. A sample starting at 1000 with a loop from 1200 to 1300 gives
        // loop_start 200 and loop_end 299.
        const std::int64_t loopEnd = static_cast<std::int64_t>(sample.endLoop) - sample.start - 1 +
                                     z[Gen::EndloopAddrsOffset] +
                                     32768LL * z[Gen::EndloopAddrsCoarseOffset];
        out.add("loop_mode", modes == 1 ? "loop_continuous" : "loop_sustain");
        out.add("loop_start", static_cast<int>(std::clamp<std::int64_t>(loopStart, 0, frames - 1)));
        out.add("loop_end", static_cast<int>(std::clamp<std::int64_t>(loopEnd, 0, frames - 1)));
    }
    else
        out.add("loop_mode", "no_loop");

    // Tuning.
    const int rootKey = z[Gen::OverridingRootKey] >= 0 ? z[Gen::OverridingRootKey]
                        : sample.originalPitch <= 127  ? sample.originalPitch
                                                       : 60;
    out.add("pitch_keycenter", rootKey);
    if (z[Gen::ScaleTuning] != 100)
        out.add("pitch_keytrack", z[Gen::ScaleTuning]);
    if (z[Gen::CoarseTune] != 0)
        out.add("transpose", z[Gen::CoarseTune]);
    // The zone's fine tuning and the sample's pitch correction are both in cents, so one opcode
    // carries their sum.
    const int tune = z[Gen::FineTune] + sample.pitchCorrection;
    if (tune != 0)
        out.add("tune", tune);

    // Level and pan.
    const int attenuation = std::clamp(z[Gen::InitialAttenuation], 0, 1440);
    if (attenuation != 0)
        out.add("volume", -attenuation / 10.0);
    // Pan is stored in tenths of a percent, -500 to 500, and SFZ takes -100 to 100, so 250 becomes
    // 50.
    if (z[Gen::Pan] != 0)
        out.add("pan", std::clamp(z[Gen::Pan], -500, 500) / 5.0);
    const VelocityModulators velocity = z.velocityModulators();
    if (velocity.attenuationChanged)
    {
        // The preset's own velocity response, as points of the gain curve.
        for (const int v : {1, 8, 16, 24, 32, 48, 64, 80, 96, 112, 127})
        {
            const double cB =
                velocity.attenuation.amount * sourceValue(velocity.attenuation.source, v);
            char name[24];
            std::snprintf(name, sizeof name, "amp_velcurve_%d", v);
            // 200 cB is a factor of ten in amplitude. An amount of 480 on the default source gives
            // about 60 cB at velocity 64, a gain near 0.504. Negative attenuation counts as none,
            // so a point does not exceed 1.
            out.add(name, std::clamp(std::pow(10.0, -std::max(cB, 0.0) / 200.0), 0.0, 1.0));
        }
    }
    else
        out.add("amp_veltrack", 100);

    // The times written are fixed for the whole region, so key tracking is worked out once, for
    // its middle key. Keys 36..60 give 48, hence 12 keys below key 60.
    const int middleKey = (keys.low + keys.high) / 2;
    const int keyFromMiddle = 60 - middleKey;
    // Volume sustain is an attenuation in centibels, converted to percent of amplitude: 60 cB
    // gives about 50.
    const double ampSustain =
        100.0 * std::pow(10.0, -std::clamp(z[Gen::SustainVolEnv], 0, 1440) / 200.0);
    writeEnvelope(out, "ampeg_", z, Gen::DelayVolEnv, keyFromMiddle, Gen::KeynumToVolEnvHold,
                  Gen::KeynumToVolEnvDecay, ampSustain);

    // Filter, with its envelope and velocity tracking.
    const int filterCents = std::clamp(z[Gen::InitialFilterFc], 1500, 13500);
    const int envToCutoff = z[Gen::ModEnvToFilterFc];
    const int lfoToCutoff = z[Gen::ModLfoToFilterFc];
    // Modulation sustain is a drop from full level in tenths of a percent, so 300 leaves 70.
    const double modSustain = 100.0 - std::clamp(z[Gen::SustainModEnv], 0, 1000) / 10.0;
    // A fully open filter that nothing modulates is left out, and velocity tracking of the cutoff
    // goes with it.
    if (filterCents < 13500 || envToCutoff != 0 || lfoToCutoff != 0)
    {
        // Velocity to cutoff, linear in velocity: a negative source lowers the cutoff at
        // velocity 0 by its amount and gives it back by 127.
        const int amount = velocity.cutoff.amount;
        const bool negative = (velocity.cutoff.source & 0x100) != 0;
        out.add("fil_type", "lpf_2p");
        // With a cutoff of 9000 cents and an amount of -2400, the opcode gets 6600 cents, about
        // 370 Hz, and fil_veltrack 2400 brings it back to about 1480 Hz at velocity 127. For a
        // positive source the cutoff stays as it is and the amount is written unchanged.
        out.add("cutoff", absoluteCentsToHz(filterCents + (negative ? amount : 0)));
        out.add("resonance", std::clamp(z[Gen::InitialFilterQ], 0, 960) / 10.0);
        if (amount != 0)
            out.add("fil_veltrack", negative ? -amount : amount);
        if (envToCutoff != 0)
        {
            out.add("fileg_depth", envToCutoff);
            writeEnvelope(out, "fileg_", z, Gen::DelayModEnv, keyFromMiddle,
                          Gen::KeynumToModEnvHold, Gen::KeynumToModEnvDecay, modSustain);
        }
    }
    // A SoundFont has one modulation envelope for cutoff and pitch, so the same stages may be
    // written a second time under this prefix.
    if (z[Gen::ModEnvToPitch] != 0)
    {
        out.add("pitcheg_depth", z[Gen::ModEnvToPitch]);
        writeEnvelope(out, "pitcheg_", z, Gen::DelayModEnv, keyFromMiddle, Gen::KeynumToModEnvHold,
                      Gen::KeynumToModEnvDecay, modSustain);
    }

    // LFOs: the modulation LFO (volume, cutoff, pitch) and the vibrato LFO (pitch).
    const double modFrequency = absoluteCentsToHz(std::clamp(z[Gen::FreqModLFO], -16000, 4500));
    const double modDelay = timecentsToSeconds(z[Gen::DelayModLFO]);
    const double vibFrequency = absoluteCentsToHz(std::clamp(z[Gen::FreqVibLFO], -16000, 4500));
    const double vibDelay = timecentsToSeconds(z[Gen::DelayVibLFO]);
    const int lfoToVolume = z[Gen::ModLfoToVolume];
    const int lfoToPitch = z[Gen::ModLfoToPitch];
    const int vibToPitch = z[Gen::VibLfoToPitch];
    // The numbered form lets one LFO drive volume, cutoff and pitch together. The other form has a
    // separate LFO for each target, so the modulation LFO's rate and delay are repeated for each
    // one in use.
    if (options.lfos == ConversionOptions::LfoOpcodes::Numbered)
    {
        if (lfoToVolume != 0 || lfoToCutoff != 0 || lfoToPitch != 0)
        {
            out.add("lfo1_freq", modFrequency);
            out.add("lfo1_delay", modDelay);
            if (lfoToVolume != 0)
                out.add("lfo1_volume", -lfoToVolume / 10.0);
            if (lfoToCutoff != 0)
                out.add("lfo1_cutoff", lfoToCutoff);
            if (lfoToPitch != 0)
                out.add("lfo1_pitch", lfoToPitch);
        }
        if (vibToPitch != 0)
        {
            out.add("lfo2_freq", vibFrequency);
            out.add("lfo2_delay", vibDelay);
            out.add("lfo2_pitch", vibToPitch);
        }
    }
    else
    {
        if (lfoToVolume != 0)
        {
            out.add("amplfo_freq", modFrequency);
            out.add("amplfo_delay", modDelay);
            out.add("amplfo_depth", -lfoToVolume / 10.0);
        }
        if (lfoToCutoff != 0)
        {
            out.add("fillfo_freq", modFrequency);
            out.add("fillfo_delay", modDelay);
            out.add("fillfo_depth", lfoToCutoff);
        }
        // One pitch LFO: the vibrato, else the modulation LFO's pitch.
        if (vibToPitch != 0 || lfoToPitch != 0)
        {
            out.add("pitchlfo_freq", vibToPitch != 0 ? vibFrequency : modFrequency);
            out.add("pitchlfo_delay", vibToPitch != 0 ? vibDelay : modDelay);
            out.add("pitchlfo_depth", vibToPitch != 0 ? vibToPitch : lfoToPitch);
        }
    }

    // An exclusive class chokes its own notes, fast.
    if (const int exclusive = z[Gen::ExclusiveClass]; exclusive != 0)
    {
        out.add("group", exclusive);
        out.add("off_by", exclusive);
        out.add("off_mode", "fast");
    }
    return out.str();
}

// WAV fields are little-endian, so the low byte goes first; put32() builds on this by sending the
// low half first.
void put16(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}
} // namespace

// Each pair of a preset zone and a zone of its instrument can give one region. Indices found are
// added to samplesUsed, which is not cleared, so a caller can collect them over several presets.
// The instrument and sample indices in the font must already be in range.
std::string convertPreset(const SoundFontFile& font, const Preset& preset,
                          const ConversionOptions& options, std::set<std::size_t>& samplesUsed)
{
    std::ostringstream text;
    text << "// " << preset.name << " (bank " << preset.bank << ", program " << preset.program
         << "), converted from a SoundFont\n";
    for (const Zone& presetZone : preset.zones)
    {
        const Instrument& instrument =
            font.instruments[presetZone.generators.unsignedValue(Gen::Instrument)];
        for (const Zone& instrumentZone : instrument.zones)
        {
            const MergedZone z(presetZone, preset.global, instrumentZone, instrument.global);
            const auto keys = z.range(Gen::KeyRange);
            const auto velocities = z.range(Gen::VelRange);
            // A skipped pair also leaves its sample out of samplesUsed, so no WAV file is written
            // on its account.
            if (!keys || !velocities || !font.samples[z.sampleIndex()].usable)
                continue;
            text << "\n<region>\n" << regionText(font, z, *keys, *velocities, options);
            samplesUsed.insert(z.sampleIndex());
        }
    }
    return text.str();
}

// regionText() and writePreset() both take the name from here, which keeps the SFZ text and the
// files in step. The leading index keeps names unique when two samples share one: sample 12 named
// "Piano C#4" becomes "12_Piano_C_4.wav".
std::string sampleFileName(const SoundFontFile& font, std::size_t index)
{
    std::string name = std::to_string(index) + "_" + font.samples[index].name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_')
            c = '_';
    return name + ".wav";
}

// Builds a mono 16-bit PCM file in memory: a 44-byte header, then the frames.
std::vector<std::uint8_t> wavFileOf(const SoundFontFile& font, const SampleHeader& sample)
{
    const std::span<const std::int16_t> frames = font.framesOf(sample);
    const auto dataBytes = static_cast<std::uint32_t>(frames.size() * 2);
    std::vector<std::uint8_t> out;
    out.reserve(44 + dataBytes);
    for (char c : std::string_view("RIFF"))
        out.push_back(static_cast<std::uint8_t>(c));
    // The RIFF size leaves out its own eight leading bytes, so it is the other 36 header bytes
    // plus the data: 1000 frames give 2036.
    put32(out, 36 + dataBytes);
    for (char c : std::string_view("WAVEfmt "))
        out.push_back(static_cast<std::uint8_t>(c));
    put32(out, 16);
    put16(out, 1); // PCM
    put16(out, 1); // mono
    put32(out, sample.sampleRate);
    // Bytes per second, then bytes per frame and bits per sample, which must agree with each other
    // for two-byte mono frames.
    put32(out, sample.sampleRate * 2);
    put16(out, 2);
    put16(out, 16);
    for (char c : std::string_view("data"))
        out.push_back(static_cast<std::uint8_t>(c));
    put32(out, dataBytes);
    for (const std::int16_t v : frames)
        put16(out, static_cast<std::uint16_t>(v));
    return out;
}

namespace
{
/// Whether the file exists and holds exactly `text`.
bool fileHolds(const std::filesystem::path& path, const std::string& text)
{
    std::error_code ec;
    // Comparing sizes first spares reading a file that cannot match. A missing file sets ec and
    // also ends here.
    if (std::filesystem::file_size(path, ec) != text.size() || ec)
        return false;
    std::ifstream in(path, std::ios::binary);
    std::string held(text.size(), '\0');
    in.read(held.data(), static_cast<std::streamsize>(held.size()));
    // A short read leaves the stream in a failed state, so a file that shrank in the meantime
    // counts as different.
    return in && held == text;
}
} // namespace

// Returns false with the reason in error when the folder or a file cannot be written; files
// already in place by then stay there.
bool writePreset(const SoundFontFile& font, const Preset& preset, const ConversionOptions& options,
                 const std::filesystem::path& sfzPath, std::string& error)
{
    namespace fs = std::filesystem;
    std::set<std::size_t> samplesUsed;
    const std::string text = convertPreset(font, preset, options, samplesUsed);
    // The folder must sit beside the SFZ file under this very name, because the regions refer to
    // "samples/" relative to it.
    const fs::path samples = sfzPath.parent_path() / "samples";
    std::error_code ec;
    fs::create_directories(samples, ec);
    if (ec)
    {
        error = "cannot create " + samples.string() + ": " + ec.message();
        return false;
    }
    // Each file is written under a name of its own and then renamed into place, so that a
    // player reading the folder while another conversion writes it (benchmark runs side by side
    // on one build) sees the whole old file or the whole new one, and a sample file that exists
    // is complete.
    auto write = [&](const fs::path& path, const char* data, std::size_t size)
    {
        // The temporary file lies in the target's own folder, so the rename stays on one file
        // system, where it replaces the target in one step. The random suffix keeps writers of the
        // same file apart.
        fs::path part = path;
        part += ".part-" + std::to_string(std::random_device{}());
        {
            std::ofstream out(part, std::ios::binary | std::ios::trunc);
            out.write(data, static_cast<std::streamsize>(size));
            // Closing before the test flushes the buffer, so a disk that fills up at the last
            // moment is still noticed before the rename.
            out.close();
            if (!out)
            {
                error = "cannot write " + path.string();
                fs::remove(part, ec);
                return false;
            }
        }
        fs::rename(part, path, ec);
        if (ec)
        {
            error = "cannot write " + path.string() + ": " + ec.message();
            fs::remove(part, ec);
            return false;
        }
        return true;
    };
    // Samples first: a failure here returns before the SFZ file is touched.
    for (const std::size_t index : samplesUsed)
    {
        const fs::path path = samples / sampleFileName(font, index);
        // Presets of one font can share samples, so a file that is already there is kept and its
        // WAV data is not built again.
        if (fs::exists(path, ec))
            continue;
        const std::vector<std::uint8_t> wav = wavFileOf(font, font.samples[index]);
        if (!write(path, reinterpret_cast<const char*>(wav.data()), wav.size()))
            return false;
    }
    // An SFZ file that already holds this text is left as it is: players watch the file's time
    // and reload the instrument when it is newer, so converting the same preset again (benchmark
    // runs side by side on one build each convert their presets at their start) would otherwise
    // reload every instrument playing from the folder, in the middle of its render.
    if (fileHolds(sfzPath, text))
        return true;
    return write(sfzPath, text.data(), text.size());
}
} // namespace sf2sfz

/*
 * SoundFontFile: the parts of an SF2 file that a conversion to SFZ needs: presets and
 * instruments with their zones (generators and modulators), sample headers and the 16-bit
 * sample data.
 *
 * The reader checks every chunk size, record count and index against the bytes it has: a
 * truncated or hostile file gives an error text and no file, never a read out of bounds. Sample
 * headers whose frames lie outside the sample data are kept but flagged unusable.
 *
 * Single-threaded; reading allocates.
 */
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sf2sfz
{
/// The generator numbers of the SF2 format that the conversion reads.
enum class Gen : std::uint16_t
{
    StartAddrsOffset = 0,
    EndAddrsOffset = 1,
    StartloopAddrsOffset = 2,
    EndloopAddrsOffset = 3,
    StartAddrsCoarseOffset = 4,
    ModLfoToPitch = 5,
    VibLfoToPitch = 6,
    ModEnvToPitch = 7,
    InitialFilterFc = 8,
    InitialFilterQ = 9,
    ModLfoToFilterFc = 10,
    ModEnvToFilterFc = 11,
    EndAddrsCoarseOffset = 12,
    ModLfoToVolume = 13,
    Pan = 17,
    DelayModLFO = 21,
    FreqModLFO = 22,
    DelayVibLFO = 23,
    FreqVibLFO = 24,
    DelayModEnv = 25,
    AttackModEnv = 26,
    HoldModEnv = 27,
    DecayModEnv = 28,
    SustainModEnv = 29,
    ReleaseModEnv = 30,
    KeynumToModEnvHold = 31,
    KeynumToModEnvDecay = 32,
    DelayVolEnv = 33,
    AttackVolEnv = 34,
    HoldVolEnv = 35,
    DecayVolEnv = 36,
    SustainVolEnv = 37,
    ReleaseVolEnv = 38,
    KeynumToVolEnvHold = 39,
    KeynumToVolEnvDecay = 40,
    Instrument = 41,
    KeyRange = 43,
    VelRange = 44,
    StartloopAddrsCoarseOffset = 45,
    Keynum = 46,
    Velocity = 47,
    InitialAttenuation = 48,
    EndloopAddrsCoarseOffset = 50,
    CoarseTune = 51,
    FineTune = 52,
    SampleID = 53,
    SampleModes = 54,
    ScaleTuning = 56,
    ExclusiveClass = 57,
    OverridingRootKey = 58,
};
inline constexpr std::size_t numGenerators = 61;

/// One modulator record (the SF2 `pmod`/`imod` layout).
struct Modulator
{
    std::uint16_t source{0};
    std::uint16_t destination{0};
    std::int16_t amount{0};
    std::uint16_t amountSource{0};
    std::uint16_t transform{0};
};

/// A zone's generators: the raw 16-bit amount of each generator the zone sets.
struct GeneratorSet
{
    std::array<std::uint16_t, numGenerators> amount{};
    std::array<bool, numGenerators> present{};

    bool has(Gen g) const noexcept { return present[static_cast<std::size_t>(g)]; }
    std::int16_t signedValue(Gen g) const noexcept
    {
        return static_cast<std::int16_t>(amount[static_cast<std::size_t>(g)]);
    }
    std::uint16_t unsignedValue(Gen g) const noexcept
    {
        return amount[static_cast<std::size_t>(g)];
    }
    /// A key or velocity range: low byte first.
    std::uint8_t rangeLow(Gen g) const noexcept
    {
        return static_cast<std::uint8_t>(amount[static_cast<std::size_t>(g)] & 0xff);
    }
    std::uint8_t rangeHigh(Gen g) const noexcept
    {
        return static_cast<std::uint8_t>(amount[static_cast<std::size_t>(g)] >> 8);
    }
    void set(Gen g, std::uint16_t value) noexcept
    {
        amount[static_cast<std::size_t>(g)] = value;
        present[static_cast<std::size_t>(g)] = true;
    }
};

struct Zone
{
    GeneratorSet generators;
    std::vector<Modulator> modulators;
};

struct Instrument
{
    std::string name;
    /// The global zone (the first zone when it has no sample), if any, is kept apart.
    std::optional<Zone> global;
    std::vector<Zone> zones;
};

struct Preset
{
    std::string name;
    std::uint16_t program{0};
    std::uint16_t bank{0};
    std::optional<Zone> global;
    std::vector<Zone> zones;
};

struct SampleHeader
{
    std::string name;
    std::uint32_t start{0};
    std::uint32_t end{0};
    std::uint32_t startLoop{0};
    std::uint32_t endLoop{0};
    std::uint32_t sampleRate{0};
    std::uint8_t originalPitch{60};
    std::int8_t pitchCorrection{0};
    std::uint16_t link{0};
    std::uint16_t type{0};
    /// start < end within the sample data and a positive rate.
    bool usable{false};
};

class SoundFontFile
{
  public:
    /// Reads a whole SF2 file from bytes; on failure returns nothing and sets `error`.
    static std::optional<SoundFontFile> read(std::span<const std::uint8_t> bytes,
                                             std::string& error);
    /// Reads the file at `path`.
    static std::optional<SoundFontFile> readFile(const std::string& path, std::string& error);

    std::vector<Preset> presets;
    std::vector<Instrument> instruments;
    std::vector<SampleHeader> samples;
    /// The `smpl` chunk: every sample's frames, 16-bit.
    std::vector<std::int16_t> sampleData;

    /// The preset of that bank and program, or null.
    const Preset* findPreset(int bank, int program) const noexcept;
    /// The frames of a usable sample header.
    std::span<const std::int16_t> framesOf(const SampleHeader& sample) const noexcept;
};
} // namespace sf2sfz

// The converter on a SoundFont built in the test: the opcodes each region gets from the four
// zones that make it, files that are cut short or point outside themselves, and the converted
// preset played by the SFZ player (pitch and attack measured in its output); and the presets of
// the speed benchmarks' corpus, converted from the Debian General MIDI SoundFonts, played by the
// SFZ player without an allocation on the audio thread.
#include "PresetConverter.h"
#include "SoundFontBuilder.h"

#include "tamsel/buffers/AudioSpan.h"
#include "tamsel/synth/Synth.h"

#include "../../../tamsel/tests/support/AllocationCountingOperators.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <numbers>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace
{
using sf2sfz::Gen;
using sf2sfz_test::range;
using sf2sfz_test::SoundFontBuilder;
using Opcodes = std::map<std::string, std::string>;

constexpr double toneFrequency = 441.0;
constexpr std::uint32_t toneRate = 22050;

/// One second of a 441 Hz sine (whole cycles loop cleanly from frame 1000 to 21000), rooted on
/// key 69; an instrument whose global zone sets a 1 s attack and a filter, with a key split at
/// 64; a preset whose global zone lengthens the attack and narrows the keys, and whose zone sets
/// velocities and a transpose. `extra` adds generators to the upper instrument zone.
SoundFontBuilder testFont(const sf2sfz_test::Generators& extra = {},
                          const std::vector<sf2sfz::Modulator>& upperModulators = {})
{
    SoundFontBuilder font;
    SoundFontBuilder::Sample tone{"Tone", {}, toneRate, 1000, 21000, 69, 0};
    for (std::uint32_t i = 0; i < toneRate; ++i)
        tone.frames.push_back(static_cast<std::int16_t>(std::lround(
            16000.0 * std::sin(2.0 * std::numbers::pi * toneFrequency * i / toneRate))));
    font.samples.push_back(tone);

    sf2sfz_test::Generators upper = {{Gen::KeyRange, range(64, 127)}, {Gen::SampleModes, 1},
                                     {Gen::SustainVolEnv, 60},        {Gen::ModEnvToFilterFc, 1200},
                                     {Gen::DecayModEnv, 0},           {Gen::ModLfoToVolume, 30}};
    upper.insert(upper.end(), extra.begin(), extra.end());
    upper.push_back({Gen::SampleID, 0});
    font.instruments.push_back({"Tone",
                                0,
                                0,
                                {{{Gen::AttackVolEnv, 0}, {Gen::InitialFilterFc, 6000}},
                                 {{Gen::KeyRange, range(0, 63)},
                                  {Gen::FineTune, 10},
                                  {Gen::Pan, 250},
                                  {Gen::ExclusiveClass, 3},
                                  {Gen::SampleID, 0}},
                                 upper},
                                {{}, {}, upperModulators}});
    font.presets.push_back(
        {"Test",
         0,
         5,
         {{{Gen::AttackVolEnv, 1200},
           {Gen::KeyRange, range(10, 100)},
           {Gen::SampleModes, 1}}, // not a preset-level generator: ignored
          {{Gen::VelRange, range(20, 100)}, {Gen::CoarseTune, 2}, {Gen::Instrument, 0}}},
         {}});
    return font;
}

sf2sfz::SoundFontFile readFont(const std::vector<std::uint8_t>& bytes)
{
    std::string error;
    auto font = sf2sfz::SoundFontFile::read(bytes, error);
    EXPECT_TRUE(font.has_value()) << error;
    return font ? std::move(*font) : sf2sfz::SoundFontFile{};
}

/// The opcodes of each region of SFZ text written one per line.
std::vector<Opcodes> regionsOf(const std::string& text)
{
    std::vector<Opcodes> regions;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
    {
        if (line == "<region>")
            regions.emplace_back();
        else if (const auto eq = line.find('='); eq != std::string::npos && !regions.empty())
            regions.back()[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return regions;
}

std::vector<Opcodes> convert(const SoundFontBuilder& builder,
                             sf2sfz::ConversionOptions options = {})
{
    const sf2sfz::SoundFontFile font = readFont(builder.build());
    if (font.presets.size() != 1)
        return {};
    std::set<std::size_t> used;
    return regionsOf(sf2sfz::convertPreset(font, font.presets[0], options, used));
}

std::string hz(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

TEST(PresetConverter, RegionsTakeEachZoneLevelsGeneratorsInConvertedUnits)
{
    const std::vector<Opcodes> regions = convert(testFont());
    ASSERT_EQ(regions.size(), 2u);
    // The instrument's global cutoff of 6000 cents, lowered by the default velocity modulator's
    // 2400 cents, which the velocity gives back.
    const std::string cutoff = hz(8.176 * std::exp2(3600.0 / 1200.0));
    const std::vector<Opcodes> expected = {
        {{"sample", "samples/0_Tone.wav"},
         {"lokey", "10"},
         {"hikey", "63"},
         {"lovel", "20"},
         {"hivel", "100"},
         {"loop_mode", "no_loop"},
         {"pitch_keycenter", "69"},
         {"transpose", "2"},
         {"tune", "10"},
         {"pan", "50"},
         {"amp_veltrack", "100"},
         {"ampeg_attack", "2"},
         {"ampeg_sustain", "100"},
         {"ampeg_release", "0"},
         {"fil_type", "lpf_2p"},
         {"cutoff", cutoff},
         {"resonance", "0"},
         {"fil_veltrack", "2400"},
         {"group", "3"},
         {"off_by", "3"},
         {"off_mode", "fast"}},
        {{"lokey", "64"},
         {"hikey", "100"},
         {"loop_mode", "loop_continuous"},
         {"loop_start", "1000"},
         {"loop_end", "20999"},
         {"ampeg_attack", "2"},
         {"ampeg_sustain", "50.1187"},
         {"cutoff", cutoff},
         {"fileg_depth", "1200"},
         {"fileg_decay", "1"},
         {"fileg_sustain", "100"},
         {"lfo1_freq", "8.176"},
         {"lfo1_delay", "0"},
         {"lfo1_volume", "-3"}},
    };
    for (std::size_t r = 0; r < expected.size(); ++r)
        for (const auto& [opcode, value] : expected[r])
            EXPECT_EQ(regions[r].count(opcode) ? regions[r].at(opcode) : "(none)", value)
                << "region " << r << ", " << opcode;
    EXPECT_EQ(regions[1].count("group"), 0u);
    EXPECT_EQ(regions[1].count("pan"), 0u);
}

TEST(PresetConverter, LfoOpcodeStylesAndVelocityCurves)
{
    struct Case
    {
        const char* name;
        sf2sfz_test::Generators extra;
        std::vector<sf2sfz::Modulator> modulators;
        sf2sfz::ConversionOptions::LfoOpcodes lfos;
        Opcodes expected;
        std::vector<std::string> absent;
    };
    // Velocity to attenuation, linear and negative: 480 cB at velocity 0.
    const sf2sfz::Modulator velocityToAttenuation{
        0x0102, static_cast<std::uint16_t>(Gen::InitialAttenuation), 480, 0, 0};
    const std::vector<Case> cases = {
        {"numbered LFOs with vibrato",
         {{Gen::VibLfoToPitch, 50}, {Gen::FreqVibLFO, 1200}, {Gen::ModLfoToFilterFc, 300}},
         {},
         sf2sfz::ConversionOptions::LfoOpcodes::Numbered,
         {{"lfo1_volume", "-3"},
          {"lfo1_cutoff", "300"},
          {"lfo2_freq", "16.352"},
          {"lfo2_pitch", "50"}},
         {"amplfo_depth", "pitchlfo_depth"}},
        {"classic LFOs",
         {{Gen::VibLfoToPitch, 50}, {Gen::FreqVibLFO, 1200}, {Gen::ModLfoToFilterFc, 300}},
         {},
         sf2sfz::ConversionOptions::LfoOpcodes::Classic,
         {{"amplfo_depth", "-3"},
          {"amplfo_freq", "8.176"},
          {"fillfo_depth", "300"},
          {"pitchlfo_freq", "16.352"},
          {"pitchlfo_depth", "50"}},
         {"lfo1_volume", "lfo2_pitch"}},
        {"a velocity curve of the preset's own",
         {},
         {velocityToAttenuation},
         sf2sfz::ConversionOptions::LfoOpcodes::Numbered,
         {{"amp_velcurve_127", "1"},
          {"amp_velcurve_1", hz(std::pow(10.0, -480.0 * 126 / 127 / 200))},
          {"amp_velcurve_64", hz(std::pow(10.0, -480.0 * 63 / 127 / 200))}},
         {"amp_veltrack"}},
    };
    for (const Case& c : cases)
    {
        sf2sfz::ConversionOptions options;
        options.lfos = c.lfos;
        const std::vector<Opcodes> regions = convert(testFont(c.extra, c.modulators), options);
        ASSERT_EQ(regions.size(), 2u) << c.name;
        const Opcodes& upper = regions[1];
        for (const auto& [opcode, value] : c.expected)
            EXPECT_EQ(upper.count(opcode) ? upper.at(opcode) : "(none)", value)
                << c.name << ", " << opcode;
        for (const std::string& opcode : c.absent)
            EXPECT_EQ(upper.count(opcode), 0u) << c.name << ", " << opcode;
    }
}

/// The offset of the body of the first chunk with that id.
std::size_t chunkBody(const std::vector<std::uint8_t>& bytes, const char* id)
{
    for (std::size_t i = 0; i + 8 <= bytes.size(); ++i)
        if (std::memcmp(bytes.data() + i, id, 4) == 0)
            return i + 8;
    ADD_FAILURE() << "no " << id;
    return 0;
}

TEST(PresetConverter, BrokenFilesAreRefusedOrTheirBrokenPartsSkipped)
{
    const std::vector<std::uint8_t> bytes = testFont().build();
    // Every file cut short is refused or read within its bytes (the address sanitizer build
    // reports a read past the end).
    for (std::size_t length = 0; length < bytes.size(); length += 7)
    {
        const std::vector<std::uint8_t> cut(bytes.begin(),
                                            bytes.begin() + static_cast<long>(length));
        std::string error;
        const auto font = sf2sfz::SoundFontFile::read(cut, error);
        EXPECT_TRUE(font.has_value() || !error.empty()) << length;
    }

    // A bag whose generators run past the generator list.
    std::vector<std::uint8_t> badBag = bytes;
    const std::size_t pbag = chunkBody(badBag, "pbag");
    badBag[pbag + 4] = 0xff;
    badBag[pbag + 5] = 0xff;
    std::string error;
    EXPECT_FALSE(sf2sfz::SoundFontFile::read(badBag, error).has_value());
    EXPECT_NE(error.find("outside"), std::string::npos) << error;

    // A sample header whose frames lie past the sample data: its regions are left out.
    std::vector<std::uint8_t> badSample = bytes;
    const std::size_t shdr = chunkBody(badSample, "shdr");
    for (int i = 0; i < 4; ++i)
        badSample[shdr + 24 + i] = 0xff;
    const sf2sfz::SoundFontFile font = readFont(badSample);
    ASSERT_EQ(font.presets.size(), 1u);
    std::set<std::size_t> used;
    EXPECT_TRUE(regionsOf(sf2sfz::convertPreset(font, font.presets[0], {}, used)).empty());
    EXPECT_TRUE(used.empty());
}

struct TempFolder
{
    std::filesystem::path path{std::filesystem::temp_directory_path() /
                               ("sf2-to-sfz-test-" + std::to_string(::getpid()))};
    TempFolder() { std::filesystem::create_directories(path); }
    ~TempFolder() { std::filesystem::remove_all(path); }
};

/// Frequency of a rendered tone from its rising zero crossings, and its RMS level.
struct Measure
{
    double frequency;
    double rms;
};

Measure measure(const std::vector<float>& samples, std::size_t begin, std::size_t end, double rate)
{
    std::size_t first = 0, last = 0, crossings = 0;
    double sum = 0.0;
    for (std::size_t i = begin + 1; i < end; ++i)
    {
        sum += samples[i] * samples[i];
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f)
        {
            if (crossings++ == 0)
                first = i;
            last = i;
        }
    }
    const double frequency =
        crossings > 1 ? (crossings - 1) * rate / static_cast<double>(last - first) : 0.0;
    return {frequency, std::sqrt(sum / static_cast<double>(end - begin))};
}

/// The left channel of `seconds` of one note of the converted preset in the SFZ player,
/// rendered offline.
std::vector<float> play(const std::filesystem::path& sfz, int note, double seconds)
{
    sfz::Synth synth;
    synth.setSampleRate(48000.0f);
    synth.setSamplesPerBlock(256);
    EXPECT_TRUE(synth.loadSfzFile(sfz));
    // Offline: each block waits for the streamed part of the sample, however busy the machine.
    synth.enableFreewheeling();
    synth.noteOn(0, note, 90.0f / 127.0f);
    std::vector<float> left(256), right(256), out;
    while (out.size() < static_cast<std::size_t>(seconds * 48000.0))
    {
        synth.renderBlock(sfz::AudioSpan<float>({left.data(), right.data()}, 256));
        out.insert(out.end(), left.begin(), left.end());
    }
    return out;
}

TEST(PresetConverter, TheSfzPlayerPlaysTheConvertedPresetAtItsPitchAndAttack)
{
    TempFolder folder;
    const sf2sfz::SoundFontFile font = readFont(testFont().build());
    ASSERT_EQ(font.presets.size(), 1u);
    std::string error;
    const auto sfz = folder.path / "0-5.sfz";
    ASSERT_TRUE(sf2sfz::writePreset(font, font.presets[0], {}, sfz, error)) << error;
    ASSERT_TRUE(std::filesystem::exists(folder.path / "samples" / "0_Tone.wav"));

    // Key 60 in the lower zone: 9 keys below the root, a transpose of 2 and a fine tune of 10
    // cents. The attack of 2 s rises linearly: the level at 1.3 s is 2.6 times that at 0.5 s.
    const std::vector<float> low = play(sfz, 60, 1.45);
    const double expected = toneFrequency * std::exp2((-9.0 + 2.0 + 0.1) / 12.0);
    const Measure early = measure(low, 19200, 28800, 48000.0);
    const Measure late = measure(low, 57600, 67200, 48000.0);
    EXPECT_NEAR(late.frequency, expected, expected * 0.002);
    EXPECT_NEAR(late.rms / early.rms, 2.6, 0.1);

    // Key 76 in the upper zone, looped, well past the sample's one second.
    const std::vector<float> high = play(sfz, 76, 3.0);
    const double upper = toneFrequency * std::exp2((7.0 + 2.0) / 12.0);
    EXPECT_NEAR(measure(high, 96000, 144000, 48000.0).frequency, upper, upper * 0.002);
}

TEST(PresetConverter, CorpusPresetsPlayWithoutAllocating)
{
    const std::vector<std::string> fonts = {"/usr/share/sounds/sf2/TimGM6mb.sf2",
                                            "/usr/share/sounds/sf2/FluidR3_GM.sf2"};
    std::size_t played = 0;
    for (const std::string& path : fonts)
    {
        if (!std::filesystem::exists(path))
            continue;
        std::string error;
        const auto font = sf2sfz::SoundFontFile::readFile(path, error);
        ASSERT_TRUE(font.has_value()) << path << ": " << error;
        TempFolder folder;
        // Piano, strings, organ and the drum kit, as the benchmarks play them.
        for (const auto& [bank, program] : {std::pair{0, 0}, {0, 48}, {0, 16}, {128, 0}})
        {
            const sf2sfz::Preset* preset = font->findPreset(bank, program);
            ASSERT_NE(preset, nullptr) << path << " " << bank << ":" << program;
            const auto sfz =
                folder.path / (std::to_string(bank) + "-" + std::to_string(program) + ".sfz");
            ASSERT_TRUE(sf2sfz::writePreset(*font, *preset, {}, sfz, error)) << error;
            sfz::Synth synth;
            synth.setSampleRate(48000.0f);
            synth.setSamplesPerBlock(256);
            synth.setNumVoices(256);
            ASSERT_TRUE(synth.loadSfzFile(sfz)) << sfz;
            synth.enableFreewheeling();
            std::vector<float> left(256), right(256);
            double peak = 0.0;
            auto round = [&](int offset)
            {
                // Notes struck together and held, then let go, each block rendered.
                for (int n = 0; n < 32; ++n)
                    synth.noteOn(n % 8, 36 + (2 * n + offset) % 64, (60.0f + n) / 127.0f);
                for (int block = 0; block < 40; ++block)
                {
                    if (block == 30)
                        for (int key = 36; key < 100; ++key)
                            synth.noteOff(block % 5, key, 0.0f);
                    synth.renderBlock(sfz::AudioSpan<float>({left.data(), right.data()}, 256));
                    for (const float v : left)
                        peak = std::max(peak, std::abs(static_cast<double>(v)));
                }
            };
            round(0); // streams the samples' tails and settles every list
            // Live, as on a host's audio thread (offline, a block waits for the file pool's
            // loads, which may allocate).
            synth.disableFreewheeling();
            tamsel::test::AllocationCount count;
            round(1);
            round(3);
            EXPECT_EQ(count.made(), 0u) << sfz;
            EXPECT_GT(peak, 1e-3) << sfz << " is silent";
            ++played;
        }
    }
    if (played == 0)
        GTEST_SKIP() << "no Debian General MIDI SoundFont installed";
}
} // namespace

TEST(PresetConverter, ReadersOfTheFolderSeeWholeFilesWhileAConversionRewritesIt)
{
    TempFolder folder;
    const sf2sfz::SoundFontFile font = readFont(testFont().build());
    std::string error;
    const auto sfz = folder.path / "0-5.sfz";
    ASSERT_TRUE(sf2sfz::writePreset(font, font.presets[0], {}, sfz, error)) << error;
    const auto readAll = [](const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string text = readAll(sfz);
    ASSERT_FALSE(text.empty());
    const sf2sfz::ConversionOptions classic{sf2sfz::ConversionOptions::LfoOpcodes::Classic};
    ASSERT_TRUE(sf2sfz::writePreset(font, font.presets[0], classic, sfz, error)) << error;
    const std::string classicText = readAll(sfz);
    ASSERT_NE(classicText, text);

    // A player reading the SFZ file while the preset is written again, each time with other
    // text (benchmark runs side by side on one folder), must never find it empty or cut short.
    std::atomic<bool> writing{true};
    std::thread writer(
        [&]
        {
            std::string writeError;
            for (int i = 0; i < 200; ++i)
                EXPECT_TRUE(sf2sfz::writePreset(font, font.presets[0],
                                                i % 2 == 0 ? sf2sfz::ConversionOptions{} : classic,
                                                sfz, writeError))
                    << writeError;
            writing = false;
        });
    int partial = 0;
    while (writing)
    {
        const std::string read = readAll(sfz);
        partial += read != text && read != classicText;
    }
    writer.join();
    EXPECT_EQ(partial, 0);

    // Nothing is left beside the files but the files.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path))
        EXPECT_EQ(entry.path().string().find(".part-"), std::string::npos) << entry.path();

    // A file that cannot take the SFZ's place (a folder of that name) is an error, with no
    // part file left behind.
    const auto blocked = folder.path / "blocked.sfz";
    std::filesystem::create_directories(blocked / "inside");
    EXPECT_FALSE(sf2sfz::writePreset(font, font.presets[0], {}, blocked, error));
    EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path))
        EXPECT_EQ(entry.path().string().find(".part-"), std::string::npos) << entry.path();
}

TEST(PresetConverter, ConvertingThePresetAgainLeavesThePlayingInstrumentUnchanged)
{
    TempFolder folder;
    const sf2sfz::SoundFontFile font = readFont(testFont().build());
    std::string error;
    const auto sfz = folder.path / "0-5.sfz";
    ASSERT_TRUE(sf2sfz::writePreset(font, font.presets[0], {}, sfz, error)) << error;
    // Written an hour ago, so that any write of the file makes it newer than the player's load,
    // whatever the file system's time resolution.
    const auto written = std::filesystem::last_write_time(sfz) - std::chrono::hours(1);
    std::filesystem::last_write_time(sfz, written);
    sfz::Synth synth;
    ASSERT_TRUE(synth.loadSfzFile(sfz));
    ASSERT_FALSE(synth.instrumentFileChanged());

    // The same conversion again leaves the file alone: the player (which reloads a changed
    // instrument, even in the middle of an offline render) sees no change.
    ASSERT_TRUE(sf2sfz::writePreset(font, font.presets[0], {}, sfz, error)) << error;
    EXPECT_EQ(std::filesystem::last_write_time(sfz), written);
    EXPECT_FALSE(synth.instrumentFileChanged());

    // Other text, or a file that no longer holds the text, is written.
    const sf2sfz::ConversionOptions classic{sf2sfz::ConversionOptions::LfoOpcodes::Classic};
    ASSERT_TRUE(sf2sfz::writePreset(font, font.presets[0], classic, sfz, error)) << error;
    EXPECT_TRUE(synth.instrumentFileChanged());
    std::ofstream(sfz, std::ios::app) << "// edited\n";
    ASSERT_TRUE(sf2sfz::writePreset(font, font.presets[0], classic, sfz, error)) << error;
    std::ifstream in(sfz, std::ios::binary);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(text.find("// edited"), std::string::npos);
}

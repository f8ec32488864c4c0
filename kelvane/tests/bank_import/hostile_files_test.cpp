// Hostile instrument files made by the tests: float WAVs holding NaN, infinities and huge values,
// SFZ opcodes far beyond their fields, SF2 modulators of extreme amounts and an SFZ of more
// regions than one import takes. Each loads (and then plays finite audio within a stated bound
// and saves as a state that loads again) or is refused with a clear error, the part as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "../support/unusable_files.h"
#include "bank_import_support.h"
#include "json/EngineState.h"
#include "json_records/StreamContext.h"
#include "sample/Sample.h"
#include "import_support/BankImports.h"
#include "import_support/import_harness.h"
#include "sfz_support/SFZImport.h"
#include "selection/SelectionManager.h"

namespace
{
using namespace klvn;
using namespace klvn::test::banks;
using B = Sf2Builder;
namespace fs = std::filesystem;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// A mono IEEE-float WAV (format 3) of 32- or 64-bit frames at 48 kHz: `pattern` repeated over
// `frames` frames.
void writeFloatWav(const fs::path& path, int bits, const std::vector<double>& pattern,
                   std::uint32_t frames)
{
    std::vector<std::uint8_t> data;
    for (std::uint32_t i = 0; i < frames; ++i)
    {
        const double v = pattern[i % pattern.size()];
        if (bits == 32)
        {
            const auto f = static_cast<float>(v);
            std::uint32_t word;
            std::memcpy(&word, &f, 4);
            putLE(data, word, 4);
        }
        else
        {
            std::uint64_t word;
            std::memcpy(&word, &v, 8);
            putLE(data, static_cast<std::uint32_t>(word), 4);
            putLE(data, static_cast<std::uint32_t>(word >> 32), 4);
        }
    }
    std::vector<std::uint8_t> fmt;
    const auto bytesPerFrame = static_cast<std::uint32_t>(bits / 8);
    for (auto [v, n] : {std::pair{3u, 2},
                        {1u, 2},
                        {48000u, 4},
                        {48000u * bytesPerFrame, 4},
                        {bytesPerFrame, 2},
                        {static_cast<std::uint32_t>(bits), 2}})
        putLE(fmt, v, n);
    const auto riff = list("RIFF", "WAVE", {chunk("fmt ", fmt), chunk("data", data)});
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(riff.data()),
               static_cast<std::streamsize>(riff.size()));
}

struct HostileFiles : ::testing::Test
{
    HostileFiles() { e.selectionManager->selectedPart = 0; }

    fs::path writeText(const std::string& name, const std::string& text)
    {
        const auto p = rig.file(name);
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    bool importSfz(const std::string& text)
    {
        const auto p = writeText("hostile.sfz", text);
        return rig.run([&] { return sfz_support::importSFZ(p, e); });
    }

    // Plays every imported zone of part 0 at `key` for half a second; the main bus's left and
    // right one after the other.
    std::vector<float> playAll(std::int16_t key = 60)
    {
        rig.part(0).configuration.active = true;
        for (auto* z : rig.zones(0))
            rig.play(*z, key);
        std::vector<float> left, right;
        rig.render(static_cast<int>(24000 / engine::blockSize), &left, &right);
        left.insert(left.end(), right.begin(), right.end());
        return left;
    }

    // The state saves, as text without a non-finite number, and loads again.
    void expectStateRoundTrip(const std::string& what)
    {
        std::string text;
        rig.call(
            [&]
            {
                json::ScopedStreamReason reason(json::StreamReason::DAW);
                EXPECT_NO_THROW(text = json::streamEngineState(e, false)) << what;
            });
        ASSERT_FALSE(text.empty()) << what;
        EXPECT_EQ(text.find("nan"), std::string::npos) << what;
        EXPECT_EQ(text.find("inf"), std::string::npos) << what;
        test::SandboxedEngine other;
        other.engine->messageController->stop();
        EXPECT_NO_THROW(json::unstreamEngineState(*other.engine, text, false)) << what;
    }

    // Ends every voice and takes the part's groups out, for the next case.
    void clearPart()
    {
        rig.call(
            [&]
            {
                e.stopAllSounds();
                rig.part(0).groups.clear();
                e.markTreeChanged();
            });
    }

    ImportRig rig;
    engine::Engine& e{rig.e};
};

// What hostile audio may reach the host: finite, and no louder than +36 dBFS (a peak of 64): a
// full-scale sample through a zone at the top of its level range (+36 dB). Unbounded values
// played at +600 dBFS and more.
constexpr float renderBound{64.f};

void expectFiniteWithinBound(const std::vector<float>& audio, const std::string& what)
{
    float peak{0.f};
    for (const float x : audio)
    {
        ASSERT_TRUE(std::isfinite(x)) << what;
        peak = std::max(peak, std::fabs(x));
    }
    EXPECT_LE(peak, renderBound) << what;
}

TEST_F(HostileFiles, FloatFramesAreCleanedAtLoadAndPlayFinite)
{
    struct Case
    {
        const char* name;
        int bits;
        std::vector<double> pattern;
    };
    const std::vector<Case> cases{
        {"nan32", 32, {nan, 0.25, -0.25}},
        {"inf32", 32, {inf, 0.25, -inf}},
        {"huge32", 32, {1e30, 0.25, -1e30, FLT_MAX}},
        {"nan64", 64, {nan, 0.25, -inf}},
        {"huge64", 64, {1e300, 0.25, -1e300, 1e39, 17.0}},
    };
    for (const auto& c : cases)
    {
        const auto wav = rig.file(std::string(c.name) + ".wav");
        writeFloatWav(wav, c.bits, c.pattern, 48000);
        sample::Sample s;
        ASSERT_TRUE(s.load(wav)) << c.name << ": " << s.errorText;
        const float* frames = s.getFloatChannelData(0);
        ASSERT_NE(frames, nullptr) << c.name;
        for (std::uint32_t i = 0; i < s.frameCount; ++i)
        {
            const double in = c.pattern[i % c.pattern.size()];
            const float expected =
                !std::isfinite(in)
                    ? 0.f
                    : static_cast<float>(std::clamp(in, -16.0, 16.0)); // the decoded limit
            ASSERT_EQ(frames[i], expected) << c.name << " frame " << i;
        }

        clearPart();
        ASSERT_TRUE(importSfz("<region> sample=" + std::string(c.name) + ".wav")) << c.name;
        expectFiniteWithinBound(playAll(), c.name);
    }
}

// A sample file cut short while an import reads it (another program rewriting it): a read
// error reported for that file, never a crash; the region that names it is left out and the rest
// of the instrument imports.
TEST_F(HostileFiles, ASampleCutShortWhileItIsImportedIsReportedAndTheRestImports)
{
    klvn::test::writeSineWav(rig.file("kept.wav"), 220.0, 48000);
    klvn::test::writeSineWav(rig.file("cut.wav"), 440.0, 48000);
    bool imported{false};
    {
        const klvn::test::CutWhileRead cut(rig.file("cut.wav"), 60);
        imported = importSfz("<region> sample=kept.wav hikey=59\n"
                             "<region> sample=cut.wav lokey=60\n");
        EXPECT_GE(klvn::test::CutWhileRead::cuts().load(), 1);
    }
    ASSERT_TRUE(imported);
    const auto zones = rig.zones(0);
    ASSERT_EQ(zones.size(), 1u);
    EXPECT_EQ(zones[0]->samplePointers[0]->path, rig.file("kept.wav"));
    const auto messages = rig.messages();
    EXPECT_NE(std::find_if(messages.begin(), messages.end(),
                           [](const std::string& m)
                           { return m.find("could not be read") != std::string::npos; }),
              messages.end())
        << ::testing::PrintToString(messages);
    expectFiniteWithinBound(playAll(48), "the kept region");
}

TEST_F(HostileFiles, OpcodesBeyondTheirFieldsImportClampedPlayFiniteAndSave)
{
    struct Case
    {
        const char* name;
        const char* opcodes;
    };
    const Case cases[]{
        {"sustain", "ampeg_sustain=1e308"},
        {"keytrack", "amp_keytrack=1e39 pitch_keytrack=1e39 fil_keytrack=1e39 cutoff=500"},
        {"levels", "volume=1e308 pan=-1e308 amplitude=1e308 tune=1e308 transpose=2147483647"},
        {"envelopes", "ampeg_attack=1e308 ampeg_hold=-1e308 ampeg_decay=1e39 ampeg_release=1e308 "
                      "ampeg_vel2sustain=1e308 ampeg_sustaincc1=1e308"},
        {"filters", "fil_type=lpf_2p cutoff=1e308 resonance=1e308 fil_veltrack=1e308 "
                    "cutoff_oncc1=1e308"},
        {"lfos", "amplfo_depth=1e308 amplfo_freq=1e308 pitchlfo_depth=-1e308 pitchlfo_freq=1e39 "
                 "fillfo_depth=1e308"},
        {"keys", "pitch_keycenter=1e9 lokey=-1e9 hikey=1e9 lovel=-5 hivel=1e9"},
    };
    klvn::test::loading::writeSineWav(rig.file("tone.wav"), 220.0, 48000);
    for (const auto& c : cases)
    {
        clearPart();
        ASSERT_TRUE(importSfz(std::string("<region> sample=tone.wav ") + c.opcodes)) << c.name;
        ASSERT_FALSE(rig.zones(0).empty()) << c.name;
        for (auto* z : rig.zones(0))
        {
            const auto& eg = z->egStorage[0];
            EXPECT_TRUE(eg.sustain >= 0.f && eg.sustain <= 1.f) << c.name << " " << eg.sustain;
            const auto& m = z->mapping;
            EXPECT_TRUE(m.amplitude >= -36.f && m.amplitude <= 36.f) << c.name;
            EXPECT_TRUE(m.rootKey >= 0 && m.rootKey <= 127) << c.name;
            for (const auto& row : z->routingTable.routes)
                EXPECT_TRUE(std::isfinite(row.depth)) << c.name;
        }
        expectFiniteWithinBound(playAll(), c.name);
        expectStateRoundTrip(c.name);
    }
}

TEST_F(HostileFiles, Sf2ModulatorsOfExtremeAmountsPlayFiniteWithinTheBound)
{
    B b;
    b.samples.push_back({"sine", B::sine(240.0, 4000), 1000, 3000, 60, 0});
    // The key number and the velocity, each at the extreme amount towards loud (a negative
    // attenuation) and at the largest amount to pan, cutoff, pitch, vibrato and sustain; one
    // instrument for each sign of the others.
    for (const std::int16_t amount : {std::int16_t{32767}, std::int16_t{-32768}})
    {
        std::vector<B::Mod> mods;
        for (const std::uint16_t source : {sf2Operand(3), sf2Operand(2, false, true, false, 1)})
        {
            mods.push_back({source, 48, -32768});
            for (const std::uint16_t dest : {17, 8, 51, 6, 29})
                mods.push_back({source, dest, amount});
        }
        const auto name = "Extreme " + std::to_string(amount);
        b.instruments.push_back({name, {{{B::gen(sampleModes, 1), B::gen(sampleID, 0)}, mods}}});
        b.presets.push_back(
            {name, {{{B::gen(instrumentGen, static_cast<int>(b.instruments.size()) - 1)}}}});
    }
    const auto file = rig.file("extreme.sf2");
    b.write(file);
    ASSERT_TRUE(rig.run([&] { return sample::importSF2(file, e, -1); }));
    for (const std::int16_t key : {std::int16_t{0}, std::int16_t{60}, std::int16_t{127}})
    {
        rig.call([&] { e.stopAllSounds(); });
        expectFiniteWithinBound(playAll(key), "key " + std::to_string(key));
    }
    expectStateRoundTrip("extreme.sf2");
}

// The file format sums a region's attenuation and what its modulators add, and never attenuates
// by less than nothing: modulators towards loud from velocity, key, a bipolar controller and the
// modulation LFO raise a zone at most to its sample's own level, with no attenuation of its own
// (nothing to raise) or 20 dB of it. The reference plays the sample through the same velocity
// handling with nothing added.
TEST_F(HostileFiles, Sf2AttenuationModulatorsRaiseAZoneNoHigherThanItsSample)
{
    B b;
    b.samples.push_back({"sine", B::sine(240.0, 4000), 1000, 3000, 60, 0});
    const std::vector<B::Mod> reference{{sf2Operand(2), 48, 0}};
    const std::vector<B::Mod> loud{{sf2Operand(2), 48, -32768},
                                   {sf2Operand(3), 48, -32768},
                                   {sf2Operand(3, false, true), 48, -32768},
                                   {sf2Operand(7, true, false, true), 48, 32767}};
    const struct
    {
        const char* name;
        int attenuation;
        int lfoToVolume;
        const std::vector<B::Mod>& mods;
    } instruments[] = {
        {"reference", 0, 0, reference},
        {"loud", 0, 960, loud},
        {"attenuated loud", 200, -960, loud},
    };
    for (const auto& i : instruments)
    {
        b.instruments.push_back(
            {i.name,
             {{{B::gen(sampleModes, 1), B::gen(initialAttenuation, i.attenuation),
                B::gen(modLfoToVolume, i.lfoToVolume), B::gen(sampleID, 0)},
               i.mods}}});
        b.presets.push_back(
            {i.name, {{{B::gen(instrumentGen, static_cast<int>(b.instruments.size()) - 1)}}}});
    }
    const auto file = rig.file("attenuation.sf2");
    b.write(file);
    const auto peakOf = [](const std::vector<float>& audio)
    {
        float peak{0.f};
        for (const float x : audio)
            peak = std::max(peak, std::fabs(x));
        return peak;
    };
    float referencePeak{0.f};
    for (int preset = 0; preset < 3; ++preset)
    {
        clearPart();
        ASSERT_TRUE(rig.run([&] { return sample::importSF2(file, e, preset); }));
        for (const std::int16_t key : {std::int16_t{0}, std::int16_t{60}, std::int16_t{127}})
        {
            rig.call([&] { e.stopAllSounds(); });
            const float peak = peakOf(playAll(key));
            if (preset == 0)
                referencePeak = std::max(referencePeak, peak);
            else
                EXPECT_LE(peak, referencePeak * 1.001f)
                    << instruments[preset].name << " key " << key;
        }
        ASSERT_GT(referencePeak, 0.05f);
    }
}

// The level of an imported SFZ region stays within what the format allows, +6 dB over its sample
// at the most, whatever its volume, pan, key tracking or controllers ask for: the peak of a note
// rendered from a sine whose own peak is -12 dBFS, with every controller and the aftertouch at
// their top, in decibels over that peak (a centred region plays each side 3 dB down).
TEST_F(HostileFiles, SfzLevelsStayWithinTheFormatsRangeOnRenderedNotes)
{
    klvn::test::loading::writeSineWav(rig.file("tone.wav"), 220.0, 48000, 0.25);
    const double samplePeakDb = 20.0 * std::log10(0.25);
    const auto levelOf = [&](const std::string& opcodes, std::int16_t key)
    {
        clearPart();
        EXPECT_TRUE(importSfz("<region> sample=tone.wav loop_mode=loop_continuous "
                              "pitch_keycenter=60 " +
                              opcodes))
            << opcodes;
        rig.part(0).configuration.active = true;
        rig.call(
            [&]
            {
                e.processMIDI1Message(0, 0xB0, 7, 127);
                e.processMIDI1Message(0, 0xD0, 127, 0);
                e.noteOn(0, 0, key, -1, 1.0, 0.f);
            });
        std::vector<float> left, right;
        rig.render(static_cast<int>(24000 / engine::blockSize), &left, &right);
        float peak{0.f};
        for (const auto* channel : {&left, &right})
            for (const float x : *channel)
                peak = std::max(peak, std::fabs(x));
        return 20.0 * std::log10(std::max(peak, 1e-12f)) - samplePeakDb;
    };
    const struct
    {
        const char* opcodes;
        std::int16_t key;
        double level; // over the sample's peak
        double tolerance;
    } cases[] = {
        {"volume=0", 60, -3.0, 0.2},
        {"volume=0 pan=100", 60, 0.0, 0.2},
        {"volume=6", 60, 3.0, 0.2},
        {"volume=6 pan=-100", 60, 6.0, 0.2},
        {"volume=48 pan=-1e308", 60, 6.0, 0.2},
        {"volume=1e308", 60, 3.0, 0.2},
        {"volume=-20", 60, -23.0, 0.2},
        {"volume=-144", 60, -147.0, 20.0},
        {"volume=-1e308", 60, -147.0, 20.0},
        {"amp_keytrack=1", 127, 3.0, 0.2},
        {"amp_keytrack=12 volume=6 pan=100", 127, 6.0, 0.2},
        {"amp_keytrack=1e39 pan=100", 127, 6.0, 0.2},
        // The key track counts over the keys the region plays: one octave here.
        {"amp_keytrack=0.5 lokey=60 hikey=72 volume=-6 pan=100", 72, 0.0, 0.2},
        {"volume_oncc7=48 pan=100", 60, 6.0, 0.2},
        {"volume=6 volume_oncc7=48 volume_chanaft=48 pan=100", 60, 6.0, 0.2},
        {"volume=-20 volume_oncc7=20 pan=100", 60, 0.0, 0.2},
    };
    for (const auto& c : cases)
    {
        const double level = levelOf(c.opcodes, c.key);
        // Up to 0.1 dB more where the sine, five octaves up, peaks between its frames.
        EXPECT_LE(level, 6.1) << c.opcodes << " key " << c.key;
        EXPECT_NEAR(level, c.level, c.tolerance) << c.opcodes << " key " << c.key;
    }
}

// SF2 generators stored past the ranges the format gives them play as the ends of those ranges
// (the SF2 library and the zone's member ranges hold them there; the level is bounded by the
// importer, above): each instrument holding a generator at the extreme renders the same note as
// its twin holding the range's end (a cutoff of 1500 cents, 120 semitones and 99 cents of tune,
// a volume LFO depth of 96 dB, an attack of 8000 timecents, LFO rates of 4500 cents).
TEST_F(HostileFiles, Sf2GeneratorsPastTheirRangesPlayAsTheRangesEnds)
{
    B b;
    b.samples.push_back({"sine", B::sine(240.0, 4000), 1000, 3000, 60, 0});
    const std::uint16_t vibLfoFreq = 24, modLfoFreq = 22, modLfoToPitch = 5;
    const struct
    {
        const char* name;
        std::vector<B::Gen> extreme;
        std::vector<B::Gen> bound;
    } pairs[] = {
        {"cutoff", {B::gen(initialFilterFc, 0)}, {B::gen(initialFilterFc, 1500)}},
        {"tune",
         {B::gen(coarseTune, 32767), B::gen(fineTune, 32767)},
         {B::gen(coarseTune, 120), B::gen(fineTune, 99)}},
        {"volume LFO",
         {B::gen(modLfoToVolume, -32768), B::gen(modLfoFreq, 32767)},
         {B::gen(modLfoToVolume, -960), B::gen(modLfoFreq, 4500)}},
        {"vibrato",
         {B::gen(vibLfoToPitch, 32767), B::gen(vibLfoFreq, 32767)},
         {B::gen(vibLfoToPitch, 12000), B::gen(vibLfoFreq, 4500)}},
        {"pitch LFO", {B::gen(modLfoToPitch, -32768)}, {B::gen(modLfoToPitch, -12000)}},
        {"attack", {B::gen(attackVolEnv, 32767)}, {B::gen(attackVolEnv, 8000)}},
    };
    for (const auto& pair : pairs)
        for (const auto* gens : {&pair.extreme, &pair.bound})
        {
            auto zone = *gens;
            zone.push_back(B::gen(sampleModes, 1));
            zone.push_back(B::gen(sampleID, 0));
            b.instruments.push_back({pair.name, {{zone}}});
            b.presets.push_back(
                {pair.name,
                 {{{B::gen(instrumentGen, static_cast<int>(b.instruments.size()) - 1)}}}});
        }
    const auto file = rig.file("ranges.sf2");
    b.write(file);
    for (std::size_t i = 0; i < std::size(pairs); ++i)
    {
        SCOPED_TRACE(pairs[i].name);
        std::vector<float> audio[2];
        for (int twin = 0; twin < 2; ++twin)
        {
            clearPart();
            const auto preset = static_cast<int>(2 * i) + twin;
            ASSERT_TRUE(rig.run([&] { return sample::importSF2(file, e, preset); }));
            audio[twin] = playAll(60);
        }
        ASSERT_EQ(audio[0].size(), audio[1].size());
        double difference{0.0};
        for (std::size_t k = 0; k < audio[0].size(); ++k)
            difference = std::max(difference, std::fabs(double(audio[0][k]) - audio[1][k]));
        EXPECT_LT(difference, 1e-6);
    }
}

TEST_F(HostileFiles, ImportOfMoreZonesThanTheBoundIsRefusedAndKeepsThePart)
{
    ASSERT_TRUE(importSfz("<region> sample=*sine key=60"));
    ASSERT_EQ(rig.zones(0).size(), 1u);
    auto* kept = rig.zones(0)[0];

    // 100,000 generator regions in 4 MB.
    std::string text;
    for (int i = 0; i < 100000; ++i)
        text += "<region> sample=*sine key=" + std::to_string(i % 128) + "\n";
    rig.client.clear();
    EXPECT_FALSE(importSfz(text));
    const auto messages = rig.messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        import_support::ImportContext::tooManyZonesText()),
              messages.end());
    ASSERT_EQ(rig.zones(0).size(), 1u);
    EXPECT_EQ(rig.zones(0)[0], kept);
}

// Values the engine may hold whatever their origin (an older state, a plug-in edit) never stop
// a state save.
TEST_F(HostileFiles, NonFiniteValuesTheEngineHoldsStillSave)
{
    ASSERT_TRUE(importSfz("<region> sample=*sine"));
    auto& z = *rig.zones(0)[0];
    z.mapping.pan = static_cast<float>(nan);
    z.mapping.amplitude = static_cast<float>(inf);
    z.egStorage[0].sustain = static_cast<float>(-inf);
    z.routingTable.routes[0].depth = static_cast<float>(inf);
    expectStateRoundTrip("non-finite members");
}
} // namespace

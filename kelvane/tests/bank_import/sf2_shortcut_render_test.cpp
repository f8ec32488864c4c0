// The renderer's shortcuts for held voices (the steady voice block, the settled filter that runs
// its kernel alone, the mono filter block on one lane, the filter blocks of four voices in one
// kernel call, held or moving, the coefficient sets shared by voices whose cutoffs glide alike)
// sound exactly as the full path on imported instruments: a bank written here in the shape of a
// General MIDI preset (a filter at a fixed cutoff, a modulation envelope on the cutoff that
// settles at its sustain, an amplitude envelope holding its sustain, a vibrato LFO) and, when
// installed, presets of Debian's General MIDI SoundFonts (piano, strings, organ, drums).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nxa/voice_effects/filter/FiltersPlusPlus.h>

#include "bank_import_support.h"
#include "engine/ZoneBatchRender.h"
#include "import_support/BankImports.h"

namespace
{
using namespace klvn;
using namespace klvn::test::banks;
using B = Sf2Builder;

// SF2 generators beyond the shared list.
enum : std::uint16_t
{
    initialFilterQ = 9,
    modEnvToFilterFc = 11,
    attackModEnv = 26,
    decayModEnv = 28,
    sustainModEnv = 29,
    decayVolEnv = 36,
    sustainVolEnv = 37,
};

// Four presets of one looped tone: a fixed filter, the filter under a modulation envelope that
// reaches its sustain within a quarter second, the same with vibrato, and no filter at all.
Sf2Builder presetShapedBank()
{
    B b;
    // 40 periods of 480 Hz fill the 4000-frame loop exactly.
    b.samples.push_back({"tone", B::sine(480.0, 6000), 1000, 5000, 72, 0});
    const auto zone = [](std::vector<B::Gen> gens)
    {
        std::vector<B::Gen> all{B::range(keyRange, 0, 127), B::gen(sampleModes, 1),
                                B::gen(decayVolEnv, -2400), B::gen(sustainVolEnv, 60)};
        all.insert(all.end(), gens.begin(), gens.end());
        all.push_back(B::gen(sampleID, 0));
        return B::Zone{all};
    };
    b.instruments.push_back(
        {"Fixed", {zone({B::gen(initialFilterFc, 7000), B::gen(initialFilterQ, 60)})}});
    b.instruments.push_back({"Swept",
                             {zone({B::gen(initialFilterFc, 6000), B::gen(modEnvToFilterFc, 2400),
                                    B::gen(attackModEnv, -4800), B::gen(decayModEnv, -2400),
                                    B::gen(sustainModEnv, 500)})}});
    b.instruments.push_back({"Vibrato",
                             {zone({B::gen(initialFilterFc, 6000), B::gen(modEnvToFilterFc, 1200),
                                    B::gen(decayModEnv, -2400), B::gen(vibLfoToPitch, 30)})}});
    b.instruments.push_back({"Plain", {zone({})}});
    for (int i = 0; i < 4; ++i)
        b.presets.push_back({"P" + std::to_string(i), {{{B::gen(instrumentGen, i)}}}});
    return b;
}

struct Shortcuts
{
    explicit Shortcuts(bool on)
    {
        voice::Voice::steadyBlocksAllowed = on;
        nxa::voice_effects::filter::settledFilterBlocksAllowed = on;
        nxa::voice_effects::filter::laneFilterBlocksAllowed = on;
        engine::ZoneBatchRender::batchesAllowed = on;
        nxa::voice_effects::filter::sharedFilterDesignsAllowed = on;
        nxa::voice_effects::filter::deferredFilterDesignsAllowed = on;
    }
    ~Shortcuts()
    {
        voice::Voice::steadyBlocksAllowed = true;
        nxa::voice_effects::filter::settledFilterBlocksAllowed = true;
        nxa::voice_effects::filter::laneFilterBlocksAllowed = true;
        engine::ZoneBatchRender::batchesAllowed = true;
        nxa::voice_effects::filter::sharedFilterDesignsAllowed = true;
        nxa::voice_effects::filter::deferredFilterDesignsAllowed = true;
    }
};

// Preset `preset` of `bank` with keys 43, 60 and 79 struck through the engine's MIDI input at
// velocity 100, held for `blocks` blocks, released and rendered 200 blocks more: the main bus's
// left and right in turn.
std::vector<float> renderPreset(const std::filesystem::path& bank, int preset, bool shortcuts,
                                int blocks)
{
    Shortcuts scope(shortcuts);
    ImportRig rig;
    EXPECT_TRUE(rig.run([&] { return sample::importSF2(bank, rig.e, preset); }));
    const int keys[] = {43, 60, 79};
    rig.call(
        [&]
        {
            for (const int key : keys)
                rig.e.processMIDI1Message(0, 0x90, static_cast<std::uint8_t>(key), 100);
        });
    std::vector<float> left, right;
    rig.render(blocks, &left, &right);
    rig.call(
        [&]
        {
            for (const int key : keys)
                rig.e.processMIDI1Message(0, 0x80, static_cast<std::uint8_t>(key), 0);
        });
    rig.render(200, &left, &right);
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

// The first sample where the renders differ, or -1.
long firstDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return static_cast<long>(i);
    return -1;
}

void expectShortcutsSoundAsTheFullPath(const std::filesystem::path& bank, int preset,
                                       const std::string& what, int blocks)
{
    const auto full = renderPreset(bank, preset, false, blocks);
    const auto quick = renderPreset(bank, preset, true, blocks);
    ASSERT_GT(klvn::test::rms(full), 1e-4) << what << " is silent";
    EXPECT_EQ(firstDifference(full, quick), -1) << what;
}

// Preset `preset` of `bank` with `keys` struck together at velocity 100 and released one after
// another, key k after 40 + 23 k blocks, then 300 blocks more: voices release, their filters
// glide again and they end while the others of their batch go on. The main bus's left and
// right in turn, with the filter batches on or off (every other shortcut on).
std::vector<float> renderStaggeredReleases(const std::filesystem::path& bank, int preset,
                                           const std::vector<int>& keys, bool batches)
{
    Shortcuts scope(true);
    engine::ZoneBatchRender::batchesAllowed = batches;
    ImportRig rig;
    EXPECT_TRUE(rig.run([&] { return sample::importSF2(bank, rig.e, preset); }));
    rig.call(
        [&]
        {
            for (const int key : keys)
                rig.e.processMIDI1Message(0, 0x90, static_cast<std::uint8_t>(key), 100);
        });
    std::vector<float> left, right;
    rig.render(40, &left, &right);
    for (const int key : keys)
    {
        rig.call([&] { rig.e.processMIDI1Message(0, 0x80, static_cast<std::uint8_t>(key), 0); });
        rig.render(23, &left, &right);
    }
    rig.render(300, &left, &right);
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

void expectBatchesSoundAsEachVoiceAlone(const std::filesystem::path& bank, int preset,
                                        const std::vector<int>& keys, const std::string& what)
{
    const auto alone = renderStaggeredReleases(bank, preset, keys, false);
    const auto batched = renderStaggeredReleases(bank, preset, keys, true);
    ASSERT_GT(klvn::test::rms(alone), 1e-4) << what << " is silent";
    EXPECT_EQ(firstDifference(alone, batched), -1) << what;
}

// `check` on the piano (0:0) and the drum kit (128:0) of each installed General MIDI
// SoundFont: the bank, the preset's index and what to call it.
void forEachGeneralMidiPianoAndKit(
    const std::function<void(const std::filesystem::path&, int, const std::string&)>& check)
{
    for (const auto& bank : installedGeneralMidiBanks())
    {
        const auto index = presetIndices(bank);
        for (const auto& [program, name] :
             std::map<std::pair<int, int>, std::string>{{{0, 0}, "piano"}, {{128, 0}, "drums"}})
        {
            const auto found = index.find(program);
            ASSERT_NE(found, index.end()) << name;
            check(bank, found->second, bank.filename().string() + " " + name);
        }
    }
}

TEST(Sf2ShortcutRender, FilterBatchesSoundAsEachVoiceAloneAsVoicesLeaveThem)
{
    ImportRig files;
    const auto bank = files.file("shaped.sf2");
    presetShapedBank().write(bank);
    // Eleven voices of one zone: two full batches and one of three, which lose a voice at
    // every release.
    const std::vector<int> keys{40, 44, 47, 51, 55, 58, 62, 66, 69, 73, 77};
    for (const int preset : {1, 2})
        expectBatchesSoundAsEachVoiceAlone(bank, preset, keys, "preset " + std::to_string(preset));
    // The piano's and the kit's voices spread over many zones, whose batches cross them.
    forEachGeneralMidiPianoAndKit(
        [](const std::filesystem::path& bank, int preset, const std::string& what)
        {
            expectBatchesSoundAsEachVoiceAlone(
                bank, preset, {36, 38, 42, 45, 46, 49, 51, 60, 64, 67, 72, 81, 89}, what);
        });
}

// Preset `preset` of `bank` with the first `count` of six keys struck and held until their
// filters settle and their voices hold steady, then the sixth struck (its attack's filter runs
// beside the held ones), the first released (it leaves the held voices) and, later, every key:
// the main bus's left and right in turn, with the filter batches on or off (every other
// shortcut on).
std::vector<float> renderHeldVoicesJoinedAndLeft(const std::filesystem::path& bank, int preset,
                                                 int count, bool batches)
{
    Shortcuts scope(true);
    engine::ZoneBatchRender::batchesAllowed = batches;
    ImportRig rig;
    EXPECT_TRUE(rig.run([&] { return sample::importSF2(bank, rig.e, preset); }));
    const int keys[] = {43, 50, 57, 64, 71, 78};
    const auto send = [&](int status, int key)
    {
        rig.call(
            [&]
            {
                rig.e.processMIDI1Message(0, static_cast<std::uint8_t>(status),
                                          static_cast<std::uint8_t>(key), status == 0x90 ? 100 : 0);
            });
    };
    for (int k = 0; k < count; ++k)
        send(0x90, keys[k]);
    std::vector<float> left, right;
    rig.render(3000, &left, &right);
    send(0x90, keys[5]);
    rig.render(400, &left, &right);
    send(0x80, keys[0]);
    rig.render(400, &left, &right);
    for (int k = 1; k < count; ++k)
        send(0x80, keys[k]);
    send(0x80, keys[5]);
    rig.render(300, &left, &right);
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

TEST(Sf2ShortcutRender, HeldVoicesInFilterBatchesSoundAsEachVoiceAlone)
{
    ImportRig files;
    const auto bank = files.file("shaped.sf2");
    presetShapedBank().write(bank);
    // Held batches of one to five voices, with a voice joining and one leaving: the fixed
    // filter, and the swept one once its envelope holds its sustain.
    for (const int preset : {0, 1})
        for (int count = 1; count <= 5; ++count)
        {
            const auto alone = renderHeldVoicesJoinedAndLeft(bank, preset, count, false);
            const auto batched = renderHeldVoicesJoinedAndLeft(bank, preset, count, true);
            ASSERT_GT(klvn::test::rms(alone), 1e-4) << "preset " << preset << " is silent";
            EXPECT_EQ(firstDifference(alone, batched), -1)
                << "preset " << preset << ", " << count << " held";
        }
    // The organ's held voices, whose tremolo moves their level in every steady block, and the
    // strings', over many zones.
    for (const auto& generalMidi : installedGeneralMidiBanks())
    {
        const auto index = presetIndices(generalMidi);
        for (const auto& [program, name] :
             std::map<std::pair<int, int>, std::string>{{{0, 16}, "organ"}, {{0, 48}, "strings"}})
        {
            const auto found = index.find(program);
            ASSERT_NE(found, index.end()) << name;
            const auto what = generalMidi.filename().string() + " " + name;
            const auto alone = renderHeldVoicesJoinedAndLeft(generalMidi, found->second, 5, false);
            const auto batched = renderHeldVoicesJoinedAndLeft(generalMidi, found->second, 5, true);
            EXPECT_EQ(firstDifference(alone, batched), -1) << what;
        }
    }
}

// Preset `preset` of `bank` played so that voices' cutoffs glide alike and apart: three keys
// struck together, two more later and one at a softer velocity (its cutoff lower), then, while
// all are held, the filter's cutoff and later its resonance edited on every zone, a release of
// one key, the sample rate changed and two keys struck at the new rate, and every key
// released. The main bus's left and right in turn, every shortcut on, the voices' shared
// coefficient sets on or off and, with them on, the designs of the lanes that glide apart (and,
// in a pass that takes its sets seldom, of every lane) left to the batch's run or worked out at
// once.
std::vector<float> renderGlidesAlikeAndApart(const std::filesystem::path& bank, int preset,
                                             bool shared, bool deferred)
{
    Shortcuts scope(true);
    nxa::voice_effects::filter::sharedFilterDesignsAllowed = shared;
    nxa::voice_effects::filter::deferredFilterDesignsAllowed = deferred;
    ImportRig rig;
    EXPECT_TRUE(rig.run([&] { return sample::importSF2(bank, rig.e, preset); }));
    std::vector<float> left, right;
    const auto strike = [&](std::initializer_list<int> keys, int velocity)
    {
        rig.call(
            [&]
            {
                for (const int key : keys)
                    rig.e.processMIDI1Message(0, 0x90, static_cast<std::uint8_t>(key),
                                              static_cast<std::uint8_t>(velocity));
            });
    };
    const auto release = [&](std::initializer_list<int> keys)
    {
        rig.call(
            [&]
            {
                for (const int key : keys)
                    rig.e.processMIDI1Message(0, 0x80, static_cast<std::uint8_t>(key), 0);
            });
    };
    const auto editFilters = [&](int param, float by)
    {
        rig.call(
            [&]
            {
                for (auto* z : rig.zones(0))
                    z->processorStorage[0].floatParams[static_cast<std::size_t>(param)] += by;
                rig.e.markTreeChanged();
            });
    };
    strike({43, 60, 79}, 100);
    rig.render(30, &left, &right);
    strike({48, 67}, 100);
    strike({55}, 40);
    rig.render(30, &left, &right);
    editFilters(0, -7.f);
    rig.render(30, &left, &right);
    editFilters(2, 0.2f);
    rig.render(20, &left, &right);
    release({60});
    rig.render(20, &left, &right);
    rig.call([&] { rig.e.setSampleRate(44100.0); });
    strike({50, 62}, 90);
    rig.render(60, &left, &right);
    release({43, 48, 50, 55, 62, 67, 79});
    rig.render(200, &left, &right);
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

TEST(Sf2ShortcutRender, VoicesSharingCoefficientSetsSoundAsEachDesigningItsOwn)
{
    ImportRig files;
    const auto bank = files.file("shaped.sf2");
    presetShapedBank().write(bank);
    // Against each voice designing its own set at once: the sets shared with every design at
    // once, and shared with the designs of the lanes that glide apart left to the batch's run.
    const auto expectAllAsOwn =
        [&](const std::filesystem::path& bank, int preset, const std::string& what)
    {
        const auto own = renderGlidesAlikeAndApart(bank, preset, false, false);
        ASSERT_GT(klvn::test::rms(own), 1e-4) << what << " is silent";
        for (const bool deferred : {false, true})
            EXPECT_EQ(firstDifference(own, renderGlidesAlikeAndApart(bank, preset, true, deferred)),
                      -1)
                << what << (deferred ? ", deferred" : ", at once");
    };
    // The swept filters, and the swept filters under vibrato.
    for (const int preset : {1, 2})
        expectAllAsOwn(bank, preset, "preset " + std::to_string(preset));
    // The piano's and the kit's voices, over many zones.
    forEachGeneralMidiPianoAndKit(expectAllAsOwn);
}

TEST(Sf2ShortcutRender, PresetShapedVoicesSoundAsThroughTheFullPath)
{
    ImportRig files;
    const auto bank = files.file("shaped.sf2");
    presetShapedBank().write(bank);
    for (int preset = 0; preset < 4; ++preset)
        expectShortcutsSoundAsTheFullPath(bank, preset, "preset " + std::to_string(preset), 3000);
}

TEST(Sf2ShortcutRender, GeneralMidiPresetsSoundAsThroughTheFullPath)
{
    const auto banks = installedGeneralMidiBanks();
    if (banks.empty())
        GTEST_SKIP() << "no General MIDI SoundFont is installed";
    for (const auto& bank : banks)
    {
        const auto index = presetIndices(bank);
        for (const auto& [program, name] : std::map<std::pair<int, int>, std::string>{
                 {{0, 0}, "piano"}, {{0, 48}, "strings"}, {{0, 16}, "organ"}, {{128, 0}, "drums"}})
        {
            const auto found = index.find(program);
            ASSERT_NE(found, index.end()) << name;
            expectShortcutsSoundAsTheFullPath(bank, found->second,
                                              bank.filename().string() + " " + name, 4500);
        }
    }
}
} // namespace

// Playing imported General MIDI presets allocates nothing and takes no lock on the audio thread:
// the speed benchmark's cases (64 piano, string and organ notes held, 64 drum notes struck again
// and again, a dense run of short piano notes), from their first note-on to the end of their
// releases, on each of Debian's General MIDI SoundFonts that is installed.
#include <gtest/gtest.h>

#include "../support/audio_allocation_counter.h"

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bank_import_support.h"
#include "import_support/BankImports.h"

namespace
{
using namespace klvn;
using namespace klvn::test::banks;

constexpr int blocksPerSecond{48000 / engine::blockSize};

// A note event at a block: channel, key, velocity (0 releases).
struct NoteEvent
{
    int block;
    std::uint8_t channel;
    std::uint8_t key;
    std::uint8_t velocity;
};

// 64 keys over 36..99 struck at once on channel 1 and released after a second.
std::vector<NoteEvent> heldNotes()
{
    std::vector<NoteEvent> events;
    for (int n = 0; n < 64; ++n)
        events.push_back({0, 0, static_cast<std::uint8_t>(36 + n), 100});
    for (int n = 0; n < 64; ++n)
        events.push_back({blocksPerSecond, 0, static_cast<std::uint8_t>(36 + n), 0});
    return events;
}

// The 47 General MIDI drum keys and 17 of them again, on channel 10, each struck every half
// second from its own offset for a second and a half, lasting a fifth of a second.
std::vector<NoteEvent> drumNotes()
{
    std::vector<NoteEvent> events;
    const int period = blocksPerSecond / 2;
    for (int n = 0; n < 64; ++n)
    {
        const auto key = static_cast<std::uint8_t>(35 + n % 47);
        for (int start = period * n / 64; start + period / 2 < 3 * period; start += period)
        {
            events.push_back({start, 9, key, 100});
            events.push_back({start + blocksPerSecond / 5, 9, key, 0});
        }
    }
    return events;
}

// Four piano notes every twelfth of a second for a second and a half, each held a quarter to
// one second, keys and velocities spread over the keyboard.
std::vector<NoteEvent> denseNotes()
{
    std::vector<NoteEvent> events;
    const int step = blocksPerSecond / 12;
    for (int t = 0, n = 0; t < 18; ++t)
        for (int k = 0; k < 4; ++k, ++n)
        {
            const auto key = static_cast<std::uint8_t>(36 + (n * 37) % 61);
            const int length = blocksPerSecond / 4 + (n * 53) % (3 * blocksPerSecond / 4);
            events.push_back({t * step, 0, key, static_cast<std::uint8_t>(50 + (n * 29) % 66)});
            events.push_back({t * step + length, 0, key, 0});
        }
    return events;
}

TEST(Sf2AudioAllocation, GeneralMidiCasesAllocateNothingOnTheAudioThread)
{
    struct Case
    {
        const char* name;
        std::pair<int, int> program;
        int channel; // the part listens here
        std::function<std::vector<NoteEvent>()> notes;
    };
    const Case cases[] = {{"piano", {0, 0}, 0, heldNotes},
                          {"strings", {0, 48}, 0, heldNotes},
                          {"organ", {0, 16}, 0, heldNotes},
                          {"drums", {128, 0}, 9, drumNotes},
                          {"dense", {0, 0}, 0, denseNotes}};
    const auto banks = installedGeneralMidiBanks();
    if (banks.empty())
        GTEST_SKIP() << "no General MIDI SoundFont is installed";
    for (const auto& bank : banks)
    {
        const auto index = presetIndices(bank);
        for (const auto& c : cases)
        {
            const auto what = bank.filename().string() + " " + c.name;
            const auto found = index.find(c.program);
            ASSERT_NE(found, index.end()) << what;
            ImportRig rig;
            ASSERT_TRUE(rig.run([&] { return sample::importSF2(bank, rig.e, found->second); }))
                << what;
            rig.part(0).configuration.channel = static_cast<std::int16_t>(c.channel);
            auto events = c.notes();
            int last{0};
            for (const auto& n : events)
                last = std::max(last, n.block);
            const int blocks = last + 2 * blocksPerSecond; // and the releases
            std::size_t next{0};
            std::stable_sort(events.begin(), events.end(),
                             [](const NoteEvent& a, const NoteEvent& b)
                             { return a.block < b.block; });
            int peakVoices{0};
            test::audioAllocations = 0;
            test::audioLocks = 0;
            for (int b = 0; b < blocks; ++b)
            {
                test::AudioScope audio;
                for (; next < events.size() && events[next].block == b; ++next)
                {
                    const auto& n = events[next];
                    rig.e.processMIDI1Message(
                        0, static_cast<std::uint8_t>((n.velocity ? 0x90 : 0x80) | n.channel), n.key,
                        n.velocity);
                }
                rig.e.processAudio();
                peakVoices = std::max(peakVoices, rig.e.activeVoiceCount.load());
            }
            EXPECT_GE(peakVoices, 16) << what << ": the notes do not sound";
            EXPECT_EQ(test::audioAllocations.load(), 0) << what;
            EXPECT_EQ(test::audioLocks.load(), 0) << what;
        }
    }
}
} // namespace

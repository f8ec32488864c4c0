// Note and MIDI traffic through the voice manager allocates and locks nothing once it is built:
// the audio-thread counter watches a long burst of notes, pedals, bends, steals and voice ends.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>

#include "../support/audio_allocation_counter.h"
#include "nxa/voicemanager/VoiceManager.h"

namespace
{
struct QuietVoice
{
    bool live{false};
    std::int16_t key{0};
    bool gated{false};
};
struct QuietConfig
{
    using voice_t = QuietVoice;
    static constexpr std::size_t maxVoiceCount{512};
};

// Starts voices from a fixed pool and ends them at once when they are released or faded, so the
// manager's slots churn through the voice-end callback while its loops run.
struct QuietResponder
{
    std::array<QuietVoice, 512> pool{};
    std::function<void(QuietVoice*)> ended;
    std::uint64_t groupFor[128]{};
    int zonesPerNote{1};
    /// When set, every note finds one zone in each of these groups instead.
    std::array<std::uint64_t, 64> everyGroup{};
    int everyGroupCount{0};

    void setVoiceEndCallback(std::function<void(QuietVoice*)> cb) { ended = std::move(cb); }
    void end(QuietVoice* v)
    {
        if (v->live)
        {
            v->live = false;
            ended(v);
        }
    }
    std::int32_t openNoteZoneSearch(std::uint64_t* groups, std::int16_t, std::int16_t,
                                    std::int16_t key, std::int32_t, float)
    {
        if (everyGroupCount > 0)
        {
            for (int i = 0; i < everyGroupCount; ++i)
                groups[i] = everyGroup[static_cast<std::size_t>(i)];
            return everyGroupCount;
        }
        for (int i = 0; i < zonesPerNote; ++i)
            groups[i] = groupFor[key & 127];
        return zonesPerNote;
    }
    std::int32_t startVoicesForZones(std::int32_t count,
                                     const nxa::voicemanager::VoiceInitInstruction* in,
                                     QuietVoice** out, std::int16_t, std::int16_t, std::int16_t key,
                                     std::int32_t, float)
    {
        std::int32_t started = 0;
        for (std::int32_t i = 0; i < count; ++i)
        {
            if (in[i].skip)
                continue;
            for (auto& v : pool)
                if (!v.live)
                {
                    v = {true, key, true};
                    out[i] = &v;
                    ++started;
                    break;
                }
        }
        return started;
    }
    void closeNoteZoneSearch(std::int16_t, std::int16_t, std::int16_t, std::int32_t, float) {}
    void gateOffVoice(QuietVoice* v, float)
    {
        v->gated = false;
        if (v->key % 3 == 0)
            end(v);
    }
    void fadeOutVoice(QuietVoice* v) { end(v); }
    void fillVoiceStartRecord(nxa::voicemanager::VoiceInitInfo& out, QuietVoice* v)
    {
        out = {static_cast<std::uint8_t>(v->key), static_cast<float>(v->key), v->gated};
    }
    void setVoiceKeyPitch(QuietVoice* v, std::int16_t, std::int16_t, std::int16_t key)
    {
        v->key = key;
    }
    void restartVoiceOnKey(QuietVoice* v, std::int16_t, std::int16_t, std::int16_t key)
    {
        v->key = key;
        v->gated = true;
    }
    void setVoicePolyPressure(QuietVoice*, std::int8_t) {}
    void setVoiceMemberPressure(QuietVoice*, std::int8_t) {}
    void setVoiceMemberTimbre(QuietVoice*, std::int8_t) {}
    void setVoiceMemberPitchBend(QuietVoice*, std::int16_t) {}
    void setVoiceNoteExpression(QuietVoice*, std::int32_t, double) {}
};
struct QuietMono
{
    void applyChannelPitchBend(std::int16_t, std::int16_t) {}
    void applyChannelController(std::int16_t, std::int16_t, std::int16_t) {}
    void applyChannelPressure(std::int16_t, std::int16_t) {}
};
using QuietManager = nxa::voicemanager::VoiceManager<QuietConfig, QuietResponder, QuietMono>;
} // namespace

TEST(VoiceManagerAllocation, NotesPedalsMIDIAndStealsAllocateNothing)
{
    auto responder = std::make_unique<QuietResponder>();
    QuietMono mono;
    auto vm = std::make_unique<QuietManager>(*responder, mono);
    // Keys fall into five groups: a part with a limit of 8 over two poly groups, a mono group,
    // a legato group and the default group.
    constexpr std::uint64_t part{50}, polyA{51}, polyB{52}, monoG{53}, legatoG{54};
    vm->ensurePolyphonyGroup(part).limit = 8;
    ASSERT_TRUE(vm->setPolyphonyGroupParent(polyA, static_cast<std::int64_t>(part)));
    ASSERT_TRUE(vm->setPolyphonyGroupParent(polyB, static_cast<std::int64_t>(part)));
    ASSERT_TRUE(vm->setPolyphonyGroupPlayMode(monoG, 1, 5));
    ASSERT_TRUE(vm->setPolyphonyGroupPlayMode(legatoG, 1, 6));
    vm->ensurePolyphonyGroup(0);
    const std::uint64_t byRange[] = {polyA, polyB, monoG, legatoG, 0};
    for (int k = 0; k < 128; ++k)
        responder->groupFor[k] = byRange[k * 5 / 128];

    std::uint32_t seed{7};
    const auto next = [&seed](std::uint32_t n)
    {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };

    klvn::test::audioAllocations = 0;
    klvn::test::audioLocks = 0;
    klvn::test::onAudioThread = true;
    for (int i = 0; i < 20000; ++i)
    {
        const auto port = static_cast<std::int16_t>(next(8)); // ports 1..7 first seen here
        const auto channel = static_cast<std::int16_t>(next(16));
        const auto key = static_cast<std::int16_t>(next(128));
        const auto noteId = static_cast<std::int32_t>(next(4)) - 1;
        switch (next(10))
        {
        case 0:
        case 1:
        case 2:
            responder->zonesPerNote = next(40) == 0 ? 512 : 1 + static_cast<int>(next(3));
            vm->handleNoteOn(port, channel, key, noteId, 0.7f);
            break;
        case 3:
        case 4:
        case 5:
            vm->handleNoteOff(port, channel, key, noteId, 0.2f);
            break;
        case 6:
            vm->handleMIDI1Message(port, static_cast<std::uint8_t>(0xB0 | channel), 64,
                                   next(2) ? 127 : 0);
            break;
        case 7:
            vm->handleMIDI1Message(port, static_cast<std::uint8_t>(0xE0 | channel),
                                   static_cast<std::uint8_t>(next(128)),
                                   static_cast<std::uint8_t>(next(128)));
            break;
        case 8:
            vm->midiMode = static_cast<std::int32_t>(next(2));
            vm->handleMIDI1Message(port, static_cast<std::uint8_t>(0xB0 | channel),
                                   static_cast<std::uint8_t>(next(128)),
                                   static_cast<std::uint8_t>(next(128)));
            break;
        default:
            vm->handleMIDI1Message(port, static_cast<std::uint8_t>(0xD0 | channel),
                                   static_cast<std::uint8_t>(next(128)), 0);
            vm->routeNoteExpression(port, channel, key, noteId, 2, 0.5);
            break;
        }
    }
    klvn::test::onAudioThread = false;

    EXPECT_EQ(klvn::test::audioAllocations.load(), 0);
    EXPECT_EQ(klvn::test::audioLocks.load(), 0);
    // The book still balances: every occupied slot holds a live voice.
    int live = 0;
    for (const auto& v : responder->pool)
        live += v.live ? 1 : 0;
    EXPECT_EQ(vm->totalVoiceCount, live);
}

// A key pressed into more polyphony groups than its record holds inline: the further groups'
// records go to the table's fixed overflow store, so the presses allocate nothing and every mono
// group still returns to the held key when the later key is released.
TEST(VoiceManagerAllocation, KeysInManyGroupsKeepTheirRecordsWithoutAllocating)
{
    for (const int groups : {3, 12, 64})
    {
        SCOPED_TRACE(groups);
        auto responder = std::make_unique<QuietResponder>();
        QuietMono mono;
        auto vm = std::make_unique<QuietManager>(*responder, mono);
        constexpr std::int64_t continueOnHeldKeyPickLatest{5};
        for (int g = 0; g < groups; ++g)
        {
            const auto id = static_cast<std::uint64_t>(100 + g);
            ASSERT_TRUE(vm->setPolyphonyGroupPlayMode(id, 1, continueOnHeldKeyPickLatest));
            responder->everyGroup[static_cast<std::size_t>(g)] = id;
        }
        responder->everyGroupCount = groups;

        const auto gatedOn = [&](std::int16_t key)
        {
            int n = 0;
            for (const auto& v : responder->pool)
                n += v.live && v.gated && v.key == key ? 1 : 0;
            return n;
        };
        klvn::test::audioAllocations = 0;
        klvn::test::audioLocks = 0;
        klvn::test::onAudioThread = true;
        // Keys 61 and 62 on two channels, each pressed, then the later released, many times.
        for (int round = 0; round < 50; ++round)
        {
            const auto channel = static_cast<std::int16_t>(round % 2);
            vm->handleNoteOn(0, channel, 61, -1, 0.8f);
            vm->handleNoteOn(0, channel, 62, -1, 0.8f);
            EXPECT_EQ(gatedOn(62), groups);
            vm->handleNoteOff(0, channel, 62, -1, 0.f);
            // Every mono group went back to the key still held.
            EXPECT_EQ(gatedOn(61), groups);
            vm->handleNoteOff(0, channel, 61, -1, 0.f);
        }
        klvn::test::onAudioThread = false;
        EXPECT_EQ(klvn::test::audioAllocations.load(), 0);
        EXPECT_EQ(klvn::test::audioLocks.load(), 0);
    }
}

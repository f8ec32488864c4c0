// Notes the editor plays and its panic, carried out by an engine that renders: the note message
// plays on the selected part's channel (an omni part's notes on channel 0) and the stop message
// cuts every voice within its short fade or lets each ring out through its release, measured on
// the main bus.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <tao/json/value.hpp>

#include "../engine/render_test_support.h"
#include "messaging/ClientSend.h"
#include "client/ClientMessageDispatch.h"
#include "protocol/ClientToEngineMessageId.h"
#include "selection/SelectionManager.h"
#include "engine/EngineVoices.h"

namespace
{
using namespace klvn;
using Id = messaging::client::ClientToEngineMessageId;

// Parts whose zones hold a 440 Hz sine over every key, with the editor's messages dispatched as
// the serialization thread does (no process call runs, so each audio half runs at once).
struct EditorNotesRig : test::RenderRig
{
    engine::Zone& zoneIn(int part, std::int16_t channel)
    {
        auto& p = *e.patch->parts[static_cast<std::size_t>(part)];
        p.configuration.active = true;
        p.configuration.channel = channel;
        auto group = std::make_unique<engine::Group>();
        auto& g = *group;
        p.addGroup(std::move(group));
        g.rebuildTriggers(p.roundRobin);
        auto& z = addZoneTo(g, test::makeSine(440.0, 0.5f, 1, 8.0));
        z.mapping.rootKey = 69;
        z.mapping.keyboardRange = {0, 127, 0, 0};
        z.mapping.velocityRange = {0, 127, 0, 0};
        e.onPartConfigurationUpdated();
        e.markTreeChanged();
        return z;
    }
    void send(Id id, const tao::json::value& payload)
    {
        std::lock_guard guard(e.engineMutex);
        messaging::client::dispatchClientMessage(
            messaging::client::encodeEnvelope(static_cast<std::int32_t>(id), payload), e,
            *e.messageController);
    }
    void play(int key, bool on)
    {
        send(Id::ProcessMidiFromGui, tao::json::value::array({key, 0.8, on}));
    }
    std::vector<voice::Voice*> soundingIn(const engine::Zone& z) const
    {
        std::vector<voice::Voice*> out;
        for (auto* v : e.playback->voices)
            if (v && v->isVoiceAssigned && v->isVoicePlaying && v->zone == &z)
                out.push_back(v);
        return out;
    }
    /// The main bus's left channel over the next `seconds`.
    std::vector<float> listen(double seconds)
    {
        std::vector<float> out;
        render(static_cast<int>(seconds * 48000.0) / engine::blockSize, &out);
        return out;
    }
};

double rmsBetween(const std::vector<float>& x, double from, double to)
{
    const std::vector<float> part(x.begin() + static_cast<std::ptrdiff_t>(from * 48000),
                                  x.begin() + static_cast<std::ptrdiff_t>(to * 48000));
    return test::rms(part);
}

// The selected part's channel carries the note; an omni part's note goes out on channel 0, so a
// part on channel 0 answers it too and one on channel 1 does not. With no part selected nothing
// plays.
TEST(EditorNotes, ANoteReachesTheChannelOfTheSelectedPart)
{
    struct Case
    {
        const char* what;
        std::int16_t selectedChannel;
        std::int16_t otherChannel;
        std::int16_t heardOn;
        bool otherSounds;
    };
    for (const auto& c :
         {Case{"channel 6", 5, 0, 5, false}, Case{"channel 1", 0, 1, 0, false},
          Case{"omni", -1, 0, 0, true}, Case{"omni beside channel 2", -1, 1, 0, false}})
    {
        SCOPED_TRACE(c.what);
        EditorNotesRig r;
        auto& selected = r.zoneIn(0, c.selectedChannel);
        auto& other = r.zoneIn(1, c.otherChannel);
        r.e.selectionManager->selectedPart = 0;
        r.play(69, true);
        const auto voices = r.soundingIn(selected);
        ASSERT_EQ(voices.size(), 1u);
        EXPECT_EQ(voices[0]->channel, c.heardOn);
        EXPECT_EQ(r.soundingIn(other).size(), c.otherSounds ? 1u : 0u);
        EXPECT_GT(rmsBetween(r.listen(0.1), 0.05, 0.1), 0.05);
        r.play(69, false);
        ASSERT_EQ(r.soundingIn(selected).size(), 1u);
        EXPECT_FALSE(r.soundingIn(selected)[0]->isGated) << "the same channel's note-off";
    }
    EditorNotesRig none;
    auto& z = none.zoneIn(0, -1);
    none.e.selectionManager->selectedPart = -1;
    none.play(69, true);
    EXPECT_TRUE(none.soundingIn(z).empty());
}

// "Stop all Sounds" (true) silences two held notes within the short fade; "Release all Voices"
// (false) lets them ring on into their release and end there, and a later note-off for their
// keys starts nothing further.
TEST(EditorNotes, StoppingCutsEveryVoiceAndReleasingLetsEachRingOut)
{
    for (const bool cut : {true, false})
    {
        SCOPED_TRACE(cut ? "cut" : "release");
        EditorNotesRig r;
        auto& z = r.zoneIn(0, -1);
        r.e.selectionManager->selectedPart = 0;
        r.play(69, true);
        r.play(76, true);
        const double held = rmsBetween(r.listen(0.2), 0.1, 0.2);
        ASSERT_GT(held, 0.05);
        ASSERT_EQ(r.soundingIn(z).size(), 2u);

        r.send(Id::StopSounds, cut);
        const auto after = r.listen(3.0);
        if (cut)
        {
            EXPECT_LT(rmsBetween(after, 0.02, 0.1), 1e-4 * held);
        }
        else
        {
            EXPECT_GT(rmsBetween(after, 0.02, 0.1), 0.1 * held) << "still ringing";
            EXPECT_LT(rmsBetween(after, 0.02, 0.1), 0.99 * held) << "in its release";
            EXPECT_LT(rmsBetween(after, 2.8, 3.0), 1e-4 * held) << "ended by the release";
        }
        EXPECT_TRUE(r.soundingIn(z).empty());
        r.play(69, false);
        r.play(76, false);
        EXPECT_TRUE(r.soundingIn(z).empty());
        EXPECT_LT(rmsBetween(r.listen(0.1), 0.0, 0.1), 1e-4 * held);
    }
}
} // namespace

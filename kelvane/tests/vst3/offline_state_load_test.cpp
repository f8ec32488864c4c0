// A bounce through the plug-in's VST3 entry: with the host in the offline process mode, the
// process call after a state load plays the loaded instrument's notes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "PluginModule.h"

#include "../support/sine_instruments.h"

namespace offline_state_load_test
{
TEST(KelvaneVst3Offline, TheCallAfterAStateLoadPlaysTheLoadedInstrument)
{
    const klvn::test::QuietInstruments instruments;
    const auto bytes = [](const std::string& s)
    { return std::vector<std::uint8_t>(s.begin(), s.end()); };
    auto module = plugin_host::openPluginModule(KELVANE_VST3_BUNDLE);
    auto instance = module->create("");
    instance->setOffline(true);
    instance->loadState(bytes(instruments.low));
    constexpr std::uint32_t frames{4096};
    instance->activate(48000.0, frames);

    // Every bus rendered into buffers of its own; one call of `frames` with a note on key 60 at
    // its first frame, its main left channel returned.
    const auto ports = instance->audioOutputs();
    std::vector<std::vector<std::vector<float>>> storage(ports.size());
    plugin_host::OutputBuffers outputs;
    for (std::size_t p = 0; p < ports.size(); ++p)
    {
        storage[p].assign(ports[p].channelCount, std::vector<float>(frames));
        outputs.ports.emplace_back();
        for (auto& channel : storage[p])
            outputs.ports.back().push_back(channel.data());
    }
    const auto noteCall = [&]
    {
        plugin_host::InputEvent on;
        on.kind = plugin_host::InputEvent::Kind::NoteOn;
        on.key = 60;
        on.velocity = 0.8;
        instance->process({on}, frames, outputs);
        return storage[0][0];
    };
    EXPECT_NEAR(klvn::test::sineFrequency(noteCall(), 512, frames), 220.0, 2.0);

    for (int load = 0; load < 6; ++load)
    {
        const bool high = load % 2 == 0;
        instance->loadState(bytes(high ? instruments.high : instruments.low));
        const auto left = noteCall();
        EXPECT_GT(klvn::test::rmsOf(left, 0, 1024), 0.01) << "load " << load;
        EXPECT_NEAR(klvn::test::sineFrequency(left, 512, frames), high ? 660.0 : 220.0, 4.0)
            << "load " << load;
    }
    instance->deactivate();
}
} // namespace offline_state_load_test

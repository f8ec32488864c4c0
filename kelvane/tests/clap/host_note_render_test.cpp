// A host note handed to the process call is heard: the real engine as the call's target, one
// zone over a sine generated in memory, the main output measured for level and pitch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

#include "ProcessCall.h"
#include "clap_test_support.h"
#include "engine/Group.h"
#include "engine/Part.h"
#include "engine/Zone.h"
#include "messaging/client/EngineServicesFactory.h"
#include "sample/Sample.h"

namespace
{
using klvn::clap_first::klvn_plugin::processHostBuffer;

struct HostNoteRig
{
    HostNoteRig()
    {
        engine->messageController->stop();
        engine->messageController->hostEventsEnabled.store(true);
        engine->setSampleRate(48000.0);

        auto s = std::make_shared<klvn::sample::Sample>();
        s->frameCount = 96000;
        s->channels = 1;
        s->sampleRate = 48000;
        s->allocateFloatChannel(0, s->frameCount);
        for (std::uint32_t i = 0; i < s->frameCount; ++i)
            s->getFloatChannelData(0)[i] =
                0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 * i / 48000.0));

        auto& part = *engine->patch->parts[0];
        part.configuration.active = true;
        auto group = std::make_unique<klvn::engine::Group>();
        auto zone = std::make_unique<klvn::engine::Zone>();
        zone->mapping.rootKey = 69;
        zone->mapping.keyboardRange = {0, 127, 0, 0};
        zone->mapping.velocityRange = {0, 127, 0, 0};
        auto& variant = zone->variantData.variants[0];
        variant.active = true;
        std::strcpy(variant.sampleID.md5.data(), "0123456789abcdef0123456789abcdef");
        zone->samplePointers[0] = std::move(s);
        group->addZone(std::move(zone));
        part.addGroup(std::move(group));
        engine->markTreeChanged();
        engine->onPartConfigurationUpdated();
    }

    /// One host buffer of `frames`; appends the main output's left channel.
    void process(std::uint32_t frames, const klvn::test::EventList& in, std::vector<float>& left)
    {
        klvn::test::HostBuffers buffers(frames);
        auto p = klvn::test::processRecord(buffers, in, out);
        ASSERT_EQ(processHostBuffer(*engine, *engine, front, &p), CLAP_PROCESS_CONTINUE);
        left.insert(left.end(), buffers.samples[0].begin(), buffers.samples[0].end());
    }

    std::unique_ptr<klvn::engine::Engine> engine{
        std::make_unique<klvn::engine::Engine>(klvn::messaging::client::makeEngineServices())};
    klvn::test::TestHost host;
    nxa::clap_base::HostProxy proxy{host.clapHost()};
    std::uint64_t blockPosition{0};
    klvn::clap_first::klvn_plugin::HeldMacroValues held;
    std::atomic<std::uint64_t> pending{0};
    klvn::clap_first::klvn_plugin::ProcessFront front{blockPosition, held, pending, proxy};
    klvn::test::OutputList out;
};

double hostNoteRms(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    double s{0.0};
    for (std::size_t i = from; i < to; ++i)
        s += static_cast<double>(x[i]) * x[i];
    return std::sqrt(s / static_cast<double>(to - from));
}

double hostNoteFrequency(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    double first{-1.0}, last{-1.0};
    int crossings{0};
    for (std::size_t i = from + 1; i < to; ++i)
        if (x[i - 1] < 0.f && x[i] >= 0.f)
        {
            const double t = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0.0)
                first = t;
            else
                ++crossings;
            last = t;
        }
    return crossings > 0 ? 48000.0 * crossings / (last - first) : 0.0;
}

TEST(HostNoteRender, AHostNoteThroughTheProcessCallIsHeardAtItsPitchUntilReleased)
{
    HostNoteRig rig;
    std::vector<float> left;
    klvn::test::EventList on;
    on.noteOn(100, 69);
    rig.process(512, on, left);
    for (int b = 0; b < 20; ++b)
        rig.process(480, {}, left);
    EXPECT_LT(hostNoteRms(left, 0, 96), 1e-6) << "silent before the note's frame";
    EXPECT_GT(hostNoteRms(left, 2000, left.size()), 0.05);
    EXPECT_NEAR(hostNoteFrequency(left, 2000, left.size()), 440.0, 1.0);

    klvn::test::EventList off;
    off.noteOff(0, 69);
    rig.process(480, off, left);
    const auto released = left.size();
    for (int b = 0; b < 100; ++b)
        rig.process(480, {}, left);
    EXPECT_LT(hostNoteRms(left, left.size() - 4800, left.size()), 1e-4);
    EXPECT_GT(released, 0u);
}
} // namespace

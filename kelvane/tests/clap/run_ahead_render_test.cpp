// Voices rendered several blocks ahead sound as voices rendered block by block:
// the real engine behind the process call, three zones of one group (two with a
// filter, whose voices run in the four-voice batch, one over a sample short
// enough to end inside a run), eleven notes struck and released at frames
// inside host buffers of 333 frames and of seeded random sizes. With runs of
// four blocks and without, every sample of the main output must be the same,
// and the runs must have been taken.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "ProcessCall.h"
#include "clap_test_support.h"
#include "engine/EngineRun.h"
#include "engine/Group.h"
#include "engine/Part.h"
#include "engine/Zone.h"
#include "messaging/client/EngineServicesFactory.h"
#include "sample/Sample.h"

namespace run_ahead_render_test {
using klvn::clap_first::klvn_plugin::processHostBuffer;

std::shared_ptr<klvn::sample::Sample> sineSample(std::uint32_t frames,
                                                 double hz) {
  auto s = std::make_shared<klvn::sample::Sample>();
  s->frameCount = frames;
  s->channels = 1;
  s->sampleRate = 48000;
  s->allocateFloatChannel(0, s->frameCount);
  for (std::uint32_t i = 0; i < s->frameCount; ++i)
    s->getFloatChannelData(0)[i] =
        0.4f *
        static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * i / 48000.0));
  return s;
}

struct RunRig {
  RunRig() {
    engine->messageController->stop();
    engine->messageController->hostEventsEnabled.store(true);
    engine->setSampleRate(48000.0);
    auto &part = *engine->patch->parts[0];
    part.configuration.active = true;
    auto group = std::make_unique<klvn::engine::Group>();
    group->outputInfo.oversample = 0; // runs are taken at the engine's rate
    struct Split {
      std::int16_t low, high;
      std::uint32_t frames;
      bool filtered;
    };
    // The middle zone's sample lasts 1500 frames: its voices end inside runs.
    for (const Split s : {Split{0, 59, 96000, true}, Split{60, 71, 1500, false},
                          Split{72, 127, 96000, true}}) {
      auto &z =
          addZone(*group, s.low, s.high, sineSample(s.frames, 220.0 + s.low));
      if (s.filtered) {
        z.setProcessorType(0, 1);
        z.processorStorage[0].floatParams[0] = -10.f;
        z.processorStorage[0].floatParams[2] = 0.5f;
      }
    }
    part.addGroup(std::move(group));
    engine->markTreeChanged();
    engine->onPartConfigurationUpdated();
  }

  klvn::engine::Zone &addZone(klvn::engine::Group &group, std::int16_t low,
                              std::int16_t high,
                              std::shared_ptr<klvn::sample::Sample> sample) {
    auto zone = std::make_unique<klvn::engine::Zone>();
    zone->mapping.rootKey = 60;
    zone->mapping.keyboardRange = {low, high, 0, 0};
    zone->mapping.velocityRange = {0, 127, 0, 0};
    auto &variant = zone->variantData.variants[0];
    variant.active = true;
    std::strcpy(variant.sampleID.md5.data(),
                "0123456789abcdef0123456789abcdef");
    zone->samplePointers[0] = std::move(sample);
    auto &z = *zone;
    group.addZone(std::move(zone));
    return z;
  }

  void process(std::uint32_t frames, const klvn::test::EventList &in,
               std::vector<float> &into) {
    klvn::test::HostBuffers buffers(frames);
    auto p = klvn::test::processRecord(buffers, in, out);
    ASSERT_EQ(processHostBuffer(*engine, *engine, front, &p),
              CLAP_PROCESS_CONTINUE);
    for (std::uint32_t i = 0; i < frames; ++i) {
      into.push_back(buffers.sample(0, 0, i));
      into.push_back(buffers.sample(0, 1, i));
    }
  }

  std::unique_ptr<klvn::engine::Engine> engine{
      std::make_unique<klvn::engine::Engine>(
          klvn::messaging::client::makeEngineServices())};
  klvn::test::TestHost host;
  nxa::clap_base::HostProxy proxy{host.clapHost()};
  std::uint64_t blockPosition{0};
  klvn::clap_first::klvn_plugin::HeldMacroValues held;
  std::atomic<std::uint64_t> pending{0};
  klvn::clap_first::klvn_plugin::ProcessFront front{blockPosition, held,
                                                    pending, proxy};
  klvn::test::OutputList out;
};

// Host buffers of `fixed` frames, or (0) seeded random sizes of 1 to 700; notes
// struck at frames inside them and released later, the last released near the
// end.
std::vector<float> renderNotes(std::uint32_t fixed, int runBlocks,
                               std::uint64_t &groupsRun) {
  std::vector<float> samples;
  {
    RunRig rig;
    rig.engine->setBlocksPerRun(runBlocks);
    std::mt19937 random{11};
    std::uniform_int_distribution<std::uint32_t> sizes{1, 700};
    const std::int16_t keys[]{40, 62, 76, 50, 65, 80, 45, 68, 90, 55, 70};
    std::size_t struck{0};
    std::size_t released{0};
    for (int call = 0; call < 160; ++call) {
      const std::uint32_t frames = fixed > 0 ? fixed : sizes(random);
      klvn::test::EventList events;
      // A note every seventh call from the second on, at a frame inside the
      // buffer; the notes are released in order from the sixtieth call, every
      // ninth.
      if (call % 7 == 1 && struck < std::size(keys))
        events.noteOn(frames / 3, keys[struck++]);
      if (call >= 60 && call % 9 == 0 && released < struck)
        events.noteOff(frames / 2, keys[released++]);
      rig.process(frames, events, samples);
    }
    groupsRun = rig.engine->blockRun().groupsRun;
  }
  return samples;
}

TEST(RunAheadRender, VoicesRenderedFourBlocksAheadSoundAsBlockByBlock) {
  for (const std::uint32_t fixed : {333u, 0u}) {
    SCOPED_TRACE(::testing::Message() << "host buffers " << fixed);
    std::uint64_t groupsRun{0};
    const auto alone = renderNotes(fixed, 1, groupsRun);
    EXPECT_EQ(groupsRun, 0u);
    const auto ahead = renderNotes(fixed, 4, groupsRun);
    EXPECT_GT(groupsRun, 100u);
    ASSERT_EQ(alone.size(), ahead.size());
    double energy{0.0};
    std::size_t differ{0};
    for (std::size_t i = 0; i < alone.size(); ++i) {
      energy += static_cast<double>(alone[i]) * alone[i];
      if (std::memcmp(&alone[i], &ahead[i], sizeof(float)) != 0 &&
          differ++ == 0)
        ADD_FAILURE() << "first difference at sample " << i / 2 << ": "
                      << alone[i] << " against " << ahead[i];
    }
    EXPECT_EQ(differ, 0u);
    EXPECT_GT(energy / static_cast<double>(alone.size()), 1e-5);
  }
}
} // namespace run_ahead_render_test

// The plug-in front's state that a process call reads, around a test host: for tests that hand
// host buffers to `processHostBuffer` with the real engine behind it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>

#include "plugin-clap/ProcessCall.h"
#include "clap_test_support.h"
#include "engine/Zone.h"
#include "sample/Sample.h"

namespace klvn::test
{
struct FrontState
{
    /// One host buffer through the process call, to `target` with `engine`'s controller.
    template <typename Target>
    void process(Target& target, engine::Engine& engine, HostBuffers& buffers, const EventList& in)
    {
        auto p = processRecord(buffers, in, out);
        ASSERT_EQ(clap_first::klvn_plugin::processHostBuffer(target, engine, front, &p),
                  CLAP_PROCESS_CONTINUE);
    }

    TestHost host;
    nxa::clap_base::HostProxy proxy{host.clapHost()};
    std::uint64_t blockPosition{0};
    clap_first::klvn_plugin::HeldMacroValues held;
    std::atomic<std::uint64_t> pending{0};
    clap_first::klvn_plugin::ProcessFront front{blockPosition, held, pending, proxy};
    OutputList out;
};

/// A zone over keys `low` to `high` at every velocity, playing `sample` with its root at
/// `rootKey`, ready to be added to a group.
inline std::unique_ptr<engine::Zone> sampledZone(std::int16_t low, std::int16_t high,
                                                 std::int16_t rootKey,
                                                 std::shared_ptr<sample::Sample> sample)
{
    auto zone = std::make_unique<engine::Zone>();
    zone->mapping.rootKey = rootKey;
    zone->mapping.keyboardRange = {low, high, 0, 0};
    zone->mapping.velocityRange = {0, 127, 0, 0};
    auto& variant = zone->variantData.variants[0];
    variant.active = true;
    std::strcpy(variant.sampleID.md5.data(), "0123456789abcdef0123456789abcdef");
    zone->samplePointers[0] = std::move(sample);
    return zone;
}
} // namespace klvn::test

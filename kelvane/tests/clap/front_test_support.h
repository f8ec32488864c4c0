// The plug-in front's state that a process call reads, around a test host: for tests that hand
// host buffers to `processHostBuffer` with the real engine behind it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>

#include "ProcessCall.h"
#include "clap_test_support.h"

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
} // namespace klvn::test

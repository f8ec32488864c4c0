// An owner for a message controller whose serialization thread never starts: the tests that only
// queue client messages and read them back need no engine behind the controller.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string_view>

#include "messaging/ControllerOwner.h"

namespace klvn::test
{
struct NoEngine : messaging::ControllerOwner
{
    // Only kept by the controller, never used while its serialization thread is not running.
    engine::Engine& owningEngine() noexcept override
    {
        return *reinterpret_cast<engine::Engine*>(placeholder);
    }
    alignas(64) unsigned char placeholder[64]{};
    std::mutex& ownerMutex() noexcept override { return mutex; }
    std::atomic<std::int32_t>& ownerAudioPauseCount() noexcept override { return pauses; }
    void carryOutClientMessage(std::string_view) noexcept override {}
    void sendEngineStatusToClient() override {}
    void pollTuningScaleLength() override {}
    void sendAllPartsStructureToClient() override {}
    void sendSelectionStateToClient() override {}
    void sendPartStructureToClient(std::int16_t) override {}
    void purgeUnreferencedSamples() override {}
    float currentMacroValue(std::int16_t, std::int16_t) const override { return 0.f; }
    std::mutex mutex;
    std::atomic<std::int32_t> pauses{0};
};
} // namespace klvn::test

// Checks and conversions shared by the client message handlers. Serialization thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "engine/Engine.h"
#include "messaging/MessageController.h"
#include "protocol/MappingRanges.h"
#include "selection/SelectionManager.h"

namespace klvn::messaging::client
{
using ZoneAddress = engine::ZoneAddress;

inline std::filesystem::path pathFromUtf8(const std::string& text)
{
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline bool isPart(std::int32_t part)
{
    return part >= 0 && part < engine::Engine::numParts;
}

inline void requirePart(std::int32_t part, std::string_view what)
{
    if (!isPart(part))
        throw std::invalid_argument(fmt::format("Invalid part {} in {}", part, what));
}

/// The lead zone of the selected part when it names an existing zone.
inline bool validLeadZone(const engine::Engine& engine, ZoneAddress& lead)
{
    lead = engine.selectionManager->leadZoneOfSelectedPart();
    return lead.isValidZoneIn(engine);
}

inline constexpr std::int32_t numParts{engine::Engine::numParts};

// Ranges from the editor: narrowed to 16 bits, start and end in ascending order, fades 0.
inline engine::KeyboardRange keyRange(std::int32_t start, std::int32_t end)
{
    auto a = static_cast<std::int16_t>(start), b = static_cast<std::int16_t>(end);
    if (a > b)
        std::swap(a, b);
    return {a, b, 0, 0};
}

inline engine::VelocityRange velocityRange(std::int32_t start, std::int32_t end)
{
    auto a = static_cast<std::int16_t>(start), b = static_cast<std::int16_t>(end);
    if (a > b)
        std::swap(a, b);
    return {a, b, 0, 0};
}

inline std::vector<ZoneAddress> one(const ZoneAddress& a)
{
    return {a};
}

// A kind-1 pair whose audio half writes one runtime setting and whose serial half is empty.
template <typename F> void setOnAudioThread(MessageController& controller, F&& write)
{
    controller.postAudioAndReplyCallbacksUnlocked([write](engine::Engine& e) { write(e); }, {});
}

} // namespace klvn::messaging::client

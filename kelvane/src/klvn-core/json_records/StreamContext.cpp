/*
 * Gives each thread its own stream context and formats stream versions for the warning about newer
 * documents. The scoped openers and the version tests all go through the reference handed out
 * here, so within a thread they act on one object.
 */
#include "json_records/StreamContext.h"

#include <fmt/format.h>

#include "messaging/MessageController.h"

namespace klvn::json
{
StreamContext& streamContext() noexcept
{
    thread_local StreamContext context;
    return context;
}

std::string streamVersionText(uint64_t version)
{
    // Each mask keeps one group of digits: 0x20240803 gives 2024, 08 and 03. Bits above the low 32
    // do not show in the text.
    return fmt::format("{:04x}-{:02x}-{:02x}", (version >> 16) & 0xFFFF, (version >> 8) & 0xFF,
                       version & 0xFF);
}

void warnIfNewerStream(messaging::MessageController& controller, uint64_t version)
{
    if (version <= currentStreamVersion)
        return;
    controller.reportWarningToClient(
        "Saved by a newer Kelvane",
        fmt::format("This was saved by a newer version of Kelvane (stream version {}) than this "
                    "one ({}). Some settings may not load. Update Kelvane to load it fully.",
                    streamVersionText(version), streamVersionText(currentStreamVersion)),
        "src/klvn-core/json/engine_traits", 77);
}
} // namespace klvn::json

// Fuzzes the engine state reader with any bytes: the first byte chooses JSON text (even) or
// msgpack (odd), the rest is the state. A state is either read or refused; a refused state
// leaves the engine saving exactly what it saved before, and nothing may crash, read out of
// bounds or hang. One engine, in a folder of its own, serves every input.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/BusEffect.h"
#include "engine/Engine.h"
#include "infrastructure/PlatformPaths.h"
#include "messaging/MessageController.h"
#include "messaging/client/EngineServicesFactory.h"
#include "json/EngineState.h"
#include "json/StreamContext.h"

namespace
{
klvn::engine::Engine& fuzzEngine()
{
    static const auto engine = []
    {
        const auto dir = std::filesystem::temp_directory_path() /
                         ("klvn-state-fuzz-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir / "host" / "plugins");
        std::filesystem::create_directories(dir / "docs");
        std::filesystem::create_directories(dir / "tmp");
        auto services = klvn::messaging::client::makeEngineServices();
        services.options.rngSeed = 1u;
        services.options.userDataFileSystem =
            std::make_shared<klvn::infrastructure::PlatformUserDataFileSystem>(
                dir / "host" / "plugins" / "kelvane.clap", dir / "docs", dir / "tmp");
        auto e = std::make_unique<klvn::engine::Engine>(std::move(services));
        e->messageController->stop();
        return e;
    }();
    return *engine;
}

std::string saved(klvn::engine::Engine& e)
{
    klvn::json::ScopedStreamReason reason(klvn::json::StreamReason::DAW);
    return klvn::json::streamEngineState(e, false);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    auto& engine = fuzzEngine();
    std::lock_guard guard(engine.engineMutex);
    const bool msgpack = data[0] & 1;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const auto before = saved(engine);
    try
    {
        klvn::json::unstreamEngineState(engine, input, msgpack);
    }
    catch (const std::exception&)
    {
        if (saved(engine) != before)
            std::abort(); // a refused state changed the engine
    }
    return 0;
}

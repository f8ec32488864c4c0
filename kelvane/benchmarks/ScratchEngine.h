// An engine for the benchmarks whose user data lives in a scratch folder of its own, running at
// 48 kHz with a fixed random seed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "engine/Engine.h"
#include "infrastructure/PlatformPaths.h"
#include "messaging/client/EngineServicesFactory.h"

namespace klvn::benchmarks
{
inline std::unique_ptr<engine::Engine> makeScratchEngine(const std::filesystem::path& folder,
                                                         std::uint32_t seed)
{
    std::filesystem::create_directories(folder / "plugins");
    std::filesystem::create_directories(folder / "docs");
    auto services = messaging::client::makeEngineServices();
    services.options.rngSeed = seed;
    services.options.userDataFileSystem =
        std::make_shared<infrastructure::PlatformUserDataFileSystem>(
            folder / "plugins" / "kelvane.clap", folder / "docs", folder);
    auto e = std::make_unique<engine::Engine>(std::move(services));
    e->setSampleRate(48000.0);
    return e;
}
} // namespace klvn::benchmarks

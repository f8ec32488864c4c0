// An engine for the benchmarks whose user data lives in a scratch folder of its own, running at
// 48 kHz with a fixed random seed, and the looping tone their zones play.
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "engine/Engine.h"
#include "infrastructure/PlatformPaths.h"
#include "client/EngineServicesFactory.h"
#include "sample/Sample.h"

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

/// One second of a quiet stereo sine at 48 kHz in float frames.
inline std::shared_ptr<sample::Sample> makeStereoTone()
{
    auto s = std::make_shared<sample::Sample>();
    constexpr std::uint32_t frames{48000};
    s->frameCount = frames;
    s->channels = 2;
    s->sampleRate = 48000;
    for (int c = 0; c < 2; ++c)
    {
        s->allocateFloatChannel(c, frames);
        float* d = s->getFloatChannelData(c);
        for (std::uint32_t i = 0; i < frames; ++i)
            d[i] = 0.1f * std::sin(0.05f * static_cast<float>(i));
    }
    return s;
}
} // namespace klvn::benchmarks

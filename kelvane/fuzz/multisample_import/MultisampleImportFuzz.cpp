// Fuzzes the multisample importer: an archive of any bytes is imported into part 0 of one engine.
// Nothing may crash or read out of bounds, and every zone the import leaves must play only frames
// its sample has: 0 <= start < end <= length, and an active loop inside the sample.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include <unistd.h>

#include "../SampleFuzzCheck.h"
#include "engine/Engine.h"
#include "engine/Group.h"
#include "engine/Part.h"
#include "engine/Patch.h"
#include "engine/Zone.h"
#include "infrastructure/PlatformPaths.h"
#include "messaging/MessageController.h"
#include "client/EngineServicesFactory.h"
#include "sample/Sample.h"
#include "sample/SampleManager.h"
#include "import_support/BankImports.h"
#include "undo_manager/UndoHistory.h"

namespace
{
klvn::engine::Engine& fuzzEngine()
{
    static const auto home =
        std::filesystem::temp_directory_path() / ("kelvane-fuzz-home-" + std::to_string(getpid()));
    static std::unique_ptr<klvn::engine::Engine> engine = []
    {
        std::filesystem::create_directories(home / "plugins");
        std::filesystem::create_directories(home / "docs");
        std::filesystem::create_directories(home / "tmp");
        auto services = klvn::messaging::client::makeEngineServices();
        services.options.rngSeed = 1u;
        services.options.userDataFileSystem =
            std::make_shared<klvn::infrastructure::PlatformUserDataFileSystem>(
                home / "plugins" / "kelvane.clap", home / "docs", home / "tmp");
        auto e = std::make_unique<klvn::engine::Engine>(std::move(services));
        e->messageController->stop();
        std::atexit([] { std::filesystem::remove_all(home); });
        return e;
    }();
    return *engine;
}

void checkZones(klvn::engine::Part& part)
{
    for (auto& g : part.groups)
        for (auto& z : g->zones)
        {
            const auto& s = z->samplePointers[0];
            if (!s)
                continue;
            const auto length = static_cast<std::int64_t>(s->frameCount);
            const auto& v = z->variantData.variants[0];
            if (!(0 <= v.startSample && v.startSample < v.endSample && v.endSample <= length))
                __builtin_trap();
            if (v.loopActive &&
                !(0 <= v.startLoop && v.startLoop < v.endLoop && v.endLoop <= length))
                __builtin_trap();
        }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto& e = fuzzEngine();
    const auto path = kelvane_fuzz::writeInputFile(".multisample", data, size);
    if (path.empty())
        return 0;
    std::lock_guard guard(e.engineMutex);
    auto& part = *e.patch->parts[0];
    klvn::sample::importMultisample(path, e);
    checkZones(part);
    part.groups.clear();
    e.undoHistory->clear();
    e.sampleManager->purgeUnreferencedSamples();
    // Without an editor the engine keeps its reports for the one that might come; they would
    // pile up over the run.
    std::lock_guard clientGuard(e.messageController->clientMutex);
    e.messageController->bufferedMessages.clear();
    return 0;
}

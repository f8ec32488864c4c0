// kelvane-import-state <file.sf2> <preset> <state-out>
//
// Builds a sampler engine whose user folders live in a temporary folder, imports the preset of
// the SF2 file into part 0 and writes the host state the plug-in would save for it (compact JSON
// text), so a host can restore the imported instrument with `--state-in`.
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <unistd.h>

#include "engine/Engine.h"
#include "infrastructure/PlatformPaths.h"
#include "json/EngineState.h"
#include "json/StreamContext.h"
#include "messaging/MessageController.h"
#include "messaging/client/EngineServicesFactory.h"
#include "sample/import_support/BankImports.h"

namespace
{
namespace fs = std::filesystem;

// A folder of this process's own below the system's temporary folder, removed on every exit.
struct ScratchFolder
{
    ScratchFolder()
        : path(fs::temp_directory_path() / ("kelvane-import-state-" + std::to_string(::getpid())))
    {
        fs::remove_all(path);
        for (const char* sub : {"host/plugins", "docs", "tmp"})
            fs::create_directories(path / sub);
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    fs::path path;
};

int run(const fs::path& sf2, int preset, const fs::path& out)
{
    ScratchFolder scratch;
    auto services = klvn::messaging::client::makeEngineServices();
    services.options.userDataFileSystem =
        std::make_shared<klvn::infrastructure::PlatformUserDataFileSystem>(
            scratch.path / "host" / "plugins" / "kelvane.clap", scratch.path / "docs",
            scratch.path / "tmp");
    klvn::engine::Engine engine(std::move(services));
    // No audio runs here: the import and the save happen on this thread under the engine mutex.
    engine.messageController->stop();

    std::string text;
    {
        std::lock_guard lock(engine.engineMutex);
        if (!klvn::sample::importSF2(sf2, engine, preset))
        {
            std::cerr << "kelvane-import-state: importing preset " << preset << " of " << sf2
                      << " failed\n";
            return 1;
        }
        klvn::json::ScopedStreamReason reason(klvn::json::StreamReason::DAW);
        text = klvn::json::streamEngineState(engine, false);
    }
    // The plug-in writes its state text with a terminating NUL; so does this tool.
    text.push_back('\0');
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    file.close();
    if (!file)
    {
        std::cerr << "kelvane-import-state: cannot write " << out << "\n";
        return 1;
    }
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
    {
        std::cerr << "usage: kelvane-import-state <file.sf2> <preset> <state-out>\n";
        return 2;
    }
    char* end{nullptr};
    const long preset = std::strtol(argv[2], &end, 10);
    if (end == argv[2] || *end != '\0' || preset < 0 || preset > 65535)
    {
        std::cerr << "kelvane-import-state: the preset must be a number 0..65535\n";
        return 2;
    }
    try
    {
        return run(argv[1], static_cast<int>(preset), argv[3]);
    }
    catch (const std::exception& e)
    {
        std::cerr << "kelvane-import-state: " << e.what() << "\n";
        return 1;
    }
}

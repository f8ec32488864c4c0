// Engines built for the engine tests: a fixed random seed, a user-data directory inside a
// sandbox folder (never the real home), and an optional observer of construction and shutdown.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "../infrastructure/temp_dir.h"
#include "../messaging/messaging_test_support.h"
#include "engine/Engine.h"
#include "infrastructure/PlatformPaths.h"
#include "client/EngineServicesFactory.h"

namespace klvn::test
{
namespace fs = std::filesystem;

/// A file system held in memory: directories, plain files, paths whose status query fails and
/// folders below which nothing can be created. Records what was asked.
class FakeUserDataFileSystem : public infrastructure::UserDataFileSystem
{
  public:
    fs::path module{"/opt/host/plugins/kelvane.clap"};
    std::optional<fs::path> documents{"/home/user/Documents"};
    std::optional<fs::path> data{"/home/user/.local/share"};
    fs::path temporary{"/tmp"};
    bool moduleFails{false};

    std::set<fs::path> directories;
    std::set<fs::path> files;
    std::set<fs::path> failingQueries;
    std::set<fs::path> readOnly; // nothing can be created at or below these

    std::vector<fs::path> queried;
    std::vector<fs::path> created;

    fs::path modulePath() override
    {
        if (moduleFails)
            throw std::system_error(ENOENT, std::system_category(),
                                    "Failed to retrieve module handle");
        return module;
    }
    fs::path documentsFolder(std::string_view maker, std::string_view product) override
    {
        return below(documents, maker, product);
    }
    fs::path dataFolder(std::string_view maker, std::string_view product) override
    {
        return below(data, maker, product);
    }
    DirectoryState directoryState(const fs::path& p) override
    {
        queried.push_back(p);
        if (failingQueries.count(p))
            return DirectoryState::error;
        return directories.count(p) ? DirectoryState::directory : DirectoryState::notDirectory;
    }
    std::error_code createDirectories(const fs::path& p) override
    {
        for (auto q = p; !q.empty(); q = q.parent_path())
        {
            if (readOnly.count(q))
                return std::make_error_code(std::errc::permission_denied);
            if (files.count(q))
                return std::make_error_code(std::errc::file_exists);
            if (q == q.parent_path())
                break;
        }
        for (auto q = p; !q.empty() && q != q.parent_path(); q = q.parent_path())
            directories.insert(q);
        created.push_back(p);
        return {};
    }
    fs::path temporaryDirectory() override { return temporary; }

  private:
    static fs::path below(const std::optional<fs::path>& base, std::string_view maker,
                          std::string_view product)
    {
        if (!base)
            throw std::runtime_error("no such folder");
        auto p = *base;
        if (!maker.empty())
            p /= std::string(maker);
        return p / std::string(product);
    }
};

/// Services whose engine keeps its user data in `sandbox`: the plug-in module sits in
/// sandbox/host/plugins and the documents folder is sandbox/docs.
inline engine::EngineServices sandboxedServices(const fs::path& sandbox,
                                                std::optional<std::uint32_t> seed = 1234u)
{
    fs::create_directories(sandbox / "host" / "plugins");
    fs::create_directories(sandbox / "docs");
    fs::create_directories(sandbox / "tmp");
    auto services = messaging::client::makeEngineServices();
    services.options.rngSeed = seed;
    services.options.userDataFileSystem =
        std::make_shared<infrastructure::PlatformUserDataFileSystem>(
            sandbox / "host" / "plugins" / "kelvane.clap", sandbox / "docs", sandbox / "tmp");
    return services;
}

/// An engine in its own sandbox folder.
struct SandboxedEngine
{
    explicit SandboxedEngine(std::optional<std::uint32_t> seed = 1234u)
        : engine(std::make_unique<engine::Engine>(sandboxedServices(sandbox.path, seed)))
    {
    }
    klvn::testing::TempDir sandbox;
    std::unique_ptr<engine::Engine> engine;
};

/// The titles of the user reports a client received.
inline std::vector<std::string> reportTitles(RecordingClient& client)
{
    std::vector<std::string> titles;
    for (const auto& r : client.withId(reportId))
        titles.push_back(r.object.get_array().at(1).get_string());
    return titles;
}
} // namespace klvn::test

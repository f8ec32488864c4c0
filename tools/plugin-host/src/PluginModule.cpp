#include "PluginModule.h"

#include <filesystem>

namespace plugin_host
{

std::unique_ptr<PluginModule> openPluginModule(const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code error;
    if (!fs::exists(path, error))
        throw HostError("no such file: " + path);
    fs::path p(path);
    // A bundle directory, or a library that sits inside one, is VST3; anything else is taken as
    // a CLAP file and checked for its entry.
    std::string ext = p.extension().string();
    std::string parentBundle = p.parent_path().parent_path().parent_path().extension().string();
    if (ext == ".vst3" || parentBundle == ".vst3")
        return openVst3Module(path);
    return openClapModule(path);
}

} // namespace plugin_host

/*
 * Loads a shared object as a CLAP library and keeps at most one live copy for each canonical path.
 * open looks the path up in a process-wide map and calls load only when no owner is left. load
 * then works through dlopen, the entry symbol, init and the factory, throwing HostError at the
 * first step that fails. The destructor undoes just the steps that were completed, which handle_
 * and initialised_ record.
 */
#include "clap-host/ClapLibrary.h"

#include "PluginModule.h"

#include <dlfcn.h>

#include <filesystem>
#include <map>
#include <mutex>

namespace plugin_host::clap
{

namespace
{

std::string versionText(const clap_version_t& v)
{
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." +
           std::to_string(v.revision);
}

// Libraries alive in this process, by canonical path.
std::mutex openLibrariesMutex;
// Weak pointers, so the map itself never keeps a library loaded. An expired entry stays until the
// same path is opened again and replaces it.
std::map<std::string, std::weak_ptr<ClapLibrary>> openLibraries;

} // namespace

std::string printable(const char* text)
{
    if (!text)
        return "(null)";
    std::string s(text);
    // The cast matters where char is signed: bytes of UTF-8 text from 0x80 up would otherwise
    // compare as negative and be blanked.
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = ' ';
    return s;
}

std::shared_ptr<ClapLibrary> ClapLibrary::open(const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error || !fs::exists(status))
        throw HostError("no such file: " + path);
    if (!fs::is_regular_file(status))
        throw HostError("not a CLAP file (not a regular file): " + path);
    // Resolves links and dot segments, so different spellings of one file share a key.
    const std::string key = fs::canonical(path, error).string();
    if (error)
        throw HostError("cannot resolve " + path + ": " + error.message());

    // Held through load, so two callers can't both find the entry empty and initialise the same
    // file twice.
    std::lock_guard lock(openLibrariesMutex);
    if (auto existing = openLibraries[key].lock())
        return existing;
    // The constructor is private, which rules out make_shared. If load throws, this pointer is the
    // sole owner and its destructor cleans up.
    std::shared_ptr<ClapLibrary> library(new ClapLibrary(path));
    library->load();
    openLibraries[key] = library;
    return library;
}

void ClapLibrary::load()
{
    dlerror();
    // RTLD_NOW makes unresolved symbols fail here instead of at a later call; RTLD_LOCAL keeps the
    // plug-in's symbols from resolving those of other libraries.
    handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_)
        throw HostError("cannot load " + path_ + " as a shared library: " + printable(dlerror()));

    // From here on the destructor closes the handle, so every throw below unloads the library.
    entry_ = static_cast<const clap_plugin_entry_t*>(dlsym(handle_, "clap_entry"));
    if (!entry_)
        throw HostError(path_ + " is not a CLAP plug-in: it exports no clap_entry");
    if (!clap_version_is_compatible(entry_->clap_version))
        throw HostError("clap_entry of " + path_ + " has incompatible CLAP version " +
                        versionText(entry_->clap_version));
    if (!entry_->init || !entry_->deinit || !entry_->get_factory)
        throw HostError("clap_entry of " + path_ + " has a null init, deinit or get_factory");

    if (!entry_->init(path_.c_str()))
        throw HostError("clap_entry.init returned false for " + path_);
    // Set only once init has succeeded, so a failed init gets no deinit, while a factory error
    // below still does.
    initialised_ = true;

    factory_ =
        static_cast<const clap_plugin_factory_t*>(entry_->get_factory(CLAP_PLUGIN_FACTORY_ID));
    if (!factory_)
        throw HostError("clap_entry.get_factory(\"" + std::string(CLAP_PLUGIN_FACTORY_ID) +
                        "\") returned null");
    if (!factory_->get_plugin_count || !factory_->get_plugin_descriptor || !factory_->create_plugin)
        throw HostError("the plug-in factory has a null function");
}

ClapLibrary::~ClapLibrary()
{
    // deinit is code inside the library, so it must run before dlclose unmaps it.
    if (initialised_)
        entry_->deinit();
    if (handle_)
        dlclose(handle_);
}

} // namespace plugin_host::clap

#pragma once
// A loaded CLAP library: the shared object, its initialised `clap_entry` and its plug-in factory.
// Main thread only. Instances and modules share ownership; the last owner to let go calls
// clap_entry.deinit and closes the library, so every plug-in must be destroyed before that.

#include <clap/entry.h>
#include <clap/factory/plugin-factory.h>

#include <memory>
#include <string>

namespace plugin_host::clap
{

class ClapLibrary
{
  public:
    // Loads the file, checks the entry and its version, calls init and fetches the plug-in
    // factory. The same file opened twice while the first is alive yields the same library, so
    // init and deinit run once. Throws HostError naming what failed.
    static std::shared_ptr<ClapLibrary> open(const std::string& path);

    ~ClapLibrary();
    ClapLibrary(const ClapLibrary&) = delete;
    ClapLibrary& operator=(const ClapLibrary&) = delete;

    const clap_plugin_factory_t& factory() const { return *factory_; }
    const std::string& path() const { return path_; }

  private:
    explicit ClapLibrary(std::string path) : path_(std::move(path)) {}
    void load();

    std::string path_;
    void* handle_ = nullptr;
    const clap_plugin_entry_t* entry_ = nullptr;
    bool initialised_ = false;
    const clap_plugin_factory_t* factory_ = nullptr;
};

// Text from a plug-in made fit for a one-line error message: control characters become blanks,
// a null pointer becomes "(null)".
std::string printable(const char* text);

} // namespace plugin_host::clap

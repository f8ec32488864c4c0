#pragma once
// A loaded VST3 module: the shared object inside a .vst3 bundle (or given directly), entered
// through ModuleEntry, with its plug-in factory and the host application object handed to the
// factory and to every instance. Main thread only. Modules and instances share ownership; the
// last owner releases the factory, calls ModuleExit and closes the library, so every plug-in
// object must be released before that.

#include <memory>
#include <string>

#include "vst3/PluginFactory.h"
#include "vst3/helpers/Ptr.h"
#include "vst3/hosting/HostApplication.h"

namespace plugin_host::vst3host
{

class Vst3Library
{
  public:
    // Finds the library (a bundle's Contents/x86_64-linux/<Name>.so, or the file itself), loads
    // it, calls ModuleEntry when exported and fetches the factory. Throws HostError naming what
    // failed: a missing file, a file that is not a shared library, a library without
    // GetPluginFactory, a refused ModuleEntry, a null factory.
    static std::shared_ptr<Vst3Library> open(const std::string& path);

    ~Vst3Library();
    Vst3Library(const Vst3Library&) = delete;
    Vst3Library& operator=(const Vst3Library&) = delete;

    vst3::IPluginFactory* factory() const { return factory_.get(); }
    vst3::IPluginFactory2* factory2() const { return factory2_.get(); } // null when not offered
    vst3::hosting::HostApplication* host() const { return host_.get(); }
    const std::string& path() const { return path_; }

  private:
    explicit Vst3Library(std::string path);
    void load();

    std::string path_;
    void* handle_ = nullptr;
    vst3::ModuleExitFunc exit_ = nullptr;
    bool entered_ = false;
    vst3::Ptr<vst3::hosting::HostApplication> host_;
    vst3::Ptr<vst3::IPluginFactory> factory_;
    vst3::Ptr<vst3::IPluginFactory2> factory2_;
};

// A result code for messages: "kResultFalse", or "result 17" for codes outside the table.
std::string resultText(vst3::tresult r);

// Text from a plug-in made fit for a one-line message: control characters become blanks.
std::string printableText(const std::string& text);

} // namespace plugin_host::vst3host

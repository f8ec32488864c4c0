/*
 * Turns a path into a loaded module: it finds the shared object, checks its header, opens it, runs
 * its optional entry function and fetches the factory. The object is already owned by a shared_ptr
 * when loading starts, so a throw at any step still runs the destructor, which undoes just the
 * steps that were reached. The recorded handle, entry flag and factory pointers are what tell it
 * how far loading got.
 */
#include "vst3-host/Vst3Library.h"

#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "PluginModule.h"

namespace plugin_host::vst3host
{
namespace fs = std::filesystem;

namespace
{
// The library a path names: the file itself, or the bundle's Linux library.
std::string libraryPath(const std::string& path)
{
    // The error_code overloads do not throw filesystem_error, so a path that cannot be examined
    // ends in a HostError like the other failures here.
    std::error_code ec;
    const fs::path p(path);
    if (!fs::exists(p, ec))
        throw HostError("no such file: " + path);
    if (fs::is_directory(p, ec))
    {
        fs::path bundle = p;
        if (bundle.filename().empty()) // trailing slash
            bundle = bundle.parent_path();
        // For "/x/Foo.vst3/" the filename is empty, the parent is "/x/Foo.vst3" and the stem
        // "Foo", which gives Contents/x86_64-linux/Foo.so. Without the step to the parent the stem
        // would be empty.
        const std::string name = bundle.stem().string();
        const fs::path so = bundle / "Contents" / "x86_64-linux" / (name + ".so");
        if (!fs::is_regular_file(so, ec))
            throw HostError("bundle " + path + " has no Contents/x86_64-linux/" + name + ".so");
        return so.string();
    }
    if (!fs::is_regular_file(p, ec))
        throw HostError("not a file or bundle: " + path);
    return path;
}

bool hasElfHeader(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    char magic[4] = {};
    // A file that cannot be opened or has fewer than four bytes fails the read and counts as no
    // ELF file. The literal is split because E is a hex digit and would otherwise join the \x7f
    // escape.
    return in.read(magic, 4) && std::memcmp(magic,
                                            "\x7f"
                                            "ELF",
                                            4) == 0;
}
} // namespace

std::string resultText(vst3::tresult r)
{
    if (const char* name = vst3::resultName(r))
        return name;
    return "result " + std::to_string(r);
}

std::string printableText(const std::string& text)
{
    std::string out = text;
    // The cast keeps UTF-8 bytes intact: where char is signed they are negative and would compare
    // below 0x20.
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = ' ';
    return out;
}

std::shared_ptr<Vst3Library> Vst3Library::open(const std::string& path)
{
    std::shared_ptr<Vst3Library> library(new Vst3Library(libraryPath(path)));
    library->load();
    return library;
}

Vst3Library::Vst3Library(std::string path)
    : path_(std::move(path)), host_(vst3::Ptr<vst3::hosting::HostApplication>::adopt(
                                  new vst3::hosting::HostApplication("plugin-host")))
{
}

void Vst3Library::load()
{
    if (!hasElfHeader(path_))
        throw HostError(path_ + " is not a shared library (no ELF header)");
    // RTLD_NOW makes unresolved symbols fail here and not at a later call; RTLD_LOCAL keeps the
    // module's symbols from resolving those of libraries loaded afterwards.
    handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_)
    {
        const char* why = dlerror();
        throw HostError("cannot load " + path_ + ": " + printableText(why ? why : "unknown error"));
    }
    auto getFactory = reinterpret_cast<vst3::GetFactoryProc>(dlsym(handle_, "GetPluginFactory"));
    if (!getFactory)
        throw HostError(path_ + " exports no GetPluginFactory: not a VST3 module");
    exit_ = reinterpret_cast<vst3::ModuleExitFunc>(dlsym(handle_, "ModuleExit"));
    if (auto entry = reinterpret_cast<vst3::ModuleEntryFunc>(dlsym(handle_, "ModuleEntry")))
    {
        if (!entry(handle_))
            throw HostError("ModuleEntry of " + path_ + " returned false");
        // Set after the entry function has accepted, so a module that refused, or that exports no
        // ModuleEntry, gets no ModuleExit call.
        entered_ = true;
    }
    factory_ = vst3::Ptr<vst3::IPluginFactory>::adopt(getFactory());
    if (!factory_)
        throw HostError("GetPluginFactory of " + path_ + " returned no factory (null)");
    factory2_ = vst3::queryPtr<vst3::IPluginFactory2>(factory_);
    if (auto factory3 = vst3::queryPtr<vst3::IPluginFactory3>(factory_))
        factory3->setHostContext(static_cast<vst3::IHostApplication*>(host_.get()));
}

Vst3Library::~Vst3Library()
{
    // The factory's code lives in the library, so both references go before ModuleExit and
    // dlclose; releasing them later would call into unmapped memory.
    factory2_.reset();
    factory_.reset();
    if (entered_ && exit_)
        exit_();
    if (handle_)
        dlclose(handle_);
    // Released last: a module may drop its reference to the host while it closes.
    host_.reset();
}

} // namespace plugin_host::vst3host

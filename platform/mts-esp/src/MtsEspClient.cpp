#include "mts-esp/MtsEspClient.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace mts_esp
{
namespace
{
// Entry points of the MTS-ESP library (C linkage). The tuning tables hold 128 frequencies in Hz.
using VoidFn = void (*)();
using BoolFn = bool (*)();
using TableFn = const double* (*)();
using ChannelTableFn = const double* (*)(char);
using ChannelBoolFn = bool (*)(char);
using IntFn = int (*)();

struct Library
{
    void* handle{nullptr};
    VoidFn registerClient{nullptr};
    VoidFn deregisterClient{nullptr};
    BoolFn hasMaster{nullptr};
    TableFn tuningTable{nullptr};
    // Optional: per-channel tables and the map size.
    ChannelTableFn channelTuningTable{nullptr};
    ChannelBoolFn useChannelTuning{nullptr};
    IntFn mapSize{nullptr};

    bool usable() const
    {
        return handle && registerClient && deregisterClient && hasMaster && tuningTable;
    }
};

template <typename Fn> Fn symbol(void* handle, const char* name)
{
    return reinterpret_cast<Fn>(dlsym(handle, name));
}

Library openLibrary(const std::string& path)
{
    Library lib;
    lib.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib.handle)
        return lib;
    lib.registerClient = symbol<VoidFn>(lib.handle, "MTS_RegisterClient");
    lib.deregisterClient = symbol<VoidFn>(lib.handle, "MTS_DeregisterClient");
    lib.hasMaster = symbol<BoolFn>(lib.handle, "MTS_HasMaster");
    lib.tuningTable = symbol<TableFn>(lib.handle, "MTS_GetTuningTable");
    lib.channelTuningTable = symbol<ChannelTableFn>(lib.handle, "MTS_GetMultiChannelTuningTable");
    lib.useChannelTuning = symbol<ChannelBoolFn>(lib.handle, "MTS_UseMultiChannelTuning");
    lib.mapSize = symbol<IntFn>(lib.handle, "MTS_GetMapSize");
    if (!lib.usable())
    {
        dlclose(lib.handle);
        lib = Library{};
    }
    return lib;
}

// The frequency of each MIDI key in twelve-tone equal temperament (A4 = 440 Hz).
struct EqualTemperament
{
    double frequency[128];
    EqualTemperament()
    {
        for (int k = 0; k < 128; ++k)
            frequency[k] = 440.0 * std::exp2((k - 69) / 12.0);
    }
};
const EqualTemperament equalTemperament;

} // namespace

struct Client
{
    const Library* library;
};

namespace
{
class LibraryKit final : public ClientKit
{
  public:
    explicit LibraryKit(const std::string& path) : library(openLibrary(path)) {}
    explicit LibraryKit(Library lib) : library(lib) {}
    // The library stays loaded: a client it handed out may still be deregistered at exit.

    Client* registerClient() override
    {
        if (!library.usable())
            return nullptr;
        auto* client = new (std::nothrow) Client{&library};
        if (client)
            library.registerClient();
        return client;
    }

    void deregisterClient(Client* client) noexcept override
    {
        if (!client)
            return;
        library.deregisterClient();
        delete client;
    }

    bool hasMaster(const Client* client) noexcept override { return client && library.hasMaster(); }

    double retuningInSemitones(const Client* client, int key, int channel) noexcept override
    {
        if (!client)
            return 0.0;
        key = std::clamp(key, 0, 127);
        channel = std::clamp(channel, 0, 15);
        const double* table = nullptr;
        if (library.channelTuningTable && library.useChannelTuning &&
            library.useChannelTuning(static_cast<char>(channel)))
            table = library.channelTuningTable(static_cast<char>(channel));
        if (!table)
            table = library.tuningTable();
        if (!table)
            return 0.0;
        const double f = table[key];
        if (!std::isfinite(f) || f <= 0.0)
            return 0.0;
        const double semitones = 12.0 * std::log2(f / equalTemperament.frequency[key]);
        return std::isfinite(semitones) ? semitones : 0.0;
    }

    int mapSize(const Client* client) noexcept override
    {
        if (!client || !library.mapSize)
            return -1;
        return library.mapSize();
    }

  private:
    Library library;
};

Library openInstalledLibrary()
{
    // Where the MTS-ESP installer puts its library, then the loader's own search path.
    for (const char* path : {"/usr/local/lib/libMTS.so", "libMTS.so"})
    {
        Library lib = openLibrary(path);
        if (lib.usable())
            return lib;
    }
    return Library{};
}
} // namespace

ClientKit& runtimeClientKit()
{
    // Built once, thread-safely, and never destroyed: providers may deregister during exit.
    // It lives in static storage rather than on the heap, so that unloading the library that
    // holds it leaves no unreachable block behind.
    alignas(LibraryKit) static unsigned char storage[sizeof(LibraryKit)];
    static auto* kit = new (storage) LibraryKit(openInstalledLibrary());
    return *kit;
}

std::unique_ptr<ClientKit> clientKitForLibrary(const std::string& libraryPath)
{
    return std::make_unique<LibraryKit>(libraryPath);
}
} // namespace mts_esp

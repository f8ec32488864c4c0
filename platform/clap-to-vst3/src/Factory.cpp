// The module side: CLAP entry initialisation, the class table built from the CLAP descriptors
// and the VST3 factory serving it.
#include "clap-to-vst3/Wrapper.h"

#include "WrappedPlugin.h"

#include <clap/factory/plugin-factory.h>
#include <clap/wrapper/vst3.h>
#include <vst3/helpers/ClassFactory.h>
#include <vst3/helpers/ModuleExport.h>

#include <dlfcn.h>

#include <array>
#include <cstring>
#include <deque>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace clap_to_vst3
{
namespace
{

// Classes beyond this many descriptors are not offered (each needs its own create function).
constexpr std::size_t kMaxClasses = 64;

// A record's position is also the number of its create function: createClass<I> reads records[I].
// Records are therefore only appended, in step with the class entries, and never reordered or
// removed.
struct ClassRecord
{
    // An own copy of the descriptor's id, so a class can still be created after the library has
    // been deinitialised and initialised again.
    std::string pluginId;
};

struct ModuleState
{
    bool initialised = false;
    // True only while the initialisation in force was made by enterModule. exitModule
    // deinitialises only in that case, so an initialisation made through acquireFactory alone
    // stays in place.
    bool initialisedByEntry = false;
    // Fetched from the entry by buildFactory, and fetched again by initialiseEntry after a later
    // init, because a pointer from before a deinit may be stale.
    const clap_plugin_factory_t* clapFactory = nullptr;
    std::deque<std::string> texts; // stable storage for the class table's strings
    std::vector<ClassRecord> records;
    std::vector<vst3::ClassEntry> entries;
    // The factory is made in the module's own storage and never destroyed: hosts may keep
    // references to the end, and nothing of it is left on the heap when the module unloads.
    alignas(vst3::ClassFactory) unsigned char factoryStorage[sizeof(vst3::ClassFactory)];
    vst3::ClassFactory* factory = nullptr;
};

ModuleState& state()
{
    static ModuleState s;
    return s;
}

// Copies a text and returns a pointer that stays valid while the state lives. Appending to a deque
// leaves its existing elements where they are; in a growing vector short strings would move, and
// their characters with them.
const char* keep(const std::string& text)
{
    return state().texts.emplace_back(text).c_str();
}

// Path of the shared library that contains the given address, or an empty string when the loader
// can't tell. The entry's init receives it.
std::string libraryPath(const void* symbol)
{
    Dl_info info{};
    if (dladdr(symbol, &info) != 0 && info.dli_fname)
        return info.dli_fname;
    return {};
}

bool initialiseEntry(const clap_plugin_entry_t& entry)
{
    ModuleState& s = state();
    if (s.initialised)
        return true;
    // The version is checked first, since the other members can only be relied on once the layout
    // is known to be compatible.
    if (!clap_version_is_compatible(entry.clap_version) || !entry.init || !entry.get_factory)
        return false;
    const std::string path = libraryPath(&entry);
    if (!entry.init(path.c_str()))
        return false;
    // Set only after init has succeeded, so a failed attempt leaves the state untouched and the
    // next call tries again.
    s.initialised = true;
    // After a deinit and a new init the plug-in factory may have moved.
    if (s.factory)
        s.clapFactory =
            static_cast<const clap_plugin_factory_t*>(entry.get_factory(CLAP_PLUGIN_FACTORY_ID));
    return true;
}

// Two 64-bit FNV-1a hashes of the plug-in id: a class id that stays the same from build to build
// as long as the id does.
vst3::Uid classIdFor(const std::string& pluginId)
{
    // The seed is the only difference between the two halves of the id. Changing a seed, the
    // prefix or the byte order below would change the class ids, and projects saved by hosts would
    // no longer find their plug-ins.
    auto hash = [&](std::uint64_t seed)
    {
        std::uint64_t h = seed;
        for (const char c : std::string("clap-to-vst3/") + pluginId)
        {
            // The cast keeps a negative char from being sign-extended, which would flip the upper
            // bits of the hash. The multiplication wraps modulo 2^64, as FNV intends.
            h ^= static_cast<unsigned char>(c);
            h *= 0x100000001B3ull;
        }
        return h;
    };
    const std::uint64_t a = hash(0xCBF29CE484222325ull), b = hash(0x84222325CBF29CE4ull);
    vst3::Uid uid;
    for (int i = 0; i < 8; ++i)
    {
        // Most significant byte first, whatever the machine's byte order: i = 0 shifts by 56 and
        // takes the top byte, i = 7 shifts by 0 and takes the lowest.
        uid.bytes[i] = static_cast<char>((a >> (56 - 8 * i)) & 0xFF);
        uid.bytes[8 + i] = static_cast<char>((b >> (56 - 8 * i)) & 0xFF);
    }
    return uid;
}

// VST3 sub-categories from CLAP features: the main kind first, then the known sub-kinds.
std::string subCategoriesFor(const char* const* features)
{
    static const std::pair<const char*, const char*> table[] = {{"instrument", "Instrument"},
                                                                {"audio-effect", "Fx"},
                                                                {"note-effect", "Fx"},
                                                                {"analyzer", "Analyzer"},
                                                                {"synthesizer", "Synth"},
                                                                {"sampler", "Sampler"},
                                                                {"drum", "Drum"},
                                                                {"drum-machine", "Drum"},
                                                                {"filter", "Filter"},
                                                                {"equalizer", "EQ"},
                                                                {"distortion", "Distortion"},
                                                                {"compressor", "Dynamics"},
                                                                {"limiter", "Dynamics"},
                                                                {"gate", "Dynamics"},
                                                                {"expander", "Dynamics"},
                                                                {"delay", "Delay"},
                                                                {"reverb", "Reverb"},
                                                                {"chorus", "Modulation"},
                                                                {"flanger", "Modulation"},
                                                                {"phaser", "Modulation"},
                                                                {"tremolo", "Modulation"},
                                                                {"pitch-shifter", "Pitch Shift"},
                                                                {"utility", "Tools"},
                                                                {"restoration", "Restoration"},
                                                                {"mastering", "Mastering"},
                                                                {"mono", "Mono"},
                                                                {"stereo", "Stereo"},
                                                                {"surround", "Surround"},
                                                                {"ambisonic", "Ambisonics"}};
    // Categories come out in the order of the plug-in's features, not of the table, and without
    // repeats: "audio-effect", "compressor", "limiter" gives "Fx|Dynamics". Features that aren't
    // in the table are ignored.
    std::vector<std::string> parts;
    // The feature list ends with a null pointer; the bound of 64 stops the walk if that end is
    // missing. A null list yields no parts.
    for (std::size_t i = 0; features && features[i] && i < 64; ++i)
        for (const auto& [feature, category] : table)
            if (std::strcmp(features[i], feature) == 0)
            {
                bool seen = false;
                for (const auto& p : parts)
                    seen = seen || p == category;
                if (!seen)
                    parts.emplace_back(category);
            }
    std::string out;
    for (const auto& p : parts)
    {
        // Counts one character for the separator and keeps the total below the field size, which
        // leaves room for the terminating zero. Stopping at a whole part avoids a category cut in
        // half.
        if (out.size() + p.size() + 1 >= vst3::PClassInfo2::kSubCategoriesSize)
            break;
        out += (out.empty() ? "" : "|") + p;
    }
    return out.empty() ? "Fx" : out;
}

// A VST3 class entry holds a plain function pointer without context, so the class number has to be
// part of the function itself. Null is returned for a number without a record and while the
// library is deinitialised.
template <std::size_t I> vst3::FUnknown* createClass()
{
    ModuleState& s = state();
    if (I >= s.records.size() || !s.clapFactory || !s.initialised)
        return nullptr;
    return createWrappedPlugin(s.clapFactory, s.records[I].pluginId);
}

// Expands to one createClass instance per index, so element n of the array creates the class of
// record n.
template <std::size_t... I>
constexpr std::array<vst3::FUnknown* (*)(), sizeof...(I)> createTable(std::index_sequence<I...>)
{
    return {&createClass<I>...};
}

constexpr auto kCreateFunctions = createTable(std::make_index_sequence<kMaxClasses>{});

const char* text(const char* s)
{
    return s ? s : "";
}

// Builds the class table once; later calls return at the first test. It needs an initialised
// entry, because get_factory may only be called after init.
bool buildFactory(const clap_plugin_entry_t& entry)
{
    ModuleState& s = state();
    if (s.factory)
        return true;
    const auto* clapFactory =
        static_cast<const clap_plugin_factory_t*>(entry.get_factory(CLAP_PLUGIN_FACTORY_ID));
    if (!clapFactory || !clapFactory->get_plugin_count || !clapFactory->get_plugin_descriptor ||
        !clapFactory->create_plugin)
        return false;
    // Optional: a plug-in library without this factory still gets its classes, with ids and texts
    // derived from the CLAP descriptors.
    const auto* vst3Info = static_cast<const clap_plugin_factory_as_vst3_t*>(
        entry.get_factory(CLAP_PLUGIN_FACTORY_INFO_VST3));
    s.clapFactory = clapFactory;

    std::string factoryVendor, factoryUrl, factoryEmail;
    const std::uint32_t count = clapFactory->get_plugin_count(clapFactory);
    for (std::uint32_t i = 0; i < count && s.records.size() < kMaxClasses; ++i)
    {
        const clap_plugin_descriptor_t* d = clapFactory->get_plugin_descriptor(clapFactory, i);
        // Skipped descriptors take no class number. If descriptor 1 of 0..2 has no name,
        // descriptor 2 becomes class 1, while its VST3 info is still asked for with index 2.
        if (!d || !d->id || !d->name)
            continue;
        const clap_plugin_info_as_vst3_t* extra =
            vst3Info && vst3Info->get_vst3_info ? vst3Info->get_vst3_info(vst3Info, i) : nullptr;
        vst3::ClassEntry e;
        e.cid = classIdFor(d->id);
        // An id given by the plug-in replaces the derived one, so the class can keep an identity
        // that hosts already know.
        if (extra && extra->componentId)
            std::memcpy(e.cid.bytes, *extra->componentId, 16);
        e.category = vst3::kVstAudioEffectClass;
        e.name = keep(d->name);
        e.subCategories = keep(extra && extra->features ? std::string(extra->features)
                                                        : subCategoriesFor(d->features));
        e.vendor = keep(extra && extra->vendor ? extra->vendor : text(d->vendor));
        e.version = keep(text(d->version));
        // Must run before the push to records below: the current size is the index this class is
        // about to get.
        e.create = kCreateFunctions[s.records.size()];
        s.entries.push_back(e);
        s.records.push_back({d->id});
        // The first offered descriptor that names a vendor supplies the factory's vendor and URL;
        // the VST3 info further down overrides either one it sets.
        if (factoryVendor.empty())
        {
            factoryVendor = text(d->vendor);
            factoryUrl = text(d->url);
        }
    }
    if (vst3Info)
    {
        if (vst3Info->vendor)
            factoryVendor = vst3Info->vendor;
        if (vst3Info->vendor_url)
            factoryUrl = vst3Info->vendor_url;
        if (vst3Info->email_contact)
            factoryEmail = vst3Info->email_contact;
    }
    vst3::FactoryInfo info;
    info.vendor = keep(factoryVendor);
    info.url = keep(factoryUrl);
    info.email = keep(factoryEmail);
    // Constructed last, when the entries are complete. A non-null pointer then marks the table as
    // built.
    s.factory = new (s.factoryStorage) vst3::ClassFactory(info, s.entries);
    return true;
}

} // namespace

// Initialisation has to come first, as buildFactory calls get_factory. Null tells the caller that
// one of the two steps failed.
vst3::IPluginFactory* acquireFactory(const clap_plugin_entry_t& entry)
{
    if (!initialiseEntry(entry) || !buildFactory(entry))
        return nullptr;
    return state().factory->acquire();
}

bool enterModule(const clap_plugin_entry_t& entry, void* sharedLibraryHandle)
{
    // Read before entering, since the count is to show whether this is the outermost entry.
    const bool first = vst3::moduleEntryCount() == 0;
    vst3::enterModule(sharedLibraryHandle);
    if (first && !state().initialised)
    {
        if (!initialiseEntry(entry))
        {
            // Takes back the entry made above, so a failed initialisation leaves the module's
            // entry count balanced.
            vst3::exitModule();
            return false;
        }
        state().initialisedByEntry = true;
    }
    return true;
}

bool exitModule(const clap_plugin_entry_t& entry)
{
    if (!vst3::exitModule())
        return false;
    ModuleState& s = state();
    // Only the last exit deinitialises; nested entries by other users of the module keep the
    // library running.
    if (vst3::moduleEntryCount() == 0 && s.initialisedByEntry)
    {
        // The class table keeps its own copies of the descriptors' texts, so it stays valid; the
        // next entry initialises the library again before anything is created.
        if (entry.deinit)
            entry.deinit();
        // From here createClass returns null until the next initialisation.
        s.initialised = false;
        s.initialisedByEntry = false;
    }
    return true;
}

} // namespace clap_to_vst3

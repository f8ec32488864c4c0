// The VST3 back end of plugin-host: loads a .vst3 bundle (or the library inside one), lists the
// factory's audio module classes and creates instances of them (vst3-host/Vst3Instance). Every
// contract violation becomes a HostError with one line naming the call that failed.

#include "PluginModule.h"

#include "vst3-host/Vst3Instance.h"
#include "vst3-host/Vst3Library.h"
#include "vst3/helpers/Strings.h"

#include <cstring>

namespace plugin_host
{
namespace
{
using namespace vst3;
using vst3host::printableText;
using vst3host::resultText;
using vst3host::Vst3Instance;
using vst3host::Vst3Library;

// Upper limit on the class count a factory may report; a larger one is refused before a single
// record is read.
constexpr int32 kMaxClasses = 4096;

// Splits at '|' and drops empty parts: "Fx||Delay|" gives "Fx" and "Delay". After a trailing bar
// start equals the size, which still is a valid position for find, and nothing is added.
std::vector<std::string> splitFeatures(const std::string& subCategories)
{
    std::vector<std::string> features;
    size_t start = 0;
    while (start <= subCategories.size())
    {
        const size_t bar = subCategories.find('|', start);
        const size_t end = bar == std::string::npos ? subCategories.size() : bar;
        if (end > start)
            features.push_back(subCategories.substr(start, end - start));
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
    return features;
}

// Every text field of a class record must end within its array.
template <class Info> void checkTerminated(const Info& info, int32 index)
{
    auto check = [&](bool ok, const char* field)
    {
        if (!ok)
            throw HostError("class info " + std::to_string(index) + " has an unterminated " +
                            field);
    };
    check(isTerminated(info.category), "category");
    check(isTerminated(info.name), "name");
    // PClassInfo has no such fields while PClassInfo2 does, so this part is compiled just for the
    // latter.
    if constexpr (requires { info.subCategories; })
    {
        check(isTerminated(info.subCategories), "sub-category list");
        check(isTerminated(info.vendor), "vendor");
        check(isTerminated(info.version), "version");
    }
}

// Reads the factory's class records once, in the constructor, and serves classes() and create()
// from that list. Construction fails when no audio class is found, so entries_ is never empty
// afterwards and create() may take its front.
class Vst3PluginModule final : public PluginModule
{
  public:
    explicit Vst3PluginModule(std::shared_ptr<Vst3Library> library) : library_(std::move(library))
    {
        IPluginFactory* factory = library_->factory();
        PFactoryInfo factoryInfo{};
        if (const tresult r = factory->getFactoryInfo(&factoryInfo); r != kResultOk)
            throw HostError("IPluginFactory::getFactoryInfo returned " + resultText(r));
        // The terminator is checked before the array is turned into a string, here and for the
        // class records below.
        if (!isTerminated(factoryInfo.vendor))
            throw HostError("factory info has an unterminated vendor");
        const std::string factoryVendor = printableText(fixedString(factoryInfo.vendor));

        const int32 count = factory->countClasses();
        // A count of 0 passes here and is reported after the loop, together with factories that
        // have classes of other categories alone.
        if (count < 0 || count > kMaxClasses)
            throw HostError("IPluginFactory::countClasses returned " + std::to_string(count));
        for (int32 i = 0; i < count; ++i)
        {
            Entry entry;
            std::string category, vendor;
            // The richer record is preferred because it adds vendor, version and sub-categories.
            // With the plain factory vendor stays empty, so the factory's own vendor is used
            // below. A failed record fails the whole module, even if its class would have been
            // filtered out.
            if (IPluginFactory2* factory2 = library_->factory2())
            {
                PClassInfo2 info{};
                if (const tresult r = factory2->getClassInfo2(i, &info); r != kResultOk)
                    throw HostError("IPluginFactory2::getClassInfo2(" + std::to_string(i) +
                                    ") returned " + resultText(r));
                checkTerminated(info, i);
                std::memcpy(entry.cid.bytes, info.cid, 16);
                category = fixedString(info.category);
                entry.info.name = printableText(fixedString(info.name));
                vendor = printableText(fixedString(info.vendor));
                entry.info.version = printableText(fixedString(info.version));
                entry.info.features = splitFeatures(printableText(fixedString(info.subCategories)));
            }
            else
            {
                PClassInfo info{};
                if (const tresult r = factory->getClassInfo(i, &info); r != kResultOk)
                    throw HostError("IPluginFactory::getClassInfo(" + std::to_string(i) +
                                    ") returned " + resultText(r));
                checkTerminated(info, i);
                std::memcpy(entry.cid.bytes, info.cid, 16);
                category = fixedString(info.category);
                entry.info.name = printableText(fixedString(info.name));
            }
            // A factory may also list classes that are not processors, such as edit controllers;
            // these are left out of the list and cannot be created by id.
            if (category != kVstAudioEffectClass)
                continue;
            // The text form is what callers see and pass back to create(), which parses it into
            // bytes again for the comparison.
            entry.info.id = uidToString(entry.cid.bytes);
            entry.info.vendor = vendor.empty() ? factoryVendor : vendor;
            entries_.push_back(std::move(entry));
        }
        if (entries_.empty())
            throw HostError("the factory of " + library_->path() + " offers no \"" +
                            std::string(kVstAudioEffectClass) + "\" class");
    }

    std::string format() const override { return "vst3"; }

    std::vector<ClassInfo> classes() override
    {
        // Keeps the factory's order, so the first element is the class that create() picks for an
        // empty id.
        std::vector<ClassInfo> result;
        for (const Entry& e : entries_)
            result.push_back(e.info);
        return result;
    }

    std::unique_ptr<PluginInstance> create(const std::string& classId) override
    {
        // An empty id selects the first audio class. Otherwise the text must parse as an id and
        // match an entry; text that does not parse and an id that is unknown end in the same
        // error. If two entries shared an id, the later one would be chosen, as the loop does not
        // stop at a match.
        const Entry* chosen = classId.empty() ? &entries_.front() : nullptr;
        Uid wanted;
        if (!chosen && uidFromString(classId, wanted.bytes))
            for (const Entry& e : entries_)
                if (e.cid == wanted)
                    chosen = &e;
        if (!chosen)
            throw HostError("no audio module class with id \"" + printableText(classId) + "\"");
        // The instance receives the shared library pointer and the raw id, not a reference to this
        // module.
        return std::make_unique<Vst3Instance>(library_, chosen->cid);
    }

  private:
    struct Entry
    {
        // The raw bytes used for matching and creation; info.id holds the same id as text.
        Uid cid;
        ClassInfo info;
    };

    std::shared_ptr<Vst3Library> library_;
    std::vector<Entry> entries_;
};

} // namespace

// Errors from opening the library or from reading its class list reach the caller, and no module
// is returned.
std::unique_ptr<PluginModule> openVst3Module(const std::string& path)
{
    return std::make_unique<Vst3PluginModule>(Vst3Library::open(path));
}

} // namespace plugin_host

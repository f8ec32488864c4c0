// The sample manager's side of saving and restoring the sample address lists of states and parts:
// the addresses written for a set of identities, and the loading (or marking missing) of every
// stored address again. Serialization thread; the store and the aliases are written under the
// manager's lock, because the editor reads through `getSample` meanwhile.
#include "sample/SampleManager.h"
#include "infrastructure/FileNotFound.h"

#include <cctype>

#include <fmt/format.h>

namespace klvn::sample
{
namespace
{
std::string addressUtf8(const std::filesystem::path& p)
{
    const auto s = p.u8string();
    return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

// A stored path in this system's form: documents written on Windows separate with '\', which
// this system reads as an ordinary character, so both separators become '/'.
std::filesystem::path storedPathForThisSystem(const std::filesystem::path& stored)
{
    auto text = addressUtf8(stored);
    if (text.find('\\') == std::string::npos)
        return stored;
    for (auto& c : text)
        if (c == '\\')
            c = '/';
    return std::filesystem::path(reinterpret_cast<const char8_t*>(text.c_str()));
}

// "C:" or "C:/..." : an absolute path on a Windows drive. Where the system has no drive letters
// such a path names nothing here; asking the file system would read it relative to the working
// folder.
bool namesForeignDrive(const std::filesystem::path& p)
{
#ifdef _WIN32
    (void)p;
    return false;
#else
    const auto text = addressUtf8(p);
    return text.size() >= 2 && std::isalpha(static_cast<unsigned char>(text[0])) &&
           text[1] == ':' && (text.size() == 2 || text[2] == '/');
#endif
}

std::string fileNameText(const std::filesystem::path& p)
{
    return addressUtf8(p.filename());
}
} // namespace

void SampleManager::restoreFromSampleAddressesAndIDs(const SampleAddressList& list)
{
    const std::filesystem::path marker(relativePathMarker);
    std::int64_t counter{0};
    for (const auto& [id, stored] : list)
    {
        auto a = stored;
        a.path = storedPathForThisSystem(a.path);
        bool outsideTheFolder{false};
        if (!a.path.empty() && *a.path.begin() == marker && !relativeRoot.empty())
        {
            // A relative path stays inside the patch file's folder: one that climbs out of it
            // (or names the folder itself) finds nothing there and is kept as missing.
            auto resolved = relativeRoot;
            outsideTheFolder = std::next(a.path.begin()) == a.path.end();
            for (auto it = std::next(a.path.begin()); it != a.path.end(); ++it)
            {
                if (it->empty() || *it == "." || *it == "..")
                    outsideTheFolder = true;
                resolved /= *it;
            }
            if (!outsideTheFolder)
                a.path = resolved;
        }
        if (const auto m = monolithIndexByPath.find(a.path); m != monolithIndexByPath.end())
        {
            // The stored digest is the outside file's, not the monolith's: the monolith's own
            // digest is taken from the file.
            Sample::SampleFileAddress embedded;
            embedded.type = Sample::KLVN_MONOLITH;
            embedded.path = monolithPath;
            embedded.region = m->second;
            a = std::move(embedded);
        }
        ++counter;

        // Only a regular file is read: a stored state may name a device or a pipe, whose reading
        // would never end. A path the file system cannot resolve (a symbolic link loop, a path
        // through a file, a name too long) is a missing file like one that is not there.
        const bool exists = !outsideTheFolder && !namesForeignDrive(a.path) &&
                            infrastructure::regularFileAt(a.path);
        std::optional<SampleID> r;
        lastLoadUnreadable = false;
        if (exists)
        {
            informUI(fmt::format("Restoring sample {} {}", counter, fileNameText(a.path)));
            r = loadSampleByFileAddress(a);
            if (r && !(*r == id))
            {
                std::lock_guard guard(sampleMutex);
                aliases.insert_or_assign(id, *r);
            }
        }
        // A file that went away or changed while it was read, or a damaged entry of an SF2
        // file, waits for its file like a missing one (its load has said why).
        if (!exists || (!r && lastLoadUnreadable))
        {
            informUI(fmt::format("Missing sample {} {}", counter, fileNameText(a.path)));
            addSampleAsMissing(id, a);
        }
    }
}

void SampleManager::addSampleAsMissing(const SampleID& id, const Sample::SampleFileAddress& address)
{
    std::lock_guard guard(sampleMutex);
    if (samples.contains(id))
        return;
    auto p = Sample::createMissingPlaceholder(address);
    p->id = id;
    p->id.setPathHash(address.path);
    samples.insert_or_assign(p->id, p);
    if (!(p->id == id))
        aliases.insert_or_assign(id, p->id);
}

namespace
{
Sample::SampleFileAddress addressToSave(const SampleManager& m, const SampleID& id, const Sample& s)
{
    auto address = s.getSampleFileAddress();
    if (const auto o = m.saveAddressOverrides.find(id); o != m.saveAddressOverrides.end())
        address = o->second.second;
    if (!m.relativeSavePrefix.empty())
        address.path = m.relativeSavePrefix / address.path.filename();
    return address;
}
} // namespace

SampleManager::SampleAddressList
SampleManager::getSampleAddressesFor(const std::vector<SampleID>& ids) const
{
    SampleAddressList list;
    for (const auto& id : ids)
    {
        const auto s = getSample(id);
        if (!s)
        {
            raiseError("GetSampleAddress Error",
                       "WARNING: Requested non-existant sample at " + id.to_string());
            continue;
        }
        list.emplace_back(id, addressToSave(*this, id, *s));
    }
    return list;
}

SampleManager::SampleAddressList SampleManager::getAllSampleAddresses() const
{
    SampleAddressList list;
    std::lock_guard guard(sampleMutex);
    for (const auto& [id, s] : samples)
        if (s)
            list.emplace_back(id, addressToSave(*this, id, *s));
    return list;
}

void SampleManager::setRelativeSavePrefix(const std::filesystem::path& folder)
{
    relativeSavePrefix = std::filesystem::path(relativePathMarker) / folder;
}

void SampleManager::clearRelativeSavePrefix()
{
    relativeSavePrefix.clear();
}

void SampleManager::setMonolithBinding(const std::filesystem::path& file,
                                       const std::vector<std::filesystem::path>& embedded)
{
    monolithPath = file;
    monolithIndexByPath.clear();
    for (std::size_t i = 0; i < embedded.size(); ++i)
        monolithIndexByPath.try_emplace(storedPathForThisSystem(embedded[i]),
                                        static_cast<std::int32_t>(i));
}

void SampleManager::clearMonolithBinding()
{
    monolithPath.clear();
    monolithIndexByPath.clear();
    monolithBytes.reset();
    monolithBytesPath.clear();
}
} // namespace klvn::sample

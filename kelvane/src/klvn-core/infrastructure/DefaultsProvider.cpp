/*
 * Keeps user settings in one small XML file and answers lookups from an in-memory copy of it. A
 * lookup tries the overrides first, then the values read from the file, then the caller's
 * fallback. An update re-reads the file, changes one entry and writes the whole file back.
 * Providers of the same path share one mutex, which the public entry points take and the read and
 * write helpers expect to be held already. Problems are collected in a list while the lock is held
 * and normally handed to the report callback after it is released.
 */
#include "infrastructure/DefaultsProvider.h"

#include <array>
#include <cctype>
#include <charconv>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include <tinyxml2.h>

#include "file_saves/SaveTarget.h"

namespace klvn::infrastructure
{
namespace fs = std::filesystem;

namespace
{
// Entry i is the stored name of the key whose value is i, so the order must follow DefaultKeys.
// Surplus names fail to compile, but a missing one leaves a null pointer at the end, which
// keyNameFor must not turn into a string. Changing a name makes entries already saved under the
// old one unknown to readDefaultsFile.
constexpr std::array<const char*, static_cast<std::size_t>(DefaultKeys::nKeys)> storedKeyNames{
    "omniFlavor",
    "zoomLevel",
    "octave0",
    "invertScroll",
    "showKnobs",
    "colormapId",
    "colormapPathIfFile",
    "welcomeScreenSeen",
    "playModeExpanded",
    "partSidebarPartExpanded",
    "browserAutoPreviewEnabled",
    "browserAutoLoadEnabled",
    "browserPreviewAmplitude",
    "useSoftwareRenderer",
    "showUndoRedo",
    "lastSavedPath",
    "startupPatchPath",
    "autoExpandSelectedGroups",
    "autoExpandSelectedZones",
    "zoneEditsInGroupMode",
    "moveRootKeyWithZone",
};

// The defaults file is a few kilobytes; anything far larger is not ours and is not loaded.
constexpr std::uintmax_t largestReadableFile{4u << 20};

// One mutex per defaults file, shared by every provider of that file in the process.
std::shared_ptr<std::mutex> mutexForFile(const fs::path& file)
{
    // Guards the registry itself and is held only during the lookup; the per-file mutex is not
    // locked here.
    static std::mutex registryMutex;
    // Weak pointers let a file's mutex die with its last provider; the expired slot stays and is
    // refilled on the next request.
    static std::map<std::string, std::weak_ptr<std::mutex>> registry;

    std::error_code ec;
    auto absolute = fs::absolute(file, ec);
    // Normalising makes spellings such as a/./b and a/b share one mutex. If no absolute path can
    // be formed, the path as given serves as the key.
    const auto key = (ec ? file : absolute).lexically_normal().string();

    std::lock_guard guard(registryMutex);
    auto& slot = registry[key];
    auto m = slot.lock();
    if (!m)
    {
        m = std::make_shared<std::mutex>();
        slot = m;
    }
    return m;
}

// Works character by character on the source, so an ampersand it has just written is never escaped
// again: A & B becomes A &amp; B.
std::string escapeAttribute(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text)
    {
        switch (c)
        {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        // Parsers normalise raw white space inside attribute values; keep it exact.
        case '\n':
            out += "&#10;";
            break;
        case '\r':
            out += "&#13;";
            break;
        case '\t':
            out += "&#9;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// A decimal integer at the start of the text (white space and a sign allowed); empty when the
// text does not start with a number or the number does not fit 32 bits.
std::optional<int32_t> leadingInt32(const std::string& text)
{
    // The cast to unsigned char is needed because isspace is undefined for negative char values.
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    // from_chars accepts a minus sign but neither white space nor a plus, so both are stepped over
    // by hand. For "  +42px" the index reaches 3 and the result is 42; "px" and "99999999999" give
    // an empty result.
    if (i < text.size() && text[i] == '+')
        ++i;
    int32_t v = 0;
    auto res = std::from_chars(text.data() + i, text.data() + text.size(), v, 10);
    if (res.ec != std::errc{})
        return std::nullopt;
    return v;
}

} // namespace

// A key outside the table, including nKeys itself, gives an empty string; a negative value becomes
// a huge index and ends there too.
std::string DefaultsProvider::keyNameFor(DefaultKeys key)
{
    const auto i = static_cast<std::size_t>(key);
    return i < storedKeyNames.size() ? storedKeyNames[i] : std::string{};
}

// Members are initialised in their declaration order, and the path must come before both
// productName, which moves product away, and fileMutex, which is looked up by that path. An empty
// names function selects the built-in table. A file-system error during the first read leaves the
// constructor as an exception.
DefaultsProvider::DefaultsProvider(KeyNameFn names, ReportErrorFn report, fs::path userDir,
                                   std::string product)
    : keyNames(names ? std::move(names) : KeyNameFn(&DefaultsProvider::keyNameFor)),
      reportError(std::move(report)), userDirectory(std::move(userDir)),
      defaultsFilePath(userDirectory / fs::path(product + "UserDefaults.xml")),
      productName(std::move(product)), fileMutex(mutexForFile(defaultsFilePath))
{
    Reports reports;
    {
        std::lock_guard guard(*fileMutex);
        buildKeyMaps();
        try
        {
            readDefaultsFile(false, reports);
        }
        catch (...)
        {
            deliver(reports);
            throw;
        }
    }
    deliver(reports);
}

// Exceptions from the callback are swallowed one report at a time, so later reports still go out.
// Clearing the list afterwards keeps a second call from repeating them.
void DefaultsProvider::deliver(Reports& reports) const
{
    if (!reportError)
        return;
    for (auto& [title, message] : reports)
    {
        try
        {
            reportError(title, message);
        }
        catch (...)
        {
            // A failing report must not take the settings operation down with it.
        }
    }
    reports.clear();
}

// Fills both directions once; later calls return at the first test, so the naming function is not
// asked again.
void DefaultsProvider::buildKeyMaps()
{
    if (!keyToName.empty())
        return;
    for (int32_t k = 0; k < static_cast<int32_t>(DefaultKeys::nKeys); ++k)
    {
        const auto key = static_cast<DefaultKeys>(k);
        keyToName[key] = keyNames(key);
    }
    for (const auto& [key, name] : keyToName)
        nameToKey[name] = key;
}

// The caller holds the file mutex. Without force this does nothing once loaded is set; updates
// pass force to pick up what another provider has written since.
void DefaultsProvider::readDefaultsFile(bool force, Reports& reports)
{
    if (!force && loaded)
        return;
    buildKeyMaps();

    std::error_code ec;
    // A file that simply is not there sets no error code. An error here means its state could not
    // be determined, and treating that as missing would drop the values held in memory.
    const bool exists = fs::exists(defaultsFilePath, ec);
    if (ec)
        throw fs::filesystem_error("exists", defaultsFilePath, ec);
    if (!exists)
    {
        // The loaded flag is left alone, so while it is false the next unforced read looks for the
        // file again.
        values.clear();
        fileState = FileState::Missing;
        return;
    }

    // A file we cannot understand is reported and ignored. The values read before are kept,
    // so that the next save does not throw the user's settings away.
    const auto notUnderstood = [&](const std::string& reason)
    {
        // Counts as loaded so that ordinary lookups do not parse and report the same bad file
        // again.
        loaded = true;
        fileState = FileState::NotUnderstood;
        reports.emplace_back("Defaults Not Read",
                             "Unable to read defaults file '" + defaultsFilePath.string() + "' (" +
                                 reason +
                                 "). Its defaults are ignored, and a copy of it is kept as '" +
                                 defaultsFilePath.string() + ".bak' when defaults are next saved.");
    };

    const auto size = fs::file_size(defaultsFilePath, ec);
    if (ec)
        return notUnderstood(ec.message());
    // Checked before the contents are brought into memory. The limit is 4 * 1024 * 1024 = 4194304
    // bytes, and a file of exactly that size is still read.
    if (size > largestReadableFile)
        return notUnderstood("the file is too large");

    std::ifstream in(defaultsFilePath, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A failed open sets the fail bit without the end-of-file bit, which is the case caught here.
    if (!in && !in.eof())
        return notUnderstood("the file cannot be read");

    tinyxml2::XMLDocument doc;
    // An empty file is a parse error too, so it takes the same path as malformed XML.
    if (doc.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS)
        return notUnderstood(doc.ErrorStr() ? doc.ErrorStr() : "malformed XML");

    const auto* root = doc.FirstChildElement("defaults");
    if (!root)
        return notUnderstood("no \"defaults\" element");

    const char* version = root->Attribute("version");
    if (!version || std::string_view(version) != "1")
    {
        // Unlike the other unreadable cases, this one drops the values held in memory, so the next
        // save starts from an empty set. NotUnderstood makes that save copy the old file first.
        values.clear();
        loaded = false;
        fileState = FileState::NotUnderstood;
        reports.emplace_back("File Version Error",
                             "This version of " + productName +
                                 " reads only version 1 defaults. Your user defaults version is " +
                                 (version ? std::string(version) : std::string("absent")) +
                                 ". Defaults will be ignored!");
        return;
    }

    // Entries gather in a separate map that replaces values only after the whole file has been
    // walked. An incomplete entry is skipped without a report, and of two entries for one key the
    // later wins.
    std::map<DefaultKeys, Entry> read;
    for (const auto* el = root->FirstChildElement("default"); el;
         el = el->NextSiblingElement("default"))
    {
        const char* keyName = el->Attribute("key");
        int type = 0;
        if (!keyName || el->QueryIntAttribute("type", &type) != tinyxml2::XML_SUCCESS)
            continue;
        Entry e;
        e.type = type;
        if (type == integerPairType)
        {
            if (el->QueryIntAttribute("firstvalue", &e.firstValue) != tinyxml2::XML_SUCCESS ||
                el->QueryIntAttribute("secondvalue", &e.secondValue) != tinyxml2::XML_SUCCESS)
                continue;
        }
        else
        {
            const char* value = el->Attribute("value");
            if (!value)
                continue;
            e.value = value;
        }
        // Entries with unknown names are not kept, so the next save writes the file without them.
        auto known = nameToKey.find(keyName);
        if (known == nameToKey.end())
            continue;
        e.keyName = keyName;
        e.key = known->second;
        read[e.key] = std::move(e);
    }
    values = std::move(read);
    loaded = true;
    fileState = FileState::Read;
}

// The caller holds the file mutex and has brought values up to date, since the file is rebuilt
// from them alone. Overrides are not part of values and are never saved.
bool DefaultsProvider::writeDefaultsFile(Reports& reports)
{
    const auto pathText = defaultsFilePath.string();
    std::ostringstream xml;
    xml << "<?xml version = \"1.0\" encoding = \"UTF-8\" ?>\n";
    xml << "<defaults version=\"1\">\n";
    for (const auto& [key, e] : values)
    {
        auto name = keyToName.find(key);
        const std::string keyName =
            escapeAttribute(name != keyToName.end() ? name->second : e.keyName);
        if (e.type == integerPairType)
            xml << "  <default key=\"" << keyName << "\" firstvalue=\"" << e.firstValue
                << "\" secondvalue=\"" << e.secondValue << "\" type=\"3\"/>\n";
        else
            xml << "  <default key=\"" << keyName << "\" value=\"" << escapeAttribute(e.value)
                << "\" type=\"" << e.type << "\"/>\n";
    }
    xml << "</defaults>\n";
    const auto content = xml.str();

    std::error_code ec;
    if (fileState == FileState::NotUnderstood && fs::exists(defaultsFilePath, ec))
    {
        // There is one backup, and a newer unreadable file replaces the older copy.
        fs::copy_file(defaultsFilePath, pathText + ".bak", fs::copy_options::overwrite_existing,
                      ec);
        if (ec)
        {
            // Never replace a file we could not read unless a copy of it is safe.
            reports.emplace_back("Defaults Not Saved",
                                 "Unable to keep a copy of defaults file '" + pathText +
                                     "' before replacing it: " + ec.message() + ".");
            return false;
        }
    }

    // Written beside the file, then renamed over it: readers see the old file or the new one,
    // never a part. A link is followed; a device or FIFO in its place is refused.
    try
    {
        file_saves::saveFile(defaultsFilePath, content, file_saves::SpecialFiles::refuse);
    }
    catch (const file_saves::SaveError&)
    {
        reports.emplace_back("Defaults Not Saved",
                             "Unable to write defaults file '" + pathText + "'.");
        // The file state stays as it was, so a retry after an unreadable file makes the copy again
        // before writing.
        return false;
    }
    // The file now holds our own output, so later saves need no backup and leave the existing copy
    // alone.
    fileState = FileState::Read;
    return true;
}

// Returns true only when the file was written. Standard exceptions, including a failure to create
// the directory, become a report and false.
bool DefaultsProvider::updateUserDefault(DefaultKeys key, const std::string& value, int32_t type)
{
    Reports reports;
    bool result = false;
    {
        std::lock_guard guard(*fileMutex);
        try
        {
            // The forced read keeps entries that another provider of this file has saved
            // meanwhile; writing from older values would undo them.
            readDefaultsFile(true, reports);
            fs::create_directories(userDirectory);
            auto name = keyToName.find(key);
            values[key] = Entry{
                type, name != keyToName.end() ? name->second : std::string{}, key, value, 0, 0};
            result = writeDefaultsFile(reports);
        }
        catch (const std::exception& e)
        {
            reports.emplace_back("UserDefaults", e.what());
            result = false;
        }
    }
    deliver(reports);
    return result;
}

// The number is stored as decimal text, 125 as "125", and getUserDefaultValue parses it back.
bool DefaultsProvider::updateUserDefaultValue(DefaultKeys key, int32_t value)
{
    return updateUserDefault(key, std::to_string(value), integerType);
}

// An override answers before the file is touched. Otherwise fromEntry converts the stored entry,
// and an empty result, such as a wrong type, gives the fallback just as a missing key does. With
// reRead the file is read only while loaded is false.
template <typename T, typename FromOverride, typename FromEntry>
T DefaultsProvider::lookUpUserDefault(DefaultKeys key, T fallback, bool reRead,
                                      FromOverride fromOverride, FromEntry fromEntry)
{
    Reports reports;
    std::optional<T> result;
    {
        std::lock_guard guard(*fileMutex);
        if (auto o = overrides.find(key); overriddenKeys.count(key) && o != overrides.end())
            return fromOverride(o->second);
        try
        {
            if (reRead)
                readDefaultsFile(false, reports);
        }
        catch (...)
        {
            deliver(reports);
            throw;
        }
        if (auto it = values.find(key); it != values.end())
            result = fromEntry(it->second);
    }
    deliver(reports);
    return result ? std::move(*result) : std::move(fallback);
}

int32_t DefaultsProvider::getUserDefaultValue(DefaultKeys key, int32_t fallback, bool reRead)
{
    // An entry stored under another type is not converted: a text entry "12" yields the fallback,
    // not 12.
    return lookUpUserDefault<int32_t>(
        key, fallback, reRead, [](const auto& o) { return o.first; },
        [](const Entry& e)
        { return e.type == integerType ? leadingInt32(e.value) : std::optional<int32_t>{}; });
}

std::string DefaultsProvider::getUserDefaultText(DefaultKeys key, const std::string& fallback,
                                                 bool reRead)
{
    return lookUpUserDefault<std::string>(
        key, fallback, reRead, [](const auto& o) { return o.second; },
        [](const Entry& e)
        { return e.type == textType ? std::optional<std::string>{e.value} : std::nullopt; });
}

void DefaultsProvider::setUserDefaultOverride(DefaultKeys key, const std::string& text)
{
    std::lock_guard guard(*fileMutex);
    overriddenKeys.insert(key);
    // Only the text half is given, so getUserDefaultValue answers 0 for this key. The override
    // also outlives updateUserDefault: the new value reaches the file, but lookups keep returning
    // the override.
    overrides[key] = {0, text};
}

bool DefaultsProvider::isUserDefaultOverridden(DefaultKeys key) const
{
    std::lock_guard guard(*fileMutex);
    return overriddenKeys.count(key) != 0;
}
} // namespace klvn::infrastructure

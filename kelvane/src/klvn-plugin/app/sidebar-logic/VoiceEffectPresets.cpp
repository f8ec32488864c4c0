/*
 * Converts a processor slot to and from preset XML and finds the preset files, both those on disk
 * and those embedded in the binary. Reading is split in two: readPresetFile or
 * readFactoryPresetFile fetches the text, and voiceEffectPresetFromXml checks it and fills the
 * slot. Failures come back as messages or empty results. Number text goes through to_chars and
 * from_chars in both directions, so the user's locale can't change the decimal separator.
 */
#include "sidebar-logic/VoiceEffectPresets.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <set>
#include <span>
#include <sstream>
#include <system_error>

#include <tinyxml2.h>

#include "editor-responses/EmbeddedAssets.h"

namespace klvn::ui::app::factory_presets
{
/// The files of the "presets" folder, under "presets/<relative path>" (generated at build time).
std::span<const EmbeddedAsset> builtInAssets();
} // namespace klvn::ui::app::factory_presets

namespace klvn::ui::app::edit_screen
{
namespace
{
constexpr const char* rootName{"nxa-voice-effect"};

// Makes text fit for a double-quoted attribute. Each character is handled once, so the ampersand
// of an entity just written is not escaped again: a&b becomes a&amp;b.
std::string escaped(const std::string& s)
{
    std::string out;
    for (const char c : s)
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
        default:
            out += c;
        }
    return out;
}

// Fixed point with 12 decimals and a point, whatever the locale.
std::string number(double v)
{
    // The largest float needs 39 digits before the point; with sign, point and 12 decimals that is
    // 53 characters, which fits.
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 12);
    return std::string(buf, r.ptr);
}

const char* skipBlanks(const char* p)
{
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
        ++p;
    return p;
}

// A leading decimal number; non-finite results (and text such as "nan" or "inf") are refused.
std::optional<double> readNumber(const char* text)
{
    if (!text)
        return std::nullopt;
    // from_chars skips no blanks and takes no plus sign, so both are stepped over first.
    const char* p = skipBlanks(text);
    if (*p == '+')
        ++p;
    double v{0.0};
    const auto r = std::from_chars(p, p + std::char_traits<char>::length(p), v);
    // from_chars accepts "inf" and "nan" as numbers, hence the finite check on top of the error
    // code.
    if (r.ec != std::errc{} || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// A leading optionally signed decimal integer within 32 bits; the rest of the text is ignored.
std::optional<std::int32_t> readInteger(const char* text)
{
    if (!text)
        return std::nullopt;
    const char* p = skipBlanks(text);
    if (*p == '+')
        ++p;
    // Parsing stops at the first character that is not a digit, which lets it read the writer's
    // integers: "3.000000000000" gives 3.
    std::int32_t v{0};
    const auto r = std::from_chars(p, p + std::char_traits<char>::length(p), v);
    if (r.ec != std::errc{})
        return std::nullopt;
    return v;
}

// Limits a value to the described range of its parameter: 1.5 with a range of 0 to 1 becomes 1.
// Without a description, or for an index past the described count, the value passes unchanged. The
// index must not be negative; the caller has checked that.
template <typename T>
T clampTo(T v, const ProcessorControlDescription* ranges, bool isFloat, int index)
{
    if (!ranges)
        return v;
    const int count = isFloat ? ranges->numFloatParams : ranges->numIntParams;
    if (index >= count)
        return v;
    const auto& md = isFloat ? ranges->floatControlDescriptions[static_cast<std::size_t>(index)]
                             : ranges->intControlDescriptions[static_cast<std::size_t>(index)];
    // std::clamp needs an ordered pair. Written as a negation, the test also catches a NaN bound,
    // and the value is then kept.
    if (!(md.minimum <= md.maximum))
        return v;
    return std::clamp(v, static_cast<T>(md.minimum), static_cast<T>(md.maximum));
}
} // namespace

// Builds the text by hand: switches as root attributes, then one element per parameter. Only float
// parameters carry a deactivation flag.
std::string voiceEffectPresetToXml(const ProcessorStorage& s, const PresetTypeInfo& type)
{
    // The counts come from the caller; limiting them keeps the loops inside the storage's arrays.
    const int nf = std::clamp(type.numFloatParams, 0, maxProcessorFloatParams);
    const int ni = std::clamp(type.numIntParams, 0, maxProcessorIntParams);
    std::string out = std::string("<") + rootName + " effect-streaming-version=\"" +
                      std::to_string(type.streamingVersion) +
                      "\" preset-streaming-version=\"1\" effect=\"" + escaped(type.streamingName) +
                      "\" temposync=\"" + (s.isTemposynced ? "1" : "0") + "\" keytrack=\"" +
                      (s.isKeytracked ? "1" : "0") + "\"";
    // A type without parameters gets a self-closed root, since everything it has to save is in the
    // attributes.
    if (nf == 0 && ni == 0)
        return out + " />\n";
    out += ">\n";
    for (int i = 0; i < nf; ++i)
    {
        const auto u = static_cast<std::size_t>(i);
        out += "    <float-param index=\"" + std::to_string(i) + "\" value=\"" +
               number(s.floatParams[u]) + "\" deactivated=\"" + (s.deactivated[u] ? "1" : "0") +
               "\" />\n";
    }
    for (int i = 0; i < ni; ++i)
        out += "    <int-param index=\"" + std::to_string(i) + "\" value=\"" +
               number(s.intParams[static_cast<std::size_t>(i)]) + "\" />\n";
    return out + "</" + rootName + ">\n";
}

// Expects LF line ends, as voiceEffectPresetToXml writes them; a CR already in the text stays and
// its LF gets a second one.
std::string withCrLfLineEnds(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (const char c : text)
    {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// Checks run from the outside in: document, root name, effect name, version, then the parameters
// in document order. Elements with other names are ignored, and a parameter the preset leaves out
// keeps the slot's value. When an index occurs twice, the later element wins.
PresetReadResult voiceEffectPresetFromXml(const std::string& text, ProcessorStorage& s,
                                          const std::string& expectedEffect,
                                          const ProcessorControlDescription* ranges)
{
    PresetReadResult result;
    // Marks the result failed and returns a copy of it, so each check can leave with one return
    // statement.
    auto fail = [&result](std::string message)
    {
        result.ok = false;
        result.error = std::move(message);
        return result;
    };
    tinyxml2::XMLDocument doc;
    if (text.find_first_not_of(" \t\r\n") == std::string::npos)
        return fail("XML Parse Error: Error document empty.");
    if (doc.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS)
        return fail(std::string("XML Parse Error: ") + doc.ErrorStr());
    const auto* root = doc.FirstChildElement();
    if (!root)
        return fail("No root element found in preset XML");
    if (std::string(root->Name()) != rootName)
        return fail(std::string("Invalid root element: expected 'nxa-voice-effect', got '") +
                    root->Name() + "'");
    const char* effect = root->Attribute("effect");
    if (!effect)
        return fail("Root node contains no effect name");
    if (expectedEffect != effect)
        return fail(
            std::string("Effect type Mismatch. Receiver unable to receive streaming name ") +
            effect);
    const auto version = readInteger(root->Attribute("effect-streaming-version"));
    if (!version)
        return fail("Root node contains no effect streaming version");
    // Set before the parameters are read, so a failure further down still reports the version; an
    // earlier one leaves -1.
    result.streamingVersion = *version;

    // All changes go to this copy and reach the slot only after the last check, so a bad element
    // halfway through can't leave it half loaded.
    ProcessorStorage copy = s;
    // A missing or unreadable switch is no error; the slot's current setting stays.
    if (const auto t = readInteger(root->Attribute("temposync")))
        copy.isTemposynced = *t != 0;
    if (const auto k = readInteger(root->Attribute("keytrack")))
        copy.isKeytracked = *k != 0;
    for (const auto* e = root->FirstChildElement("float-param"); e;
         e = e->NextSiblingElement("float-param"))
    {
        const auto index = readInteger(e->Attribute("index"));
        if (!index || *index < 0)
            return fail("Invalid or missing index in float-param");
        const auto value = readNumber(e->Attribute("value"));
        // A value beyond the float range would arrive as infinity.
        if (!value || !std::isfinite(static_cast<float>(*value)))
            return fail("Invalid or missing value in float-param at index " +
                        std::to_string(*index));
        // The limit is the storage's capacity, not the type's parameter count: an index between
        // the two is stored without clamping.
        if (*index > maxProcessorFloatParams - 1)
            return fail("Failed to set float parameter at index " + std::to_string(*index));
        const auto u = static_cast<std::size_t>(*index);
        copy.floatParams[u] = clampTo(static_cast<float>(*value), ranges, true, *index);
        if (const auto d = readInteger(e->Attribute("deactivated")))
            copy.deactivated[u] = *d != 0;
    }
    for (const auto* e = root->FirstChildElement("int-param"); e;
         e = e->NextSiblingElement("int-param"))
    {
        const auto index = readInteger(e->Attribute("index"));
        if (!index || *index < 0)
            return fail("Invalid or missing index in int-param");
        const auto value = readInteger(e->Attribute("value"));
        if (!value)
            return fail("Invalid or missing value in int-param at index " + std::to_string(*index));
        if (*index > maxProcessorIntParams - 1)
            return fail("Failed to set int parameter at index " + std::to_string(*index));
        copy.intParams[static_cast<std::size_t>(*index)] = clampTo(*value, ranges, false, *index);
    }
    s = copy;
    result.ok = true;
    return result;
}

PresetFileRead readPresetFile(const std::filesystem::path& path)
{
    std::error_code ec;
    // Only a regular file is read: a FIFO would block the editor, a device or folder fails.
    if (!std::filesystem::is_regular_file(path, ec))
        return {std::nullopt, "Not a preset file: " + path.string()};
    // The size is checked before anything is read, so an oversized file never gets loaded into
    // memory.
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size > maxPresetFileBytes)
        return {std::nullopt, "Preset file too large: " + path.string()};
    // Binary mode keeps the bytes as they are, including CR LF line ends.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {std::nullopt, "Unable to read " + path.string()};
    std::ostringstream text;
    text << in.rdbuf();
    // An empty file still counts as read: the text is present but empty, and the XML reader then
    // reports it as an empty document.
    return {text.str(), {}};
}

std::vector<std::filesystem::path> listUserPresets(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    // The error-code overloads keep a missing or unreadable folder from throwing. An error while
    // advancing ends the loop with the entries found so far.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec))
    {
        // Kept apart from ec, so one entry that can't be examined is skipped without ending the
        // listing.
        std::error_code fileError;
        if (!it->is_regular_file(fileError))
            continue;
        // Lower-cased for the comparison only, so "Pad.VCFX" is listed too, under its own
        // spelling.
        auto ext = it->path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (ext == ".vcfx")
            out.push_back(it->path());
    }
    // Directory order is unspecified. This order is case-sensitive: "Zoo" comes before "apple".
    std::sort(out.begin(), out.end(),
              [](const auto& a, const auto& b)
              { return a.filename().string() < b.filename().string(); });
    return out;
}

namespace
{
// Repeated and trailing slashes ignored.
std::string normalised(const std::string& path)
{
    // A slash is kept only after another character, which drops leading ones as well:
    // "/presets//voice-effects/" becomes "presets/voice-effects".
    std::string out;
    for (const char c : path)
        if (c != '/' || (!out.empty() && out.back() != '/'))
            out += c;
    while (!out.empty() && out.back() == '/')
        out.pop_back();
    return out;
}
} // namespace

// The embedded assets are a flat list of paths, so directories exist only as prefixes. For
// "presets/voice-effects", an asset "presets/voice-effects/a/b.vcfx" yields the entry
// "presets/voice-effects/a".
std::vector<std::string> listFactoryPresetDirectory(const std::string& directory)
{
    const auto dir = normalised(directory);
    // The set merges the many files of one subfolder into a single entry and sorts the names.
    std::set<std::string> names;
    for (const auto& a : app::factory_presets::builtInAssets())
    {
        const std::string path{a.path};
        if (path == dir)
            return {}; // a file, not a directory
        // The slash after the prefix is required; otherwise a folder "ab" would be listed as part
        // of "a".
        if (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
            path[dir.size()] == '/')
        {
            const auto rest = path.substr(dir.size() + 1);
            names.insert(rest.substr(0, rest.find('/')));
        }
    }
    std::vector<std::string> out;
    for (const auto& n : names)
        out.push_back(dir + "/" + n);
    return out;
}

// Subfolders appear in the result beside files; passing one back to listFactoryPresetDirectory
// opens the next level.
std::vector<std::string> listFactoryVoiceEffectPresets(const std::string& streamingName)
{
    return listFactoryPresetDirectory("presets/voice-effects/" + streamingName);
}

std::string readFactoryPresetFile(const std::string& path)
{
    // Only the requested path is normalised; asset paths are compared exactly as embedded.
    const auto p = normalised(path);
    for (const auto& a : app::factory_presets::builtInAssets())
        if (p == a.path)
            return std::string(reinterpret_cast<const char*>(a.bytes), a.size);
    return {};
}
} // namespace klvn::ui::app::edit_screen

/*
 * Converts sample file addresses, and lists of identity and address pairs, to JSON and back. An
 * address is written with its type as a name and its path as text that can be turned back into the
 * same bytes; container types add three indices. The reader accepts the older object form of the
 * type when the stream context calls for it. A single address is read through a copy and changes
 * all at once, whereas a list grows pair by pair.
 */
#include "json_records/SampleFileAddressJson.h"

#include <stdexcept>
#include <string>
#include <string_view>

#include <tao/json/value.hpp>

#include "json_records/JsonRules.h"
#include "json_records/SampleIDJson.h"
#include "json_records/StreamContext.h"

namespace klvn::json
{
namespace
{
using Address = sample::Sample::SampleFileAddress;

// Governs writing only: the address reader looks for the three index keys whatever the type is.
bool typeHasContainerIndices(std::int32_t type) noexcept
{
    switch (type)
    {
    case sample::Sample::SF2_FILE:
    case sample::Sample::MULTISAMPLE_FILE:
    case sample::Sample::GIG_FILE:
    case sample::Sample::EXS_FILE:
    case sample::Sample::KLVN_MONOLITH:
        return true;
    default:
        return false;
    }
}

// The file types that older streams named by "<name>_file".
std::int32_t legacySourceType(std::string_view name, std::int32_t unchanged) noexcept
{
    // The match is exact and case-sensitive. Any other text, the empty one included, gives back
    // the type passed in.
    if (name == "wav_file")
        return sample::Sample::WAV_FILE;
    if (name == "sf2_file")
        return sample::Sample::SF2_FILE;
    if (name == "mp3_file")
        return sample::Sample::MP3_FILE;
    if (name == "flac_file")
        return sample::Sample::FLAC_FILE;
    if (name == "aiff_file")
        return sample::Sample::AIFF_FILE;
    if (name == "multisample_file")
        return sample::Sample::MULTISAMPLE_FILE;
    return unchanged;
}
} // namespace

tao::json::value sampleFileTypeToJson(std::int32_t type)
{
    return tao::json::value(std::string(sample::Sample::sampleFileTypeName(type)));
}

void sampleFileTypeFromJson(const tao::json::value& v, std::int32_t& type)
{
    // Tested before the string check below, because the older form is an object and would be
    // refused there.
    if (isVersionedReadAtMost(lastStreamWithSourceTypeObjects))
    {
        std::string name;
        readTextIfPresent(v, "sourceType", name); // not an object: std::bad_variant_access
        type = legacySourceType(name, type);
        return;
    }
    if (!v.is_string_type())
        throw std::logic_error("Unstreamed non-string");
    // An unknown name leaves the type alone, so through sampleFileAddressFromJson the address
    // keeps the type it had, whereas an absent "type" key makes it WAV_FILE.
    if (const auto known = sample::Sample::sampleFileTypeFromName(textFromJson(v)))
        type = *known;
}

tao::json::value sampleFileAddressToJson(const Address& address)
{
    // Must stay a named local: the string_view built below points into its characters.
    const auto path = address.path.u8string();
    tao::json::value out = {{"type", sampleFileTypeToJson(address.type)},
                            // A Linux path may hold bytes that are no UTF-8, which stored text
                            // cannot: those are escaped, so that the path comes back byte for byte.
                            {"path", pathBytesToText(std::string_view(
                                         reinterpret_cast<const char*>(path.data()), path.size()))},
                            {"md5sum", validUtf8(address.md5sum)}};
    if (typeHasContainerIndices(address.type))
    {
        out.try_emplace("preset", static_cast<int64_t>(address.preset));
        out.try_emplace("instrument", static_cast<int64_t>(address.instrument));
        out.try_emplace("region", static_cast<int64_t>(address.region));
    }
    return out;
}

void sampleFileAddressFromJson(const tao::json::value& v, Address& address)
{
    (void)v.get_object();
    // Read into a copy so that a document that fails part-way changes nothing.
    Address r = address;
    if (const auto* type = v.find("type"))
        sampleFileTypeFromJson(*type, r.type);
    else
        r.type = sample::Sample::WAV_FILE;
    r.path.clear();
    if (const auto* path = v.find("path"))
    {
        // Built from a u8string so that the path constructor takes the bytes as UTF-8; a plain
        // char string would be read in the platform's native narrow encoding, which on Windows
        // need not be UTF-8.
        const auto bytes = pathTextToBytes(textFromJson(*path));
        r.path = std::filesystem::path(std::u8string(bytes.begin(), bytes.end()));
    }
    readTextIfPresent(v, "md5sum", r.md5sum);
    // Absent indices are reset, not kept, so an address that pointed into a container and is
    // refilled from a plain wav entry ends with 0, -1, -1.
    r.preset = numberOr<int32_t>(v, "preset", 0);
    r.instrument = numberOr<int32_t>(v, "instrument", -1);
    r.region = numberOr<int32_t>(v, "region", -1);
    address = std::move(r);
}

tao::json::value sampleAddressPairsToJson(const SampleAddressPairs& pairs)
{
    tao::json::value out = tao::json::empty_array;
    // The array factory is spelled out because nested braces, as used for the address object
    // above, stand for key and value members.
    for (const auto& [id, address] : pairs)
        out.get_array().push_back(
            tao::json::value::array({sampleIDToJson(id), sampleFileAddressToJson(address)}));
    return out;
}

void sampleAddressPairsFromJson(const tao::json::value& v, SampleAddressPairs& pairs)
{
    for (const auto& element : v.get_array())
    {
        // The length is checked before members[0] and members[1] are used.
        const auto& members = arrayOfExactSize(
            element, 2, "std::pair<klvn::SampleID, klvn::sample::Sample::SampleFileAddress>");
        // A fresh pair for each element: both readers can keep members whose keys are absent, so a
        // reused pair would carry values over from the element before.
        std::pair<SampleID, Address> pair;
        sampleIDFromJson(members[0], pair.first);
        sampleFileAddressFromJson(members[1], pair.second);
        pairs.push_back(std::move(pair));
    }
}
} // namespace klvn::json

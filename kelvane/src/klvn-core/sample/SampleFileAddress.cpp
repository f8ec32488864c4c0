/*
 * Converts between file type numbers and their short names through one shared table, and gives
 * sample addresses move operations that leave the source without path or checksum text.
 */
#include "sample/SampleFileAddress.h"
#include "utils/NameTable.h"

#include <array>
#include <stdexcept>

namespace klvn::sample
{
namespace
{
// A name's position is its type number, so "gig" stands for 8; reordering entries changes the
// lookups in both directions.
constexpr std::array<std::string_view, 11> typeNames{
    "wav", "sf2", "sfz", "flac", "mp3", "opus", "aiff", "multisample", "gig", "exs", "klvn"};
}

std::string_view Sample::sampleFileTypeName(std::int32_t type) noexcept
{
    return utils::nameInTable(typeNames, type, "err");
}

std::optional<std::int32_t> Sample::sampleFileTypeFromName(std::string_view name) noexcept
{
    if (const auto i = utils::indexInTable(typeNames, name))
        return static_cast<std::int32_t>(*i);
    return std::nullopt;
}
} // namespace klvn::sample

namespace klvn::sample
{
Sample::SampleFileAddress::SampleFileAddress(SampleFileAddress&& other) noexcept
    : type(other.type), path(std::move(other.path)), md5sum(std::move(other.md5sum)),
      preset(other.preset), instrument(other.instrument), region(other.region)
{
    // The standard leaves moved-from text unspecified, so clearing makes it surely empty.
    other.path.clear();
    other.md5sum.clear();
}

Sample::SampleFileAddress& Sample::SampleFileAddress::operator=(SampleFileAddress&& other) noexcept
{
    // Without this test, a self-move would clear the address's own path and checksum.
    if (this != &other)
    {
        type = other.type;
        path = std::move(other.path);
        md5sum = std::move(other.md5sum);
        preset = other.preset;
        instrument = other.instrument;
        region = other.region;
        other.path.clear();
        other.md5sum.clear();
    }
    return *this;
}
} // namespace klvn::sample

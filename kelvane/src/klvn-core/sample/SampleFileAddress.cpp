#include "sample/SampleFileAddress.h"
#include "utils/NameTable.h"

#include <array>
#include <stdexcept>

namespace klvn::sample
{
namespace
{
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

// The instrument every processor plays until another is loaded: a sine on every key.
#pragma once

namespace tamsel
{
inline constexpr const char* kDefaultInstrumentPath = "default.sfz";
inline constexpr const char* kDefaultInstrumentText = "<region> sample=*sine\n";
} // namespace tamsel

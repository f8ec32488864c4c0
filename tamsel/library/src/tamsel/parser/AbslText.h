// Abseil's own string view may be a type of its own (as in Debian's build of the library); the
// SFZ readers hand their std::string_view texts to Abseil through this.
#pragma once

#include <absl/strings/string_view.h>

#include <string_view>

namespace sfz
{
inline absl::string_view toAbsl(std::string_view text)
{
    return absl::string_view{text.data(), text.size()};
}
} // namespace sfz

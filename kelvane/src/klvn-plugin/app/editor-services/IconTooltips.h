/*
 * What the icon-only controls that several panes share say in their tooltips.
 */
#pragma once

#include <string>

namespace klvn::ui::app::icon_tooltips
{
inline constexpr const char* temposync{"Sync rates and times to the host's tempo"};
inline constexpr const char* keytrack{"Follow the key played"};
inline constexpr const char* stereo{"Process in stereo (else in mono)"};

/// The power light of one parameter that can be switched off.
inline std::string switchesParameter(const std::string& parameter)
{
    return "Switch " + parameter + " on or off";
}
} // namespace klvn::ui::app::icon_tooltips

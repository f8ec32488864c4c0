#include "browser/Browser.h"

#include <array>
#include <string_view>
#include <utility>

#include "infrastructure/ExtensionMatches.h"

namespace klvn::browser
{
Browser::Browser(BrowserDB& db, infrastructure::DefaultsProvider& d, std::filesystem::path dir,
                 ReportErrorFn report)
    : database(db), defaults(d), userDirectory(std::move(dir)), reportError(std::move(report))
{
}

bool Browser::isLoadableSingleSample(const std::filesystem::path& path)
{
    static constexpr std::array<std::string_view, 6> extensions{".wav",  ".flac", ".mp3",
                                                                ".opus", ".aif",  ".aiff"};
    for (const auto e : extensions)
        if (infrastructure::extensionMatches(path, e))
            return true;
    return false;
}
} // namespace klvn::browser

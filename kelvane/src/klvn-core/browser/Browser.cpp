#include "browser/Browser.h"

#include <utility>

namespace klvn::browser
{
Browser::Browser(BrowserDB& db, infrastructure::DefaultsProvider& d, std::filesystem::path dir,
                 ReportErrorFn report)
    : database(db), defaults(d), userDirectory(std::move(dir)), reportError(std::move(report))
{
}
} // namespace klvn::browser

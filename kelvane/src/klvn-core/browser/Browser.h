/*
 * klvn::browser::Browser: the sample browser over the browser database.
 *
 * This holds what the engine's construction and shutdown need of it: it is built over the
 * database, the user defaults and the user-data directory, with the callback through which it
 * reports errors. The user folders, the places it lists and the file listing join with the
 * browser pane.
 *
 * Threads: built and destroyed on the host's main thread.
 */
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace klvn::infrastructure
{
class DefaultsProvider;
}

namespace klvn::browser
{
class BrowserDB;

class Browser
{
  public:
    using ReportErrorFn = std::function<void(const std::string& title, const std::string& message)>;

    Browser(BrowserDB& database, infrastructure::DefaultsProvider& defaults,
            std::filesystem::path userDirectory, ReportErrorFn reportError);

    /// Whether a file loads as one plain sample: ".wav", ".flac", ".mp3", ".opus", ".aif" or
    /// ".aiff", letters in any case. Any thread.
    static bool isLoadableSingleSample(const std::filesystem::path& path);

    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    BrowserDB& database;
    infrastructure::DefaultsProvider& defaults;
    const std::filesystem::path userDirectory;
    ReportErrorFn reportError;
};
} // namespace klvn::browser

/*
 * klvn::infrastructure::DefaultsProvider: the user's settings that persist between uses of the
 * plug-in (zoom, note-name octave, display and browser options, colour map, recent paths and
 * editing preferences), stored as "<product>UserDefaults.xml" in the user directory.
 *
 * Values are texts with a type number (1 text, 2 integer as decimal text, 3 a pair of
 * integers), keyed by DefaultKeys. Some keys can be overridden in memory; an overridden key is
 * answered from memory and never written.
 *
 * Threads: any thread. Every operation takes one mutex that is shared by all providers of the
 * same file in this process, so the editor's thread and the serialization thread may both use
 * it. The error callback is called on the calling thread, never while that mutex is held.
 *
 * Files: the file is replaced atomically (written to a temporary file beside it, then renamed),
 * so a crash mid-write never leaves a truncated file. A file that could not be understood is
 * copied to "<file>.bak" before it is first replaced.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace klvn::infrastructure
{
enum class DefaultKeys : int32_t
{
    omniFlavor = 0,
    zoomLevel,
    octave0,
    invertScroll,
    showKnobs,
    colormapId,
    colormapPathIfFile,
    welcomeScreenSeen,
    playModeExpanded,
    partSidebarPartExpanded,
    browserAutoPreviewEnabled,
    browserAutoLoadEnabled,
    browserPreviewAmplitude,
    useSoftwareRenderer,
    showUndoRedo,
    lastSavedPath,
    startupPatchPath,
    autoExpandSelectedGroups,
    autoExpandSelectedZones,
    zoneEditsInGroupMode,
    moveRootKeyWithZone,
    nKeys // the count; never stored
};

class DefaultsProvider
{
  public:
    /// Entry type numbers.
    static constexpr int32_t textType{1};
    static constexpr int32_t integerType{2};
    static constexpr int32_t integerPairType{3};

    /// One stored default.
    struct Entry
    {
        int32_t type{textType};
        std::string keyName;
        DefaultKeys key{DefaultKeys::omniFlavor};
        std::string value;                     // types 1 and 2
        int32_t firstValue{0}, secondValue{0}; // type 3
    };

    using KeyNameFn = std::function<std::string(DefaultKeys)>;
    /// Receives a report for the user: title first, then the message.
    using ReportErrorFn = std::function<void(const std::string& title, const std::string& message)>;

    /// The stored name of each key ("omniFlavor" for key 0, ...); empty for nKeys.
    static std::string keyNameFor(DefaultKeys key);

    /// Reads the file once (without force). A failing existence test of the file is raised.
    /// An empty `keyNames` uses keyNameFor.
    DefaultsProvider(KeyNameFn keyNames, ReportErrorFn reportError,
                     std::filesystem::path userDirectory, std::string productName);
    DefaultsProvider(const DefaultsProvider&) = delete;
    DefaultsProvider& operator=(const DefaultsProvider&) = delete;

    /// An overridden key gives its override integer; with `reRead` the file is read when it has
    /// not been loaded yet; an entry of type 2 gives its integer; anything else the fallback.
    int32_t getUserDefaultValue(DefaultKeys key, int32_t fallback, bool reRead);
    /// The same for texts: override text, or the value of a type-1 entry, or the fallback.
    std::string getUserDefaultText(DefaultKeys key, const std::string& fallback, bool reRead);

    /// Re-reads the file, stores the value and rewrites the whole file. True when the file was
    /// written; failures are reported ("Defaults Not Saved", "UserDefaults") and give false.
    bool updateUserDefault(DefaultKeys key, const std::string& value, int32_t type);
    /// updateUserDefault with the integer as decimal text and type 2.
    bool updateUserDefaultValue(DefaultKeys key, int32_t value);

    /// Marks the key as overridden with (0, text): answered from memory from now on.
    void setUserDefaultOverride(DefaultKeys key, const std::string& text);
    bool isUserDefaultOverridden(DefaultKeys key) const;

    const std::filesystem::path& defaultsFile() const { return defaultsFilePath; }

  private:
    enum class FileState
    {
        Missing,      // no file yet
        Read,         // read and understood (or written by us)
        NotUnderstood // malformed, or of another version: keep a copy before replacing it
    };
    using Reports = std::vector<std::pair<std::string, std::string>>;

    void buildKeyMaps();
    void readDefaultsFile(bool force, Reports& reports);
    bool writeDefaultsFile(Reports& reports);
    void deliver(Reports& reports) const;
    /// Under the file lock: the override of `key` when it has one, else the stored entry as
    /// `fromEntry` reads it (re-reading the file first when asked), else `fallback`. Reports are
    /// delivered after the lock is released.
    template <typename T, typename FromOverride, typename FromEntry>
    T lookUpUserDefault(DefaultKeys key, T fallback, bool reRead, FromOverride fromOverride,
                        FromEntry fromEntry);

    KeyNameFn keyNames;
    ReportErrorFn reportError;
    std::filesystem::path userDirectory;
    std::filesystem::path defaultsFilePath;
    std::string productName;

    std::shared_ptr<std::mutex> fileMutex; // shared per defaults file within the process

    std::unordered_map<DefaultKeys, std::pair<int32_t, std::string>> overrides;
    std::set<DefaultKeys> overriddenKeys;

    std::map<DefaultKeys, Entry> values;
    bool loaded{false};
    FileState fileState{FileState::Missing};

    std::map<DefaultKeys, std::string> keyToName;
    std::map<std::string, DefaultKeys> nameToKey;
};
} // namespace klvn::infrastructure

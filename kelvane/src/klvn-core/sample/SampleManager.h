/*
 * klvn::sample::SampleManager: the engine's one store of loaded samples.
 *
 * Every sample a zone, the preview voice or an importer uses is loaded through it and kept under
 * its identity, shared by reference counting with the zones and voices that hold it. A path that
 * is already stored is answered from the store without touching the file system, so one file is
 * loaded once. Failures are reported through `raiseError`, which the engine points at its user
 * reports; `informUI` carries progress text. `purgeUnreferencedSamples` drops the samples only the
 * store still holds.
 *
 * Aliases: an identity that stored data asks for may stand for another under which the sample is
 * actually stored. Chains are followed for at most as many steps as there are aliases, so a map
 * that loops ends instead of hanging.
 *
 * Threads: loading, storing, purging and resetting run on the serialization thread; the editor
 * reads through `getSample` from its own thread. One recursive lock (`sampleMutex`) guards every
 * read and write of `samples` and `aliases` and the recomputation of the total; reading and
 * decoding files run outside it. `sampleMemoryBytes` is atomic and read without the lock. Nothing
 * here runs on the audio thread: the manager drops its references only in
 * `purgeUnreferencedSamples` and `reset`, on the serialization thread, and the purge keeps every
 * sample someone else still holds.
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sample/Sample.h"
#include "sample/SampleID.h"
#include "sample/SampleStore.h"

struct zip;
namespace klvn::infrastructure
{
class ReadOnlyFile;
}
namespace RIFF
{
class File;
}

namespace klvn::sample
{
class SampleManager
{
  public:
    /// `threadCheckOverrides`: the message controller's counter that, while above 0, lets
    /// serialization-thread checks pass on other threads (the engine raises it at shutdown).
    explicit SampleManager(std::atomic<std::int32_t>& threadCheckOverrides);
    ~SampleManager();

    SampleManager(const SampleManager&) = delete;
    SampleManager& operator=(const SampleManager&) = delete;

    /// Load failures and software errors: title, then message. Does nothing until set.
    std::function<void(const std::string& title, const std::string& message)> raiseError{
        [](const std::string&, const std::string&) {}};
    /// Progress of long loads. Does nothing until set.
    std::function<void(const std::string& status)> informUI{[](const std::string&) {}};

    /// Loads a plain audio file, or answers the identity of the stored sample that came from
    /// the same path (the two kinds of separator counting alike). Nothing when the load failed;
    /// the failure has been reported as "Sample Load Failed".
    std::optional<SampleID> loadSampleByPath(const std::filesystem::path& path);
    /// Whether the last load by path or from an SF2 file that stored nothing found nothing it
    /// could read (`Sample::unreadable`: the file gone or changed while it was read, or an SF2
    /// entry's frames outside the file's sample data). The restore of stored addresses keeps
    /// such a sample as a missing one. Serialization thread.
    bool lastLoadUnreadable{false};
    /// Loads whatever an address names, by its file type. Container kinds not readable yet
    /// answer nothing; an SFZ address is a software error; unknown types answer nothing silently.
    std::optional<SampleID> loadSampleByFileAddress(const Sample::SampleFileAddress& address);
    /// Sample `region` of an SF2 file, or, when preset and instrument are both at least 0, the
    /// sample of that preset region's instrument region. `openFile` is the caller's own opened
    /// file (an importer's), used without touching the cache; otherwise the file opens once per
    /// path. An entry already stored is answered again. A file that cannot be opened, a digest
    /// disagreement, and an entry that is damaged (frames or loop outside the sample data) or
    /// could not be read are reported; other failures are silent.
    std::optional<SampleID> loadSampleFromSF2(const std::filesystem::path& path,
                                              const std::string& md5sum, sf2::File* openFile,
                                              std::int32_t preset, std::int32_t instrument,
                                              std::int32_t region);
    /// Sample `index` of a GIG file; failures are silent.
    std::optional<SampleID> loadSampleFromGIG(const std::filesystem::path& path,
                                              const std::string& md5sum, gig::File* openFile,
                                              std::int32_t index);
    /// Embedded sample `index` of a monolith part or multi file: pair `index` of the file's
    /// sample list, decoded by the extension of its stored name, named by that name and located
    /// as "<file name> @ <index>". Its digest and identity are the monolith file's, as for the
    /// entries of SF2 and GIG files. An entry that cannot be read is reported, never skipped in
    /// silence as the SF2 and GIG loaders skip theirs: the monolith holds the only copy of its
    /// samples, so the user learns which one is lost and why. A file that cannot be read, an entry
    /// that is not there, a damaged list and an embedded file that cannot be decoded are each
    /// reported as "Sample Load Failed" ("Unable to read embedded sample <index> of <path>:
    /// <reason>"), and nothing is stored for the entry.
    std::optional<SampleID> loadSampleFromMonolith(const std::filesystem::path& path,
                                                   const std::string& md5sum, RIFF::File* openFile,
                                                   std::int32_t index);
    /// Entry `index` of a multisample archive (a WAV inside a zip), read from memory. An archive
    /// that cannot be opened is remembered and answers nothing until `reset`.
    std::optional<SampleID> loadSampleFromMultiSample(const std::filesystem::path& path,
                                                      const std::string& md5sum,
                                                      std::int32_t index);
    /// An entry the multisample importer extracted itself; failures are silent.
    std::optional<SampleID>
    loadSampleFromMultiSampleData(const std::filesystem::path& path, const std::string& md5sum,
                                  std::int32_t index, const std::uint8_t* bytes, std::size_t count);
    /// Records a container's digest text by path: a given text is stored (a different earlier
    /// one is reported as "Inconsistent MD5 in " + kind); with none given the file is hashed
    /// once per path.
    void checkContainerMD5(std::unordered_map<std::string, std::string>& digests,
                           const std::filesystem::path& path, const std::string& md5sum,
                           const std::string& kind);
    /// The index in the file's sample list of the sample that preset region `presetRegion` of
    /// preset `preset` reaches through its instrument's region `instrumentRegion`; -1 when the
    /// chain breaks.
    static std::int32_t sf2SampleIndexFor(sf2::File* file, std::int32_t preset,
                                          std::int32_t presetRegion, std::int32_t instrumentRegion);
    /// The index of `sample` in `file`'s sample list (-1: none), through the index kept while a
    /// file is open for its frames (built on the first question about `file`).
    std::int32_t sf2SampleIndexWhileOpen(sf2::File* file, const sf2::Sample* sample);

    /// Stores the sample under its own identity, replacing an entry with the same key.
    void storeSample(const std::shared_ptr<Sample>& sample);
    /// `storeSample` that moves `sampleMemoryBytes` by the stored sample's frame data less the
    /// replaced entry's, rather than recounting every stored sample.
    void storeSampleAndCountMemory(const std::shared_ptr<Sample>& sample);
    /// Recomputes `sampleMemoryBytes` from the stored samples' frame data.
    void updateSampleMemory();
    /// Drops every sample that nothing else holds and recomputes the memory total. Aliases are
    /// left as they are.
    void purgeUnreferencedSamples();
    /// Empties the store and the aliases and recomputes the total (0).
    void reset();

    /// The loaded sample of `id`: the store first, then each identity along its alias chain;
    /// empty when none holds one. Reads only; never loads.
    std::shared_ptr<Sample> getSample(const SampleID& id) const;
    /// Follows the alias map from `id` to an identity that has no alias; on a loop, the last
    /// identity before the repeat.
    SampleID resolveAlias(const SampleID& id) const;

    // ---- Stored sample addresses (sample/SampleAddresses.cpp), serialization thread ---------

    /// What a saved state or part stores for its samples: each identity its zones use, with the
    /// address to load it from.
    using SampleAddressList = std::vector<std::pair<SampleID, Sample::SampleFileAddress>>;

    /// The single path element that starts a stored path relative to the patch file's folder.
    static constexpr std::string_view relativePathMarker{"KLVN_RELATIVE_PATH_MARKER"};

    /// Loads every entry again, or stores a placeholder for an entry whose file is not there,
    /// so that each stored identity finds a sample (or, for a file that exists but fails to
    /// load, nothing). A stored path may use either separator and start with the relative marker,
    /// which `relativeRoot` replaces; an address of a file listed in the monolith binding loads
    /// from the monolith instead; a stored Windows drive path is looked for as it stands and is
    /// missing on other systems. An identity that comes back under another becomes an alias of
    /// it. Progress goes to `informUI` ("Restoring sample n name", "Missing sample n name"). A
    /// path the file system cannot resolve (a symbolic link loop, a path through a file, a name
    /// too long), or one that names a folder, a device or a pipe, is a missing file; so is a
    /// file that could not be read while it was loaded (`lastLoadUnreadable`), after its load
    /// reported why. Nothing here raises for the file system.
    void restoreFromSampleAddressesAndIDs(const SampleAddressList& list);
    /// Stores a placeholder for `address` under `id`, unless a sample is stored under `id`. When
    /// the placeholder's own identity differs (the path the identity was made from differs from
    /// the one looked for), `id` becomes an alias of it.
    void addSampleAsMissing(const SampleID& id, const Sample::SampleFileAddress& address);
    /// The address to store for each identity, in order, after the save overrides and the
    /// relative save prefix; an identity without a sample is reported ("GetSampleAddress Error")
    /// and left out.
    SampleAddressList getSampleAddressesFor(const std::vector<SampleID>& ids) const;
    /// The same for every stored sample, under its stored identity.
    SampleAddressList getAllSampleAddresses() const;

    /// Saves write each path as the marker, `folder` and the file name until cleared.
    void setRelativeSavePrefix(const std::filesystem::path& folder);
    void clearRelativeSavePrefix();
    /// While a monolith file's state is read: addresses whose path is the n-th of `embedded`
    /// load entry n of `file`.
    void setMonolithBinding(const std::filesystem::path& file,
                            const std::vector<std::filesystem::path>& embedded);
    void clearMonolithBinding();

    /// The folder of the patch file being read; replaces the relative marker. Kept until the next
    /// patch file is read.
    std::filesystem::path relativeRoot;
    /// The marker joined with the save folder, or empty.
    std::filesystem::path relativeSavePrefix;
    std::filesystem::path monolithPath;
    std::map<std::filesystem::path, std::int32_t> monolithIndexByPath;
    /// The bytes of the monolith file last read for its embedded samples; dropped with the
    /// binding.
    std::shared_ptr<const std::string> monolithBytes;
    std::filesystem::path monolithBytesPath;
    /// For one save: identity -> (identity of the collected copy, address of the copy).
    std::map<SampleID, std::pair<SampleID, Sample::SampleFileAddress>> saveAddressOverrides;

    using SampleMap = SampleStore;
    using AliasMap = std::unordered_map<SampleID, SampleID, SampleID::hash>;

    mutable std::recursive_mutex sampleMutex;
    SampleMap samples;
    AliasMap aliases;
    /// Bytes of frame data of all stored samples (channel margins not counted).
    std::atomic<std::int64_t> sampleMemoryBytes{0};

    /// Earlier names of `aliases` and `sampleMemoryBytes`.
    AliasMap& aliasMap{aliases};
    std::atomic<std::int64_t>& totalMemoryBytes{sampleMemoryBytes};

    std::atomic<std::int32_t>& threadCheckOverrides;

    /// One opened multisample archive; `isOpen` false when opening failed (not retried).
    struct MultiSampleArchive
    {
        explicit MultiSampleArchive(const std::filesystem::path& path);
        ~MultiSampleArchive();
        MultiSampleArchive(const MultiSampleArchive&) = delete;
        MultiSampleArchive& operator=(const MultiSampleArchive&) = delete;
        zip* reader{nullptr};
        bool isOpen{false};
    };
    struct OpenSF2;
    struct OpenGIG;

    /// Opens the SF2 file so that its 16-bit sample frames are read from it straight into each
    /// sample rather than through the SF2 library, until `closeSF2Frames` (serialization thread;
    /// the importer opens it for one import). A file that cannot be opened leaves loads on the
    /// library's path.
    void openSF2Frames(const std::filesystem::path& path);
    void closeSF2Frames() noexcept;
    std::shared_ptr<infrastructure::ReadOnlyFile> sf2Frames;
    std::filesystem::path sf2FramesPath;
    /// While a file is open for its frames: the sample list index of each sample of the one SF2
    /// library file the loads last named, so that each region's sample is found without walking
    /// the list (a whole General MIDI font names its thousand samples some seventeen thousand
    /// times). Dropped when the file is closed, so that a library file freed after it is never
    /// asked.
    const void* sf2IndexedFile{nullptr};
    std::unordered_map<const void*, std::int32_t> sf2SampleIndices;

    // Container files opened on first use, by UTF-8 path, until `reset`; serialization thread.
    std::unordered_map<std::string, std::unique_ptr<OpenSF2>> sf2Files;
    std::unordered_map<std::string, std::string> sf2MD5s;
    std::unordered_map<std::string, std::unique_ptr<OpenGIG>> gigFiles;
    std::unordered_map<std::string, std::string> gigMD5s;
    std::unordered_map<std::string, std::string> monolithMD5s;
    std::unordered_map<std::string, std::unique_ptr<MultiSampleArchive>> multiSampleArchives;

  private:
    std::optional<SampleID> storedContainerSample(std::int32_t type,
                                                  const std::filesystem::path& path,
                                                  std::int32_t index) const;
    std::optional<SampleID> storeContainerSample(std::shared_ptr<Sample> sample,
                                                 const std::string& digest,
                                                 const std::filesystem::path& path,
                                                 std::int32_t index);
    void closeContainers() noexcept;
};
} // namespace klvn::sample

// The sample manager's loads of single samples inside SF2, GIG, monolith and multisample files.
#include <zip.h>

#include <fmt/format.h>

#include "infrastructure/ReadOnlyFile.h"
#include "infrastructure/PathText.h"
#include "infrastructure/MD5.h"
#include "sample/RiffTree.h"
#include "sample/SampleContainerFiles.h"
#include "sample/ZipEntryReader.h"
#include "sample/loaders/ContainerStructure.h"

namespace klvn::sample
{
// A failed open leaves `reader` null and `isOpen` false. The object is still kept in
// `multiSampleArchives`, which is how the failure is remembered and the file not opened again on
// the next request.
SampleManager::MultiSampleArchive::MultiSampleArchive(const std::filesystem::path& path)
{
    int error = 0;
    reader = zip_open(infrastructure::pathToUtf8(path).c_str(), ZIP_RDONLY, &error);
    isOpen = reader != nullptr;
}

// `zip_discard` closes the archive without writing anything back, which suits a reader. Copying is
// deleted in the header, so the handle is closed once.
SampleManager::MultiSampleArchive::~MultiSampleArchive()
{
    if (reader)
        zip_discard(reader);
}

// The new file is opened before the old one is let go. On success it takes the old one's place; on
// failure the earlier frames and the sample index are dropped too, so no state of a previous
// import stays behind.
void SampleManager::openSF2Frames(const std::filesystem::path& path)
{
    auto file = std::make_shared<infrastructure::ReadOnlyFile>(path);
    if (file->isOpen())
    {
        sf2Frames = std::move(file);
        sf2FramesPath = path;
    }
    else
        closeSF2Frames();
}

// The index goes together with the frames because its keys are bare addresses of library objects.
// Once their file is freed, a new file could get the same address and be answered with the old
// indices.
void SampleManager::closeSF2Frames() noexcept
{
    sf2Frames.reset();
    sf2FramesPath.clear();
    sf2IndexedFile = nullptr;
    sf2SampleIndices.clear();
}

// The SF2 index is dropped first, before `sf2Files.clear()` frees the library objects whose
// addresses it holds. The digests go with the files, so a container changed on disk is hashed
// afresh after a reset when no digest is given.
void SampleManager::closeContainers() noexcept
{
    closeSF2Frames();
    sf2Files.clear();
    sf2MD5s.clear();
    gigFiles.clear();
    gigMD5s.clear();
    monolithMD5s.clear();
    multiSampleArchives.clear();
}

// Digests are kept per container kind in the map the caller passes. On return the map holds an
// entry for this path, and the loaders rely on that when they read the digest back by key.
void SampleManager::checkContainerMD5(std::unordered_map<std::string, std::string>& digests,
                                      const std::filesystem::path& path, const std::string& md5sum,
                                      const std::string& kind)
{
    const auto key = infrastructure::pathToUtf8(path);
    if (!md5sum.empty())
    {
        const auto found = digests.find(key);
        // A disagreement is only reported: the load goes on and the newly given text replaces the
        // earlier one. The message must be built before that assignment, since it quotes the old
        // text.
        if (found != digests.end() && found->second != md5sum)
            raiseError("Inconsistent MD5 in " + kind, "File " + key + " has MD5 " + md5sum +
                                                          " but the stored MD5 is " +
                                                          found->second);
        digests[key] = md5sum;
        return;
    }
    // Hashing reads the container file, so it happens only when neither the caller nor an earlier
    // call has supplied a digest.
    if (digests.count(key))
        return;
    digests[key] = infrastructure::MD5::hexDigestOfFile(path);
}

namespace
{
// The sample that preset region `presetRegion` of `preset` reaches through its instrument's
// region `instrumentRegion`; null when the chain breaks.
sf2::Sample* sf2SampleOfRegion(sf2::File* file, std::int32_t preset, std::int32_t presetRegion,
                               std::int32_t instrumentRegion)
{
    // Each index is checked against its list before it is used, since the numbers can come from
    // stored addresses that no longer fit the file. The chain runs preset, preset region,
    // instrument, instrument region, sample, and a gap at any link gives null.
    if (!file || preset < 0 || presetRegion < 0 || instrumentRegion < 0 ||
        preset >= file->GetPresetCount())
        return nullptr;
    auto* p = file->GetPreset(preset);
    if (!p || presetRegion >= p->GetRegionCount())
        return nullptr;
    auto* pr = p->GetRegion(presetRegion);
    auto* instrument = pr ? pr->pInstrument : nullptr;
    if (!instrument || instrumentRegion >= instrument->GetRegionCount())
        return nullptr;
    auto* ir = instrument->GetRegion(instrumentRegion);
    return ir ? ir->GetSample() : nullptr;
}
} // namespace

// Walks the sample list comparing pointers, as the region yields a sample object and not its
// number. The cost grows with the list on every call; `sf2SampleIndexWhileOpen` does the same job
// from a prebuilt map.
std::int32_t SampleManager::sf2SampleIndexFor(sf2::File* file, std::int32_t preset,
                                              std::int32_t presetRegion,
                                              std::int32_t instrumentRegion)
{
    auto* wanted = sf2SampleOfRegion(file, preset, presetRegion, instrumentRegion);
    if (!wanted)
        return -1;
    const int count = file->GetSampleCount();
    for (int i = 0; i < count; ++i)
        if (file->GetSample(i) == wanted)
            return i;
    return -1;
}

std::int32_t SampleManager::sf2SampleIndexWhileOpen(sf2::File* file, const sf2::Sample* sample)
{
    if (!file || !sample)
        return -1;
    // The map serves one library file at a time, recognised by its address; asking about another
    // file rebuilds it. For a sample listed at 2 and 7, the backward loop writes 7 and then
    // overwrites it with 2.
    if (sf2IndexedFile != file)
    {
        sf2SampleIndices.clear();
        const int count = file->GetSampleCount();
        // The first index of a sample listed twice, as the walk over the list answers.
        for (int i = count - 1; i >= 0; --i)
            sf2SampleIndices[file->GetSample(i)] = i;
        // Set last, so that a build cut short by an exception is not taken for a complete index
        // and the next call starts over.
        sf2IndexedFile = file;
    }
    const auto found = sf2SampleIndices.find(sample);
    return found == sf2SampleIndices.end() ? -1 : found->second;
}

// Looks an entry up by container type, path and index, without needing the container's digest. The
// returned optional is a copy, so it stays valid after the lock is released.
std::optional<SampleID> SampleManager::storedContainerSample(std::int32_t type,
                                                             const std::filesystem::path& path,
                                                             std::int32_t index) const
{
    std::lock_guard guard(sampleMutex);
    return samples.findContainerEntry(type, path, index);
}

// Gives the sample its final identity and stores it. Digest and path hash are the container's, so
// entries of one file differ only in the last index: entry 3 has the indices {-1, -1, 3}. The
// memory total is adjusted by difference, which spares a recount of the whole store for each entry
// of a large import.
std::optional<SampleID> SampleManager::storeContainerSample(std::shared_ptr<Sample> s,
                                                            const std::string& digest,
                                                            const std::filesystem::path& path,
                                                            std::int32_t index)
{
    s->md5Sum = digest;
    s->id = SampleID{};
    s->id.setMD5(digest);
    s->id.setPathHash(path);
    s->id.containerIndices = {-1, -1, index};
    storeSampleAndCountMemory(s);
    return s->id;
}

std::optional<SampleID> SampleManager::loadSampleFromSF2(const std::filesystem::path& path,
                                                         const std::string& md5sum,
                                                         sf2::File* openFile, std::int32_t preset,
                                                         std::int32_t instrument,
                                                         std::int32_t region)
{
    const auto key = infrastructure::pathToUtf8(path);
    sf2::File* file = openFile;
    // Where the 16-bit frames are read from: the file an importer lent for this path, or the one
    // opened beside the library's file kept here.
    infrastructure::ReadOnlyFile* frames =
        sf2Frames && sf2FramesPath == path ? sf2Frames.get() : nullptr;
    if (!file)
    {
        auto found = sf2Files.find(key);
        if (found == sf2Files.end())
        {
            // The structure is checked before the library opens the file. A problem is reported
            // and nothing is cached, so a later request tries the file again.
            if (const auto problem = sf2StructureProblem(path))
            {
                raiseError("Unable to load SF2 File ", *problem);
                return std::nullopt;
            }
            try
            {
                // If the `OpenSF2` constructor throws, `emplace` has not run yet, so the map gains
                // no half-opened entry.
                found = sf2Files.emplace(key, std::make_unique<OpenSF2>(key)).first;
            }
            catch (const RIFF::Exception& e)
            {
                raiseError("Unable to load SF2 File ", e.Message);
                return std::nullopt;
            }
        }
        // The cached file sits behind a `unique_ptr`, so this pointer stays good when the map
        // grows, until `closeContainers` empties it. Frames opened by `openSF2Frames` for the same
        // path take precedence over the cached ones.
        file = &found->second->file;
        if (!frames && found->second->frames.isOpen())
            frames = &found->second->frames;
    }
    checkContainerMD5(sf2MD5s, path, md5sum, "sf2");
    std::int32_t index = region;
    // Here `instrument` is the preset's region number and `region` the region within the
    // instrument it names. Preset 4, instrument 1, region 2 means region 2 of the instrument that
    // region 1 of preset 4 uses. With preset -1, region 2 is simply entry 2 of the sample list.
    if (preset >= 0 && instrument >= 0)
        index =
            sf2Frames
                ? sf2SampleIndexWhileOpen(file, sf2SampleOfRegion(file, preset, instrument, region))
                : sf2SampleIndexFor(file, preset, instrument, region);
    // Catches both the -1 of a broken chain and a directly given `region` beyond the list.
    if (index < 0 || index >= file->GetSampleCount())
        return std::nullopt;
    // Asked only after the region has been resolved to a list index, so different regions that
    // reach the same sample share one stored copy.
    if (auto stored = storedContainerSample(Sample::SF2_FILE, path, index))
        return stored;
    auto s = std::make_shared<Sample>();
    try
    {
        if (!s->loadFromSF2(path, file, index, frames))
        {
            // A damaged entry or one that could not be read is said; an entry of a kind the
            // sampler does not read stays silent.
            lastLoadUnreadable = s->unreadable;
            if (s->unreadable)
                raiseError("Sample Load Failed", s->errorText);
            return std::nullopt;
        }
    }
    catch (const RIFF::Exception&)
    {
        return std::nullopt;
    }
    // `checkContainerMD5` above has already filled this key, so the subscript finds the digest and
    // does not create an empty one.
    return storeContainerSample(std::move(s), sf2MD5s[key], path, index);
}

std::optional<SampleID> SampleManager::loadSampleFromGIG(const std::filesystem::path& path,
                                                         const std::string& md5sum,
                                                         gig::File* openFile, std::int32_t index)
{
    const auto key = infrastructure::pathToUtf8(path);
    gig::File* file = openFile;
    // The block covers opening, counting and loading, since the library may throw in any of them;
    // a RIFF exception ends as an empty answer without a report.
    try
    {
        if (!file)
        {
            auto found = gigFiles.find(key);
            if (found == gigFiles.end())
            {
                // A file with a structure problem is not cached, so it is checked again on the
                // next request.
                if (gigStructureProblem(path))
                    return std::nullopt;
                found = gigFiles.emplace(key, std::make_unique<OpenGIG>(key)).first;
            }
            file = &found->second->file;
        }
        checkContainerMD5(gigMD5s, path, md5sum, "gig");
        if (index < 0 || index >= static_cast<std::int32_t>(file->CountSamples()))
            return std::nullopt;
        if (auto stored = storedContainerSample(Sample::GIG_FILE, path, index))
            return stored;
        auto s = std::make_shared<Sample>();
        if (!s->loadFromGIG(path, file, index))
            return std::nullopt;
        return storeContainerSample(std::move(s), gigMD5s[key], path, index);
    }
    catch (const RIFF::Exception&)
    {
        return std::nullopt;
    }
}

std::optional<SampleID> SampleManager::loadSampleFromMonolith(const std::filesystem::path& path,
                                                              const std::string& md5sum,
                                                              RIFF::File*, std::int32_t index)
{
    const auto key = infrastructure::pathToUtf8(path);
    // Each failure exit goes through here, so the report names the entry and the file in one form
    // and the returned empty optional can be passed straight on.
    const auto fail = [&](const std::string& why)
    {
        raiseError("Sample Load Failed",
                   fmt::format("Unable to read embedded sample {} of {}: {}", index, key, why));
        return std::optional<SampleID>{};
    };
    checkContainerMD5(monolithMD5s, path, md5sum, "klvnmonolith");
    // An entry already stored is answered again: zones of one file that share an embedded
    // sample keep one copy of it.
    if (auto stored = storedContainerSample(Sample::KLVN_MONOLITH, path, index))
        return stored;
    try
    {
        // One read of the file serves every entry of one load.
        if (!monolithBytes || monolithBytesPath != path)
        {
            monolithBytes = std::make_shared<const std::string>(riff::readFile(path));
            monolithBytesPath = path;
        }
        const auto root = riff::parse(*monolithBytes);
        const auto* samplesList = root.firstList(riff::fourCC("klsm"));
        const auto* files = samplesList ? samplesList->firstList(riff::fourCC("klsl")) : nullptr;
        if (!files)
            return fail("the file embeds no samples");
        // The list holds pairs of name and data chunks, hence the division by two: entry 2 uses
        // children 4 and 5 and needs at least 6 children. An unpaired last child is not reachable.
        if (index < 0 || static_cast<std::size_t>(index) >= files->children.size() / 2)
            return fail("there is no such entry");
        const auto& nameChunk = files->children[2 * static_cast<std::size_t>(index)];
        const auto& dataChunk = files->children[2 * static_cast<std::size_t>(index) + 1];
        // Both chunks of the pair must be plain chunks with the expected ids, as a missing or
        // extra chunk earlier in the list would shift names onto data.
        if (nameChunk.isList || nameChunk.id != riff::fourCC("klsf") || dataChunk.isList ||
            dataChunk.id != riff::fourCC("klsm"))
            return fail("the sample list is damaged");
        // The name ends at its first zero byte; without one, `find` gives `npos` and the whole
        // body is the name.
        const auto name = nameChunk.body.substr(0, nameChunk.body.find('\0'));
        const auto fileName =
            std::filesystem::path(
                std::u8string(reinterpret_cast<const char8_t*>(name.data()), name.size()))
                .filename();

        auto s = std::make_shared<Sample>();
        if (!s->parseSampleImage(fileName,
                                 reinterpret_cast<const std::uint8_t*>(dataChunk.body.data()),
                                 dataChunk.body.size()))
            return fail("the embedded file " + std::string(name) + " cannot be decoded");
        // The readers of compressed images set their own type and path.
        s->type = Sample::KLVN_MONOLITH;
        s->path = path;
        // With preset and instrument at -1, `region` alone locates the entry, matching how a
        // monolith address is loaded again.
        s->preset = -1;
        s->instrument = -1;
        s->region = index;
        s->displayName = infrastructure::pathToUtf8(fileName);
        s->containerLocation =
            fmt::format("{} @ {}", infrastructure::pathToUtf8(path.filename()), index);
        return storeContainerSample(std::move(s), monolithMD5s[key], path, index);
    }
    catch (const std::exception& e)
    {
        return fail(e.what());
    }
}

std::optional<SampleID> SampleManager::loadSampleFromMultiSample(const std::filesystem::path& path,
                                                                 const std::string& md5sum,
                                                                 std::int32_t index)
{
    const auto key = infrastructure::pathToUtf8(path);
    auto found = multiSampleArchives.find(key);
    if (found == multiSampleArchives.end())
        found = multiSampleArchives.emplace(key, std::make_unique<MultiSampleArchive>(path)).first;
    auto& archive = *found->second;
    // Silent here, on the first failed open and on later requests alike, as the archive object
    // records only that it is not open.
    if (!archive.isOpen)
        return std::nullopt;

    auto s = std::make_shared<Sample>();
    s->id.setMD5(md5sum);
    s->id.setPathHash(path);
    // Multisample entries use the first index, where the other containers use the last: entry 3
    // has {3, -1, -1}. Identities in saved states depend on this slot, so moving it would stop
    // them matching.
    s->id.containerIndices = {index, -1, -1};

    const auto extractFailed = [&]
    {
        raiseError("Sample Load Failed",
                   fmt::format("Unable to extract entry {} from multisample {}", index, key));
        return std::nullopt;
    };
    zip_stat_t stat;
    zip_stat_init(&stat);
    // The sign is tested before the cast, which would turn -1 into a huge unsigned index. The size
    // flag is required because `stat.size` is passed to the read below and means nothing unless
    // libzip marks it valid.
    if (index < 0 ||
        zip_stat_index(archive.reader, static_cast<zip_uint64_t>(index), 0, &stat) != 0 ||
        !(stat.valid & ZIP_STAT_SIZE))
        return extractFailed();
    // The entry's name as the archive's listing reads it.
    const auto entryName = zipEntryName(archive.reader, static_cast<zip_uint64_t>(index));
    auto bytes = readZipEntry(archive.reader, static_cast<zip_uint64_t>(index), stat.size);
    if (!bytes || !entryName)
        return extractFailed();

    const bool parsed = s->parseWAV(bytes->data(), bytes->size());
    // Releases the extracted WAV before the sample is stored, so the file image does not stay in
    // memory beside the decoded frames. Nothing below may use `bytes`.
    bytes.reset();
    if (!parsed)
    {
        raiseError("Sample Load Failed",
                   fmt::format("Unable to parse entry {} of multisample {}", index, key));
        return std::nullopt;
    }
    // Set after parsing so that the sample is recorded as an archive entry, with the archive's
    // path and the entry index, from which its address can load it again.
    s->type = Sample::MULTISAMPLE_FILE;
    s->region = index;
    s->path = path;
    s->md5Sum = md5sum;
    s->displayName = fmt::format("{} - ({} @ {})", *entryName,
                                 infrastructure::pathToUtf8(path.filename()), index);
    storeSample(s);
    updateSampleMemory();
    return s->id;
}

std::optional<SampleID>
SampleManager::loadSampleFromMultiSampleData(const std::filesystem::path& path,
                                             const std::string& md5sum, std::int32_t index,
                                             const std::uint8_t* bytes, std::size_t count)
{
    // The caller keeps ownership of `bytes`, and an empty entry is refused before any sample is
    // made. The identity is built as in `loadSampleFromMultiSample`, so an entry imported this way
    // and the same entry restored from its address get equal identities when path and digest
    // agree.
    if (!bytes || count == 0)
        return std::nullopt;
    auto s = std::make_shared<Sample>();
    s->id.setMD5(md5sum);
    s->id.setPathHash(path);
    s->id.containerIndices = {index, -1, -1};
    if (!s->parseWAV(bytes, count))
        return std::nullopt;
    s->type = Sample::MULTISAMPLE_FILE;
    s->region = index;
    s->path = path;
    // `storeSample` leaves the memory total alone, so the recount must follow it.
    storeSample(s);
    updateSampleMemory();
    return s->id;
}
} // namespace klvn::sample

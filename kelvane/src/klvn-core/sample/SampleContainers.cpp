// Samples taken one at a time out of SF2 and GIG files. Each container stays open by path until
// the store is reset, its digest is recorded by path, and an entry already stored is answered
// from the store. Serialization thread.
#include "sample/SampleManager.h"

#include <array>
#include <cstring>

#include <fmt/format.h>
#include <libgig/RIFF.h>
#include <libgig/SF.h>
#include <libgig/gig.h>

#include "infrastructure/FileMapView.h"
#include "infrastructure/MD5.h"

namespace klvn::sample
{
namespace
{
// The path as UTF-8 bytes. It serves both as the key of the open-file and digest maps and as the
// file name given to libgig, so two spellings of one path count as two containers.
std::string containerKey(const std::filesystem::path& p)
{
    const auto s = p.u8string();
    return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}
// Reads byte by byte, so neither the alignment of the mapped data nor the machine's byte order
// matters. The top byte is widened to unsigned first because shifting it as an int could reach the
// sign bit.
std::uint32_t le32(const std::uint8_t* b) noexcept
{
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

// Compares exactly four bytes, without a terminator; the caller must have checked that four bytes
// are there.
bool tagIs(const std::uint8_t* b, const char* tag) noexcept
{
    return std::memcmp(b, tag, 4) == 0;
}

// Walks the chunks of [at, end): every chunk lies inside, and `visit(id, data, size)` is asked of
// each; false as soon as a chunk overruns or a visit refuses.
template <typename F>
bool walkChunks(const std::uint8_t* at, const std::uint8_t* end, F&& visit) noexcept
{
    // Fewer than 8 bytes cannot hold a chunk header, so such a rest ends the walk without failing
    // it, and an empty range succeeds.
    while (end - at >= 8)
    {
        const auto size = le32(at + 4);
        if (size > static_cast<std::uint64_t>(end - at - 8))
            return false;
        if (!visit(at, at + 8, size))
            return false;
        // RIFF pads a chunk of odd size with one byte that its size field leaves out: a size of 5
        // moves on by 8 + 5 + 1 = 14 bytes.
        at += 8 + size + (size & 1);
    }
    return true;
}

std::uint16_t le16(const std::uint8_t* b) noexcept
{
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

// The cross references of the SF2 tables (phdr, pbag, pmod, pgen, inst, ibag, imod, igen, shdr,
// in that order): bag indices rise and stay inside their tables, and every instrument and sample
// a generator names exists. libgig follows them without checking.
bool tableReferencesHold(const std::array<const std::uint8_t*, 9>& at,
                         const std::array<std::uint32_t, 9>& count) noexcept
{
    // These values index `at` and `count`, so their order must stay that of the `tables` array in
    // isWellFormedSoundFont, which fills both.
    enum
    {
        phdr,
        pbag,
        pmod,
        pgen,
        inst,
        ibag,
        imod,
        igen,
        shdr
    };
    // Records of `table` (of `record` bytes) hold a rising index at `offset` into `target`, whose
    // last record is the terminal one.
    const auto rising = [&](int table, std::uint32_t record, std::uint32_t offset, int target)
    {
        // Equal neighbours pass, since an entry may own no records. With 6 records in the target,
        // the indices 0, 2, 2, 5 hold; 0, 5, 2 fails for falling and 0, 2, 6 for leaving the
        // table.
        std::uint32_t last{0};
        for (std::uint32_t i = 0; i < count[table]; ++i)
        {
            const auto v = le16(at[table] + i * record + offset);
            if (v < last || v >= count[target])
                return false;
            last = v;
        }
        return true;
    };
    // A generator record is 4 bytes, the operator in the first two and its amount in the last two.
    // Only records with operator `oper` are tested, because only there is the amount an index into
    // `target`.
    const auto references = [&](int table, std::uint16_t oper, int target)
    {
        for (std::uint32_t i = 0; i < count[table]; ++i)
            if (le16(at[table] + i * 4) == oper && le16(at[table] + i * 4 + 2) >= count[target])
                return false;
        return true;
    };
    // Follows both chains, presets through pbag to pgen and pmod, and instruments through ibag to
    // igen and imod. The last two checks tie preset generators to instruments and instrument
    // generators to sample headers.
    return rising(phdr, 38, 24, pbag) && rising(pbag, 4, 0, pgen) && rising(pbag, 4, 2, pmod) &&
           rising(inst, 22, 20, ibag) && rising(ibag, 4, 0, igen) && rising(ibag, 4, 2, imod) &&
           references(pgen, 41, inst) && references(igen, 53, shdr);
}

// libgig reads an SF2 file's structure without checking it, so a damaged or hostile file could
// crash it: the file must be a RIFF 'sfbk' form whose chunks all lie inside the file, with the
// INFO, sdta and pdta lists, and a pdta list holding every table as whole records.
bool isWellFormedSoundFont(const std::filesystem::path& path)
{
    const infrastructure::FileMapView view(path);
    // The 12 bytes are the RIFF tag, the size and the form type. Checking them first also keeps
    // the `dataSize() - 8` below from wrapping.
    if (!view.isMapped() || view.dataSize() < 12)
        return false;
    const auto* b = view.data();
    if (!tagIs(b, "RIFF") || !tagIs(b + 8, "sfbk"))
        return false;
    const auto riffSize = le32(b + 4);
    // The size field counts from byte 8 and includes the form type, hence at least 4. A file of
    // 1000 bytes may state at most 992; bytes after the stated end are not walked.
    if (riffSize < 4 || riffSize > view.dataSize() - 8)
        return false;
    bool info{false}, sdta{false}, pdta{false};
    const bool walked = walkChunks(
        b + 12, b + 8 + riffSize,
        [&](const std::uint8_t* chunk, const std::uint8_t* data, std::uint32_t size)
        {
            // Other top-level chunks are passed over; only lists matter here.
            if (!tagIs(chunk, "LIST"))
                return true;
            // A list begins with a four-byte type, which must be present before it is compared;
            // its own chunks start after it.
            if (size < 4)
                return false;
            if (tagIs(data, "INFO"))
                info = walkChunks(data + 4, data + size,
                                  [](const std::uint8_t*, const std::uint8_t*, std::uint32_t)
                                  { return true; });
            else if (tagIs(data, "sdta"))
                sdta = walkChunks(data + 4, data + size,
                                  [](const std::uint8_t*, const std::uint8_t*, std::uint32_t)
                                  { return true; });
            else if (tagIs(data, "pdta"))
            {
                // The record sizes in bytes are those of the SoundFont format. A table whose
                // length is not a multiple of its size is refused, so the index checks can step by
                // whole records.
                static constexpr struct
                {
                    const char* id;
                    std::uint32_t record;
                } tables[]{{"phdr", 38}, {"pbag", 4},  {"pmod", 10}, {"pgen", 4}, {"inst", 22},
                           {"ibag", 4},  {"imod", 10}, {"igen", 4},  {"shdr", 46}};
                // One bit per table: 0x1FF means that all nine were found. That test stands before
                // tableReferencesHold, which would otherwise read through null pointers in `at`.
                unsigned seen{0};
                std::array<const std::uint8_t*, 9> at{};
                std::array<std::uint32_t, 9> count{};
                pdta = walkChunks(data + 4, data + size,
                                  [&](const std::uint8_t* c, const std::uint8_t* d, std::uint32_t n)
                                  {
                                      // A 76-byte phdr gives a count of 2, one preset and the
                                      // terminal record; 77 bytes are refused. Chunks with an
                                      // unknown tag are accepted and ignored.
                                      for (unsigned t = 0; t < 9; ++t)
                                          if (tagIs(c, tables[t].id))
                                          {
                                              // Each table ends with a terminal record.
                                              if (n < tables[t].record || n % tables[t].record)
                                                  return false;
                                              seen |= 1u << t;
                                              at[t] = d;
                                              count[t] = n / tables[t].record;
                                          }
                                      return true;
                                  }) &&
                       seen == 0x1FFu && tableReferencesHold(at, count);
            }
            return true;
        });
    return walked && info && sdta && pdta;
}
} // namespace

SampleManager::OpenSF2::~OpenSF2()
{
    file.reset(); // before the RIFF file it reads
}
SampleManager::OpenGIG::~OpenGIG()
{
    file.reset();
}

// Makes sure `digests` has an entry for `path`, which both loaders read afterwards for the
// sample's identity. A digest given by the caller takes precedence over hashing the file.
void SampleManager::checkContainerMD5(std::map<std::string, std::string>& digests,
                                      const std::filesystem::path& path, const std::string& md5sum,
                                      std::string_view kind)
{
    const auto key = containerKey(path);
    if (!md5sum.empty())
    {
        // A mismatch is reported but does not stop the load: the digest just given replaces the
        // recorded one.
        if (const auto it = digests.find(key); it != digests.end() && it->second != md5sum)
            raiseError(fmt::format("Inconsistent MD5 in {}", kind),
                       fmt::format("File {} has MD5 {} but the stored MD5 is {}", key, md5sum,
                                   it->second));
        digests[key] = md5sum;
        return;
    }
    // The whole file is hashed only the first time, not for each of its samples.
    if (digests.contains(key))
        return;
    const infrastructure::FileMapView view(path);
    // A file that cannot be mapped is recorded with an empty digest, so later calls do not try to
    // hash it again.
    digests[key] = view.isMapped() ? infrastructure::MD5::hexDigestOf(view.data(), view.dataSize())
                                   : std::string();
}

// Follows preset, preset region, instrument and instrument region to a sample and returns that
// sample's index in the file, or -1 as soon as a step does not exist.
std::int32_t SampleManager::sf2SampleIndexFor(sf2::File& file, std::int32_t preset,
                                              std::int32_t presetRegion,
                                              std::int32_t instrumentRegion)
{
    // libgig does not check these indices itself.
    if (preset < 0 || preset >= file.GetPresetCount())
        return -1;
    auto* p = file.GetPreset(preset);
    if (!p || presetRegion < 0 || presetRegion >= p->GetRegionCount())
        return -1;
    auto* pr = p->GetRegion(presetRegion);
    // A region need not lead to an instrument, so the pointer is tested before it is followed.
    if (!pr || !pr->pInstrument)
        return -1;
    auto* instrument = pr->pInstrument;
    if (instrumentRegion < 0 || instrumentRegion >= instrument->GetRegionCount())
        return -1;
    auto* ir = instrument->GetRegion(instrumentRegion);
    if (!ir || !ir->GetSample())
        return -1;
    // The region gives only a sample pointer, so the index is found by comparing it with the
    // file's own list.
    for (int i = 0; i < file.GetSampleCount(); ++i)
        if (file.GetSample(i) == ir->GetSample())
            return i;
    return -1;
}

namespace
{
// The key of a stored entry of the container at `path` with `type` and `index`, if any.
std::optional<SampleID> storedContainerEntry(const SampleManager& m,
                                             const std::filesystem::path& path, std::int32_t type,
                                             std::int32_t index)
{
    // The lock covers only the search and is released before any loading starts. Missing
    // placeholders are skipped, so an entry that was missing earlier can still be loaded from its
    // container.
    std::lock_guard guard(m.sampleMutex);
    for (const auto& [key, s] : m.samples)
        if (s && !s->isMissingPlaceholder && s->type == type && s->region == index &&
            s->path == path)
            return key;
    return std::nullopt;
}

void setContainerIdentity(Sample& s, const std::string& digest, const std::filesystem::path& path,
                          std::int32_t index)
{
    s.md5Sum = digest;
    s.id.setMD5(digest);
    s.id.setPathHash(path);
    // Only the index in the file's sample list is kept. If preset 0, preset region 2 and
    // instrument region 1 lead to sample 17, the indices are {-1, -1, 17}, just as when sample 17
    // is asked for directly.
    s.id.containerIndices = {-1, -1, index};
}
} // namespace

std::optional<SampleID> SampleManager::loadSampleFromSF2(const std::filesystem::path& path,
                                                         const std::string& md5sum,
                                                         sf2::File* openFile, std::int32_t preset,
                                                         std::int32_t instrument,
                                                         std::int32_t region)
{
    // A file the caller already has open is used directly and does not enter the map of open
    // files.
    auto* file = openFile;
    if (!file)
    {
        const auto key = containerKey(path);
        auto it = sf2Files.find(key);
        if (it == sf2Files.end())
        {
            // This must come before libgig opens the file, since its constructors already read the
            // structure. A file found in the map has passed it before.
            if (!isWellFormedSoundFont(path))
            {
                raiseError("Unable to load SF2 File ",
                           fmt::format("{} is not a readable SF2 file", key));
                return std::nullopt;
            }
            try
            {
                // Both objects are built before the map gets its entry, so an exception leaves no
                // half-open container behind. Moving the owning pointers does not move the RIFF
                // object, so the font's pointer to it stays valid.
                auto riff = std::make_unique<RIFF::File>(key);
                auto font = std::make_unique<sf2::File>(riff.get());
                auto& open = sf2Files[key];
                open.riff = std::move(riff);
                open.file = std::move(font);
                it = sf2Files.find(key);
            }
            catch (const RIFF::Exception& e)
            {
                raiseError("Unable to load SF2 File ", e.Message);
                return std::nullopt;
            }
        }
        file = it->second.file.get();
    }
    // Runs before the store is searched, so a differing digest is reported even when the sample is
    // already loaded.
    checkContainerMD5(sf2MD5s, path, md5sum, "sf2");

    // With a preset and an instrument given, `instrument` is the region within the preset and
    // `region` the region within the instrument. If either is negative, `region` is itself the
    // index in the file's sample list.
    auto index = region;
    if (preset >= 0 && instrument >= 0)
        index = sf2SampleIndexFor(*file, preset, instrument, region);
    // Also catches the -1 of a failed lookup.
    if (index < 0 || index >= file->GetSampleCount())
        return std::nullopt;
    // The search needs the resolved index, so that one sample reached through different presets is
    // stored once.
    if (const auto stored = storedContainerEntry(*this, path, Sample::SF2_FILE, index))
        return stored;

    auto s = std::make_shared<Sample>();
    if (!s->loadFromSF2(path, file, index))
        return std::nullopt;
    // The digest entry exists because checkContainerMD5 ran above. The identity is set before the
    // sample is stored, and a failed load returns earlier and stores nothing.
    setContainerIdentity(*s, sf2MD5s[containerKey(path)], path, index);
    storeSample(s);
    updateSampleMemory();
    return s->id;
}

// Works like the SF2 loader, but a GIG sample is named by its index alone, so there is no preset
// lookup.
std::optional<SampleID> SampleManager::loadSampleFromGIG(const std::filesystem::path& path,
                                                         const std::string& md5sum,
                                                         gig::File* openFile, std::int32_t index)
{
    auto* file = openFile;
    if (!file)
    {
        const auto key = containerKey(path);
        auto it = gigFiles.find(key);
        if (it == gigFiles.end())
        {
            try
            {
                auto riff = std::make_unique<RIFF::File>(key);
                auto g = std::make_unique<gig::File>(riff.get());
                auto& open = gigFiles[key];
                open.riff = std::move(riff);
                open.file = std::move(g);
                it = gigFiles.find(key);
            }
            catch (const RIFF::Exception&)
            {
                // A file libgig refuses gives no result and raises no error here; the map stays
                // unchanged, so a later call tries to open it again.
                return std::nullopt;
            }
        }
        file = it->second.file.get();
    }
    checkContainerMD5(gigMD5s, path, md5sum, "gig");
    // The sign is tested first because a negative index cast to size_t would become a huge number.
    if (index < 0 || static_cast<std::size_t>(index) >= file->CountSamples())
        return std::nullopt;
    if (const auto stored = storedContainerEntry(*this, path, Sample::GIG_FILE, index))
        return stored;

    auto s = std::make_shared<Sample>();
    if (!s->loadFromGIG(path, file, index))
        return std::nullopt;
    // As in the SF2 loader, the digest must already be recorded and the identity set before the
    // sample is stored.
    setContainerIdentity(*s, gigMD5s[containerKey(path)], path, index);
    storeSample(s);
    updateSampleMemory();
    return s->id;
}
} // namespace klvn::sample

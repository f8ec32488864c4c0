#include "sample/loaders/ContainerStructure.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "infrastructure/ReadOnlyFile.h"

#include <sys/mman.h>

namespace klvn::sample
{
namespace
{
struct Span
{
    const std::uint8_t* data{nullptr};
    std::size_t size{0};
};

std::uint32_t le32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

std::uint16_t le16(const std::uint8_t* p)
{
    return std::uint16_t(p[0] | p[1] << 8);
}

bool idIs(const std::uint8_t* p, std::string_view id)
{
    return std::memcmp(p, id.data(), 4) == 0;
}

// The sub-chunks of a chunk body; false when one does not fit.
template <typename Fn> bool forEachChunk(Span body, Fn visit)
{
    std::size_t at = 0;
    while (at + 8 <= body.size)
    {
        const auto* header = body.data + at;
        const std::uint64_t size = le32(header + 4);
        if (size > body.size - at - 8)
            return false;
        visit(header, Span{header + 8, static_cast<std::size_t>(size)});
        at += 8 + static_cast<std::size_t>(size) + (size & 1);
    }
    return true;
}

// The body of the LIST chunk of the type inside `body`, after its type word.
std::optional<Span> findList(Span body, std::string_view type, bool& sound)
{
    std::optional<Span> found;
    sound = forEachChunk(body,
                         [&](const std::uint8_t* header, Span chunkBody)
                         {
                             if (!found && idIs(header, "LIST") && chunkBody.size >= 4 &&
                                 idIs(chunkBody.data, type))
                                 found = Span{chunkBody.data + 4, chunkBody.size - 4};
                         });
    return found;
}

// The chunk of the id inside `body` that the SF2 and GIG library reads: of a repeated id, the
// last one (its chunk table keeps the last chunk it met for each id; lists are found first to
// last, see findList), so that the check looks at the bytes the library will use.
std::optional<Span> findChunk(Span body, std::string_view id)
{
    std::optional<Span> found;
    forEachChunk(body,
                 [&](const std::uint8_t* header, Span chunkBody)
                 {
                     if (idIs(header, id))
                         found = chunkBody;
                 });
    return found;
}

struct Table
{
    Span span;
    std::size_t recordSize{0};
    std::size_t count() const { return span.size / recordSize; }
    const std::uint8_t* record(std::size_t i) const { return span.data + i * recordSize; }
};

// Bag indices (at `offset` of each record of `owners`) rise and stay within the bag table.
bool indicesRiseWithin(const Table& owners, std::size_t offset, std::size_t limit)
{
    std::uint32_t previous = 0;
    for (std::size_t i = 0; i < owners.count(); ++i)
    {
        const std::uint32_t index = le16(owners.record(i) + offset);
        if (index < previous || index > limit)
            return false;
        previous = index;
    }
    return true;
}

// Generators whose amount names a record of another table stay inside it (the table's last
// record is its terminator).
bool generatorTargetsWithin(const Table& generators, std::uint16_t operation, std::size_t targets)
{
    for (std::size_t i = 0; i < generators.count(); ++i)
    {
        const auto* g = generators.record(i);
        if (le16(g) == operation && le16(g + 2) + std::size_t{1} >= targets)
            return false;
    }
    return true;
}
// The bytes of a RIFF file that the checks below read, each at its place in an image of the
// file's length: every chunk header and list type, and the body of every chunk but sample data
// ('smpl' and 'sm24' of an SF2 file, 'data' of a GIG wave), which no check reads. The image is
// anonymous memory of which only the pages read into take room, so a bank of gigabytes costs
// what its tables hold; and the file is read, never mapped, so one cut short while it is checked
// is a file that cannot be read, not a fault. Not read when the file is not a regular file or
// cannot be read as it was sized.
class RiffSkeleton
{
  public:
    explicit RiffSkeleton(const std::filesystem::path& path)
    {
        infrastructure::ReadOnlyFile file(path);
        if (!file.isOpen() || file.size() == 0 || file.size() > SIZE_MAX)
            return;
        length = static_cast<std::size_t>(file.size());
        void* p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED)
            return;
        image = static_cast<std::uint8_t*>(p);
        const std::size_t head = std::min<std::size_t>(length, 12);
        read = file.readAt(0, image, head);
        if (read && head == 12)
        {
            const std::uint64_t declared = le32(image + 4);
            if (declared >= 4 && declared <= length - 8)
                read = walk(file, 12, 8 + declared, 0);
        }
        read = read && file.unchanged();
    }
    ~RiffSkeleton()
    {
        if (image)
            ::munmap(image, length);
    }
    RiffSkeleton(const RiffSkeleton&) = delete;
    RiffSkeleton& operator=(const RiffSkeleton&) = delete;

    bool isRead() const noexcept { return read; }
    const std::uint8_t* data() const noexcept { return image; }
    std::size_t dataSize() const noexcept { return length; }

  private:
    // The chunks from `at` to `end` as `forEachChunk` walks them, descending into lists.
    bool walk(infrastructure::ReadOnlyFile& file, std::uint64_t at, std::uint64_t end, int depth)
    {
        while (at + 8 <= end)
        {
            auto* header = image + at;
            if (!file.readAt(at, header, 8))
                return false;
            const std::uint64_t size = le32(header + 4);
            if (size > end - at - 8)
                return true; // the checks find this chunk longer than its parent
            const bool list = idIs(header, "LIST") || idIs(header, "RIFF");
            if (list && size >= 4)
            {
                if (!file.readAt(at + 8, header + 8, 4) ||
                    (depth < 32 && !walk(file, at + 12, at + 8 + size, depth + 1)))
                    return false;
            }
            else if (!list && !idIs(header, "smpl") && !idIs(header, "sm24") &&
                     !idIs(header, "data"))
            {
                if (!file.readAt(at + 8, header + 8, static_cast<std::size_t>(size)))
                    return false;
            }
            at += 8 + size + (size & 1);
        }
        return true;
    }

    std::uint8_t* image{nullptr};
    std::size_t length{0};
    bool read{false};
};

bool riffTreeSound(Span body, int depth)
{
    if (depth > 32)
        return false;
    bool sound = true;
    const bool fits = forEachChunk(
        body,
        [&](const std::uint8_t* header, Span chunkBody)
        {
            if (sound && (idIs(header, "LIST") || idIs(header, "RIFF")))
                sound = chunkBody.size >= 4 &&
                        riffTreeSound(Span{chunkBody.data + 4, chunkBody.size - 4}, depth + 1);
        });
    return fits && sound;
}
} // namespace

std::optional<std::string> riffTreeProblem(const std::uint8_t* data, std::size_t size,
                                           const char* formType)
{
    if (!data || size < 12 || !idIs(data, "RIFF") || !idIs(data + 8, formType))
        return "not a RIFF file of the expected kind";
    const std::uint64_t declared = le32(data + 4);
    if (declared < 4 || declared > size - 8)
        return "the RIFF chunk is longer than the file";
    if (!riffTreeSound(Span{data + 12, static_cast<std::size_t>(declared - 4)}, 0))
        return "a chunk is longer than its parent";
    return std::nullopt;
}

std::optional<std::string> gigStructureProblem(const std::filesystem::path& path)
{
    const RiffSkeleton view(path);
    if (!view.isRead())
        return "the file cannot be read";
    if (auto problem = riffTreeProblem(view.data(), view.dataSize(), "DLS "))
        return problem;
    const Span form{view.data() + 12, static_cast<std::size_t>(le32(view.data() + 4) - 4)};
    // Every wave of the wave pool has its format and its data: the library reads both without
    // looking.
    bool wavesSound = true;
    if (bool listed = true; const auto pool = findList(form, "wvpl", listed))
        forEachChunk(*pool,
                     [&](const std::uint8_t* header, Span body)
                     {
                         if (!idIs(header, "LIST") || body.size < 4 || !idIs(body.data, "wave"))
                             return;
                         const Span wave{body.data + 4, body.size - 4};
                         const auto format = findChunk(wave, "fmt ");
                         // The library divides by the frame size (channels times whole bytes
                         // per sample) and the block alignment.
                         wavesSound = wavesSound && format && format->size >= 16 &&
                                      le16(format->data + 2) >= 1 && le16(format->data + 12) >= 1 &&
                                      le16(format->data + 14) >= 8 &&
                                      findChunk(wave, "data").has_value();
                     });
    if (!wavesSound)
        return "a wave of the wave pool lacks its format or data, or has no frame size";
    // The wave pool table: the library sizes its offset table by the count it declares.
    if (const auto ptbl = findChunk(form, "ptbl"))
    {
        if (ptbl->size < 8)
            return "the wave pool table is damaged";
        const std::uint64_t headerSize = le32(ptbl->data);
        const std::uint64_t count = le32(ptbl->data + 4);
        if (headerSize > ptbl->size || count * 4 > ptbl->size - headerSize)
            return "the wave pool table declares more entries than it holds";
    }
    return std::nullopt;
}

std::optional<std::string> sf2StructureProblem(const std::uint8_t* data, std::size_t size)
{
    if (!data || size < 12 || !idIs(data, "RIFF") || !idIs(data + 8, "sfbk"))
        return "not an SF2 file";
    if (auto problem = riffTreeProblem(data, size, "sfbk"))
        return problem;
    const std::uint64_t declared = le32(data + 4);
    if (declared < 4 || declared > size - 8)
        return "the RIFF chunk is longer than the file";
    const Span form{data + 12, static_cast<std::size_t>(declared - 4)};

    bool sound = true;
    const auto info = findList(form, "INFO", sound);
    if (!sound)
        return "a chunk is longer than its parent";
    const auto sdta = findList(form, "sdta", sound);
    const auto pdta = findList(form, "pdta", sound);
    if (!info || !sdta || !pdta)
        return "the INFO, sdta or pdta list is missing";
    const auto ifil = findChunk(*info, "ifil");
    if (!ifil || ifil->size < 4 || !forEachChunk(*info, [](auto, auto) {}) ||
        !forEachChunk(*sdta, [](auto, auto) {}) || !forEachChunk(*pdta, [](auto, auto) {}))
        return "the INFO list is damaged";

    constexpr std::array<std::pair<std::string_view, std::size_t>, 9> layout{{{"phdr", 38},
                                                                              {"pbag", 4},
                                                                              {"pmod", 10},
                                                                              {"pgen", 4},
                                                                              {"inst", 22},
                                                                              {"ibag", 4},
                                                                              {"imod", 10},
                                                                              {"igen", 4},
                                                                              {"shdr", 46}}};
    std::array<Table, 9> tables;
    for (std::size_t i = 0; i < layout.size(); ++i)
    {
        const auto chunk = findChunk(*pdta, layout[i].first);
        if (!chunk || chunk->size == 0 || chunk->size % layout[i].second != 0)
            return std::string("the ") + std::string(layout[i].first) +
                   " chunk is missing or damaged";
        tables[i] = Table{*chunk, layout[i].second};
    }
    const auto& [phdr, pbag, pmod, pgen, inst, ibag, imod, igen, shdr] = tables;

    if (!indicesRiseWithin(phdr, 24, pbag.count() - 1) ||
        !indicesRiseWithin(pbag, 0, pgen.count() - 1) ||
        !indicesRiseWithin(pbag, 2, pmod.count() - 1) ||
        !indicesRiseWithin(inst, 20, ibag.count() - 1) ||
        !indicesRiseWithin(ibag, 0, igen.count() - 1) ||
        !indicesRiseWithin(ibag, 2, imod.count() - 1))
        return "a preset or instrument index is out of range";
    constexpr std::uint16_t instrumentGenerator = 41;
    constexpr std::uint16_t sampleGenerator = 53;
    if (!generatorTargetsWithin(pgen, instrumentGenerator, inst.count()) ||
        !generatorTargetsWithin(igen, sampleGenerator, shdr.count()))
        return "a generator names an instrument or sample the file does not hold";
    for (std::size_t i = 0; i + 1 < shdr.count(); ++i)
    {
        const auto* s = shdr.record(i);
        const auto type = le16(s + 44) & 0x7fff;
        const bool paired = type == 2 || type == 4 || type == 8;
        if (paired && le16(s + 42) + std::size_t{1} >= shdr.count())
            return "a stereo sample links to a sample the file does not hold";
    }
    return std::nullopt;
}

std::optional<std::string> sf2StructureProblem(const std::filesystem::path& path)
{
    const RiffSkeleton view(path);
    if (!view.isRead())
        return "the file cannot be read";
    return sf2StructureProblem(view.data(), view.dataSize());
}

std::vector<SF2PresetHeader> sf2PresetHeaders(const std::filesystem::path& path,
                                              std::string& problem)
{
    problem.clear();
    const RiffSkeleton view(path);
    if (!view.isRead())
    {
        problem = "the file cannot be read";
        return {};
    }
    if (auto found = sf2StructureProblem(view.data(), view.dataSize()))
    {
        problem = std::move(*found);
        return {};
    }
    // The check found every list and chunk below inside its parent, with whole records.
    const Span form{view.data() + 12, static_cast<std::size_t>(le32(view.data() + 4) - 4)};
    bool sound = true;
    const auto phdr = findChunk(*findList(form, "pdta", sound), "phdr");
    const Table headers{*phdr, 38};
    std::vector<SF2PresetHeader> presets;
    for (std::size_t i = 0; i + 1 < headers.count(); ++i)
    {
        const auto* r = headers.record(i);
        const auto* nameEnd = static_cast<const std::uint8_t*>(std::memchr(r, 0, 20));
        presets.push_back({std::string(reinterpret_cast<const char*>(r),
                                       nameEnd ? static_cast<std::size_t>(nameEnd - r) : 20),
                           le16(r + 22), le16(r + 20)});
    }
    return presets;
}
} // namespace klvn::sample

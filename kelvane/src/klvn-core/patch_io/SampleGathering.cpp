#include "patch_io/SampleGathering.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <system_error>

#include "engine/Engine.h"
#include "engine/Part.h"
#include "engine/Patch.h"
#include "infrastructure/PathText.h"
#include "infrastructure/PlatformPaths.h"
#include "messaging/MessageController.h"
#include "sample/SampleManager.h"
#include "sample/SubSampleName.h"

namespace klvn::patch_io
{
namespace
{
namespace fs = std::filesystem;
using infrastructure::pathToUtf8;

std::string whatIsSaved(std::int16_t part)
{
    return part < 0 ? std::string("the multi") : "part " + std::to_string(part + 1);
}

std::string actionOf(SaveStyles style, std::int16_t part)
{
    const auto what = whatIsSaved(part);
    switch (style)
    {
    case COLLECT_SAMPLES:
        return "save " + what + " with collected samples";
    case AS_MONOLITH:
        return "save " + what + " as a monolith";
    case SFZ_EXPORT:
        return "export " + what + " as SFZ";
    case ONLY_COLLECT:
        return "collect the samples for " + what;
    default:
        return "save " + what;
    }
}

// "<stem> subsamp <indices>.wav", made unique among the files this save wrote.
fs::path exportPathFor(const fs::path& folder, const sample::Sample& s,
                       const std::vector<fs::path>& taken)
{
    const auto name = sample::subSampleExportName(s);
    auto path = folder / infrastructure::pathFromUtf8Text(name + ".wav");
    for (int n = 2; std::find(taken.begin(), taken.end(), path) != taken.end(); ++n)
        path = folder / infrastructure::pathFromUtf8Text(name + " " + std::to_string(n) + ".wav");
    return path;
}

bool writeFrames(const fs::path& target, const sample::Sample& s)
{
    const bool isFloat = s.dataFormat == sample::Sample::floatFrames;
    const auto channels = static_cast<std::uint16_t>(std::clamp<int>(s.channels, 1, 2));
    WavFileWriter writer;
    if (!writer.open(target, channels, isFloat))
        return false;
    writer.writeHeader(s.sampleRate);
    if (isFloat)
    {
        const float* data[2]{s.getFloatChannelData(0), s.getFloatChannelData(channels - 1)};
        if (!data[0] || !data[1])
            return false;
        for (std::uint32_t f = 0; f < s.frameCount; ++f)
        {
            const float frame[2]{data[0][f], data[1][f]};
            writer.appendFrame(frame);
        }
    }
    else
    {
        const std::int16_t* data[2]{s.getInt16ChannelData(0), s.getInt16ChannelData(channels - 1)};
        if (!data[0] || !data[1])
            return false;
        for (std::uint32_t f = 0; f < s.frameCount; ++f)
        {
            const std::int16_t frame[2]{data[0][f], data[1][f]};
            writer.appendFrame(frame);
        }
    }
    return writer.finish();
}
} // namespace

fs::path exportFolder(engine::Engine& engine)
{
    const auto& files = engine.serviceEntryPoints().options.userDataFileSystem;
    return (files ? files->temporaryDirectory() : fs::temp_directory_path()) / "klvn_multi_samples";
}

bool isContainerSample(std::int32_t fileType) noexcept
{
    using S = sample::Sample;
    return fileType == S::SF2_FILE || fileType == S::MULTISAMPLE_FILE || fileType == S::GIG_FILE ||
           fileType == S::EXS_FILE || fileType == S::KLVN_MONOLITH;
}

SampleCollection collectSamplesUsedBy(engine::Engine& engine, std::int16_t part)
{
    SampleCollection collection;
    auto& manager = *engine.sampleManager;
    manager.purgeUnreferencedSamples();
    if (part < 0)
    {
        std::lock_guard guard(manager.sampleMutex);
        for (const auto& [id, s] : manager.samples)
            if (s)
                collection.emplace(id, s);
        return collection;
    }
    if (part >= engine::Engine::numParts)
        return collection;
    for (const auto& id :
         engine.patch->parts[static_cast<std::size_t>(part)]->getSamplesUsedByPart())
        if (auto s = manager.getSample(id))
            collection.emplace(id, std::move(s));
    return collection;
}

bool checkSampleFilesPresent(engine::Engine& engine, std::int16_t part, SaveStyles style)
{
    if (style == NO_SAMPLES)
        return true;
    std::set<fs::path> missing;
    for (const auto& [id, s] : collectSamplesUsedBy(engine, part))
    {
        const auto path = s->getSampleFileAddress().path;
        if (s->isMissing)
        {
            missing.insert(path);
            continue;
        }
        if (isContainerSample(s->type))
            continue;
        std::error_code ec;
        if (!fs::exists(path, ec) || ec)
            missing.insert(path);
    }
    if (missing.empty())
        return true;
    std::string text =
        "Unable to " + actionOf(style, part) + ". " +
        (missing.size() == 1 ? std::string("A sample file has")
                             : std::to_string(missing.size()) + " sample files have") +
        " moved or been deleted since loading, so nothing was written.\n";
    std::size_t listed{0};
    for (const auto& path : missing)
    {
        if (listed++ == 8)
            break;
        text += "\n" + pathToUtf8(path);
    }
    if (missing.size() > 8)
        text += "\n... and " + std::to_string(missing.size() - 8) + " more";
    engine.messageController->reportErrorToClient("Missing Sample Files", text,
                                                  "src/klvn-core/patch_io/patch_io", 0);
    return false;
}

SampleCollection collectSamplesWithExportedSubSamples(engine::Engine& engine, std::int16_t part,
                                                      std::vector<fs::path>& temporaryFiles)
{
    SampleCollection result;
    auto gathered = collectSamplesUsedBy(engine, part);
    // Identity order, so that the names made unique are the same on every save.
    std::vector<SampleID> ids;
    for (const auto& [id, s] : gathered)
        ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    for (const auto& id : ids)
    {
        const auto& s = gathered.at(id);
        if (!isContainerSample(s->type))
        {
            result.emplace(id, s);
            continue;
        }
        const auto path = exportSubSampleToWav(engine, result, id, *s, temporaryFiles);
        temporaryFiles.push_back(path);
    }
    return result;
}

fs::path exportSubSampleToWav(engine::Engine& engine, SampleCollection& collection,
                              const SampleID& id, const sample::Sample& s,
                              const std::vector<fs::path>& taken)
{
    const auto folder = exportFolder(engine);
    fs::create_directories(folder);
    const auto path = exportPathFor(folder, s, taken);
    if (!writeFrames(path, s))
    {
        std::error_code ec;
        fs::remove(path, ec);
        return {};
    }
    auto& manager = *engine.sampleManager;
    if (const auto loaded = manager.loadSampleByPath(path))
        if (auto exported = manager.getSample(*loaded))
        {
            manager.saveAddressOverrides.insert_or_assign(
                id, std::make_pair(*loaded, exported->getSampleFileAddress()));
            collection.emplace(*loaded, std::move(exported));
        }
    return path;
}

// ---- WavFileWriter ------------------------------------------------------------------------------

WavFileWriter::~WavFileWriter()
{
    (void)finish();
}

bool WavFileWriter::open(const fs::path& target, std::uint16_t channels, bool floatFrames)
{
    path = target;
    channelCount = channels;
    isFloat = floatFrames;
    bytesWritten = 0;
    dataBytes = 0;
    file.open(target, std::ios::binary | std::ios::trunc);
    if (!file)
    {
        lastError = "Unable to open '" + pathToUtf8(target) + "' for writing";
        return false;
    }
    return true;
}

void WavFileWriter::put(const void* bytes, std::size_t count)
{
    file.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(count));
    bytesWritten += count;
}

void WavFileWriter::putLE(std::uint32_t v, int bytes)
{
    char out[4];
    for (int i = 0; i < bytes; ++i)
        out[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    put(out, static_cast<std::size_t>(bytes));
}

void WavFileWriter::writeHeader(std::uint32_t sampleRate)
{
    const std::uint32_t bytesPerValue = isFloat ? 4 : 2;
    put("RIFF", 4);
    riffSizeOffset = bytesWritten;
    putLE(0, 4);
    put("WAVEfmt ", 8);
    putLE(16, 4);
    putLE(isFloat ? 3 : 1, 2);
    putLE(channelCount, 2);
    putLE(sampleRate, 4);
    putLE(sampleRate * channelCount * bytesPerValue, 4);
    putLE(channelCount * bytesPerValue, 2);
    putLE(bytesPerValue * 8, 2);
    put("data", 4);
    dataSizeOffset = bytesWritten;
    putLE(0, 4);
}

void WavFileWriter::appendFrame(const float* values)
{
    for (std::uint16_t c = 0; c < channelCount; ++c)
    {
        std::uint32_t bits;
        std::memcpy(&bits, &values[c], 4);
        putLE(bits, 4);
    }
    dataBytes += std::uint64_t{channelCount} * 4;
}

void WavFileWriter::appendFrame(const std::int16_t* values)
{
    for (std::uint16_t c = 0; c < channelCount; ++c)
        putLE(static_cast<std::uint16_t>(values[c]), 2);
    dataBytes += std::uint64_t{channelCount} * 2;
}

bool WavFileWriter::finish()
{
    if (!file.is_open())
        return true;
    // The size fields are 32 bits: a longer file cannot be described and is refused.
    const bool fits = bytesWritten - 8 <= 0xFFFFFFFFu && dataBytes <= 0xFFFFFFFFu;
    const auto end = bytesWritten;
    file.seekp(static_cast<std::streamoff>(riffSizeOffset));
    if (!file)
    {
        lastError = "SEEK ZERO ERROR";
        file.close();
        return false;
    }
    putLE(static_cast<std::uint32_t>(end - 8), 4);
    file.seekp(static_cast<std::streamoff>(dataSizeOffset));
    if (file)
        putLE(static_cast<std::uint32_t>(dataBytes), 4);
    const bool ok = static_cast<bool>(file) && fits;
    file.close();
    bytesWritten = end;
    return ok && !file.fail();
}
} // namespace klvn::patch_io

// Filling a sample from one entry of an SF2 or GIG file that the sample manager opened with
// libgig. Frame counts are bounded by the bytes libgig actually delivered, so a header that
// claims more frames than the data holds is never read past.
#include "sample/Sample.h"
#include "infrastructure/PathText.h"

#include <fmt/format.h>
#include <tuple>
#include <libgig/SF.h>
#include <libgig/gig.h>

namespace klvn::sample
{
namespace
{
// Releases libgig's copy of the data when the load ends, whichever way.
template <typename S> struct ReleaseOnExit
{
    S* s;
    ~ReleaseOnExit() { s->ReleaseSampleData(); }
};
} // namespace

bool Sample::loadFromSF2(const std::filesystem::path& p, sf2::File* file, std::int32_t sampleIndex,
                         const std::uint8_t* fileBytes, std::size_t fileSize)
{
    path = p;
    preset = instrument = -1;
    region = sampleIndex;
    type = SF2_FILE;
    // libgig raises on an index outside its list; a stored address may carry any index, so it
    // is checked first.
    sf2::Sample* sfs = nullptr;
    if (file && sampleIndex >= 0 && sampleIndex < file->GetSampleCount())
        sfs = file->GetSample(sampleIndex);
    if (!sfs)
    {
        addError(fmt::format("Unable to load sample {} of {}", sampleIndex,
                             infrastructure::pathToUtf8(p)));
        return false;
    }
    const int frameSize = sfs->GetFrameSize();
    const int sfChannels = sfs->GetChannelCount();
    channels = static_cast<std::uint8_t>(std::clamp(sfChannels, 0, 2));
    sampleLength =
        static_cast<std::uint32_t>(std::clamp<long>(sfs->GetTotalFrameCount(), 0, UINT32_MAX));
    sampleRate = sfs->SampleRate;
    inverseSampleRate = sampleRate ? 1.f / static_cast<float>(sampleRate) : 1.f;
    displayName = sfs->Name;
    containerLocation =
        fmt::format("{} @ {}", infrastructure::pathToUtf8(p.filename()), sampleIndex);

    const auto sideType = sfs->SampleType;
    const bool side = sideType == sf2::Sample::LEFT_SAMPLE || sideType == sf2::Sample::RIGHT_SAMPLE;
    const std::size_t rightOffset = sideType == sf2::Sample::RIGHT_SAMPLE ? 1 : 0;
    auto loadData = [&]() -> std::pair<const std::uint8_t*, std::size_t>
    {
        const auto buffer = sfs->LoadSampleData();
        return {static_cast<const std::uint8_t*>(buffer.pStart), buffer.pStart ? buffer.Size : 0};
    };
    ReleaseOnExit<sf2::Sample> release{sfs};
    bool ok = false;
    // The frames of a 16-bit mono sample straight from the mapped file when the whole of them
    // lies inside the sample data chunk, and the file is the one the library parsed.
    const auto mappedFrames = [&]() -> std::pair<const std::uint8_t*, std::size_t>
    {
        const auto* chunk = sfs->pCkSmpl;
        if (!fileBytes || !chunk || sfs->End < sfs->Start)
            return {nullptr, 0};
        const std::uint64_t body = chunk->GetFilePos() - chunk->GetPos();
        const std::uint64_t size = chunk->GetSize();
        if (body > fileSize || size > fileSize - body || 2ull * sfs->End > size)
            return {nullptr, 0};
        return {fileBytes + body + 2ull * sfs->Start,
                static_cast<std::size_t>(2ull * (sfs->End - sfs->Start))};
    };
    if (frameSize == 2 && sfChannels == 1 && sideType == sf2::Sample::MONO_SAMPLE)
    {
        auto [data, bytes] = mappedFrames();
        if (!data)
            std::tie(data, bytes) = loadData();
        ok = loadInt16ChannelFromPCM16(0, data, bytes / 2, 2);
        sampleLength = static_cast<std::uint32_t>(bytes / 2);
    }
    else if (frameSize == 4 && sfChannels == 2 && side)
    {
        channels = 1;
        // The library delivers one side of a stereo pair as a two-channel frame with the other
        // side silent, and the first frame of a right side silent as well; the mapped frames are
        // taken the same way so that either path gives the same sample.
        if (const auto [data, bytes] = mappedFrames(); data)
        {
            ok = loadInt16ChannelFromPCM16(0, data, bytes / 2, 2);
            sampleLength = static_cast<std::uint32_t>(bytes / 2);
            if (ok && rightOffset && sampleLength > 0)
                getInt16ChannelData(0)[0] = 0;
        }
        else
        {
            const auto [libData, libBytes] = loadData();
            ok = loadInt16ChannelFromPCM16(0, libData + 2 * rightOffset, libBytes / 4, 4);
            sampleLength = static_cast<std::uint32_t>(libBytes / 4);
        }
    }
    else if (frameSize == 3 && sfChannels == 1)
    {
        channels = 1;
        const auto [data, bytes] = loadData();
        ok = loadFloatChannelFromPCM24(0, data, bytes / 3, 3);
        sampleLength = static_cast<std::uint32_t>(bytes / 3);
    }
    else if (frameSize == 6 && sfChannels == 2 && side)
    {
        channels = 1;
        const auto [data, bytes] = loadData();
        ok = loadFloatChannelFromPCM24(0, data + 3 * rightOffset, bytes / 6, 6);
        sampleLength = static_cast<std::uint32_t>(bytes / 6);
    }
    else
    {
        addError(fmt::format("Unable to load sample from SF2. {}={} {}={} ",
                             "sfsample->GetFrameSize()", frameSize, "sfsample->GetChannelCount()",
                             sfChannels));
        return false;
    }
    if (!ok)
    {
        addError(fmt::format("Unable to load sample {} of {}", sampleIndex,
                             infrastructure::pathToUtf8(p)));
        return false;
    }
    isLoaded = true;
    return true;
}

bool Sample::loadFromGIG(const std::filesystem::path& p, gig::File* file, std::int32_t sampleIndex)
{
    path = p;
    preset = instrument = -1;
    region = sampleIndex;
    type = GIG_FILE;
    gig::Sample* gs = nullptr;
    if (file && sampleIndex >= 0 && static_cast<std::size_t>(sampleIndex) < file->CountSamples())
        gs = file->GetSample(static_cast<uint>(sampleIndex));
    if (!gs)
    {
        addError(fmt::format("Unable to load sample {} of {}", sampleIndex,
                             infrastructure::pathToUtf8(p)));
        return false;
    }
    const auto frameSize = gs->FrameSize;
    const auto gigChannels = gs->Channels;
    channels = static_cast<std::uint8_t>(std::min<std::uint16_t>(gigChannels, 2));
    sampleLength =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(gs->SamplesTotal, UINT32_MAX));
    sampleRate = gs->SamplesPerSecond;
    inverseSampleRate = sampleRate ? 1.f / static_cast<float>(sampleRate) : 1.f;
    displayName = gs->pInfo && !gs->pInfo->Name.empty() ? gs->pInfo->Name : "Gig Sample";
    containerLocation =
        fmt::format("{} @ {}", infrastructure::pathToUtf8(p.filename()), sampleIndex);

    if (!((frameSize == 2 && gigChannels == 1) || (frameSize == 4 && gigChannels == 2)))
    {
        addError(
            fmt::format("Cant load frameSize/channels from gig {}/{}", frameSize, gigChannels));
        return false;
    }
    const auto buffer = gs->LoadSampleData();
    ReleaseOnExit<gig::Sample> release{gs};
    const auto* data = static_cast<const std::uint8_t*>(buffer.pStart);
    const std::size_t bytes = data ? static_cast<std::size_t>(buffer.Size) : 0;
    const std::size_t frames = bytes / frameSize;
    bool ok = loadInt16ChannelFromPCM16(0, data, frames, frameSize);
    if (ok && gigChannels == 2)
        ok = loadInt16ChannelFromPCM16(1, data + 2, frames, frameSize);
    if (!ok)
    {
        addError(fmt::format("Unable to load sample {} of {}", sampleIndex,
                             infrastructure::pathToUtf8(p)));
        return false;
    }
    sampleLength = static_cast<std::uint32_t>(std::min<std::size_t>(frames, UINT32_MAX));
    isLoaded = true;
    return true;
}
} // namespace klvn::sample

// Filling a sample from one entry of an SF2 or GIG file that the sample manager opened with
// libgig. Frame counts are bounded by the bytes libgig actually delivered, so a header that
// claims more frames than the data holds is never read past; an SF2 sample whose frames or loop
// lie outside the file's sample data is refused as damaged before libgig reads any of it.
#include "sample/Sample.h"
#include "infrastructure/PathText.h"
#include "infrastructure/ReadOnlyFile.h"

#include <bit>
#include <fmt/format.h>
#include <optional>
#include <string>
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

namespace
{
// Why the frames or loop points of an SF2 sample do not lie inside the file's sample data, or
// nothing. The SF2 library trusts them: given one side of a stereo pair that starts past the data,
// it writes past the end of the buffer it allocates, so no sample reaches it before this check.
std::optional<std::string> sf2SampleDataProblem(const sf2::Sample& s, int frameSize)
{
    if (!s.pCkSmpl)
        return std::string("the file holds no sample data");
    const std::uint64_t frames = s.pCkSmpl->GetSize() / 2;
    if (s.Start > s.End)
        return fmt::format("it starts at frame {}, after its end at frame {}", s.Start, s.End);
    if (s.End > frames)
        return fmt::format("its frames {} to {} lie past the sample data ({} frames)", s.Start,
                           s.End, frames);
    if (s.StartLoop > frames || s.EndLoop > frames)
        return fmt::format("its loop from frame {} to {} lies past the sample data ({} frames)",
                           s.StartLoop, s.EndLoop, frames);
    // 24-bit samples take their low bytes from a second chunk, one byte a frame.
    if (frameSize % 3 == 0 && s.pCkSm24 && s.End > s.pCkSm24->GetSize())
        return fmt::format("its frames {} to {} lie past the 24-bit sample data ({} frames)",
                           s.Start, s.End, s.pCkSm24->GetSize());
    return std::nullopt;
}

// Reads the 16-bit frames of one sample (or of one side of a stereo pair, whose frames the file
// holds apart from the other side's) straight from the file into channel 0. Nothing when the file
// read is not one that holds the library's sample data, so that the library reads them instead.
std::optional<bool> readSF2Frames(Sample& into, const sf2::Sample& s,
                                  infrastructure::ReadOnlyFile& file)
{
    const auto* chunk = s.pCkSmpl;
    const std::uint64_t body = chunk->GetFilePos() - chunk->GetPos();
    const std::uint64_t size = chunk->GetSize();
    if (body > file.size() || size > file.size() - body)
        return std::nullopt;
    const std::size_t frames = s.End - s.Start;
    if (!into.allocateInt16Channel(0, frames))
        return false;
    auto* out = into.getInt16ChannelData(0);
    if (!file.readAt(body + 2ull * s.Start, out, 2 * frames))
        return false;
    if constexpr (std::endian::native == std::endian::big)
        for (std::size_t i = 0; i < frames; ++i)
        {
            const auto v = static_cast<std::uint16_t>(out[i]);
            out[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>((v >> 8) | (v << 8)));
        }
    into.sampleLength = static_cast<std::uint32_t>(frames);
    return true;
}
} // namespace

bool Sample::loadFromSF2(const std::filesystem::path& p, sf2::File* file, std::int32_t sampleIndex,
                         infrastructure::ReadOnlyFile* frameFile)
{
    path = p;
    preset = instrument = -1;
    region = sampleIndex;
    type = SF2_FILE;
    unreadable = false;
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
    if (const auto problem = sf2SampleDataProblem(*sfs, frameSize))
    {
        addError(fmt::format("Sample {} ('{}') of {} is damaged: {}", sampleIndex, displayName,
                             infrastructure::pathToUtf8(p), *problem));
        unreadable = true;
        return false;
    }

    const auto sideType = sfs->SampleType;
    const bool side = sideType == sf2::Sample::LEFT_SAMPLE || sideType == sf2::Sample::RIGHT_SAMPLE;
    const std::size_t rightOffset = sideType == sf2::Sample::RIGHT_SAMPLE ? 1 : 0;
    auto loadData = [&]() -> std::pair<const std::uint8_t*, std::size_t>
    {
        const auto buffer = sfs->LoadSampleData();
        return {static_cast<const std::uint8_t*>(buffer.pStart), buffer.pStart ? buffer.Size : 0};
    };
    ReleaseOnExit<sf2::Sample> release{sfs};
    std::optional<bool> read;
    bool ok = false;
    if (frameSize == 2 && sfChannels == 1 && sideType == sf2::Sample::MONO_SAMPLE)
    {
        if (frameFile)
            read = readSF2Frames(*this, *sfs, *frameFile);
        if (!read)
        {
            const auto [data, bytes] = loadData();
            ok = loadInt16ChannelFromPCM16(0, data, bytes / 2, 2);
            sampleLength = static_cast<std::uint32_t>(bytes / 2);
        }
    }
    else if (frameSize == 4 && sfChannels == 2 && side)
    {
        channels = 1;
        // The library delivers one side of a stereo pair as a two-channel frame with the other
        // side silent, and the first frame of a right side silent as well; the frames read from
        // the file are taken the same way so that either path gives the same sample.
        if (frameFile)
            read = readSF2Frames(*this, *sfs, *frameFile);
        if (read)
        {
            if (*read && rightOffset && sampleLength > 0)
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
    if (read)
    {
        ok = *read;
        if (!ok && frameFile->failure() == infrastructure::ReadOnlyFile::Failure::unreadable)
        {
            addError(fmt::format("Sample {} of {} could not be read: the file changed while it "
                                 "was read",
                                 sampleIndex, infrastructure::pathToUtf8(p)));
            unreadable = true;
            return false;
        }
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

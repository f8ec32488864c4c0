/*
 * Finds the instrument and wavetable records that sample files carry in their chunks. Opening
 * looks at the first four bytes, walks the container they name and lists each chunk's id, data
 * offset and size without reading its data. The record readers then look up a chunk by id, seek to
 * its data and decode the fields. Everything goes through a small set of read, seek and tell
 * operations, implemented here over a file and over memory, and all of them share one read
 * position, so each reader seeks before it reads.
 */
#include "tamsel/audio/MetadataReader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>
#include <utility>

namespace sfz
{
namespace metadata_detail
{
uint32_t le32(const uint8_t* p)
{
    // Each byte is widened before the shift; a plain int could not hold a top byte of 0x80 or more
    // shifted by 24.
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

uint32_t be32(const uint8_t* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

uint16_t be16(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

/// A little-endian field of the bytes read, 0 where it lies beyond them.
uint32_t le32At(const uint8_t* bytes, std::size_t count, std::size_t offset)
{
    return offset + 4 <= count ? le32(bytes + offset) : 0;
}

// Compares exactly four bytes, so neither side needs a terminator and a trailing space counts, as
// in "clm ".
bool idIs(const char* id, const char* text)
{
    return std::memcmp(id, text, 4) == 0;
}
} // namespace metadata_detail

MetadataReader::MetadataReader()
{
    chunks_.reserve(16);
}

// Can be called again: it drops the old list and source first. Bytes that are too short or of
// another format still count as open, with no chunks, so lookups simply find nothing. Only a
// source that cannot be opened or a failed walk returns false.
bool MetadataReader::open()
{
    chunks_.clear();
    closeFile();
    opened_ = false;
    container_ = NoChunks;
    if (!openFile())
        return false;
    opened_ = true;
    char magic[4];
    if (readFile(magic, 1, 4) != 4)
        return true;
    bool walked = true;
    Container container = NoChunks;
    if (metadata_detail::idIs(magic, "fLaC"))
    {
        walked = walkFlac();
        // Chunks kept inside a FLAC file are little-endian RIFF chunks, so their records are
        // decoded like those of a WAV file.
        container = RiffChunks;
    }
    else if (metadata_detail::idIs(magic, "RIFF"))
    {
        walked = walkRiff();
        container = RiffChunks;
    }
    else if (metadata_detail::idIs(magic, "FORM"))
    {
        walked = walkAiff();
        container = AiffChunks;
    }
    else
    {
        return true;
    }
    // A failed walk may have listed some chunks already; they are dropped so that a closed reader
    // offers none.
    if (!walked)
    {
        chunks_.clear();
        closeFile();
        opened_ = false;
        return false;
    }
    container_ = container;
    return true;
}

// Must be called right after the chunk's size field is read, because the current position is
// recorded as the start of the data.
void MetadataReader::listChunk(const char id[4], uint32_t size)
{
    ChunkInfo chunk;
    chunk.chunkIndex = chunks_.size();
    chunk.dataOffset = static_cast<uint64_t>(std::max<int64_t>(tellFile(), 0));
    std::memcpy(chunk.chunkId, id, 4);
    chunk.chunkSize = size;
    chunks_.push_back(chunk);
}

bool MetadataReader::walkChunks(bool bigEndian)
{
    // The cap bounds the work and memory spent on a file made of countless tiny chunks.
    while (chunks_.size() < maxChunks)
    {
        char id[4];
        uint8_t sizeBytes[4];
        if (readFile(id, 1, 4) != 4)
            return true;
        if (readFile(sizeBytes, 1, 4) != 4)
            return true;
        const uint32_t size =
            bigEndian ? metadata_detail::be32(sizeBytes) : metadata_detail::le32(sizeBytes);
        listChunk(id, size);
        // 64-bit arithmetic: a size near 2^32 must move forward, never wrap. A chunk that claims
        // to run past the end of the bytes ends the list (the chunks before it stay listed), as
        // an odd-sized last chunk without its pad byte does.
        const int64_t skip = int64_t{size} + (size & 1u);
        if (seekFile(skip, 1) != 0)
            return true;
    }
    return true;
}

bool MetadataReader::walkRiff()
{
    // Skips the "RIFF" id, the overall size and the form type, 4 bytes each, to reach the first
    // chunk. The form type is not checked.
    if (seekFile(12, 0) != 0)
        return false;
    return walkChunks(false);
}

bool MetadataReader::walkAiff()
{
    // open() has already consumed the first four bytes, so the header is read again from the
    // start.
    rewindFile();
    char form[4];
    uint8_t formSize[4];
    char formType[4];
    if (readFile(form, 1, 4) != 4 || !metadata_detail::idIs(form, "FORM"))
        return false;
    if (readFile(formSize, 1, 4) != 4)
        return false;
    if (readFile(formType, 1, 4) != 4 ||
        !(metadata_detail::idIs(formType, "AIFF") || metadata_detail::idIs(formType, "AIFC")))
        return false;
    return walkChunks(true);
}

// Walks the metadata blocks after the "fLaC" mark and lists the RIFF chunks stored in application
// blocks. Unlike the chunk walk, a block header that cannot be read fails the whole open.
bool MetadataReader::walkFlac()
{
    if (seekFile(4, 0) != 0)
        return false;
    for (std::size_t blocks = 0; blocks < maxChunks; ++blocks)
    {
        uint8_t header[4];
        if (readFile(header, 1, 4) != 4)
            return false;
        // Taken before the block's content is read, so that the seek to the next block is right
        // however much of the content was consumed.
        const int64_t blockStart = tellFile();
        const uint32_t length =
            (uint32_t{header[1]} << 16) | (uint32_t{header[2]} << 8) | uint32_t{header[3]};
        // The low seven bits are the block type, and 2 is an application block. The top bit,
        // tested at the end of the loop, marks the last metadata block.
        if ((header[0] & 0x7F) == 2)
        {
            char application[4];
            char id[4];
            uint8_t sizeBytes[4];
            if (readFile(application, 1, 4) == 4 && metadata_detail::idIs(application, "riff") &&
                readFile(id, 1, 4) == 4 && readFile(sizeBytes, 1, 4) == 4)
            {
                const uint32_t size = metadata_detail::le32(sizeBytes);
                // The block holds 12 bytes before the chunk data: application id, chunk id and
                // size. A block of 80 bytes can thus hold a chunk of up to 68. Testing for 12
                // first keeps the unsigned subtraction from wrapping; a chunk that claims more
                // than its block is not listed.
                if (length >= 12 && length - 12 >= size)
                    listChunk(id, size);
            }
        }
        if (seekFile(blockStart + length, 0) != 0)
            return false;
        if ((header[0] & 0x80) != 0)
            return true;
    }
    return true;
}

// When an id occurs more than once, the first chunk listed wins. The pointer refers into chunks_,
// so it is valid only until the next open().
const ChunkInfo* MetadataReader::findChunk(const char id[4]) const
{
    for (const auto& chunk : chunks_)
    {
        if (std::memcmp(chunk.chunkId, id, 4) == 0)
            return &chunk;
    }
    return nullptr;
}

// Reads from the start of the chunk's data, at most `limit` bytes, and returns how many arrived.
// That can be fewer than the chunk claims, so callers must check the result; 0 also stands for a
// failed seek.
std::size_t MetadataReader::readChunk(const ChunkInfo& chunk, uint8_t* buffer, std::size_t limit)
{
    if (chunk.dataOffset > static_cast<uint64_t>(INT64_MAX) ||
        seekFile(static_cast<int64_t>(chunk.dataOffset), 0) != 0)
        return 0;
    return readFile(buffer, 1, std::min<std::size_t>(chunk.chunkSize, limit));
}

// The container decides which record is looked for, since the two formats differ in layout and
// byte order.
bool MetadataReader::readInstrument(InstrumentInfo& info)
{
    if (container_ == RiffChunks)
    {
        if (const ChunkInfo* smpl = findChunk("smpl"))
            return readSmpl(*smpl, info);
    }
    if (container_ == AiffChunks)
    {
        if (const ChunkInfo* inst = findChunk("INST"))
            return readInst(*inst, info);
    }
    return false;
}

bool MetadataReader::readSmpl(const ChunkInfo& chunk, InstrumentInfo& info)
{
    using metadata_detail::le32At;
    // A fixed header of 36 bytes, then 24 bytes per loop. Loops beyond maxLoops are never read, so
    // the buffer can live on the stack.
    constexpr std::size_t limit = 36 + 24 * InstrumentInfo::maxLoops;
    uint8_t bytes[limit];
    const std::size_t c = readChunk(chunk, bytes, limit);

    info.gain = 1;
    info.baseNote = c >= 16 ? static_cast<uint8_t>(le32At(bytes, c, 12) & 0xFF) : 0;
    // The field is a fraction of a semitone in units of 2^-32, turned into cents: 0x80000000 gives
    // 50. The largest value rounds to 100, which still fits the signed byte.
    info.detune = c >= 20 ? static_cast<int8_t>(std::lround(
                                static_cast<double>(le32At(bytes, c, 16)) * 100.0 / 4294967296.0))
                          : 0;
    // This chunk has no key or velocity range, so the record gets the full one.
    info.velocityLow = 0;
    info.velocityHigh = 127;
    info.keyLow = 0;
    info.keyHigh = 127;
    // The loop count sits at bytes 28 to 31. A shorter chunk still yields a record, just without
    // loops.
    if (c < 32)
    {
        info.loopCount = 0;
        return true;
    }
    info.loopCount =
        static_cast<int32_t>(std::min<uint32_t>(le32At(bytes, c, 28), InstrumentInfo::maxLoops));
    for (int i = 0; i < info.loopCount; ++i)
    {
        // The second loop (i = 1) starts at byte 60, with its type at 64, start at 68, end at 72
        // and play count at 80.
        const std::size_t base = 36 + 24 * static_cast<std::size_t>(i);
        auto& loop = info.loops[static_cast<std::size_t>(i)];
        switch (le32At(bytes, c, base + 4))
        {
        case 0:
            loop.mode = static_cast<int32_t>(LoopMode::Forward);
            break;
        case 1:
            loop.mode = static_cast<int32_t>(LoopMode::Alternating);
            break;
        case 2:
            loop.mode = static_cast<int32_t>(LoopMode::Backward);
            break;
        // An unknown loop type keeps its place in the list with mode None, so the later loops keep
        // their indices.
        default:
            loop.mode = static_cast<int32_t>(LoopMode::None);
            break;
        }
        loop.start = le32At(bytes, c, base + 8);
        // The chunk stores the last frame that is played, while the record holds the one after it:
        // 999 becomes 1000.
        loop.end = le32At(bytes, c, base + 12) + 1;
        loop.count = le32At(bytes, c, base + 20);
    }
    return true;
}

// Loops in this chunk name markers by id, so the "MARK" chunk is read first to turn ids into frame
// positions. The record is written only after every read has succeeded, which keeps it untouched
// on failure.
bool MetadataReader::readInst(const ChunkInfo& chunk, InstrumentInfo& info)
{
    using metadata_detail::be16;
    using metadata_detail::be32;
    uint8_t inst[20];
    // The 20 bytes are six single-byte fields, a 16-bit gain and two loops of 6 bytes. They are
    // copied out before the marker reads move the position.
    if (readChunk(chunk, inst, 20) < 20)
        return false;

    std::vector<std::pair<uint16_t, uint32_t>> markers;
    if (const ChunkInfo* mark = findChunk("MARK"))
    {
        if (mark->dataOffset > static_cast<uint64_t>(INT64_MAX) ||
            seekFile(static_cast<int64_t>(mark->dataOffset), 0) != 0)
            return false;
        uint8_t countBytes[2];
        if (readFile(countBytes, 1, 2) != 2)
            return false;
        const uint16_t count = be16(countBytes);
        for (uint32_t m = 0; m < count; ++m)
        {
            // The fixed part of a marker: a 16-bit id, a 32-bit position and the length of the
            // name that follows.
            uint8_t fields[7];
            if (readFile(fields, 1, 7) != 7)
                return false;
            const uint16_t id = be16(fields);
            const uint32_t position = be32(fields + 2);
            const uint8_t nameLength = fields[6];
            // The name is read only to get past it. Its length is one byte, at most 255, so it
            // fits.
            char name[256];
            if (nameLength > 0 && readFile(name, 1, nameLength) != nameLength)
                return false;
            // The length byte and the name together take an even number of bytes, so an even name
            // length is followed by a pad byte: 4 + 1 is odd and gets one, 5 + 1 does not. The
            // last marker's pad isn't needed to reach anything, so its absence is no error.
            if (m + 1 < count && nameLength % 2 == 0)
            {
                char pad;
                if (readFile(&pad, 1, 1) != 1)
                    return false;
            }
            // Ids are kept unique; when one is repeated, the later position replaces the earlier.
            auto it = std::find_if(markers.begin(), markers.end(),
                                   [id](const auto& marker) { return marker.first == id; });
            if (it != markers.end())
                it->second = position;
            else
                markers.emplace_back(id, position);
        }
    }
    const auto markerPosition = [&](uint16_t id) -> uint32_t
    {
        for (const auto& marker : markers)
        {
            if (marker.first == id)
                return marker.second;
        }
        // An id without a marker, or a file without markers, gives position 0.
        return 0;
    };

    info.baseNote = inst[0];
    info.detune = static_cast<int8_t>(inst[1]);
    info.keyLow = inst[2];
    info.keyHigh = inst[3];
    info.velocityLow = inst[4];
    info.velocityHigh = inst[5];
    info.gain = be16(inst + 6);

    int filled = 0;
    for (int k = 0; k < 2; ++k)
    {
        // The two loops start at bytes 8 and 14, each with a play mode, a start marker id and an
        // end marker id.
        const uint8_t* loop = inst + 8 + 6 * k;
        const uint16_t playMode = be16(loop);
        int32_t mode = 0;
        if (playMode == 1)
            mode = static_cast<int32_t>(LoopMode::Forward);
        else if (playMode == 2)
            mode = static_cast<int32_t>(LoopMode::Alternating);
        else
            break;
        auto& out = info.loops[static_cast<std::size_t>(filled)];
        out.mode = mode;
        out.start = markerPosition(be16(loop + 2));
        // Markers lie between frames, so the end position is already the one after the last frame
        // played and needs no 1 added.
        out.end = markerPosition(be16(loop + 4));
        out.count = 0;
        ++filled;
    }
    info.loopCount = filled;
    return true;
}

// Tries the known wavetable chunks in a fixed order, and the first usable one wins. A "clm " chunk
// that is short or has no number falls through to the next kind instead of failing.
bool MetadataReader::readWavetable(WavetableInfo& info)
{
    using metadata_detail::le32;
    if (const ChunkInfo* clm = findChunk("clm "))
    {
        uint8_t bytes[16];
        if (readChunk(*clm, bytes, 16) == 16)
        {
            // The size is text: up to four characters from byte 3, stopping at the first that is
            // no digit. "2048" gives 2048. The end pointer is explicit because the bytes have no
            // terminator.
            const char* first = reinterpret_cast<const char*>(bytes + 3);
            int32_t size = 0;
            const auto parsed = std::from_chars(first, first + 4, size);
            if (parsed.ec == std::errc() && parsed.ptr != first)
            {
                info.tableSize = static_cast<uint32_t>(size);
                // One character after the size is skipped, then a digit from 0 to 4 gives the
                // mode; any other character gives 0.
                info.tableMode = (bytes[8] >= '0' && bytes[8] <= '4') ? bytes[8] - '0' : 0;
                info.tableFlag = false;
                return true;
            }
        }
    }
    // "grls" is preferred, and "grlo" is looked up only when it is absent. The flag records which
    // of the two was found; the layout is the same, with the size at byte 4.
    const ChunkInfo* grl = findChunk("grls");
    bool flag = false;
    if (grl == nullptr)
    {
        grl = findChunk("grlo");
        flag = true;
    }
    if (grl != nullptr)
    {
        uint8_t bytes[8];
        if (readChunk(*grl, bytes, 8) == 8)
        {
            info.tableFlag = flag;
            info.tableSize = le32(bytes + 4);
            info.tableMode = 0;
            return true;
        }
    }
    if (const ChunkInfo* uhwt = findChunk("uhWT"))
    {
        uint8_t bytes[12];
        if (readChunk(*uhwt, bytes, 12) == 12)
        {
            info.tableSize = le32(bytes + 8);
            info.tableMode = 0;
            info.tableFlag = false;
            return true;
        }
        return false;
    }
    return false;
}

// File-backed byte source.
FileMetadataReader::FileMetadataReader(std::filesystem::path path) : path_(std::move(path)) {}

FileMetadataReader::~FileMetadataReader()
{
    // Named with its class because a virtual call in a destructor does not reach a derived class
    // anyway. Closing twice does no harm, as the pointer is cleared.
    FileMetadataReader::closeFile();
}

bool FileMetadataReader::openFile()
{
    // As the decoders: a FIFO would block the open.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path_, error))
        return false;
    std::FILE* file = std::fopen(path_.c_str(), "rb");
    if (file == nullptr)
        return false;
    closeFile();
    file_ = file;
    return true;
}

void FileMetadataReader::closeFile()
{
    if (file_ != nullptr)
        std::fclose(file_);
    file_ = nullptr;
}

std::size_t FileMetadataReader::readFile(void* buffer, std::size_t elementSize, std::size_t count)
{
    if (file_ == nullptr || elementSize == 0)
        return 0;
    return std::fread(buffer, elementSize, count, file_);
}

int FileMetadataReader::seekFile(int64_t offset, int origin)
{
    if (file_ == nullptr)
        return -1;
    // Origins are 0 for the start, 1 for the current position and any other value for the end.
    const int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
    return fseeko(file_, static_cast<off_t>(offset), whence) == 0 ? 0 : -1;
}

void FileMetadataReader::rewindFile()
{
    if (file_ != nullptr)
        std::rewind(file_);
}

int64_t FileMetadataReader::tellFile()
{
    return file_ != nullptr ? static_cast<int64_t>(ftello(file_)) : -1;
}

// Memory-backed byte source.
MemoryMetadataReader::MemoryMetadataReader(const void* bytes, std::size_t count)
    : bytes_(static_cast<const uint8_t*>(bytes)), count_(bytes != nullptr ? count : 0)
{
}

// Copies whole elements only and advances by just those: with 10 bytes left and elements of 4, it
// delivers 2 and moves 8 bytes.
std::size_t MemoryMetadataReader::readFile(void* buffer, std::size_t elementSize, std::size_t count)
{
    if (elementSize == 0 || position_ >= count_)
        return 0;
    const uint64_t available = count_ - position_;
    const uint64_t elements = std::min<uint64_t>(count, available / elementSize);
    const uint64_t bytes = elements * elementSize;
    std::memcpy(buffer, bytes_ + position_, bytes);
    position_ += bytes;
    return elements;
}

// Keeps the position between 0 and the byte count, so the subtraction in readFile cannot wrap.
// Unlike a file, a target past the end is refused and the position stays put; the exact end is
// allowed.
int MemoryMetadataReader::seekFile(int64_t offset, int origin)
{
    const auto count = static_cast<int64_t>(count_);
    switch (origin)
    {
    case 0:
        if (offset < 0 || offset > count)
            return -1;
        position_ = static_cast<uint64_t>(offset);
        return 0;
    case 1:
    {
        const int64_t target = static_cast<int64_t>(position_) + offset;
        if (offset > count || target < 0 || target > count)
            return -1;
        position_ = static_cast<uint64_t>(target);
        return 0;
    }
    case 2:
        if (offset > 0 || offset < -count)
            return -1;
        position_ = static_cast<uint64_t>(count + offset);
        return 0;
    default:
        return 0;
    }
}
} // namespace sfz
